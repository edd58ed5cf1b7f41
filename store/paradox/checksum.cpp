/*
 * Computes two seeded 64-bit checksums over byte ranges: standard XXH64, and a separate frame
 * checksum that can be fed in pieces. The frame sum runs four lanes over 32-byte strides, holds
 * back an incomplete stride between calls, and at the end folds the lanes together with the XXH64
 * merge and avalanche steps. The two give different results for the same bytes, so a stored sum
 * must be checked with the function that made it.
 */
#include "store/paradox/checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sw::pdx::wal {

namespace {

// Builds the value from the highest byte down, so bytes 01 02 00 00 give 0x0201 whatever the
// host's byte order or the pointer's alignment.
std::uint32_t get32(const std::byte *p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint32_t>(p[i]);
    return v;
}

std::uint64_t get64(const std::byte *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint64_t>(p[i]);
    return v;
}

// XXH64 primes; the frame checksum borrows its merge and avalanche.
constexpr std::uint64_t kP1 = 11400714785074694791ULL;
constexpr std::uint64_t kP2 = 14029467366897019727ULL;
constexpr std::uint64_t kP3 = 1609587929392839161ULL;
constexpr std::uint64_t kP4 = 9650029242287828579ULL;
constexpr std::uint64_t kP5 = 2870177450012600261ULL;

// r must stay within 1 to 63; at 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t xxRound(std::uint64_t acc, std::uint64_t input)
{
    acc += input * kP2;
    acc = rotl(acc, 31);
    return acc * kP1;
}

std::uint64_t xxMerge(std::uint64_t acc, std::uint64_t val)
{
    acc ^= xxRound(0, val);
    return acc * kP1 + kP4;
}

}  // namespace

std::uint64_t checksumXxh64(const std::byte *p, std::size_t n, std::uint64_t seed)
{
    const std::byte *const end = p + n;
    std::uint64_t h;
    if (n >= 32) {
        std::uint64_t v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
        // Last offset at which a full stride still fits; n >= 32 keeps it inside the buffer. With
        // n = 45, one stride is taken and the 13 bytes left go through the steps below as 8 + 4 +
        // 1.
        const std::byte *const limit = end - 32;
        do {
            v1 = xxRound(v1, get64(p));
            v2 = xxRound(v2, get64(p + 8));
            v3 = xxRound(v3, get64(p + 16));
            v4 = xxRound(v4, get64(p + 24));
            p += 32;
        } while (p <= limit);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = xxMerge(h, v1);
        h = xxMerge(h, v2);
        h = xxMerge(h, v3);
        h = xxMerge(h, v4);
    } else {
        h = seed + kP5;
    }
    h += n;
    for (; p + 8 <= end; p += 8) {
        h ^= xxRound(0, get64(p));
        h = rotl(h, 27) * kP1 + kP4;
    }
    if (p + 4 <= end) {
        h ^= std::uint64_t(get32(p)) * kP1;
        h = rotl(h, 23) * kP2 + kP3;
        p += 4;
    }
    for (; p < end; ++p) {
        h ^= std::to_integer<std::uint64_t>(*p) * kP5;
        h = rotl(h, 11) * kP1;
    }
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

namespace {

std::uint64_t loadWord(const std::byte *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    // Words count as little-endian, so big-endian hosts swap them to reach the same sum.
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Adds `strides` 32-byte strides to the lane sums. Kept in plain locals so that the
// compiler turns the four lanes into vector additions.
void addStrides(const std::byte *p, std::size_t strides, std::uint64_t *a, std::uint64_t *b)
{
    std::uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    std::uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    for (std::size_t k = 0; k < strides; ++k, p += 32) {
        // The rotation and the running b sums make the result depend on the order of strides, not
        // just on their contents.
        a0 = rotl(a0, 29) + loadWord(p);
        b0 += a0;
        a1 = rotl(a1, 29) + loadWord(p + 8);
        b1 += a1;
        a2 = rotl(a2, 29) + loadWord(p + 16);
        b2 += a2;
        a3 = rotl(a3, 29) + loadWord(p + 24);
        b3 += a3;
    }
    a[0] = a0, a[1] = a1, a[2] = a2, a[3] = a3;
    b[0] = b0, b[1] = b1, b[2] = b2, b[3] = b3;
}

}  // namespace

FrameSum::FrameSum(std::uint64_t seed)
    : m_seed(seed), m_a{seed, seed + kP1, seed + kP2, seed - kP1}, m_b{kP3, kP4, kP5, ~seed}
{
}

// How the input is split doesn't change the sum. Two calls of 20 bytes give one stride from 20 +
// 12 and leave 8 pending, just as a single call of 40 does.
void FrameSum::add(const std::byte *p, std::size_t n)
{
    m_total += n;
    if (m_pending > 0) {
        const std::size_t take = std::min(n, sizeof m_tail - m_pending);
        std::memcpy(m_tail + m_pending, p, take);
        m_pending += take;
        p += take;
        n -= take;
        if (m_pending < sizeof m_tail)
            return;
        addStrides(m_tail, 1, m_a, m_b);
        m_pending = 0;
    }
    addStrides(p, n / 32, m_a, m_b);
    if (const std::size_t rest = n % 32) {
        std::memcpy(m_tail, p + n - rest, rest);
        m_pending = rest;
    }
}

// Folds the zero-padded tail into the lanes for good, so call it after the last add(); a repeated
// call returns the same value.
std::uint64_t FrameSum::value()
{
    if (m_pending > 0) {
        std::memset(m_tail + m_pending, 0, sizeof m_tail - m_pending);
        addStrides(m_tail, 1, m_a, m_b);
        m_pending = 0;
    }
    // The byte count separates real trailing zeros from padding: 5 bytes, and the same 5 followed
    // by three zeros, fill identical strides but differ here.
    std::uint64_t h = m_seed + kP5 + m_total;
    for (int i = 0; i < 4; ++i) {
        h = xxMerge(h, m_a[i]);
        h = xxMerge(h, m_b[i]);
    }
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

std::uint64_t checksum(const std::byte *p, std::size_t n, std::uint64_t seed)
{
    FrameSum sum(seed);
    sum.add(p, n);
    return sum.value();
}

}  // namespace sw::pdx::wal

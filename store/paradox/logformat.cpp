#include "store/paradox/logformat.h"

#include "store/paradox/bytes.h"

#include <cstring>
#include <random>
#include <utility>

#include <sys/random.h>

namespace sw::pdx::wal {

ChecksumFn checksumOf(std::uint32_t version)
{
    if (version == kLogVersion || version == kLogVersionNoDelta || version == kLogVersionNoDirect)
        return checksum;
    if (version == kLogVersionXxh64)
        return checksumXxh64;
    return nullptr;
}

std::uint64_t newSalt(std::uint64_t previous)
{
    std::uint64_t salt = 0;
    // A failed or short read falls back to two draws from random_device.
    if (::getrandom(&salt, sizeof salt, 0) != ssize_t(sizeof salt)) {
        std::random_device rd;
        salt = (std::uint64_t(rd()) << 32) ^ rd();
    }
    return salt == previous ? salt + 1 : salt;
}

bool validName(const std::string &name)
{
    // Refusing '/' and dot names keeps every name inside the folder.
    return !name.empty() && name.size() <= kMaxNameLength && name != "." && name != ".."
        && name != kLogName && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

namespace {

// Bytes that must agree before a stretch counts as unchanged or moved: shorter runs
// agree by chance too often (padding, repeated values) to be worth an op.
constexpr std::size_t kMatch = 16;
// How far a stretch may have moved: past the largest record a block shifts by.
constexpr std::size_t kShiftWindow = 4096 + kMatch;
constexpr std::size_t kOpSize = 12;
// Places a moved stretch is looked for before giving up on it.
constexpr int kShiftTries = 2;
// A change this short goes as it is, without looking for records that moved.
constexpr std::size_t kShortChange = 128;

void putOp(std::vector<std::byte> &out, std::size_t target, std::size_t length, std::uint32_t source,
           const std::byte *literal)
{
    const std::size_t at = out.size();
    out.resize(at + kOpSize + (literal ? length : 0));
    put32(out.data() + at, std::uint32_t(target));
    put32(out.data() + at + 4, std::uint32_t(length));
    put32(out.data() + at + 8, source);
    if (literal)
        std::memcpy(out.data() + at + kOpSize, literal, length);
}

// The first place in [from, from + span) of `hay` (n bytes) where `needle` (kMatch bytes)
// occurs, or n.
std::size_t findFrom(const std::byte *hay, std::size_t n, std::size_t from, std::size_t span,
                     const std::byte *needle)
{
    if (from >= n)
        return n;
    const std::size_t len = std::min(span, n - from);
    if (len < kMatch)
        return n;
    const void *hit = ::memmem(hay + from, len, needle, kMatch);
    return hit ? std::size_t(static_cast<const std::byte *>(hit) - hay) : n;
}

// Where base and now agree again after a difference at i: the start of the first
// kMatch bytes (found on 8-byte boundaries) that agree, or n.
std::size_t resync(const std::byte *base, const std::byte *now, std::size_t i, std::size_t n)
{
    std::size_t j = (i + 8) & ~std::size_t(7);
    for (; j + kMatch <= n; j += 8) {
        if (std::memcmp(base + j, now + j, kMatch) == 0) {
            while (j > i + 1 && base[j - 1] == now[j - 1])
                --j;
            return j;
        }
    }
    return n;
}

// Where the kMatch bytes at `from + i` occur again in `in` past i, within the shift
// window and before `before`, with at least 2 * kMatch bytes agreeing there: that place
// and how many bytes agree from it, or {n, 0}.
std::pair<std::size_t, std::size_t> findMoved(const std::byte *in, const std::byte *from, std::size_t i,
                                              std::size_t n, std::size_t before)
{
    if (i + kMatch > n)
        return {n, 0};
    std::size_t start = i + 1;
    for (int tries = 0; tries < kShiftTries; ++tries) {
        const std::size_t q = findFrom(in, n, start, kShiftWindow - (start - i - 1), from + i);
        if (q >= before)
            break;
        if (const std::size_t length = commonPrefix(in + q, from + i, n - q); length >= 2 * kMatch)
            return {q, length};
        start = q + 1;
    }
    return {n, 0};
}

} // namespace

bool encodeDelta(const std::byte *base, const std::byte *now, std::size_t n, std::size_t limit,
                 std::vector<std::byte> &out, std::size_t &shift)
{
    const std::size_t start = out.size();
    std::size_t i = 0;
    for (;;) {
        i += commonPrefix(base + i, now + i, n - i);
        if (out.size() - start > limit)
            return false;
        if (i >= n)
            return true;
        // Records of one size move as far as the last ones did: try that first.
        if (shift != 0 && shift < n - i) {
            if (const std::size_t length = commonPrefix(base + i + shift, now + i, n - i - shift);
                length >= 2 * kMatch) {
                putOp(out, i, length, std::uint32_t(i + shift), nullptr);
                i += length;
                continue;
            }
            if (const std::size_t length = commonPrefix(base + i, now + i + shift, n - i - shift);
                length >= 2 * kMatch && resync(base, now, i, i + shift + kMatch) >= i + shift) {
                putOp(out, i, shift, kLiteral, now + i);
                putOp(out, i + shift, length, std::uint32_t(i), nullptr);
                i += shift + length;
                continue;
            }
        }
        // A short change goes as it is; only a long one is worth looking for records that
        // moved.
        const std::size_t near = std::min(n, i + kShortChange + kMatch);
        if (const std::size_t end = resync(base, now, i, near); end < near || near == n) {
            putOp(out, i, end - i, kLiteral, now + i);
            i = end;
            continue;
        }
        // Records that moved down (a delete before them): taken from further on in the base.
        if (const auto [q, length] = findMoved(base, now, i, n, n); length != 0) {
            putOp(out, i, length, std::uint32_t(q), nullptr);
            shift = q - i;
            i += length;
            continue;
        }
        // Changed in place up to where the bytes agree again, unless records moved up (an
        // insert before them): new bytes, then the base's from i, when those new bytes
        // are fewer.
        const std::size_t end = resync(base, now, i, n);
        if (const auto [q, length] = findMoved(now, base, i, n, end); length != 0) {
            putOp(out, i, q - i, kLiteral, now + i);
            putOp(out, q, length, std::uint32_t(i), nullptr);
            shift = q - i;
            i = q + length;
            continue;
        }
        putOp(out, i, end - i, kLiteral, now + i);
        i = end;
    }
}

bool applyDelta(const std::byte *base, const std::byte *delta, std::size_t length, std::size_t n, std::byte *now)
{
    std::memcpy(now, base, n);
    std::size_t at = 0;
    std::size_t covered = 0;
    while (at < length) {
        if (length - at < kOpSize)
            return false;
        const std::size_t target = get32(delta + at);
        const std::size_t len = get32(delta + at + 4);
        const std::uint32_t source = get32(delta + at + 8);
        at += kOpSize;
        if (len == 0 || target < covered || target > n || len > n - target)
            return false;
        if (source == kLiteral) {
            if (length - at < len)
                return false;
            std::memcpy(now + target, delta + at, len);
            at += len;
        } else {
            if (source > n || len > n - source)
                return false;
            std::memcpy(now + target, base + source, len);
        }
        covered = target + len;
    }
    return true;
}

}  // namespace sw::pdx::wal

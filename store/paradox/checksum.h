#pragma once

// Internal to the pager: the checksums of the write-ahead log's frames.

#include <cstddef>
#include <cstdint>

namespace sw::pdx::wal {

// The frame checksum: four independent lanes of 64-bit Fletcher-style sums over the
// little-endian words (a short tail is zero-padded to a whole stride; the length is
// mixed in), finished with the XXH64 merge and avalanche. The first sum of a lane is
// rotated before each word is added, and the second sum adds up the first, so any
// single changed word changes the first sum for good, and a frame torn between new and
// stale bytes, zeros where a write never landed or words in the wrong place change the
// result; the rotation also keeps pairs of changes from cancelling the way they do in a
// plain sum modulo 2^64 (the top bit of two words an even number of strides apart).
// Only additions and shifts run per word and the lanes do not depend on each other, so
// this runs several times faster than XXH64 on page images; at every commit the log
// checksums every page the commit wrote. FrameSum takes the bytes in pieces (a frame's
// header and its page image lie in different buffers) and gives the same value as
// checksum() over their concatenation.
class FrameSum
{
public:
    explicit FrameSum(std::uint64_t seed);

    void add(const std::byte *p, std::size_t n);
    std::uint64_t value();

private:
    std::uint64_t m_seed;
    std::uint64_t m_a[4];
    std::uint64_t m_b[4];
    std::byte m_tail[32] = {};
    std::size_t m_pending = 0;
    std::uint64_t m_total = 0;
};

// The frame checksum of n bytes in one piece.
std::uint64_t checksum(const std::byte *p, std::size_t n, std::uint64_t seed);

// XXH64, the checksum of version 1 logs (kept so that a log an earlier build left is
// still replayed).
std::uint64_t checksumXxh64(const std::byte *p, std::size_t n, std::uint64_t seed);

}  // namespace sw::pdx::wal

#pragma once

// Little-endian access to header and block-control words. Callers check bounds;
// these helpers only assemble bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sw::pdx {

inline std::uint16_t getU16(const std::byte *p)
{
    return std::uint16_t(std::uint16_t(p[0]) | (std::uint16_t(p[1]) << 8));
}
inline std::int16_t getS16(const std::byte *p) { return std::int16_t(getU16(p)); }
inline std::uint32_t getU32(const std::byte *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}
inline void putU16(std::byte *p, std::uint16_t v)
{
    p[0] = std::byte(v & 0xFF);
    p[1] = std::byte(v >> 8);
}
inline void putU32(std::byte *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::byte((v >> (8 * i)) & 0xFF);
}
inline std::uint8_t getU8(const std::byte *p) { return std::uint8_t(*p); }

// How many bytes from the start of a and b agree (at most n), eight at a time.
inline std::size_t commonPrefix(const std::byte *a, const std::byte *b, std::size_t n)
{
    std::size_t k = 0;
    while (k + 8 <= n) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return k + std::size_t(std::countr_zero(x ^ y) / 8);
            break;
        }
        k += 8;
    }
    while (k < n && a[k] == b[k])
        ++k;
    return k;
}

}  // namespace sw::pdx

#pragma once

// Little-endian access to header and block-control words. Callers check bounds;
// these helpers only assemble bytes.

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

}  // namespace sw::pdx

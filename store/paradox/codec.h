#pragma once

// Field value encodings inside records. Every fixed-size type is stored so that a
// plain memcmp of two encoded values gives their order, and all-zero bytes mean NULL:
//
// | Type            | Encoding                                                       |
// |-----------------|----------------------------------------------------------------|
// | S, I, +, D, T   | two's complement, big-endian, top bit flipped                   |
// | N, $, @         | IEEE double big-endian; >= 0: set the top bit; < 0: invert all  |
// | L               | 0x80 false, 0x81 true                                          |
// | A               | code-page bytes, NUL-padded (empty text = NULL)                 |
// | Y               | raw bytes                                                      |
// | #  (17 bytes)   | byte 0: sign 0x80, non-blank 0x40, decimals; 32 BCD nibbles,    |
// |                 | complemented when negative                                     |
// | M B F O G       | leader bytes + 10-byte little-endian pointer into the .MB      |

#include "store/paradox/format.h"
#include "store/paradox/value.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sw::pdx {

class CodePage;

// Decodes a fixed-size field (every type but the BLOB types, whose value the table
// reads from the .MB). An unknown type code decodes as Bytes. Never throws on any
// byte content; codePage may be null only for non-Alpha types.
Value decodeField(FieldType type, std::uint8_t sizeByte, std::span<const std::byte> in,
                  const CodePage *codePage);

// Encodes a value into out (exactly the field's byte size). Null writes zeros. Text
// longer than an Alpha field is cut to its width. Raises TableError(Invalid), naming
// fieldName, when the value cannot be stored (out of range, not a number, a value of
// a kind the type cannot take).
void encodeField(FieldType type, std::uint8_t sizeByte, const Value &value, std::span<std::byte> out,
                 const CodePage *codePage, const std::string &fieldName);

// Building blocks, also used for the Shorts in index entries. Inline: index code
// decodes the counts of whole index blocks with them.
inline void encodeShort(std::int16_t v, std::byte *out)
{
    const auto u = std::uint16_t(std::uint16_t(v) ^ 0x8000u);
    out[0] = std::byte(u >> 8);
    out[1] = std::byte(u & 0xFF);
}

inline std::int16_t decodeShort(const std::byte *in)
{
    const auto u = std::uint16_t((std::uint16_t(in[0]) << 8) | std::uint16_t(in[1]));
    return std::int16_t(u ^ 0x8000u);
}

inline void encodeLong(std::int32_t v, std::byte *out)
{
    const std::uint32_t u = std::uint32_t(v) ^ 0x80000000u;
    for (int i = 0; i < 4; ++i)
        out[i] = std::byte((u >> (24 - 8 * i)) & 0xFF);
}

inline std::int32_t decodeLong(const std::byte *in)
{
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u = (u << 8) | std::uint32_t(in[i]);
    return std::int32_t(u ^ 0x80000000u);
}

void encodeDouble(double v, std::byte *out);
double decodeDouble(const std::byte *in);
bool isAllZero(std::span<const std::byte> bytes);

}  // namespace sw::pdx

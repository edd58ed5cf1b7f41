/*
 * Orders and matches record keys held as raw bytes. compare walks the key parts and lets the first
 * differing one decide, passing Alpha parts to compareAlpha. Case folding there and in foldedEqual
 * uses one table per KeySpec, which covers only ASCII letters until setCodePage replaces it.
 */
#include "store/paradox/keyspec.h"

#include <cstring>

namespace sw::pdx {

std::array<std::uint8_t, 256> upperCaseTable(int codePage)
{
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = std::uint8_t(i);
    for (int c = 'a'; c <= 'z'; ++c)
        t[std::size_t(c)] = std::uint8_t(c - 32);
    if (codePage == 1252) {
        // 0xF7 is the division sign, not a letter, so it has no upper-case form.
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7)
                t[std::size_t(c)] = std::uint8_t(c - 32);
        t[0x9A] = 0x8A;
        t[0x9C] = 0x8C;
        t[0x9E] = 0x8E;
        t[0xFF] = 0x9F;
    } else if (codePage == 437 || codePage == 850 || codePage == 865) {
        // The accented lower-case letters these OEM pages share with an upper-case form.
        const std::uint8_t pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                         {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
        for (const auto &p : pairs)
            t[p[0]] = p[1];
        // In code page 437 these two codes are currency signs, not letters.
        if (codePage == 865 || codePage == 850)
            t[0x9B] = 0x9D;
    }
    return t;
}

void KeySpec::setCodePage(int codePage)
{
    m_fold = upperCaseTable(codePage);
}

// The first folded difference decides, so "abc" sorts before "ABD". Under Dictionary, "abc" and
// "ABC" tie and the raw bytes decide: 0x61 is above 0x41, so "abc" comes later.
int KeySpec::compareAlpha(const std::byte *a, const std::byte *b, std::size_t n, bool caseInsensitive) const
{
    if (!caseInsensitive && collation == Collation::Binary)
        return std::memcmp(a, b, n);
    const auto *x = reinterpret_cast<const std::uint8_t *>(a);
    const auto *y = reinterpret_cast<const std::uint8_t *>(b);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t fx = m_fold[x[i]], fy = m_fold[y[i]];
        if (fx != fy)
            return fx < fy ? -1 : 1;
        // Only NUL folds to 0, so both texts end here.
        if (fx == 0)
            break;
    }
    if (caseInsensitive)
        return 0;
    return std::memcmp(a, b, n);
}

int KeySpec::compare(const std::byte *a, const std::byte *b, int nParts) const
{
    const std::size_t n = nParts < 0 ? parts.size() : std::min<std::size_t>(parts.size(), std::size_t(nParts));
    for (std::size_t i = 0; i < n; ++i) {
        const KeyPart &p = parts[i];
        int c = p.type == FieldType::Alpha ? compareAlpha(a + p.offset, b + p.offset, p.size, p.caseInsensitive)
                                           : std::memcmp(a + p.offset, b + p.offset, p.size);
        if (c != 0) {
            // memcmp may return any int; reducing it to -1 or 1 makes the negation below
            // overflow-free.
            c = c < 0 ? -1 : 1;
            return p.descending ? -c : c;
        }
    }
    return 0;
}

// Bytes after a shared NUL are ignored.
bool KeySpec::foldedEqual(const std::byte *a, const std::byte *b, std::size_t n) const
{
    const auto *x = reinterpret_cast<const std::uint8_t *>(a);
    const auto *y = reinterpret_cast<const std::uint8_t *>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (m_fold[x[i]] != m_fold[y[i]])
            return false;
        if (x[i] == 0)
            return true;
    }
    return true;
}

}  // namespace sw::pdx

#pragma once

// Internal: how the key prefix of a record (DB record, X record, PX/Y entry) is
// ordered. Keys always form a contiguous prefix with the same layout in the data file
// and in its tree file, so one comparator serves both.

#include "store/paradox/format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sw::pdx {

enum class Collation {
    // Byte order of the code-page bytes: the 'ascii' drivers (ascii, DBWINUS0).
    Binary,
    // Approximation for the dictionary drivers (intl, ANSIINTL, nordan...): compare
    // letters case-folded first, then break ties by byte order.
    Dictionary,
};

struct KeyPart {
    std::uint16_t offset = 0;
    std::uint16_t size = 0;
    FieldType type = FieldType::Alpha;
    bool descending = false;
    bool caseInsensitive = false;
};

// Upper-case mapping of a code page's single-byte letters (ASCII for code pages the
// engine has no table for).
std::array<std::uint8_t, 256> upperCaseTable(int codePage);

class KeySpec
{
public:
    std::vector<KeyPart> parts;
    int size = 0;  // bytes of the whole key prefix
    Collation collation = Collation::Binary;

    void setCodePage(int codePage);
    // Three-way comparison of the first nParts parts (all when nParts < 0).
    int compare(const std::byte *a, const std::byte *b, int nParts = -1) const;
    // Case-folded equality of two Alpha values (filters that ignore case).
    bool foldedEqual(const std::byte *a, const std::byte *b, std::size_t n) const;
    const std::array<std::uint8_t, 256> &foldTable() const { return m_fold; }

private:
    int compareAlpha(const std::byte *a, const std::byte *b, std::size_t n, bool caseInsensitive) const;
    std::array<std::uint8_t, 256> m_fold = upperCaseTable(0);
};

}  // namespace sw::pdx

#pragma once

#include "store/paradox/format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sw::pdx {

// A field of an open table, in record order.
struct Field {
    std::string name;
    FieldType type = FieldType::Alpha;
    std::uint8_t sizeByte = 0;  // as in the header (BCD: decimals; Memo: leader + 10)
    int size = 0;               // bytes in the record
    int offset = 0;             // from the start of the record
    int number = 0;             // 1-based field number
};

// The raw bytes of one record, as stored. Table::value() decodes a field.
struct Record {
    std::vector<std::byte> bytes;
};

// A position in a table that survives changes made through other cursors: the primary
// key of a keyed table; for an unkeyed table the record's bytes and its place in the
// chain (the first identical record nearest to that place is taken).
struct Bookmark {
    std::vector<std::byte> key;
    std::uint32_t ordinal = 0;
    bool valid() const { return !key.empty(); }
    bool operator==(const Bookmark &) const = default;
};

}  // namespace sw::pdx

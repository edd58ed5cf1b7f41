#pragma once

#include "store/paradox/format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sw::pdx {

// A field of a table to create. size: Alpha and Bytes width (1-255), Memo/BLOB leader
// (Memo 1-240, the others 0-240), BCD decimals (0-32); ignored for the other types.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::Alpha;
    int size = 0;
};

// An index to create. The primary index (at most one, named freely, e.g.
// "PrimaryIndex") must list the leading fields of the table in order. Secondary
// indexes need a primary key, because only then can they be maintained.
struct IndexDef {
    std::string name;
    std::vector<std::string> fields;
    bool primary = false;
    bool unique = false;
    bool descending = false;
    bool caseInsensitive = false;
};

struct TableDef {
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;  // secondary indexes get .XGn/.YGn numbers in this order
    // Table level written into the files (4, 5 or 7). 0: level 7.
    int level = 0;
    // Data block size in bytes (1024, 2048, 4096, 16384 or 32768). 0: chosen from the
    // record size and expectedRecords (see FORMAT.md).
    int blockSize = 0;
    // Records the table must be able to hold; decides the block size when it is 0.
    std::uint32_t expectedRecords = 0;
    // Block size of the .PX and .Yn files.
    int indexBlockSize = 2048;
    int codePage = kDefaultCodePage;
    std::string sortOrder = std::string(kDefaultSortOrder);
};

// Bytes of one record of the definition (0 if a field is invalid).
int recordSizeOf(const TableDef &def);
// The data block size create() will use for the definition.
int chooseBlockSize(const TableDef &def);

}  // namespace sw::pdx

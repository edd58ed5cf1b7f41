#pragma once

// Canonical dumps of an open table: the header facts, and the JSON document of the
// dump contract in jsonvalues.h (what `swtable dump --json` prints and what the
// compatibility tests compare byte for byte with other readers' dumps).

#include "store/paradox/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sw::pdx {

class Table;

struct FieldFacts {
    std::string name;      // UTF-8, decoded from the table's code page
    char type = '?';       // the type letter
    int sizeByte = 0;      // as in the header (A/Y: length, BLOBs: leader + 10, #: decimals)
    int bytes = 0;         // bytes in the record
};

struct IndexFacts {
    std::string name;
    std::string fileName;
    std::vector<std::string> fields;  // UTF-8 field names in index order
    bool maintained = false;
    bool unique = false;
    bool descending = false;
    bool caseInsensitive = false;
    bool usable = false;
};

// What the .DB header says about a table, plus the secondary indexes found beside it.
struct TableFacts {
    std::string file;                  // the .DB file name as on disk
    std::uint8_t versionByte = 0;
    std::string version;               // "3.0", "3.5", "4.0", "5.0" or "7.0"
    bool keyed = false;
    int recordSize = 0;
    int blockSize = 0;                 // bytes
    std::uint32_t recordCount = 0;
    int primaryKeyFields = 0;
    std::uint8_t sortOrder = 0;        // the header's sort-order byte
    std::string sortOrderId;           // the language driver name, empty when none
    std::optional<int> codePage;       // none without a data header
    int textCodePage = 0;              // the code page text is actually decoded with
    bool encrypted = false;
    std::optional<std::uint32_t> autoInc;  // only for tables with a + field
    std::vector<FieldFacts> fields;
    std::vector<IndexFacts> indexes;
};

TableFacts describeTable(Table &table);

// Visits the records in data-block chain order with their decoded values; Graphic
// values stored in the .MB come without their 8-byte prefix, as the dump contract
// wants the picture. fn returns false to stop. Errors as Table::value().
void forEachRow(Table &table, const std::function<bool(const Row &row)> &fn);

// The JSON dump of a table, handed to sink in pieces (at least one per record) so a
// large table never sits in memory as one text. The pieces joined are the document.
void writeJsonDump(Table &table, const std::function<void(std::string_view piece)> &sink);
// The whole JSON dump as one text.
std::string dumpJson(Table &table);

}  // namespace sw::pdx

#pragma once

#include "store/paradox/tabledef.h"

#include <stdexcept>
#include <string>

class QByteArray;

namespace sw::tools {

// A definition file that cannot become a TableDef. what() names the member at fault.
class DefinitionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads a table definition from JSON:
//   {"fields": [{"name", "type" (letter), "size"}],
//    "indexes": [{"name", "fields": [...], "primary", "unique", "descending", "caseInsensitive"}],
//    "blockSize" (bytes), "level", "codePage", "sortOrder"}
// Only "fields" is required; "size" is needed by the types that have one. Unknown
// members are refused, so a misspelt option never passes silently. The engine checks
// the rest (sizes, key layout, levels) when it creates the table.
pdx::TableDef tableDefFromJson(const QByteArray &json);

}  // namespace sw::tools

#pragma once

// The SQL text scanner of local SQL: walks a statement the way SQLite's tokenizer does
// for the tokens that matter here, so table names written as file names and ":NAME"
// parameters are found without touching string literals, quoted identifiers or
// comments. Pure functions over UTF-8 text: no SQLite, no engine, no state.

#include <QStringList>

#include <string>
#include <string_view>

namespace sw::store::localsql {

// ASCII lower case; other bytes stay as they are (file and field names compare so).
std::string lower(std::string_view s);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
// The name as an SQL identifier: in double quotes, inner double quotes doubled.
std::string quoteIdentifier(std::string_view name);

struct ScannedSql {
    std::string text;        // with unquoted "name.db" table names quoted
    QStringList parameters;  // ":NAME" names, first appearance order, once each
    bool positional = false; // "?", "?NNN", "@x" or "$x" seen
};

// Never fails: an unclosed literal or comment is copied as it stands and left for
// SQLite to report when it compiles the text.
ScannedSql scanSql(const std::string &sql);

}  // namespace sw::store::localsql

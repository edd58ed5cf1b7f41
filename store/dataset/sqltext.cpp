/*
 * Prepares local SQL text before SQLite compiles it: one pass from left to right copies the
 * statement, puts quotes round bare name.db table names and collects parameter names on the way.
 * The small string helpers serve that pass and other code that compares or quotes names. Each
 * branch of the scanner copies what it consumes and moves the index past it, so the quoting of
 * table names is the one difference between input and output.
 */
#include "store/dataset/sqltext.h"

#include <cctype>
#include <set>

namespace sw::store::localsql {

std::string lower(std::string_view s)
{
    std::string r(s);
    // The cast to unsigned char is needed because std::tolower is undefined for a negative char.
    for (char &c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == lower(prefix);
}

std::string quoteIdentifier(std::string_view name)
{
    std::string q = "\"";
    for (char c : name) {
        q += c;
        if (c == '"')
            q += '"';
    }
    return q + "\"";
}

namespace {

bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// Bytes from 0x80 up count as letters, so a UTF-8 name is not split inside a character.
bool identPart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

}  // namespace

// Walks the statement the way SQLite's tokenizer does for the tokens that matter here:
// literals, quoted identifiers and comments are copied untouched.
ScannedSql scanSql(const std::string &sql)
{
    ScannedSql out;
    std::set<QString> seen;
    const std::size_t n = sql.size();
    std::size_t i = 0;
    auto copyQuoted = [&](char close) {
        std::size_t j = i + 1;
        while (j < n) {
            if (sql[j] == close) {
                // A doubled closing character is an escaped one, so 'it''s' is one literal. A
                // bracketed name has no such escape and ends at its first ].
                if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            ++j;
        }
        out.text.append(sql, i, j - i);
        i = j;
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(sql[i]);
        if (c == '\'' || c == '"' || c == '`') {
            copyQuoted(char(c));
        } else if (c == '[') {
            copyQuoted(']');
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            const std::size_t j = end == std::string::npos ? n : end;
            out.text.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            // The search starts after the opening mark, so that its star cannot also serve as the
            // star of the closing mark.
            const std::size_t end = sql.find("*/", i + 2);
            const std::size_t j = end == std::string::npos ? n : end + 2;
            out.text.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && identPart(static_cast<unsigned char>(sql[i + 1]))) {
            std::size_t j = i + 1;
            while (j < n && identPart(static_cast<unsigned char>(sql[j])))
                ++j;
            const QString name = QString::fromUtf8(sql.data() + i + 1, qsizetype(j - i - 1));
            // Upper case serves just the comparison: :Id followed by :ID gives one parameter,
            // listed as Id.
            if (seen.insert(name.toUpper()).second)
                out.parameters << name;
            out.text.append(sql, i, j - i);
            i = j;
        } else if (c == '?' || ((c == '@' || c == '$') && i + 1 < n && identPart(static_cast<unsigned char>(sql[i + 1])))) {
            out.positional = true;
            out.text += char(c);
            ++i;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            // Letters and dots stay with the digits, so 1.5e3 is one token and its e3 is not taken
            // for an identifier.
            std::size_t j = i + 1;
            while (j < n && (identPart(static_cast<unsigned char>(sql[j])) || sql[j] == '.'))
                ++j;
            out.text.append(sql, i, j - i);
            i = j;
        } else if (identStart(c)) {
            std::size_t j = i + 1;
            while (j < n && identPart(static_cast<unsigned char>(sql[j])))
                ++j;
            // name.db written without quotes: SQLite would read schema "name", table "db".
            if (j + 3 <= n && sql[j] == '.' && lower(std::string_view(sql).substr(j + 1, 2)) == "db"
                && (j + 3 == n || !identPart(static_cast<unsigned char>(sql[j + 3])))) {
                // For example, t.db.Name becomes "t.db".Name, while t.dbx fails the test of the
                // character after db and stays bare.
                out.text += quoteIdentifier(std::string_view(sql).substr(i, j + 3 - i));
                i = j + 3;
            } else {
                out.text.append(sql, i, j - i);
                i = j;
            }
        } else {
            out.text += char(c);
            ++i;
        }
    }
    return out;
}

}  // namespace sw::store::localsql

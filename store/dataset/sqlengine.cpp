#include "store/dataset/sqlengine.h"

#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/table.h"
#include "store/paradox/tableimpl.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace sw::store {

namespace {

using pdx::FieldType;

constexpr const char *kModuleName = "paradox";
// Rowids handed out for records that have no whole-number key start here, above every
// Long key, so the two kinds never meet.
constexpr sqlite3_int64 kMappedRowidBase = sqlite3_int64(1) << 40;
// Result cache: pages of rows, the least recently used dropped first.
constexpr int kPageRows = 256;
constexpr std::size_t kMaxPages = 32;

std::string lower(std::string_view s)
{
    std::string r(s);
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

std::string formatDate(std::int32_t dayNumber)
{
    const pdx::CivilDate c = pdx::civilFromDayNumber(dayNumber);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

std::string formatTimeOfDay(std::int64_t ms)
{
    char buf[32];
    if (ms % 1000 != 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60),
                      int(ms / 1000 % 60), int(ms % 1000));
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60));
    return buf;
}

std::string formatTimestamp(double msSinceEpoch)
{
    const auto total = std::int64_t(std::llround(msSinceEpoch));
    const auto perDay = std::int64_t(pdx::kMsPerDay);
    std::int64_t day = total / perDay;
    std::int64_t ms = total % perDay;
    if (ms < 0) {
        ms += perDay;
        --day;
    }
    return formatDate(std::int32_t(day)) + " " + formatTimeOfDay(ms);
}

class TextScanner
{
public:
    explicit TextScanner(std::string_view s) : m_s(s) {}
    bool atEnd() const { return m_pos == m_s.size(); }
    bool take(char c)
    {
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool takeAny(std::string_view set)
    {
        if (m_pos < m_s.size() && set.find(m_s[m_pos]) != std::string_view::npos) {
            ++m_pos;
            return true;
        }
        return false;
    }
    std::optional<int> digits(int count)
    {
        if (m_pos + std::size_t(count) > m_s.size())
            return std::nullopt;
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const char c = m_s[m_pos + std::size_t(i)];
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        m_pos += std::size_t(count);
        return v;
    }

private:
    std::string_view m_s;
    std::size_t m_pos = 0;
};

std::optional<std::int32_t> scanDate(TextScanner &in)
{
    const auto y = in.digits(4);
    if (!y || !in.take('-'))
        return std::nullopt;
    const auto m = in.digits(2);
    if (!m || !in.take('-'))
        return std::nullopt;
    const auto d = in.digits(2);
    if (!d || *m < 1 || *m > 12 || *d < 1 || *d > 31 || *y < 1)
        return std::nullopt;
    const std::int32_t day = pdx::dayNumberFromCivil(*y, *m, *d);
    const pdx::CivilDate back = pdx::civilFromDayNumber(day);
    if (back.month != *m || back.day != *d)
        return std::nullopt;
    return day;
}

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.f" with 1 to 3 digits of fraction.
std::optional<std::int64_t> scanTime(TextScanner &in)
{
    const auto h = in.digits(2);
    if (!h || !in.take(':'))
        return std::nullopt;
    const auto mi = in.digits(2);
    if (!mi || *h > 23 || *mi > 59)
        return std::nullopt;
    std::int64_t ms = (std::int64_t(*h) * 60 + *mi) * 60000;
    if (in.take(':')) {
        const auto s = in.digits(2);
        if (!s || *s > 59)
            return std::nullopt;
        ms += std::int64_t(*s) * 1000;
        if (in.take('.')) {
            int scale = 100;
            int n = 0;
            for (; n < 3; ++n) {
                const auto digit = in.digits(1);
                if (!digit)
                    break;
                ms += std::int64_t(*digit) * scale;
                scale /= 10;
            }
            if (n == 0)
                return std::nullopt;
        }
    }
    return ms;
}

std::optional<std::int32_t> parseDate(std::string_view s)
{
    TextScanner in(s);
    const auto day = scanDate(in);
    return day && in.atEnd() ? day : std::nullopt;
}

std::optional<std::int64_t> parseTime(std::string_view s)
{
    TextScanner in(s);
    const auto ms = scanTime(in);
    return ms && in.atEnd() ? ms : std::nullopt;
}

// A date, or a date and a time separated by a blank or "T"; milliseconds since the
// engine's timestamp epoch.
std::optional<double> parseTimestamp(std::string_view s)
{
    TextScanner in(s);
    const auto day = scanDate(in);
    if (!day)
        return std::nullopt;
    std::int64_t ms = 0;
    if (!in.atEnd()) {
        if (!in.takeAny(" T"))
            return std::nullopt;
        const auto t = scanTime(in);
        if (!t)
            return std::nullopt;
        ms = *t;
    }
    if (!in.atEnd())
        return std::nullopt;
    return double(*day) * pdx::kMsPerDay + double(ms);
}

QString dateText(const QDate &date)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QString::fromLatin1(buf);
}

QString timeText(const QTime &time)
{
    return QString::fromStdString(formatTimeOfDay(time.msecsSinceStartOfDay()));
}

bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identPart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

struct ScannedSql {
    std::string text;        // with unquoted "name.db" table names quoted
    QStringList parameters;  // ":NAME" names, first appearance order, once each
    bool positional = false; // "?", "?NNN", "@x" or "$x" seen
};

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
            const std::size_t end = sql.find("*/", i + 2);
            const std::size_t j = end == std::string::npos ? n : end + 2;
            out.text.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && identPart(static_cast<unsigned char>(sql[i + 1]))) {
            std::size_t j = i + 1;
            while (j < n && identPart(static_cast<unsigned char>(sql[j])))
                ++j;
            const QString name = QString::fromUtf8(sql.data() + i + 1, qsizetype(j - i - 1));
            if (seen.insert(name.toUpper()).second)
                out.parameters << name;
            out.text.append(sql, i, j - i);
            i = j;
        } else if (c == '?' || ((c == '@' || c == '$') && i + 1 < n && identPart(static_cast<unsigned char>(sql[i + 1])))) {
            out.positional = true;
            out.text += char(c);
            ++i;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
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

// Types whose key order matches SQLite's order of the values this module hands out,
// so the engine's indexes can serve equality, ranges and ORDER BY.
bool seekable(FieldType t)
{
    switch (t) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
    case FieldType::Number:
    case FieldType::Money:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Timestamp:
    case FieldType::Logical:
        return true;
    default:
        return false;
    }
}

bool wholeNumberType(FieldType t) { return t == FieldType::Short || t == FieldType::Long || t == FieldType::AutoInc; }

// Declared column type: the first word names the Paradox type (read back by result
// columns), the second gives SQLite the affinity.
std::string declaredType(const pdx::Field &f)
{
    switch (f.type) {
    case FieldType::Alpha: return "ALPHA TEXT(" + std::to_string(f.size) + ")";
    case FieldType::Memo: return "MEMO TEXT(" + std::to_string(int(f.sizeByte) - 10) + ")";
    case FieldType::FmtMemo: return "FMTMEMO BLOB";
    case FieldType::Short: return "SHORT INTEGER";
    case FieldType::Long: return "LONG INTEGER";
    case FieldType::AutoInc: return "AUTOINC INTEGER";
    case FieldType::Logical: return "LOGICAL INTEGER";
    case FieldType::Number: return "NUMBER REAL";
    case FieldType::Money: return "MONEY REAL";
    case FieldType::Bcd: return "BCD REAL";
    case FieldType::Date: return "DATE TEXT";
    case FieldType::Time: return "TIME TEXT";
    case FieldType::Timestamp: return "TIMESTAMP TEXT";
    case FieldType::Bytes: return "BYTES BLOB";
    default: return "BLOB BLOB";
    }
}

SqlColumn columnFromDeclaredType(const QString &name, const char *declared)
{
    SqlColumn col;
    col.name = name;
    if (!declared)
        return col;
    const std::string d = declared;
    const std::string word = lower(d.substr(0, d.find(' ')));
    static const std::map<std::string, FieldKind> kinds = {
        {"alpha", FieldKind::Text},      {"memo", FieldKind::Memo},       {"fmtmemo", FieldKind::Blob},
        {"short", FieldKind::Integer},   {"long", FieldKind::Integer},    {"autoinc", FieldKind::AutoInc},
        {"logical", FieldKind::Boolean}, {"number", FieldKind::Float},    {"money", FieldKind::Money},
        {"bcd", FieldKind::Bcd},         {"date", FieldKind::Date},       {"time", FieldKind::Time},
        {"timestamp", FieldKind::DateTime}, {"bytes", FieldKind::Bytes},  {"blob", FieldKind::Blob},
    };
    if (auto it = kinds.find(word); it != kinds.end())
        col.kind = it->second;
    if (const auto open = d.find('('); open != std::string::npos)
        col.size = std::atoi(d.c_str() + open + 1);
    return col;
}

// Position of a value in a seekable field's order; nullopt for a blank field, which
// the engine sorts first.
std::optional<double> orderKey(const pdx::Value &v)
{
    switch (v.kind()) {
    case pdx::Value::Kind::Null: return std::nullopt;
    case pdx::Value::Kind::Timestamp: return v.timestampMs();
    default: return v.toDouble();
    }
}

void resultValue(sqlite3_context *ctx, const pdx::Value &v)
{
    using K = pdx::Value::Kind;
    switch (v.kind()) {
    case K::Null: sqlite3_result_null(ctx); return;
    case K::Bool: sqlite3_result_int(ctx, v.toBool() ? 1 : 0); return;
    case K::Integer: sqlite3_result_int64(ctx, v.toInt()); return;
    case K::Double:
    case K::Bcd: sqlite3_result_double(ctx, v.toDouble()); return;
    case K::Text: sqlite3_result_text64(ctx, v.text().data(), v.text().size(), SQLITE_TRANSIENT, SQLITE_UTF8); return;
    case K::Date: {
        const std::string s = formatDate(v.dayNumber());
        sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
        return;
    }
    case K::Time: {
        const std::string s = formatTimeOfDay(v.msOfDay());
        sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
        return;
    }
    case K::Timestamp: {
        const std::string s = formatTimestamp(v.timestampMs());
        sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
        return;
    }
    case K::Bytes:
    case K::Blob:
        sqlite3_result_blob64(ctx, v.text().data(), v.text().size(), SQLITE_TRANSIENT);
        return;
    }
    sqlite3_result_null(ctx);
}

std::string valueText(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? std::string(p, std::size_t(sqlite3_value_bytes(v))) : std::string();
}

// The value under SQLite's numeric affinity: an integer or a double, or nothing when
// it does not look like a number.
std::optional<std::variant<sqlite3_int64, double>> numericValue(sqlite3_value *v)
{
    sqlite3_value *copy = sqlite3_value_dup(v);
    if (!copy)
        return std::nullopt;
    std::optional<std::variant<sqlite3_int64, double>> r;
    switch (sqlite3_value_numeric_type(copy)) {
    case SQLITE_INTEGER: r = sqlite3_value_int64(copy); break;
    case SQLITE_FLOAT: r = sqlite3_value_double(copy); break;
    default: break;
    }
    sqlite3_value_free(copy);
    return r;
}

// A constraint's value as a position in a seekable field's order (see orderKey).
enum class KeyStatus { Ok, Null, Unusable };
struct ConstraintKey {
    KeyStatus status = KeyStatus::Unusable;
    double key = 0;
};

ConstraintKey constraintKey(FieldType type, sqlite3_value *v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return {KeyStatus::Null, 0};
    switch (type) {
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Timestamp: {
        if (sqlite3_value_type(v) == SQLITE_BLOB)
            return {};
        const std::string text = valueText(v);
        if (type == FieldType::Time) {
            const auto ms = parseTime(text);
            return ms ? ConstraintKey{KeyStatus::Ok, double(*ms)} : ConstraintKey{};
        }
        const auto ts = parseTimestamp(text);
        if (!ts)
            return {};
        return {KeyStatus::Ok, type == FieldType::Date ? std::floor(*ts / pdx::kMsPerDay) : *ts};
    }
    default: {
        const auto n = numericValue(v);
        if (!n)
            return {};
        if (const auto *i = std::get_if<sqlite3_int64>(&*n))
            return {KeyStatus::Ok, double(*i)};
        return {KeyStatus::Ok, std::get<double>(*n)};
    }
    }
}

std::pair<double, double> wholeRange(FieldType type)
{
    return type == FieldType::Short ? std::pair{-32767.0, 32767.0} : std::pair{-2147483647.0, 2147483647.0};
}

pdx::Value seekValue(FieldType type, double key)
{
    switch (type) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: return pdx::Value::fromInt(std::int64_t(key));
    case FieldType::Logical: return pdx::Value::fromBool(key != 0);
    case FieldType::Date: return pdx::Value::fromDate(std::int32_t(key));
    case FieldType::Time: return pdx::Value::fromTime(std::int32_t(key));
    case FieldType::Timestamp: return pdx::Value::fromTimestamp(key);
    default: return pdx::Value::fromDouble(key);
    }
}

struct VTab;

struct Candidate {
    int id = 0;               // 1: primary key; 2 + n: secondary index n
    std::vector<int> fields;  // the index's own fields, in order
    bool ascending = true;
    std::string name;
};

struct VCursor : sqlite3_vtab_cursor {
    VCursor() : sqlite3_vtab_cursor{} {}
    std::unique_ptr<pdx::Cursor> cursor;
    bool atEnd = true;
    bool backwards = false;
    std::vector<std::pair<int, double>> equal;  // field, key the scan stays on
    int upperField = -1;
    double upper = 0;
    VTab *vtab() const;
    void checkBounds();
    void visited();
};

}  // namespace

struct SqlEngine::Impl {
    pdx::Database &db;
    sqlite3 *conn = nullptr;
    std::vector<VTab *> vtabs;
    std::set<SqlStatement::Impl *> statements;
    std::uint64_t rowsVisited = 0;
    int liveRuns = 0;

    // The engine transaction behind SQLite's: open from the first write of a
    // transaction until it commits or rolls back.
    bool inTransaction = false;
    bool nested = false;  // the caller held an engine transaction; ours is a savepoint
    pdx::Pager::Savepoint base = 0;
    std::map<int, pdx::Pager::Savepoint> savepoints;  // SQLite savepoint level → Pager's

    explicit Impl(pdx::Database &database) : db(database) {}

    void begin();
    void commit();
    void rollback();
    void savepoint(int level);
    void release(int level);
    void rollbackTo(int level);
    // After a statement: SQLite left its transaction but the engine's is still open
    // (SQLite never asked for xBegin); the statement's changes are kept.
    void settle();

    bool registerTable(const std::string &name);
    void dropVanishedTables();
    void runStarted();
    [[noreturn]] void fail(const std::string &problem, const QString &sql) const;
};

namespace {

struct VTab : sqlite3_vtab {
    VTab() : sqlite3_vtab{} {}
    SqlEngine::Impl *engine = nullptr;
    std::string sqlName;
    std::shared_ptr<pdx::Table> table;
    bool wholeNumberKey = false;  // one Short/Long/AutoInc key field: it is the rowid
    std::vector<Candidate> candidates;
    std::unique_ptr<pdx::Cursor> lookup;  // primary order, for writes by key
    std::unordered_map<sqlite3_int64, pdx::Bookmark> rowids;
    sqlite3_int64 nextRowid = kMappedRowidBase;

    void setError(const std::string &message)
    {
        sqlite3_free(zErrMsg);
        std::string text = message;
        if (lower(text).find(lower(table->name())) == std::string::npos)
            text = table->name() + ": " + text;
        zErrMsg = sqlite3_mprintf("%s", text.c_str());
    }
};

VTab *VCursor::vtab() const { return static_cast<VTab *>(pVtab); }

void VCursor::visited()
{
    if (!atEnd)
        ++vtab()->engine->rowsVisited;
}

void VCursor::checkBounds()
{
    if (atEnd || (equal.empty() && upperField < 0))
        return;
    pdx::Table &t = *vtab()->table;
    const pdx::Record &rec = cursor->record();
    for (const auto &[field, key] : equal) {
        const auto k = orderKey(t.value(rec, field));
        if (!k || *k != key) {
            atEnd = true;
            return;
        }
    }
    if (upperField >= 0) {
        const auto k = orderKey(t.value(rec, upperField));
        if (k && *k > upper)
            atEnd = true;
    }
}

template <class F>
int guarded(sqlite3_vtab *tab, F &&f)
{
    try {
        return f();
    } catch (const pdx::TableError &e) {
        static_cast<VTab *>(tab)->setError(e.what());
        switch (e.kind()) {
        case pdx::TableError::Kind::KeyViolation: return SQLITE_CONSTRAINT;
        case pdx::TableError::Kind::ReadOnly: return SQLITE_READONLY;
        default: return SQLITE_ERROR;
        }
    } catch (const std::exception &e) {
        static_cast<VTab *>(tab)->setError(e.what());
        return SQLITE_ERROR;
    }
}

int vtConnect(sqlite3 *conn, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    auto *engine = static_cast<SqlEngine::Impl *>(aux);
    auto vt = std::make_unique<VTab>();
    vt->engine = engine;
    vt->sqlName = argc > 2 ? argv[2] : "";
    try {
        vt->table = engine->db.open(vt->sqlName);
    } catch (const std::exception &e) {
        *err = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
    const pdx::Table &t = *vt->table;
    const auto &fields = t.fields();
    std::string ddl = "CREATE TABLE x(";
    for (std::size_t i = 0; i < fields.size(); ++i)
        ddl += (i ? ", " : "") + quoteIdentifier(fields[i].name) + " " + declaredType(fields[i]);
    ddl += ")";
    if (const int rc = sqlite3_declare_vtab(conn, ddl.c_str()); rc != SQLITE_OK) {
        *err = sqlite3_mprintf("%s: cannot describe its fields to SQL: %s", t.name().c_str(), sqlite3_errmsg(conn));
        return rc;
    }
    vt->wholeNumberKey = t.keyed() && t.keyFieldCount() == 1 && wholeNumberType(fields[0].type);
    if (t.keyed()) {
        Candidate primary{1, {}, true, "PRIMARY KEY"};
        for (int k = 0; k < t.keyFieldCount(); ++k)
            primary.fields.push_back(k);
        vt->candidates.push_back(primary);
        const auto &indexes = t.indexes();
        for (std::size_t n = 0; n < indexes.size(); ++n)
            if (indexes[n].usable && !indexes[n].fields.empty())
                vt->candidates.push_back({int(n) + 2, indexes[n].fields, !indexes[n].descending, indexes[n].name});
    }
    engine->vtabs.push_back(vt.get());
    *out = vt.release();
    return SQLITE_OK;
}

int vtDisconnect(sqlite3_vtab *tab)
{
    auto *vt = static_cast<VTab *>(tab);
    auto &list = vt->engine->vtabs;
    list.erase(std::remove(list.begin(), list.end(), vt), list.end());
    sqlite3_free(vt->zErrMsg);
    vt->zErrMsg = nullptr;
    delete vt;
    return SQLITE_OK;
}

// Plans are packed into idxNum: bits 0-7 the candidate (0: scan in primary order),
// 8-15 the equality fields, bit 16 a lower bound, bit 17 an upper bound on the next
// field, bit 18 a backward scan. idxStr only describes the plan (EXPLAIN QUERY PLAN).
constexpr int kLowerBit = 1 << 16;
constexpr int kUpperBit = 1 << 17;
constexpr int kBackwardBit = 1 << 18;

int vtBestIndex(sqlite3_vtab *tab, sqlite3_index_info *info)
{
    auto *vt = static_cast<VTab *>(tab);
    return guarded(tab, [&] {
        pdx::Table &t = *vt->table;
        const auto &fields = t.fields();
        const double rowCount = std::max(1.0, double(t.recordCount()));

        auto findConstraint = [&](int field, std::initializer_list<int> ops, bool rowidToo) {
            for (int c = 0; c < info->nConstraint; ++c) {
                const auto &k = info->aConstraint[c];
                if (!k.usable || (k.iColumn != field && !(rowidToo && k.iColumn == -1)))
                    continue;
                for (int op : ops)
                    if (k.op == op)
                        return c;
            }
            return -1;
        };

        struct Plan {
            const Candidate *candidate = nullptr;
            std::vector<int> equal;  // constraint numbers
            int lower = -1;
            int upper = -1;
            double rows = 0;
            double cost = 0;
            bool unique = false;
        } best;
        best.rows = rowCount;
        best.cost = rowCount;

        for (const Candidate &cand : vt->candidates) {
            Plan p;
            p.candidate = &cand;
            for (std::size_t i = 0; i < cand.fields.size(); ++i) {
                const int f = cand.fields[i];
                if (!seekable(fields[std::size_t(f)].type))
                    break;
                const bool rowid = cand.id == 1 && vt->wholeNumberKey && f == 0;
                const int c = findConstraint(f, {SQLITE_INDEX_CONSTRAINT_EQ}, rowid);
                if (c < 0)
                    break;
                p.equal.push_back(c);
            }
            if (p.equal.size() < cand.fields.size() && cand.ascending) {
                const int f = cand.fields[p.equal.size()];
                const FieldType type = fields[std::size_t(f)].type;
                if (seekable(type) && type != FieldType::Logical) {
                    const bool rowid = cand.id == 1 && vt->wholeNumberKey && f == 0;
                    p.lower = findConstraint(f, {SQLITE_INDEX_CONSTRAINT_GT, SQLITE_INDEX_CONSTRAINT_GE}, rowid);
                    p.upper = findConstraint(f, {SQLITE_INDEX_CONSTRAINT_LT, SQLITE_INDEX_CONSTRAINT_LE}, rowid);
                }
            }
            if (p.equal.empty() && p.lower < 0 && p.upper < 0)
                continue;
            p.unique = cand.id == 1 && p.equal.size() == cand.fields.size();
            p.rows = rowCount;
            for (std::size_t i = 0; i < p.equal.size(); ++i)
                p.rows /= 10;
            if (p.lower >= 0)
                p.rows /= 4;
            if (p.upper >= 0)
                p.rows /= 4;
            p.rows = p.unique ? 1 : std::max(1.0, p.rows);
            p.cost = p.rows * (cand.id == 1 ? 1 : 2) + std::log2(rowCount + 1);
            if (p.cost < best.cost)
                best = p;
        }

        // ORDER BY served by the primary key: leading key fields, one direction;
        // backwards only for a whole-table scan (MAX of the key reads one record).
        bool ordered = false;
        bool backwards = false;
        if (t.keyed() && info->nOrderBy > 0 && (!best.candidate || best.candidate->id == 1)) {
            bool ok = info->nOrderBy <= t.keyFieldCount();
            const bool desc = info->aOrderBy[0].desc;
            for (int i = 0; ok && i < info->nOrderBy; ++i) {
                const auto &o = info->aOrderBy[i];
                ok = o.iColumn == i && bool(o.desc) == desc && seekable(fields[std::size_t(i)].type);
            }
            if (ok && !desc) {
                ordered = true;
            } else if (ok && desc && !best.candidate) {
                ordered = true;
                backwards = true;
            }
        }

        int argvIndex = 1;
        for (int c : best.equal)
            info->aConstraintUsage[c].argvIndex = argvIndex++;
        if (best.lower >= 0)
            info->aConstraintUsage[best.lower].argvIndex = argvIndex++;
        if (best.upper >= 0)
            info->aConstraintUsage[best.upper].argvIndex = argvIndex++;

        std::string description;
        if (best.candidate) {
            description = best.candidate->name + " (";
            const std::size_t used = best.equal.size() + (best.lower >= 0 || best.upper >= 0 ? 1 : 0);
            for (std::size_t i = 0; i < used; ++i) {
                description += (i ? ", " : "") + fields[std::size_t(best.candidate->fields[i])].name;
                description += i < best.equal.size() ? "=" : (best.lower >= 0 && best.upper >= 0) ? "><" : best.lower >= 0 ? ">" : "<";
            }
            description += ")";
        } else {
            description = backwards ? "SCAN PRIMARY KEY BACKWARDS" : t.keyed() ? "SCAN PRIMARY KEY" : "SCAN";
        }
        info->idxNum = (best.candidate ? best.candidate->id : 0) | int(best.equal.size()) << 8
            | (best.lower >= 0 ? kLowerBit : 0) | (best.upper >= 0 ? kUpperBit : 0) | (backwards ? kBackwardBit : 0);
        info->idxStr = sqlite3_mprintf("%s", description.c_str());
        info->needToFreeIdxStr = 1;
        info->orderByConsumed = ordered ? 1 : 0;
        info->estimatedCost = best.cost;
        info->estimatedRows = sqlite3_int64(best.rows);
        info->idxFlags = best.unique ? SQLITE_INDEX_SCAN_UNIQUE : 0;
        return SQLITE_OK;
    });
}

int vtOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    *out = new VCursor();
    return SQLITE_OK;
}

int vtClose(sqlite3_vtab_cursor *cur)
{
    delete static_cast<VCursor *>(cur);
    return SQLITE_OK;
}

int vtFilter(sqlite3_vtab_cursor *cur, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    auto *c = static_cast<VCursor *>(cur);
    VTab *vt = c->vtab();
    return guarded(vt, [&] {
        pdx::Table &t = *vt->table;
        const auto &fields = t.fields();
        const int id = idxNum & 0xFF;
        const int equalCount = (idxNum >> 8) & 0xFF;
        const bool hasLower = idxNum & kLowerBit;
        const bool hasUpper = idxNum & kUpperBit;
        c->backwards = idxNum & kBackwardBit;
        c->equal.clear();
        c->upperField = -1;
        c->atEnd = true;

        const Candidate *cand = nullptr;
        for (const Candidate &k : vt->candidates)
            if (k.id == id)
                cand = &k;
        c->cursor = !cand || cand->id == 1 ? t.cursor() : t.cursor(pdx::Order::byIndex(cand->name));

        pdx::Row seek;
        bool nearest = false;
        int arg = 0;
        for (int i = 0; cand && i < equalCount && arg < argc; ++i) {
            const int f = cand->fields[std::size_t(i)];
            const FieldType type = fields[std::size_t(f)].type;
            const ConstraintKey k = constraintKey(type, argv[arg++]);
            // A value no field can hold, or NULL, equals no record.
            if (k.status != KeyStatus::Ok)
                return SQLITE_OK;
            if (wholeNumberType(type)) {
                const auto [lo, hi] = wholeRange(type);
                if (k.key != std::floor(k.key) || k.key < lo || k.key > hi)
                    return SQLITE_OK;
            }
            const pdx::Value v = seekValue(type, k.key);
            seek.push_back(v);
            c->equal.emplace_back(f, *orderKey(v));
        }
        if (cand && (hasLower || hasUpper)) {
            const int f = cand->fields[std::size_t(equalCount)];
            const FieldType type = fields[std::size_t(f)].type;
            // A bound that is not a value of the field's kind is left to SQLite's own
            // check of every row; a NULL bound matches nothing.
            if (hasLower && arg < argc) {
                ConstraintKey k = constraintKey(type, argv[arg++]);
                if (k.status == KeyStatus::Null)
                    return SQLITE_OK;
                if (k.status == KeyStatus::Ok) {
                    k.key = std::floor(k.key);
                    bool use = true;
                    if (wholeNumberType(type)) {
                        const auto [lo, hi] = wholeRange(type);
                        if (k.key > hi)
                            return SQLITE_OK;
                        use = k.key >= lo;
                    }
                    if (use) {
                        seek.push_back(seekValue(type, k.key));
                        nearest = true;
                    }
                }
            }
            if (hasUpper && arg < argc) {
                const ConstraintKey k = constraintKey(type, argv[arg++]);
                if (k.status == KeyStatus::Null)
                    return SQLITE_OK;
                if (k.status == KeyStatus::Ok) {
                    c->upperField = f;
                    c->upper = k.key;
                }
            }
        }
        bool found;
        if (seek.empty())
            found = c->backwards ? c->cursor->last() : c->cursor->first();
        else
            found = c->cursor->seek(seek, nearest ? pdx::SeekMode::Nearest : pdx::SeekMode::Exact);
        c->atEnd = !found || !c->cursor->hasRecord();
        c->checkBounds();
        c->visited();
        return SQLITE_OK;
    });
}

int vtNext(sqlite3_vtab_cursor *cur)
{
    auto *c = static_cast<VCursor *>(cur);
    return guarded(c->vtab(), [&] {
        const bool moved = c->backwards ? c->cursor->prior() : c->cursor->next();
        c->atEnd = !moved || !c->cursor->hasRecord();
        c->checkBounds();
        c->visited();
        return SQLITE_OK;
    });
}

int vtEof(sqlite3_vtab_cursor *cur) { return static_cast<VCursor *>(cur)->atEnd ? 1 : 0; }

int vtColumn(sqlite3_vtab_cursor *cur, sqlite3_context *ctx, int column)
{
    auto *c = static_cast<VCursor *>(cur);
    // An UPDATE that leaves the column alone keeps the stored value (see vtUpdate).
    if (sqlite3_vtab_nochange(ctx))
        return SQLITE_OK;
    return guarded(c->vtab(), [&] {
        resultValue(ctx, c->vtab()->table->value(c->cursor->record(), column));
        return SQLITE_OK;
    });
}

sqlite3_int64 mappedRowid(VTab *vt, const pdx::Bookmark &bookmark)
{
    const sqlite3_int64 id = vt->nextRowid++;
    vt->rowids.emplace(id, bookmark);
    return id;
}

int vtRowid(sqlite3_vtab_cursor *cur, sqlite3_int64 *rowid)
{
    auto *c = static_cast<VCursor *>(cur);
    VTab *vt = c->vtab();
    return guarded(vt, [&] {
        if (vt->wholeNumberKey) {
            const pdx::Value key = vt->table->value(c->cursor->record(), 0);
            if (!key.isNull()) {
                *rowid = key.toInt();
                return SQLITE_OK;
            }
        }
        *rowid = mappedRowid(vt, c->cursor->bookmark());
        return SQLITE_OK;
    });
}

// The record a rowid stands for; raises when it is gone.
pdx::Bookmark locate(VTab *vt, sqlite3_int64 rowid, pdx::Record &record)
{
    if (vt->wholeNumberKey && rowid < kMappedRowidBase) {
        if (!vt->lookup)
            vt->lookup = vt->table->cursor();
        if (vt->lookup->seek({pdx::Value::fromInt(rowid)}, pdx::SeekMode::Exact)) {
            record = vt->lookup->record();
            return vt->lookup->bookmark();
        }
    } else if (auto it = vt->rowids.find(rowid); it != vt->rowids.end()) {
        if (vt->table->read(it->second, record))
            return it->second;
    }
    throw pdx::TableError(pdx::TableError::Kind::NotFound,
                          vt->table->name() + ": the record to change was deleted meanwhile");
}

[[noreturn]] void badValue(const VTab *vt, const pdx::Field &f, sqlite3_value *v, const std::string &needs)
{
    std::string shown = valueText(v);
    if (shown.size() > 40)
        shown = shown.substr(0, 40) + "...";
    throw pdx::TableError(pdx::TableError::Kind::Invalid,
                          vt->table->name() + ": field " + f.name + " needs " + needs + ", not '" + shown + "'");
}

pdx::Value engineValue(const VTab *vt, const pdx::Field &f, sqlite3_value *v)
{
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL)
        return {};
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Memo:
        return pdx::Value::fromText(valueText(v));
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: {
        const auto n = type == SQLITE_BLOB ? std::nullopt : numericValue(v);
        if (n) {
            if (const auto *i = std::get_if<sqlite3_int64>(&*n))
                return pdx::Value::fromInt(*i);
            const double d = std::get<double>(*n);
            if (d == std::floor(d) && std::fabs(d) < 9.0e15)
                return pdx::Value::fromInt(std::int64_t(d));
        }
        badValue(vt, f, v, "a whole number");
    }
    case FieldType::Number:
    case FieldType::Money:
    case FieldType::Bcd: {
        const auto n = type == SQLITE_BLOB ? std::nullopt : numericValue(v);
        if (!n)
            badValue(vt, f, v, "a number");
        if (f.type == FieldType::Bcd) {
            if (const auto *i = std::get_if<sqlite3_int64>(&*n))
                return pdx::Value::fromBcd(std::to_string(*i));
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", int(f.sizeByte), std::get<double>(*n));
            return pdx::Value::fromBcd(buf);
        }
        if (const auto *i = std::get_if<sqlite3_int64>(&*n))
            return pdx::Value::fromDouble(double(*i));
        return pdx::Value::fromDouble(std::get<double>(*n));
    }
    case FieldType::Logical: {
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return pdx::Value::fromBool(sqlite3_value_double(v) != 0);
        const std::string t = lower(valueText(v));
        if (t == "true" || t == "1")
            return pdx::Value::fromBool(true);
        if (t == "false" || t == "0")
            return pdx::Value::fromBool(false);
        badValue(vt, f, v, "true or false (1 or 0)");
    }
    case FieldType::Date: {
        const auto day = type == SQLITE_TEXT ? parseDate(valueText(v)) : std::nullopt;
        if (!day)
            badValue(vt, f, v, "a date written YYYY-MM-DD");
        return pdx::Value::fromDate(*day);
    }
    case FieldType::Time: {
        const auto ms = type == SQLITE_TEXT ? parseTime(valueText(v)) : std::nullopt;
        if (!ms)
            badValue(vt, f, v, "a time written HH:MM:SS");
        return pdx::Value::fromTime(std::int32_t(*ms));
    }
    case FieldType::Timestamp: {
        const auto ts = type == SQLITE_TEXT ? parseTimestamp(valueText(v)) : std::nullopt;
        if (!ts)
            badValue(vt, f, v, "a date and time written YYYY-MM-DD HH:MM:SS");
        return pdx::Value::fromTimestamp(*ts);
    }
    default: {
        const auto *p = static_cast<const std::byte *>(sqlite3_value_blob(v));
        std::vector<std::byte> bytes(p, p + sqlite3_value_bytes(v));
        return f.type == FieldType::Bytes ? pdx::Value::fromBytes(std::move(bytes)) : pdx::Value::fromBlob(std::move(bytes));
    }
    }
}

int vtUpdate(sqlite3_vtab *tab, int argc, sqlite3_value **argv, sqlite3_int64 *rowid)
{
    auto *vt = static_cast<VTab *>(tab);
    return guarded(tab, [&] {
        // A table registered inside an open SQLite transaction joins it without xBegin.
        vt->engine->begin();
        pdx::Table &t = *vt->table;
        const auto &fields = t.fields();
        if (argc == 1) {
            pdx::Record record;
            t.remove(locate(vt, sqlite3_value_int64(argv[0]), record));
            return SQLITE_OK;
        }
        if (argc != int(fields.size()) + 2)
            throw pdx::TableError(pdx::TableError::Kind::Invalid, t.name() + ": the change names unknown fields");
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            pdx::Row row(fields.size());
            for (std::size_t i = 0; i < fields.size(); ++i)
                row[i] = engineValue(vt, fields[i], argv[i + 2]);
            const pdx::Bookmark at = t.insert(row);
            pdx::Record record;
            if (vt->wholeNumberKey && t.read(at, record)) {
                const pdx::Value key = t.value(record, 0);
                if (!key.isNull()) {
                    *rowid = key.toInt();
                    return SQLITE_OK;
                }
            }
            *rowid = mappedRowid(vt, at);
            return SQLITE_OK;
        }
        pdx::Record record;
        const pdx::Bookmark at = locate(vt, sqlite3_value_int64(argv[0]), record);
        pdx::Row row = t.row(record);
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!sqlite3_value_nochange(argv[i + 2]))
                row[i] = engineValue(vt, fields[i], argv[i + 2]);
        t.update(at, row);
        return SQLITE_OK;
    });
}

template <class F>
int transactionStep(sqlite3_vtab *tab, F &&f)
{
    return guarded(tab, [&] {
        f(*static_cast<VTab *>(tab)->engine);
        return SQLITE_OK;
    });
}

int vtBegin(sqlite3_vtab *tab) { return transactionStep(tab, [](SqlEngine::Impl &e) { e.begin(); }); }
// The engine commits in xSync, where a failure still makes SQLite roll back.
int vtSync(sqlite3_vtab *tab) { return transactionStep(tab, [](SqlEngine::Impl &e) { e.commit(); }); }
int vtCommit(sqlite3_vtab *tab) { return transactionStep(tab, [](SqlEngine::Impl &e) { e.commit(); }); }
int vtRollback(sqlite3_vtab *tab) { return transactionStep(tab, [](SqlEngine::Impl &e) { e.rollback(); }); }
int vtSavepoint(sqlite3_vtab *tab, int level)
{
    return transactionStep(tab, [level](SqlEngine::Impl &e) { e.savepoint(level); });
}
int vtRelease(sqlite3_vtab *tab, int level)
{
    return transactionStep(tab, [level](SqlEngine::Impl &e) { e.release(level); });
}
int vtRollbackTo(sqlite3_vtab *tab, int level)
{
    return transactionStep(tab, [level](SqlEngine::Impl &e) { e.rollbackTo(level); });
}

sqlite3_module makeModule()
{
    sqlite3_module m{};
    m.iVersion = 2;
    m.xCreate = vtConnect;
    m.xConnect = vtConnect;
    m.xBestIndex = vtBestIndex;
    m.xDisconnect = vtDisconnect;
    // Dropping the SQL name of a table never touches its files.
    m.xDestroy = vtDisconnect;
    m.xOpen = vtOpen;
    m.xClose = vtClose;
    m.xFilter = vtFilter;
    m.xNext = vtNext;
    m.xEof = vtEof;
    m.xColumn = vtColumn;
    m.xRowid = vtRowid;
    m.xUpdate = vtUpdate;
    m.xBegin = vtBegin;
    m.xSync = vtSync;
    m.xCommit = vtCommit;
    m.xRollback = vtRollback;
    m.xSavepoint = vtSavepoint;
    m.xRelease = vtRelease;
    m.xRollbackTo = vtRollbackTo;
    return m;
}

const sqlite3_module g_module = makeModule();

// UPPER and LOWER for every letter, not only ASCII, so "UPPER(NAME) LIKE UPPER(:x)"
// finds names with accents.
template <bool Upper>
void caseFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = QString::fromStdString(valueText(argv[0]));
    const QByteArray out = (Upper ? text.toUpper() : text.toLower()).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

int authorize(void *, int action, const char *, const char *, const char *, const char *)
{
    // Statements work on the folder's tables only: no other database files.
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

void SqlEngine::Impl::begin()
{
    if (inTransaction)
        return;
    pdx::Pager &pager = db.pager();
    nested = pager.inTransaction();
    if (!nested)
        db.begin();
    try {
        base = pager.savepoint();
    } catch (...) {
        if (!nested)
            db.rollback();
        throw;
    }
    inTransaction = true;
    savepoints.clear();
}

void SqlEngine::Impl::commit()
{
    if (!inTransaction)
        return;
    if (nested)
        db.pager().releaseSavepoint(base);
    else
        db.commit();
    inTransaction = false;
    savepoints.clear();
}

void SqlEngine::Impl::rollback()
{
    if (!inTransaction)
        return;
    inTransaction = false;
    savepoints.clear();
    if (nested) {
        db.pager().rollbackTo(base);
        db.pager().releaseSavepoint(base);
        db.impl().dropCaches();
    } else {
        db.rollback();
    }
}

// A savepoint taken before the first write needs no Pager savepoint: rolling back to it
// returns to the start of the engine transaction (see rollbackTo).
void SqlEngine::Impl::savepoint(int level)
{
    if (inTransaction && !savepoints.count(level))
        savepoints[level] = db.pager().savepoint();
}

void SqlEngine::Impl::settle()
{
    if (!inTransaction || !sqlite3_get_autocommit(conn))
        return;
    try {
        commit();
    } catch (const std::exception &) {
        rollback();
        throw;
    }
}

void SqlEngine::Impl::release(int level)
{
    if (!inTransaction)
        return;
    const auto from = savepoints.lower_bound(level);
    if (from == savepoints.end())
        return;
    db.pager().releaseSavepoint(from->second);
    savepoints.erase(from, savepoints.end());
}

void SqlEngine::Impl::rollbackTo(int level)
{
    if (!inTransaction)
        return;
    const auto it = savepoints.find(level);
    // Joined the transaction after that savepoint: nothing of ours precedes it.
    db.pager().rollbackTo(it != savepoints.end() ? it->second : base);
    savepoints.erase(it != savepoints.end() ? std::next(it) : savepoints.begin(), savepoints.end());
    db.impl().dropCaches();
}

bool SqlEngine::Impl::registerTable(const std::string &reported)
{
    std::string name = reported;
    try {
        if (!db.exists(name) && startsWithNoCase(name, "main.") && db.exists(name.substr(5)))
            name = name.substr(5);
        if (!db.exists(name))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    const std::string sql = "CREATE VIRTUAL TABLE main." + quoteIdentifier(name) + " USING " + kModuleName;
    char *error = nullptr;
    if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(conn);
        sqlite3_free(error);
        throw SqlError(message);
    }
    return true;
}

void SqlEngine::Impl::dropVanishedTables()
{
    if (vtabs.empty())
        return;
    std::set<std::string> present;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(db.folder(), ec))
        present.insert(lower(e.path().filename().string()));
    if (ec)
        return;
    std::vector<std::string> gone;
    for (const VTab *vt : vtabs)
        if (!present.count(lower(vt->table->name())))
            gone.push_back(vt->sqlName);
    for (const std::string &name : gone) {
        const std::string sql = "DROP TABLE main." + quoteIdentifier(name);
        sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr);
    }
}

void SqlEngine::Impl::runStarted()
{
    // Rowids handed out for keyless records only need to last while statements run.
    if (liveRuns++ == 0)
        for (VTab *vt : vtabs) {
            vt->rowids.clear();
            vt->nextRowid = kMappedRowidBase;
        }
}

void SqlEngine::Impl::fail(const std::string &problem, const QString &sql) const
{
    throw SqlError(problem + " (in the statement: " + sql.simplified().toStdString() + ")");
}

SqlEngine::SqlEngine(pdx::Database &database) : d(std::make_unique<Impl>(database))
{
    if (sqlite3_open_v2(":memory:", &d->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = d->conn ? sqlite3_errmsg(d->conn) : "out of memory";
        sqlite3_close(d->conn);
        throw SqlError("Cannot start the SQL engine: " + message);
    }
    sqlite3_extended_result_codes(d->conn, 1);
    sqlite3_db_config(d->conn, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_set_authorizer(d->conn, authorize, nullptr);
    sqlite3_create_module_v2(d->conn, kModuleName, &g_module, d.get(), nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(d->conn, "upper", 1, flags, nullptr, caseFunction<true>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(d->conn, "lower", 1, flags, nullptr, caseFunction<false>, nullptr, nullptr, nullptr);
}

pdx::Database &SqlEngine::database() { return d->db; }

std::uint64_t SqlEngine::rowsVisited() const { return d->rowsVisited; }

QStringList SqlEngine::parameterNames(const QString &sql) { return scanSql(sql.toStdString()).parameters; }

struct SqlStatement::Impl {
    using Row = std::vector<QVariant>;

    SqlEngine::Impl *engine;
    QString sql;
    std::string body;  // the text SQLite compiled, without a closing ";"
    sqlite3_stmt *stmt;
    sqlite3_stmt *countStmt = nullptr;
    QStringList params;
    std::map<QString, QVariant> values;  // by upper-case name
    int rowsAffected = 0;
    bool live = false;  // stepped and not yet reset

    bool isOpen = false;
    std::vector<SqlColumn> columns;
    std::vector<bool> declared;
    int position = 0;  // rows the live run has produced
    int total = -1;    // rows of the result, once known
    std::map<int, std::vector<Row>> pages;
    std::list<int> recent;  // page numbers, most recently used first
    int current = -1;
    bool eof = true;
    bool bof = true;

    Impl(SqlEngine::Impl *e, QString text, std::string compiled, sqlite3_stmt *s, QStringList names)
        : engine(e), sql(std::move(text)), body(std::move(compiled)), stmt(s), params(std::move(names))
    {
    }

    ~Impl()
    {
        if (!engine)
            return;
        endRun();
        sqlite3_finalize(stmt);
        sqlite3_finalize(countStmt);
        engine->statements.erase(this);
    }

    void detach()
    {
        sqlite3_finalize(stmt);
        sqlite3_finalize(countStmt);
        stmt = countStmt = nullptr;
        engine = nullptr;
        live = false;
        isOpen = false;
        pages.clear();
    }

    void requireEngine() const
    {
        if (!engine)
            throw SqlError("The SQL engine of this statement was closed (in the statement: "
                           + sql.simplified().toStdString() + ")");
    }

    void settle()
    {
        try {
            engine->settle();
        } catch (const std::exception &e) {
            engine->fail(e.what(), sql);
        }
    }

    void endRun()
    {
        if (!live)
            return;
        sqlite3_reset(stmt);
        live = false;
        position = 0;
        --engine->liveRuns;
    }

    // True on a row; at the end the result's size becomes known and the run ends.
    bool step()
    {
        if (!live) {
            engine->runStarted();
            live = true;
            position = 0;
        }
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            ++position;
            return true;
        }
        if (rc == SQLITE_DONE) {
            total = position;
            endRun();
            settle();
            return false;
        }
        const std::string message = sqlite3_errmsg(engine->conn);
        endRun();
        settle();
        engine->fail(message, sql);
    }

    static QVariant raw(sqlite3_stmt *s, int i)
    {
        switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER: return qlonglong(sqlite3_column_int64(s, i));
        case SQLITE_FLOAT: return sqlite3_column_double(s, i);
        case SQLITE_TEXT:
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char *>(sqlite3_column_blob(s, i)), sqlite3_column_bytes(s, i));
        default: return {};
        }
    }

    QVariant typed(int i) const
    {
        const QVariant v = raw(stmt, i);
        if (v.isNull() || !declared[std::size_t(i)])
            return v;
        switch (columns[std::size_t(i)].kind) {
        case FieldKind::Date: return QDate::fromString(v.toString(), Qt::ISODate);
        case FieldKind::Time: return QTime::fromString(v.toString(), Qt::ISODateWithMs);
        case FieldKind::DateTime: {
            const QString text = v.toString();
            return QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
                             QTime::fromString(text.mid(11), Qt::ISODateWithMs));
        }
        case FieldKind::Boolean: return v.toLongLong() != 0;
        case FieldKind::Bcd: return QString::number(v.toDouble(), 'g', 15);
        default: return v;
        }
    }

    bool fetchPage(int page)
    {
        const int start = page * kPageRows;
        if (position > start)
            endRun();
        if (total >= 0 && start >= total)
            return false;
        while (position < start)
            if (!step())
                return false;
        std::vector<Row> rows;
        rows.reserve(kPageRows);
        while (int(rows.size()) < kPageRows && step()) {
            Row r(columns.size());
            for (std::size_t i = 0; i < columns.size(); ++i)
                r[i] = typed(int(i));
            rows.push_back(std::move(r));
        }
        if (rows.empty())
            return false;
        pages[page] = std::move(rows);
        recent.push_front(page);
        while (pages.size() > kMaxPages) {
            pages.erase(recent.back());
            recent.pop_back();
        }
        return true;
    }

    const Row *rowAt(int n)
    {
        if (n < 0 || (total >= 0 && n >= total))
            return nullptr;
        const int page = n / kPageRows;
        auto it = pages.find(page);
        if (it == pages.end()) {
            if (!fetchPage(page))
                return nullptr;
            it = pages.find(page);
        } else if (recent.front() != page) {
            recent.remove(page);
            recent.push_front(page);
        }
        const std::size_t offset = std::size_t(n % kPageRows);
        return offset < it->second.size() ? &it->second[offset] : nullptr;
    }

    int count()
    {
        if (total >= 0)
            return total;
        // COUNT(*) over the statement skips computing its columns.
        if (!countStmt) {
            const std::string text = "SELECT COUNT(*) FROM (\n" + body + "\n)";
            if (sqlite3_prepare_v3(engine->conn, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &countStmt, nullptr) != SQLITE_OK) {
                sqlite3_finalize(countStmt);
                countStmt = nullptr;
            }
        }
        if (countStmt) {
            for (int i = 1; i <= sqlite3_bind_parameter_count(countStmt); ++i) {
                const char *name = sqlite3_bind_parameter_name(countStmt, i);
                const auto it = name ? values.find(QString::fromUtf8(name + 1).toUpper()) : values.end();
                bindValue(countStmt, i, it == values.end() ? QVariant() : it->second, {});
            }
            engine->runStarted();
            const int rc = sqlite3_step(countStmt);
            if (rc == SQLITE_ROW)
                total = sqlite3_column_int(countStmt, 0);
            const std::string message = sqlite3_errmsg(engine->conn);
            sqlite3_reset(countStmt);
            --engine->liveRuns;
            if (rc != SQLITE_ROW)
                engine->fail(message, sql);
            return total;
        }
        while (total < 0)
            if (!step())
                break;
        return std::max(total, 0);
    }

    void bindValue(sqlite3_stmt *s, int index, const QVariant &value, const QString &name) const
    {
        int rc = SQLITE_OK;
        if (value.isNull() || !value.isValid()) {
            rc = sqlite3_bind_null(s, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool: rc = sqlite3_bind_int(s, index, value.toBool() ? 1 : 0); break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::ULong:
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(s, index, value.toLongLong()); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(s, index, value.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray b = value.toByteArray();
                rc = sqlite3_bind_blob64(s, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QString:
            case QMetaType::QChar:
            case QMetaType::QDate:
            case QMetaType::QTime:
            case QMetaType::QDateTime: {
                QString text;
                if (value.typeId() == QMetaType::QDate)
                    text = dateText(value.toDate());
                else if (value.typeId() == QMetaType::QTime)
                    text = timeText(value.toTime());
                else if (value.typeId() == QMetaType::QDateTime)
                    text = dateText(value.toDateTime().date()) + ' ' + timeText(value.toDateTime().time());
                else
                    text = value.toString();
                const QByteArray utf8 = text.toUtf8();
                rc = sqlite3_bind_text64(s, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            default:
                engine->fail("parameter :" + name.toStdString() + " cannot take a value of type "
                                 + std::string(value.metaType().name() ? value.metaType().name() : "unknown"),
                             sql);
            }
        }
        if (rc != SQLITE_OK)
            engine->fail(sqlite3_errmsg(engine->conn), sql);
    }

    void close()
    {
        endRun();
        pages.clear();
        recent.clear();
        isOpen = false;
        current = -1;
        total = -1;
        eof = bof = true;
    }

    bool moveTo(int n)
    {
        if (rowAt(n)) {
            current = n;
            eof = bof = false;
            return true;
        }
        if (n < 0)
            bof = true;
        else
            eof = true;
        if (current < 0)
            eof = bof = true;
        return false;
    }
};

SqlEngine::~SqlEngine()
{
    for (SqlStatement::Impl *s : std::vector<SqlStatement::Impl *>(d->statements.begin(), d->statements.end()))
        s->detach();
    d->statements.clear();
    try {
        d->rollback();
    } catch (const std::exception &) {
    }
    sqlite3_close(d->conn);
}

std::unique_ptr<SqlStatement> SqlEngine::prepare(const QString &sql)
{
    const ScannedSql scanned = scanSql(sql.toStdString());
    if (scanned.positional)
        d->fail("parameters are named like :NAME; \"?\", \"@\" and \"$\" parameters are not supported", sql);
    d->dropVanishedTables();
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v3(d->conn, scanned.text.data(), int(scanned.text.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
        if (rc == SQLITE_OK) {
            if (!stmt)
                d->fail("the statement is empty", sql);
            std::string body(scanned.text.data(), std::size_t(tail - scanned.text.data()));
            sqlite3_stmt *more = nullptr;
            const int moreRc = sqlite3_prepare_v3(d->conn, tail, -1, 0, &more, nullptr);
            sqlite3_finalize(more);
            if (moreRc != SQLITE_OK || more) {
                sqlite3_finalize(stmt);
                d->fail("only one statement can run at a time", sql);
            }
            while (!body.empty() && (std::isspace(static_cast<unsigned char>(body.back())) || body.back() == ';'))
                body.pop_back();
            auto impl = std::make_unique<SqlStatement::Impl>(d.get(), sql, std::move(body), stmt, scanned.parameters);
            d->statements.insert(impl.get());
            return std::make_unique<SqlStatement>(std::move(impl));
        }
        const std::string message = sqlite3_errmsg(d->conn);
        constexpr std::string_view kNoSuchTable = "no such table: ";
        if (attempt < 64 && message.rfind(kNoSuchTable, 0) == 0) {
            bool registered = false;
            try {
                registered = d->registerTable(message.substr(kNoSuchTable.size()));
            } catch (const SqlError &e) {
                d->fail(e.what(), sql);
            }
            if (registered)
                continue;
        }
        d->fail(message, sql);
    }
}

SqlStatement::SqlStatement(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

SqlStatement::~SqlStatement() = default;

QString SqlStatement::sql() const { return d->sql; }

QStringList SqlStatement::paramNames() const { return d->params; }

void SqlStatement::bind(const QString &name, const QVariant &value)
{
    d->requireEngine();
    const QByteArray wanted = (':' + name).toUtf8().toUpper();
    std::vector<int> indexes;
    for (int i = 1; i <= sqlite3_bind_parameter_count(d->stmt); ++i) {
        const char *p = sqlite3_bind_parameter_name(d->stmt, i);
        if (p && QByteArray(p).toUpper() == wanted)
            indexes.push_back(i);
    }
    if (indexes.empty())
        d->engine->fail("the statement has no parameter :" + name.toStdString(), d->sql);
    if (d->isOpen)
        d->close();
    d->endRun();
    for (int i : indexes)
        d->bindValue(d->stmt, i, value, name);
    d->values[name.toUpper()] = value;
}

void SqlStatement::clearBindings()
{
    d->requireEngine();
    if (d->isOpen)
        d->close();
    d->endRun();
    sqlite3_clear_bindings(d->stmt);
    d->values.clear();
}

bool SqlStatement::returnsRows() const
{
    d->requireEngine();
    return sqlite3_column_count(d->stmt) > 0;
}

int SqlStatement::execute()
{
    d->requireEngine();
    if (d->isOpen)
        d->close();
    d->endRun();
    while (d->step()) {
    }
    d->rowsAffected = sqlite3_stmt_readonly(d->stmt) ? 0 : int(sqlite3_changes64(d->engine->conn));
    return d->rowsAffected;
}

int SqlStatement::rowsAffected() const { return d->rowsAffected; }

void SqlStatement::open()
{
    d->requireEngine();
    if (!returnsRows())
        d->engine->fail("the statement returns no rows; run it with execSql", d->sql);
    d->close();
    const int n = sqlite3_column_count(d->stmt);
    d->columns.clear();
    d->declared.clear();
    for (int i = 0; i < n; ++i) {
        d->columns.push_back(columnFromDeclaredType(QString::fromUtf8(sqlite3_column_name(d->stmt, i)),
                                                    sqlite3_column_decltype(d->stmt, i)));
        d->declared.push_back(sqlite3_column_decltype(d->stmt, i) != nullptr);
    }
    d->isOpen = true;
    first();
    // A computed column takes its kind from its first value.
    for (int i = 0; i < n; ++i) {
        if (d->declared[std::size_t(i)])
            continue;
        for (int r = 0; const Impl::Row *row = r < kPageRows ? d->rowAt(r) : nullptr; ++r) {
            const QVariant &v = (*row)[std::size_t(i)];
            if (v.isNull())
                continue;
            switch (v.typeId()) {
            case QMetaType::LongLong: d->columns[std::size_t(i)].kind = FieldKind::Integer; break;
            case QMetaType::Double: d->columns[std::size_t(i)].kind = FieldKind::Float; break;
            case QMetaType::QByteArray: d->columns[std::size_t(i)].kind = FieldKind::Blob; break;
            default: break;
            }
            break;
        }
    }
}

void SqlStatement::close()
{
    if (d->engine)
        d->close();
}

bool SqlStatement::isOpen() const { return d->isOpen; }

const std::vector<SqlColumn> &SqlStatement::columns() const { return d->columns; }

bool SqlStatement::first()
{
    d->requireEngine();
    const bool ok = d->moveTo(0);
    d->bof = true;
    return ok;
}

bool SqlStatement::next()
{
    d->requireEngine();
    return d->current >= 0 && d->moveTo(d->current + 1);
}

bool SqlStatement::prior()
{
    d->requireEngine();
    if (d->current <= 0) {
        d->bof = true;
        return false;
    }
    return d->moveTo(d->current - 1);
}

bool SqlStatement::last()
{
    d->requireEngine();
    const int n = d->count();
    const bool ok = n > 0 && d->moveTo(n - 1);
    d->eof = true;
    return ok;
}

bool SqlStatement::moveTo(int row)
{
    d->requireEngine();
    return d->moveTo(row);
}

bool SqlStatement::eof() const { return d->eof; }

bool SqlStatement::bof() const { return d->bof; }

int SqlStatement::row() const { return d->current; }

int SqlStatement::rowCount()
{
    d->requireEngine();
    return d->count();
}

QVariant SqlStatement::value(int column) const
{
    if (!d->engine || column < 0 || std::size_t(column) >= d->columns.size())
        return {};
    const Impl::Row *r = d->rowAt(d->current);
    return r ? (*r)[std::size_t(column)] : QVariant();
}

void SqlStatement::reread()
{
    d->requireEngine();
    const int keep = std::max(d->current, 0);
    d->endRun();
    d->pages.clear();
    d->recent.clear();
    d->total = -1;
    d->current = -1;
    if (d->moveTo(keep))
        return;
    const int n = d->count();
    if (n > 0)
        d->moveTo(n - 1);
}

}  // namespace sw::store

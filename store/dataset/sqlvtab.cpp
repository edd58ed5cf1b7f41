/*
 * Presents Paradox tables to SQLite as virtual tables: callbacks translate SQLite's plans, reads,
 * writes and transaction steps into calls on pdx::Table, and exceptions into SQLite codes. A read
 * goes from vtBestIndex, which packs a plan into idxNum, to vtFilter, which unpacks it and
 * positions a cursor, and then through vtNext, vtColumn and vtRowid until vtEof reports the end.
 * Keys are compared as doubles, and SQLite still tests the conditions itself, so a scan may hand
 * out too many records but must not skip a matching one. Writes find their record again through
 * the rowid that vtRowid gave out. The tables of one engine share a single engine transaction, so
 * its steps can arrive once per table.
 */
#include "store/dataset/sqlvtab.h"

#include "store/dataset/sqldatetime.h"
#include "store/dataset/sqlengineimpl.h"
#include "store/dataset/sqltext.h"

#include "store/paradox/database.h"
#include "store/paradox/error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <variant>

namespace sw::store::localsql {

namespace {

using pdx::FieldType;

// Types whose key order matches SQLite's order of the values this module hands out,
// so the engine's indexes can serve equality, ranges and ORDER BY.
bool seekable(FieldType t)
{
    // A type listed here must also be handled by orderKey, constraintKey and seekValue, which have
    // to agree on its unit. A type left out still works: its conditions and sorting stay with
    // SQLite, at the price of a scan.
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

// These types get the range and fraction checks in vtFilter, and a single key field of such a type
// can serve as the rowid.
bool wholeNumberType(FieldType t) { return t == FieldType::Short || t == FieldType::Long || t == FieldType::AutoInc; }

// Declared column type: the first word names the Paradox type (read back by result
// columns), the second gives SQLite the affinity.
std::string declaredType(const pdx::Field &f)
{
    // SQLite derives the affinity by searching the whole declaration, and looks for INT before
    // TEXT, BLOB or REAL. A new first word containing "INT" would therefore make its column
    // INTEGER whatever the second word says. The first words must also match the map in
    // columnFromDeclaredType, which reads the number in parentheses back as the size.
    switch (f.type) {
    case FieldType::Alpha: return "ALPHA TEXT(" + std::to_string(f.size) + ")";
    // The number is the field's size byte less 10, so a size byte of 30 gives "MEMO TEXT(20)" and
    // a column size of 20.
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

// Position of a value in a seekable field's order; nullopt for a blank field, which
// the engine sorts first.
std::optional<double> orderKey(const pdx::Value &v)
{
    // The unit depends on the type: a day number for dates, milliseconds for times and timestamps,
    // the plain number otherwise. constraintKey produces the same units, which is what lets
    // checkBounds compare the two directly.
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
        // The string dies at the end of this block, so SQLITE_TRANSIENT is needed to make SQLite
        // take its own copy.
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

// The value under SQLite's numeric affinity: an integer or a double, or nothing when
// it does not look like a number.
std::optional<std::variant<sqlite3_int64, double>> numericValue(sqlite3_value *v)
{
    // sqlite3_value_numeric_type converts the value in place, so it works on a duplicate and the
    // caller's argument keeps its type and text. Text '12' gives the integer 12, '1.5' the double
    // 1.5 and 'abc' nothing.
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
// Null and Unusable are kept apart because bounds treat them differently: a NULL bound matches no
// record, while an unusable one is dropped and the scan goes on without it. For an equality both
// mean an empty result.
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
        // A date field takes a timestamp too and keeps its day, which relies on day numbers and
        // timestamps counting from the same epoch. Floor rather than truncation keeps times before
        // the epoch on their own day: half a day before it is day -1, not day 0.
        return {KeyStatus::Ok, type == FieldType::Date ? std::floor(*ts / pdx::kMsPerDay) : *ts};
    }
    default: {
        const auto n = numericValue(v);
        if (!n)
            return {};
        // The double form is enough here because SQLite compares the original value again for the
        // records handed out.
        if (const auto *i = std::get_if<sqlite3_int64>(&*n))
            return {KeyStatus::Ok, double(*i)};
        return {KeyStatus::Ok, std::get<double>(*n)};
    }
    }
}

std::pair<double, double> wholeRange(FieldType type)
{
    // Both ranges are symmetrical, so -32768 is outside Short, and an equality with it finds
    // nothing without touching the table.
    return type == FieldType::Short ? std::pair{-32767.0, 32767.0} : std::pair{-2147483647.0, 2147483647.0};
}

// The way back from orderKey's number to a value the cursor can seek. The casts drop fractions and
// do not check ranges, so vtFilter rounds and range-checks whole-number keys first. Logical folds
// any nonzero key to true.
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

// One scan of one table. SQLite fills in pVtab after vtOpen returns, and cursor stays null until
// vtFilter creates it, so the other callbacks depend on vtFilter having run. atEnd starts true,
// which makes a scan that was never positioned look empty.
struct VCursor : sqlite3_vtab_cursor {
    VCursor() : sqlite3_vtab_cursor{} {}
    std::unique_ptr<pdx::Cursor> cursor;
    bool atEnd = true;
    bool backwards = false;
    std::vector<std::pair<int, double>> equal;  // field, key the scan stays on
    // Field that carries the upper bound, -1 when the scan has none. The bound is inclusive even
    // for "<", since SQLite drops the records equal to it.
    int upperField = -1;
    double upper = 0;
    VTab *vtab() const;
    void checkBounds();
    void visited();
};

VTab *VCursor::vtab() const { return static_cast<VTab *>(pVtab); }

// Called after checkBounds, so the record that ended the scan is not counted.
void VCursor::visited()
{
    if (!atEnd)
        ++vtab()->engine->rowsVisited;
}

// Ends the scan at the first record past the planned range, which is valid because the cursor
// follows the order of these fields. With a = 5 and b < 10 on the key (a, b), the records (5,
// blank) and (5, 10) pass, while (5, 11) and (6, 1) end the scan.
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
        // A blank does not end the scan: blanks sort before the values, so records within the
        // bound may still follow. SQLite rejects the blank itself, as NULL fails the comparison.
        if (k && *k > upper)
            atEnd = true;
    }
}

// Runs a callback's body and turns exceptions into return codes, since an exception must not
// unwind through SQLite's C code. The message goes into the table's error text, where SQLite picks
// it up for the failed statement. The table must already be open, because setError asks it for its
// name.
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

// Serves both xCreate and xConnect, as the files exist already and there is nothing to create.
// SQLite passes the table's SQL name in argv[2], and the folder's table is opened under it. Errors
// go out through err and not through guarded, because SQLite has no table object yet to read a
// message from.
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
    // Columns are declared in field order, so SQLite's column number is also the field number used
    // in the constraints, in vtColumn and in vtUpdate.
    for (std::size_t i = 0; i < fields.size(); ++i)
        ddl += (i ? ", " : "") + quoteIdentifier(fields[i].name) + " " + declaredType(fields[i]);
    ddl += ")";
    if (const int rc = sqlite3_declare_vtab(conn, ddl.c_str()); rc != SQLITE_OK) {
        *err = sqlite3_mprintf("%s: cannot describe its fields to SQL: %s", t.name().c_str(), sqlite3_errmsg(conn));
        return rc;
    }
    // With a single whole-number key field the key itself is the rowid, so a rowid can be turned
    // back into a record by a seek instead of through the rowids map.
    vt->wholeNumberKey = t.keyed() && t.keyFieldCount() == 1 && wholeNumberType(fields[0].type);
    if (t.keyed()) {
        // Candidate ids travel in the low 8 bits of idxNum: 0 is the plain scan, 1 the primary
        // key, and the index at position n gets n + 2, so the first one is 2. An id has to stay
        // below 256 to survive the packing. The key fields are the table's leading fields.
        Candidate primary{1, {}, true, "PRIMARY KEY"};
        for (int k = 0; k < t.keyFieldCount(); ++k)
            primary.fields.push_back(k);
        vt->candidates.push_back(primary);
        const auto &indexes = t.indexes();
        for (std::size_t n = 0; n < indexes.size(); ++n)
            if (indexes[n].usable && !indexes[n].fields.empty())
                vt->candidates.push_back({int(n) + 2, indexes[n].fields, !indexes[n].descending, indexes[n].name});
    }
    // The table is listed only once nothing can fail any more. SQLite does not disconnect a table
    // whose connect failed, so an earlier entry would be left dangling.
    engine->vtabs.push_back(vt.get());
    *out = vt.release();
    return SQLITE_OK;
}

int vtDisconnect(sqlite3_vtab *tab)
{
    auto *vt = static_cast<VTab *>(tab);
    // Removed from the engine's list before the delete, so that the list does not keep a pointer
    // to a freed table.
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

// Picks the cheapest way to read the table for one set of constraints. The plain scan is the
// starting point. Each candidate takes equalities on its leading fields and then, if ascending,
// bounds on the next field, and replaces the best plan only when its cost is lower.
int vtBestIndex(sqlite3_vtab *tab, sqlite3_index_info *info)
{
    auto *vt = static_cast<VTab *>(tab);
    return guarded(tab, [&] {
        pdx::Table &t = *vt->table;
        const auto &fields = t.fields();
        // At least 1, so an empty table still gives usable estimates.
        const double rowCount = std::max(1.0, double(t.recordCount()));

        // Gives the number of the first usable constraint on the field with one of the operators,
        // or -1. An unusable constraint has no value at run time in the plan being asked about, so
        // it must be skipped. Column -1 is the rowid, which stands for the first key field when
        // the key is a single whole number.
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
                // The prefix must have no gaps: a field without an equality, or one that cannot be
                // seeked, ends it, because later fields are ordered only within equal earlier
                // ones.
                if (!seekable(fields[std::size_t(f)].type))
                    break;
                const bool rowid = cand.id == 1 && vt->wholeNumberKey && f == 0;
                const int c = findConstraint(f, {SQLITE_INDEX_CONSTRAINT_EQ}, rowid);
                if (c < 0)
                    break;
                p.equal.push_back(c);
            }
            // In a descending index the lower bound lies at the far end, so a start at the lower
            // bound and a stop at the upper one would not fit. Equalities work in either
            // direction.
            if (p.equal.size() < cand.fields.size() && cand.ascending) {
                const int f = cand.fields[p.equal.size()];
                const FieldType type = fields[std::size_t(f)].type;
                // Logical is left out because seekValue turns any nonzero bound into true. For ">
                // -3" the seek would start at true and skip the false records, although 0 is
                // greater than -3.
                if (seekable(type) && type != FieldType::Logical) {
                    const bool rowid = cand.id == 1 && vt->wholeNumberKey && f == 0;
                    p.lower = findConstraint(f, {SQLITE_INDEX_CONSTRAINT_GT, SQLITE_INDEX_CONSTRAINT_GE}, rowid);
                    p.upper = findConstraint(f, {SQLITE_INDEX_CONSTRAINT_LT, SQLITE_INDEX_CONSTRAINT_LE}, rowid);
                }
            }
            if (p.equal.empty() && p.lower < 0 && p.upper < 0)
                continue;
            // Only the full primary key guarantees a single record. Equalities on a secondary
            // index or on part of the key can match several.
            p.unique = cand.id == 1 && p.equal.size() == cand.fields.size();
            p.rows = rowCount;
            for (std::size_t i = 0; i < p.equal.size(); ++i)
                p.rows /= 10;
            if (p.lower >= 0)
                p.rows /= 4;
            if (p.upper >= 0)
                p.rows /= 4;
            p.rows = p.unique ? 1 : std::max(1.0, p.rows);
            // The estimate is a tenth of the rows per equality and a quarter per bound, doubled
            // for a secondary index, plus the search. With 1000 records the full key costs about 1
            // + 10 and one secondary equality about 200 + 10, against 1000 for the scan. With 3
            // records the key costs 1 + log2(4) = 3, which is not below 3, so the scan stays. With
            // 4 it costs about 3.3 and wins.
            p.cost = p.rows * (cand.id == 1 ? 1 : 2) + std::log2(rowCount + 1);
            if (p.cost < best.cost)
                best = p;
        }

        // ORDER BY served by the primary key: leading key fields, one direction;
        // backwards only for a whole-table scan (MAX of the key reads one record).
        bool ordered = false;
        bool backwards = false;
        // A secondary index delivers its own order, so such a plan leaves the sorting to SQLite.
        if (t.keyed() && info->nOrderBy > 0 && (!best.candidate || best.candidate->id == 1)) {
            bool ok = info->nOrderBy <= t.keyFieldCount();
            const bool desc = info->aOrderBy[0].desc;
            for (int i = 0; ok && i < info->nOrderBy; ++i) {
                const auto &o = info->aOrderBy[i];
                // The sort terms must be key fields 0, 1, 2 and so on without a gap, all in one
                // direction. Blanks come first in the engine's order, just as NULL does in
                // SQLite's ascending order.
                ok = o.iColumn == i && bool(o.desc) == desc && seekable(fields[std::size_t(i)].type);
            }
            if (ok && !desc) {
                ordered = true;
            } else if (ok && desc && !best.candidate) {
                ordered = true;
                backwards = true;
            }
        }

        // The numbers fix the order of vtFilter's argv: equalities, then the lower bound, then the
        // upper one. vtFilter reads them in that order, so both places must change together. The
        // omit flag stays unset, so SQLite tests each condition again, and vtFilter depends on
        // that when it widens a range.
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
                // With a = 5 and b between two bounds on the primary key (a, b), the text is
                // "PRIMARY KEY (a=, b><)".
                description += i < best.equal.size() ? "=" : (best.lower >= 0 && best.upper >= 0) ? "><" : best.lower >= 0 ? ">" : "<";
            }
            description += ")";
        } else {
            description = backwards ? "SCAN PRIMARY KEY BACKWARDS" : t.keyed() ? "SCAN PRIMARY KEY" : "SCAN";
        }
        // The same plan packs into 1 + 256 + 65536 + 131072 = 196865: candidate 1, one equality
        // and both bounds.
        info->idxNum = (best.candidate ? best.candidate->id : 0) | int(best.equal.size()) << 8
            | (best.lower >= 0 ? kLowerBit : 0) | (best.upper >= 0 ? kUpperBit : 0) | (backwards ? kBackwardBit : 0);
        // SQLite releases this string with sqlite3_free, so it has to come from SQLite's
        // allocator.
        info->idxStr = sqlite3_mprintf("%s", description.c_str());
        info->needToFreeIdxStr = 1;
        info->orderByConsumed = ordered ? 1 : 0;
        info->estimatedCost = best.cost;
        info->estimatedRows = sqlite3_int64(best.rows);
        // The flag promises SQLite at most one row, so it must not be set for a partial key.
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

// Unpacks the plan, turns the arguments into a seek and stands on the first record. Returning
// SQLITE_OK early means an empty result, because atEnd is already true by then.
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
        // SQLite may filter the same cursor again, for example once per outer row of a join, so
        // whatever the previous scan left behind is reset first.
        c->equal.clear();
        c->upperField = -1;
        c->atEnd = true;

        const Candidate *cand = nullptr;
        for (const Candidate &k : vt->candidates)
            if (k.id == id)
                cand = &k;
        // The plain scan and the primary key share the default cursor. Other candidates are opened
        // by index name.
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
                // Without this check the cast in seekValue would turn 2.5 into a seek for 2, and
                // 40000 does not fit a Short at all. No record can equal either, so the result is
                // empty.
                const auto [lo, hi] = wholeRange(type);
                if (k.key != std::floor(k.key) || k.key < lo || k.key > hi)
                    return SQLITE_OK;
            }
            const pdx::Value v = seekValue(type, k.key);
            seek.push_back(v);
            // The key is taken back from the seek value and not from the argument, so it is in the
            // form checkBounds computes from a record. A Logical compared with -3 is sought as
            // true and must be matched as true.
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
                    // Rounding down can only start the scan earlier: "> 2.5" and "> 2" both start
                    // at 2, and SQLite drops the records that fail.
                    k.key = std::floor(k.key);
                    bool use = true;
                    if (wholeNumberType(type)) {
                        const auto [lo, hi] = wholeRange(type);
                        // Above the range no value can match. Below it every value does, so the
                        // bound is left out of the seek and the scan starts at the beginning of
                        // the equality prefix.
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
                    // The upper bound plays no part in the seek. checkBounds applies it to each
                    // record reached.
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
        // atEnd must be settled before checkBounds, which reads the current record.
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

// Gives a new number on each call, even for the same record, and remembers the bookmark behind it.
sqlite3_int64 mappedRowid(VTab *vt, const pdx::Bookmark &bookmark)
{
    const sqlite3_int64 id = vt->nextRowid++;
    vt->rowids.emplace(id, bookmark);
    return id;
}

// Uses the key value where it can serve as the rowid. A blank key has no number, so that record
// gets a mapped rowid like those of the other tables.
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
    // Rowids below kMappedRowidBase are key values in such a table. The seek uses a cursor of its
    // own, created once and kept, so that it does not move a scan in progress. If the key is gone,
    // control falls through to the error at the end.
    if (vt->wholeNumberKey && rowid < kMappedRowidBase) {
        if (!vt->lookup)
            vt->lookup = vt->table->cursor();
        if (vt->lookup->seek({pdx::Value::fromInt(rowid)}, pdx::SeekMode::Exact)) {
            record = vt->lookup->record();
            return vt->lookup->bookmark();
        }
    } else if (auto it = vt->rowids.find(rowid); it != vt->rowids.end()) {
        // A bookmark may outlive its record, so it counts only if the record can still be read.
        if (vt->table->read(it->second, record))
            return it->second;
    }
    throw pdx::TableError(pdx::TableError::Kind::NotFound,
                          vt->table->name() + ": the record to change was deleted meanwhile");
}

// Raises an Invalid error, which guarded reports as SQLITE_ERROR. Only the first 40 bytes of the
// value are quoted, to keep a long memo out of the message.
[[noreturn]] void badValue(const VTab *vt, const pdx::Field &f, sqlite3_value *v, const std::string &needs)
{
    std::string shown = valueText(v);
    if (shown.size() > 40)
        shown = shown.substr(0, 40) + "...";
    throw pdx::TableError(pdx::TableError::Kind::Invalid,
                          vt->table->name() + ": field " + f.name + " needs " + needs + ", not '" + shown + "'");
}

// The reverse of resultValue: converts a value from SQL to the field's type, or raises through
// badValue when it does not fit. NULL becomes a blank field for every type.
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
            // 12.0 is accepted as 12 and 12.5 is refused. The limit lies below 2^53, up to which a
            // double holds each whole number exactly.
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
            // An integer goes over as decimal text, so digits a double could not hold are kept. A
            // double is printed with the field's number of decimals: with a size byte of 2,
            // 3.14159 becomes "3.14".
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
        // Any nonzero number counts as true, but text must be exactly true, false, 1 or 0, in any
        // case.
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
        // Only text is taken for dates, times and timestamps. A number is refused, not read as a
        // day number or a count of milliseconds.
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
        // The blob call comes before the byte count because it may convert the value and change
        // its length. An empty blob gives a null pointer and length 0, which makes an empty
        // vector.
        const auto *p = static_cast<const std::byte *>(sqlite3_value_blob(v));
        std::vector<std::byte> bytes(p, p + sqlite3_value_bytes(v));
        return f.type == FieldType::Bytes ? pdx::Value::fromBytes(std::move(bytes)) : pdx::Value::fromBlob(std::move(bytes));
    }
    }
}

// Handles all three kinds of change. A single argument is a delete by rowid. Otherwise argv[0] is
// the old rowid, NULL for an insert, and the column values start at argv[2], so a table of 3
// fields gets 5 arguments. Values are converted before the table is changed, so a bad one raises
// while the record is still untouched.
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
            // The key is read back from the stored record and not taken from the arguments, since
            // an AutoInc field may have received its number during the insert.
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
        // Only the columns the statement sets are encoded again; the others keep their
        // stored bytes.
        pdx::FieldChanges changes;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!sqlite3_value_nochange(argv[i + 2]))
                changes.push_back({int(i), engineValue(vt, fields[i], argv[i + 2])});
        // The list holds the set columns only, because vtColumn left the others without a result
        // and SQLite marks those as unchanged.
        t.update(at, changes);
        return SQLITE_OK;
    });
}

// Runs a transaction step on the engine rather than on the table. SQLite calls these hooks for
// each table taking part, so the engine's methods must accept the same step several times in a
// row.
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
// The level is SQLite's savepoint number, and the engine keeps the Pager savepoint belonging to
// it.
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
    // Version 2 is what makes SQLite look at the three savepoint callbacks. With a lower number it
    // would ignore them, and a statement failing part way could not be undone alone.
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

// SQLite keeps the pointer to the module and does not copy it, so the object has to live as long
// as the connections using it.
const sqlite3_module g_module = makeModule();

}  // namespace

// SQLite frees zErrMsg itself, so the text must come from its allocator, and an earlier message is
// freed first. The table's name is put in front unless the message already has it in any case: for
// a table named orders, "disk full" becomes "orders: disk full".
void VTab::setError(const std::string &message)
{
    sqlite3_free(zErrMsg);
    std::string text = message;
    if (lower(text).find(lower(table->name())) == std::string::npos)
        text = table->name() + ": " + text;
    zErrMsg = sqlite3_mprintf("%s", text.c_str());
}

const sqlite3_module &paradoxModule() { return g_module; }

std::string valueText(sqlite3_value *v)
{
    // The text call must come first, as it may convert the value and so change the byte count.
    // Using the count keeps embedded zero bytes. NULL gives an empty string, so callers that care
    // about NULL test the type beforehand.
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? std::string(p, std::size_t(sqlite3_value_bytes(v))) : std::string();
}

SqlColumn columnFromDeclaredType(const QString &name, const char *declared)
{
    SqlColumn col;
    col.name = name;
    // SQLite reports no declared type for an expression such as a sum, and the column then keeps
    // the default kind, Text.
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
    // "ALPHA TEXT(20)" gives the word "alpha", kind Text and size 20. An unknown word leaves the
    // kind at Text, and a declaration without parentheses leaves the size at 0.
    if (auto it = kinds.find(word); it != kinds.end())
        col.kind = it->second;
    if (const auto open = d.find('('); open != std::string::npos)
        col.size = std::atoi(d.c_str() + open + 1);
    return col;
}

}  // namespace sw::store::localsql

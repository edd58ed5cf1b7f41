// Statements: binding parameters, running a statement to completion, and reading a
// SELECT through a cache of result pages that a move outside it refills by running
// the statement again.

#include "store/dataset/sqlengine.h"

#include "store/dataset/sqldatetime.h"
#include "store/dataset/sqlengineimpl.h"
#include "store/dataset/sqlvtab.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sqlite3.h>

#include <algorithm>
#include <list>
#include <map>

namespace sw::store {

namespace {

// Result cache: pages of rows, the least recently used dropped first.
constexpr int kPageRows = 256;
// 32 pages of 256 rows give the limit of 8,192 cached rows.
constexpr std::size_t kMaxPages = 32;

}  // namespace

// The SQLite statement can only step forward, so free movement comes from the cache: moveTo() asks
// rowAt(), which takes a row from pages or has fetchPage() read it from the live run, restarted
// when it is already past that page. Any change of bindings must end the run and close the result,
// or rows of different runs would mix.
struct SqlStatement::Impl {
    using Row = std::vector<QVariant>;

    // Null once the engine has closed; callers check it before touching any SQLite handle.
    SqlEngine::Impl *engine;
    QString sql;
    std::string body;  // the text SQLite compiled, without a closing ";"
    sqlite3_stmt *stmt;
    sqlite3_stmt *countStmt = nullptr;
    QStringList params;
    // Kept beside SQLite's own bindings because count() has to bind the same values to a second
    // statement.
    std::map<QString, QVariant> values;  // by upper-case name
    int rowsAffected = 0;
    bool live = false;  // stepped and not yet reset

    bool isOpen = false;
    std::vector<SqlColumn> columns;
    // True where SQLite reports a declared type for the column; false for a computed one, whose
    // values typed() leaves unconverted.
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
        // After detach() the SQLite statements are already finalized and the engine may be gone,
        // so nothing is left to do.
        if (!engine)
            return;
        endRun();
        sqlite3_finalize(stmt);
        sqlite3_finalize(countStmt);
        engine->statements.erase(this);
    }

    // Called while the engine is being destroyed. Clearing engine is what makes later calls raise
    // SqlError and keeps ~Impl() from using a dead pointer.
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

    // Raises a failed commit again with the statement's text added.
    void settle()
    {
        try {
            engine->settle();
        } catch (const std::exception &e) {
            engine->fail(e.what(), sql);
        }
    }

    // Balances the runStarted() of step(): each run is counted once and given back once, however
    // often this is called. Position returns to 0 because the next step starts from the first row.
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
            // Taken before endRun(), which sets position to 0.
            total = position;
            endRun();
            settle();
            return false;
        }
        // Copied first, since resetting and settling can replace the connection's last error.
        // fail() never returns, so no value follows it.
        const std::string message = sqlite3_errmsg(engine->conn);
        endRun();
        settle();
        engine->fail(message, sql);
    }

    // Text and blobs are copied into Qt values, because SQLite's pointers are good only until the
    // next step or reset.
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
        // Blanks stay null, and computed columns keep the type SQLite gave them, since no declared
        // kind says how to read them.
        if (v.isNull() || !declared[std::size_t(i)])
            return v;
        switch (columns[std::size_t(i)].kind) {
        case FieldKind::Date: return QDate::fromString(v.toString(), Qt::ISODate);
        case FieldKind::Time: return QTime::fromString(v.toString(), Qt::ISODateWithMs);
        case FieldKind::DateTime: {
            const QString text = v.toString();
            // In "2024-03-05 14:30:00" the first 10 characters are the date, and the time starts
            // at index 11, after the separator.
            return QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
                             QTime::fromString(text.mid(11), Qt::ISODateWithMs));
        }
        case FieldKind::Boolean: return v.toLongLong() != 0;
        // Given as text with 15 significant digits, which hides binary rounding:
        // 0.30000000000000004 becomes "0.3".
        case FieldKind::Bcd: return QString::number(v.toDouble(), 'g', 15);
        default: return v;
        }
    }

    bool fetchPage(int page)
    {
        const int start = page * kPageRows;
        // A run already past the page has to start over. Page 2 begins at row 512: a run at
        // position 512 simply goes on, one at 768 is reset and steps over 512 rows again.
        if (position > start)
            endRun();
        // With the size known, a page past the end is refused without running the statement again.
        if (total >= 0 && start >= total)
            return false;
        while (position < start)
            if (!step())
                return false;
        std::vector<Row> rows;
        rows.reserve(kPageRows);
        // The size is tested before step(); the other way round, a full page would fetch one more
        // row and lose it.
        while (int(rows.size()) < kPageRows && step()) {
            Row r(columns.size());
            for (std::size_t i = 0; i < columns.size(); ++i)
                r[i] = typed(int(i));
            rows.push_back(std::move(r));
        }
        // Happens when the size is a multiple of 256: with 512 rows, page 2 meets the end at once,
        // and step() has set total to 512.
        if (rows.empty())
            return false;
        pages[page] = std::move(rows);
        recent.push_front(page);
        // The new page is at the front of recent, so it is never the one dropped.
        while (pages.size() > kMaxPages) {
            pages.erase(recent.back());
            recent.pop_back();
        }
        return true;
    }

    // The pointer is good only until the page is dropped or the cache cleared. A miss may run the
    // statement again, and raises SqlError if that fails.
    const Row *rowAt(int n)
    {
        if (n < 0 || (total >= 0 && n >= total))
            return nullptr;
        // Row 600 is in page 2 (rows 512 to 767) at offset 88.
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
        // The last page can be short, so the offset may lie past its end.
        return offset < it->second.size() ? &it->second[offset] : nullptr;
    }

    int count()
    {
        // The size is remembered until close() or reread(), and also becomes known when a run
        // reaches its end.
        if (total >= 0)
            return total;
        // COUNT(*) over the statement skips computing its columns.
        if (!countStmt) {
            // The line break before the closing parenthesis keeps a "--" comment at the end of the
            // statement from swallowing it.
            const std::string text = "SELECT COUNT(*) FROM (\n" + body + "\n)";
            if (sqlite3_prepare_v3(engine->conn, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &countStmt, nullptr) != SQLITE_OK) {
                // A statement that cannot stand as a subquery is no error here; its rows are
                // counted by stepping below.
                sqlite3_finalize(countStmt);
                countStmt = nullptr;
            }
        }
        if (countStmt) {
            for (int i = 1; i <= sqlite3_bind_parameter_count(countStmt); ++i) {
                const char *name = sqlite3_bind_parameter_name(countStmt, i);
                // The name is looked up without its leading colon. A parameter with no stored
                // value is bound as null, as it is in the main statement.
                const auto it = name ? values.find(QString::fromUtf8(name + 1).toUpper()) : values.end();
                bindValue(countStmt, i, it == values.end() ? QVariant() : it->second, {});
            }
            // Counted as a run like those of step(), so that another run starting meanwhile does
            // not clear the mapped rowids.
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
        // Goes on from where the live run stands, so position ends at the full size. The rows
        // passed over are not cached; reading them later restarts the statement.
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
                // Copied by SQLite, because b ends with this block.
                rc = sqlite3_bind_blob64(s, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QString:
            case QMetaType::QChar:
            case QMetaType::QDate:
            case QMetaType::QTime:
            case QMetaType::QDateTime: {
                // Dates and times become the same ISO text the columns yield, so SQL compares like
                // with like. A QDateTime is its date and time joined by one blank.
                QString text;
                if (value.typeId() == QMetaType::QDate)
                    text = localsql::dateText(value.toDate());
                else if (value.typeId() == QMetaType::QTime)
                    text = localsql::timeText(value.toTime());
                else if (value.typeId() == QMetaType::QDateTime)
                    text = localsql::dateText(value.toDateTime().date()) + ' ' + localsql::timeText(value.toDateTime().time());
                else
                    text = value.toString();
                const QByteArray utf8 = text.toUtf8();
                rc = sqlite3_bind_text64(s, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            default:
                // The only use of name, which is why count() can pass an empty one: its values
                // were already accepted by bind().
                engine->fail("parameter :" + name.toStdString() + " cannot take a value of type "
                                 + std::string(value.metaType().name() ? value.metaType().name() : "unknown"),
                             sql);
            }
        }
        if (rc != SQLITE_OK)
            engine->fail(sqlite3_errmsg(engine->conn), sql);
    }

    // Forgets the result but keeps the compiled statement, its bindings and columns, so open() can
    // follow at once.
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
        // On failure current stays where it was and only a flag changes: on the last of 3 rows, a
        // move to row 3 sets eof and leaves current at 2.
        if (rowAt(n)) {
            current = n;
            eof = bof = false;
            return true;
        }
        if (n < 0)
            bof = true;
        else
            eof = true;
        // Without a current row, as in an empty result, both ends are reported.
        if (current < 0)
            eof = bof = true;
        return false;
    }
};

std::unique_ptr<SqlStatement> makeStatement(SqlEngine::Impl &engine, const QString &sql, std::string compiled,
                                            sqlite3_stmt *stmt, QStringList parameters)
{
    auto impl = std::make_unique<SqlStatement::Impl>(&engine, sql, std::move(compiled), stmt, std::move(parameters));
    // Listed so that the engine can detach it when closing; ~Impl() takes it off again. The
    // pointer stays good because only the unique_ptr moves, not the Impl.
    engine.statements.insert(impl.get());
    return std::make_unique<SqlStatement>(std::move(impl));
}

void detachStatement(SqlStatement::Impl &statement) { statement.detach(); }

SqlStatement::SqlStatement(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

SqlStatement::~SqlStatement() = default;

QString SqlStatement::sql() const { return d->sql; }

QStringList SqlStatement::paramNames() const { return d->params; }

void SqlStatement::bind(const QString &name, const QVariant &value)
{
    d->requireEngine();
    const QByteArray wanted = (':' + name).toUtf8().toUpper();
    std::vector<int> indexes;
    // SQLite numbers parameters from 1 and gives differently spelled names their own index, so
    // ":id" and ":ID" are both collected and get the same value.
    for (int i = 1; i <= sqlite3_bind_parameter_count(d->stmt); ++i) {
        const char *p = sqlite3_bind_parameter_name(d->stmt, i);
        if (p && QByteArray(p).toUpper() == wanted)
            indexes.push_back(i);
    }
    if (indexes.empty())
        d->engine->fail("the statement has no parameter :" + name.toStdString(), d->sql);
    if (d->isOpen)
        d->close();
    // SQLite refuses to bind while a statement is stepped and not reset.
    d->endRun();
    for (int i : indexes)
        d->bindValue(d->stmt, i, value, name);
    // Stored only after SQLite accepted it, so count() never meets a value that cannot be bound.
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
    // Rows, if there are any, are discarded; a failure leaves the loop as SqlError from step().
    while (d->step()) {
    }
    // SQLite keeps the count of the last change on the connection, so a read-only statement would
    // otherwise report that of an earlier one.
    d->rowsAffected = sqlite3_stmt_readonly(d->stmt) ? 0 : int(sqlite3_changes64(d->engine->conn));
    return d->rowsAffected;
}

int SqlStatement::rowsAffected() const { return d->rowsAffected; }

void SqlStatement::open()
{
    d->requireEngine();
    if (!returnsRows())
        d->engine->fail("the statement returns no rows; run it with execSql", d->sql);
    // Clears the cache and the known size even when already open, so opening again reads afresh.
    d->close();
    const int n = sqlite3_column_count(d->stmt);
    d->columns.clear();
    d->declared.clear();
    for (int i = 0; i < n; ++i) {
        d->columns.push_back(localsql::columnFromDeclaredType(QString::fromUtf8(sqlite3_column_name(d->stmt, i)),
                                                    sqlite3_column_decltype(d->stmt, i)));
        d->declared.push_back(sqlite3_column_decltype(d->stmt, i) != nullptr);
    }
    d->isOpen = true;
    // An empty result is no error: the statement stays open with eof and bof both true.
    first();
    // A computed column takes its kind from its first value.
    for (int i = 0; i < n; ++i) {
        if (d->declared[std::size_t(i)])
            continue;
        // Looks no further than the first page, which first() has just cached, so it costs no
        // extra run. A column blank in all these rows keeps the kind it was given above.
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
    // Does nothing after the engine closed, as detach() has already dropped the result; unlike
    // most calls it does not raise SqlError.
    if (d->engine)
        d->close();
}

bool SqlStatement::isOpen() const { return d->isOpen; }

const std::vector<SqlColumn> &SqlStatement::columns() const { return d->columns; }

bool SqlStatement::first()
{
    d->requireEngine();
    const bool ok = d->moveTo(0);
    // Set after the move, which clears bof on success, so bof is true while standing on the first
    // row.
    d->bof = true;
    return ok;
}

bool SqlStatement::next()
{
    d->requireEngine();
    // Without a current row this returns false and leaves eof and bof as they are.
    return d->current >= 0 && d->moveTo(d->current + 1);
}

bool SqlStatement::prior()
{
    d->requireEngine();
    // On row 0 only bof changes; the first row stays current.
    if (d->current <= 0) {
        d->bof = true;
        return false;
    }
    return d->moveTo(d->current - 1);
}

bool SqlStatement::last()
{
    d->requireEngine();
    // Needs the size, so it may run the COUNT(*) query first. eof is set after the move, which
    // would clear it, so it is true on the last row.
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
    // Can run the statement again when the current row's page was dropped from the cache. Without
    // a current row it gives a null value.
    const Impl::Row *r = d->rowAt(d->current);
    return r ? (*r)[std::size_t(column)] : QVariant();
}

void SqlStatement::reread()
{
    d->requireEngine();
    const int keep = std::max(d->current, 0);
    // Ending the run and emptying the cache makes the next read start from the tables as they are
    // now; bindings and columns stay.
    d->endRun();
    d->pages.clear();
    d->recent.clear();
    d->total = -1;
    d->current = -1;
    if (d->moveTo(keep))
        return;
    // The row is gone, so the last one is taken: at row 9 of a result now 7 rows long, this moves
    // to row 6. If nothing is left, current stays -1 with both flags set.
    const int n = d->count();
    if (n > 0)
        d->moveTo(n - 1);
}

}  // namespace sw::store

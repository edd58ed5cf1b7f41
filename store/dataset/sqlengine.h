#pragma once

// Local SQL over the Paradox tables of one folder: an SQLite connection (its own main
// database lives in memory) whose virtual tables read and write the tables through the
// engine.
//
// Table names: every table of the folder can be named by its file name, in any case,
// quoted ("orders.db") or not (orders.db, orders). An unquoted name ending in ".db" is
// quoted before SQLite sees it (string literals, quoted identifiers, comments and
// parameters are never touched); a name SQLite does not know is looked up in the
// folder and registered on first use, so tables created while the connection lives
// are found, and tables whose files vanished are dropped at the next prepare.
//
// Values: Alpha and Memo are TEXT; Short, Long, AutoInc and Logical (0/1) INTEGER;
// Number, Money and BCD REAL; Bytes and BLOB fields BLOB. Dates, times and timestamps
// are TEXT in ISO form, "YYYY-MM-DD", "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS", with
// ".zzz" appended only when the milliseconds are not zero, so text comparison and
// ORDER BY follow time and SQLite's date functions understand them. A bound QDate,
// QTime or QDateTime is turned into the same text. A blank field is NULL.
//
// Changes go through sw::pdx::Table (keys, AutoInc and field rules hold) inside the
// engine's transactions: an SQLite transaction is one engine transaction (a savepoint
// when the caller already holds one), SQLite savepoints are Pager savepoints, so a
// statement that fails part way leaves every table as before it.
//
// Not thread-safe; one thread uses an engine and its statements.

#include "store/dataset/dataset.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sw::pdx {
class Database;
}

namespace sw::store {

// A failure to prepare or run a statement. what() is SQLite's explanation (or the
// engine's, naming the table) followed by the statement.
class SqlError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct SqlColumn
{
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0;  // Alpha width, Memo leader; 0 otherwise
};

class SqlStatement;

class SqlEngine
{
public:
    // The database must outlive the engine.
    explicit SqlEngine(pdx::Database &database);
    // Finalizes every statement still alive; they raise SqlError afterwards.
    ~SqlEngine();
    SqlEngine(const SqlEngine &) = delete;
    SqlEngine &operator=(const SqlEngine &) = delete;

    pdx::Database &database();

    // Compiles one statement. Raises SqlError for a syntax error, an unknown table or
    // column, a positional parameter ("?"), or more than one statement.
    std::unique_ptr<SqlStatement> prepare(const QString &sql);

    // The ":NAME" parameters of a statement, without the colon, in order of first
    // appearance, each once (names compare without regard to case).
    static QStringList parameterNames(const QString &sql);

    // Records the virtual tables have handed to SQLite so far (shows what a plan reads).
    std::uint64_t rowsVisited() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// One compiled statement. Parameters keep their values between runs until rebound.
// A SELECT is read through the result moves below (a cursor that can go back and
// forth); only one result per statement is open at a time.
class SqlStatement
{
public:
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    QString sql() const;
    QStringList paramNames() const;
    // Binds every occurrence of ":name" (case-insensitive). Accepts null, text, whole
    // numbers, floating point, bool, QDate, QTime, QDateTime and QByteArray; raises
    // SqlError for an unknown name or another type.
    void bind(const QString &name, const QVariant &value);
    void clearBindings();

    // True when the statement yields rows (SELECT, or anything with result columns).
    bool returnsRows() const;
    // Runs a statement that yields no rows to completion; returns the rows it changed.
    int execute();
    // Rows changed by the last execute().
    int rowsAffected() const;

    // Runs a SELECT and positions on its first row. Rows are fetched on demand and
    // kept in a cache of at most 8,192 rows; a move outside the cache runs the
    // statement again from the start, so a large result never sits in memory whole
    // (the rows of a re-run show the tables as they are then). rowCount() counts with
    // COUNT(*) over the statement, which skips reading the columns.
    void open();
    void close();
    bool isOpen() const;
    const std::vector<SqlColumn> &columns() const;

    bool first();
    bool next();
    bool prior();
    bool last();
    // Moves to the row with this 0-based number; false (and eof) when past the end.
    bool moveTo(int row);
    bool eof() const;
    bool bof() const;
    int row() const;  // 0-based; -1 when the result is empty
    // Rows of the result; reads up to its end the first time it is asked.
    int rowCount();
    QVariant value(int column) const;  // typed after the column's kind; null for blank
    // Runs the statement again, keeping the row number where it still exists.
    void reread();

    struct Impl;
    explicit SqlStatement(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> d;
};

}  // namespace sw::store

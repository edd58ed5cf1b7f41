#pragma once

// The state one SQL engine shares between its parts: the SQLite connection, the
// virtual tables registered on it (sqlvtab.h), the statements compiled on it
// (sqlstatement.cpp), and the engine transaction that carries SQLite's. Internal to the
// dataset library.

#include "store/dataset/sqlengine.h"

#include "store/paradox/database.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sw::store {

namespace localsql {
struct VTab;
}

struct SqlEngine::Impl {
    pdx::Database &db;
    sqlite3 *conn = nullptr;
    std::vector<localsql::VTab *> vtabs;  // the registered tables; SQLite owns them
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

    // Registers a table of the folder SQLite reported missing ("main." allowed); false
    // when the folder holds no such table, SqlError when SQLite refuses it.
    bool registerTable(const std::string &name);
    // Drops the SQL names of tables whose files left the folder (their files untouched).
    void dropVanishedTables();
    // A statement run starts; the first of the live runs clears the mapped rowids.
    void runStarted();
    [[noreturn]] void fail(const std::string &problem, const QString &sql) const;
};

// A statement compiled on the engine's connection, listed in its statements until it
// goes. Takes ownership of the SQLite statement; compiled is the text SQLite compiled
// without a closing ";".
std::unique_ptr<SqlStatement> makeStatement(SqlEngine::Impl &engine, const QString &sql, std::string compiled,
                                            sqlite3_stmt *stmt, QStringList parameters);
// Cuts a statement off its engine, which is closing: its SQLite statements are
// finalized and every later call raises SqlError.
void detachStatement(SqlStatement::Impl &statement);

}  // namespace sw::store

// The engine: the SQLite connection with the "paradox" module registered, the engine
// transaction behind SQLite's, tables registered on first use, and the compiling of
// statements. Scanning the text is in sqltext.cpp, the module in sqlvtab.cpp, running
// statements and reading their results in sqlstatement.cpp.

#include "store/dataset/sqlengine.h"

#include "store/dataset/sqlengineimpl.h"
#include "store/dataset/sqltext.h"
#include "store/dataset/sqlvtab.h"

#include "store/paradox/database.h"
#include "store/paradox/tableimpl.h"

#include <QByteArray>

#include <cctype>
#include <filesystem>
#include <string_view>

namespace sw::store {

namespace {

// UPPER and LOWER for every letter, not only ASCII, so "UPPER(NAME) LIKE UPPER(:x)"
// finds names with accents.
template <bool Upper>
void caseFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // NULL gives NULL, as with SQLite's own upper and lower.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = QString::fromStdString(localsql::valueText(argv[0]));
    const QByteArray out = (Upper ? text.toUpper() : text.toLower()).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; out is gone when this function
    // returns.
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// SQLite asks this while it compiles a statement; SQLITE_DENY makes the prepare fail, so a refused
// ATTACH never runs.
int authorize(void *, int action, const char *, const char *, const char *, const char *)
{
    // Statements work on the folder's tables only: no other database files.
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

// Does nothing when already open. inTransaction is set last, so a failure on the way leaves the
// state as if begin() had not been called.
void SqlEngine::Impl::begin()
{
    if (inTransaction)
        return;
    pdx::Pager &pager = db.pager();
    // Must be read before db.begin(), which would make it true in either case.
    nested = pager.inTransaction();
    if (!nested)
        db.begin();
    try {
        // The point rollbackTo() falls back to, and for a nested transaction also what commit()
        // releases and rollback() returns to.
        base = pager.savepoint();
    } catch (...) {
        // Undoes only a transaction opened here; one the caller holds stays open.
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
    // When nested, the changes become part of the caller's transaction, which still decides
    // whether they last.
    if (nested)
        db.pager().releaseSavepoint(base);
    else
        db.commit();
    // Cleared only after success: if the commit throws, settle() still finds the transaction open
    // and can roll it back.
    inTransaction = false;
    savepoints.clear();
}

void SqlEngine::Impl::rollback()
{
    if (!inTransaction)
        return;
    // Cleared before the work, the reverse of commit(), so a rollback that throws is not tried
    // again on a transaction in an unknown state.
    inTransaction = false;
    savepoints.clear();
    if (nested) {
        // Rolling back leaves the savepoint itself standing, so it is released as well. The caches
        // go because they may hold what was just undone.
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
    // The first savepoint taken at a level is kept; a repeated call must not move it past later
    // changes.
    if (inTransaction && !savepoints.count(level))
        savepoints[level] = db.pager().savepoint();
}

// Autocommit is off inside an explicit BEGIN, so there the engine transaction stays open until
// SQLite ends its own. A failed commit is rolled back and its error passed on.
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
    // Releases this level and all above it. With levels 1, 3 and 4 held, release(2) finds 3,
    // releases its Pager savepoint and forgets 3 and 4; level 1 stays.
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
    // The savepoint rolled back to remains usable; only later ones go. With levels 1, 2 and 3
    // held, rollbackTo(2) keeps 1 and 2.
    savepoints.erase(it != savepoints.end() ? std::next(it) : savepoints.begin(), savepoints.end());
    db.impl().dropCaches();
}

bool SqlEngine::Impl::registerTable(const std::string &reported)
{
    std::string name = reported;
    try {
        // The name is tried as it stands first; only then does "main.orders" become "orders", the
        // 5 characters of "main." cut off.
        if (!db.exists(name) && localsql::startsWithNoCase(name, "main.") && db.exists(name.substr(5)))
            name = name.substr(5);
        if (!db.exists(name))
            return false;
    } catch (const std::exception &) {
        // A lookup that fails counts as not found, so prepare() reports SQLite's own "no such
        // table" message.
        return false;
    }
    const std::string sql = "CREATE VIRTUAL TABLE main." + localsql::quoteIdentifier(name) + " USING " + localsql::kModuleName;
    char *error = nullptr;
    if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is copied before sqlite3_free, as SQLite allocated it.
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
        present.insert(localsql::lower(e.path().filename().string()));
    // A folder that cannot be listed leaves the set empty, and going on would drop every
    // registered name.
    if (ec)
        return;
    // Names are copied first: dropping a table makes SQLite let go of its VTab, so vtabs must not
    // be walked meanwhile.
    std::vector<std::string> gone;
    for (const localsql::VTab *vt : vtabs)
        if (!present.count(localsql::lower(vt->table->name())))
            gone.push_back(vt->sqlName);
    for (const std::string &name : gone) {
        const std::string sql = "DROP TABLE main." + localsql::quoteIdentifier(name);
        sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr);
    }
}

void SqlEngine::Impl::runStarted()
{
    // Rowids handed out for keyless records only need to last while statements run.
    if (liveRuns++ == 0)
        for (localsql::VTab *vt : vtabs) {
            vt->rowids.clear();
            vt->nextRowid = localsql::kMappedRowidBase;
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
        // SQLite can hand back a connection even when opening fails, and ~SqlEngine does not run
        // after a throwing constructor, so it is closed here, once its message is copied.
        sqlite3_close(d->conn);
        throw SqlError("Cannot start the SQL engine: " + message);
    }
    sqlite3_extended_result_codes(d->conn, 1);
    sqlite3_db_config(d->conn, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_set_authorizer(d->conn, authorize, nullptr);
    // The module gets the Impl as its client data. No destructor is passed, because d owns it.
    sqlite3_create_module_v2(d->conn, localsql::kModuleName, &localsql::paradoxModule(), d.get(), nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(d->conn, "upper", 1, flags, nullptr, caseFunction<true>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(d->conn, "lower", 1, flags, nullptr, caseFunction<false>, nullptr, nullptr, nullptr);
}

pdx::Database &SqlEngine::database() { return d->db; }

std::uint64_t SqlEngine::rowsVisited() const { return d->rowsVisited; }

QStringList SqlEngine::parameterNames(const QString &sql) { return localsql::scanSql(sql.toStdString()).parameters; }

SqlEngine::~SqlEngine()
{
    // Statements belong to the callers and may outlive the engine. They are finalized before
    // sqlite3_close, which refuses to close a connection with statements left.
    for (SqlStatement::Impl *s : std::vector<SqlStatement::Impl *>(d->statements.begin(), d->statements.end()))
        detachStatement(*s);
    d->statements.clear();
    try {
        // Work not yet committed is undone. The error is swallowed because a destructor must not
        // throw.
        d->rollback();
    } catch (const std::exception &) {
    }
    sqlite3_close(d->conn);
}

std::unique_ptr<SqlStatement> SqlEngine::prepare(const QString &sql)
{
    const localsql::ScannedSql scanned = localsql::scanSql(sql.toStdString());
    if (scanned.positional)
        d->fail("parameters are named like :NAME; \"?\", \"@\" and \"$\" parameters are not supported", sql);
    d->dropVanishedTables();
    // Each failure names one missing table, which is registered before the next try. A join of two
    // new tables fails twice and compiles on the third attempt.
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v3(d->conn, scanned.text.data(), int(scanned.text.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
        if (rc == SQLITE_OK) {
            // SQLite reports success without a statement when the text holds only blanks or
            // comments.
            if (!stmt)
                d->fail("the statement is empty", sql);
            std::string body(scanned.text.data(), std::size_t(tail - scanned.text.data()));
            sqlite3_stmt *more = nullptr;
            // Compiles what follows the first statement: blanks and comments give no statement and
            // pass, as in "SELECT 1; -- done". A second statement, or text that does not compile,
            // is refused.
            const int moreRc = sqlite3_prepare_v3(d->conn, tail, -1, 0, &more, nullptr);
            sqlite3_finalize(more);
            if (moreRc != SQLITE_OK || more) {
                sqlite3_finalize(stmt);
                d->fail("only one statement can run at a time", sql);
            }
            // SqlStatement::Impl::count() puts this text in parentheses, where a ";" would cut the
            // query short.
            while (!body.empty() && (std::isspace(static_cast<unsigned char>(body.back())) || body.back() == ';'))
                body.pop_back();
            return makeStatement(*d, sql, std::move(body), stmt, scanned.parameters);
        }
        const std::string message = sqlite3_errmsg(d->conn);
        constexpr std::string_view kNoSuchTable = "no such table: ";
        if (attempt < 64 && message.rfind(kNoSuchTable, 0) == 0) {
            bool registered = false;
            try {
                registered = d->registerTable(message.substr(kNoSuchTable.size()));
            } catch (const SqlError &e) {
                // Raised again through fail() so that the message also carries the statement.
                d->fail(e.what(), sql);
            }
            if (registered)
                continue;
        }
        d->fail(message, sql);
    }
}

}  // namespace sw::store

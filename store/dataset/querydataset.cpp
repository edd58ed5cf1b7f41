// Query: a dataset over one SQL statement run by the folder's SQL engine (sqlengine.h).
//
// Every query of a folder shares one engine connection, held while at least one query
// has used it and was not unprepared; releaseDatabase() drops it (a query then prepares
// again on its next use). Parameter values are kept by the query and bound each time the
// statement runs, so setting one never disturbs an open result. A SELECT is read-only:
// its rows are numbered in result order, and those numbers are the bookmarks.

#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/dataset/sqlengine.h"

#include "store/paradox/database.h"

#include <map>

namespace sw::store {

namespace {

struct Connection {
    QString folder;
    std::shared_ptr<pdx::Database> db;
    std::unique_ptr<SqlEngine> engine;  // declared after db: destroyed first
};

std::map<QString, std::weak_ptr<Connection>> &connections()
{
    static std::map<QString, std::weak_ptr<Connection>> byFolder;
    static const int handler = addReleaseHandler([](const QString &folder) {
        const auto it = byFolder.find(folder);
        if (it == byFolder.end())
            return;
        if (const std::shared_ptr<Connection> c = it->second.lock()) {
            c->engine.reset();
            c->db.reset();
        }
        byFolder.erase(it);
    });
    static_cast<void>(handler);
    return byFolder;
}

std::shared_ptr<Connection> connectionFor(const QString &folder)
{
    const QString key = canonicalFolder(folder);
    auto &all = connections();
    if (const auto it = all.find(key); it != all.end())
        if (std::shared_ptr<Connection> c = it->second.lock(); c && c->engine)
            return c;
    auto c = std::make_shared<Connection>();
    c->folder = key;
    c->db = databaseFor(folder);
    try {
        c->engine = std::make_unique<SqlEngine>(*c->db);
    } catch (const SqlError &e) {
        throw DatasetError(e.what());
    }
    all[key] = c;
    return c;
}

template <class F>
auto sqlGuard(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const SqlError &e) {
        throw DatasetError(e.what());
    }
}

}  // namespace

struct Query::QueryPrivate {
    QString sql;
    QStringList params;
    std::map<QString, QVariant> values;  // by upper-case name
    std::shared_ptr<Connection> connection;
    std::unique_ptr<SqlStatement> statement;  // declared after connection: finalized first
    int rowsAffected = 0;

    bool isPrepared() const { return statement && connection && connection->engine; }

    void drop()
    {
        statement.reset();
        connection.reset();
    }

    // The statement, compiled for the folder the dataset points at now, with the
    // current parameter values bound.
    SqlStatement &ready(const QString &folder)
    {
        if (isPrepared() && connection->folder != canonicalFolder(folder))
            drop();
        if (!isPrepared()) {
            drop();
            if (sql.trimmed().isEmpty())
                throw DatasetError("The query has no SQL statement.");
            connection = connectionFor(folder);
            statement = sqlGuard([&] { return connection->engine->prepare(sql); });
        }
        sqlGuard([&] {
            for (const QString &name : params) {
                const auto it = values.find(name.toUpper());
                statement->bind(name, it == values.end() ? QVariant() : it->second);
            }
        });
        return *statement;
    }
};

Query::Query(QObject *parent) : Dataset(parent), q(std::make_unique<QueryPrivate>()) {}

Query::~Query() { close(); }

void Query::setSql(const QString &sql)
{
    close();
    q->statement.reset();
    q->sql = sql;
    q->params = SqlEngine::parameterNames(sql);
    q->values.clear();
}

QString Query::sql() const { return q->sql; }

QStringList Query::paramNames() const { return q->params; }

void Query::setParam(const QString &name, const QVariant &value)
{
    for (const QString &p : q->params) {
        if (p.compare(name, Qt::CaseInsensitive) == 0) {
            q->values[p.toUpper()] = value;
            return;
        }
    }
    throw DatasetError(QStringLiteral("The query has no parameter :%1 (in the statement: %2)")
                           .arg(name, q->sql.simplified())
                           .toStdString());
}

QVariant Query::param(const QString &name) const
{
    const auto it = q->values.find(name.toUpper());
    return it == q->values.end() ? QVariant() : it->second;
}

void Query::prepare() { q->ready(databaseName()); }

void Query::unprepare()
{
    close();
    q->drop();
}

bool Query::prepared() const { return q->isPrepared(); }

int Query::execSql()
{
    SqlStatement &s = q->ready(databaseName());
    q->rowsAffected = sqlGuard([&] { return s.execute(); });
    return q->rowsAffected;
}

int Query::rowsAffected() const { return q->rowsAffected; }

QString Query::displayName() const { return QStringLiteral("the query"); }

QList<Dataset::FieldInfo> Query::openCursor()
{
    SqlStatement &s = q->ready(databaseName());
    if (!sqlGuard([&] { return s.returnsRows(); }))
        throw DatasetError(QStringLiteral("The statement returns no rows; run it with execSql (in the statement: %1)")
                               .arg(q->sql.simplified())
                               .toStdString());
    sqlGuard([&] { s.open(); });
    QList<FieldInfo> fields;
    for (const SqlColumn &c : s.columns())
        fields.append({c.name, c.kind, c.size, true});
    return fields;
}

void Query::closeCursor()
{
    if (q->statement)
        q->statement->close();
}

bool Query::cursorFirst()
{
    return sqlGuard([&] { return q->statement->first(); });
}

bool Query::cursorLast()
{
    return sqlGuard([&] { return q->statement->last(); });
}

bool Query::cursorNext()
{
    return sqlGuard([&] { return q->statement->next(); });
}

bool Query::cursorPrior()
{
    return sqlGuard([&] { return q->statement->prior(); });
}

QVariantList Query::readRecord()
{
    QVariantList values;
    const auto &columns = q->statement->columns();
    for (int i = 0; i < int(columns.size()); ++i)
        values.append(q->statement->value(i));
    return values;
}

int Query::countRecords()
{
    return sqlGuard([&] { return q->statement->rowCount(); });
}

DatasetBookmark Query::cursorBookmark() const
{
    const int row = q->statement ? q->statement->row() : -1;
    return row < 0 ? DatasetBookmark{} : DatasetBookmark{QByteArray::number(row)};
}

bool Query::cursorGotoBookmark(const DatasetBookmark &bookmark)
{
    bool ok = false;
    const int row = bookmark.data.toInt(&ok);
    if (!ok)
        return false;
    const int here = q->statement->row();
    if (sqlGuard([&] { return q->statement->moveTo(row); }))
        return true;
    if (here >= 0)
        sqlGuard([&] { q->statement->moveTo(here); });
    return false;
}

void Query::refreshCursor()
{
    // Runs the statement again with the current parameter values; the row number
    // stands for the record, else the last row.
    const int row = q->statement && q->statement->isOpen() ? q->statement->row() : 0;
    SqlStatement &s = q->ready(databaseName());
    sqlGuard([&] {
        s.open();
        if (row > 0 && !s.moveTo(row)) {
            const int n = s.rowCount();
            if (n > 0)
                s.moveTo(n - 1);
        }
    });
}

}  // namespace sw::store

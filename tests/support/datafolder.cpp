/*
 * Fills a test's temporary folder with engine tables and records. The methods that write records
 * first have createTables put the table there, then take the folder's Database and insert through
 * it. createTables makes a missing table in one of two ways: it copies files from a set built once
 * per process, or, when a Database of the folder is already open, lets that one create it. The
 * order therefore matters: asking for the Database first would rule out the quick copy.
 */
#include "tests/support/datafolder.h"

#include "store/dataset/session.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "tests/support/enginevalue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

namespace sw::test {

namespace {

// The engine's own files (its log) are not part of a table.
bool isEngineFile(const QString &fileName) { return fileName.startsWith(QLatin1String("swtables."), Qt::CaseInsensitive); }

// The eighteen empty tables, created once per process through the engine and closed
// again, so their files can be copied.
const QDir &standardFolder()
{
    // dir must be set up before made uses its path, and both live until the process ends. The
    // Database is local to the lambda, so it is closed before the folder is handed out for
    // copying.
    static QTemporaryDir dir;
    static const QDir made = [] {
        pdx::Database db(dir.path().toStdString());
        for (const StandardTable &t : standardTables())
            db.create(t.fileName, t.definition);
        return QDir(dir.path());
    }();
    return made;
}

// Lower case and without the last suffix, so "ORDERS.DB" and "orders" both give "orders".
QString stemOf(const QString &fileName) { return QFileInfo(fileName).completeBaseName().toLower(); }

// qFail records the failure and returns, so an unknown name comes back as null and the caller has
// to skip it.
const StandardTable *standardTable(const QString &name)
{
    const StandardTable *t = findStandardTable(name.toStdString());
    if (!t)
        QTest::qFail(qPrintable(QStringLiteral("%1 is not a standard table").arg(name)), __FILE__, __LINE__);
    return t;
}

}  // namespace

DataFolder::DataFolder()
{
    if (!m_dir.isValid())
        QTest::qFail("cannot make a temporary data folder", __FILE__, __LINE__);
}

DataFolder::~DataFolder() = default;

void DataFolder::createTables(const QStringList &tables)
{
    std::vector<const StandardTable *> wanted;
    if (tables.isEmpty()) {
        for (const StandardTable &t : standardTables())
            wanted.push_back(&t);
    } else {
        for (const QString &name : tables)
            if (const StandardTable *t = standardTable(name))
                wanted.push_back(t);
    }
    QDir folder(path());
    QSet<QString> present;
    for (const QString &name : folder.entryList(QDir::Files))
        present.insert(name.toLower());
    // database() would open the folder if nobody had, so it is asked only when a Database is open
    // already. The pointer then keeps it open until the tables are made.
    std::shared_ptr<pdx::Database> open = store::isDatabaseOpen(path()) ? database() : nullptr;
    for (const StandardTable *t : wanted) {
        const QString fileName = QString::fromStdString(t->fileName);
        if (present.contains(fileName.toLower()))
            continue;
        if (open) {
            open->create(t->fileName, t->definition);
            continue;
        }
        const QDir &from = standardFolder();
        // A table may have several files that share its stem, and each of them has to come along.
        // QVERIFY leaves the method at the first copy that fails.
        for (const QString &name : from.entryList(QDir::Files))
            if (!isEngineFile(name) && stemOf(name) == stemOf(fileName))
                QVERIFY(QFile::copy(from.filePath(name), folder.filePath(name)));
    }
}

void DataFolder::createTablesExcept(const QStringList &tables)
{
    // Stems are compared, so a file name and a bare table name exclude alike. A name that matches
    // no standard table is not reported here.
    QSet<QString> left;
    for (const QString &name : tables)
        left.insert(stemOf(name));
    QStringList wanted;
    for (const StandardTable &t : standardTables()) {
        const QString name = QString::fromStdString(t.fileName);
        if (!left.contains(stemOf(name)))
            wanted.append(name);
    }
    createTables(wanted);
}

// QFile::copy does not overwrite, so a file name that already exists here fails the test and ends
// the copying. Subfolders are not entered.
void DataFolder::copyFrom(const QString &folder)
{
    const QDir from(folder);
    for (const QFileInfo &info : from.entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(info.filePath(), m_dir.filePath(info.fileName())));
}

std::shared_ptr<pdx::Database> DataFolder::database() const { return store::databaseFor(path()); }

void DataFolder::add(const QString &table, const Values &values)
{
    createTables({table});
    auto db = database();
    auto t = db->open(table.toStdString());
    // One slot for each field of the table; a field that values does not name keeps a default
    // Value.
    pdx::Row row(t->fields().size());
    for (const auto &[name, value] : values)
        row[std::size_t(t->requireField(name.toStdString()))] = engineValue(value);
    t->insert(row);
}

// The rows go in without conversion, so their values must stand in the table's field order.
void DataFolder::addRows(const QString &table, const std::vector<pdx::Row> &rows)
{
    createTables({table});
    auto db = database();
    auto t = db->open(table.toStdString());
    db->begin();
    for (const pdx::Row &row : rows)
        t->insert(row);
    db->commit();
}

void DataFolder::addOrders(const OrderSeries &series)
{
    createTables({"orders"});  // the engine creates no table inside a transaction
    // Held across the loop, so add() gets this same Database and its inserts belong to the
    // transaction begun here. The createTables call inside add() finds the table present and
    // creates nothing.
    const auto db = database();
    db->begin();
    for (int i = 1; i <= series.count; ++i) {
        // With the default series, order 4 gets CUSTID 101, state "New" since (4 - 1) % 3 is 0,
        // and the date 5 January 2024. states must not be empty, because its size is the divisor.
        Values values = {{"INV", i},
                         {"CUSTID", 100 + i % 3},
                         {"NAME", QStringLiteral("Buyer %1").arg(i)},
                         {"ORDERSTATE", series.states[(i - 1) % series.states.size()]},
                         {"IDATE", QDateTime(series.firstDay.addDays(i), series.time)}};
        if (series.totalStep != 0)
            values.append({"TOTAL", i * series.totalStep});
        add("orders", values);
    }
    db->commit();
}

}  // namespace sw::test

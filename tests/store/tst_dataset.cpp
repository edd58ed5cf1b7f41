/*
 * Exercises the store's datasets from the outside: tables are filled through a DataFolder, opened
 * as Table objects, then moved through, edited, filtered and linked while the tests compare what
 * the current record, record number, state and counts become. Most tests share one shape:
 * addOrders() seeds invoices with predictable values, openTable() returns an open Table on that
 * folder, and column() or integer() read it back. Because INV, customer and state follow from the
 * order's position, the expected lists can be worked out by hand. Local objects are declared
 * folder first, then master, source and details, so they are destroyed in the reverse order and no
 * table outlives what it points to.
 */
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/schema/tabledefs.h"
#include "tests/support/datafolder.h"

#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sw::store;
namespace pdx = sw::pdx;
using sw::test::DataFolder;

namespace {

// Orders 1..n with customers 100+i%3, states cycling through the list.
void addOrders(DataFolder &folder, int n, const QStringList &states = {"New", "Shipped", "shipped", "Pending"})
{
    // With the default list, INV 1 to 4 get New, Shipped, shipped and Pending, and INV 5 starts
    // again at New. The two spellings of shipped are deliberate input for the case-sensitive and
    // case-insensitive filter tests.
    folder.addOrders({.count = n, .states = states});
}

// Opens `name` in the folder, creating the table first for tests that seeded no rows. Rows added
// before the call are kept, so callers seed first and open afterwards. The tests pass names in
// differing case, with the extension, and expect them to reach the same table.
std::unique_ptr<Table> openTable(DataFolder &folder, const QString &name, const QString &index = {})
{
    folder.createTables({name});
    auto t = std::make_unique<Table>();
    t->setDatabaseName(folder.path());
    t->setTableName(name);
    // The index is chosen before open(), so the first current record is already the first one in
    // that order.
    if (!index.isEmpty())
        t->setIndexName(index);
    t->open();
    return t;
}

// Collects `field` from the visible records in the current order, so it reflects the filter, index
// and master link in force. It moves the cursor and leaves the dataset at eof; a test that needs a
// certain record afterwards must position again.
QList<qint64> column(Dataset &ds, const QString &field)
{
    QList<qint64> out;
    for (ds.first(); !ds.eof(); ds.next())
        out.append(ds.fieldByName(field)->asInteger());
    return out;
}

// Reads the current record only and does not move.
qint64 integer(Dataset &ds, const char *field) { return ds.fieldByName(field)->asInteger(); }

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the test
// of the same name, which then runs once per row. The tests build their own folders, so none
// depends on rows left by another.
class TestDataset : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. conversionsUseLocale() switches the process-wide
    // default locale to German, and without this reset the tests after it would parse and format
    // numbers and dates differently.
    void init() { QLocale::setDefault(QLocale::c()); }

    void sessionSharesOneDatabasePerFolder();
    void ordersFollowInvdateIndex();
    void masterDetailFollowsMaster();
    void detailInsertFillsLinkAndMasterPostMovesDetail();
    void filters_data();
    void filters();
    void filterSwitchKeepsRecord();
    void postedRecordLeavesFilteredView();
    void silentRejectionKeepsTypedValues();
    void beforePostRulesChangeTheRecord();
    void movePostsModifiedRecord();
    void deletePositions_data();
    void deletePositions();
    void refreshSeesOtherDatasets();
    void conversionErrors_data();
    void conversionErrors();
    void conversionsUseLocale();
    void alphaCutToWidth();
    void cancelInsertReturnsToPreviousRecord();
    void engineErrorsKeepInsertState();
    void eventsOrder();
    void recordNumbersWithoutWalkingEverything();
};

// Two spellings of one folder must yield the same database object, which stays open while somebody
// still holds it. Dropping `a` therefore changes nothing as long as `b` is alive.
void TestDataset::sessionSharesOneDatabasePerFolder()
{
    QTemporaryDir dir;
    auto a = databaseFor(dir.path());
    auto b = databaseFor(dir.path() + "/.");
    QCOMPARE(a.get(), b.get());
    a.reset();
    QVERIFY(isDatabaseOpen(dir.path()));
    // A long-lived holder (the SQL engine's connection) lets go when the folder is released.
    const int id = addReleaseHandler([&](const QString &folder) {
        // Compares canonical paths, since the temporary folder's own path may be spelled
        // differently from the one handed to the handler.
        if (folder == canonicalFolder(dir.path()))
            b.reset();
    });
    // `b` is the last holder in this test, and the handler lets go of it during this call; that is
    // what allows the release to report success. The handler captures `b` and `dir` by reference,
    // so it is removed before they go out of scope.
    QVERIFY(releaseDatabase(dir.path()));
    removeReleaseHandler(id);
    QVERIFY(!isDatabaseOpen(dir.path()));
    QVERIFY_THROWS_EXCEPTION(DatasetError, databaseFor(dir.path() + "/missing"));
}

// INVDATE runs from the newest invoice to the oldest, hence 5 down to 1. Choosing index fields on
// the open table must reorder it at once, without closing it.
void TestDataset::ordersFollowInvdateIndex()
{
    DataFolder folder;
    addOrders(folder, 5);
    auto orders = openTable(folder, "ORDERS.db", "INVDATE");
    QCOMPARE(column(*orders, "INV"), (QList<qint64>{5, 4, 3, 2, 1}));
    QCOMPARE(orders->recordCount(), 5);
    orders->setIndexFieldNames("INV");
    QCOMPARE(column(*orders, "INV"), (QList<qint64>{1, 2, 3, 4, 5}));
}

// Builds a two-level chain, orders to customers to customer notes, beside three details hanging
// directly on orders. Any move in orders must reposition all five, including the notes, which only
// see orders through customers.
void TestDataset::masterDetailFollowsMaster()
{
    DataFolder folder;
    addOrders(folder, 3);  // customers 101, 102, 100
    for (int c : {100, 101, 102}) {
        folder.add("customers", {{"CUSTID", c}, {"NAME", QStringLiteral("Customer %1").arg(c)}});
        folder.add("customersnotes", {{"CUSTID", c}, {"NOTES", QStringLiteral("note of %1").arg(c)}});
    }
    folder.add("shipped_info", {{"INV", 2}, {"ID", 1}, {"SERVICE", "Air"}});
    folder.add("shipped_info", {{"INV", 2}, {"ID", 2}, {"SERVICE", "Ground"}});
    folder.add("shipped_info", {{"INV", 3}, {"ID", 3}, {"SERVICE", "Sea"}});
    folder.add("invoice_notes", {{"INVOICE", 1}, {"ID", 1}, {"IDATE", QDate(2024, 2, 1)}, {"NOTE", "first"}});
    folder.add("invoice_notes", {{"INVOICE", 3}, {"ID", 2}, {"IDATE", QDate(2024, 2, 2)}, {"NOTE", "third"}});
    folder.add("invoice_result", {{"INVOICE", 3}, {"INFSTRING", "approved"}});

    auto orders = openTable(folder, "orders.DB", "INVDATE");
    DataSource ordersSource;
    ordersSource.setDataset(orders.get());
    // Opens a detail table whose rows are limited to those where `detailField` equals the master's
    // current `masterField`. The link is complete before open(), so the first view is already
    // restricted. The table keeps the address of `source`, which is why the sources are locals of
    // the test rather than of this lambda.
    auto detail = [&](const char *table, const char *masterField, const char *detailField, DataSource &source,
                      const QString &indexFields = {}) {
        folder.createTables({table});
        auto t = std::make_unique<Table>();
        t->setDatabaseName(folder.path());
        t->setTableName(table);
        if (!indexFields.isEmpty())
            t->setIndexFieldNames(indexFields);
        t->setMasterSource(&source);
        t->setMasterFields(masterField);
        t->setDetailFields(detailField);
        t->open();
        return t;
    };
    auto customers = detail("customers.db", "CUSTID", "CUSTID", ordersSource);
    DataSource customersSource;
    customersSource.setDataset(customers.get());
    auto customerNotes = detail("customersnotes.db", "CUSTID", "CUSTID", customersSource);
    auto shipping = detail("shipped_info.db", "INV", "INV", ordersSource);
    auto notes = detail("invoice_notes.db", "INV", "INVOICE", ordersSource, "INVOICE;ID;IDATE");
    auto stats = detail("invoice_result.db", "INV", "INVOICE", ordersSource);

    // What one invoice should show in its details. For INV 3 the customer is 100 + 3 % 3 = 100,
    // and the rows added above give it one shipment, one note and one result; INV 2 has two
    // shipments and nothing else.
    struct Expect {
        qint64 inv, custid;
        int shipped, notes, stats;
    };
    // INVDATE: newest invoice first.
    const QList<Expect> expected = {{3, 100, 1, 1, 1}, {2, 102, 2, 0, 0}, {1, 101, 0, 1, 0}};
    // Compares the details with the master's current record and never moves the master. It does
    // walk `shipping` to its end, which is harmless to later calls because the next master move
    // opens a new range there.
    auto check = [&](const Expect &e) {
        QCOMPARE(integer(*orders, "INV"), e.inv);
        QCOMPARE(customers->recordCount(), 1);
        QCOMPARE(integer(*customers, "CUSTID"), e.custid);
        QCOMPARE(customerNotes->recordCount(), 1);
        QCOMPARE(customerNotes->fieldByName("NOTES")->asString(), QStringLiteral("note of %1").arg(e.custid));
        QCOMPARE(shipping->recordCount(), e.shipped);
        QCOMPARE(notes->recordCount(), e.notes);
        QCOMPARE(stats->recordCount(), e.stats);
        for (shipping->first(); !shipping->eof(); shipping->next())
            QCOMPARE(integer(*shipping, "INV"), e.inv);
    };
    // The final next() is called on the last invoice and has nowhere to go, so the moves after the
    // loop start from the end of the table.
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(orders->recNo(), i + 1);
        check(expected[i]);
        orders->next();
    }
    orders->first();
    check(expected[0]);
    orders->last();
    check(expected[2]);
    // One step back from the last invoice, INV 1, lands on INV 2. The refresh check below relies
    // on this position: INV 2 had no notes until one is added for it.
    orders->moveBy(-1);
    check(expected[1]);

    // A note added through another dataset shows after the master refreshes.
    folder.add("invoice_notes", {{"INVOICE", 2}, {"ID", 3}, {"IDATE", QDate(2024, 2, 3)}, {"NOTE", "second"}});
    QVERIFY(orders->refresh());
    QCOMPARE(notes->recordCount(), 1);
    QCOMPARE(notes->fieldByName("NOTE")->asString(), QStringLiteral("second"));

    // An empty master empties every detail.
    orders->setFilter("ORDERSTATE='none'");
    // No order has this state, so the master has no current record to take link values from. The
    // emptiness has to pass through customers to reach the customer notes.
    orders->setFiltered(true);
    QVERIFY(orders->isEmpty());
    for (Dataset *ds : std::initializer_list<Dataset *>{customers.get(), customerNotes.get(), shipping.get(), notes.get(), stats.get()}) {
        QVERIFY(ds->isEmpty());
        QCOMPARE(ds->recordCount(), 0);
    }
}

// Covers both directions of the link: a new detail row takes its key from the master, and changes
// to the master, whether a move, a post or an insert, change which detail rows are seen.
void TestDataset::detailInsertFillsLinkAndMasterPostMovesDetail()
{
    DataFolder folder;
    addOrders(folder, 2);
    folder.add("customers", {{"CUSTID", 101}, {"NAME", "Ann"}});
    folder.add("customers", {{"CUSTID", 102}, {"NAME", "Bob"}});
    auto orders = openTable(folder, "orders.db");
    DataSource source;
    source.setDataset(orders.get());
    folder.createTables({"invoice_notes"});
    Table notes;
    notes.setDatabaseName(folder.path());
    notes.setTableName("invoice_notes.db");
    notes.setMasterSource(&source);
    notes.setMasterFields("INV");
    notes.setDetailFields("INVOICE");
    notes.open();
    Table customers;
    customers.setDatabaseName(folder.path());
    customers.setTableName("customers.db");
    customers.setMasterSource(&source);
    customers.setMasterFields("CUSTID");
    customers.setDetailFields("CUSTID");
    customers.open();

    QCOMPARE(integer(*orders, "INV"), 1);
    QVERIFY(notes.isEmpty());
    notes.edit();  // on an empty view: starts an insert
    QCOMPARE(notes.state(), DatasetState::Insert);
    // The link field already holds the master's INV before anything is typed, so the row will
    // belong to invoice 1.
    QCOMPARE(integer(notes, "INVOICE"), 1);
    notes.fieldByName("NOTE")->setString("called the buyer");
    notes.fieldByName("IDATE")->setDate(QDate(2024, 3, 1));
    // The master's move posts the detail's pending row first.
    QVERIFY(orders->next());
    QCOMPARE(notes.state(), DatasetState::Browse);
    // Empty because the master now stands on INV 2; the posted note belongs to INV 1 and shows
    // again after prior().
    QVERIFY(notes.isEmpty());
    orders->prior();
    QCOMPARE(notes.recordCount(), 1);
    QCOMPARE(notes.fieldByName("NOTE")->asString(), QStringLiteral("called the buyer"));

    // Posting the master with another customer moves the customer detail.
    QCOMPARE(integer(customers, "CUSTID"), 101);
    orders->edit();
    orders->fieldByName("CUSTID")->setInteger(102);
    QVERIFY(orders->post());
    QCOMPARE(integer(customers, "CUSTID"), 102);
    QCOMPARE(customers.fieldByName("NAME")->asString(), QStringLiteral("Bob"));

    // Master in insert: details show nothing until it is posted.
    orders->insert();
    QVERIFY(notes.isEmpty());
    // Cancelling puts the master back on INV 1, and its single note returns.
    orders->cancel();
    QCOMPARE(notes.recordCount(), 1);
}

// The expected lists follow from eight orders cycling through New, Shipped, shipped and O'Hara's.
// Within a quoted value, two quotes stand for one, so the doubled-quote row finds INV 4 and 8. The
// numeric row compares a quoted '101' with a number field: customer 100 + i % 3 is 101 for i = 1,
// 4 and 7.
void TestDataset::filters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QList<qint64>>("invs");

    QTest::newRow("exact case") << "ORDERSTATE='Shipped'" << false << QList<qint64>{2, 6};
    QTest::newRow("ignoring case") << "ORDERSTATE='SHIPPED'" << true << QList<qint64>{2, 3, 6, 7};
    QTest::newRow("spaces around") << "  ORDERSTATE = 'new' " << true << QList<qint64>{1, 5};
    QTest::newRow("doubled quote") << "ORDERSTATE='O''Hara''s'" << false << QList<qint64>{4, 8};
    QTest::newRow("no match") << "ORDERSTATE='Lost'" << true << QList<qint64>{};
    QTest::newRow("numeric field") << "CUSTID='101'" << false << QList<qint64>{1, 4, 7};
}

void TestDataset::filters()
{
    QFETCH(QString, filter);
    QFETCH(bool, ignoreCase);
    QFETCH(QList<qint64>, invs);
    DataFolder folder;
    addOrders(folder, 8, {"New", "Shipped", "shipped", "O'Hara's"});
    auto orders = openTable(folder, "orders.db");
    orders->setFilterIgnoreCase(ignoreCase);
    orders->setFilter(filter);
    QCOMPARE(orders->recordCount(), 8);  // not yet switched on
    orders->setFiltered(true);
    QCOMPARE(column(*orders, "INV"), invs);
    QCOMPARE(orders->recordCount(), invs.size());
    QList<qint64> backwards;
    // Walks from the end with prior() to prove that the filter hides the same records in both
    // directions. Prepending restores ascending order for the comparison. The isEmpty() test
    // covers the row that matches nothing, where there is no record to read.
    for (orders->last(); !orders->bof() && !orders->isEmpty(); orders->prior())
        backwards.prepend(integer(*orders, "INV"));
    QCOMPARE(backwards, invs);
}

// Changing a filter keeps the current record when it is still visible and otherwise goes to the
// first visible one. In INVDATE order the records are 8 down to 1; ignoring case, shipped leaves
// 7, 6, 3, 2, so INV 6 changes from number 3 to number 2. Pending leaves 8 and 4, which hides 6
// and selects 8.
void TestDataset::filterSwitchKeepsRecord()
{
    DataFolder folder;
    addOrders(folder, 8);  // New, Shipped, shipped, Pending, ...
    auto orders = openTable(folder, "orders.db", "INVDATE");
    orders->setFilterIgnoreCase(true);
    orders->setRecNo(3);  // INV 6 (Shipped)
    QCOMPARE(integer(*orders, "INV"), 6);
    orders->setFilter("ORDERSTATE='shipped'");
    orders->setFiltered(true);
    QCOMPARE(integer(*orders, "INV"), 6);
    QCOMPARE(orders->recNo(), 2);  // 7, 6, 3, 2
    orders->setFilter("ORDERSTATE='Pending'");  // 6 hidden: first visible
    QCOMPARE(integer(*orders, "INV"), 8);
    // A filter that cannot be parsed throws and must leave the previous one working, which the
    // unchanged text and the count of 2 (INV 8 and 4) confirm.
    QVERIFY_THROWS_EXCEPTION(DatasetError, orders->setFilter("ORDERSTATE like 'x'"));
    QCOMPARE(orders->filter(), QStringLiteral("ORDERSTATE='Pending'"));
    QCOMPARE(orders->recordCount(), 2);
    orders->setFiltered(false);
    QCOMPARE(integer(*orders, "INV"), 8);
    QCOMPARE(orders->recordCount(), 8);
}

// A record edited so that it no longer matches disappears as soon as it is posted. The following
// record becomes current, INV 5 after INV 6; at the end there is none, so the preceding one does,
// INV 2 after INV 1.
void TestDataset::postedRecordLeavesFilteredView()
{
    DataFolder folder;
    addOrders(folder, 8, {"New"});
    auto orders = openTable(folder, "orders.db", "INVDATE");
    orders->setFilter("ORDERSTATE='New'");
    orders->setFiltered(true);
    orders->setRecNo(3);  // INV 6
    orders->edit();
    orders->fieldByName("ORDERSTATE")->setString("Shipped");
    QVERIFY(orders->post());
    QCOMPARE(integer(*orders, "INV"), 5);  // its neighbour
    QCOMPARE(orders->recordCount(), 7);
    orders->last();  // INV 1; marked shipped it leaves, the one before becomes current
    orders->edit();
    orders->fieldByName("ORDERSTATE")->setString("Shipped");
    QVERIFY(orders->post());
    QCOMPARE(integer(*orders, "INV"), 2);
    QCOMPARE(orders->recordCount(), 6);
}

void TestDataset::silentRejectionKeepsTypedValues()
{
    DataFolder folder;
    auto coupons = openTable(folder, "coupons.db");
    int calls = 0;
    coupons->addBeforePost([&](Dataset &ds) {
        ++calls;
        if (ds.fieldByName("DISCOUNT")->asFloat() >= 1)
            throw SilentAbort();
    });
    coupons->append();
    coupons->fieldByName("CODE")->setString("abc10");
    coupons->fieldByName("DISCOUNT")->setString("1.5");
    QVERIFY(!coupons->post());
    QCOMPARE(calls, 1);
    QCOMPARE(coupons->state(), DatasetState::Insert);
    QCOMPARE(coupons->fieldByName("CODE")->asString(), QStringLiteral("abc10"));
    QCOMPARE(coupons->fieldByName("DISCOUNT")->asFloat(), 1.5);
    QVERIFY(coupons->modified());
    // A move is stopped by the rejection too.
    QVERIFY(!coupons->first());
    QCOMPARE(coupons->state(), DatasetState::Insert);
    coupons->fieldByName("DISCOUNT")->setFloat(0.25);
    QVERIFY(coupons->post());
    QCOMPARE(coupons->recordCount(), 1);
}

// Before-post handlers may still write to the fields, and what they write is what gets stored. The
// code typed as abc10 comes back as ABC10.
void TestDataset::beforePostRulesChangeTheRecord()
{
    DataFolder folder;
    addOrders(folder, 1);
    auto coupons = openTable(folder, "coupons.db");
    coupons->addBeforePost([](Dataset &ds) {
        Field *code = ds.fieldByName("CODE");
        code->setString(code->asString().toUpper());
    });
    coupons->insert();
    coupons->fieldByName("CODE")->setString("abc10");
    QVERIFY(coupons->post());
    QCOMPARE(coupons->fieldByName("CODE")->asString(), QStringLiteral("ABC10"));

    auto notes = openTable(folder, "invoice_notes.db");
    // Fills the date only when it is blank, so the second note below keeps its own date of
    // 2020-05-06.
    notes->addBeforePost([](Dataset &ds) {
        if (ds.fieldByName("IDATE")->asString().isEmpty())
            ds.fieldByName("IDATE")->setDate(QDate::currentDate());
    });
    notes->append();
    notes->fieldByName("INVOICE")->setInteger(1);
    QVERIFY(notes->post());
    QCOMPARE(notes->fieldByName("IDATE")->asDate(), QDate::currentDate());
    QVERIFY(notes->fieldByName("ID")->asInteger() > 0);  // AutoInc from the engine
    notes->append();
    notes->fieldByName("INVOICE")->setInteger(1);
    notes->fieldByName("IDATE")->setDate(QDate(2020, 5, 6));
    QVERIFY(notes->post());
    QCOMPARE(notes->fieldByName("IDATE")->asDate(), QDate(2020, 5, 6));
}

// Leaving a record settles it first: a changed one is posted, an untouched new one is thrown away,
// and if the post is refused the move does not happen.
void TestDataset::movePostsModifiedRecord()
{
    DataFolder folder;
    addOrders(folder, 3);
    auto orders = openTable(folder, "orders.db");
    orders->edit();
    orders->fieldByName("NAME")->setString("Changed");
    QVERIFY(orders->next());
    QCOMPARE(orders->state(), DatasetState::Browse);
    QCOMPARE(integer(*orders, "INV"), 2);
    orders->first();
    QCOMPARE(orders->fieldByName("NAME")->asString(), QStringLiteral("Changed"));

    // An unmodified new record is dropped by a move.
    orders->insert();
    QVERIFY(orders->last());
    QCOMPARE(orders->recordCount(), 3);

    // A rejected post keeps the record where it is.
    orders->addBeforePost([](Dataset &) { throw SilentAbort(); });
    orders->edit();
    orders->fieldByName("NAME")->setString("Kept");
    // moveBy() returns how many records it really moved. Here the pending change has to be posted
    // first, the handler refuses it, and the result is 0 with INV 3 still in Edit.
    QCOMPARE(orders->moveBy(-2), 0);
    QCOMPARE(orders->state(), DatasetState::Edit);
    QCOMPARE(integer(*orders, "INV"), 3);
    orders->cancel();
    QCOMPARE(orders->fieldByName("NAME")->asString(), QStringLiteral("Buyer 3"));
}

// `at` is the record number to delete and `thenOn` the INV expected to be current afterwards: the
// next record, or the previous one when the last was deleted.
void TestDataset::deletePositions_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("at");
    QTest::addColumn<qint64>("thenOn");  // 0: empty

    QTest::newRow("first") << 3 << 1 << qint64(2);
    QTest::newRow("middle") << 3 << 2 << qint64(3);
    QTest::newRow("last") << 3 << 3 << qint64(2);
    QTest::newRow("only") << 1 << 1 << qint64(0);
}

void TestDataset::deletePositions()
{
    QFETCH(int, records);
    QFETCH(int, at);
    QFETCH(qint64, thenOn);
    DataFolder folder;
    addOrders(folder, records);
    auto orders = openTable(folder, "orders.db");
    QVERIFY(orders->setRecNo(at));
    orders->remove();
    QCOMPARE(orders->recordCount(), records - 1);
    if (thenOn == 0) {
        QVERIFY(orders->isEmpty());
        QVERIFY(orders->eof() && orders->bof());
        // With nothing left to delete, remove() throws rather than doing nothing.
        QVERIFY_THROWS_EXCEPTION(DatasetError, orders->remove());
        return;
    }
    QCOMPARE(integer(*orders, "INV"), thenOn);
    // The successor takes over the deleted record's number, so the number stays as it was. Only
    // deleting the last of three lowers it, from 3 to min(3, 2) = 2.
    QCOMPARE(orders->recNo(), std::min(at, records - 1));

    // Delete in Insert cancels the new record.
    orders->insert();
    orders->remove();
    QCOMPARE(orders->state(), DatasetState::Browse);
    QCOMPARE(integer(*orders, "INV"), thenOn);
    QCOMPARE(orders->recordCount(), records - 1);
}

// Two Table objects on one file, opened under names that differ in case, keep separate positions.
// Changes posted through one are checked in the other after refresh().
void TestDataset::refreshSeesOtherDatasets()
{
    DataFolder folder;
    addOrders(folder, 4);
    auto view = openTable(folder, "orders.db");
    auto other = openTable(folder, "ORDERS.DB");
    view->setRecNo(2);

    other->setRecNo(2);
    other->edit();
    other->fieldByName("NAME")->setString("Renamed elsewhere");
    QVERIFY(other->post());
    QVERIFY(view->refresh());
    QCOMPARE(view->fieldByName("NAME")->asString(), QStringLiteral("Renamed elsewhere"));

    other->remove();  // INV 2 is gone: the view stands on its neighbour
    other->append();
    other->fieldByName("INV")->setInteger(9);
    QVERIFY(other->post());
    QVERIFY(view->refresh());
    QCOMPARE(integer(*view, "INV"), 3);
    // Four orders, less INV 2, plus INV 9, make four again, so the list of keys on the next line
    // is needed to show that both changes arrived.
    QCOMPARE(view->recordCount(), 4);
    QCOMPARE(column(*view, "INV"), (QList<qint64>{1, 3, 4, 9}));
}

// Texts that do not fit the field's type. The last row shows that a fraction is refused for an
// integer field, not rounded.
void TestDataset::conversionErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    QTest::newRow("integer") << "CUSTID" << "12a";
    QTest::newRow("money") << "TOTAL" << "ten";
    QTest::newRow("date-time") << "IDATE" << "32/13/2024";
    QTest::newRow("fraction to integer") << "AFFILIATECODE" << "1.5";
}

void TestDataset::conversionErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    DataFolder folder;
    addOrders(folder, 1);
    auto orders = openTable(folder, "orders.db");
    orders->edit();
    Field *f = orders->fieldByName(field);
    // Kept to show that a failed conversion leaves both the value and the modified flag alone. The
    // message must name the field and repeat the text, so that the user can tell which entry was
    // refused.
    const QVariant before = f->value();
    try {
        f->setString(text);
        QFAIL("no error");
    } catch (const DatasetError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(field), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(text), e.what());
    }
    QCOMPARE(f->value(), before);
    QVERIFY(!orders->modified());
    // Setting a field outside Edit/Insert is refused, naming the field.
    orders->cancel();
    QVERIFY_THROWS_EXCEPTION(DatasetError, f->setString("1"));
    QVERIFY_THROWS_EXCEPTION(DatasetError, orders->fieldByName("NOSUCHFIELD"));
}

// Text is read and written by the default locale in both directions: 12,5 is the number 12.5, and
// 03.02.2024 is 3 February. A date without a time is stored as midnight, and midnight is left out
// again when the value is shown.
void TestDataset::conversionsUseLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DataFolder folder;
    auto orders = openTable(folder, "orders.db");
    orders->append();
    orders->fieldByName("INV")->setString("7");
    orders->fieldByName("TOTAL")->setString("12,5");
    orders->fieldByName("IDATE")->setString("03.02.2024");
    QVERIFY(orders->post());
    QCOMPARE(orders->fieldByName("TOTAL")->asFloat(), 12.5);
    QCOMPARE(orders->fieldByName("TOTAL")->asString(), QStringLiteral("12,5"));
    QCOMPARE(orders->fieldByName("IDATE")->asDateTime(), QDateTime(QDate(2024, 2, 3), QTime(0, 0)));
    QCOMPARE(orders->fieldByName("IDATE")->asString(), QStringLiteral("03.02.2024"));
    // Empty fields read as empty.
    Field *coupon = orders->fieldByName("AFFILIATECODE");
    // isNull() is what tells an empty field from a stored 0, since asInteger() returns 0 for both.
    QVERIFY(coupon->isNull());
    QCOMPARE(coupon->asString(), QString());
    QCOMPARE(coupon->asInteger(), 0);
    QVERIFY(!orders->fieldByName("LASTMARKED")->asDateTime().isValid());
}

// Text longer than the field is cut when it is set, not when it is posted, so the user sees ABCDE
// straight away. Closing and reopening then checks the stored value rather than the one held in
// the edit buffer.
void TestDataset::alphaCutToWidth()
{
    DataFolder folder;
    auto taxes = openTable(folder, "smarttaxes.db");
    taxes->append();
    taxes->fieldByName("TAXCODE")->setString("ABCDEFGH");  // Alpha 5
    QCOMPARE(taxes->fieldByName("TAXCODE")->asString(), QStringLiteral("ABCDE"));
    QVERIFY(taxes->post());
    taxes->close();
    taxes->open();
    QCOMPARE(taxes->fieldByName("TAXCODE")->asString(), QStringLiteral("ABCDE"));
}

// An unposted record counts in the numbering: insert() puts it at the current place, number 2, and
// append() after the last, number 4 of three stored records. Cancelling returns to the record that
// was current before.
void TestDataset::cancelInsertReturnsToPreviousRecord()
{
    DataFolder folder;
    addOrders(folder, 3);
    auto orders = openTable(folder, "orders.db");
    orders->setRecNo(2);
    orders->insert();
    QCOMPARE(orders->recNo(), 2);
    orders->fieldByName("INV")->setInteger(50);
    orders->cancel();
    QCOMPARE(integer(*orders, "INV"), 2);
    orders->append();
    QCOMPARE(orders->recNo(), 4);
    // Record 4 is the new row, still blank, while record 3 is the last stored one; column 0 is
    // INV.
    QCOMPARE(orders->recordValues(4).value(0), QVariant());
    QCOMPARE(orders->recordValues(3).value(0).toLongLong(), 3);
    orders->cancel();
    QCOMPARE(integer(*orders, "INV"), 2);
    QCOMPARE(orders->recNo(), 2);

    // A posted insert stands where the key puts it.
    orders->first();
    orders->insert();
    orders->fieldByName("INV")->setInteger(10);
    QVERIFY(orders->post());
    QCOMPARE(integer(*orders, "INV"), 10);
    // Although it was inserted at the first record, key 10 sorts after 1, 2 and 3 and so becomes
    // number 4.
    QCOMPARE(orders->recNo(), 4);
}

// Unlike a silent rejection, an engine error such as a duplicate key leaves post() as a
// DatasetError that names the table. The record stays in Insert with its values, so changing the
// key from 2 to 3 is enough to post it.
void TestDataset::engineErrorsKeepInsertState()
{
    DataFolder folder;
    addOrders(folder, 2);
    auto orders = openTable(folder, "orders.db");
    orders->append();
    orders->fieldByName("INV")->setInteger(2);
    orders->fieldByName("NAME")->setString("Duplicate");
    try {
        orders->post();
        QFAIL("no key violation");
    } catch (const DatasetError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("orders", Qt::CaseInsensitive), e.what());
    }
    QCOMPARE(orders->state(), DatasetState::Insert);
    QCOMPARE(orders->fieldByName("NAME")->asString(), QStringLiteral("Duplicate"));
    orders->fieldByName("INV")->setInteger(3);
    QVERIFY(orders->post());
    QCOMPARE(orders->recordCount(), 3);
}

// Pins the exact sequence of handlers and signals, which screens bound to a dataset depend on. A
// dataChange with a field means that one field changed; without one, the whole record has to be
// read again.
void TestDataset::eventsOrder()
{
    DataFolder folder;
    addOrders(folder, 2);
    auto orders = openTable(folder, "orders.db");
    DataSource source;
    source.setDataset(orders.get());
    QStringList log;
    orders->addBeforeEdit([&](Dataset &) { log << "beforeEdit"; });
    orders->addBeforePost([&](Dataset &) { log << "beforePost"; });
    orders->addBeforeInsert([&](Dataset &) { log << "beforeInsert"; });
    orders->addBeforeDelete([&](Dataset &) { log << "beforeDelete"; });
    connect(orders.get(), &Dataset::stateChanged, this, [&](DatasetState s) { log << "state " + stateName(s); });
    connect(orders.get(), &Dataset::afterScroll, this, [&] { log << "afterScroll"; });
    connect(orders.get(), &Dataset::afterPost, this, [&] { log << "afterPost"; });
    connect(orders.get(), &Dataset::afterDelete, this, [&] { log << "afterDelete"; });
    connect(orders.get(), &Dataset::afterCancel, this, [&] { log << "afterCancel"; });
    connect(&source, &DataSource::dataChange, this, [&](Field *f) { log << (f ? "dataChange " + f->name() : "dataChange"); });

    // Returns the log and empties it in one step, so each comparison sees only the events since
    // the previous one.
    auto take = [&] { return std::exchange(log, {}); };
    orders->next();
    QCOMPARE(take(), (QStringList{"afterScroll", "dataChange"}));
    orders->next();  // at the end: nothing happens
    QCOMPARE(take(), QStringList());
    orders->edit();
    orders->fieldByName("NAME")->setString("x");
    QCOMPARE(take(), (QStringList{"beforeEdit", "state Edit", "dataChange NAME"}));
    orders->post();
    QCOMPARE(take(), (QStringList{"beforePost", "state Browse", "afterPost", "dataChange"}));
    orders->edit();
    orders->fieldByName("NAME")->setString("y");
    // Moving off a changed record runs the complete post sequence first and scrolls only
    // afterwards, so afterScroll handlers find the dataset back in Browse.
    orders->prior();
    QCOMPARE(take(), (QStringList{"beforeEdit", "state Edit", "dataChange NAME", "beforePost", "state Browse", "afterPost",
                                  "dataChange", "afterScroll", "dataChange"}));
    orders->insert();
    orders->cancel();
    QCOMPARE(take(), (QStringList{"beforeInsert", "state Insert", "afterScroll", "dataChange", "state Browse", "afterCancel",
                                  "dataChange"}));
    // Deleting takes place in Browse, so no state change is logged.
    orders->remove();
    QCOMPARE(take(), (QStringList{"beforeDelete", "afterDelete", "afterScroll", "dataChange"}));
}

// Checks that record numbers stay correct in a large filtered table, whichever way a record is
// reached: by number, by bookmark, from either end or by a relative move.
void TestDataset::recordNumbersWithoutWalkingEverything()
{
    DataFolder folder;
    addOrders(folder, 1200);
    auto orders = openTable(folder, "orders.db", "INVDATE");
    orders->setFilterIgnoreCase(true);
    orders->setFilter("ORDERSTATE='shipped'");  // INV 2, 3, 6, 7, ...: 600 records
    orders->setFiltered(true);
    QCOMPARE(orders->recordCount(), 600);
    // Each group of four invoices has two visible ones, so pairs step down by 4 from 1200. For n =
    // 1 this gives 1199, for n = 2 it gives 1198, for n = 3 the next pair starts at 1195, and n =
    // 600 ends at 1200 - 4 * 299 - 2 = 2.
    auto invAt = [](int n) {  // n-th visible in descending order
        const int pair = (n - 1) / 2;
        return qint64(1200 - 4 * pair - ((n - 1) % 2 == 0 ? 1 : 2));
    };
    // Jumps between the ends and the middle, so that a number worked out from the previous
    // position would show an error. The list ends with 2 because the checks below expect record 2
    // to be current.
    for (int n : {600, 1, 300, 301, 599, 257, 2}) {
        QVERIFY(orders->setRecNo(n));
        QCOMPARE(integer(*orders, "INV"), invAt(n));
        QCOMPARE(orders->recNo(), n);
    }
    // One past the last visible record: the call returns false and the position does not change.
    QVERIFY(!orders->setRecNo(601));
    QCOMPARE(orders->recNo(), 2);
    // Rows read for a grid leave the current record alone.
    QSignalSpy scrolls(orders.get(), &Dataset::afterScroll);
    for (int n : {590, 10, 11, 400})
        QCOMPARE(orders->recordValues(n).value(0).toLongLong(), invAt(n));
    QCOMPARE(scrolls.count(), 0);
    QCOMPARE(integer(*orders, "INV"), invAt(2));
    // A record reached by bookmark gets its number by walking to a known one.
    orders->setRecNo(450);
    const DatasetBookmark b = orders->bookmark();
    orders->first();
    QVERIFY(orders->gotoBookmark(b));
    QCOMPARE(orders->recNo(), 450);
    orders->last();
    QCOMPARE(orders->recNo(), 600);
    // The result carries the sign of the direction, and 600 - 5 gives record 595.
    QCOMPARE(orders->moveBy(-5), -5);
    QCOMPARE(orders->recNo(), 595);
    QCOMPARE(integer(*orders, "INV"), invAt(595));
}

QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"

/*
 * Exercises TMainDataMod against real table folders. A typical test fills a temporary DataFolder,
 * builds the module on a RecordingPrompts and a FakeMainDataHost, calls OpenDatabase and then
 * compares the recorded prompts, the host's calls, the datasets' state and sometimes the folder's
 * bytes. Folder, prompts and host are declared before the module, so they outlive it. Tables are
 * filled while a handle from DataFolder::database() is held, and that handle is normally dropped
 * before the module opens the folder. Slots ending in _data supply the rows for the slot of the
 * same name.
 */
#include "common/recordingprompts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/schema/tabledefs.h"
#include "tests/support/datafolder.h"
#include "tests/support/fakemaindatahost.h"

#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

using namespace sw::store;
namespace pdx = sw::pdx;
using sw::test::DataFolder;
using sw::test::FakeMainDataHost;
using Kind = sw::RecordingPrompts::Kind;
using Record = sw::RecordingPrompts::Record;

// The prompts column of recordRules_data holds a QList of Record, and Qt Test keeps column values
// by meta type, so the element type is declared as one. The macro has to stand outside every
// namespace.
Q_DECLARE_METATYPE(sw::RecordingPrompts::Record)

namespace sw {
// Found by QCOMPARE through argument-dependent lookup, so failures name the message.
char *toString(const RecordingPrompts::Record &r)
{
    // The enumerator's integer value picks the entry, so these names must keep the order in which
    // Kind declares its values, and a new kind needs an entry here.
    const char *kinds[] = {"notice", "question", "warning", "error", "open", "save", "help"};
    // QTest::toString returns a newly allocated character array, which is what QCOMPARE expects
    // from such an overload, because it deletes the array after printing.
    return QTest::toString(QString::fromLatin1(kinds[int(r.kind)]) + ": " + r.text);
}
} // namespace sw

namespace {

// Compared as a whole text, so a change of wording, spacing or line breaks in the module's notice
// has to be repeated here.
const QString kMustCreate = QStringLiteral(
    "Shopwarden must create databases to function, these databases will be created in the background. This process "
    "may take several minutes.");
// Shared by the tax, smart tax and coupon rows of recordRules_data. There it goes with a refused
// post, and a rate of exactly 1.0 already triggers it.
const QString kRate = QStringLiteral(
    "Percentages should be in 0.00 format.\n\nExample: 0.25 would be 25 percent, while 0.025 would be 2.5 "
    "percent.\n\nAnything over 1 is over 100 percent!");
// Unlike kRate this text comes as a warning that does not stop the post: the shipping extension
// row with 1.5 is stored after it.
const QString kShippingWarning = QStringLiteral(
    "The shipping percentage you just entered exceeds 100%.\n\nExample: 0.25 would be 25 percent, while 0.025 would "
    "be 2.5 percent.\n\nWhat you have entered is acceptable but may not be a what your intended to enter.");

// Object names of the nine datasets OpenDatabase leaves open, not file names. Letter case counts,
// but the order does not, since both sides are sorted before they are compared. The closing order
// is listed separately in closingFreesTheFolderOfWhatWindowsOpened.
const QStringList kAlwaysOpen = {"CUSTOMERS", "CustomerNotes", "ORDERs",       "ORDER_STATS",        "merchant",
                                 "DocsTable", "Shipping_LOG",  "InvoiceNotes", "currency_conversion"};

// orders.DB with its order date field under another name, written through the engine.
void createOrdersWithDateField(DataFolder &folder, const std::string &name)
{
    // A copy, so the shared standard definition keeps its field name for the tests that follow.
    // Passing "IDATE" as the name changes nothing and gives the current structure, which one row
    // of upgradeCheck relies on.
    pdx::TableDef def = sw::findStandardTable("orders")->definition;
    for (pdx::FieldDef &f : def.fields) {
        if (f.name == "IDATE")
            f.name = name;
    }
    // Indexes refer to their fields by name. Without the same renaming here, an index on the date
    // would point to a field the table no longer has.
    for (pdx::IndexDef &i : def.indexes) {
        for (std::string &f : i.fields) {
            if (f == "IDATE")
                f = name;
        }
    }
    // The folder must not hold an orders table yet, which is why upgradeCheck creates the other
    // tables with createTablesExcept.
    folder.database()->create("orders.DB", def);
}

// Every file of the folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // A QMap keeps its keys sorted, so two snapshots can be compared directly and their key lists
    // line up whatever order the folder is read in.
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile f(QDir(folder).filePath(name));
        // A file that cannot be opened is left out, so it shows up in a comparison as a missing
        // name and not as an empty file.
        if (f.open(QIODevice::ReadOnly))
            out.insert(name, f.readAll());
    }
    return out;
}

// Searches by the base class, so tables and queries are both covered. The result is sorted because
// the order of the module's children means nothing to the tests; compare it with a sorted list.
QStringList activeDatasets(const TMainDataMod &dm)
{
    QStringList out;
    for (const Dataset *ds : dm.findChildren<Dataset *>())
        if (ds->isActive())
            out.append(ds->objectName());
    out.sort();
    return out;
}

// Takes the list by value: sorting works on the copy, and constants such as kAlwaysOpen stay as
// written.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The error a dataset reports for a table that cannot be opened, read independently
// of the data module.
QString openError(const QString &folder, const QString &table)
{
    // A table of its own, without the module, so the expected message does not come from the code
    // under test.
    Table t;
    t.setDatabaseName(folder);
    t.setTableName(table);
    try {
        t.open();
    } catch (const DatasetError &e) {
        return QString::fromUtf8(e.what());
    }
    // An empty text means the table opened. The caller checks for that first, so a file that turns
    // out to be readable fails the test instead of giving an empty expectation.
    return {};
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls init() before each test
// and each data row. A slot without a declaration here would not run.
class TestMainDataMod : public QObject
{
    Q_OBJECT

private slots:
    // Fixes the default locale before each test and row, so text formatted through it does not
    // vary with the language settings of the machine.
    void init() { QLocale::setDefault(QLocale::c()); }

    void datasetsAndSourcesByName();
    void emptyFolderCreatesEveryTableAndOpens();
    void closingFreesTheFolderOfWhatWindowsOpened_data();
    void closingFreesTheFolderOfWhatWindowsOpened();
    void missingTableCreatedAloneWithoutNotice();
    void upgradeCheck_data();
    void upgradeCheck();
    void missingFolderNoticeThenCreationError();
    void unreadableTable_data();
    void unreadableTable();
    void readOnlyFolderOpensForReading_data();
    void readOnlyFolderOpensForReading();
    void damageFoundAtOpeningIsReported_data();
    void damageFoundAtOpeningIsReported();
    void detailsFollowTheirMasters();
    void recordRules_data();
    void recordRules();
    void undatedNotesAndShipmentsGetToday_data();
    void undatedNotesAndShipmentsGetToday();
    void merchantAccountsTakeIdenticalRecords();
    void ordersViewButtons_data();
    void ordersViewButtons();
    void ordersViewButtonsOnlyWhileActive();
    void customersViewButtons_data();
    void customersViewButtons();
};

// The names and tables other windows find the datasets by.
void TestMainDataMod::datasetsAndSourcesByName()
{
    // No folder is opened here: the names, the table files and the links from sources to datasets
    // must be in place as soon as the module is constructed.
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    // Pairs of object name and file name. Both are compared exactly, including the case of the
    // extension, so "orders.DB" and "customers.db" are not interchangeable in style.
    const QList<QPair<const char *, const char *>> tables = {
        {"ORDERs", "orders.DB"},
        {"CUSTOMERS", "customers.db"},
        {"CustomerNotes", "customersnotes.db"},
        {"Shipping_LOG", "shipped_info.db"},
        {"InvoiceNotes", "invoice_notes.db"},
        {"ORDER_STATS", "invoice_result.db"},
        {"merchant", "merchantaccounts.db"},
        {"DocsTable", "form_letters.DB"},
        {"currency_conversion", "currency_conversion.db"},
        {"ShipIt", "shipit.db"},
        {"ShipItExt", "shipitext.db"},
        {"Taxes", "taxes.db"},
        {"SmartTaxes", "smarttaxes.db"},
        {"Coupons", "coupons.db"},
        {"GiftTable", "gift.db"},
        {"OUTBOX", "outbox.db"},
        {"SENDBOX", "sentitems.DB"},
    };
    // Keyed by dataset name, with the name of its source as the value. The source names follow no
    // single pattern (ORDER_STATS has OSTAT_SOURCE, SENDBOX has DataSource1), so they cannot be
    // derived and are written out.
    const QHash<QString, QString> sources = {
        {"ORDERs", "ORDERSSOURCE"},
        {"CUSTOMERS", "CUSTOMERSSOURCE"},
        {"CustomerNotes", "CustomerNotesSource"},
        {"Shipping_LOG", "Shipping_LOGSource"},
        {"InvoiceNotes", "InvoiceNotesSource"},
        {"ORDER_STATS", "OSTAT_SOURCE"},
        {"merchant", "MerchantSource"},
        {"DocsTable", "DocsSource"},
        {"currency_conversion", "currency_conversion_source"},
        {"ShipIt", "ShipItSource"},
        {"ShipItExt", "ShipItExtSource"},
        {"Taxes", "TaxesSource"},
        {"SmartTaxes", "SmartTaxesSource"},
        {"Coupons", "CouponsSource"},
        {"GiftTable", "GiftTableSource"},
        {"OUTBOX", "OUTBOXSource"},
        {"SENDBOX", "DataSource1"},
        {"MainCustomersView", "MainCustomersViewSource"},
    };
    for (const auto &[name, file] : tables) {
        // findChild matches type and name together, so a dataset of the right name that is not a
        // Table gives null here as well.
        auto *t = dm.findChild<Table *>(name);
        QVERIFY2(t, name);
        QCOMPARE(t->tableName(), QString::fromLatin1(file));
    }
    QCOMPARE(dm.ORDERs->objectName(), QStringLiteral("ORDERs"));
    QCOMPARE(dm.ORDERs->filterIgnoreCase(), true);
    QCOMPARE(dm.findChild<Query *>("MainCustomersView")->sql(), QStringLiteral("Select * from customers.db"));
    // This query carries no text after construction, in contrast to MainCustomersView, and it has
    // no entry in the list of sources.
    QVERIFY(dm.findChild<Query *>("MarkAllQ")->sql().isEmpty());
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        auto *s = dm.findChild<DataSource *>(it.value());
        QVERIFY2(s && s->dataset(), qPrintable(it.value()));
        QCOMPARE(s->dataset()->objectName(), it.key());
    }
    // The loop finds sources that are missing or wrongly linked; the count also catches an
    // additional one that the list does not know.
    QCOMPARE(dm.findChildren<DataSource *>().size(), sources.size());
}

void TestMainDataMod::emptyFolderCreatesEveryTableAndOpens()
{
    DataFolder dir;
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    {
        // The inner block ends the module's life before the last check, while the folder and the
        // recorders still exist.
        TMainDataMod dm(prompts, host);
        QVERIFY(dm.OpenDatabase(dir.path()));
        QCOMPARE(prompts.records(), (QList<Record>{{Kind::Notice, kMustCreate}}));
        QCOMPARE(host.endCalls, 0);
        // The host records each cursor change. One switch on and one switch off are expected, and
        // the same pair is required where opening is refused or throws.
        QCOMPARE(host.cursor, (QList<bool>{true, false}));
        QCOMPARE(activeDatasets(dm), sorted(kAlwaysOpen));
        for (Dataset *ds : dm.findChildren<Dataset *>())
            QCOMPARE(ds->databaseName(), dir.path());

        // Their structures are checked against the written-out ones in
        // tst_tablestructures. Nothing but the families of the eighteen tables and the
        // engine's log.
        QSet<QString> stems;
        for (const QString &name : snapshot(dir.path()).keys())
            stems.insert(QFileInfo(name).completeBaseName().toLower());
        // The stem of the engine's log, which lies beside the tables and belongs to none of them.
        QSet<QString> expectedStems = {"swtables"};
        for (const sw::StandardTable &t : sw::standardTables())
            expectedStems.insert(QFileInfo(QString::fromStdString(t.fileName)).completeBaseName().toLower());
        QCOMPARE(stems, expectedStems);

        dm.CloseDatabase();
        QVERIFY(activeDatasets(dm).isEmpty());
        // The second opening finds the tables the first one made, so the number of prompts must
        // stay at one.
        QVERIFY(dm.OpenDatabase(dir.path()));
        QCOMPARE(prompts.records().size(), 1);
    }
    QVERIFY2(!isDatabaseOpen(dir.path()), "the data module's destruction closes every table");
}

void TestMainDataMod::closingFreesTheFolderOfWhatWindowsOpened_data()
{
    QTest::addColumn<QStringList>("openedByWindows");
    // The rows name datasets outside the nine that OpenDatabase opens itself. The check of the
    // closing order depends on this, as it splits the recorded names after the ninth.
    QTest::newRow("a letter put into the OutBox") << QStringList{"OUTBOX"};
    QTest::newRow("the Customers View's list") << QStringList{"MainCustomersView"};
    QTest::newRow("several windows") << QStringList{"MainCustomersView", "OUTBOX", "SENDBOX", "Taxes"};
}

// A dataset a window opened on demand holds the folder's engine like the nine do: after
// CloseDatabase the folder must be free for another program part (the repair run) in
// the same process.
void TestMainDataMod::closingFreesTheFolderOfWhatWindowsOpened()
{
    QFETCH(QStringList, openedByWindows);
    DataFolder dir;
    dir.createTables();
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    QVERIFY(dm.OpenDatabase(dir.path()));
    for (const QString &name : openedByWindows) {
        // Looked up as Dataset because MainCustomersView is a Query and the other names are
        // Tables.
        auto *ds = dm.findChild<Dataset *>(name);
        QVERIFY2(ds, qPrintable(name));
        ds->setDatabaseName(dir.path());
        ds->open();
    }
    QStringList closed;
    // Connected only after everything is open, so the list holds just the closings that
    // CloseDatabase causes, in the order they happen.
    for (Dataset *ds : dm.findChildren<Dataset *>())
        connect(ds, &Dataset::afterClose, this, [&closed, ds] { closed.append(ds->objectName()); });

    dm.CloseDatabase();
    const QStringList nineInOrder = {"ORDERs",       "ORDER_STATS",   "merchant",  "DocsTable",          "Shipping_LOG",
                                     "InvoiceNotes", "CustomerNotes", "CUSTOMERS", "currency_conversion"};
    // The first nine closings must come in exactly this order. What follows are the datasets
    // opened on demand, whose order is left free: with four of them the list has thirteen names
    // and the last four are compared sorted.
    QCOMPARE(closed.mid(0, nineInOrder.size()), nineInOrder);
    QCOMPARE(sorted(closed.mid(nineInOrder.size())), sorted(openedByWindows));
    QVERIFY(activeDatasets(dm).isEmpty());
    QVERIFY2(!isDatabaseOpen(dir.path()), "nothing holds the folder once the database is closed");
    pdx::Database again(QFile::encodeName(dir.path()).toStdString());  // refused while the folder is in use
    QVERIFY(again.exists("outbox.db"));
}

void TestMainDataMod::missingTableCreatedAloneWithoutNotice()
{
    DataFolder dir;
    {
        dir.createTablesExcept({"todo"});
        // Holding the database keeps one engine open over both additions. While it is held,
        // commits may exist only in the log; they reach the table files once it is released at the
        // end of the block. The snapshot below therefore has to come after the block, or the table
        // files could change later without the module having touched them.
        const auto held = dir.database();
        dir.add("customers", {{"CUSTID", 7}, {"NAME", "Ann"}});
        dir.add("orders", {{"INV", 1}, {"CUSTID", 7}});
    }
    const QMap<QString, QByteArray> before = snapshot(dir.path());
    QVERIFY(!before.contains("todo.DB"));

    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    {
        TMainDataMod dm(prompts, host);
        QVERIFY(dm.OpenDatabase(dir.path()));
        QVERIFY(prompts.records().isEmpty());
        // CUSTOMERS follows the current order, so this also needs the order's CUSTID 7 to lead to
        // the customer added above.
        QCOMPARE(dm.CUSTOMERS->fieldByName("NAME")->asString(), QStringLiteral("Ann"));
        QCOMPARE(databaseFor(dir.path())->open("todo")->recordCount(), 0u);
    }
    // Every table file stays as it was; the engine's log is not a table.
    const QMap<QString, QByteArray> after = snapshot(dir.path());
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!it.key().startsWith("swtables."))
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " changed"));
    QStringList added;
    for (const QString &name : after.keys())
        if (!before.contains(name))
            added.append(name);
    // The names come from the sorted keys of a QMap, so the four files of the new table appear in
    // this order without further sorting.
    QCOMPARE(added, (QStringList{"todo.DB", "todo.PX", "todo.XG0", "todo.YG0"}));
}

void TestMainDataMod::upgradeCheck_data()
{
    QTest::addColumn<QString>("dateField");
    QTest::addColumn<bool>("upgrade");
    // The match on the old field name is exact: "DATE" asks for an upgrade, while "date" opens
    // like the current structure.
    QTest::newRow("old structure") << "DATE" << true;
    QTest::newRow("lower case is not the old field") << "date" << false;
    QTest::newRow("current structure") << "IDATE" << false;
}

void TestMainDataMod::upgradeCheck()
{
    QFETCH(QString, dateField);
    QFETCH(bool, upgrade);
    DataFolder dir;
    {
        // Orders is left out so that the helper can create it with the date field of this row. The
        // single record added afterwards shows that an accepted table is also readable.
        dir.createTablesExcept({"orders"});
        const auto held = dir.database();
        createOrdersWithDateField(dir, dateField.toStdString());
        dir.add("orders", {{"INV", 1}});
    }
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    const bool opened = dm.OpenDatabase(dir.path());
    // Checked before the branch, since the cursor must be restored whether or not the folder is
    // accepted.
    QCOMPARE(host.cursor, (QList<bool>{true, false}));
    if (!upgrade) {
        QVERIFY(opened);
        QVERIFY(prompts.records().isEmpty());
        QCOMPARE(host.endCalls, 0);
        QCOMPARE(dm.ORDERs->fieldByName("INV")->asInteger(), 1);
        return;
    }
    // The notices are expected to show the folder with the separators of the platform, so the
    // expected text is converted in the same way before it is put into two of them.
    const QString all = QDir::toNativeSeparators(dir.path() + "/*.*");
    const QList<Record> expected = {
        {Kind::Notice,
         "UPGRADE REQUIRED:\n\nWith your Shopwarden installation you have a program called \"Shopwarden Database Repair "
         "Utility.\" This program is used to pack, repair and upgrade databases. Please run this utility before starting "
         "Shopwarden."},
        {Kind::Notice, "It is STRONGLY recommended that you back up all files in:\n\n" + all},
        {Kind::Notice, "Shopwarden will shut down now.\n\n" + all}};
    // A refused folder means a result of false, three notices in this order and one call to end
    // the program. The datasets must be closed as well, so that another program can work on the
    // folder.
    QVERIFY(!opened);
    QCOMPARE(prompts.records(), expected);
    QCOMPARE(host.endCalls, 1);
    QVERIFY(activeDatasets(dm).isEmpty());
    QVERIFY2(!isDatabaseOpen(dir.path()), "the probe of orders.db is closed");
}

void TestMainDataMod::missingFolderNoticeThenCreationError()
{
    DataFolder dir;
    // Only the parent exists. The module must not create the folder itself, so creating the first
    // table in it fails.
    const QString folder = dir.path() + "/data";
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    try {
        dm.OpenDatabase(folder);
        // Reached only if no exception came. QFAIL leaves the test at once, so the checks after
        // the handler run only for the expected error.
        QFAIL("creating the first table must fail");
    } catch (const DatasetError &e) {
        // The message has to name the table whose creation failed, here customers.DB as the first
        // one to be made.
        QVERIFY2(QString::fromUtf8(e.what()).contains("customers.DB"), e.what());
    }
    QCOMPARE(prompts.records(), (QList<Record>{{Kind::Notice, kMustCreate}}));
    QVERIFY(!QFileInfo::exists(folder));
    // The exception passes through OpenDatabase to the caller, and the cursor must nevertheless be
    // switched back on the way out.
    QCOMPARE(host.cursor, (QList<bool>{true, false}));
    QCOMPARE(host.endCalls, 0);
}

void TestMainDataMod::unreadableTable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    // Filled by a formula instead of at random, so each run sees the same bytes. The values start
    // 0, 138, 25, because 7919 leaves 138 when divided by 251 and twice that leaves 25, and the
    // pattern repeats every 251 bytes.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);
    QTest::newRow("damaged customers") << "customers.DB" << garbage;
    QTest::newRow("foreign customers") << "customers.DB" << QByteArray("CUSTID;NAME\n7;Ann\n");
    QTest::newRow("damaged orders") << "orders.DB" << garbage;
}

// The engine's error reaches the merchant as a plain message, the nine datasets are
// closed again and the damaged file is never written.
void TestMainDataMod::unreadableTable()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    DataFolder dir;
    {
        // The tables are made and the engine released before a file is overwritten, so nothing
        // holds the folder while the unreadable content goes in.
        dir.createTables();
        const auto held = dir.database();
    }
    {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // Read before the snapshot is taken. Whatever this opening leaves in the folder is then part
    // of both snapshots and is not mistaken for the module's doing.
    const QString expected = openError(dir.path(), file);
    QVERIFY(!expected.isEmpty());
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    {
        TMainDataMod dm(prompts, host);
        // Here the module catches the error, shows it and returns false, whereas the error from
        // creating a table in a missing folder is passed on to the caller.
        QVERIFY(!dm.OpenDatabase(dir.path()));
        QCOMPARE(prompts.records(), (QList<Record>{{Kind::Notice, expected}}));
        QVERIFY(activeDatasets(dm).isEmpty());
        QCOMPARE(host.endCalls, 0);
        QCOMPARE(host.cursor, (QList<bool>{true, false}));
    }
    const QMap<QString, QByteArray> after = snapshot(dir.path());
    // Only the list of names is compared for the whole folder; the bytes are compared for the
    // damaged file alone.
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after.value(file) == content);
}

void TestMainDataMod::readOnlyFolderOpensForReading_data()
{
    // True takes the write permission off the folder; false leaves the folder writable and opens
    // its engine read-only.
    QTest::addColumn<bool>("permissions");
    QTest::newRow("engine opened read-only") << false;
    QTest::newRow("folder without write permission") << true;
}

// A folder that must not or cannot be written opens for reading; writes fail with an
// error and nothing in the folder changes. A missing table then cannot be created.
void TestMainDataMod::readOnlyFolderOpensForReading()
{
    QFETCH(bool, permissions);
    if (permissions && ::geteuid() == 0)
        QSKIP("permission bits do not stop root");
    DataFolder dir;
    {
        dir.createTables();
        const auto held = dir.database();
        dir.add("coupons", {{"CODE", "SAVE5"}, {"DISCOUNT", 0.05}});
        dir.add("orders", {{"INV", 4}, {"CUSTID", 9}});
    }
    // The execute bit on a folder is what allows its files to be reached, so it belongs to both
    // the writable and the locked set of permissions.
    const auto writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto lockDown = [&] {
        if (permissions)
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    };
    // Runs on each way out, including the early return of a failed check. It is declared after the
    // folder and so runs before the folder's destructor, which needs write permission to delete
    // the files.
    const auto release = qScopeGuard([&] { QFile::setPermissions(dir.path(), writable); });
    // Holding the folder's Database makes the data module share it as it was opened.
    const auto holdFolder = [&] {
        pdx::DatabaseOptions options;
        options.readOnly = !permissions;
        // In the permission row there is nothing to hold and the pointer is null, so the module
        // opens the folder on its own. In the other row the returned handle must live as long as
        // the module under test, which is why the callers keep it in a variable.
        return permissions ? std::shared_ptr<pdx::Database>() : databaseFor(dir.path(), options);
    };

    const QMap<QString, QByteArray> before = snapshot(dir.path());
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    lockDown();
    {
        const auto held = holdFolder();
        TMainDataMod dm(prompts, host);
        QVERIFY(dm.OpenDatabase(dir.path()));
        QVERIFY(prompts.records().isEmpty());
        QCOMPARE(dm.ORDERs->fieldByName("INV")->asInteger(), 4);
        // Coupons is not among the datasets that OpenDatabase opens, so it is opened by hand.
        dm.Coupons->open();
        QCOMPARE(dm.Coupons->fieldByName("CODE")->asString(), QStringLiteral("SAVE5"));
        // The whole edit is one expression for the macro: it does not matter which of the three
        // calls throws, only that the change is refused with a DatasetError.
        QVERIFY_THROWS_EXCEPTION(DatasetError, {
            dm.Coupons->edit();
            dm.Coupons->fieldByName("DISCOUNT")->setFloat(0.1);
            dm.Coupons->post();
        });
        // If post was the call that failed, the record is still being edited; cancelling drops the
        // typed value before the module is destroyed.
        dm.Coupons->cancel();
    }
    // The full comparison leaves out no file, not even the engine's log, in contrast to
    // missingTableCreatedAloneWithoutNotice.
    QCOMPARE(snapshot(dir.path()), before);

    QFile::setPermissions(dir.path(), writable);
    for (const char *name : {"todo.DB", "todo.PX", "todo.XG0", "todo.YG0"})
        QVERIFY(QFile::remove(dir.filePath(name)));
    lockDown();
    {
        const auto held = holdFolder();
        TMainDataMod dm(prompts, host);
        // With a table missing the module has to create it, which a read-only folder does not
        // allow. The error reaches the caller and the datasets must be closed again.
        QVERIFY_THROWS_EXCEPTION(DatasetError, dm.OpenDatabase(dir.path()));
        QVERIFY(activeDatasets(dm).isEmpty());
    }
    QVERIFY(!QFileInfo::exists(dir.filePath("todo.DB")));
}

void TestMainDataMod::damageFoundAtOpeningIsReported_data()
{
    // Selects how the crashed folder is prepared. The log row damages the second of three commits,
    // so neither it nor the third is applied and the warning counts 2. The cut row loses only the
    // third record, which is no longer complete in coupons.DB.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("couponsLeft");
    QTest::addColumn<QString>("warning");
    QTest::newRow("log damaged after the first of three commits")
        << "log" << QStringList{"FIRST"} << "2 saved change(s) recorded after the damage could not be applied";
    QTest::newRow("coupons.DB cut in its last block")
        << "cut" << QStringList{"FIRST", "SECOND"} << "The table coupons.DB is damaged and can only be read";
}

// What the engine found when it opened the folder reaches the merchant once the tables
// are open, with the way to the repair utility; the tables show what could be read and
// a table that can only be read refuses changes.
void TestMainDataMod::damageFoundAtOpeningIsReported()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, couponsLeft);
    QFETCH(QString, warning);
    DataFolder dir;
    dir.createTables();
    QTemporaryDir crashed;
    {
        // The copies must be made while the database is held. When the block ends, the original
        // folder is closed normally and its coupons.DB then contains all three records, which the
        // cut case below uses.
        const auto held = dir.database();
        for (const char *code : {"FIRST", "SECOND", "THIRD"})
            dir.add("coupons", {{"CODE", QString::fromLatin1(code)}, {"DISCOUNT", 0.05}});
        // The folder as a crash would leave it: the three commits only in the log.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QVERIFY(QFile::copy(dir.filePath(name), crashed.filePath(name)));
    }
    const QString log = crashed.filePath(QStringLiteral("swtables.wal"));
    if (damage == QLatin1String("log")) {
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The first page image holding the second code is the second commit's.
        const qsizetype at = bytes.indexOf(QByteArray("SECOND\0", 7));
        // The search text includes the terminating zero, hence the explicit length of 7. A missing
        // match gives -1, which must fail here before it is used as an index.
        QVERIFY(at > 0);
        // Flips the lowest bit of the fourth letter, turning "SECOND" into "SECNND". The length
        // stays the same, so only the content of this part of the log is wrong.
        bytes[at + 3] = char(bytes[at + 3] ^ 0x01);
        // Reading moved the position to the end. Going back to the start overwrites the log in
        // place instead of appending a second copy.
        f.seek(0);
        f.write(bytes);
    } else {
        // The folder after the commits reached the files, with the last record's final
        // byte cut off coupons.DB.
        QVERIFY(QFile::remove(log));
        const QString coupons = crashed.filePath(QStringLiteral("coupons.DB"));
        // QFile::copy does not replace an existing file, so the older copy has to go first.
        QVERIFY(QFile::remove(coupons));
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("coupons.DB")), coupons));
        QFile f(coupons);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(4);
        f.close();
        // Both sizes are stored low byte first. The casts keep bytes above 127 from becoming
        // negative: the bytes 0x00 and 0x08 give 0 + 8 * 256 = 2048.
        const int recordSize = std::uint8_t(head[0]) | (std::uint8_t(head[1]) << 8);
        const int headerSize = std::uint8_t(head[2]) | (std::uint8_t(head[3]) << 8);
        // Six bytes precede the records in the data block. With a header of 2048 and records of 40
        // bytes, the three records would end at 2048 + 6 + 120 = 2174, and the file is cut to
        // 2173, so the third lacks its last byte.
        QVERIFY(QFile::resize(coupons, headerSize + 6 + 3 * recordSize - 1));
    }

    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    {
        TMainDataMod dm(prompts, host);
        QVERIFY(dm.OpenDatabase(crashed.path()));
        // Damage does not keep the folder from opening; it is reported in a single warning,
        // whichever kind it is.
        QCOMPARE(prompts.records().size(), 1);
        const Record shown = prompts.records().front();
        QCOMPARE(shown.kind, Kind::Warning);
        QVERIFY2(shown.text.contains(warning) && shown.text.contains(QStringLiteral("dbrepair")), qPrintable(shown.text));
        dm.Coupons->open();
        QStringList codes;
        for (dm.Coupons->first(); !dm.Coupons->eof(); dm.Coupons->next())
            codes << dm.Coupons->fieldByName("CODE")->asString();
        QCOMPARE(codes, couponsLeft);
        if (damage == QLatin1String("cut")) {
            // Read after the module has opened the folder, so the comparison below shows what the
            // refused edit did to the file and not what opening did.
            const QByteArray before = [&] { QFile h(crashed.filePath(QStringLiteral("coupons.DB"))); h.open(QIODevice::ReadOnly); return h.readAll(); }();
            QVERIFY_THROWS_EXCEPTION(DatasetError, {
                dm.Coupons->edit();
                dm.Coupons->fieldByName("DISCOUNT")->setFloat(0.1);
                dm.Coupons->post();
            });
            dm.Coupons->cancel();
            QFile h(crashed.filePath(QStringLiteral("coupons.DB")));
            QVERIFY(h.open(QIODevice::ReadOnly));
            QCOMPARE(h.readAll(), before);
        } else {
            // The damaged log is not thrown away: exactly one copy under a new name must remain,
            // and the warning has to name it so that it can be found.
            const QStringList kept = QDir(crashed.path()).entryList({QStringLiteral("swtables-damaged-*.wal")});
            QCOMPARE(kept.size(), 1);
            QVERIFY(shown.text.contains(kept.front()));
        }
    }
}

void TestMainDataMod::detailsFollowTheirMasters()
{
    DataFolder dir;
    {
        dir.createTables();
        const auto held = dir.database();
        // The records are spread so that each move shows a change. Orders 1 and 3 belong to
        // customer 10 with order 2 of customer 20 between them, order 2 has two shipments, only
        // order 3 has an invoice note, and order 1 has no result.
        dir.add("customers", {{"CUSTID", 10}, {"NAME", "Ann"}});
        dir.add("customers", {{"CUSTID", 20}, {"NAME", "Bob"}});
        dir.add("customersnotes", {{"CUSTID", 10}, {"NOTES", "prefers mail"}});
        dir.add("customersnotes", {{"CUSTID", 20}, {"NOTES", "calls often"}});
        dir.add("orders", {{"INV", 1}, {"CUSTID", 10}});
        dir.add("orders", {{"INV", 2}, {"CUSTID", 20}});
        dir.add("orders", {{"INV", 3}, {"CUSTID", 10}});
        dir.add("shipped_info", {{"INV", 1}, {"TRACKINGCODE", "T1"}});
        dir.add("shipped_info", {{"INV", 2}, {"TRACKINGCODE", "T2a"}});
        dir.add("shipped_info", {{"INV", 2}, {"TRACKINGCODE", "T2b"}});
        dir.add("invoice_notes", {{"INVOICE", 3}, {"NOTE", "gift"}, {"IDATE", QDate(2024, 5, 1)}});
        dir.add("invoice_result", {{"INVOICE", 2}, {"INFSTRING", "Paid"}});
        dir.add("invoice_result", {{"INVOICE", 3}, {"INFSTRING", "Pending"}});
    }
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    QVERIFY(dm.OpenDatabase(dir.path()));

    // What the detail datasets must show while the order inv is current. An empty status stands
    // for an order without a result record.
    struct Expected {
        int inv;
        QString customer;
        QString note;
        int shipments;
        int invoiceNotes;
        QString status;
    };
    // Newest invoice first.
    const QList<Expected> rows = {{3, "Ann", "prefers mail", 0, 1, "Pending"},
                                  {2, "Bob", "calls often", 2, 0, "Paid"},
                                  {1, "Ann", "prefers mail", 1, 0, ""}};
    dm.ORDERs->first();
    for (const Expected &e : rows) {
        QCOMPARE(dm.ORDERs->fieldByName("INV")->asInteger(), e.inv);
        // The folder has two customers, so a count of 1 proves that the dataset is limited to the
        // customer of the current order and not merely positioned on it.
        QCOMPARE(dm.CUSTOMERS->recordCount(), 1);
        QCOMPARE(dm.CUSTOMERS->fieldByName("NAME")->asString(), e.customer);
        QCOMPARE(dm.CustomerNotes->fieldByName("NOTES")->asString(), e.note);
        QCOMPARE(dm.Shipping_LOG->recordCount(), e.shipments);
        QCOMPARE(dm.InvoiceNotes->recordCount(), e.invoiceNotes);
        // For order 1 the dataset is empty, and reading the field must then give an empty text.
        QCOMPARE(dm.ORDER_STATS->fieldByName("INFSTRING")->asString(), e.status);
        dm.ORDERs->next();
    }
}

void TestMainDataMod::recordRules_data()
{
    // Each row appends one record with the given values. The posted column is the expected result
    // of post(), the prompts are expected in that order, and the buffer lists only those fields
    // that need checking beyond or instead of what was typed.
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QList<Record>>("prompts");
    QTest::addColumn<QVariantMap>("buffer");  // values in the record after the post

    const auto notice = [](const QString &t) { return QList<Record>{{Kind::Notice, t}}; };
    const QList<Record> none;
    const QString weightFee = "Both the weight and the fee must be defined.";
    QTest::newRow("weight without fee") << "ShipIt" << QVariantMap{{"WEIGHT", 5}} << false << notice(weightFee)
                                        << QVariantMap{};
    QTest::newRow("fee without weight") << "ShipIt" << QVariantMap{{"FEE", 2.5}} << false << notice(weightFee)
                                        << QVariantMap{};
    QTest::newRow("weight and fee") << "ShipIt" << QVariantMap{{"WEIGHT", 5}, {"FEE", 2.5}} << true << none
                                    << QVariantMap{{"WEIGHT", 5}};

    // A complete record that is accepted as it stands. The refused rows remove or replace one
    // field each, so only one rule can be the cause.
    const QVariantMap tax = {{"CODE", "ia"}, {"DT", "Iowa"}, {"TT", "state tax"}, {"P", 0.06}};
    // The map is passed by value, so the shared record stays complete for the following rows.
    const auto without = [](QVariantMap m, const QString &field) {
        m.remove(field);
        return m;
    };
    const auto with = [](QVariantMap m, const QString &field, const QVariant &v) {
        m.insert(field, v);
        return m;
    };
    QTest::newRow("tax without display text") << "Taxes" << without(tax, "DT") << false
                                              << notice("The display text can not be null.") << QVariantMap{};
    QTest::newRow("tax without type") << "Taxes" << without(tax, "TT") << false
                                      << notice("The tax type can not be null.") << QVariantMap{};
    QTest::newRow("tax without code") << "Taxes" << without(tax, "CODE") << false
                                      << notice("The tax code can not be null.") << QVariantMap{};
    // The rate must be below 1, and 1.0 itself is refused. The buffer shows that the code was
    // already upper-cased to "IA" by then, although the record is not stored.
    QTest::newRow("tax rate 1.0") << "Taxes" << with(tax, "P", 1.0) << false << notice(kRate)
                                  << QVariantMap{{"CODE", "IA"}};
    QTest::newRow("tax rate 0.999") << "Taxes" << with(tax, "P", 0.999) << true << none
                                    << QVariantMap{{"CODE", "IA"}, {"P", 0.999}};

    const QVariantMap smart = {{"TAXCODE", "gst"}, {"DISPLAY", "GST"}, {"PERCENTAGE", 0.05}};
    QTest::newRow("smart tax without code") << "SmartTaxes" << without(smart, "TAXCODE") << false
                                            << notice("The Tax Code must not be null.") << QVariantMap{};
    // Here, too, the code changes before the refusal, so the user goes on editing with "GST".
    QTest::newRow("smart tax without display, code upper-cased first")
        << "SmartTaxes" << without(smart, "DISPLAY") << false << notice("The Display Text can not be null.")
        << QVariantMap{{"TAXCODE", "GST"}};
    QTest::newRow("smart tax rate 1.0") << "SmartTaxes" << with(smart, "PERCENTAGE", 1.0) << false << notice(kRate)
                                        << QVariantMap{{"TAXCODE", "GST"}};
    QTest::newRow("smart tax stored") << "SmartTaxes" << smart << true << none << QVariantMap{{"TAXCODE", "GST"}};

    const QString couponMessage = "A coupon must have a code and a discount percentage.";
    QTest::newRow("coupon upper-cased") << "Coupons" << QVariantMap{{"CODE", "abc10"}, {"DISCOUNT", 0.1}} << true
                                        << none << QVariantMap{{"CODE", "ABC10"}};
    // Coupons work in the other order than the taxes: the rate is checked before the code is
    // upper-cased, so a refused record keeps "abc10".
    QTest::newRow("coupon discount 1.00 keeps its code")
        << "Coupons" << QVariantMap{{"CODE", "abc10"}, {"DISCOUNT", 1.0}} << false << notice(kRate)
        << QVariantMap{{"CODE", "abc10"}};
    // As a double 0.99995 is below 1, but rounded to four decimals it becomes 1.0000 and meets the
    // limit, so comparing the unrounded value would let it through.
    QTest::newRow("coupon discount rounds to 1 as money")
        << "Coupons" << QVariantMap{{"CODE", "abc10"}, {"DISCOUNT", 0.99995}} << false << notice(kRate)
        << QVariantMap{};
    // A missing discount must give the message about required fields and not the one about the
    // rate.
    QTest::newRow("coupon without discount") << "Coupons" << QVariantMap{{"CODE", "abc10"}} << false
                                             << notice(couponMessage) << QVariantMap{};
    QTest::newRow("coupon without code") << "Coupons" << QVariantMap{{"DISCOUNT", 0.1}} << false
                                         << notice(couponMessage) << QVariantMap{};

    const QString extMessage = "The Shipping Extension description can not be null.";
    QTest::newRow("extension over 100% stored after the warning")
        << "ShipItExt" << QVariantMap{{"DESCRIPTION", "Rush"}, {"PERCENTAGE", 1.5}} << true
        << QList<Record>{{Kind::Warning, kShippingWarning}} << QVariantMap{{"PERCENTAGE", 1.5}};
    // Both prompts appear, the warning about the percentage first. The missing description then
    // refuses the record.
    QTest::newRow("extension over 100% without description")
        << "ShipItExt" << QVariantMap{{"PERCENTAGE", 1.5}} << false
        << QList<Record>{{Kind::Warning, kShippingWarning}, {Kind::Notice, extMessage}} << QVariantMap{};
    QTest::newRow("extension without description") << "ShipItExt" << QVariantMap{{"FLATFEE", 4.0}} << false
                                                   << notice(extMessage) << QVariantMap{};
    QTest::newRow("extension stored") << "ShipItExt" << QVariantMap{{"DESCRIPTION", "Rush"}, {"PERCENTAGE", 0.2}}
                                      << true << none << QVariantMap{};

    const QString outboxMessage
        = "A message must contain a \"To\", \"From\" and \"Subject\" field, as well as a \"Message Body\".";
    const QVariantMap letter = {{"TO", "ann@example.com"}, {"FROM", "shop@example.com"}, {"SUBJECT", "Hello"},
                                {"BODY", "Thanks"}};
    // Every field of the letter is required, and leaving out any one of them gives the same
    // message.
    for (const char *field : {"TO", "FROM", "SUBJECT", "BODY"})
        QTest::addRow("outbox without %s", field)
            << "OUTBOX" << without(letter, field) << false << notice(outboxMessage) << QVariantMap{};
    QTest::newRow("outbox stored") << "OUTBOX" << letter << true << none << QVariantMap{};

    const QString templateMessage = "An Tessiva Template must have a \"Body\", \"Subject\" and \"From\" field.";
    const QVariantMap doc = {{"DOCNAME", "Shipped"}, {"FROM", "shop@example.com"}, {"DOCBODY", "Your order shipped"}};
    for (const char *field : {"DOCNAME", "FROM", "DOCBODY"})
        QTest::addRow("template without %s", field)
            << "DocsTable" << without(doc, field) << false << notice(templateMessage) << QVariantMap{};
    QTest::newRow("template stored") << "DocsTable" << doc << true << none << QVariantMap{};
}

void TestMainDataMod::recordRules()
{
    QFETCH(QString, dataset);
    QFETCH(QVariantMap, values);
    QFETCH(bool, posted);
    QFETCH(QList<Record>, prompts);
    QFETCH(QVariantMap, buffer);

    DataFolder dir;
    dir.createTables();
    sw::RecordingPrompts shown;
    FakeMainDataHost host;
    TMainDataMod dm(shown, host);
    QVERIFY(dm.OpenDatabase(dir.path()));
    // Drops whatever the opening may have shown, so the comparison below covers only the prompts
    // caused by the post.
    shown.clear();
    auto *ds = dm.findChild<Table *>(dataset);
    QVERIFY(ds);
    // DocsTable is open already as one of the nine; the other datasets in the rows are opened on
    // demand.
    if (!ds->isActive())
        ds->open();
    ds->append();
    for (auto it = values.begin(); it != values.end(); ++it)
        ds->fieldByName(it.key())->setValue(it.value());

    // A refused record is reported through the return value and the prompt, not by an exception.
    QCOMPARE(ds->post(), posted);
    QCOMPARE(shown.records(), prompts);
    // After a refusal the record stays in insert state, so the typed values are kept and can be
    // corrected.
    QCOMPARE(ds->state(), posted ? DatasetState::Browse : DatasetState::Insert);
    // What was typed stays, except what the rule changed.
    QVariantMap expected = values;
    // Inserting a map replaces the values of keys present in both. With "ia" typed and "IA" in the
    // buffer column, "IA" is expected, while the other fields keep what was typed.
    expected.insert(buffer);
    // Compared as text, because the value a field returns need not have the same variant type as
    // the one the row gave it.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(ds->fieldByName(it.key())->value().toString(), it.value().toString());

    if (!posted)
        ds->cancel();
    // The count is taken after cancelling and refreshing. The tables started empty, so 1 or 0
    // tells whether the record was really stored.
    ds->refresh();
    QCOMPARE(ds->recordCount(), posted ? 1 : 0);
}

void TestMainDataMod::undatedNotesAndShipmentsGetToday_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("textField");
    QTest::addColumn<QDate>("date");
    // An invalid QDate stands for a date the user did not enter; the test then leaves the field
    // untouched.
    QTest::newRow("order note without date") << "InvoiceNotes" << "NOTE" << QDate();
    QTest::newRow("order note with date") << "InvoiceNotes" << "NOTE" << QDate(2023, 2, 28);
    QTest::newRow("shipment without date") << "Shipping_LOG" << "TRACKINGCODE" << QDate();
    QTest::newRow("shipment with date") << "Shipping_LOG" << "TRACKINGCODE" << QDate(2023, 2, 28);
}

void TestMainDataMod::undatedNotesAndShipmentsGetToday()
{
    QFETCH(QString, dataset);
    QFETCH(QString, textField);
    QFETCH(QDate, date);
    DataFolder dir;
    {
        dir.createTables();
        const auto held = dir.database();
        // The only order, and therefore the current one when the note or shipment is added below
        // it.
        dir.add("orders", {{"INV", 42}});
    }
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    QVERIFY(dm.OpenDatabase(dir.path()));
    auto *ds = dm.findChild<Table *>(dataset);
    ds->append();
    ds->fieldByName(textField)->setString("first");
    if (date.isValid())
        ds->fieldByName("IDATE")->setDate(date);
    // The date is read before and after the post, because midnight may pass in between. The stored
    // date may then be either of the two.
    const QDate before = QDate::currentDate();
    QVERIFY(ds->post());
    const QDate after = QDate::currentDate();
    QVERIFY(prompts.records().isEmpty());
    ds->refresh();
    QCOMPARE(ds->recordCount(), 1);
    const QDate stored = ds->fieldByName("IDATE")->asDate();
    if (date.isValid())
        QCOMPARE(stored, date);
    else
        QVERIFY2(stored == before || stored == after, qPrintable(stored.toString(Qt::ISODate)));
    // The test never sets the order number: the new record must take it from the current order.
    // The two tables name that field differently.
    QCOMPARE(ds->fieldByName(dataset == "InvoiceNotes" ? "INVOICE" : "INV")->asInteger(), 42);
}

void TestMainDataMod::merchantAccountsTakeIdenticalRecords()
{
    DataFolder dir;
    dir.createTables();
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    QVERIFY(dm.OpenDatabase(dir.path()));
    // The table has no primary key, so the second, identical record must be accepted as well and
    // not refused as a duplicate.
    for (int i = 0; i < 2; ++i) {
        dm.merchant->append();
        dm.merchant->fieldByName("ACCOUNT")->setString("Main bank");
        dm.merchant->fieldByName("PHONE")->setString("555-0100");
        QVERIFY(dm.merchant->post());
    }
    dm.merchant->refresh();
    QCOMPARE(dm.merchant->recordCount(), 2);
}

void TestMainDataMod::ordersViewButtons_data()
{
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<bool>("popUp");
    QTest::addColumn<bool>("others");
    // The pop-up button depends on the payment method containing "Credit Card" in exactly this
    // case, at any position. The other buttons only need an order to be there.
    QTest::newRow("credit card by phone") << QStringList{"Credit Card by Phone"} << true << true;
    QTest::newRow("remote credit card") << QStringList{"Remote Credit Card"} << true << true;
    QTest::newRow("mail payment") << QStringList{"Mail Payment"} << false << true;
    QTest::newRow("letter case counts") << QStringList{"credit card"} << false << true;
    QTest::newRow("no orders") << QStringList{} << false << false;
}

void TestMainDataMod::ordersViewButtons()
{
    QFETCH(QStringList, methods);
    QFETCH(bool, popUp);
    QFETCH(bool, others);
    DataFolder dir;
    {
        dir.createTables();
        const auto held = dir.database();
        for (int i = 0; i < methods.size(); ++i)
            dir.add("orders", {{"INV", i + 1}, {"METHOD", methods[i]}});
    }
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    // Set before the folder is opened, since the first update of the buttons is expected from
    // opening. While the view is inactive, no handler is called.
    host.ordersActive = true;
    TMainDataMod dm(prompts, host);
    QHash<QString, bool> state;
    // An entry appears in the hash only when its handler runs, so the size of 4 checked below
    // shows that each button was updated, also those set to false.
    for (const char *caption : {kCreditCardPopUpButton, kActivitiesButton, kNotesButton, kProfileButton})
        dm.ordersViewButtons().add(caption, [&state, caption](bool on) { state[caption] = on; });
    QVERIFY(dm.OpenDatabase(dir.path()));
    QCOMPARE(state.size(), 4);
    QCOMPARE(state[kCreditCardPopUpButton], popUp);
    QCOMPARE(state[kActivitiesButton], others);
    QCOMPARE(state[kNotesButton], others);
    QCOMPARE(state[kProfileButton], others);

    // Without an order there is no record whose method could be edited.
    if (methods.isEmpty())
        return;
    // The edit is not posted: the button must follow the value while it is still in the record
    // buffer. The new method is chosen to turn the expected state around, "Check" where the button
    // was on and "Credit Card" where it was off.
    dm.ORDERs->edit();
    dm.ORDERs->fieldByName("METHOD")->setString(popUp ? "Check" : "Credit Card");
    QCOMPARE(state[kCreditCardPopUpButton], !popUp);
}

void TestMainDataMod::ordersViewButtonsOnlyWhileActive()
{
    DataFolder dir;
    {
        dir.createTables();
        const auto held = dir.database();
        dir.add("orders", {{"INV", 1}, {"METHOD", "Credit Card"}});
        dir.add("orders", {{"INV", 2}, {"METHOD", "Mail Payment"}});
    }
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    TMainDataMod dm(prompts, host);
    int calls = 0;
    // Stands for the window that owns the handler. It is held by a pointer so that it can be
    // destroyed while the module lives on.
    auto view = std::make_unique<QObject>();
    dm.ordersViewButtons().add(kCreditCardPopUpButton, view.get(), [&calls](bool) { ++calls; });
    QVERIFY(dm.OpenDatabase(dir.path()));
    // Neither opening nor moving may call the handler, because the host does not report the orders
    // view as active yet.
    dm.ORDERs->next();
    QCOMPARE(calls, 0);

    host.ordersActive = true;
    dm.ORDERs->first();
    QCOMPARE(calls, 1);
    // The handler is tied to this object and must go with it. The next move changes the current
    // order, yet the count has to stay at 1.
    view.reset();
    dm.ORDERs->next();
    QCOMPARE(calls, 1);
}

void TestMainDataMod::customersViewButtons_data()
{
    QTest::addColumn<QList<QVariantMap>>("customers");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<bool>("buildList");
    QTest::newRow("empty result") << QList<QVariantMap>{} << false << false;
    QTest::newRow("one customer") << QList<QVariantMap>{{{"CUSTID", 5}, {"NAME", "Ann"}}} << true << true;
    // Tells the two buttons apart: building a list needs only a customer in the result, while the
    // profile also needs a customer number.
    QTest::newRow("customer without number") << QList<QVariantMap>{{{"NAME", "Ann"}}} << false << true;
}

void TestMainDataMod::customersViewButtons()
{
    QFETCH(QList<QVariantMap>, customers);
    QFETCH(bool, profile);
    QFETCH(bool, buildList);
    DataFolder dir;
    {
        dir.createTables();
        const auto held = dir.database();
        for (const QVariantMap &c : customers) {
            DataFolder::Values values;
            // The rows use QVariantMap because it can be a test column; DataFolder takes a list of
            // name and value pairs, so each map is converted.
            for (auto it = c.begin(); it != c.end(); ++it)
                values.append({it.key(), it.value()});
            dir.add("customers", values);
        }
    }
    sw::RecordingPrompts prompts;
    FakeMainDataHost host;
    host.customersActive = true;
    TMainDataMod dm(prompts, host);
    QHash<QString, bool> state;
    for (const char *caption : {kProfileButton, kBuildListButton})
        dm.customersViewButtons().add(caption, [&state, caption](bool on) { state[caption] = on; });
    QVERIFY(dm.OpenDatabase(dir.path()));
    // OpenDatabase does not open this query, so the test does it as the view would. An empty
    // result must also update both buttons, as the size of 2 shows.
    dm.MainCustomersView->open();
    QCOMPARE(state.size(), 2);
    QCOMPARE(state[kProfileButton], profile);
    QCOMPARE(state[kBuildListButton], buildList);
}

// Starts the tests with a QCoreApplication, so no display is needed. The include after it brings
// in the meta-object code for the class, which is required because the class with Q_OBJECT is
// defined in a source file.
QTEST_GUILESS_MAIN(TestMainDataMod)
#include "tst_maindatamod.moc"

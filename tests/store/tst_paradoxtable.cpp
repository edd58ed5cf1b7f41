#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/table.h"
#include "store/paradox/tableimpl.h"
#include "store/schema/tabledefs.h"

#include <QtTest>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

using namespace sw::pdx;

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

// Reads the file past the pager, so changes made through an open Database need a checkpoint()
// before they can be relied on here.
QByteArray fileBytes(const std::filesystem::path &p)
{
    QFile f(QString::fromStdString(p.string()));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Joins the problems found into one failure message. It returns void since QVERIFY2 leaves with a
// plain return, which ends this helper and not the calling test.
void expectSound(Table &t)
{
    const std::vector<std::string> problems = t.verify();
    std::string all;
    for (const std::string &p : problems)
        all += p + "\n";
    QVERIFY2(problems.empty(), all.c_str());
}

// A keyed table with small blocks so a few thousand rows need splits and a
// multi-level primary index.
TableDef smallKeyed(bool withIndexes)
{
    TableDef def;
    def.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 40}, {"AMOUNT", FieldType::Money, 0},
                  {"WHEN", FieldType::Timestamp, 0}};
    // The flags stand for primary, unique, descending and case-insensitive, in that order.
    def.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false}};
    if (withIndexes) {
        def.indexes.push_back({"BYNAME", {"NAME"}, false, false, false, true});
        def.indexes.push_back({"NEWEST", {"WHEN"}, false, false, true, true});
        def.indexes.push_back({"AMOUNT", {"AMOUNT"}, false, false, false, false});
    }
    // A record takes 4 + 40 + 8 + 8 = 60 bytes, so 16 fit into 1024 bytes after the 6-byte block
    // header. Larger blocks would keep the tests below from reaching splits and a second index
    // level.
    def.blockSize = 1024;
    def.indexBlockSize = 1024;
    return def;
}

// The order of the values must follow the fields of smallKeyed(). Times are in milliseconds.
Row smallRow(int id, const std::string &name, double amount, double when)
{
    return {Value::fromInt(id), Value::fromText(name), Value::fromDouble(amount), Value::fromTimestamp(when)};
}

// The cursor starts before the first record, so an empty table gives an empty list. `field` is the
// position of the ID, or of whatever number is to be collected.
std::vector<int> idsInOrder(Table &t, const Order &order, int field)
{
    std::vector<int> ids;
    auto c = t.cursor(order);
    while (c->next())
        ids.push_back(int(c->value(field).toInt()));
    return ids;
}

}  // namespace

class TestParadoxTable : public QObject
{
    Q_OBJECT

private slots:
    void standardTablesCreateAndReadBack();
    void ordersWithItsFourIndexes();
    void blockSizeFollowsRecordAndHint_data();
    void blockSizeFollowsRecordAndHint();
    void cacheBudgetFollowsOptionsAndTables();
    void keyedInsertsSplitAndStayOrdered_data();
    void keyedInsertsSplitAndStayOrdered();
    void deleteAndUpdateKeepStructure();
    void secondaryOrders();
    void seekExactAndNearest();
    void unkeyedKeepsInsertionOrderAndDuplicates();
    void autoIncNeverReused();
    void keyViolationChangesNothing();
    void memoValues_data();
    void memoValues();
    void memoFileLayoutAndReuse();
    void bookmarksSurviveOtherCursors();
    void transactionsRollBack();
    void indexEntriesWaitInATransaction_data();
    void indexEntriesWaitInATransaction();
    void updatedEntriesWaitInATransaction_data();
    void updatedEntriesWaitInATransaction();
    void headersCountEveryKeptChange();
    void cursorUpdateStaysOnItsRecord_data();
    void cursorUpdateStaysOnItsRecord();
    void fieldChangesMatchWholeRows_data();
    void fieldChangesMatchWholeRows();
    void renameFieldKeepsRecords();
    void alphaIsCutAndFiltersIgnoreCase();
    void caseInsensitiveNames();
};

// Creates the tables in one Database and checks them in a second one, so the checks rest on what
// the files hold and not on definitions still in memory.
void TestParadoxTable::standardTablesCreateAndReadBack()
{
    QTemporaryDir dir;
    {
        Database db(pathOf(dir));
        for (const sw::StandardTable &st : sw::standardTables())
            db.create(st.fileName, st.definition);
    }
    Database db(pathOf(dir));
    QCOMPARE(int(sw::standardTables().size()), 18);
    for (const sw::StandardTable &st : sw::standardTables()) {
        auto t = db.open(st.fileName);
        QCOMPARE(t->level(), 7);
        QCOMPARE(t->codePage(), 1252);
        QCOMPARE(t->sortOrderId(), std::string("DBWINUS0"));
        // Names, types, widths and indexes are checked against the written-out
        // structures in tst_tablestructures; here what the engine makes of them.
        for (std::size_t i = 0; i < t->indexes().size(); ++i) {
            const IndexInfo &info = t->indexes()[i];
            // Secondary indexes are numbered by their position in the list, so the first of
            // orders.DB is stored in orders.XG0.
            QCOMPARE(info.fileName, std::filesystem::path(st.fileName).stem().string() + ".XG" + std::to_string(i));
            QVERIFY(info.maintained && info.usable);
        }
        QCOMPARE(t->recordCount(), 0u);
        QVERIFY(t->writable());
        expectSound(*t);
    }
    QCOMPARE(db.open("orders")->blockSize(), 32768);
    QCOMPARE(db.open("customers")->blockSize(), 32768);
    QCOMPARE(db.open("coupons")->blockSize(), 2048);
    QCOMPARE(db.open("invoice_notes")->blockSize(), 16384);
    QCOMPARE(db.open("customersnotes")->blockSize(), 2048);
    QVERIFY(std::filesystem::exists(pathOf(dir) / "customersnotes.MB"));
    // A table without a primary index gets no PX file.
    QVERIFY(!std::filesystem::exists(pathOf(dir) / "merchantaccounts.PX"));

    // Header bytes the BDE checks: 0x0C version, data-header stamp, marker words.
    const QByteArray orders = fileBytes(pathOf(dir) / "orders.DB");
    // Just the header: an empty table has no data blocks.
    QCOMPARE(orders.size(), 2048);
    QCOMPARE(quint8(orders[0x04]), quint8(0));
    // The block size in KiB, 32768 / 1024.
    QCOMPARE(quint8(orders[0x05]), quint8(32));
    QCOMPARE(quint8(orders[0x39]), quint8(0x0C));
    QCOMPARE(orders.mid(0x58, 4).toHex(), QByteArray("0c010c01"));
    QCOMPARE(orders.mid(0x25, 4).toHex(), QByteArray("00ff00ff"));
    QCOMPARE(orders.mid(0x3E, 2).toHex(), QByteArray("1f0f"));
    QCOMPARE(quint8(orders[0x56]), quint8(0x20));
    QCOMPARE(orders.mid(0x6A, 2).toHex(), QByteArray("e404"));
    // Stored low byte first. The sum below is 916, or 0x394, so the bytes are 94 and 03.
    const int realSize = quint8(orders[0x51]) | (quint8(orders[0x52]) << 8);
    QCOMPARE(realSize, 0x78 + 8 * 34 + 4 + 261 + 250 + 9);
    const QByteArray px = fileBytes(pathOf(dir) / "orders.PX");
    QCOMPARE(quint8(px[0x04]), quint8(1));
    // An index record here is the 4-byte INV key and 6 bytes more.
    QCOMPARE(quint8(px[0x00]), quint8(10));
    QCOMPARE(quint8(px[0x58]), quint8(0x04));
    const QByteArray xg = fileBytes(pathOf(dir) / "orders.XG0");
    QCOMPARE(quint8(xg[0x04]), quint8(8));
    QCOMPARE(quint8(xg[0x55]), quint8(0x11));
    QCOMPARE(quint8(xg[0x2C]), quint8(0xFF));
}

// Fills the orders table with 1500 invoices, numbered 1001 to 2500, re-marks 200 random picks and
// then walks three of the secondary indexes to see that inserts and updates kept them in order.
void TestParadoxTable::ordersWithItsFourIndexes()
{
    // Real block sizes: new invoices arrive at the front of the descending indexes,
    // which must stay cheap and sound over many batches.
    QTemporaryDir dir;
    Database db(pathOf(dir));
    const sw::StandardTable *st = sw::findStandardTable("orders.db");
    auto t = db.create(st->fileName, st->definition);
    const int inv = t->requireField("INV"), cust = t->requireField("CUSTID"), idate = t->requireField("IDATE"),
              marked = t->requireField("LASTMARKED"), state = t->requireField("ORDERSTATE");
    std::mt19937 rng(3);
    // One row is reused for the inserts; the fields not set in the loop stay null.
    Row row(t->fields().size());
    const int n = 1500;
    for (int i = 1; i <= n; ++i) {
        row[std::size_t(inv)] = Value::fromInt(1000 + i);
        row[std::size_t(cust)] = Value::fromInt(int(rng() % 300));
        // One minute later per invoice, so the newest date belongs to the highest number.
        row[std::size_t(idate)] = Value::fromTimestamp(63e12 + i * 60000.0);
        row[std::size_t(marked)] = Value::fromTimestamp(63e12 + i * 60000.0);
        row[std::size_t(state)] = Value::fromText("New");
        t->insert(row);
    }
    // Marking orders moves them to the front of MODS.
    auto c = t->cursor();
    for (int k = 0; k < 200; ++k) {
        QVERIFY(c->seek({Value::fromInt(1000 + 1 + int(rng() % n))}));
        Row r = t->row(c->record());
        // Above any first mark, which ends at 63e12 + 1500 * 60000 = 63.09e12, and rising with k,
        // so the latest marked order leads MODS.
        r[std::size_t(marked)] = Value::fromTimestamp(64e12 + k * 1000.0);
        r[std::size_t(state)] = Value::fromText("Shipped");
        c->update(r);
    }
    expectSound(*t);
    auto byInvDate = t->cursor(Order::byIndex("INVDATE"));
    // INVDATE is descending, so it starts at invoice 2500 and counts down by one without a gap to
    // 1001.
    int expected = 1000 + n, count = 0;
    while (byInvDate->next()) {
        QCOMPARE(int(byInvDate->value(inv).toInt()), expected--);
        ++count;
    }
    QCOMPARE(count, n);
    auto mods = t->cursor(Order::byIndex("MODS"));
    QVERIFY(mods->first());
    QCOMPARE(mods->value(state).text(), std::string("Shipped"));
    // The update with k = 199 came last, so no later one can have replaced its time.
    QCOMPARE(mods->value(marked).timestampMs(), 64e12 + 199 * 1000.0);
    auto byCustomer = t->cursor(Order::byFields({"CUSTID"}));
    QVERIFY(byCustomer->seek({Value::fromInt(7)}));
    // hasRecord() comes first because the walk may run off the end, where there is no value to
    // read.
    while (byCustomer->hasRecord() && byCustomer->value(cust).toInt() == 7)
        byCustomer->next();
}

// The expected sizes hold eight records after the 6-byte block header. One Alpha field makes 259
// bytes, and 8 * 259 = 2072 no longer fits into 2048. Six make 1534, so eight need 12272 bytes and
// thus 16384. Twenty make 5104, for which eight would need 40832, and the size stops at 32768. The
// large hint raises the six-field case to 32768 as well.
void TestParadoxTable::blockSizeFollowsRecordAndHint_data()
{
    QTest::addColumn<int>("alphaFields");  // 255-byte Alpha fields after a Long key
    QTest::addColumn<int>("expectedRecords");
    QTest::addColumn<int>("blockSize");
    QTest::newRow("small records") << 0 << 0 << 2048;
    QTest::newRow("eight records fill 2 KiB") << 1 << 0 << 4096;
    QTest::newRow("large records, small hint") << 6 << 1000 << 16384;
    QTest::newRow("large records, large hint") << 6 << 1000000 << 32768;
    QTest::newRow("too large for eight") << 20 << 0 << 32768;
}

// The block size follows the hint and the record size alike: a table of large records
// created with a small hint still gets blocks of several records.
void TestParadoxTable::blockSizeFollowsRecordAndHint()
{
    QFETCH(int, alphaFields);
    QFETCH(int, expectedRecords);
    QFETCH(int, blockSize);
    QTemporaryDir dir;
    Database db(pathOf(dir));
    TableDef def;
    def.fields = {{"ID", FieldType::Long, 0}};
    for (int i = 0; i < alphaFields; ++i)
        def.fields.push_back({"TEXT" + std::to_string(i), FieldType::Alpha, 255});
    def.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false}};
    def.expectedRecords = std::uint32_t(expectedRecords);
    const auto t = db.create("t", def);
    QCOMPARE(t->blockSize(), blockSize);
}

// Without a configured size the block cache takes its floor for small tables; a
// configured size is kept as given. The Pager keeps what the cache leaves of the working
// budget for a transaction's changed pages, never less than its floor, and a limit set
// on the Pager by hand survives opening tables and commits.
void TestParadoxTable::cacheBudgetFollowsOptionsAndTables()
{
    QTemporaryDir automatic, fixed, large, byHand;
    {
        Database db(pathOf(automatic));
        const auto t = db.create("t", smallKeyed(true));
        QCOMPARE(t->impl().ctx.cache.budget(), kAutoCacheFloor);
        QCOMPARE(db.pager().memoryLimit(), kWorkingBudget - kAutoCacheFloor);
    }
    {
        DatabaseOptions options;
        options.cacheBytes = 5u << 20;
        Database db(pathOf(fixed), options);
        const auto t = db.create("t", smallKeyed(true));
        QCOMPARE(t->impl().ctx.cache.budget(), std::size_t(5u << 20));
        QCOMPARE(db.pager().memoryLimit(), kWorkingBudget - (5u << 20));
    }
    {
        DatabaseOptions options;
        options.cacheBytes = 64u << 20;
        Database db(pathOf(large), options);
        db.create("t", smallKeyed(true));
        QCOMPARE(db.pager().memoryLimit(), kPagerMemoryFloor);
    }
    Database db(pathOf(byHand));
    db.pager().setMemoryLimit(48 * 1024);
    const auto t = db.create("t", smallKeyed(true));
    t->insert({Value::fromInt(1)});
    QCOMPARE(db.pager().memoryLimit(), std::size_t(48 * 1024));
}

// Rising keys append at the end, falling keys go in at the front and random ones split blocks
// anywhere, so the three rows reach different split positions.
void TestParadoxTable::keyedInsertsSplitAndStayOrdered_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("ascending") << "ascending";
    QTest::newRow("descending") << "descending";
    QTest::newRow("random") << "random";
}

// Inserts 3000 records in the given pattern and compares the primary order with the sorted IDs.
// The IDs are 1, 4, 7 up to 8998, and names repeat after 97, so BYNAME has many equal entries.
void TestParadoxTable::keyedInsertsSplitAndStayOrdered()
{
    QFETCH(QString, pattern);
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("items", smallKeyed(true));
    const int n = 3000;
    std::vector<int> ids(n);
    for (int i = 0; i < n; ++i)
        ids[std::size_t(i)] = i * 3 + 1;
    if (pattern == "descending")
        std::reverse(ids.begin(), ids.end());
    if (pattern == "random")
        std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
    for (int id : ids)
        t->insert(smallRow(id, "name" + std::to_string(id % 97), id * 0.5, 1e12 + id * 1000.0));
    QCOMPARE(t->recordCount(), std::uint32_t(n));
    expectSound(*t);
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(idsInOrder(*t, Order::primary(), 0), sorted);
    // At 16 records a block the data needs at least 188 blocks. A PX entry takes 10 bytes, 101 to
    // a block, so one level can't hold them.
    QVERIFY(t->impl().pxFile->header().indexLevels >= 2);

    auto c = t->cursor();
    QVERIFY(c->last());
    QCOMPARE(int(c->value(0).toInt()), sorted.back());
    QVERIFY(c->prior());
    QCOMPARE(int(c->value(0).toInt()), sorted[sorted.size() - 2]);
}

// Changes the table and a plain set side by side, then compares them. A third of the rounds move a
// record to a new key, the others delete one; IDs that are gone already are skipped.
void TestParadoxTable::deleteAndUpdateKeepStructure()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("items", smallKeyed(true));
    std::set<int> model;
    for (int i = 0; i < 2000; ++i) {
        t->insert(smallRow(i, "n" + std::to_string(i), i, 1e12 + i));
        model.insert(i);
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        const int id = int(rng() % 2000);
        Record r;
        if (round % 3 == 0) {
            if (t->find({Value::fromInt(id)}, r)) {
                // Unique by construction: each round happens once, and 5000 and up lies above the
                // 2000 IDs inserted first, so a move can't hit an existing key.
                const int moved = 5000 + round;
                // A bookmark of this table is the stored primary key, which is the first 4 bytes
                // of the record, the Long ID.
                t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}}, smallRow(moved, "moved", -1, 5e12));
                model.erase(id);
                model.insert(moved);
            }
        } else if (t->find({Value::fromInt(id)}, r)) {
            t->remove(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}});
            model.erase(id);
        }
    }
    QCOMPARE(t->recordCount(), std::uint32_t(model.size()));
    expectSound(*t);
    QCOMPARE(idsInOrder(*t, Order::primary(), 0), std::vector<int>(model.begin(), model.end()));

    // Deleting everything returns the files to the empty state.
    auto c = t->cursor();
    // first() fails once no record is left, which ends the loop. Taking from the front empties
    // block after block.
    while (c->first())
        c->remove();
    QCOMPARE(t->recordCount(), 0u);
    // Back to the 2048-byte header, so the freed blocks were given up and not kept for reuse.
    QCOMPARE(db.pager().fileSize(db.pager().openFile("items.DB")), std::uint64_t(2048));
    expectSound(*t);
    // An emptied table must take a first record again, just like a new one.
    t->insert(smallRow(1, "again", 1, 1));
    QCOMPARE(t->recordCount(), 1u);
    expectSound(*t);
}

// Walks the name, time and amount indexes of 600 records, then changes one record and looks for it
// at the head of two of them.
void TestParadoxTable::secondaryOrders()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("items", smallKeyed(true));
    const std::vector<std::string> names = {"bravo", "Alpha", "charlie", "ALPHA", "delta", "Bravo"};
    // Letter case is mixed so that different spellings fold to one name: ID 1 is "Alpha1" and ID
    // 15 "ALPHA1". They must stand together, ID 1 first.
    for (int i = 0; i < 600; ++i)
        t->insert(smallRow(i, names[std::size_t(i) % names.size()] + std::to_string(i % 7), (i * 37) % 101, 1e12 + (i * 7919) % 1000));
    expectSound(*t);

    // Case-insensitive ascending: names compare folded, ties by primary key.
    std::vector<std::pair<std::string, int>> expect;
    auto c = t->cursor(Order::byIndex("byname"));
    std::string previous;
    int previousId = -1;
    int count = 0;
    while (c->next()) {
        std::string folded = c->value(1).text();
        for (char &ch : folded)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        const int id = int(c->value(0).toInt());
        QVERIFY(folded > previous || (folded == previous && id > previousId));
        previous = folded;
        previousId = id;
        ++count;
    }
    QCOMPARE(count, 600);

    // Descending timestamp index: newest first.
    auto n = t->cursor(Order::byIndex("NEWEST"));
    double last = 1e300;
    count = 0;
    while (n->next()) {
        const double w = n->value(3).timestampMs();
        QVERIFY(w <= last);
        last = w;
        ++count;
    }
    QCOMPARE(count, 600);

    // Choosing an order by its fields.
    auto byAmount = t->cursor(Order::byFields({"AMOUNT"}));
    double amount = -1;
    while (byAmount->next()) {
        QVERIFY(byAmount->value(2).toDouble() >= amount);
        amount = byAmount->value(2).toDouble();
    }
    // No index covers these two fields together, and an order without an index is refused instead
    // of being sorted on the fly.
    QVERIFY_THROWS_EXCEPTION(TableError, t->cursor(Order::byFields({"NAME", "AMOUNT"})));
    QVERIFY_THROWS_EXCEPTION(TableError, t->cursor(Order::byIndex("NOPE")));

    // Index order survives updates and deletes.
    Record r;
    QVERIFY(t->find({Value::fromInt(10)}, r));
    // The key stays 10 while name, amount and time change, so the old index entries must go and
    // new ones take their place. 9e12 is later than the other times, and "aaaa" sorts before
    // "alpha0".
    t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}}, smallRow(10, "aaaa", 1, 9e12));
    auto first = t->cursor(Order::byIndex("NEWEST"));
    QVERIFY(first->first());
    QCOMPARE(first->value(0).toInt(), 10);
    auto byName = t->cursor(Order::byIndex("BYNAME"));
    QVERIFY(byName->first());
    QCOMPARE(byName->value(1).text(), std::string("aaaa"));
    expectSound(*t);
}

// Seeks with part of a two-field key and with all of it. AutoInc runs on across invoices: 10 gets
// IDs 1 to 3, 20 gets 4 to 6, 30 gets 7 to 9.
void TestParadoxTable::seekExactAndNearest()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    TableDef def;
    def.fields = {{"INVOICE", FieldType::Long, 0}, {"ID", FieldType::AutoInc, 0}, {"NOTE", FieldType::Alpha, 20}};
    def.indexes = {{"PrimaryIndex", {"INVOICE", "ID"}, true, true, false, false}};
    auto t = db.create("notes", def);
    for (int inv = 10; inv <= 50; inv += 10)
        for (int k = 0; k < 3; ++k)
            t->insert({Value::fromInt(inv), Value(), Value::fromText("n")});
    auto c = t->cursor();
    // With INVOICE alone the cursor lands on the first record of that invoice, here ID 7.
    QVERIFY(c->seek({Value::fromInt(30)}));
    QCOMPARE(c->value(0).toInt(), 30);
    QCOMPARE(c->value(1).toInt(), 7);
    QVERIFY(!c->seek({Value::fromInt(35)}));
    // Nearest takes the next higher key when there is no exact one, so 35 finds 40. Nothing
    // follows 99, so that seek fails and leaves the cursor at the end.
    QVERIFY(c->seek({Value::fromInt(35)}, SeekMode::Nearest));
    QCOMPARE(c->value(0).toInt(), 40);
    QVERIFY(!c->seek({Value::fromInt(99)}, SeekMode::Nearest));
    QVERIFY(c->eof());
    QVERIFY(c->seek({Value::fromInt(20), Value::fromInt(6)}));
    QCOMPARE(c->value(1).toInt(), 6);
    Record r;
    QVERIFY(t->find({Value::fromInt(50)}, r));
    QVERIFY(!t->find({Value::fromInt(51)}, r));
}

// Without a primary index equal records may repeat and new ones go to the end, so the order of
// insertion is the order of reading.
void TestParadoxTable::unkeyedKeepsInsertionOrderAndDuplicates()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    const sw::StandardTable *st = sw::findStandardTable("merchantaccounts");
    QVERIFY(st);
    auto t = db.create(st->fileName, st->definition);
    const Row same = {Value::fromText("acct"), Value::fromText("555"), Value::fromText("42"), Value::fromText("c")};
    t->insert(same);
    t->insert(same);
    for (int i = 0; i < 200; ++i)
        t->insert({Value::fromText("a" + std::to_string(i)), Value(), Value(), Value()});
    QCOMPARE(t->recordCount(), 202u);
    auto c = t->cursor();
    QVERIFY(c->next());
    QVERIFY(c->next());
    QCOMPARE(c->value(0).text(), std::string("acct"));
    QVERIFY(c->next());
    QCOMPARE(c->value(0).text(), std::string("a0"));
    // The cursor moves on to the follower of the removed record, so "a1" is current without a call
    // to next().
    c->remove();
    QCOMPARE(c->value(0).text(), std::string("a1"));
    QVERIFY(c->first());
    // An update keeps the record's place: the second "acct" still follows it.
    c->update({Value::fromText("changed"), Value(), Value(), Value()});
    QCOMPARE(c->value(0).text(), std::string("changed"));
    QVERIFY(c->next());
    QCOMPARE(c->value(0).text(), std::string("acct"));
    QCOMPARE(t->recordCount(), 201u);
    expectSound(*t);
}

// The counter is kept in the table, so deleting the record with the highest number, even with the
// Database closed afterwards, doesn't free that number.
void TestParadoxTable::autoIncNeverReused()
{
    QTemporaryDir dir;
    {
        Database db(pathOf(dir));
        const sw::StandardTable *st = sw::findStandardTable("currency_conversion.db");
        auto t = db.create(st->fileName, st->definition);
        for (int i = 0; i < 5; ++i)
            t->insert({Value(), Value::fromText("x"), Value::fromText("$"), Value::fromDouble(1)});
        auto c = t->cursor();
        QVERIFY(c->last());
        QCOMPARE(c->value(0).toInt(), 5);
        c->remove();
        // Record 5 is gone but the counter stays at 5, so the next record after reopening gets 6.
        QCOMPARE(t->lastAutoInc(), 5u);
    }
    Database db(pathOf(dir));
    auto t = db.open("CURRENCY_CONVERSION");
    // The 2 given here is ignored: without keepAutoInc the counter decides.
    t->insert({Value::fromInt(2), Value::fromText("y"), Value(), Value()});
    auto c = t->cursor();
    QVERIFY(c->last());
    QCOMPARE(c->value(0).toInt(), 6);
    InsertOptions keep;
    keep.keepAutoInc = true;
    // With keepAutoInc the given number is stored, and the counter rises to it so that 41 comes
    // next.
    t->insert({Value::fromInt(40), Value::fromText("copy"), Value(), Value()}, keep);
    QCOMPARE(t->lastAutoInc(), 40u);
    t->insert({Value(), Value::fromText("next"), Value(), Value()});
    QVERIFY(c->last());
    QCOMPARE(c->value(0).toInt(), 41);
}

// Tries three refused changes and compares the files byte for byte before and after. A change
// stopped halfway, say with the record stored but an index entry missing, would show up in one of
// them.
void TestParadoxTable::keyViolationChangesNothing()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    TableDef def = smallKeyed(true);
    def.indexes.push_back({"UNIQUEWHEN", {"WHEN"}, false, true, false, false});
    auto t = db.create("items", def);
    for (int i = 0; i < 300; ++i)
        t->insert(smallRow(i, "x", i, 1e12 + i));
    db.pager().checkpoint();
    std::vector<QByteArray> before;
    // XG3 belongs to UNIQUEWHEN, which stands fourth among the secondary indexes, counted from 0.
    for (const char *f : {"items.DB", "items.PX", "items.XG0", "items.YG0", "items.XG3"})
        before.push_back(fileBytes(pathOf(dir) / f));
    try {
        t->insert(smallRow(150, "dup", 1, 7));
        QFAIL("no key violation");
    } catch (const TableError &e) {
        QCOMPARE(e.kind(), TableError::Kind::KeyViolation);
        QVERIFY(QByteArray(e.what()).contains("items.DB"));
        QVERIFY(QByteArray(e.what()).contains("ID = 150"));
    }
    // The ID is free, so it is the unique index on WHEN that refuses: record 5 already has this
    // time.
    QVERIFY_THROWS_EXCEPTION(TableError, t->insert(smallRow(1000, "dup", 1, 1e12 + 5)));
    Record r;
    QVERIFY(t->find({Value::fromInt(7)}, r));
    // Changing key 7 to 8 would collide with record 8, so record 7 must stay as it was.
    QVERIFY_THROWS_EXCEPTION(TableError, t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}}, smallRow(8, "k", 1, 3)));
    db.pager().checkpoint();
    int i = 0;
    for (const char *f : {"items.DB", "items.PX", "items.XG0", "items.YG0", "items.XG3"})
        QVERIFY2(fileBytes(pathOf(dir) / f) == before[std::size_t(i++)], f);
    QCOMPARE(t->recordCount(), 300u);
    expectSound(*t);
}

// Lengths one apart, 10 and 11 or 2048 and 2049, try both sides of a possible change in the way a
// memo is stored.
void TestParadoxTable::memoValues_data()
{
    QTest::addColumn<int>("length");
    for (int n : {0, 10, 11, 2048, 2049, 60000})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

// Writes a memo, makes it one character longer and puts the old text back, with a second record
// whose memo must survive all this. For lengths 10 and 2048 the longer text is just the next
// length in the data rows.
void TestParadoxTable::memoValues()
{
    QFETCH(int, length);
    QTemporaryDir dir;
    Database db(pathOf(dir));
    const sw::StandardTable *st = sw::findStandardTable("form_letters");
    auto t = db.create(st->fileName, st->definition);
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(char('a' + i % 26));
    // Length 0 is written as a null value, which must come back as null and read as empty text.
    const Value memo = length ? Value::fromText(text) : Value();
    t->insert({Value::fromText("doc"), memo, Value::fromText("me")});
    t->insert({Value::fromText("other"), Value::fromText(std::string(3000, 'z')), Value()});
    auto c = t->cursor();
    QVERIFY(c->seek({Value::fromText("doc")}));
    QCOMPARE(c->value(1).text(), text);
    QCOMPARE(c->value(1).isNull(), length == 0);

    // Replacing and deleting values frees their space for reuse.
    const auto size = std::filesystem::file_size(pathOf(dir) / "form_letters.MB");
    c->update({Value::fromText("doc"), Value::fromText(text + "!"), Value::fromText("me")});
    QCOMPARE(c->value(1).text(), text + "!");
    c->update({Value::fromText("doc"), memo, Value::fromText("me")});
    QCOMPARE(c->value(1).text(), text);
    db.pager().checkpoint();
    // Two replacements may add 64 KiB at most; the MB file also keeps to a multiple of 4096 bytes.
    QVERIFY(std::filesystem::file_size(pathOf(dir) / "form_letters.MB") <= size + 65536);
    QCOMPARE(std::filesystem::file_size(pathOf(dir) / "form_letters.MB") % 4096, std::uintmax_t(0));
    c->remove();
    QVERIFY(c->seek({Value::fromText("other")}));
    QCOMPARE(c->value(1).text(), std::string(3000, 'z'));
}

// The .MB file a fixed sequence of stores, replacements, deletes and a rollback
// leaves: its bytes are pinned by a hash, so a faster search for free space must
// choose exactly the places the first-fit search chose. Freed space is taken again.
void TestParadoxTable::memoFileLayoutAndReuse()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    const sw::StandardTable *st = sw::findStandardTable("form_letters");
    auto t = db.create(st->fileName, st->definition);
    static const int lengths[] = {5, 11, 40, 100, 17, 300, 1000, 2048, 2049, 5000, 250, 9000, 64, 16, 33};
    auto textOf = [](int n, int length) {
        std::string s;
        for (int i = 0; i < length; ++i)
            s.push_back(char('a' + (n + i) % 26));
        return s;
    };
    auto key = [](int n) { return Value::fromText("doc" + std::to_string(n)); };
    std::map<int, std::string> expected;
    auto put = [&](int n, int length) {
        expected[n] = textOf(n, length);
        t->insert({key(n), Value::fromText(expected[n]), Value::fromText("me")});
    };
    auto removeKey = [&](int n) {
        auto c = t->cursor();
        QVERIFY(c->seek({key(n)}));
        c->remove();
    };
    std::mt19937 random(7);
    for (int part = 0; part < 3; ++part) {
        db.begin();
        for (int n = part * 200; n < part * 200 + 200; ++n)
            put(n, lengths[random() % std::size(lengths)]);
        db.commit();
    }
    db.begin();
    for (int n = 0; n < 600; n += 3) {
        removeKey(n);
        expected.erase(n);
    }
    for (int n = 1; n < 600; n += 5) {
        if (!expected.count(n))
            continue;
        expected[n] = textOf(n + 1, lengths[random() % std::size(lengths)]);
        auto c = t->cursor();
        QVERIFY(c->seek({key(n)}));
        c->update({key(n), Value::fromText(expected[n]), Value::fromText("me")});
    }
    db.commit();
    const std::map<int, std::string> kept = expected;
    db.begin();
    for (int n = 600; n < 650; ++n)
        put(n, 700);
    db.rollback();
    expected = kept;
    for (int n = 600; n < 800; ++n)
        put(n, lengths[random() % std::size(lengths)]);
    db.pager().checkpoint();

    auto c = t->cursor();
    std::size_t seen = 0;
    while (c->next()) {
        const int n = std::stoi(c->value(0).text().substr(3));
        QCOMPARE(c->value(1).text(), expected.at(n));
        ++seen;
    }
    QCOMPARE(seen, expected.size());
    expectSound(*t);

    const QByteArray mb = fileBytes(pathOf(dir) / "form_letters.MB");
    std::uint64_t hash = 1469598103934665603ull;
    for (char ch : mb)
        hash = (hash ^ std::uint8_t(ch)) * 1099511628211ull;
    QCOMPARE(mb.size(), qsizetype(1097728));
    QCOMPARE(hash, std::uint64_t(5374427639518854771ull));

    // Deleting every value and storing as many again takes the freed blocks and
    // entries: the file grows by a few blocks at most (freed neighbours are not
    // joined, so a long value may not fit where shorter ones were), not by its size.
    db.begin();
    for (const auto &[n, text] : kept)
        removeKey(n);
    for (int n = 600; n < 800; ++n)
        removeKey(n);
    db.commit();
    db.begin();
    for (const auto &[n, text] : expected)
        t->insert({key(n + 1000), Value::fromText(text), Value()});
    db.commit();
    db.pager().checkpoint();
    QVERIFY(qsizetype(std::filesystem::file_size(pathOf(dir) / "form_letters.MB")) <= mb.size() + 8 * 4096);
}

// One cursor rests on ID 400 while inserts and deletes through other ways rearrange the blocks. It
// must still read 400 and go on in key order.
void TestParadoxTable::bookmarksSurviveOtherCursors()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("items", smallKeyed(true));
    for (int i = 0; i < 500; ++i)
        t->insert(smallRow(i * 2, "n", i, 1e12 + i));
    auto a = t->cursor();
    QVERIFY(a->seek({Value::fromInt(400)}));
    const Bookmark mark = a->bookmark();
    auto b = t->cursor(Order::byIndex("NEWEST"));
    // Heavy changes elsewhere move records between blocks.
    for (int i = 0; i < 400; ++i)
        t->insert(smallRow(i * 2 + 1, "m", i, 1e12 + 1000 + i));
    for (int i = 0; i < 100; ++i) {
        QVERIFY(b->first());
        b->remove();
    }
    QCOMPARE(a->value(0).toInt(), 400);
    QVERIFY(a->next());
    QCOMPARE(a->value(0).toInt(), 401);
    QVERIFY(a->gotoBookmark(mark));
    QCOMPARE(a->value(0).toInt(), 400);
    // The record under a cursor vanishes: next() lands on its follower.
    Record r;
    QVERIFY(t->find({Value::fromInt(401)}, r));
    QVERIFY(a->next());
    t->remove(a->bookmark());
    // refresh() reports that the record is gone, with false, and puts the cursor on the next one,
    // 402.
    QVERIFY(!a->refresh());
    QCOMPARE(a->value(0).toInt(), 402);
}

// Uses one Table object throughout, so its record count has to follow the rollback and not just
// the files.
void TestParadoxTable::transactionsRollBack()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("items", smallKeyed(true));
    for (int i = 0; i < 100; ++i)
        t->insert(smallRow(i, "n", i, i));
    db.begin();
    for (int i = 100; i < 400; ++i)
        t->insert(smallRow(i, "n", i, i));
    QVERIFY_THROWS_EXCEPTION(TableError, t->insert(smallRow(5, "dup", 1, 1)));
    // The refused insert undoes itself alone: the 300 records added earlier in the transaction are
    // still there.
    QCOMPARE(t->recordCount(), 400u);
    db.rollback();
    QCOMPARE(t->recordCount(), 100u);
    expectSound(*t);
    db.begin();
    t->insert(smallRow(1000, "kept", 1, 1));
    db.commit();
    QCOMPARE(t->recordCount(), 101u);
    expectSound(*t);
}

void TestParadoxTable::indexEntriesWaitInATransaction_data()
{
    QTest::addColumn<bool>("shuffled");
    QTest::newRow("rising keys") << false;
    // Random keys split blocks, moving records whose index entries still wait.
    QTest::newRow("random keys") << true;
}

// Inside a transaction the secondary index entries of inserted records wait and go into
// the indexes sorted. Whatever happens in between (an index read, a failed insert, a
// savepoint rolled back, an update, a delete, a rollback) the indexes must end up exactly
// as if every entry had gone in at once.
void TestParadoxTable::indexEntriesWaitInATransaction()
{
    QFETCH(bool, shuffled);
    QTemporaryDir dir;
    TableDef def = smallKeyed(true);
    def.indexes.push_back({"UWHEN", {"WHEN"}, false, true, false, false});
    // Amounts repeat after 101 IDs, so AMOUNT has many ties, while the times from rowOf() are
    // unique.
    const auto amountOf = [](int id) { return double((id * 37) % 101); };
    const auto rowOf = [&](int id) {
        return smallRow(id, "name" + std::to_string((id * 7919) % 1000), amountOf(id), 1e12 + id);
    };
    // The IDs that must be in the table at the end; inserts that fail or are rolled back are left
    // out of it.
    std::set<int> model;
    {
        Database db(pathOf(dir));
        auto t = db.create("items", def);
        for (int id = 0; id < 100; ++id) {
            t->insert(rowOf(id));
            model.insert(id);
        }
        std::vector<int> ids;
        for (int id = 100; id < 2100; ++id)
            ids.push_back(id);
        if (shuffled)
            std::shuffle(ids.begin(), ids.end(), std::mt19937(7));

        db.begin();
        for (int id : ids) {
            t->insert(rowOf(id));
            model.insert(id);
        }
        // A unique index refuses a second value; the failed insert leaves no entries.
        Row twin = rowOf(5000);
        // The time of record 150, inserted earlier in this same transaction, so its entry may
        // still be waiting when the check for uniqueness is made.
        twin[3] = Value::fromTimestamp(1e12 + 150);
        QVERIFY_THROWS_EXCEPTION(TableError, t->insert(twin));
        // A savepoint rolled back takes its inserts' waiting entries with it.
        const Pager::Savepoint sp = db.pager().savepoint();
        for (int id = 3000; id < 3050; ++id)
            t->insert(rowOf(id));
        // The savepoint is rolled back before it is released; released first, it couldn't be
        // returned to.
        db.pager().rollbackTo(sp);
        db.pager().releaseSavepoint(sp);
        // Reads an index in the middle of the transaction: the 2100 records so far must be in it,
        // without the 50 rolled back.
        QCOMPARE(int(idsInOrder(*t, Order::byIndex("BYNAME"), 0).size()), int(model.size()));
        for (int id = 4000; id < 4300; ++id) {
            // In the shuffled case the keys fall from 4000 to 3701, so they go in ahead of one
            // another.
            t->insert(rowOf(shuffled ? 8000 - id : id));
            model.insert(shuffled ? 8000 - id : id);
        }
        Record r;
        QVERIFY(t->find({Value::fromInt(150)}, r));
        Row changed = rowOf(150);
        // Higher than any computed amount, which ends at 100, so record 150 must move to the end
        // of AMOUNT.
        changed[2] = Value::fromDouble(500);
        t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}}, changed);
        QVERIFY(t->find({Value::fromInt(151)}, r));
        t->remove(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}});
        model.erase(151);
        db.commit();
        expectSound(*t);

        // Work rolled back leaves the indexes as committed.
        db.begin();
        for (int id = 10000; id < 10500; ++id)
            t->insert(rowOf(id));
        db.rollback();
        expectSound(*t);
    }

    Database db(pathOf(dir));
    auto t = db.open("items");
    expectSound(*t);
    QCOMPARE(t->recordCount(), std::uint32_t(model.size()));
    std::vector<int> byAmount(model.begin(), model.end());
    // The set is in ID order and a stable sort keeps it for equal amounts, just as the index
    // orders ties by primary key.
    std::stable_sort(byAmount.begin(), byAmount.end(), [&](int a, int b) {
        const double x = a == 150 ? 500 : amountOf(a), y = b == 150 ? 500 : amountOf(b);
        return x < y;
    });
    QCOMPARE(idsInOrder(*t, Order::byIndex("AMOUNT"), 0), byAmount);
    // Times rise with the ID, so newest first is the reverse of the ID order.
    std::vector<int> newest(model.rbegin(), model.rend());
    QCOMPARE(idsInOrder(*t, Order::byIndex("NEWEST"), 0), newest);
}

void TestParadoxTable::updatedEntriesWaitInATransaction_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("rolled back") << false;
}

// Inside a transaction an update's old index entries leave the non-unique indexes many
// at a time and its new ones wait with the inserted records'. Records changed twice,
// changed after being inserted, changed by a failed update or in a savepoint rolled
// back, changed before inserts that split blocks and move records, changed before an
// index read or a change of their primary key: the indexes must end up exactly as if
// every change had gone in at once (or, rolled back, as committed).
void TestParadoxTable::updatedEntriesWaitInATransaction()
{
    QFETCH(bool, commit);
    QTemporaryDir dir;
    TableDef def = smallKeyed(true);
    def.indexes.push_back({"UWHEN", {"WHEN"}, false, true, false, false});
    struct Item
    {
        double amount;
        double when;
    };
    std::map<int, Item> model;
    const auto rowOf = [](int id, const Item &item) {
        return smallRow(id, "name" + std::to_string((id * 7919) % 1000), item.amount, item.when);
    };
    const auto keyOf = [](int id) {
        Row key{Value::fromInt(id)};
        return key;
    };
    Database db(pathOf(dir));
    auto t = db.create("items", def);
    db.begin();
    for (int id = 0; id < 2000; id += 2) {
        model[id] = {double((id * 37) % 101), 1e12 + id};
        t->insert(rowOf(id, model[id]));
    }
    db.commit();
    const std::map<int, Item> committed = model;

    const auto change = [&](int id, Item item) {
        Record r;
        QVERIFY(t->find(keyOf(id), r));
        t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}}, rowOf(id, item));
        model[id] = item;
    };
    db.begin();
    for (int id = 0; id < 2000; id += 6)
        change(id, {double(1000 + id % 7), 2e12 + id});
    // Twice: back to where it was, and on to a third value.
    change(12, {5, 3e12});
    change(12, committed.at(12));
    change(18, {6, 3e12 + 1});
    change(18, {7, 3e12 + 2});
    // A record inserted in this transaction, then changed.
    model[5001] = {3, 4e12};
    t->insert(rowOf(5001, model[5001]));
    change(5001, {4, 4e12 + 1});
    // A failed update (the unique index refuses the time) leaves its entries out.
    {
        Record r;
        QVERIFY(t->find(keyOf(20), r));
        QVERIFY_THROWS_EXCEPTION(TableError, t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}},
                                                       rowOf(20, {77, model.at(22).when})));
    }
    // A savepoint rolled back takes its updates' entries with it.
    {
        const Pager::Savepoint sp = db.pager().savepoint();
        Record r;
        QVERIFY(t->find(keyOf(22), r));
        t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}}, rowOf(22, {88, 5e12}));
        db.pager().rollbackTo(sp);
        db.pager().releaseSavepoint(sp);
    }
    // Inserts with odd keys split blocks and move updated records.
    for (int id = 1; id < 2000; id += 4) {
        model[id] = {double(id % 13), 6e12 + id};
        t->insert(rowOf(id, model[id]));
    }
    change(30, {9, 7e12});
    // An index read sees every change so far.
    QCOMPARE(int(idsInOrder(*t, Order::byIndex("AMOUNT"), 0).size()), int(model.size()));
    change(36, {10, 7e12 + 1});
    // A change of the primary key takes the record's entries out at once.
    {
        Record r;
        QVERIFY(t->find(keyOf(42), r));
        Item moved{11, 7e12 + 2};
        t->update(Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}}, rowOf(9001, moved));
        model.erase(42);
        model[9001] = moved;
    }
    if (commit) {
        db.commit();
    } else {
        db.rollback();
        model = committed;
    }
    expectSound(*t);

    std::vector<int> byAmount, newest;
    for (const auto &[id, item] : model)
        byAmount.push_back(id);
    newest = byAmount;
    std::stable_sort(byAmount.begin(), byAmount.end(),
                     [&](int a, int b) { return model.at(a).amount < model.at(b).amount; });
    std::sort(newest.begin(), newest.end(), [&](int a, int b) { return model.at(a).when > model.at(b).when; });
    QCOMPARE(idsInOrder(*t, Order::byIndex("AMOUNT"), 0), byAmount);
    QCOMPARE(idsInOrder(*t, Order::byIndex("NEWEST"), 0), newest);
    QCOMPARE(idsInOrder(*t, Order::byIndex("UWHEN"), 0).size(), model.size());
}

// Inside a transaction the headers are written once before the commit. Their counts,
// chain ends, free lists, change counters and index stamps must still count every
// change kept and none undone: a transaction with a failed update, a savepoint rolled
// back and a second table changed in between ends with the headers of the same changes
// made one by one, and a transaction rolled back leaves them as committed.
void TestParadoxTable::headersCountEveryKeptChange()
{
    TableDef def = smallKeyed(true);
    def.indexes.push_back({"UWHEN", {"WHEN"}, false, true, false, false});
    // Every insert takes the next AutoInc number, also one that then fails.
    def.fields.push_back({"SEQ", FieldType::AutoInc, 0});
    const auto rowOf = [](int id, double amount) {
        return smallRow(id, "name" + std::to_string(id % 7), amount, 1e12 + id);
    };
    const auto bookmarkOf = [](Table &t, int id) {
        Record r;
        if (!t.find({Value::fromInt(id)}, r))
            throw std::runtime_error("no record " + std::to_string(id));
        return Bookmark{{r.bytes.begin(), r.bytes.begin() + 4}};
    };
    // The changes both folders keep, in order; `other` is the second table.
    const auto keptChanges = [&](Table &t, Table &other, const std::function<void()> &between) {
        for (int id = 1; id <= 5; ++id)
            t.update(bookmarkOf(t, id), rowOf(id, 100 + id));
        other.update(bookmarkOf(other, 3), rowOf(3, 7));
        between();
        // Enough inserts to split blocks and grow the indexes.
        for (int id = 3000; id < 3300; ++id)
            t.insert(rowOf(id, id % 17));
        // Refused after it took an AutoInc number: the number is not kept.
        QVERIFY_THROWS_EXCEPTION(TableError, t.insert(rowOf(7, 1)));
        t.update(bookmarkOf(t, 11), rowOf(11, 111));
        t.remove(bookmarkOf(t, 12));
        t.update(bookmarkOf(t, 13), rowOf(13, 113));
        other.update(bookmarkOf(other, 4), rowOf(4, 8));
    };
    const auto build = [&](const QTemporaryDir &dir, bool oneTransaction) {
        Database db(pathOf(dir));
        auto t = db.create("items", def);
        auto other = db.create("others", def);
        db.begin();
        for (int id = 0; id < 50; ++id) {
            t->insert(rowOf(id, id));
            other->insert(rowOf(id, id));
        }
        db.commit();
        if (!oneTransaction) {
            keptChanges(*t, *other, [] {});
            return;
        }
        db.begin();
        keptChanges(*t, *other, [&] {
            // The unique index refuses another's time: nothing of it is kept.
            Row twin = rowOf(6, 66);
            twin[3] = Value::fromTimestamp(1e12 + 7);
            QVERIFY_THROWS_EXCEPTION(TableError, t->update(bookmarkOf(*t, 6), twin));
            const Pager::Savepoint sp = db.pager().savepoint();
            for (int id = 8; id <= 10; ++id)
                t->update(bookmarkOf(*t, id), rowOf(id, 200 + id));
            for (int id = 2000; id < 2200; ++id)
                t->insert(rowOf(id, id % 13));
            other->update(bookmarkOf(*other, 5), rowOf(5, 9));
            db.pager().rollbackTo(sp);
            db.pager().releaseSavepoint(sp);
        });
        db.commit();
        // Undone whole: the stamps stay as committed.
        db.begin();
        for (int id = 20; id <= 23; ++id)
            t->update(bookmarkOf(*t, id), rowOf(id, 300 + id));
        for (int id = 4000; id < 4200; ++id)
            t->insert(rowOf(id, id % 11));
        other->update(bookmarkOf(*other, 6), rowOf(6, 10));
        db.rollback();
    };
    const auto stampsOf = [](const QTemporaryDir &dir) {
        Database db(pathOf(dir));
        std::vector<int> stamps;
        for (const char *name : {"items", "others"}) {
            auto t = db.open(name);
            Table::Impl &impl = t->impl();
            // Blocks and tree entries may differ (entries that wait go in sorted, which
            // fills blocks differently): the stamps, the counts of records and index
            // entries and AutoInc may not.
            impl.forEachHeaderFile([&stamps](BlockFile &f) {
                const FileHeader &h = f.header();
                const bool tree = h.fileType == FileType::PrimaryIndex || h.fileType == FileType::SingleFieldY
                    || h.fileType == FileType::CompositeY;
                for (const std::uint32_t word : {std::uint32_t(h.changeCount1), std::uint32_t(h.indexStamp),
                                                 std::uint32_t(h.primaryStampCopy), tree ? 0u : h.numRecords, h.autoInc})
                    stamps.push_back(int(word));
            });
            expectSound(*t);
        }
        return stamps;
    };
    QTemporaryDir oneByOne, together;
    build(oneByOne, false);
    build(together, true);
    QCOMPARE(stampsOf(together), stampsOf(oneByOne));
}

void TestParadoxTable::cursorUpdateStaysOnItsRecord_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("inTransaction");
    for (const bool txn : {false, true}) {
        QTest::newRow(txn ? "primary, one transaction" : "primary, each change committed") << "" << txn;
        QTest::newRow(txn ? "by AMOUNT, one transaction" : "by AMOUNT, each change committed") << "AMOUNT" << txn;
    }
}

// A cursor's update leaves it on the changed record: walking the table and changing
// every third record visits each record once, a changed field reads back at once, and a
// change of the primary key (or of the cursor's index field) moves the cursor with the
// record to its new place.
void TestParadoxTable::cursorUpdateStaysOnItsRecord()
{
    QFETCH(QString, order);
    QFETCH(bool, inTransaction);
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("items", smallKeyed(true));
    for (int id = 0; id < 600; ++id)
        t->insert(smallRow(id, "n" + std::to_string(id), double(id % 50), 1e12 + id));
    const Order by = order.isEmpty() ? Order::primary() : Order::byIndex(order.toStdString());
    if (inTransaction)
        db.begin();
    auto c = t->cursor(by);
    std::set<int> seen;
    int n = 0;
    for (bool more = c->first(); more; more = c->next(), ++n) {
        const int id = int(c->value(0).toInt());
        QVERIFY2(seen.insert(id).second, "a record was visited twice");
        if (n % 3 != 0)
            continue;
        // Primary order: a field outside the key; index order: one outside the index.
        Row row = t->row(c->record());
        row[1] = Value::fromText("changed" + std::to_string(id));
        c->update(row);
        QCOMPARE(int(c->value(0).toInt()), id);
        QCOMPARE(QString::fromStdString(c->value(1).toText()), QString("changed%1").arg(id));
    }
    QCOMPARE(int(seen.size()), 600);

    // The key of the cursor's order changes: the cursor follows the record.
    QVERIFY(c->first());
    const int firstId = int(c->value(0).toInt());
    Row row = t->row(c->record());
    if (order.isEmpty())
        row[0] = Value::fromInt(5000);
    else
        row[2] = Value::fromDouble(49.5);
    c->update(row);
    QCOMPARE(int(c->value(0).toInt()), order.isEmpty() ? 5000 : firstId);
    QCOMPARE(c->value(2).toDouble(), order.isEmpty() ? double(firstId % 50) : 49.5);
    // It stands at the record's new place, the last in either order: nothing follows,
    // and before it is the record that was last (599: the largest key, and the largest
    // key among the largest amounts).
    QVERIFY(!c->next());
    QVERIFY(c->last());
    QVERIFY(c->prior());
    QCOMPARE(int(c->value(0).toInt()), 599);
    if (inTransaction)
        db.commit();
    expectSound(*t);
}

void TestParadoxTable::fieldChangesMatchWholeRows_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("each change committed") << false;
    QTest::newRow("one transaction") << true;
}

// Changing only some fields leaves exactly the files a whole-row update of the same
// values leaves: plain and indexed fields, a memo grown past its leader and shrunk back,
// a primary key (the record moves), through a cursor and by bookmark. A change that
// fails (a key that exists, a field that does not) changes nothing.
void TestParadoxTable::fieldChangesMatchWholeRows()
{
    QFETCH(bool, inTransaction);
    TableDef def = smallKeyed(true);
    def.fields.push_back({"NOTE", FieldType::Memo, 20});
    QTemporaryDir wholeDir, partDir;
    Database whole(pathOf(wholeDir)), part(pathOf(partDir));
    auto w = whole.create("items", def);
    auto p = part.create("items", def);
    for (int id = 0; id < 400; ++id) {
        Row row = smallRow(id, "n" + std::to_string(id), double(id % 40), 1e12 + id);
        row.push_back(id % 7 ? Value() : Value::fromText("note " + std::to_string(id)));
        w->insert(row);
        p->insert(row);
    }
    if (inTransaction) {
        whole.begin();
        part.begin();
    }
    const std::string longNote(300, 'm');
    // field -> new value, by step; both tables get the same change.
    const auto changeFor = [&](int step, int id) -> FieldChanges {
        switch (step % 5) {
        case 0: return {{1, Value::fromText("renamed " + std::to_string(id))}};
        case 1: return {{2, Value::fromDouble(double(id % 13) + 0.25)}, {3, Value::fromTimestamp(2e12 - id)}};
        case 2: return {{4, Value::fromText(longNote + std::to_string(id))}};
        case 3: return {{4, Value::fromText("short")}, {1, Value::fromText("n" + std::to_string(id))}};
        default: return {{0, Value::fromInt(10000 + id)}};
        }
    };
    auto wc = w->cursor();
    auto pc = p->cursor();
    int step = 0;
    for (int id = 0; id < 400; id += 3) {
        QVERIFY(wc->seek({Value::fromInt(id)}) && pc->seek({Value::fromInt(id)}));
        const FieldChanges changes = changeFor(step++, id);
        Row row = w->row(wc->record());
        for (const FieldChange &c : changes)
            row[std::size_t(c.field)] = c.value;
        wc->update(row);
        pc->update(changes);
        QCOMPARE(w->row(wc->record()).size(), p->row(pc->record()).size());
        for (std::size_t f = 0; f < row.size(); ++f)
            QVERIFY(w->row(wc->record())[f] == p->row(pc->record())[f]);
    }
    QCOMPARE(step, 134);
    // By bookmark, and changes that must fail.
    QVERIFY(wc->seek({Value::fromInt(1)}) && pc->seek({Value::fromInt(1)}));
    Row row = w->row(wc->record());
    row[2] = Value::fromDouble(99);
    w->update(wc->bookmark(), row);
    const Bookmark at = pc->bookmark();
    p->update(at, FieldChanges{{2, Value::fromDouble(99)}});
    QVERIFY_THROWS_EXCEPTION(TableError, p->update(at, FieldChanges{{0, Value::fromInt(2)}}));
    QVERIFY_THROWS_EXCEPTION(TableError, p->update(at, FieldChanges{{9, Value::fromInt(2)}}));
    if (inTransaction) {
        whole.commit();
        part.commit();
    }
    expectSound(*p);
    whole.pager().checkpoint();
    part.pager().checkpoint();
    int compared = 0;
    for (const auto &entry : std::filesystem::directory_iterator(pathOf(wholeDir))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("items.", 0) != 0)
            continue;
        QVERIFY2(fileBytes(entry.path()) == fileBytes(pathOf(partDir) / name), name.c_str());
        ++compared;
    }
    QCOMPARE(compared, 9);  // DB, PX, MB and three indexes of two files each
}

// Creates the orders table with IDATE called DATE, renames the field with a record in place and
// checks the name in the open table and again after reopening.
void TestParadoxTable::renameFieldKeepsRecords()
{
    QTemporaryDir dir;
    {
        Database db(pathOf(dir));
        const sw::StandardTable *st = sw::findStandardTable("orders");
        TableDef def = st->definition;
        for (FieldDef &f : def.fields)
            if (f.name == "IDATE")
                f.name = "DATE";
        // Indexes refer to fields by name, so the definition must be changed in both places before
        // create() can resolve them.
        for (IndexDef &ix : def.indexes)
            for (std::string &f : ix.fields)
                if (f == "IDATE")
                    f = "DATE";
        auto t = db.create("orders.DB", def);
        Row row(def.fields.size());
        row[0] = Value::fromInt(1);
        row[21] = Value::fromTimestamp(63e12);
        t->insert(row);
        db.renameField("orders", "DATE", "IDATE");
        QCOMPARE(t->fields()[21].name, std::string("IDATE"));
    }
    Database db(pathOf(dir));
    auto t = db.open("orders.db");
    QCOMPARE(t->fieldIndex("DATE"), -1);
    QCOMPARE(t->fieldIndex("IDATE"), 21);
    // The index that covers the renamed field must still be found and lead to the record.
    auto c = t->cursor(Order::byIndex("ORDERDATE"));
    QVERIFY(c->first());
    QCOMPARE(c->value("IDATE").timestampMs(), 63e12);
    expectSound(*t);
}

// The 16 characters of the first code are cut to the field's width of 10 without an error.
void TestParadoxTable::alphaIsCutAndFiltersIgnoreCase()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    const sw::StandardTable *st = sw::findStandardTable("coupons");
    auto t = db.create(st->fileName, st->definition);
    t->insert({Value::fromText("SAVE10PERCENTNOW"), Value::fromDouble(0.1)});
    t->insert({Value::fromText("\xc3\xa9t\xc3\xa9"), Value::fromDouble(0.2)});
    auto c = t->cursor();
    QVERIFY(c->first());
    QCOMPARE(c->value(0).text(), std::string("SAVE10PERC"));
    // scan() hands out stored bytes, so the text to compare must first be converted from UTF-8 to
    // the table's code page. In upper case it matches the lower-case record with case ignored, and
    // none with case counted.
    const std::string needle = t->encodeText("\xc3\x89T\xc3\x89");
    int hits = 0, exact = 0;
    t->scan([&](std::span<const std::byte> rec) {
        hits += t->alphaEquals(rec, 0, needle, true);
        exact += t->alphaEquals(rec, 0, needle, false);
        return true;
    });
    QCOMPARE(hits, 1);
    QCOMPARE(exact, 0);
}

// Lookups ignore letter case and accept a name without extension, but "order" must not pass as the
// start of "Orders". The name keeps the spelling it was created with.
void TestParadoxTable::caseInsensitiveNames()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    TableDef def;
    def.fields = {{"A", FieldType::Alpha, 5}};
    db.create("Orders.DB", def);
    QVERIFY(db.exists("orders.db"));
    QVERIFY(db.exists("ORDERS"));
    QVERIFY(!db.exists("order"));
    QCOMPARE(db.open("orders")->name(), std::string("Orders.DB"));
    QVERIFY_THROWS_EXCEPTION(TableError, db.create("ORDERS.db", def));
    QVERIFY_THROWS_EXCEPTION(TableError, db.open("missing"));
    // The first Database is still open here, and a folder takes one at a time.
    QVERIFY_THROWS_EXCEPTION(StorageError, Database(pathOf(dir)));
}

QTEST_GUILESS_MAIN(TestParadoxTable)
#include "tst_paradoxtable.moc"

/*
 * Damages copies of a small table's files one place at a time and checks that reading them either
 * throws an error naming the table or leaves findings from its structural check. initTestCase
 * builds one healthy table; each later test copies its files into a folder of its own before
 * changing them, so the tests do not depend on their order. The two table-driven tests patch bytes
 * or cut files short and pass the folder to readEverything, which folds both kinds of result into
 * one Outcome. The last two open a patched copy directly, one to read through a changed index, the
 * other to be refused a write.
 */
#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/table.h"

#include <QtTest>

using namespace sw::pdx;

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

// A keyed table with small blocks, a secondary index and memo values in both kinds
// of BLOB block, so every structure has something to damage.
void makeFixture(const std::filesystem::path &folder)
{
    Database db(folder);
    TableDef def;
    def.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 30}, {"BODY", FieldType::Memo, 5}};
    def.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false}, {"BYNAME", {"NAME"}, false, false, false, true}};
    // ID and NAME alone take 34 bytes, so a 1024-byte block holds at most 30 records and the 400
    // records need at least 14 blocks. That gives the chain and the indexes several blocks to
    // link.
    def.blockSize = 1024;
    def.indexBlockSize = 1024;
    auto t = db.create("data", def);
    for (int i = 0; i < 400; ++i)
        t->insert({Value::fromInt(i), Value::fromText("name" + std::to_string(i)),
                   Value::fromText(std::string(i % 3 == 0 ? 3000 : 40, char('a' + i % 26)))});
    // The tests edit the table files directly, so the inserted records must be in those files, not
    // only in the log, before they are copied.
    db.pager().checkpoint();
}

// A thrown error leaves problems empty, because the structural check is the last step of the read.
// Callers therefore have to look at both members.
struct Outcome {
    bool error = false;
    std::string message;
    std::vector<std::string> problems;
};

// Reads everything a user could reach: every record in both orders, every memo, a
// seek, and the structural check.
Outcome readEverything(const std::filesystem::path &folder)
{
    Outcome o;
    try {
        Database db(folder);
        auto t = db.open("DATA");
        for (const Order &order : {Order::primary(), Order::byIndex("BYNAME")}) {
            auto c = t->cursor(order);
            int n = 0;
            // The limit lies far above the 400 records, so a block chain that loops still ends and
            // the structural check gets its turn. Values are fetched and dropped because only
            // reading them reaches the memo file.
            while (c->next() && n++ < 100000)
                for (int f = 0; f < 3; ++f)
                    c->value(f);
        }
        auto c = t->cursor();
        // Key 250 exists in the healthy table. The result is ignored, since a miss alone does not
        // count as noticed damage here.
        c->seek({Value::fromInt(250)});
        o.problems = t->verify();
    } catch (const TableError &e) {
        o.error = true;
        o.message = e.what();
    } catch (const StorageError &e) {
        o.error = true;
        o.message = e.what();
    }
    return o;
}

// Overwrites bytes in place and keeps the rest of the file. A negative offset counts from the end,
// so -2 in a 1000-byte file means 998. A failed check leaves only this helper: the test is marked
// as failed, but its caller runs on.
void patch(const std::filesystem::path &file, qint64 offset, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(file.string()));
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 at = offset >= 0 ? offset : f.size() + offset;
    QVERIFY(f.seek(at));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

class TestParadoxDamage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedBytes_data();
    void damagedBytes();
    void truncatedFiles_data();
    void truncatedFiles();
    void staleBlockHintsAreRepairedOnRead();
    void damagedTableIsNeverWritten();

private:
    // Shared by all tests and deleted with the test object. It must stay unchanged, because each
    // test starts from a copy of it.
    QTemporaryDir m_fixture;
};

void TestParadoxDamage::initTestCase() { makeFixture(pathOf(m_fixture)); }

void TestParadoxDamage::damagedBytes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expect");  // a fragment of the error, or "" for any fault

    const QByteArray ff2 = QByteArray::fromHex("ffff");
    QTest::newRow("unknown file type") << "data.DB" << qint64(0x04) << QByteArray::fromHex("09") << "file type";
    QTest::newRow("unknown version") << "data.DB" << qint64(0x39) << QByteArray::fromHex("42") << "version";
    QTest::newRow("record size") << "data.DB" << qint64(0x00) << QByteArray::fromHex("3000") << "record size";
    QTest::newRow("zero block size") << "data.DB" << qint64(0x05) << QByteArray::fromHex("00") << "block size";
    QTest::newRow("field count") << "data.DB" << qint64(0x21) << ff2 << "field";
    // Read as a file cut short: what is there is readable, the indexes are not used.
    QTest::newRow("file blocks past end") << "data.DB" << qint64(0x0C) << ff2 << "cut short";
    QTest::newRow("first block past end") << "data.DB" << qint64(0x0E) << QByteArray::fromHex("f000") << "first block";
    QTest::newRow("absurd record count") << "data.DB" << qint64(0x06) << QByteArray::fromHex("ffffff7f") << "record count";
    QTest::newRow("field type size") << "data.DB" << qint64(0x78) << QByteArray::fromHex("0409") << "impossible size";
    // Words are stored low byte first, so 0100 is 1. Block 1 starts at 0x800, right behind the
    // header, and now names itself as its successor.
    QTest::newRow("chain loops to itself") << "data.DB" << qint64(0x800) << QByteArray::fromHex("0100") << "chain";
    QTest::newRow("chain points past end") << "data.DB" << qint64(0x800) << QByteArray::fromHex("ff7f") << "outside";
    // This word holds the offset of the block's last record, so 0x7FFF points far beyond a
    // 1024-byte block.
    QTest::newRow("record count word") << "data.DB" << qint64(0x804) << QByteArray::fromHex("ff7f") << "record count";
    QTest::newRow("PX root past end") << "data.PX" << qint64(0x1E) << QByteArray::fromHex("ff00") << "root";
    QTest::newRow("PX levels") << "data.PX" << qint64(0x20) << QByteArray::fromHex("7f") << "depth";
    QTest::newRow("PX key mismatch") << "data.PX" << qint64(0x58) << QByteArray::fromHex("01") << "does not match";
    // Skips the six-byte block header and the four-byte ID key of the first entry, so the key
    // stays intact and the word behind it is hit.
    QTest::newRow("PX child garbage") << "data.PX" << qint64(0x800 + 6 + 4) << QByteArray::fromHex("ffff") << "";
    QTest::newRow("MB header type") << "data.MB" << qint64(0) << QByteArray::fromHex("05") << "header";
    QTest::newRow("MB block type") << "data.MB" << qint64(4096) << QByteArray::fromHex("07") << "";
    QTest::newRow("XG field numbers") << "data.XG0" << qint64(0x78) << QByteArray::fromHex("0c") << "";
    QTest::newRow("unterminated names") << "data.DB" << qint64(0x6E) << QByteArray::fromHex("f007") << "";
}

void TestParadoxDamage::damagedBytes()
{
    QFETCH(QString, file);
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expect);
    QTemporaryDir dir;
    for (const auto &e : std::filesystem::directory_iterator(pathOf(m_fixture)))
        std::filesystem::copy(e.path(), pathOf(dir) / e.path().filename());
    patch(pathOf(dir) / file.toStdString(), offset, bytes);
    const Outcome o = readEverything(pathOf(dir));
    QVERIFY2(o.error || !o.problems.empty(), "damage went unnoticed");
    if (o.error) {
        // The table is created as "data" but opened as "DATA", so the name is matched without
        // regard to case. The expected fragment is compared only with a thrown message, not with
        // findings of the structural check.
        QVERIFY2(QString::fromStdString(o.message).contains("data.", Qt::CaseInsensitive), o.message.c_str());
        if (!expect.isEmpty())
            QVERIFY2(QString::fromStdString(o.message).contains(expect), o.message.c_str());
    }
}

void TestParadoxDamage::truncatedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("size");
    QTest::newRow("DB empty") << "data.DB" << qint64(0);
    QTest::newRow("DB inside header") << "data.DB" << qint64(100);
    // The cut falls in the second block: 1500 bytes past the header are one whole block of 1024
    // and 476 bytes of the next.
    QTest::newRow("DB inside a block") << "data.DB" << qint64(0x800 + 1500);
    QTest::newRow("PX inside header") << "data.PX" << qint64(300);
    QTest::newRow("MB inside a blob") << "data.MB" << qint64(4096 + 100);
    QTest::newRow("Y empty") << "data.YG0" << qint64(0);
}

void TestParadoxDamage::truncatedFiles()
{
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    for (const auto &e : std::filesystem::directory_iterator(pathOf(m_fixture)))
        std::filesystem::copy(e.path(), pathOf(dir) / e.path().filename());
    // Each size must be below the file's real one, because resize_file would otherwise extend it
    // with zeros.
    std::filesystem::resize_file(pathOf(dir) / file.toStdString(), std::uintmax_t(size));
    const Outcome o = readEverything(pathOf(dir));
    QVERIFY2(o.error || !o.problems.empty(), "damage went unnoticed");
    if (o.error)
        QVERIFY2(QString::fromStdString(o.message).contains("data.", Qt::CaseInsensitive), o.message.c_str());
}

void TestParadoxDamage::staleBlockHintsAreRepairedOnRead()
{
    QTemporaryDir dir;
    for (const auto &e : std::filesystem::directory_iterator(pathOf(m_fixture)))
        std::filesystem::copy(e.path(), pathOf(dir) / e.path().filename());
    // Blk Num of the first X record (after NAME and ID) now names block 1 for all.
    const qint64 firstX = 0x800 + 6 + 30 + 4;
    patch(pathOf(dir) / "data.XG0", firstX, QByteArray::fromHex("8001"));
    Database db(pathOf(dir));
    auto t = db.open("data");
    auto c = t->cursor(Order::byIndex("BYNAME"));
    QVERIFY(c->first());
    // The order is that of text, not of numbers: name1 follows name0, and name10 comes after
    // name1.
    QCOMPARE(c->value(1).text(), std::string("name0"));
    QVERIFY(c->next());
    QCOMPARE(c->value(1).text(), std::string("name1"));
}

void TestParadoxDamage::damagedTableIsNeverWritten()
{
    QTemporaryDir dir;
    for (const auto &e : std::filesystem::directory_iterator(pathOf(m_fixture)))
        std::filesystem::copy(e.path(), pathOf(dir) / e.path().filename());
    // Only the secondary index is changed. The data file stays intact, yet the whole table has to
    // become read-only.
    patch(pathOf(dir) / "data.XG0", 0x04, QByteArray::fromHex("02"));
    QFile before(QString::fromStdString((pathOf(dir) / "data.DB").string()));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    {
        Database db(pathOf(dir));
        auto t = db.open("data");
        QVERIFY(!t->writable());
        try {
            t->insert({Value::fromInt(1000), Value::fromText("x"), Value()});
            QFAIL("a table with a broken index accepted a change");
        } catch (const TableError &e) {
            QCOMPARE(e.kind(), TableError::Kind::ReadOnly);
            QVERIFY(QByteArray(e.what()).contains("XG0"));
        }
    }
    // Read after the database has closed, so that a write delayed until closing would show up as
    // well.
    QFile after(QString::fromStdString((pathOf(dir) / "data.DB").string()));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QVERIFY(after.readAll() == bytes);
}

QTEST_GUILESS_MAIN(TestParadoxDamage)
#include "tst_paradoxdamage.moc"

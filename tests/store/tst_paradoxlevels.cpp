/*
 * Covers tables that the engine does not treat as ordinary current ones: level 4 is written and
 * read back, level 3 and encrypted tables can be read but refuse inserts. The level-4 table comes
 * from the engine itself, the level-3 file is put together byte by byte, and the encrypted one is
 * an engine-made table whose blocks are scrambled afterwards. readAll and writeAll move whole
 * files between disk and memory for this, and only while no Database has the folder open.
 */
#include "store/paradox/bytes.h"
#include "store/paradox/codec.h"
#include "store/paradox/crypt.h"
#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/header.h"
#include "store/paradox/table.h"

#include <QtTest>

#include <fstream>

using namespace sw::pdx;

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

// A file that cannot be opened gives an empty vector, so callers that index into the result need
// an existing file.
std::vector<std::byte> readAll(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> c((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto *b = reinterpret_cast<const std::byte *>(c.data());
    return {b, b + c.size()};
}

void writeAll(const std::filesystem::path &p, const std::vector<std::byte> &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

class TestParadoxLevels : public QObject
{
    Q_OBJECT

private slots:
    void level4TablesAreWrittenAndRead();
    void level3TablesAreReadOnly();
    void encryptedTablesNeedThePassword();
};

void TestParadoxLevels::level4TablesAreWrittenAndRead()
{
    QTemporaryDir dir;
    {
        Database db(pathOf(dir));
        TableDef def;
        def.level = 4;
        def.fields = {{"NAME", FieldType::Alpha, 20}, {"N", FieldType::Short, 0}, {"PRICE", FieldType::Money, 0},
                      {"DAY", FieldType::Date, 0}, {"TEXT", FieldType::Memo, 10}};
        def.indexes = {{"PrimaryIndex", {"NAME"}, true, true, false, false}};
        auto t = db.create("old", def);
        // "b" goes in before "a", so finding "a" first later shows that the cursor follows the key
        // and not the order of insertion. The memo of 500 characters is far longer than the
        // field's 10 bytes, while the other row has a short one.
        t->insert({Value::fromText("b"), Value::fromInt(2), Value::fromDouble(2.5), Value::fromDate(728783),
                   Value::fromText(std::string(500, 'x'))});
        t->insert({Value::fromText("a"), Value::fromInt(1), Value(), Value(), Value::fromText("short")});
        TableDef five = def;
        // The copied definition still asks for level 4, which has no logical field, so create must
        // refuse it.
        five.fields.push_back({"FLAG", FieldType::Logical, 0});
        QVERIFY_THROWS_EXCEPTION(TableError, db.create("newer", five));
    }
    const std::vector<std::byte> head = readAll(pathOf(dir) / "old.DB");
    QCOMPARE(int(head[0x39]), 0x09);
    QCOMPARE(getU16(head.data() + 0x58), std::uint16_t(0x0109));
    Database db(pathOf(dir));
    auto t = db.open("old");
    QCOMPARE(t->level(), 4);
    QVERIFY(t->writable());
    auto c = t->cursor();
    QVERIFY(c->first());
    QCOMPARE(c->value("NAME").text(), std::string("a"));
    QCOMPARE(c->value("TEXT").text(), std::string("short"));
    QVERIFY(c->next());
    QCOMPARE(c->value("DAY").dayNumber(), 728783);
    QCOMPARE(c->value("TEXT").text(), std::string(500, 'x'));
}

void TestParadoxLevels::level3TablesAreReadOnly()
{
    QTemporaryDir dir;
    HeaderSpec layout;
    layout.fileType = FileType::UnkeyedDb;
    layout.level = 3;
    layout.blockKiB = 1;
    layout.fields = {{std::uint8_t(FieldType::Alpha), 10}, {std::uint8_t(FieldType::Short), 2}};
    layout.fieldNames = {"CITY", "N"};
    layout.tableName = "OLD3.DB";
    layout.sortOrderCode = 0;
    std::vector<std::byte> file = buildHeader(layout);
    QCOMPARE(int(file[0x39]), 0x04);
    const std::size_t headerSize = file.size();
    // One block with two records: "Zürich" in code page 437, and "Bern".
    std::vector<std::byte> block(1024);
    // The word at offset 4 is the offset of the last record, counted from the first. A record
    // takes 10 + 2 = 12 bytes, so for two records it is 12; for one it would be 0.
    putU16(block.data() + 4, 12);
    const char zurich[] = "Z\x81rich";
    // Copies six bytes without the terminator; the zeros already in the block pad the field to 10.
    // Records start at offset 6 behind the block header, so N lies at 16 and the second record at
    // 18.
    std::memcpy(block.data() + 6, zurich, 6);
    encodeShort(1, block.data() + 6 + 10);
    std::memcpy(block.data() + 18, "Bern", 4);
    encodeShort(2, block.data() + 18 + 10);
    file.insert(file.end(), block.begin(), block.end());
    // The header was built before there was any data, so its counts are set by hand: two records,
    // and 1 in the block words, since block numbers start at 1.
    putU32(file.data() + 0x06, 2);
    putU16(file.data() + 0x0A, 1);
    putU16(file.data() + 0x0C, 1);
    putU16(file.data() + 0x0E, 1);
    putU16(file.data() + 0x10, 1);
    writeAll(pathOf(dir) / "OLD3.DB", file);
    QCOMPARE(std::filesystem::file_size(pathOf(dir) / "OLD3.DB"), headerSize + 1024);

    Database db(pathOf(dir));
    auto t = db.open("old3");
    QCOMPARE(t->level(), 3);
    QCOMPARE(t->codePage(), 437);
    QVERIFY(!t->writable());
    auto c = t->cursor();
    QVERIFY(c->next());
    // Byte 0x81 of code page 437 is "ü", which has to come back as the UTF-8 pair C3 BC.
    QCOMPARE(c->value(0).text(), std::string("Z\xc3\xbcrich"));
    QVERIFY(c->next());
    QCOMPARE(c->value(1).toInt(), 2);
    try {
        t->insert({Value::fromText("Basel"), Value::fromInt(3)});
        QFAIL("a level-3 table was changed");
    } catch (const TableError &e) {
        QCOMPARE(e.kind(), TableError::Kind::ReadOnly);
        QVERIFY(QByteArray(e.what()).contains("OLD3.DB"));
    }
}

void TestParadoxLevels::encryptedTablesNeedThePassword()
{
    QTemporaryDir dir;
    {
        Database db(pathOf(dir));
        TableDef def;
        def.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 30}};
        def.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false}};
        def.blockSize = 1024;
        auto t = db.create("secret", def);
        for (int i = 0; i < 100; ++i)
            t->insert({Value::fromInt(i), Value::fromText("row " + std::to_string(i))});
        db.pager().checkpoint();
    }
    // Scramble every data block and store the password checksum, as the BDE does.
    const std::uint32_t key = passwordChecksum("Open Sesame");
    std::vector<std::byte> file = readAll(pathOf(dir) / "secret.DB");
    const std::size_t headerSize = getU16(file.data() + 2);
    const std::uint16_t blocks = getU16(file.data() + 0x0C);
    // The cipher takes the block number as well as the key, so n must match the position in the
    // file. Block 3, for example, starts 2048 bytes behind the header.
    for (std::uint16_t n = 1; n <= blocks; ++n)
        encryptTableBlock(std::span(file.data() + headerSize + (n - 1) * 1024u, 1024), key, n);
    putU32(file.data() + 0x5C, key);
    writeAll(pathOf(dir) / "secret.DB", file);

    {
        Database db(pathOf(dir));
        try {
            db.open("secret");
            QFAIL("opened without the password");
        } catch (const TableError &e) {
            QCOMPARE(e.kind(), TableError::Kind::Password);
            // The message may ask for a password but must not reveal any of it.
            QVERIFY(!QByteArray(e.what()).contains("Sesame"));
        }
    }
    DatabaseOptions options;
    // The wrong password comes first, so the open succeeds only if the later entries are tried
    // too.
    options.passwords = {"wrong", "Open Sesame"};
    Database db(pathOf(dir), options);
    auto t = db.open("secret");
    QVERIFY(t->encrypted());
    QVERIFY(!t->writable());
    auto c = t->cursor();
    QVERIFY(c->seek({Value::fromInt(57)}));
    QCOMPARE(c->value(1).text(), std::string("row 57"));
    auto all = t->cursor();
    int n = 0;
    while (all->next())
        QCOMPARE(all->value(0).toInt(), n++);
    // The loop compares only the rows it gets, so this count catches a cursor that stops early.
    QCOMPARE(n, 100);
    QVERIFY_THROWS_EXCEPTION(TableError, t->insert({Value::fromInt(500), Value()}));
}

QTEST_GUILESS_MAIN(TestParadoxLevels)
#include "tst_paradoxlevels.moc"

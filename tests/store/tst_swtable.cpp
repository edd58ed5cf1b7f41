#include "paradox/database.h"
#include "paradox/error.h"
#include "paradox/jsondump.h"
#include "paradox/table.h"

#include <QtTest>

#include <clocale>
#include <filesystem>

using namespace sw::pdx;

class TestSwTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jsonDumpIsCanonical();
    void jsonDumpOfAnUnkeyedLevel5Table();

private:
    QTemporaryDir m_dir;
};

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

std::vector<std::byte> bytesOf(std::string_view text)
{
    std::vector<std::byte> out;
    for (const char c : text)
        out.push_back(std::byte(static_cast<unsigned char>(c)));
    return out;
}

// Every type the engine writes, keyed on ID, with a case-insensitive secondary index.
TableDef allTypesDefinition()
{
    TableDef def;
    def.fields = {{"ID", FieldType::Long, 0},      {"NAME", FieldType::Alpha, 10},   {"BORN", FieldType::Date, 0},
                  {"SHORTV", FieldType::Short, 0}, {"AMOUNT", FieldType::Money, 0},  {"RATIO", FieldType::Number, 0},
                  {"OK", FieldType::Logical, 0},   {"NOTE", FieldType::Memo, 5},     {"STAMP", FieldType::Timestamp, 0},
                  {"SEQ", FieldType::AutoInc, 0},  {"AT", FieldType::Time, 0},       {"PRICE", FieldType::Bcd, 2},
                  {"RAW", FieldType::Bytes, 3},    {"DATA", FieldType::Blob, 0}};
    def.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false},
                   {"BYNAME", {"NAME"}, false, false, false, true}};
    return def;
}

// Full values (memo and BLOB in the .MB), a row of blanks, and edge values (escapes,
// non-ASCII text, the first day, a memo that fits its leader).
void insertAllTypesRows(Table &t)
{
    const double stamp = dayNumberFromCivil(2024, 2, 29) * kMsPerDay + 86'399'123.0;
    t.insert({Value::fromInt(1), Value::fromText("Ann"), Value::fromDate(dayNumberFromCivil(1996, 5, 4)),
              Value::fromInt(-1), Value::fromDouble(12.5), Value::fromDouble(0.1), Value::fromBool(true),
              Value::fromText("hello world"), Value::fromTimestamp(stamp), Value(), Value::fromTime(3'601'007),
              Value::fromBcd("-1.2"), Value::fromBytes(bytesOf(std::string_view("\x00\x01\xff", 3))),
              Value::fromBlob(bytesOf("abc"))});
    t.insert({Value::fromInt(2)});
    t.insert({Value::fromInt(3), Value::fromText("Zo\xc3\xab\t\"q\"\\"), Value::fromDate(1), Value::fromInt(32767),
              Value::fromDouble(-40), Value::fromDouble(1e300), Value::fromBool(false), Value::fromText("short"),
              Value(), Value(), Value::fromTime(0), Value::fromBcd("0"), Value(), Value()});
}

const char *const kAllTypesJson = R"({
  "file": "ALLTYPES.DB",
  "version": 7.0,
  "keyed": true,
  "recordSize": 98,
  "blockSize": 2048,
  "recordCount": 3,
  "fieldCount": 14,
  "primaryKeyFields": 1,
  "sortOrder": 76,
  "codePage": 1252,
  "encrypted": false,
  "autoInc": 3,
  "fields": [
    {"name": "ID", "type": "I", "size": 4},
    {"name": "NAME", "type": "A", "size": 10},
    {"name": "BORN", "type": "D", "size": 4},
    {"name": "SHORTV", "type": "S", "size": 2},
    {"name": "AMOUNT", "type": "$", "size": 8},
    {"name": "RATIO", "type": "N", "size": 8},
    {"name": "OK", "type": "L", "size": 1},
    {"name": "NOTE", "type": "M", "size": 15},
    {"name": "STAMP", "type": "@", "size": 8},
    {"name": "SEQ", "type": "+", "size": 4},
    {"name": "AT", "type": "T", "size": 4},
    {"name": "PRICE", "type": "#", "size": 2},
    {"name": "RAW", "type": "Y", "size": 3},
    {"name": "DATA", "type": "B", "size": 10}
  ],
  "indexes": [
    {"name": "BYNAME", "fields": ["NAME"], "descending": false, "caseInsensitive": true}
  ],
  "records": [
    [1, "Ann", "1996-05-04", -1, 12.5, 0.1, true, "hello world", "2024-02-29T23:59:59.123", 1, "01:00:01.007", "-1.20", "0001ff", {"length": 3, "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}],
    [2, null, null, null, null, null, null, null, null, 2, null, null, null, null],
    [3, "Zoë\t\"q\"\\", "0001-01-01", 32767, -40, 1e+300, false, "short", null, 3, "00:00:00", "0.00", null, null]
  ]
}
)";

}  // namespace


void TestSwTable::initTestCase()
{
    std::setlocale(LC_ALL, "C.UTF-8");
    qputenv("TZ", "UTC");
    QVERIFY(m_dir.isValid());
}

void TestSwTable::jsonDumpIsCanonical()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("ALLTYPES.DB", allTypesDefinition());
    insertAllTypesRows(*t);
    QCOMPARE(QString::fromStdString(dumpJson(*t)), QString::fromUtf8(kAllTypesJson));

    std::string streamed;
    int pieces = 0;
    writeJsonDump(*t, [&](std::string_view piece) {
        streamed += piece;
        ++pieces;
    });
    QCOMPARE(streamed, dumpJson(*t));
    QVERIFY2(pieces > 3, "the dump must be handed over record by record");
}

void TestSwTable::jsonDumpOfAnUnkeyedLevel5Table()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    TableDef def;
    def.fields = {{"TEXT", FieldType::Alpha, 20}, {"PIC", FieldType::Graphic, 0}};
    def.level = 5;
    def.blockSize = 4096;
    def.codePage = 850;
    def.sortOrder = "intl850";
    auto t = db.create("plain", def);
    // Graphic values carry an 8-byte prefix in the .MB; the dump hashes the picture.
    std::vector<std::byte> picture = bytesOf(std::string_view("\x01\x00\x00\x01\x07\x00\x00\x00", 8));
    for (const std::byte b : bytesOf("picture"))
        picture.push_back(b);
    t->insert({Value::fromText("Gr\xc3\xbc\xc3\x9f"), Value::fromBlob(picture)});
    t->insert({Value::fromText("second")});
    const std::string expected = R"({
  "file": "plain.DB",
  "version": 5.0,
  "keyed": false,
  "recordSize": 30,
  "blockSize": 4096,
  "recordCount": 2,
  "fieldCount": 2,
  "primaryKeyFields": 0,
  "sortOrder": 84,
  "codePage": 850,
  "encrypted": false,
  "autoInc": null,
  "fields": [
    {"name": "TEXT", "type": "A", "size": 20},
    {"name": "PIC", "type": "G", "size": 10}
  ],
  "indexes": [],
  "records": [
    ["Grüß", {"length": 7, "sha256": "2cea274d0bedc39ec4ab6ba9e59ec889e3ed6fb56a1cf088a64d9b383378dc97"}],
    ["second", null]
  ]
}
)";
    QCOMPARE(dumpJson(*t), expected);
}

QTEST_GUILESS_MAIN(TestSwTable)
#include "tst_swtable.moc"

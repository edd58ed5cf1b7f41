// Cross-checks the engine with pxlib 0.6.8, an independent Paradox implementation:
// tables pxlib writes must read back through the engine with the same values, and
// tables the engine writes must read back through pxlib with the same values. Both
// sides dump in the one JSON contract (paradox/jsonvalues.h), so every header fact,
// field and record is compared as text; only "indexes" is left out, because pxlib
// cannot list secondary indexes.
//
// pxlib 0.6.8 misreads some values on 64-bit Linux: blank Long, Date, Time and AutoInc
// fields come back as -2147483648, Bytes values starting with 0 as blank, and reading
// any valid .MB smashes its stack. The bridge decides blanks from the raw bytes, hands
// pxlib a .MB one byte longer and runs it in a child process (see pxlibbridge.h), so
// blank values, Bytes starting with 0 and memo/BLOB tables are all compared here.
//
// Left out:
// - Secondary indexes: pxlib neither writes nor lists them ("indexes" is skipped).
// - Level 3 tables (pxlib writes levels 5 and 7 only, the engine never writes 3) and
//   level 4 tables written by pxlib.
// - Encrypted tables: the engine never writes them and the bridge cannot.
// - Changes by the engine to tables pxlib wrote: only reading is cross-checked.

#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "tests/store/pxlib/pxlibbridge.h"
#include "tools/paradoxjson/jsondump.h"

#include <QtTest>

#include <clocale>
#include <filesystem>
#include <numeric>
#include <random>

using namespace sw::pdx;

// Makes the struct a type QVariant can hold, which addColumn and QFETCH need to carry a whole
// table definition from the _data function to the test.
Q_DECLARE_METATYPE(pxbridge::Table)
Q_DECLARE_METATYPE(sw::pdx::TableDef)

class TestPxlibCompat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pxlibTablesReadThroughTheEngine_data();
    void pxlibTablesReadThroughTheEngine();
    void engineTablesReadThroughPxlib_data();
    void engineTablesReadThroughPxlib();
};

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

// The top-level members of a dump, each as its exact text (the layout puts every
// member on its own line at two spaces of indent; nested lines are indented deeper).
QMap<QString, QString> members(const std::string &dump)
{
    // Keyed by member name, so the order in which the two sides write their members does not
    // matter to the comparison.
    QMap<QString, QString> out;
    QString current;
    const QStringList lines = QString::fromStdString(dump).split('\n');
    for (const QString &line : lines) {
        if (line.startsWith("  \"")) {
            // For the line '  "level": 7,' the search stops at the closing quote, index 8: mid(3,
            // 5) gives the name level and mid(11) gives the text 7 with its comma.
            const int colon = line.indexOf("\": ");
            current = line.mid(3, colon - 3);
            out[current] = line.mid(colon + 3);
        } else if (!current.isEmpty() && line.startsWith("  ")) {
            // Takes nested lines and also a closing bracket at two spaces of indent. The outer
            // braces of the dump have no indent, so they belong to no member.
            out[current] += '\n' + line;
        }
    }
    // Every member but the last ends in a comma. Dropping it keeps a value's text the same
    // wherever the member stands in the dump.
    for (QString &value : out)
        if (value.endsWith(','))
            value.chop(1);
    return out;
}

std::string engineDump(const std::filesystem::path &db)
{
    // Read-only, so that dumping cannot change the file the other side reads. Database takes the
    // folder and open() the bare file name, hence the split of the path.
    DatabaseOptions options;
    options.readOnly = true;
    Database database(db.parent_path(), options);
    return dumpJson(*database.open(db.filename().string()));
}

// Compares two dumps member by member, naming the first difference.
void compareDumps(const std::string &engine, const std::string &pxlib)
{
    const QMap<QString, QString> ours = members(engine);
    const QMap<QString, QString> theirs = members(pxlib);
    // Has to pass before the loop: theirs.value() gives an empty string for a missing key, which
    // would show up as a confusing difference in content.
    QCOMPARE(ours.keys(), theirs.keys());
    // Guards against a dump that members() cannot split, since two empty maps would compare equal.
    // The number must follow when the dump gains or loses a top-level member.
    QCOMPARE(ours.size(), 15);
    QVERIFY(ours.contains("records") && ours.contains("fields"));
    for (auto it = ours.begin(); it != ours.end(); ++it) {
        if (it.key() == "indexes")
            continue;
        if (it.value() == theirs.value(it.key()))
            continue;
        // Both values are walked in step to the first line that differs. The number reported
        // counts from 0 inside the member, where 0 is the line holding its name. If one side is
        // shorter, its text shows as (end).
        const QStringList a = it.value().split('\n');
        const QStringList b = theirs.value(it.key()).split('\n');
        int line = 0;
        while (line < a.size() && line < b.size() && a[line] == b[line])
            ++line;
        // QFAIL returns from this helper, so one differing member is reported per comparison. Long
        // lines are cut to 300 characters.
        QFAIL(qPrintable(QString("\"%1\" differs at line %2:\n  engine: %3\n  pxlib:  %4")
                             .arg(it.key())
                             .arg(line)
                             .arg(a.value(line, "(end)").left(300), b.value(line, "(end)").left(300))));
    }
}

// Repeatable filler for binary fields: byte i is i * 31 + seed, modulo 256. Seed 7 gives 7, 38, 69
// and so on. As 31 is odd, all 256 byte values occur before the sequence repeats.
pxbridge::Bytes pattern(std::size_t size, int seed)
{
    pxbridge::Bytes bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.data.push_back(static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF));
    return bytes;
}

// The same sequence as pattern(), converted to the std::byte vectors that the engine's Value
// takes.
std::vector<std::byte> patternBytes(std::size_t size, int seed)
{
    std::vector<std::byte> out;
    for (const std::uint8_t b : pattern(size, seed).data)
        out.push_back(std::byte(b));
    return out;
}

}  // namespace

void TestPxlibCompat::initTestCase()
{
    // pxlib formats BCD values with the C locale's decimal point.
    std::setlocale(LC_ALL, "C.UTF-8");
}

void TestPxlibCompat::pxlibTablesReadThroughTheEngine_data()
{
    using pxbridge::Bytes;
    using pxbridge::Date;
    using pxbridge::Time;
    using pxbridge::Timestamp;
    using pxbridge::Value;
    QTest::addColumn<pxbridge::Table>("table");

    pxbridge::Table fixed;
    // The values in each row below follow this order, so a field added here needs a value at the
    // same place there.
    fixed.fields = {{"ID", 'I', 0},     {"NAME", 'A', 20}, {"SHORTV", 'S', 0}, {"QTY", 'I', 0},    {"AMOUNT", '$', 0},
                    {"RATIO", 'N', 0},  {"BORN", 'D', 0},  {"ACTIVE", 'L', 0}, {"AT", 'T', 0},     {"STAMP", '@', 0},
                    {"SEQ", '+', 0},    {"PRICE", '#', 2}, {"WHOLE", '#', 0},  {"RAW", 'Y', 4}};
    fixed.primaryKeyFields = 1;
    fixed.blockSizeKiB = 2;
    for (int i = 0; i < 400; ++i) {
        // Rows 4, 13, 22 and so on are blank in every field except ID and SEQ, which keeps the key
        // filled and unique. Blanks therefore occur in each other field type and are spread over
        // the whole table.
        const bool blank = i % 9 == 4;
        auto orBlank = [&](Value v) { return blank ? Value{} : v; };
        // The bytes c3 a9 are a UTF-8 e with acute accent. The space after them matters: a hex
        // escape takes in every hex digit that follows, so a letter such as a or b would become
        // part of it.
        fixed.rows.push_back({std::int64_t(i * 3), orBlank(std::string("name \xc3\xa9 ") + std::to_string(i)),
                              orBlank(std::int64_t(i % 2 ? -i : i)), orBlank(std::int64_t(i * 1000 - 7)),
                              orBlank(i * 0.01), orBlank(-1.0 / (i + 1)), orBlank(Date{1900 + i % 200, 1 + i % 12, 1 + i % 28}),
                              orBlank(i % 2 == 0), orBlank(Time{i % 24, i % 60, i % 60, i % 1000}),
                              orBlank(Timestamp{{2000 + i % 30, 2, 28 - i % 2}, {23, 59, 59, i % 1000}}),
                              std::int64_t(i + 1), orBlank(std::to_string(i) + "." + std::to_string(i % 100)),
                              orBlank(std::int64_t(-i)), orBlank(Bytes{{0, std::uint8_t(i), 2, 255}})});
    }
    QTest::newRow("keyed, every fixed type, many blocks") << fixed;

    pxbridge::Table blobs;
    blobs.fields = {{"ID", 'S', 0}, {"NOTE", 'M', 20}, {"DATA", 'B', 15}, {"FMT", 'F', 15}, {"OLE", 'O', 15},
                    {"PIC", 'G', 20}};
    blobs.primaryKeyFields = 1;
    // Row 2 is blank except for its key. The other rows mix blanks with lengths from 3 to 5000
    // bytes, among them 2049, one byte more than 2 KiB.
    blobs.rows = {
        {std::int64_t(1), std::string("short"), pattern(3, 1), Value{}, Value{}, pattern(300, 7)},
        {std::int64_t(2), Value{}, Value{}, Value{}, Value{}, Value{}},
        {std::int64_t(3), std::string(3000, 'm'), pattern(2049, 1), pattern(100, 2), pattern(40, 3), Value{}},
        {std::int64_t(4), std::string("caf\xc3\xa9 au lait, a memo in a sub-allocated block"), Value{}, Value{},
         Value{}, pattern(5000, 9)},
    };
    QTest::newRow("memo and BLOB fields") << blobs;

    pxbridge::Table plain;
    // No primary key is set. N counts down from 60 to 1, so a reader that sorted the records
    // instead of keeping the stored order would be noticed. WHEN is blank in every fifth row.
    plain.fields = {{"N", 'S', 0}, {"LABEL", 'A', 200}, {"WHEN", 'D', 0}};
    plain.blockSizeKiB = 1;
    plain.level = 5;
    plain.codePage = 850;
    for (int i = 0; i < 60; ++i)
        plain.rows.push_back({std::int64_t(60 - i), std::string("Gr\xc3\xbc\xc3\x9f ") + std::to_string(i),
                              i % 5 ? Value{Date{2020, 1 + i % 12, 1}} : Value{}});
    QTest::newRow("unkeyed level 5, code page 850") << plain;
}

void TestPxlibCompat::pxlibTablesReadThroughTheEngine()
{
    QFETCH(pxbridge::Table, table);
    QTemporaryDir dir;
    const std::filesystem::path db = pathOf(dir) / "PXLIB.DB";
    std::string pxlib;
    std::string engine;
    // Both dumps are made from the one file pxlib wrote. Catching the exception here keeps its
    // text in the report and lets the next data row run.
    try {
        pxbridge::writeWithPxlib(db, table);
        pxlib = pxbridge::dumpJsonWithPxlib(db);
        engine = engineDump(db);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    compareDumps(engine, pxlib);
    // Checked against the input as well, because two readers that agree could still both miss
    // rows.
    QCOMPARE(members(engine).value("recordCount").toInt(), int(table.rows.size()));
}

void TestPxlibCompat::engineTablesReadThroughPxlib_data()
{
    QTest::addColumn<TableDef>("definition");
    QTest::addColumn<int>("rows");

    TableDef fixed;
    fixed.fields = {{"ID", FieldType::Long, 0},     {"NAME", FieldType::Alpha, 30},  {"SHORTV", FieldType::Short, 0},
                    {"AMOUNT", FieldType::Money, 0}, {"RATIO", FieldType::Number, 0}, {"BORN", FieldType::Date, 0},
                    {"AT", FieldType::Time, 0},      {"STAMP", FieldType::Timestamp, 0}, {"OK", FieldType::Logical, 0},
                    {"PRICE", FieldType::Bcd, 2},    {"WHOLE", FieldType::Bcd, 0},    {"RAW", FieldType::Bytes, 4},
                    {"SEQ", FieldType::AutoInc, 0}};
    fixed.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false},
                     {"BYNAME", {"NAME"}, false, false, true, true}};
    fixed.blockSize = 2048;
    QTest::newRow("keyed, every fixed type, many blocks") << fixed << 700;

    // Copies the table above, so changes to its fields or indexes apply here too. BYNAME has to
    // stay the second index, as it is addressed by position below.
    TableDef level5 = fixed;
    level5.level = 5;
    level5.codePage = 850;
    level5.sortOrder = "intl850";
    level5.indexes[1].descending = false;  // descending indexes need level 7
    QTest::newRow("keyed level 5, code page 850") << level5 << 300;

    // Without indexes the loop that fills the rows treats no field as a key, so here every ninth
    // row or so is blank in all its fields.
    TableDef unkeyed;
    unkeyed.fields = {{"LABEL", FieldType::Alpha, 100}, {"N", FieldType::Number, 0}, {"WHEN", FieldType::Date, 0}};
    unkeyed.blockSize = 1024;
    QTest::newRow("unkeyed, several blocks") << unkeyed << 200;

    TableDef chinese;
    chinese.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 21}, {"NOTE", FieldType::Memo, 9}};
    chinese.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false}};
    chinese.codePage = 936;
    chinese.sortOrder = "china";
    QTest::newRow("double-byte code page 936") << chinese << 120;

    // This direction is the only one that covers level 4, combined with a small block size and
    // values kept outside the record.
    TableDef level4;
    level4.fields = {{"ID", FieldType::Short, 0},   {"NAME", FieldType::Alpha, 40}, {"AMOUNT", FieldType::Money, 0},
                     {"WHEN", FieldType::Date, 0},  {"NOTE", FieldType::Memo, 10},  {"DATA", FieldType::Blob, 10}};
    level4.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false}};
    level4.level = 4;
    level4.codePage = 437;
    level4.sortOrder = "ascii";
    level4.blockSize = 1024;
    QTest::newRow("keyed level 4, code page 437, memo and BLOB") << level4 << 150;

    TableDef blobs;
    blobs.fields = {{"ID", FieldType::Short, 0}, {"NOTE", FieldType::Memo, 20}, {"DATA", FieldType::Blob, 15},
                    {"FMT", FieldType::FmtMemo, 15}, {"OLE", FieldType::Ole, 15}, {"PIC", FieldType::Graphic, 20}};
    blobs.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false}};
    QTest::newRow("memo and BLOB fields") << blobs << 40;
}

void TestPxlibCompat::engineTablesReadThroughPxlib()
{
    QFETCH(TableDef, definition);
    QFETCH(int, rows);
    QTemporaryDir dir;
    const std::filesystem::path db = pathOf(dir) / "ENGINE.DB";
    std::string engine;
    std::string pxlib;
    try {
        Database database(pathOf(dir));
        auto t = database.create("ENGINE.DB", definition);
        // Keys in random order, so blocks split in the middle as well as at the end.
        std::vector<int> order(static_cast<std::size_t>(rows));
        std::iota(order.begin(), order.end(), 0);
        // The fixed seed repeats the same order on each run with the same standard library, so a
        // failure can be reproduced.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (const int i : order) {
            Row row;
            // Depends on the number i and not on when the row is inserted, so the shuffle does not
            // change which rows are blank.
            const bool blank = i % 9 == 4;
            for (const FieldDef &f : definition.fields) {
                // True only for the first field of a table with indexes. Each indexed definition
                // above lists its primary key field first; one that did not would get blank keys.
                const bool key = row.empty() && definition.indexes.size() > 0;
                if (blank && !key) {
                    row.push_back(Value());
                    continue;
                }
                switch (f.type) {
                case FieldType::Alpha:
                    row.push_back(Value::fromText(definition.codePage == 936 ? "\xe4\xb8\xad\xe6\x96\x87 " + std::to_string(i)
                                                                              : "text \xc3\xa9 " + std::to_string(i)));
                    break;
                case FieldType::Short: row.push_back(Value::fromInt(key ? i : (i % 2 ? -i : i))); break;
                case FieldType::Long: row.push_back(Value::fromInt(key ? i * 3 : i * 1000 - 7)); break;
                case FieldType::Money: row.push_back(Value::fromDouble(i * 0.01)); break;
                case FieldType::Number: row.push_back(Value::fromDouble(-1.0 / (i + 1))); break;
                case FieldType::Date: row.push_back(Value::fromDate(dayNumberFromCivil(1900 + i % 200, 1 + i % 12, 1 + i % 28))); break;
                // The largest row number, 699, gives 5,535,381 ms, which is 01:32:15.381. The
                // modulo keeps larger row counts within one day.
                case FieldType::Time: row.push_back(Value::fromTime((i * 7919) % 86'400'000)); break;
                case FieldType::Timestamp:
                    // Days and milliseconds are joined into one count of milliseconds. Row 10
                    // becomes 1 March 2010, 00:00:10.010. The first of March also shows up a leap
                    // day counted wrongly.
                    row.push_back(Value::fromTimestamp(dayNumberFromCivil(2000 + i % 30, 3, 1) * kMsPerDay + i * 1001.0));
                    break;
                case FieldType::Logical: row.push_back(Value::fromBool(i % 2 == 0)); break;
                // PRICE and WHOLE get the same text, such as -3.5 for row 3, although their sizes
                // differ. The test compares how both sides read what was stored, not this text.
                case FieldType::Bcd: row.push_back(Value::fromBcd(std::to_string(i % 2 ? -i : i) + ".5")); break;
                case FieldType::Bytes: row.push_back(Value::fromBytes({std::byte(0), std::byte(i & 0xFF), std::byte(2), std::byte(255)})); break;
                // The test picks no number here; the dumps only have to agree on what the table
                // holds.
                case FieldType::AutoInc: row.push_back(Value()); break;
                // Lengths vary from row to row: row 0 holds just the 5 bytes of the accented word,
                // row 30 has 2910 letters before it.
                case FieldType::Memo: row.push_back(Value::fromText(std::string(std::size_t(i * 97 % 3000), 'm') + "caf\xc3\xa9")); break;
                case FieldType::Graphic: {
                    // A picture is built as 8 leading bytes and then the data: these four,
                    // followed by the data length with its lowest byte first. Row 30 has 1430 data
                    // bytes, so its length is written as 96 05 00 00 in hex.
                    std::vector<std::byte> picture = {std::byte(1), std::byte(0), std::byte(0), std::byte(1)};
                    const std::vector<std::byte> data = patternBytes(std::size_t(100 + i * 211 % 5000), i);
                    for (int k = 0; k < 4; ++k)
                        picture.push_back(std::byte((data.size() >> (8 * k)) & 0xFF));
                    picture.insert(picture.end(), data.begin(), data.end());
                    row.push_back(Value::fromBlob(picture));
                    break;
                }
                // Blob, FmtMemo and Ole fields end up here. Row 0 gets an empty value, row 35 gets
                // 85 bytes (4585 modulo 4500).
                default: row.push_back(Value::fromBlob(patternBytes(std::size_t(i * 131 % 4500), i))); break;
                }
            }
            t->insert(row);
        }
        // Has to come before the dumps: pxlib reads the files directly and not through the
        // engine's pager.
        database.pager().checkpoint();
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // The table and the database that wrote it went out of scope with the block above, so
    // engineDump opens the finished file afresh.
    try {
        engine = engineDump(db);
        pxlib = pxbridge::dumpJsonWithPxlib(db);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // Shows that each insert left one record, before the contents are compared.
    QCOMPARE(members(engine).value("recordCount").toInt(), rows);
    compareDumps(engine, pxlib);
}

QTEST_GUILESS_MAIN(TestPxlibCompat)
#include "tst_pxlibcompat.moc"

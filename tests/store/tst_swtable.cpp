/*
 * Tests the swtable program from the outside and the JSON dump through the library. The usual path
 * is to build a table with Database in a temporary folder, close it, patch the files where damage
 * is wanted, run the program as a child process, and check exit code, output and file bytes. The
 * Database must be closed before the program starts, because a folder held by another process is
 * refused. Exit code 0 means success, 1 that verify found problems, and 2 an error reported as a
 * single line on stderr.
 */
#include "store/paradox/bytes.h"
#include "store/paradox/crypt.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "tools/paradoxjson/jsondump.h"

#include <QtTest>

#include <clocale>
#include <filesystem>

using namespace sw::pdx;

// The slots share no table: each works in a temporary folder of its own, so they can run alone.
// Only the locale and time zone set in initTestCase hold for all of them.
class TestSwTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jsonDumpIsCanonical();
    void jsonDumpOfAnUnkeyedLevel5Table();

    void createStandardThenInfo_data();
    void createStandardThenInfo();
    void createFromDefinitionThenDump();
    void badDefinitionsCreateNothing_data();
    void badDefinitionsCreateNothing();
    void verifyReportsDamage_data();
    void verifyReportsDamage();
    void rebuildSalvagesRecords_data();
    void rebuildSalvagesRecords();
    void renameFieldKeepsRecords();
    void encodingForTablesWithoutCodePage();
    void cutTableIsReadWithAWarning();
    void passwordComesFromAFile();
    void badInputGivesOneLineAndExit2_data();
    void badInputGivesOneLineAndExit2();
    void folderInUseIsReported();
};

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

// Takes a string_view so that zero bytes survive. Callers with such data pass the length
// themselves, since a plain literal would end at its first zero.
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
    // The number after the type isn't always the space in the record. A memo of 5 takes 15 bytes
    // and a BLOB of 0 takes 10, as the expected dump shows.
    def.fields = {{"ID", FieldType::Long, 0},      {"NAME", FieldType::Alpha, 10},   {"BORN", FieldType::Date, 0},
                  {"SHORTV", FieldType::Short, 0}, {"AMOUNT", FieldType::Money, 0},  {"RATIO", FieldType::Number, 0},
                  {"OK", FieldType::Logical, 0},   {"NOTE", FieldType::Memo, 5},     {"STAMP", FieldType::Timestamp, 0},
                  {"SEQ", FieldType::AutoInc, 0},  {"AT", FieldType::Time, 0},       {"PRICE", FieldType::Bcd, 2},
                  {"RAW", FieldType::Bytes, 3},    {"DATA", FieldType::Blob, 0}};
    // BYNAME sets only the last flag, which the dump reports as caseInsensitive.
    def.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false},
                   {"BYNAME", {"NAME"}, false, false, false, true}};
    return def;
}

// Full values (memo and BLOB in the .MB), a row of blanks, and edge values (escapes,
// non-ASCII text, the first day, a memo that fits its leader).
void insertAllTypesRows(Table &t)
{
    // 86,399,123 ms after midnight is 23:59:59.123, which checks that the milliseconds survive
    // writing and dumping.
    const double stamp = dayNumberFromCivil(2024, 2, 29) * kMsPerDay + 86'399'123.0;
    // The values follow the field order of allTypesDefinition(). The blank SEQ is filled in by the
    // engine, 3,601,007 ms prints as 01:00:01.007, and -1.2 comes out as -1.20 because PRICE has
    // two decimals.
    t.insert({Value::fromInt(1), Value::fromText("Ann"), Value::fromDate(dayNumberFromCivil(1996, 5, 4)),
              Value::fromInt(-1), Value::fromDouble(12.5), Value::fromDouble(0.1), Value::fromBool(true),
              Value::fromText("hello world"), Value::fromTimestamp(stamp), Value(), Value::fromTime(3'601'007),
              Value::fromBcd("-1.2"), Value::fromBytes(bytesOf(std::string_view("\x00\x01\xff", 3))),
              Value::fromBlob(bytesOf("abc"))});
    // Only the key is given. The other fields become blank, except SEQ, which still gets the next
    // number, 2.
    t.insert({Value::fromInt(2)});
    t.insert({Value::fromInt(3), Value::fromText("Zo\xc3\xab\t\"q\"\\"), Value::fromDate(1), Value::fromInt(32767),
              Value::fromDouble(-40), Value::fromDouble(1e300), Value::fromBool(false), Value::fromText("short"),
              Value(), Value(), Value::fromTime(0), Value::fromBcd("0"), Value(), Value()});
}

// Compared as a whole, so member order, spacing and number format all count. The field sizes add
// up to 83 and not to recordSize 98: PRICE shows its 2 decimals as size but takes 17 bytes in the
// record.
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

// The same table as allTypesDefinition(), as a definition file for `swtable create`.
const char *const kAllTypesDefinitionJson = R"({
  "fields": [
    {"name": "ID", "type": "I"}, {"name": "NAME", "type": "A", "size": 10}, {"name": "BORN", "type": "D"},
    {"name": "SHORTV", "type": "S"}, {"name": "AMOUNT", "type": "$"}, {"name": "RATIO", "type": "N"},
    {"name": "OK", "type": "L"}, {"name": "NOTE", "type": "M", "size": 5}, {"name": "STAMP", "type": "@"},
    {"name": "SEQ", "type": "+"}, {"name": "AT", "type": "T"}, {"name": "PRICE", "type": "#", "size": 2},
    {"name": "RAW", "type": "Y", "size": 3}, {"name": "DATA", "type": "B", "size": 0}
  ],
  "indexes": [
    {"name": "PrimaryIndex", "fields": ["ID"], "primary": true, "unique": true},
    {"name": "BYNAME", "fields": ["NAME"], "caseInsensitive": true}
  ]
})";

// What a finished child process left behind, with both output streams kept apart so tests can
// require one of them to be empty.
struct Run {
    int exitCode = -1;  // -1 when the process crashed or hung
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and returns everything it printed. It blocks, so a test may look at
// the files as soon as the call returns.
Run swtable(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(SWTABLE_PATH), args);
    // A hanging program is killed after 60 seconds so the test run can go on. The second wait lets
    // the process end before the QProcess object is destroyed.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
    }
    Run run;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // The exit code means something only after a normal exit. After a crash or kill the -1 stays,
    // which matches none of the codes the tests expect.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

QString fileIn(const QTemporaryDir &dir, const QString &name) { return dir.filePath(name); }

// Replaces the whole file with exactly these bytes. There is no text mode and so no newline
// conversion, which lets the password test write a binary table with it.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(text), text.size());
}

// A file that is missing or can't be opened gives an empty array, the same as an empty file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file of the folder with its content, to show a command changed nothing.
QMap<QString, QByteArray> folderContents(const QTemporaryDir &dir)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(dir.path()).entryInfoList(QDir::Files))
        files.insert(info.fileName(), readBytes(info.filePath()));
    return files;
}

// The contract for failed commands: exit code 2, the program's name in front, and one newline that
// is also the last character, so no second line can follow.
bool isOneErrorLine(const Run &run)
{
    return run.exitCode == 2 && run.err.startsWith("swtable: ") && run.err.count('\n') == 1 && run.err.endsWith('\n');
}

// Failure text for QVERIFY2, so a failed check shows what the program really printed.
QByteArray describe(const Run &run)
{
    return "exit " + QByteArray::number(run.exitCode) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

// A keyed table of several 1 KiB blocks with a secondary index, written to its files
// (checkpointed) so tests can patch them.
void makeItems(const QTemporaryDir &dir, int rows)
{
    // Closed at the end of this function. That releases the folder, which the program needs before
    // it can open the same table.
    Database db(pathOf(dir));
    TableDef def;
    // A record takes 4 + 40 + 8 = 52 bytes. The patch offsets and the count of readable records in
    // later tests are worked out from this layout.
    def.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 40}, {"PRICE", FieldType::Money, 0}};
    def.indexes = {{"PrimaryIndex", {"ID"}, true, true, false, false},
                   {"BYNAME", {"NAME"}, false, false, false, true}};
    // After its 6-byte header a 1024-byte block has room for (1024 - 6) / 52 = 19 whole records,
    // so 200 rows need 11 blocks.
    def.blockSize = 1024;
    auto t = db.create("items.DB", def);
    // IDs run from 1 without gaps and in insert order, and the price is a quarter of the ID. Tests
    // use both to tell which records survived.
    for (int i = 1; i <= rows; ++i)
        t->insert({Value::fromInt(i), Value::fromText("item " + std::to_string(i)), Value::fromDouble(i * 0.25)});
    // Tests read and patch the table files directly, so the rows have to be in those files and not
    // only in the log.
    db.pager().checkpoint();
}

// Overwrites bytes in place. ReadWrite keeps the rest of the file, where opening it for writing
// alone would empty it first.
void patchFile(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace


void TestSwTable::initTestCase()
{
    // setlocale acts on this process; the environment variables are inherited by the child
    // processes. Both sides then use UTF-8, and the time zone of the machine plays no part.
    std::setlocale(LC_ALL, "C.UTF-8");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "UTC");
    // The path is set at build time. Checking it here gives one clear failure in place of one per
    // test.
    QVERIFY(QFileInfo(SWTABLE_PATH).isExecutable());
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
    // The streaming form must give the same text as dumpJson(), which builds it in one string.
    // With three records, more than three pieces show that the text isn't handed over in one go.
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
    // Level, block size, code page and sort order are set by hand here, while the tables of the
    // other tests leave most of them at their defaults.
    def.level = 5;
    def.blockSize = 4096;
    def.codePage = 850;
    def.sortOrder = "intl850";
    // The name has no extension; the dump shows that the file is created as plain.DB.
    auto t = db.create("plain", def);
    // Graphic values carry an 8-byte prefix in the .MB; the dump hashes the picture.
    std::vector<std::byte> picture = bytesOf(std::string_view("\x01\x00\x00\x01\x07\x00\x00\x00", 8));
    for (const std::byte b : bytesOf("picture"))
        picture.push_back(b);
    // 15 bytes are stored, the 8-byte prefix and the 7 of the picture, and the dump reports length
    // 7. The umlaut and the sharp s are stored in code page 850 and must come back as UTF-8.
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

void TestSwTable::createStandardThenInfo_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("orders") << "orders.DB";
    QTest::newRow("todo (AutoInc key)") << "todo.DB";
    QTest::newRow("gift (lower-case extension)") << "gift.db";
    QTest::newRow("coupons") << "coupons.DB";
}

// Creates a standard table by its file name and compares what info prints with the definition in
// the library, so the expected figures follow when a definition changes.
void TestSwTable::createStandardThenInfo()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    const sw::StandardTable *standard = sw::findStandardTable(file.toStdString());
    // Stops the test before the pointer is used, in case the name isn't a standard table.
    QVERIFY(standard);
    const TableDef &def = standard->definition;

    const Run created = swtable({"create", fileIn(dir, file), "--standard"});
    QVERIFY2(created.exitCode == 0, describe(created));
    QVERIFY(QFileInfo::exists(fileIn(dir, file)));

    const Run info = swtable({"info", fileIn(dir, file)});
    QVERIFY2(info.exitCode == 0 && info.err.isEmpty(), describe(info));
    const QString text = QString::fromUtf8(info.out);
    QVERIFY2(text.contains("Level:         7.0 (version byte 0x0C)\n"), qPrintable(text));
    // Expected sizes come from the library's own functions rather than fixed numbers, so program
    // and library are held to the same result.
    QVERIFY2(text.contains(QString("Block size:    %1 bytes\n").arg(chooseBlockSize(def))), qPrintable(text));
    QVERIFY2(text.contains(QString("Record size:   %1 bytes\n").arg(recordSizeOf(def))), qPrintable(text));
    QVERIFY2(text.contains(QString("Fields:        %1\n").arg(def.fields.size())), qPrintable(text));
    QVERIFY2(text.contains("Records:       0\n"), qPrintable(text));
    QVERIFY2(text.contains("Sort order:    DBWINUS0 (0x4C)\n"), qPrintable(text));
    QVERIFY2(text.contains("Code page:     1252\n"), qPrintable(text));
    // A table with an AutoInc field prints the last number handed out, which is 0 while it is
    // empty; a table without one prints none.
    const bool hasAutoInc = std::any_of(def.fields.begin(), def.fields.end(),
                                        [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
    QVERIFY2(text.contains(hasAutoInc ? "AutoInc:       0 (last value handed out)\n" : "AutoInc:       none\n"),
             qPrintable(text));
    // The spaces around the name keep a field from being found merely as part of a longer name.
    for (const FieldDef &f : def.fields)
        QVERIFY2(text.contains(QString::fromStdString("  " + f.name + " ")), qPrintable(text));
    int secondaries = 0;
    for (const IndexDef &index : def.indexes) {
        // The primary index has a line of its own and isn't counted under Indexes. The text stops
        // at "field", so it matches the singular and the plural.
        if (index.primary) {
            QVERIFY2(text.contains(QString("Primary key:   %1 field").arg(index.fields.size())), qPrintable(text));
            continue;
        }
        ++secondaries;
        QVERIFY2(text.contains(QString::fromStdString("  " + index.name + " (")), qPrintable(text));
    }
    QVERIFY2(text.contains(QString("Indexes:       %1\n").arg(secondaries)), qPrintable(text));

    // A second create leaves the existing table as it is.
    const QMap<QString, QByteArray> before = folderContents(dir);
    // The same command again must fail without touching a byte, since overwriting would wipe a
    // table in use.
    const Run again = swtable({"create", fileIn(dir, file), "--standard"});
    QVERIFY2(isOneErrorLine(again) && again.err.contains("already exists"), describe(again));
    QCOMPARE(folderContents(dir), before);
}

void TestSwTable::createFromDefinitionThenDump()
{
    QTemporaryDir dir;
    writeText(fileIn(dir, "def.json"), kAllTypesDefinitionJson);
    // The table comes from the JSON definition, while the rows and the expected dump are those of
    // the library test. Equal output shows that both ways of defining the table agree.
    const Run created = swtable({"create", fileIn(dir, "ALLTYPES.DB"), "--definition", fileIn(dir, "def.json")});
    QVERIFY2(created.exitCode == 0, describe(created));
    {
        // The inner block closes the database before dump runs; with the folder still open the
        // program would refuse it.
        Database db(pathOf(dir));
        insertAllTypesRows(*db.open("ALLTYPES.DB"));
    }

    const Run json = swtable({"dump", fileIn(dir, "ALLTYPES.DB"), "--json"});
    QVERIFY2(json.exitCode == 0 && json.err.isEmpty(), describe(json));
    QCOMPARE(QString::fromUtf8(json.out), QString::fromUtf8(kAllTypesJson));

    const Run text = swtable({"dump", fileIn(dir, "ALLTYPES.DB")});
    QVERIFY2(text.exitCode == 0 && text.err.isEmpty(), describe(text));
    // Blank values are empty columns. A tab inside a value is written as \t and a backslash is
    // doubled, so a line always splits into 14 columns. A BLOB is shown only by its length.
    const QByteArray expected =
        "ID\tNAME\tBORN\tSHORTV\tAMOUNT\tRATIO\tOK\tNOTE\tSTAMP\tSEQ\tAT\tPRICE\tRAW\tDATA\n"
        "1\tAnn\t1996-05-04\t-1\t12.5\t0.1\ttrue\thello world\t2024-02-29T23:59:59.123\t1\t01:00:01.007\t-1.20\t0001ff\t<3 bytes>\n"
        "2\t\t\t\t\t\t\t\t\t2\t\t\t\t\n"
        "3\tZo\xc3\xab\\t\"q\"\\\\\t0001-01-01\t32767\t-40\t1e+300\tfalse\tshort\t\t3\t00:00:00\t0.00\t\t\n";
    QCOMPARE(text.out, expected);
}

void TestSwTable::badDefinitionsCreateNothing_data()
{
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<QString>("expect");  // a fragment of the error line
    QTest::newRow("not JSON") << QByteArray("{\"fields\": [") << "not valid JSON";
    QTest::newRow("no fields") << QByteArray("{\"fields\": []}") << "at least one field";
    QTest::newRow("unknown type") << QByteArray(R"({"fields": [{"name": "X", "type": "Q"}]})") << "unknown type";
    // Unknown members are refused by name. If they were skipped, the misspelt flag would quietly
    // turn the primary key into an ordinary index.
    QTest::newRow("misspelt member")
        << QByteArray(R"({"fields": [{"name": "X", "type": "I"}], "indexes": [{"name": "P", "fields": ["X"], "primay": true}]})")
        << "unknown member \"primay\"";
    QTest::newRow("alpha without size") << QByteArray(R"({"fields": [{"name": "X", "type": "A"}]})") << "size";
    QTest::newRow("negative size") << QByteArray(R"({"fields": [{"name": "X", "type": "A", "size": -3}]})") << "size";
    QTest::newRow("secondary index without key")
        << QByteArray(R"({"fields": [{"name": "X", "type": "I"}], "indexes": [{"name": "BYX", "fields": ["X"]}]})") << "";
    QTest::newRow("bad block size")
        << QByteArray(R"({"fields": [{"name": "X", "type": "I"}], "blockSize": 3000})") << "";
}

void TestSwTable::badDefinitionsCreateNothing()
{
    QFETCH(QByteArray, definition);
    QFETCH(QString, expect);
    QTemporaryDir dir;
    writeText(fileIn(dir, "def.json"), definition);
    const Run run = swtable({"create", fileIn(dir, "t.DB"), "--definition", fileIn(dir, "def.json")});
    QVERIFY2(isOneErrorLine(run), describe(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(expect), describe(run));
    // The pattern covers side files of the table as well as t.DB, so a half-created table is
    // noticed too. The definition file def.json doesn't match it.
    const QStringList tables = QDir(dir.path()).entryList({"t.*"}, QDir::Files);
    QVERIFY2(tables.isEmpty(), qPrintable(tables.join(", ")));
}

void TestSwTable::verifyReportsDamage_data()
{
    QTest::addColumn<QString>("file");  // empty: the table stays sound
    QTest::addColumn<bool>("inFirstBlock");  // offset counts from the first block, else from the file start
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("sound") << "" << false << qint64(0) << QByteArray();
    // The block's first two bytes give the number of the next block. Pointing block 1 at itself
    // makes an endless chain, which verify has to notice and still finish.
    QTest::newRow("first block links to itself") << "items.DB" << true << qint64(0) << QByteArray::fromHex("0100");
    QTest::newRow("first block's record count") << "items.DB" << true << qint64(4) << QByteArray::fromHex("ff7f");
    // Sets the count to 5 in little-endian order, although the table has 200 records.
    QTest::newRow("header record count") << "items.DB" << false << qint64(0x06) << QByteArray::fromHex("05000000");
    // Writes over the start of the first entry, just behind the 6-byte block header. The table
    // itself stays intact, so only a comparison with the index can find this.
    QTest::newRow("secondary index entry") << "items.XG0" << true << qint64(6) << QByteArray("zzzz");
}

// Damages at most one place in a good table, then checks that verify reports it and writes
// nothing.
void TestSwTable::verifyReportsDamage()
{
    QFETCH(QString, file);
    QFETCH(bool, inFirstBlock);
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    makeItems(dir, 200);
    if (!file.isEmpty()) {
        const QByteArray head = readBytes(fileIn(dir, file));
        // The header's length is stored as a 16-bit number at offset 2 of the file. Block 1 starts
        // right after the header, so adding it turns a block offset into a file offset.
        const qint64 headerSize = getU16(reinterpret_cast<const std::byte *>(head.constData()) + 2);
        patchFile(fileIn(dir, file), inFirstBlock ? headerSize + offset : offset, bytes);
    }
    const QMap<QString, QByteArray> before = folderContents(dir);
    const Run run = swtable({"verify", fileIn(dir, "items.DB")});
    // verify only reports. Even on a damaged table it must leave the folder as it was.
    QCOMPARE(folderContents(dir), before);
    if (file.isEmpty()) {
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), describe(run));
        QCOMPARE(run.out, QByteArray("items.DB: no problems found\n"));
    } else {
        // Damage isn't an error of the program: it gives exit code 1, and the findings go to
        // stdout while stderr stays empty. Two lines at least means one finding plus the closing
        // line.
        QVERIFY2(run.exitCode == 1 && run.err.isEmpty(), describe(run));
        QVERIFY2(run.out.endsWith("found\n") && run.out.count('\n') >= 2, describe(run));
    }
}

void TestSwTable::rebuildSalvagesRecords_data()
{
    QTest::addColumn<qint64>("offset");  // in the first block of items.DB; negative: no damage
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("keyViolations");
    QTest::newRow("sound") << qint64(-1) << QByteArray() << 200 << 0;
    // All 200 records are still expected, so rebuild can't depend on following the links from
    // block to block.
    QTest::newRow("first block links to itself") << qint64(0) << QByteArray::fromHex("0100") << 200 << 0;
    // The second record (ID 2, 52-byte records after the 6-byte block header) takes ID 1.
    QTest::newRow("duplicate key") << qint64(6 + 52) << QByteArray::fromHex("80000001") << 199 << 1;
}

// Rebuilds a table with known damage, then has verify, dump and the side tables confirm the counts
// that rebuild printed.
void TestSwTable::rebuildSalvagesRecords()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, kept);
    QFETCH(int, keyViolations);
    QTemporaryDir dir;
    makeItems(dir, 200);
    if (offset >= 0) {
        const QByteArray head = readBytes(fileIn(dir, "items.DB"));
        // Offset 58 is 6 + 52, the start of the second record. ID is the first field, so the four
        // bytes replace the key and nothing else.
        patchFile(fileIn(dir, "items.DB"), getU16(reinterpret_cast<const std::byte *>(head.constData()) + 2) + offset,
                  bytes);
    }

    const Run rebuild = swtable({"rebuild", fileIn(dir, "items.DB")});
    QVERIFY2(rebuild.exitCode == 0 && rebuild.err.isEmpty(), describe(rebuild));
    QVERIFY2(rebuild.out.startsWith("items.DB: rebuilt, " + QByteArray::number(kept) + " records kept\n"),
             describe(rebuild));
    QVERIFY2(rebuild.out.endsWith("  the old table is kept as items_Backup.DB\n"), describe(rebuild));
    // Compares two booleans, so the line must be missing when no key is duplicated as well as
    // present when one is.
    QCOMPARE(rebuild.out.contains("1 key violation moved to KEYVIOL.DB\n"), keyViolations == 1);

    // The rebuilt table has to pass verify, whatever state the old one was in.
    const Run verify = swtable({"verify", fileIn(dir, "items.DB")});
    QVERIFY2(verify.exitCode == 0, describe(verify));
    const Run dump = swtable({"dump", fileIn(dir, "items.DB"), "--json"});
    QVERIFY2(dump.exitCode == 0, describe(dump));
    QCOMPARE(QJsonDocument::fromJson(dump.out).object().value("records").toArray().size(), kept);

    QCOMPARE(QFileInfo::exists(fileIn(dir, "KEYVIOL.DB")), keyViolations > 0);
    if (keyViolations > 0) {
        // The first record keeps ID 1 and the later one is moved. It still has its own name and
        // price, item 2 and 2 * 0.25 = 0.5, which proves that the right one was taken out.
        const Run moved = swtable({"dump", fileIn(dir, "KEYVIOL.DB")});
        QVERIFY2(moved.exitCode == 0, describe(moved));
        QCOMPARE(moved.out, QByteArray("ID\tNAME\tPRICE\n1\titem 2\t0.5\n"));
    }
}

// Renames a field that has a secondary index on it: the records must stay equal, and the field
// list and the index must both show the new name.
void TestSwTable::renameFieldKeepsRecords()
{
    QTemporaryDir dir;
    makeItems(dir, 150);
    const Run before = swtable({"dump", fileIn(dir, "items.DB"), "--json"});
    QVERIFY2(before.exitCode == 0, describe(before));

    const Run rename = swtable({"rename-field", fileIn(dir, "items.DB"), "NAME", "TITLE"});
    QVERIFY2(rename.exitCode == 0 && rename.err.isEmpty(), describe(rename));
    const Run after = swtable({"dump", fileIn(dir, "items.DB"), "--json"});
    QVERIFY2(after.exitCode == 0, describe(after));

    const QJsonObject old = QJsonDocument::fromJson(before.out).object();
    const QJsonObject now = QJsonDocument::fromJson(after.out).object();
    QCOMPARE(now.value("records"), old.value("records"));
    QCOMPARE(now.value("records").toArray().size(), 150);
    // NAME is the second field, hence index 1. The dump's index list leaves out the primary key,
    // so BYNAME is at 0.
    QCOMPARE(now.value("fields").toArray().at(1).toObject().value("name").toString(), QString("TITLE"));
    QCOMPARE(now.value("indexes").toArray().at(0).toObject().value("fields").toArray().at(0).toString(), QString("TITLE"));

    const Run verify = swtable({"verify", fileIn(dir, "items.DB")});
    QVERIFY2(verify.exitCode == 0, describe(verify));

    const QMap<QString, QByteArray> files = folderContents(dir);
    // Two refusals: a new name that another field already has, and an old name that doesn't exist.
    // The snapshot taken before them must still match after both.
    const Run clash = swtable({"rename-field", fileIn(dir, "items.DB"), "TITLE", "ID"});
    QVERIFY2(isOneErrorLine(clash), describe(clash));
    const Run missing = swtable({"rename-field", fileIn(dir, "items.DB"), "NOPE", "OTHER"});
    QVERIFY2(isOneErrorLine(missing), describe(missing));
    QCOMPARE(folderContents(dir), files);
}

void TestSwTable::encodingForTablesWithoutCodePage()
{
    QTemporaryDir dir;
    {
        Database db(pathOf(dir));
        TableDef def;
        def.fields = {{"TEXT", FieldType::Alpha, 20}};
        auto t = db.create("words", def);
        t->insert({Value::fromText("caf\xc3\xa9")});
        db.pager().checkpoint();
    }
    // A header without a code page; its text is 1252 bytes.
    patchFile(fileIn(dir, "words.DB"), 0x6A, QByteArray(2, '\0'));

    // With no code page in the header and no option given, the program reads the text as code page
    // 437.
    const Run fallback = swtable({"dump", fileIn(dir, "words.DB")});
    QVERIFY2(fallback.exitCode == 0, describe(fallback));
    QCOMPARE(fallback.out, QByteArray("TEXT\ncaf\xce\x98\n"));  // 0xE9 is theta in code page 437

    // The option decides how the bytes are read. Both CP1252 and the bare number 1252 used below
    // are accepted.
    const Run given = swtable({"dump", fileIn(dir, "words.DB"), "--encoding", "CP1252"});
    QVERIFY2(given.exitCode == 0, describe(given));
    QCOMPARE(given.out, QByteArray("TEXT\ncaf\xc3\xa9\n"));

    const Run json = swtable({"dump", fileIn(dir, "words.DB"), "--json", "--encoding", "1252"});
    QVERIFY2(json.exitCode == 0, describe(json));
    // The dump still reports code page 0: --encoding changes how text is shown, not what the
    // header is said to contain.
    QVERIFY2(json.out.contains("\"codePage\": 0,") && json.out.contains("[\"caf\xc3\xa9\"]"), describe(json));

    const Run unknown = swtable({"dump", fileIn(dir, "words.DB"), "--encoding", "99999"});
    QVERIFY2(isOneErrorLine(unknown), describe(unknown));

    // Old tables from other systems: an encoding by its iconv name (0xE9 is O tilde in
    // HP Roman-8).
    const Run roman8 = swtable({"dump", fileIn(dir, "words.DB"), "--encoding", "HP-ROMAN8"});
    QVERIFY2(roman8.exitCode == 0, describe(roman8));
    QCOMPARE(roman8.out, QByteArray("TEXT\ncaf\xc3\x95\n"));
    // An unknown name and a name with characters added after the encoding are both refused, with a
    // message that names the option.
    for (const char *bad : {"NO-SUCH-ENCODING", "UTF-8//../x"}) {
        const Run refused = swtable({"dump", fileIn(dir, "words.DB"), "--encoding", bad});
        QVERIFY2(isOneErrorLine(refused) && refused.err.contains("--encoding"), describe(refused));
    }
}

// A .DB whose end was cut off (the last block gone, the one before it cut in the
// middle): dump shows every record wholly before the cut with a warning, verify
// reports the cut, and nothing is written.
void TestSwTable::cutTableIsReadWithAWarning()
{
    QTemporaryDir dir;
    makeItems(dir, 200);
    const QString file = fileIn(dir, "items.DB");
    const QByteArray head = readBytes(file);
    const qint64 headerSize = getU16(reinterpret_cast<const std::byte *>(head.constData()) + 2);
    // Removes the last 1024-byte block and 500 bytes of the one before it.
    const qint64 cutSize = QFileInfo(file).size() - 1024 - 500;
    QVERIFY(QFile::resize(file, cutSize));
    // Records are 52 bytes after a 6-byte block header, 19 to a 1 KiB block, filled in order.
    const qint64 present = cutSize - headerSize;
    // Whole blocks count 19 records each, and the cut block adds those that fit entirely. With 11
    // blocks, 11 * 1024 - 1524 = 9740 bytes remain: 9 blocks with 171 records, then 524 bytes with
    // (524 - 6) / 52 = 9 more, 180 in all.
    const int readable = int(present / 1024) * 19 + int(std::max<qint64>(0, (present % 1024 - 6) / 52));
    const QMap<QString, QByteArray> before = folderContents(dir);

    const Run dump = swtable({"dump", file, "--json"});
    // A cut table still counts as dumped: exit code 0, with the loss told on stderr. For the
    // numbers above that is 20 of its 200 records.
    QVERIFY2(dump.exitCode == 0, describe(dump));
    QVERIFY2(dump.err.contains("warning") && dump.err.contains("cut short")
                 && dump.err.contains(QByteArray::number(200 - readable) + " of its 200 records"),
             describe(dump));
    const QJsonArray records = QJsonDocument::fromJson(dump.out).object().value("records").toArray();
    QCOMPARE(records.size(), readable);
    // IDs run from 1 in file order, so the last ID equals the count only if no record before the
    // cut was skipped.
    QCOMPARE(records.last().toArray().at(0).toInt(), readable);

    const Run verify = swtable({"verify", file});
    // The same cut that is a warning for dump is a problem for verify, hence exit code 1.
    QVERIFY2(verify.exitCode == 1 && verify.out.contains("cut short"), describe(verify));
    QCOMPARE(folderContents(dir), before);
}

void TestSwTable::passwordComesFromAFile()
{
    QTemporaryDir dir;
    makeItems(dir, 60);
    // Scramble the data blocks and store the password checksum, as the BDE does.
    const QString db = fileIn(dir, "items.DB");
    QByteArray file = readBytes(db);
    // The table is changed in memory and written back whole. The pointer is valid only as long as
    // the array isn't resized.
    auto *bytes = reinterpret_cast<std::byte *>(file.data());
    const std::size_t headerSize = getU16(bytes + 2);
    const std::uint16_t blocks = getU16(bytes + 0x0C);
    const std::uint32_t key = passwordChecksum("Open Sesame");
    // Blocks are numbered from 1, and the number goes into the scrambling, so block n must be the
    // one at headerSize + (n - 1) * 1024. The 1024 has to match the block size in makeItems(). The
    // file header stays readable.
    for (std::uint16_t n = 1; n <= blocks; ++n)
        encryptTableBlock(std::span(bytes + headerSize + (n - 1) * 1024u, 1024), key, n);
    putU32(bytes + 0x5C, key);
    writeText(db, file);
    // The file ends in a newline, as an editor would leave it, while the key was made from the
    // password alone. The newline must therefore not count as part of the password.
    writeText(fileIn(dir, "right.txt"), "Open Sesame\n");
    writeText(fileIn(dir, "wrong.txt"), "Open Barley\n");

    const Run refused = swtable({"dump", db, "--json"});
    // Without a password an encrypted table gives an error, not scrambled records.
    QVERIFY2(isOneErrorLine(refused) && refused.err.contains("password"), describe(refused));
    const Run wrong = swtable({"dump", db, "--json", "--password-file", fileIn(dir, "wrong.txt")});
    // Messages must not repeat a password, not even a wrong one, because error output often ends
    // up in logs.
    QVERIFY2(isOneErrorLine(wrong) && !wrong.err.contains("Barley"), describe(wrong));
    // There is no option for a password on the command line, where other users could see it in the
    // process list. The refusal must not echo it either.
    const Run onCommandLine = swtable({"dump", db, "--password", "Open Sesame"});
    QVERIFY2(isOneErrorLine(onCommandLine) && !onCommandLine.err.contains("Sesame"), describe(onCommandLine));

    const Run read = swtable({"dump", db, "--json", "--password-file", fileIn(dir, "right.txt")});
    QVERIFY2(read.exitCode == 0 && !read.out.contains("Sesame"), describe(read));
    const QJsonObject dump = QJsonDocument::fromJson(read.out).object();
    QCOMPARE(dump.value("encrypted").toBool(), true);
    QCOMPARE(dump.value("records").toArray().size(), 60);
    // Reading the last record by name shows that the later blocks were decrypted too, not only the
    // first.
    QCOMPARE(dump.value("records").toArray().at(59).toArray().at(1).toString(), QString("item 60"));

    const Run info = swtable({"info", db, "--password-file", fileIn(dir, "right.txt")});
    QVERIFY2(info.exitCode == 0 && info.out.contains("Encrypted:     yes\n"), describe(info));
    // verify has to read the data blocks, so it needs the password just as dump does.
    const Run verifyRefused = swtable({"verify", db});
    QVERIFY2(isOneErrorLine(verifyRefused), describe(verifyRefused));
    const Run verify = swtable({"verify", db, "--password-file", fileIn(dir, "right.txt")});
    QVERIFY2(verify.exitCode == 0, describe(verify));
}

void TestSwTable::badInputGivesOneLineAndExit2_data()
{
    QTest::addColumn<QStringList>("args");  // "@" stands for the test folder
    QTest::newRow("missing file") << QStringList{"info", "@/missing.DB"};
    QTest::newRow("missing folder") << QStringList{"dump", "@/nowhere/t.DB"};
    QTest::newRow("text file as table (info)") << QStringList{"info", "@/x.DB"};
    QTest::newRow("text file as table (dump)") << QStringList{"dump", "@/x.DB", "--json"};
    QTest::newRow("text file as table (rename)") << QStringList{"rename-field", "@/x.DB", "A", "B"};
    // The bare placeholder becomes the folder's own path, which exists but isn't a file.
    QTest::newRow("folder as table") << QStringList{"info", "@"};
    QTest::newRow("unknown command") << QStringList{"frobnicate", "@/x.DB"};
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown option") << QStringList{"info", "@/x.DB", "--fast"};
    QTest::newRow("option without value") << QStringList{"create", "@/t.DB", "--definition"};
    QTest::newRow("missing definition file") << QStringList{"create", "@/t.DB", "--definition", "@/none.json"};
    QTest::newRow("not a standard table") << QStringList{"create", "@/mine.DB", "--standard"};
    // x.DB exists before the command runs. The test compares its content afterwards, so creating
    // over it would be noticed.
    QTest::newRow("create over a file") << QStringList{"create", "@/x.DB", "--standard"};
    QTest::newRow("too many arguments") << QStringList{"info", "@/x.DB", "@/y.DB"};
    QTest::newRow("rebuild a missing table") << QStringList{"rebuild", "@/missing.DB"};
    QTest::newRow("verify a missing table") << QStringList{"verify", "@/missing.DB"};
    QTest::newRow("unreadable password file") << QStringList{"dump", "@/x.DB", "--password-file", "@/none"};
}

// Runs one wrong command line per data row. Besides the error line it checks that stdout is empty,
// that x.DB is unchanged and that no new table was left behind.
void TestSwTable::badInputGivesOneLineAndExit2()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    writeText(fileIn(dir, "x.DB"), "not a table\n");
    // The temporary folder's path is known only now, so the placeholder is replaced in a copy of
    // the arguments that belongs to this data row.
    for (QString &arg : args)
        arg.replace("@", dir.path());
    const Run run = swtable(args);
    QVERIFY2(isOneErrorLine(run), describe(run));
    QVERIFY2(run.out.isEmpty(), describe(run));
    QCOMPARE(readBytes(fileIn(dir, "x.DB")), QByteArray("not a table\n"));
    QVERIFY(!QFileInfo::exists(fileIn(dir, "t.DB")) && !QFileInfo::exists(fileIn(dir, "mine.DB")));
}

void TestSwTable::folderInUseIsReported()
{
    QTemporaryDir dir;
    makeItems(dir, 10);
    // Keeps the folder open in this process for the rest of the test, so that the program meets it
    // as another process's folder.
    Database holder(pathOf(dir));
    // A command that only reads and one that changes the table: both must be refused while the
    // folder is held.
    for (const QStringList &args : {QStringList{"info", fileIn(dir, "items.DB")},
                                    QStringList{"rename-field", fileIn(dir, "items.DB"), "NAME", "TITLE"}}) {
        const Run run = swtable(args);
        QVERIFY2(isOneErrorLine(run) && run.err.contains("in use by another process"), describe(run));
    }
}

// Needs no display, since it makes a QCoreApplication and no GUI one. The .moc include after it
// belongs to the Q_OBJECT class above.
QTEST_GUILESS_MAIN(TestSwTable)
#include "tst_swtable.moc"

/*
 * Checks that tables written through pxlib come back from the bridge as the expected JSON, and
 * that input it cannot store or read ends in an error. One table of known values is written to a
 * temporary directory and dumped once before the tests start; the value and header tests then read
 * that shared dump, while tests needing other options or another table make their own. The date,
 * number, string and writer tests call the JSON helpers directly and touch no table file. Expected
 * blob hashes are computed from the same rows that are written, so table contents, row numbers and
 * column numbers have to stay in step.
 */
#include "tests/store/pxlib/pxlibbridge.h"
#include "tools/paradoxjson/jsonvalues.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <filesystem>

namespace td = sw::tabledump;
using pxbridge::Bytes;
using pxbridge::Date;
using pxbridge::Time;
using pxbridge::Timestamp;
using pxbridge::Value;

// Test data columns travel through Qt's meta-type system, so Value needs this declaration before
// addColumn<Value> and QFETCH can carry it. It has to stand at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(Value)

namespace {

// Takes ints so that the literals need no casts. Each is cut to its low eight bits, so values
// should stay within 0 to 255.
Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes bytes;
    for (const int v : values)
        bytes.data.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// Makes repeatable bytes, so the expected hash can be computed again from a second copy of the
// table. With seed 7 they start 7, 38, 69; the mask wraps at 256, so i = 9 gives 286 & 255 = 30.
// The seed makes blobs differ from one another, which would expose a mix-up between them.
Bytes pattern(std::size_t size, int seed)
{
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.data.push_back(static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF));
    return bytes;
}

QByteArray sha256Of(const Bytes &bytes)
{
    return QByteArray::fromStdString(td::sha256Hex(bytes.data));
}

// Every type pxlib writes, keyed on ID, with values in the record, in sub-allocated
// .MB blocks (up to 2048 bytes) and in whole .MB blocks (larger).
pxbridge::Table allTypesTable()
{
    pxbridge::Table table;
    // The third member is a length for 'A' and 'Y', a count of decimals for '#', and the bytes
    // kept in the record for the memo and blob types. Types of fixed width pass 0. Tests address
    // these columns by position, for example 8 for NOTE and 12 for PIC, so a new field belongs at
    // the end unless those numbers change too.
    table.fields = {
        {"ID", 'I', 0},      {"NAME", 'A', 20},  {"SHORTV", 'S', 0}, {"QTY", 'I', 0},    {"AMOUNT", '$', 0},
        {"RATIO", 'N', 0},   {"BORN", 'D', 0},   {"ACTIVE", 'L', 0}, {"NOTE", 'M', 20},  {"DATA", 'B', 15},
        {"FMT", 'F', 15},    {"OLE", 'O', 15},   {"PIC", 'G', 20},   {"AT", 'T', 0},     {"STAMP", '@', 0},
        {"SEQ", '+', 0},     {"PRICE", '#', 2},  {"WHOLE", '#', 0},  {"RAW", 'Y', 4},
    };
    table.primaryKeyFields = 1;
    table.codePage = 1252;
    table.blockSizeKiB = 4;
    // At 3000 characters the memo is past the 2048-byte limit for sub-allocated blocks, so it
    // needs whole ones. The 2049-byte DATA value in the same row sits just over that limit.
    const std::string longMemo(3000, 'm');
    // IDs ascend, so key order equals the order here and row n of the dump is row n of this list.
    // The second row is blank apart from its key and SEQ, with an empty string for NAME. The last
    // row sets Time{} for AT, which is midnight and a real value, unlike the blank Value{}. Its
    // SEQ jumps from 3 to 7 so that the header counter differs from the record count.
    table.rows = {
        {std::int64_t(1), std::string("Zoë Müller"), std::int64_t(-1), std::int64_t(0), 12.5, -0.5, Date{1996, 5, 4},
         true, std::string("short"), bytesOf({1, 2, 3}), Value{}, Value{}, pattern(300, 7), Time{1, 0, 1, 0},
         Timestamp{{1970, 1, 1}, {11, 0, 0, 0}}, std::int64_t(1), std::string("1.23"), std::int64_t(42),
         bytesOf({0, 1, 2, 255})},
        {std::int64_t(2), std::string(), Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{},
         Value{}, Value{}, Value{}, Value{}, Value{}, std::int64_t(2), Value{}, Value{}, Value{}},
        {std::int64_t(3), std::string("Tab\t\"quote\"\\"), std::int64_t(256), std::int64_t(-40), 0.0, 1e300,
         Date{1, 1, 1}, false, longMemo, pattern(2049, 1), pattern(100, 2), pattern(40, 3), Value{},
         Time{23, 59, 59, 999}, Timestamp{{2024, 2, 29}, {23, 59, 59, 123}}, std::int64_t(3), std::string("-1.2"),
         std::string("-7"), bytesOf({255, 255, 255, 255})},
        {std::int64_t(4), std::string("x"), std::int64_t(-32767), std::int64_t(2147483647), -40.0, 0.1,
         Date{9999, 12, 31}, true, std::string("é"), Value{}, Value{}, Value{}, Value{}, Time{}, Value{},
         std::int64_t(7), std::string("0"), std::int64_t(0), bytesOf({0, 0, 0, 1})},
    };
    return table;
}

// Parses one expected value by wrapping it in an array, since a bare scalar such as null or 42 is
// not accepted as a document by every Qt version. Comparing parsed values makes spelling
// irrelevant: 1e300 equals 1e+300.
QJsonValue jsonOf(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // A typing mistake in an expected value stops the whole run here instead of showing up as a
    // misleading mismatch.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad expected JSON in the test table: %s", text.constData());
    return document.array().at(0);
}

} // namespace

// Each private slot is a test, run by QTest in the order declared. A slot ending in _data fills
// the table for its namesake, which then runs once for each row.
class TestPxlibBridge : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this slot before the tests. If it fails, none of them run, so they may rely on
    // the members it fills.
    void initTestCase();

    void dateAndTimeText_data();
    void dateAndTimeText();
    void numberAndDecimalText_data();
    void numberAndDecimalText();
    void stringsAreEscapedAndAlwaysValid_data();
    void stringsAreEscapedAndAlwaysValid();
    void writerLayoutIsStable();

    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void headerDescribesTheTable();
    void blobsCanBeSkipped();
    void encodingOverridesTheCodePage();
    void unkeyedRecordsComeInChainOrder();
    void badInputIsRejected_data();
    void badInputIsRejected();
    void unreadableFilesGiveErrors();

private:
    // Holds every file the tests write, and deletes them when the test object is destroyed. File
    // names inside it are shared between tests, so a new test needs a name of its own.
    QTemporaryDir m_dir;
    std::filesystem::path m_allTypes;
    // The parsed dump of the shared table, set once during setup and only read afterwards.
    QJsonObject m_dump;
    // The same dump as raw text, kept for checks on spelling that parsing would lose, such as 7.0
    // against 7.
    QByteArray m_dumpText;
};

void TestPxlibBridge::initTestCase()
{
    // pxlib formats BCD values with the C locale's decimal point; a comma locale must
    // not leak into the dump.
    std::setlocale(LC_ALL, "C.UTF-8");
    QVERIFY(m_dir.isValid());
    m_allTypes = std::filesystem::path(m_dir.filePath("ALLTYPES.DB").toStdString());
    pxbridge::writeWithPxlib(m_allTypes, allTypesTable());
    // The file must be completely written before it is dumped, and both steps come before the
    // parse check, so a broken dump fails setup rather than each value test in turn.
    m_dumpText = QByteArray::fromStdString(pxbridge::dumpJsonWithPxlib(m_allTypes));
    QJsonParseError error{};
    m_dump = QJsonDocument::fromJson(m_dumpText, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void TestPxlibBridge::dateAndTimeText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("raw");
    QTest::addColumn<QString>("expected");
    // Day numbers count from 1 at 0001-01-01, so 719163 is 1970-01-01. Adding 9620 days to that
    // gives 728783, which is 1996-05-04.
    QTest::newRow("first day") << "date" << 1.0 << "0001-01-01";
    QTest::newRow("1996-05-04") << "date" << 728783.0 << "1996-05-04";
    QTest::newRow("unix epoch") << "date" << 719163.0 << "1970-01-01";
    QTest::newRow("year 100") << "date" << 36160.0 << "0100-01-01";
    QTest::newRow("leap day 2000") << "date" << 730179.0 << "2000-02-29";
    // Times are milliseconds since midnight: 3601000 is one hour and one second. The fraction is
    // printed only when it is not zero, as the next row shows.
    QTest::newRow("time whole seconds") << "time" << 3601000.0 << "01:00:01";
    QTest::newRow("time with ms") << "time" << 86399999.0 << "23:59:59.999";
    QTest::newRow("midnight") << "time" << 0.0 << "00:00:00";
    // Timestamps are milliseconds on the same day count: 719163 * 86400000 = 62135683200000, and
    // the remaining 39600000 ms are 11 hours.
    QTest::newRow("timestamp") << "timestamp" << 62135722800000.0 << "1970-01-01T11:00:00";
    QTest::newRow("timestamp ms") << "timestamp" << 62135722800007.0 << "1970-01-01T11:00:00.007";
    // The value is rounded before it is split into fields: 999.6 ms becomes 1000 and carries into
    // the seconds, giving 11:00:01 and no fraction. Splitting first could print an impossible
    // fraction of 1000.
    QTest::newRow("timestamp rounds sub-ms") << "timestamp" << 62135722800999.6 << "1970-01-01T11:00:01";
}

void TestPxlibBridge::dateAndTimeText()
{
    QFETCH(QString, kind);
    QFETCH(double, raw);
    QFETCH(QString, expected);
    std::string text;
    // Dates and times are whole counts and are cast to integers, while a timestamp stays a double
    // so that its formatter sees the part below a millisecond.
    if (kind == "date")
        text = td::formatDate(static_cast<std::int64_t>(raw));
    else if (kind == "time")
        text = td::formatTime(static_cast<std::int64_t>(raw));
    else
        text = td::formatTimestamp(raw);
    QCOMPARE(QString::fromStdString(text), expected);
}

void TestPxlibBridge::numberAndDecimalText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole number") << "number" << "100" << 0 << "100";
    QTest::newRow("shortest fraction") << "number" << "0.1" << 0 << "0.1";
    QTest::newRow("large exponent") << "number" << "1e300" << 0 << "1e+300";
    QTest::newRow("negative") << "number" << "-40" << 0 << "-40";
    // JSON has no notation for infinity, so a value that is not finite has to become null to keep
    // the dump parseable.
    QTest::newRow("not finite") << "number" << "inf" << 0 << "null";
    QTest::newRow("pads decimals") << "decimal" << "1.2" << 2 << "1.20";
    QTest::newRow("drops leading zeros") << "decimal" << "-0001.23" << 2 << "-1.23";
    QTest::newRow("trailing point, no decimals") << "decimal" << "123." << 0 << "123";
    QTest::newRow("comma point") << "decimal" << "3,50" << 2 << "3.50";
    QTest::newRow("negative zero loses sign") << "decimal" << "-0.00" << 2 << "0.00";
    // Digits beyond the allowed decimals may go only if they are zero: 2.500 with one decimal
    // becomes 2.5, while 2.55 in the next row is refused instead of being rounded.
    QTest::newRow("zero fraction beyond decimals") << "decimal" << "2.500" << 1 << "2.5";
    QTest::newRow("digits would be lost") << "decimal" << "2.55" << 1 << "invalid";
    QTest::newRow("no digits") << "decimal" << "-." << 1 << "invalid";
    QTest::newRow("letters") << "decimal" << "1e5" << 0 << "invalid";
}

void TestPxlibBridge::numberAndDecimalText()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    if (kind == "number") {
        const double value = input == "inf" ? std::numeric_limits<double>::infinity() : input.toDouble();
        QCOMPARE(QString::fromStdString(td::formatNumber(value)), expected);
        return;
    }
    const std::optional<std::string> text = td::canonicalDecimal(input.toStdString(), decimals);
    // An empty optional means the text was refused. It is mapped to the word "invalid" so that
    // both outcomes fit one expected column.
    QCOMPARE(text ? QString::fromStdString(*text) : QStringLiteral("invalid"), expected);
}

void TestPxlibBridge::stringsAreEscapedAndAlwaysValid_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("named controls") << QByteArray("\t\n\r\b\f") << QByteArray("\"\\t\\n\\r\\b\\f\"");
    QTest::newRow("other controls") << QByteArray("\x01\x1f", 2) << QByteArray("\"\\u0001\\u001f\"");
    // The explicit length is needed because the constructor would otherwise stop at the NUL and
    // test only "a".
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("\"a\\u0000b\"");
    QTest::newRow("UTF-8 passes") << QByteArray("Zoë €𝄞") << QByteArray("\"Zoë €𝄞\"");
    QTest::newRow("stray byte replaced") << QByteArray("a\xFFz") << QByteArray("\"a\xEF\xBF\xBDz\"");
    QTest::newRow("truncated sequence replaced") << QByteArray("\xC3") << QByteArray("\"\xEF\xBF\xBD\"");
    // EF BF BD is U+FFFD, the replacement character. One is written for each bad byte here: the
    // two-byte overlong form gives two, and the three-byte surrogate below gives three.
    QTest::newRow("overlong form replaced") << QByteArray("\xC0\xAF") << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    QTest::newRow("surrogate replaced") << QByteArray("\xED\xA0\x80") << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

void TestPxlibBridge::stringsAreEscapedAndAlwaysValid()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const QByteArray quoted = QByteArray::fromStdString(td::quoted(input.toStdString()));
    QCOMPARE(quoted, expected);
    QJsonParseError error{};
    // Parsing the result again checks that it is valid JSON independently of the expected text,
    // which could itself be wrong.
    QJsonDocument::fromJson("[" + quoted + "]", &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

// Compares the writer's output byte for byte, since spacing and line breaks vanish once JSON is
// parsed. The calls must nest properly, with a key before each value in an object. Top-level
// arrays put one element on each line, deeper objects and arrays stay on a single line, an empty
// array is written as [], and the text ends with a newline.
void TestPxlibBridge::writerLayoutIsStable()
{
    td::JsonWriter json;
    json.beginObject();
    json.key("file");
    json.string("T.DB");
    json.key("version");
    // raw() places the text unquoted and unchanged, which keeps the ".0" that a number formatter
    // would drop.
    json.raw("7.0");
    json.key("fields");
    json.beginArray();
    json.beginObject();
    json.key("name");
    json.string("ID");
    json.key("size");
    json.integer(4);
    json.endObject();
    json.endArray();
    json.key("indexes");
    json.beginArray();
    json.endArray();
    json.key("records");
    json.beginArray();
    json.beginArray();
    json.integer(1);
    json.null();
    // The SHA-256 of "abc" is a published test vector, so the hash below does not depend on the
    // code under test.
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    json.blob(abc);
    json.endArray();
    json.endArray();
    json.endObject();
    const std::string expected = "{\n"
                                 "  \"file\": \"T.DB\",\n"
                                 "  \"version\": 7.0,\n"
                                 "  \"fields\": [\n"
                                 "    {\"name\": \"ID\", \"size\": 4}\n"
                                 "  ],\n"
                                 "  \"indexes\": [],\n"
                                 "  \"records\": [\n"
                                 "    [1, null, {\"length\": 3, \"sha256\": "
                                 "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"}]\n"
                                 "  ]\n"
                                 "}\n";
    QCOMPARE(QString::fromStdString(json.text()), QString::fromStdString(expected));
}

void TestPxlibBridge::valuesRoundTrip_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("expected");

    const pxbridge::Table table = allTypesTable();
    // Builds the expected object for a blob cell from the source table. The row and field numbers
    // start at 0 and must name a cell that holds Bytes, because std::get throws otherwise. blob(2,
    // 9), for example, is DATA in the third row.
    const auto blob = [&](int row, int field, std::size_t skip = 0) {
        Bytes bytes = std::get<Bytes>(table.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(field)]);
        bytes.data.erase(bytes.data.begin(), bytes.data.begin() + static_cast<std::ptrdiff_t>(skip));
        return "{\"length\": " + QByteArray::number(static_cast<qulonglong>(bytes.data.size())) + ", \"sha256\": \""
            + sha256Of(bytes) + "\"}";
    };

    QTest::newRow("alpha from code page 1252") << 0 << "NAME" << QByteArray("\"Zoë Müller\"");
    QTest::newRow("alpha with quotes and controls") << 2 << "NAME" << QByteArray("\"Tab\\t\\\"quote\\\"\\\\\"");
    // An alpha field has no separate form for an empty string, so the "" that was written comes
    // back as null.
    QTest::newRow("empty alpha is blank") << 1 << "NAME" << QByteArray("null");
    QTest::newRow("short -1") << 0 << "SHORTV" << QByteArray("-1");
    QTest::newRow("short 256") << 2 << "SHORTV" << QByteArray("256");
    QTest::newRow("short minimum") << 3 << "SHORTV" << QByteArray("-32767");
    QTest::newRow("blank short") << 1 << "SHORTV" << QByteArray("null");
    QTest::newRow("long zero is not blank") << 0 << "QTY" << QByteArray("0");
    QTest::newRow("blank long is null, not -2147483648") << 1 << "QTY" << QByteArray("null");
    QTest::newRow("long -40") << 2 << "QTY" << QByteArray("-40");
    QTest::newRow("long maximum") << 3 << "QTY" << QByteArray("2147483647");
    QTest::newRow("money") << 0 << "AMOUNT" << QByteArray("12.5");
    QTest::newRow("money zero") << 2 << "AMOUNT" << QByteArray("0");
    QTest::newRow("money negative") << 3 << "AMOUNT" << QByteArray("-40");
    QTest::newRow("number -0.5") << 0 << "RATIO" << QByteArray("-0.5");
    QTest::newRow("number 1e300") << 2 << "RATIO" << QByteArray("1e300");
    QTest::newRow("blank number") << 1 << "RATIO" << QByteArray("null");
    QTest::newRow("date") << 0 << "BORN" << QByteArray("\"1996-05-04\"");
    QTest::newRow("first date") << 2 << "BORN" << QByteArray("\"0001-01-01\"");
    QTest::newRow("last date") << 3 << "BORN" << QByteArray("\"9999-12-31\"");
    QTest::newRow("blank date") << 1 << "BORN" << QByteArray("null");
    QTest::newRow("true") << 0 << "ACTIVE" << QByteArray("true");
    QTest::newRow("false") << 2 << "ACTIVE" << QByteArray("false");
    QTest::newRow("blank logical") << 1 << "ACTIVE" << QByteArray("null");
    QTest::newRow("memo in the record") << 0 << "NOTE" << QByteArray("\"short\"");
    // The memo is one byte, 0xE9, in code page 1252 and has to be turned back into UTF-8 for the
    // dump.
    QTest::newRow("memo decoded from the code page") << 3 << "NOTE" << QByteArray("\"é\"");
    QTest::newRow("memo in a whole MB block") << 2 << "NOTE" << ("\"" + QByteArray(3000, 'm') + "\"");
    QTest::newRow("blob in the record") << 0 << "DATA" << blob(0, 9);
    QTest::newRow("blob in a whole MB block") << 2 << "DATA" << blob(2, 9);
    QTest::newRow("formatted memo sub-allocated") << 2 << "FMT" << blob(2, 10);
    QTest::newRow("OLE sub-allocated") << 2 << "OLE" << blob(2, 11);
    QTest::newRow("graphic without its prefix") << 0 << "PIC" << blob(0, 12);
    QTest::newRow("blank blob") << 1 << "DATA" << QByteArray("null");
    QTest::newRow("time") << 0 << "AT" << QByteArray("\"01:00:01\"");
    QTest::newRow("time with ms") << 2 << "AT" << QByteArray("\"23:59:59.999\"");
    // Row 3 holds Time{}, so this guards the difference between a stored zero and a blank field.
    QTest::newRow("midnight is not blank") << 3 << "AT" << QByteArray("\"00:00:00\"");
    QTest::newRow("timestamp") << 0 << "STAMP" << QByteArray("\"1970-01-01T11:00:00\"");
    QTest::newRow("timestamp with ms") << 2 << "STAMP" << QByteArray("\"2024-02-29T23:59:59.123\"");
    QTest::newRow("autoinc") << 1 << "SEQ" << QByteArray("2");
    QTest::newRow("bcd") << 0 << "PRICE" << QByteArray("\"1.23\"");
    // BCD values are dumped as strings padded to the field's decimals, so -1.2 with two decimals
    // reads "-1.20". A JSON number would lose the trailing zero.
    QTest::newRow("bcd negative padded") << 2 << "PRICE" << QByteArray("\"-1.20\"");
    QTest::newRow("bcd zero") << 3 << "PRICE" << QByteArray("\"0.00\"");
    QTest::newRow("blank bcd") << 1 << "PRICE" << QByteArray("null");
    QTest::newRow("bcd without decimals") << 0 << "WHOLE" << QByteArray("\"42\"");
    QTest::newRow("bcd negative without decimals") << 2 << "WHOLE" << QByteArray("\"-7\"");
    QTest::newRow("bytes starting with zero") << 0 << "RAW" << QByteArray("\"000102ff\"");
    QTest::newRow("bytes") << 2 << "RAW" << QByteArray("\"ffffffff\"");
    QTest::newRow("blank bytes") << 1 << "RAW" << QByteArray("null");
}

void TestPxlibBridge::valuesRoundTrip()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QByteArray, expected);
    const QJsonArray fields = m_dump.value("fields").toArray();
    int column = -1;
    for (int i = 0; i < fields.size(); ++i) {
        // The column is looked up by name in the dump's own field list, so this also ties the
        // order of the fields to the order of values in a record.
        if (fields.at(i).toObject().value("name").toString() == field)
            column = i;
    }
    QVERIFY2(column >= 0, qPrintable(field));
    // Indexing past the end of a QJsonArray gives an undefined value, which is not equal to null.
    // A missing record or cell therefore fails even where null is expected.
    const QJsonValue actual = m_dump.value("records").toArray().at(row).toArray().at(column);
    QCOMPARE(actual, jsonOf(expected));
}

void TestPxlibBridge::headerDescribesTheTable()
{
    QCOMPARE(m_dump.value("file").toString(), QStringLiteral("ALLTYPES.DB"));
    // Searched in the raw text because the parsed number would be 7 whether the dump said 7 or
    // 7.0.
    QVERIFY(m_dumpText.contains("\"version\": 7.0,"));
    QCOMPARE(m_dump.value("keyed").toBool(), true);
    QCOMPARE(m_dump.value("primaryKeyFields").toInt(), 1);
    QCOMPARE(m_dump.value("blockSize").toInt(), 4096);
    QCOMPARE(m_dump.value("recordCount").toInt(), 4);
    QCOMPARE(m_dump.value("fieldCount").toInt(), 19);
    QCOMPARE(m_dump.value("codePage").toInt(), 1252);
    QCOMPARE(m_dump.value("encrypted").toBool(), false);
    // The counter holds the highest SEQ value written, 7, and not the number of records, 4.
    QCOMPARE(m_dump.value("autoInc").toInt(), 7);
    QCOMPARE(m_dump.value("indexes").toArray().size(), 0);

    const QJsonArray fields = m_dump.value("fields").toArray();
    const auto sizeOf = [&](int i) { return fields.at(i).toObject().value("size").toInt(); };
    const auto typeOf = [&](int i) { return fields.at(i).toObject().value("type").toString(); };
    QCOMPARE(typeOf(0), QStringLiteral("I"));
    QCOMPARE(sizeOf(0), 4);
    QCOMPARE(sizeOf(1), 20);
    QCOMPARE(typeOf(8), QStringLiteral("M"));
    QCOMPARE(sizeOf(8), 20);
    QCOMPARE(typeOf(16), QStringLiteral("#"));
    // For a '#' field the reported size is its number of decimals. Its width in the record is 17
    // bytes, which is what the sum below uses.
    QCOMPARE(sizeOf(16), 2);
    QCOMPARE(typeOf(18), QStringLiteral("Y"));
    // The terms follow the field order and add up to 190 bytes. Memo and blob fields count only
    // the part kept in the record: 20 for NOTE, although one of its values has 3000 characters.
    QCOMPARE(m_dump.value("recordSize").toInt(), 4 + 20 + 2 + 4 + 8 + 8 + 4 + 1 + 20 + 15 + 15 + 15 + 20 + 4 + 8 + 4 + 17 + 17 + 4);

    // The companion files take the letter case of the table's extension, so ALLTYPES.DB goes with
    // .PX and .MB. On a case-sensitive file system a lower-case name would not be found.
    const std::filesystem::path px = std::filesystem::path(m_allTypes).replace_extension(".PX");
    const std::filesystem::path mb = std::filesystem::path(m_allTypes).replace_extension(".MB");
    QVERIFY(std::filesystem::exists(px));
    QVERIFY(std::filesystem::exists(mb));
    QCOMPARE(std::filesystem::file_size(mb) % 4096, std::uintmax_t(0));
}

void TestPxlibBridge::blobsCanBeSkipped()
{
    const QJsonObject dump = QJsonDocument::fromJson(QByteArray::fromStdString(
        pxbridge::dumpJsonWithPxlib(m_allTypes, std::nullopt, pxbridge::BlobReading::Skip))).object();
    const QJsonArray records = dump.value("records").toArray();
    // With Skip, a value held in the .MB file keeps its length but has a null hash, and a long
    // memo takes this object form instead of a string. Values small enough to sit in the record
    // are still given in full, as the last two checks show.
    QCOMPARE(records.at(2).toArray().at(8), jsonOf("{\"length\": 3000, \"sha256\": null}"));
    QCOMPARE(records.at(0).toArray().at(12), jsonOf("{\"length\": 300, \"sha256\": null}"));
    QCOMPARE(records.at(0).toArray().at(8), jsonOf("\"short\""));
    QCOMPARE(records.at(0).toArray().at(9), m_dump.value("records").toArray().at(0).toArray().at(9));
}

void TestPxlibBridge::encodingOverridesTheCodePage()
{
    const QJsonObject dump = QJsonDocument::fromJson(
        QByteArray::fromStdString(pxbridge::dumpJsonWithPxlib(m_allTypes, std::string("CP850")))).object();
    // ë and ü are 0xEB and 0xFC in CP1252, which CP850 reads as Ù and ³.
    QCOMPARE(dump.value("records").toArray().at(0).toArray().at(1).toString(), QString::fromUtf8("ZoÙ M³ller"));
}

void TestPxlibBridge::unkeyedRecordsComeInChainOrder()
{
    pxbridge::Table table;
    table.fields = {{"N", 'S', 0}, {"LABEL", 'A', 200}};
    table.blockSizeKiB = 1;
    table.level = 5;
    table.codePage = 437;
    // N runs down from 60 to 1, so output sorted by value would come out reversed and fail. A
    // record takes 2 + 200 = 202 bytes, at most five fit in a 1024-byte block, and 60 records
    // therefore need at least 12 blocks, which makes the reader follow the chain.
    for (int i = 0; i < 60; ++i)
        table.rows.push_back({std::int64_t(60 - i), std::string("row ") + std::to_string(i)});
    const std::filesystem::path path = std::filesystem::path(m_dir.filePath("plain.db").toStdString());
    pxbridge::writeWithPxlib(path, table);

    const QJsonObject dump
        = QJsonDocument::fromJson(QByteArray::fromStdString(pxbridge::dumpJsonWithPxlib(path))).object();
    QCOMPARE(dump.value("keyed").toBool(), false);
    QCOMPARE(dump.value("primaryKeyFields").toInt(), 0);
    QCOMPARE(dump.value("blockSize").toInt(), 1024);
    QCOMPARE(dump.value("codePage").toInt(), 437);
    // A table without a '+' field reports null here, which is distinct from a counter of 0.
    QVERIFY(dump.value("autoInc").isNull());
    QVERIFY(!std::filesystem::exists(std::filesystem::path(path).replace_extension(".px")));
    const QJsonArray records = dump.value("records").toArray();
    QCOMPARE(records.size(), 60);
    for (int i = 0; i < 60; ++i) {
        QCOMPARE(records.at(i).toArray().at(0).toInt(), 60 - i);
        QCOMPARE(records.at(i).toArray().at(1).toString(), QStringLiteral("row %1").arg(i));
    }
    // The labels are unique, so one match is expected, while the record count shows that the scan
    // went on to the end of the table.
    const pxbridge::ScanResult scan = pxbridge::scanWithPxlib(path, "LABEL", "row 7");
    QCOMPARE(scan.records, std::uint64_t(60));
    QCOMPARE(scan.matches, std::uint64_t(1));
}

void TestPxlibBridge::badInputIsRejected_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<Value>("value");
    // Each row breaks one rule in a table with a single column. Several sit right beside an
    // accepted value: -32768 is refused where -32767 is stored, and 1 << 31 is one more than the
    // largest long, 2147483647.
    QTest::newRow("unknown type letter") << 'Q' << 0 << Value{std::int64_t(1)};
    QTest::newRow("alpha too long") << 'A' << 3 << Value{std::string("abcd")};
    // Code page 437 has no euro sign, so the text cannot be encoded. It is refused rather than
    // stored with a substitute character.
    QTest::newRow("alpha outside the code page") << 'A' << 10 << Value{std::string("€ ∑")};
    QTest::newRow("wrong value type") << 'I' << 0 << Value{std::string("1")};
    QTest::newRow("short out of range") << 'S' << 0 << Value{std::int64_t(-32768)};
    QTest::newRow("long out of range") << 'I' << 0 << Value{std::int64_t(1) << 31};
    QTest::newRow("invalid date") << 'D' << 0 << Value{Date{2023, 2, 29}};
    QTest::newRow("invalid time") << 'T' << 0 << Value{Time{24, 0, 0, 0}};
    QTest::newRow("decimal digits lost") << '#' << 1 << Value{std::string("1.25")};
    QTest::newRow("bytes too long") << 'Y' << 2 << Value{bytesOf({1, 2, 3})};
    // The size is at fault here, not the value: 10 is refused even for a single character, whereas
    // the memo and blob fields of the main table use 15 or 20.
    QTest::newRow("memo size byte too small") << 'M' << 10 << Value{std::string("x")};
}

void TestPxlibBridge::badInputIsRejected()
{
    QFETCH(char, type);
    QFETCH(int, size);
    QFETCH(Value, value);
    pxbridge::Table table;
    table.codePage = 437;
    table.fields = {{"F", type, size}};
    table.rows = {{value}};
    const std::filesystem::path path = std::filesystem::path(m_dir.filePath("bad.DB").toStdString());
    // Passes only if pxbridge::Error is thrown; a normal return fails the test. The rows can share
    // one file name because none of them should produce a usable table.
    QVERIFY_THROWS_EXCEPTION(pxbridge::Error, pxbridge::writeWithPxlib(path, table));
}

void TestPxlibBridge::unreadableFilesGiveErrors()
{
    QVERIFY_THROWS_EXCEPTION(pxbridge::Error,
                             pxbridge::dumpJsonWithPxlib(std::filesystem::path(m_dir.filePath("missing.DB").toStdString())));
    const QString garbage = m_dir.filePath("garbage.DB");
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x7f'));
    // Closing flushes the bytes to disk, so the bridge reads all 4096 of them and not an empty or
    // partial file.
    file.close();
    QVERIFY_THROWS_EXCEPTION(pxbridge::Error, pxbridge::dumpJsonWithPxlib(std::filesystem::path(garbage.toStdString())));
    // Scanning opens the table through its own entry point, so it is checked separately from the
    // dump.
    QVERIFY_THROWS_EXCEPTION(pxbridge::Error, pxbridge::scanWithPxlib(std::filesystem::path(garbage.toStdString()), "X", "y"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPxlibBridge)
#include "tst_pxlibbridge.moc"

/*
 * Checks that field values turn into the expected on-disk bytes and back, using table-driven round
 * trips, and that values with no encoding raise a TableError naming the field. The hex helpers let
 * expected bytes be written as readable text and make mismatches print the same way. Further tests
 * cover NULL detection, day-number arithmetic, code page truncation, the password checksum and
 * block encryption, with no state shared between them.
 */
#include "store/paradox/codec.h"
#include "store/paradox/codepage.h"
#include "store/paradox/crypt.h"
#include "store/paradox/error.h"
#include "store/paradox/value.h"

#include <QtTest>

using namespace sw::pdx;

// QFETCH and addColumn carry values through QVariant, so both types need registering here, at
// global scope, before the test tables use them.
Q_DECLARE_METATYPE(sw::pdx::Value)
Q_DECLARE_METATYPE(sw::pdx::FieldType)

namespace {

QByteArray hex(const std::vector<std::byte> &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())).toHex(' ');
}

std::vector<std::byte> fromHex(const char *text)
{
    // Spaces are for readability in the tables and are dropped before parsing, so "80 01" becomes
    // the two bytes 0x80 and 0x01.
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    const auto *p = reinterpret_cast<const std::byte *>(raw.constData());
    // Pointers do not convert to std::byte, so the braces pick the iterator-range constructor,
    // which copies the bytes before raw is destroyed.
    return {p, p + raw.size()};
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests; a slot ending in
// _data supplies the rows for the slot of the same name without the suffix, so rename the two
// together.
class TestParadoxCodec : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
    void unrepresentable_data();
    void unrepresentable();
    void nullAndBlankBcd();
    void unknownTypeReadsAsBytes();
    void dates();
    void alphaIsCutToWidthInItsCodePage();
    void passwordChecksumAndBlockRoundTrip();
};

void TestParadoxCodec::encoding_data()
{
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<int>("sizeByte");
    QTest::addColumn<Value>("value");
    QTest::addColumn<QByteArray>("bytes");

    // Integers are big-endian with the sign bit flipped, which makes the bytes sort in numeric
    // order: 1 is 0x0001 and becomes 80 01, while -1 is 0xffff and becomes 7f ff.
    QTest::newRow("S 1") << FieldType::Short << 2 << Value::fromInt(1) << QByteArray("80 01");
    QTest::newRow("S 256") << FieldType::Short << 2 << Value::fromInt(256) << QByteArray("81 00");
    QTest::newRow("S -1") << FieldType::Short << 2 << Value::fromInt(-1) << QByteArray("7f ff");
    QTest::newRow("I 0") << FieldType::Long << 4 << Value::fromInt(0) << QByteArray("80 00 00 00");
    QTest::newRow("I -40") << FieldType::Long << 4 << Value::fromInt(-40) << QByteArray("7f ff ff d8");
    QTest::newRow("+ 5") << FieldType::AutoInc << 4 << Value::fromInt(5) << QByteArray("80 00 00 05");
    // Non-negative doubles get their sign bit set, so 12.5 (40 29 ...) becomes c0 29. Negative
    // ones have all their bits inverted, so -40 (c0 44 00 ...) becomes 3f bb ff.
    QTest::newRow("N 12.5") << FieldType::Number << 8 << Value::fromDouble(12.5) << QByteArray("c0 29 00 00 00 00 00 00");
    QTest::newRow("N -40") << FieldType::Number << 8 << Value::fromDouble(-40.0) << QByteArray("3f bb ff ff ff ff ff ff");
    QTest::newRow("$ -0.5") << FieldType::Money << 8 << Value::fromDouble(-0.5) << QByteArray("40 1f ff ff ff ff ff ff");
    QTest::newRow("N 0") << FieldType::Number << 8 << Value::fromDouble(0.0) << QByteArray("80 00 00 00 00 00 00 00");
    // Dates count days with 0001-01-01 as day 1: 728783 is 0x000b1ecf, and the flipped sign bit
    // gives 80 0b 1e cf.
    QTest::newRow("D 1996-05-04") << FieldType::Date << 4 << Value::fromDate(728783) << QByteArray("80 0b 1e cf");
    QTest::newRow("T 01:00:01") << FieldType::Time << 4 << Value::fromTime(3601000) << QByteArray("80 36 f2 68");
    // Milliseconds on the same day count, stored as a double: 719163 * 86400000 for 1970-01-01
    // plus 39600000 for 11 hours gives 62135722800000.
    QTest::newRow("@ 1970-01-01 11:00") << FieldType::Timestamp << 8 << Value::fromTimestamp(62135722800000.0)
                                       << QByteArray("c2 cc 41 8c d7 b9 c0 00");
    QTest::newRow("L false") << FieldType::Logical << 1 << Value::fromBool(false) << QByteArray("80");
    QTest::newRow("L true") << FieldType::Logical << 1 << Value::fromBool(true) << QByteArray("81");
    QTest::newRow("A abc") << FieldType::Alpha << 5 << Value::fromText("abc") << QByteArray("61 62 63 00 00");
    // The two UTF-8 characters take five bytes in the source but one each in code page 1252,
    // leaving one zero byte of padding in a width of 3.
    QTest::newRow("A cp1252") << FieldType::Alpha << 3 << Value::fromText("\xc3\xa9\xe2\x82\xac") << QByteArray("e9 80 00");
    QTest::newRow("Y bytes") << FieldType::Bytes << 3 << Value::fromBytes({std::byte{1}, std::byte{2}, std::byte{3}})
                             << QByteArray("01 02 03");
    // For BCD the size byte is the number of decimals, not the width, which is 17 bytes: a lead
    // byte of 0xc0 plus the decimals, then 32 packed digits. With 2 decimals the final digits 0123
    // read as 1.23.
    QTest::newRow("# 1.23") << FieldType::Bcd << 2 << Value::fromBcd("1.23")
                            << QByteArray("c2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 23");
    // A negative BCD has lead bits 0x40 instead of 0xc0 and its digits inverted, so 01 23 becomes
    // fe dc.
    QTest::newRow("# -1.23") << FieldType::Bcd << 2 << Value::fromBcd("-1.23")
                             << QByteArray("42 ff ff ff ff ff ff ff ff ff ff ff ff ff ff fe dc");
    QTest::newRow("# 1") << FieldType::Bcd << 0 << Value::fromBcd("1")
                         << QByteArray("c0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01");
    // All zero bytes mean NULL. The number zero stays distinct because its flipped sign bit makes
    // it 80 00 00 00.
    QTest::newRow("null long") << FieldType::Long << 4 << Value() << QByteArray("00 00 00 00");
}

void TestParadoxCodec::encoding()
{
    QFETCH(FieldType, type);
    QFETCH(int, sizeByte);
    QFETCH(Value, value);
    QFETCH(QByteArray, bytes);
    CodePage cp(1252);
    const std::vector<std::byte> expected = fromHex(bytes.constData());
    // The codec writes into a buffer the caller has already sized to the field width.
    std::vector<std::byte> out(expected.size());
    encodeField(type, std::uint8_t(sizeByte), value, out, &cp, "F");
    QCOMPARE(hex(out), hex(expected));
    // Decoding starts from the expected bytes rather than from out, so the reader is checked
    // against the table and not against the writer's own output.
    const Value back = decodeField(type, std::uint8_t(sizeByte), expected, &cp);
    QVERIFY2(back == value, back.toText().c_str());
}

void TestParadoxCodec::unrepresentable_data()
{
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<int>("sizeByte");
    QTest::addColumn<Value>("value");
    QTest::newRow("short too big") << FieldType::Short << 2 << Value::fromInt(40000);
    // -32768 is 0x8000, and flipping the sign bit yields 00 00, the NULL pattern, so it has to be
    // refused rather than silently stored as NULL.
    QTest::newRow("short minimum is NULL") << FieldType::Short << 2 << Value::fromInt(-32768);
    QTest::newRow("long text") << FieldType::Long << 4 << Value::fromText("12x");
    QTest::newRow("number nan") << FieldType::Number << 8 << Value::fromDouble(std::nan(""));
    // This has 33 digits, one more than the 32 the field holds even before 2 of them are set aside
    // for decimals.
    QTest::newRow("bcd too many digits") << FieldType::Bcd << 2 << Value::fromBcd("123456789012345678901234567890123");
    QTest::newRow("date from text") << FieldType::Date << 4 << Value::fromText("yesterday");
    // A day has 86400000 milliseconds, so the last valid time is 86399999.
    QTest::newRow("time past midnight") << FieldType::Time << 4 << Value::fromTime(86400000);
}

void TestParadoxCodec::unrepresentable()
{
    QFETCH(FieldType, type);
    QFETCH(int, sizeByte);
    QFETCH(Value, value);
    std::vector<std::byte> out(std::size_t(fieldByteSize(type, std::uint8_t(sizeByte))));
    try {
        encodeField(type, std::uint8_t(sizeByte), value, out, nullptr, "AMOUNT");
        // Reached when encodeField accepts the value; QFAIL records the failure and returns from
        // the test.
        QFAIL("no error");
    } catch (const TableError &e) {
        QCOMPARE(e.kind(), TableError::Kind::Invalid);
        // The field name passed in must appear in the message, so that a user can tell which
        // column was rejected.
        QVERIFY(QByteArray(e.what()).contains("AMOUNT"));
    }
}

void TestParadoxCodec::nullAndBlankBcd()
{
    // The lead byte still carries the decimal count 6 but has neither of the top two bits set,
    // which marks a NULL even though the field is not all zeros.
    QVERIFY(decodeField(FieldType::Bcd, 6, fromHex("06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), nullptr).isNull());
    QVERIFY(decodeField(FieldType::Alpha, 4, fromHex("00 00 00 00"), nullptr).isNull());
    // With the top bits set the same zero digits are a real value, and the two decimals are kept
    // in the text.
    QCOMPARE(decodeField(FieldType::Bcd, 2, fromHex("c2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), nullptr).text(),
             std::string("0.00"));
}

void TestParadoxCodec::unknownTypeReadsAsBytes()
{
    // A type code without its own conversion yields the raw bytes at full width instead of
    // throwing, so such a column can still be read.
    const Value v = decodeField(FieldType(0x33), 3, fromHex("01 02 03"), nullptr);
    QCOMPARE(v.kind(), Value::Kind::Bytes);
    QCOMPARE(v.bytes().size(), std::size_t(3));
}

void TestParadoxCodec::dates()
{
    QCOMPARE(dayNumberFromCivil(1, 1, 1), 1);
    // Years 1 to 99 hold 99 * 365 + 24 leap days = 36159 days, so the first day of year 100 is
    // 36160.
    QCOMPARE(dayNumberFromCivil(100, 1, 1), 36160);
    QCOMPARE(dayNumberFromCivil(1970, 1, 1), kUnixEpochDayNumber);
    // Converting to a civil date and back must return the same day; 693596 is 1900-01-01, in a
    // century year that is not a leap year.
    for (int day : {1, 36160, 693596, 728783, 740000}) {
        const CivilDate c = civilFromDayNumber(day);
        QCOMPARE(dayNumberFromCivil(c.year, c.month, c.day), day);
    }
}

void TestParadoxCodec::alphaIsCutToWidthInItsCodePage()
{
    CodePage gbk(936);
    // Three Chinese characters are six GBK bytes; a width of 5 keeps two whole ones.
    const std::string text = "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97";
    // The limit counts encoded bytes, and a character that would straddle it is dropped whole: the
    // third needs bytes 5 and 6, so 4 bytes come back.
    const std::string encoded = gbk.fromUtf8(text, 5);
    QCOMPARE(encoded.size(), std::size_t(4));
    const auto *p = reinterpret_cast<const std::byte *>(encoded.data());
    QCOMPARE(gbk.toUtf8({p, encoded.size()}), std::string("\xe4\xb8\xad\xe6\x96\x87"));
    CodePage cp437(437);
    // Code page 437 has no euro sign, so a question mark replaces it rather than an error being
    // raised.
    QCOMPARE(cp437.fromUtf8("\xe2\x82\xac"), std::string("?"));
}

void TestParadoxCodec::passwordChecksumAndBlockRoundTrip()
{
    QCOMPARE(passwordChecksum(""), 0u);
    // The checksum is case-sensitive, and the next check shows that it also uses bits above the
    // low 16.
    QVERIFY(passwordChecksum("secret") != passwordChecksum("Secret"));
    QVERIFY((passwordChecksum("secret") >> 16) != 0);
    std::vector<std::byte> block(2048);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::byte(i * 37 + 11);
    // Encryption works in place, so a copy is taken first to compare against.
    const std::vector<std::byte> plain = block;
    encryptTableBlock(block, 0x1234, 7);
    QVERIFY(block != plain);
    // Decryption needs the same two numbers that were used to encrypt the block.
    decryptTableBlock(block, 0x1234, 7);
    QVERIFY(block == plain);
}

// Provides a main() that needs no display. The .moc include after it is required because a
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestParadoxCodec)
#include "tst_paradoxcodec.moc"

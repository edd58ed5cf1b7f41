/*
 * Checks the rules for reading the site's text replies and for turning messages into log rows,
 * without a server or tables. Each data table lists an input with its expected result, and the
 * test function of the same name runs once per row. The cases follow a reply inwards: response
 * line and action word, then sections, lines and fields, then the numbers, dates and amounts
 * inside a field. Many rows hold input that must be refused as a whole and not read in part.
 */
#include "sync/eventlog.h"
#include "sync/sessionlog.h"
#include "sync/siteprotocol.h"

#include <QTest>

using namespace sw::sync;

namespace {

// Keeps the log in memory. Entries pass through makeLogRow, so a message that it drops is missing
// here too.
struct ListLog : SessionLog
{
    QList<LogRow> rows;
    void AddLogEntry(const QString &type, const QString &message) override
    {
        if (auto row = makeLogRow(type, message))
            rows.append(*row);
    }
    QStringList messages() const
    {
        QStringList result;
        for (const LogRow &row : rows)
            result.append(row.message);
        return result;
    }
};

} // namespace

class TestSiteProtocol : public QObject
{
    Q_OBJECT
private slots:
    void logRows_data();
    void logRows();
    void responseLine_data();
    void responseLine();
    void actionWord_data();
    void actionWord();
    void sections_data();
    void sections();
    void splitAndLines();
    void wholeNumbers_data();
    void wholeNumbers();
    void dates_data();
    void dates();
    void decimals_data();
    void decimals();
};

void TestSiteProtocol::logRows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    // Where this is false, the type and icon columns are only fillers: logRows() returns before it
    // compares them.
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<int>("icon");
    QTest::newRow("order") << "Order" << "1047 Data Record" << true << "Order" << 2;
    // An unknown type keeps its own text and only the icon falls back to 0.
    QTest::newRow("unknown type shows slot 0") << "Invoice Marker" << "x" << true << "Invoice Marker" << 0;
    QTest::newRow("blank dropped") << "Agent" << " \t " << false << "" << 0;
    QTest::newRow("unknown state dropped") << "Agent" << "Unknown state 12" << false << "" << 0;
    QTest::newRow("(100 dropped") << "Agent" << "HTTP/1.1 (100 Continue)" << false << "" << 0;
    // The message decides here: the type changes from "Orvane" to "Important", and the icon goes
    // with it.
    QTest::newRow("clean-up promoted") << "Orvane" << "Site cleaned up and unlocked." << true << "Important" << 11;
    // The type stays as it was, but the message selects another icon.
    QTest::newRow("waiting icon") << "Agent" << "Waiting for reply" << true << "Agent" << 15;
    // Blanks count only when deciding whether a message is empty. A message that is kept keeps its
    // blanks.
    QTest::newRow("message kept untrimmed") << "Orvane" << " padded " << true << "Orvane" << 8;
}

void TestSiteProtocol::logRows()
{
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(bool, kept);
    const auto row = makeLogRow(type, message);
    QCOMPARE(row.has_value(), kept);
    if (!kept)
        return;
    QTEST(row->type, "shownType");
    QTEST(row->icon, "icon");
    QCOMPARE(row->message, message);
}

void TestSiteProtocol::responseLine_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("no marker") << QByteArray("<html>500</html>") << QStringList{"No response received from shopwarden.cgi!"};
    QTest::newRow("empty") << QByteArray() << QStringList{"No response received from shopwarden.cgi!"};
    // The marker is there but its line never ends. This is logged as "NULL", apart from the case
    // where the marker is missing.
    QTest::newRow("no line feed") << QByteArray("OrvaneResponse: hello") << QStringList{"NULL"};
    QTest::newRow("one message") << QByteArray("x\nOrvaneResponse: All fine \r\nOrvaneAction: X\n") << QStringList{"All fine"};
    // A double colon separates messages, and one at the end adds no empty message.
    QTest::newRow("two messages each ended") << QByteArray("OrvaneResponse: one::two::\n") << QStringList{"one", "two"};
    // The empty piece between the two double colons leaves no row. ListLog would drop it in any
    // case, because makeLogRow refuses blank messages.
    QTest::newRow("rest logged") << QByteArray("OrvaneResponse: one::::three\n") << QStringList{"one", "three"};
    QTest::newRow("first marker counts") << QByteArray("OrvaneResponse: a\nOrvaneResponse: b\n") << QStringList{"a"};
}

void TestSiteProtocol::responseLine()
{
    QFETCH(QByteArray, reply);
    ListLog log;
    LogSiteResponse(reply, log);
    QTEST(log.messages(), "logged");
    for (const LogRow &row : log.rows)
        QCOMPARE(row.type, QStringLiteral("Orvane"));
}

void TestSiteProtocol::actionWord_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("action");
    QTest::newRow("word") << QByteArray("OrvaneAction: DataSuccess\r\nmore") << "DataSuccess";
    // Without a line feed the word may be cut short, so it reads as empty, the same as a missing
    // action line.
    QTest::newRow("no line feed") << QByteArray("OrvaneAction: DataSuccess") << "";
    QTest::newRow("none") << QByteArray("OrvaneResponse: x\n") << "";
    // Blanks around the word go, while case and punctuation stay. Code that compares action words
    // has to match them exactly.
    QTest::newRow("case kept") << QByteArray("OrvaneAction:  unlocked!\n") << "unlocked!";
    QTest::newRow("first counts") << QByteArray("OrvaneAction: A\nOrvaneAction: B\n") << "A";
}

void TestSiteProtocol::actionWord()
{
    QFETCH(QByteArray, reply);
    QTEST(ReadSiteAction(reply), "action");
}

void TestSiteProtocol::sections_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::newRow("trimmed") << QByteArray("..S:\r\n a|b \r\nE:..") << QByteArray("a|b");
    QTest::newRow("start missing") << QByteArray("a E:") << QByteArray();
    QTest::newRow("end missing") << QByteArray("S: a") << QByteArray();
    // The first end marker stands before the start marker, so the result is empty although a
    // complete pair follows.
    QTest::newRow("end before start") << QByteArray("E: S: a E:") << QByteArray();
    // The complete line "1|2|3" is not handed out either: without its end marker a section gives
    // nothing.
    QTest::newRow("cut off in the middle") << QByteArray("S:\n1|2|3\n4|5") << QByteArray();
}

void TestSiteProtocol::sections()
{
    QFETCH(QByteArray, text);
    QTEST(ExtractSection(text, "S:", "E:"), "section");
}

void TestSiteProtocol::splitAndLines()
{
    // Text without a separator gives an empty list and not one field. With separators there is one
    // field more than there are separators, so "a| b |" gives three, blanks kept and the last one
    // empty.
    QCOMPARE(SplitFields("abc", '|'), QStringList());
    QCOMPARE(SplitFields("a| b |", '|'), (QStringList{"a", " b ", ""}));
    QCOMPARE(SplitFields("|", '|'), (QStringList{"", ""}));
    // A carriage return with a line feed is one break, and a lone carriage return is a break too.
    // Empty lines stay in the list, so line positions are kept.
    QCOMPARE(sectionLines("a\r\nb\rc\n\nd"), (QStringList{"a", "b", "c", "", "d"}));
    QCOMPARE(sectionLines(""), QStringList());
    QCOMPARE(trimmedText(QStringLiteral("\t x y \r\n")), QStringLiteral("x y"));
}

void TestSiteProtocol::wholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "1047" << true << 1047;
    QTest::newRow("blanks and sign") << " -12 " << true << -12;
    QTest::newRow("leading zeros") << "0042" << true << 42;
    QTest::newRow("letters") << "10a" << false << 0;
    QTest::newRow("decimal") << "1.5" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    // One above the largest 32-bit int. It is refused and does not wrap round to a negative
    // number.
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
}

void TestSiteProtocol::wholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    QCOMPARE(strictWholeNumber(text).has_value(), valid);
    // The lenient reading gives 0 for text the strict one refuses, so its result cannot tell "10a"
    // from a real 0.
    QCOMPARE(lenientWholeNumber(text), value);
}

void TestSiteProtocol::dates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // An invalid QDateTime in this column means that the text must be refused.
    QTest::addColumn<QDateTime>("expected");
    const QDate today(2026, 12, 15);
    Q_UNUSED(today);
    QTest::newRow("en_US two-digit year is this century") << "en_US" << "3/1/24" << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    QTest::newRow("en_US with time PM") << "en_US" << "3/1/24 10:15:07 PM" << QDateTime(QDate(2024, 3, 1), QTime(22, 15, 7));
    QTest::newRow("en_US 12 AM is midnight") << "en_US" << "12/31/2025 12:05 AM" << QDateTime(QDate(2025, 12, 31), QTime(0, 5));
    // Two-digit years fall into the hundred years from 1976 to 2075 when the reference date is in
    // 2026: 76 is the first year of that span and 75 the last.
    QTest::newRow("year 76 is 1976") << "en_US" << "1/2/76" << QDateTime(QDate(1976, 1, 2), QTime(0, 0));
    QTest::newRow("year 75 is 2075") << "en_US" << "1/2/75" << QDateTime(QDate(2075, 1, 2), QTime(0, 0));
    QTest::newRow("de_DE day first") << "de_DE" << "01.03.24 23:59:59" << QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59));
    QTest::newRow("C month name") << "C" << "1 Mar 2024 08:00:00" << QDateTime(QDate(2024, 3, 1), QTime(8, 0));
    QTest::newRow("ja_JP year first") << "ja_JP" << "2024/03/01" << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    // February 30 is refused and not carried over into March.
    QTest::newRow("invalid day") << "en_US" << "2/30/24" << QDateTime();
    QTest::newRow("garbage") << "en_US" << "yesterday" << QDateTime();
    QTest::newRow("hour out of range") << "en_US" << "3/1/24 25:00" << QDateTime();
    QTest::newRow("trailing words") << "en_US" << "3/1/24 10:00 PM tomorrow" << QDateTime();
    QTest::newRow("empty") << "en_US" << "" << QDateTime();
}

void TestSiteProtocol::dates()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // A fixed reference date keeps the century of two-digit years from changing with the clock.
    const auto parsed = parseSiteDateTime(text, QLocale(locale), QDate(2026, 12, 15));
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
    const auto dateOnly = parseSiteDate(text, QLocale(locale), QDate(2026, 12, 15));
    // The date parser must refuse text that carries a time. "3/1/24" passes, "3/1/24 10:15:07 PM"
    // does not. The colon count also rules out a midnight that is written out.
    QCOMPARE(dateOnly.has_value(), expected.isValid() && expected.time() == QTime(0, 0) && text.count(':') == 0);
}

void TestSiteProtocol::decimals_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::newRow("point") << "en_US" << "12.50" << true << 12.5;
    QTest::newRow("comma locale") << "de_DE" << "12,50" << true << 12.5;
    // The point is not the decimal sign of this locale. Refusing the text avoids reading 12.50 as
    // 1250.
    QTest::newRow("point in comma locale") << "de_DE" << "12.50" << false << 0.0;
    // Grouping signs are refused even where they suit the locale, so amounts must come without
    // them.
    QTest::newRow("grouping refused") << "en_US" << "1,234.50" << false << 0.0;
    QTest::newRow("blanks") << "en_US" << " 7 " << true << 7.0;
    QTest::newRow("text") << "en_US" << "free" << false << 0.0;
}

void TestSiteProtocol::decimals()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    const auto parsed = parseSiteDecimal(text, QLocale(locale));
    QCOMPARE(parsed.has_value(), valid);
    if (parsed)
        QCOMPARE(*parsed, value);
}

QTEST_GUILESS_MAIN(TestSiteProtocol)
#include "tst_siteprotocol.moc"

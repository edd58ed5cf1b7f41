/*
 * Checks two text helpers with tables of input and expected output: a replacement that ignores the
 * case of A to Z, and an encoder for URL form text. Each data function fills the rows that the
 * test of the same name fetches by column name. The replacement rows fix a single pass from left
 * to right, in which inserted text is never searched again.
 */
#include "common/textutil.h"

#include <QTest>

class TestTextUtil : public QObject
{
    Q_OBJECT
private slots:
    void replaceAll_data();
    void replaceAll();
    void urlEncode_data();
    void urlEncode();
};

void TestTextUtil::replaceAll_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty search keeps source") << "" << "abc" << "x" << "abc";
    QTest::newRow("ignores case of A-Z") << "%TS_NAME%" << "Dear %ts_Name%," << "Ann" << "Dear Ann,";
    QTest::newRow("every occurrence") << "a" << "banana" << "o" << "bonono";
    // Each "ab" becomes "xabx" once; searching the result again would find the inserted "ab" and
    // never finish.
    QTest::newRow("replacement holding the pattern is not searched again")
        << "ab" << "abab" << "xabx" << "xabxxabx";
    // The first two letters become one "a" and the search goes on at the third, which is too short
    // to match alone, so the result is "aa" and not "a".
    QTest::newRow("replacement that would form a match with the rest")
        << "aa" << "aaa" << "a" << "aa";
    QTest::newRow("empty replacement deletes") << "." << "a.b.c" << "" << "abc";
    QTest::newRow("dots escaped for a pattern") << "." << "shop.example.com" << "\\."
                                                 << "shop\\.example\\.com";
    // Case is ignored only for A to Z, so the capital É stays and only the small é is replaced.
    QTest::newRow("non-ASCII letters must match exactly") << QString::fromUtf8("é") << QString::fromUtf8("É é")
                                                          << "e" << QString::fromUtf8("É e");
    QTest::newRow("X in a replacement never matches a lowered key")
        << "x" << "x" << "XX" << "XX";
}

void TestTextUtil::replaceAll()
{
    QFETCH(QString, search);
    QFETCH(QString, source);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(sw::ReplaceAllNoCase(search, source, replacement), expected);
}

void TestTextUtil::urlEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("space is plus") << "a b" << QByteArray("a+b");
    QTest::newRow("letters and digits stay") << "AZaz09" << QByteArray("AZaz09");
    QTest::newRow("slash") << "/" << QByteArray("%2F");
    // Many encoders leave these marks as they are; here only letters, digits and the space escape
    // the percent form.
    QTest::newRow("unreserved marks are still encoded") << "-_.~*" << QByteArray("%2D%5F%2E%7E%2A");
    QTest::newRow("ampersand and equals") << "a&b=c" << QByteArray("a%26b%3Dc");
    // The text is turned into UTF-8 first, so one é gives the two bytes C3 and A9.
    QTest::newRow("non-ASCII byte by byte") << QString::fromUtf8("é") << QByteArray("%C3%A9");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestTextUtil::urlEncode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(sw::UrlEncode(text), expected);
}

QTEST_GUILESS_MAIN(TestTextUtil)
#include "tst_textutil.moc"

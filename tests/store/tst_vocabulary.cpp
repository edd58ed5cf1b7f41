/*
 * Pins the fixed words of the store's vocabulary: the payment method for each site code, which
 * methods count as card payments, and the exact order states and payment menu entries. The first
 * two are table-driven, each _data slot feeding the test of the same name; the last compares whole
 * lists, so order matters too.
 */
#include "store/schema/vocabulary.h"

#include <QTest>

using namespace sw::vocabulary;

class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void siteCodes_data();
    void siteCodes();
    void cardMethods_data();
    void cardMethods();
    void statesAndMenuEntries();
};

// The codes arrive trimmed; anything but one digit from 1 to 6 is "Unknown".
void TestVocabulary::siteCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("method");
    QTest::newRow("1") << "1" << "Credit Card";
    QTest::newRow("2") << "2" << "Credit Card by Phone";
    QTest::newRow("3") << "3" << "COD";
    QTest::newRow("4") << "4" << "Purchase Order";
    QTest::newRow("5") << "5" << "Remote Credit Card";
    QTest::newRow("6") << "6" << "Mail Payment";
    // 0 and 7 lie just outside the valid range on either side.
    QTest::newRow("0") << "0" << "Unknown";
    QTest::newRow("7") << "7" << "Unknown";
    QTest::newRow("empty") << "" << "Unknown";
    // Starts with a valid digit, so a lookup that read only the first character would wrongly give
    // "Credit Card".
    QTest::newRow("two digits") << "11" << "Unknown";
    QTest::newRow("a letter") << "a" << "Unknown";
}

void TestVocabulary::siteCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, method);
    // Kept in a named variable so the text outlives both calls below. The result is converted by
    // pointer and length, which needs no terminating null.
    const std::string text = code.toStdString();
    QCOMPARE(QString::fromUtf8(methodForSiteCode(text).data(), qsizetype(methodForSiteCode(text).size())), method);
}

void TestVocabulary::cardMethods_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("card");
    QTest::newRow("Credit Card") << "Credit Card" << true;
    QTest::newRow("by phone") << "Credit Card by Phone" << true;
    QTest::newRow("remote") << "Remote Credit Card" << true;
    QTest::newRow("COD") << "COD" << false;
    // The match is exact, so the same words in lower case are not a card method.
    QTest::newRow("case counts") << "credit card" << false;
    QTest::newRow("empty") << "" << false;
}

void TestVocabulary::cardMethods()
{
    QFETCH(QString, method);
    QFETCH(bool, card);
    QCOMPARE(isCardMethod(method.toStdString()), card);
}

void TestVocabulary::statesAndMenuEntries()
{
    QStringList states;
    for (std::string_view s : kOrderStates)
        states << QString::fromUtf8(s.data(), qsizetype(s.size()));
    // Adding, renaming or reordering a state fails here until this list is changed as well.
    QCOMPARE(states, (QStringList{"New", "Payment Received", "Status Pending", "Partially Shipped", "Shipped",
                                  "Complete", "Void", "AutoVoid"}));
    QStringList entries;
    for (const PaymentMethod &m : kPaymentMethods)
        entries << QString::fromUtf8(m.menuEntry.data(), qsizetype(m.menuEntry.size()));
    // The menu writes "By Phone" with a capital B, while the method for site code 2 is "Credit
    // Card by Phone"; the two spellings are not interchangeable in these comparisons.
    QCOMPARE(entries, (QStringList{"Credit Card", "Credit Card By Phone", "COD", "Purchase Order", "Remote Credit Card",
                                   "Mail Payment"}));
}

QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"

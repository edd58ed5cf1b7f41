/*
 * Checks how amounts of money are written, by the free function and by the component, along with
 * the component's text replacement, its list of strings and its state after construction. The
 * formatting calls take no locale argument and follow the process-wide default QLocale. A
 * formatting test therefore sets that default before it calls, and cleanup puts the C locale back.
 */
#include "common/cco.h"

#include <QTest>

#include <limits>

class TestCco : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void formatMoney_data();
    void formatMoney();
    void componentFormatsLikeTheFreeFunction();
    void assignmentCopiesTheLines();
    void defaultsAndObjectName();
};

// QTest runs this after every test function and every data row, so a German default set by one
// cannot change the separators expected by the next.
void TestCco::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestCco::formatMoney_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const QString en = QStringLiteral("en_US");
    QTest::newRow("zero") << en << 0.0 << "0.00";
    QTest::newRow("thousands grouped") << en << 1234.5 << "1,234.50";
    QTest::newRow("negative leading minus") << en << -1234.5 << "-1,234.50";
    QTest::newRow("billion") << en << 1e9 << "1,000,000,000.00";
    // Rounding has to come before grouping: 999.999 has no group separator until it becomes
    // 1000.00.
    QTest::newRow("rounding carries into a new group") << en << 999.999 << "1,000.00";
    // The double nearest 2.345 lies just above it and rounds up to 2.35, while the one nearest
    // 2.355 lies just below and rounds down to the same text.
    QTest::newRow("2.345 rounds on its binary value") << en << 2.345 << "2.35";
    QTest::newRow("2.355 rounds on its binary value") << en << 2.355 << "2.35";
    QTest::newRow("negative that rounds to zero has no sign") << en << -0.001 << "0.00";
    QTest::newRow("NaN") << en << std::numeric_limits<double>::quiet_NaN() << "00.00";
    QTest::newRow("infinity") << en << std::numeric_limits<double>::infinity() << "00.00";
    // QLocale's C locale leaves out group separators by default, so the formatter has to ask for
    // them itself.
    QTest::newRow("C locale still groups") << "C" << 1234.5 << "1,234.50";
    QTest::newRow("German separators") << "de_DE" << 1234.5 << "1.234,50";
    QTest::newRow("German negative") << "de_DE" << -1234567.891 << "-1.234.567,89";
}

void TestCco::formatMoney()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(sw::FormatMoney(value), expected);
}

void TestCco::componentFormatsLikeTheFreeFunction()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    sw::TCCO cco;
    QCOMPARE(cco.FormatMoney(1234.5), QStringLiteral("1.234,50"));
    QCOMPARE(cco.ReplaceAllNoCase("<company_name>", "Dear <COMPANY_NAME>", "Acme"),
             QStringLiteral("Dear Acme"));
}

void TestCco::assignmentCopiesTheLines()
{
    sw::TCCO cco;
    QStringList lines{"first", "second"};
    cco.setCustomizedStrings(lines);
    // Changing the caller's list after the call shows that the component does not follow it.
    lines[0] = "changed";
    lines.append("third");
    QCOMPARE(cco.customizedStrings(), QStringList({"first", "second"}));

    QStringList got = cco.customizedStrings();
    got.clear();
    QCOMPARE(cco.customizedStrings().size(), 2);

    // setProperty returns true only for a property declared to the meta-object system, so this
    // also covers access by name.
    QVERIFY(cco.setProperty("CustomizedStrings", QStringList{"via property"}));
    QCOMPARE(cco.customizedStrings(), QStringList{"via property"});
}

void TestCco::defaultsAndObjectName()
{
    QObject form;
    auto *names = new sw::TCCO(QStringLiteral("TheDatabaseNames"), &form);
    QVERIFY(names->priceRequired());
    QVERIFY(names->customizedStrings().isEmpty());
    QCOMPARE(form.findChild<sw::TCCO *>(QStringLiteral("TheDatabaseNames")), names);
}

QTEST_GUILESS_MAIN(TestCco)
#include "tst_cco.moc"

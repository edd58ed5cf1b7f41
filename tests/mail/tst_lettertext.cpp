/*
 * Pins the exact text that letter templates produce: tag replacement that ignores case, the
 * filling in of a record's fields, the shipping block, the example letters and the highlighting of
 * tags in a line. Qt Test calls a slot once for each row that its _data partner adds, and QFETCH
 * reads the columns back by name. Two helpers build one sample person, with or without an order,
 * and the expansion test puts the row's name into that record. The US English default locale is
 * set before any test runs. Comparisons are exact, so the expected strings spell out every CR LF.
 */
#include "common/textutil.h"
#include "config/settings.h"
#include "mail/exampleletters.h"
#include "mail/lettertext.h"

#include <QLocale>
#include <QTest>

using namespace sw::mail;

namespace {

// The sample record with every field filled, so a tag that is wrongly left blank shows up in a
// comparison. The expected strings in expansion_data repeat these values and must change with
// them.
LetterRecord orderRecord()
{
    LetterRecord r;
    r.name = QStringLiteral("Ann Lee");
    r.street = QStringLiteral("1 Main St");
    r.city = QStringLiteral("Springfield");
    r.state = QStringLiteral("IL");
    r.zip = QStringLiteral("62701");
    r.country = QStringLiteral("USA");
    r.customerId = QStringLiteral("77");
    r.email = QStringLiteral("ann@example.test");
    // The members are filled by position: date and time, invoice number, total, payment method,
    // coupon code. Date and total are finished text, and the tests expect "2/3/26 2:05 PM" and
    // "1,234.50" to appear in the letter unchanged.
    r.order = LetterRecord::OrderPart{QStringLiteral("2/3/26 2:05 PM"), QStringLiteral("1001"),
                                      QStringLiteral("1,234.50"), QStringLiteral("Credit Card"),
                                      QStringLiteral("SAVE10")};
    return r;
}

// The same person without the order part. The customer number stays, because it belongs to the
// record itself and not to the order.
LetterRecord customerRecord()
{
    LetterRecord r = orderRecord();
    r.order.reset();
    return r;
}

} // namespace

class TestLetterText : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots. Text made with the default QLocale then has
    // US forms, such as month before day, whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void replaceAll_data();
    void replaceAll();
    void expansion_data();
    void expansion();
    void shippingBlockLines();
    void examples_data();
    void examples();
    void genericLetterWithoutCompanyNameHasEmptySubject();
    void highlighting_data();
    void highlighting();
};

void TestLetterText::replaceAll_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper-case tag") << "%ts_name%" << "Hi %TS_NAME%, %Ts_Name%!" << "Ann" << "Hi Ann, Ann!";
    // Inserted text is not searched again in the same call; otherwise a replacement equal to the
    // pattern would never come to an end.
    QTest::newRow("replacement holds pattern") << "%ts_name%" << "%ts_name%" << "%ts_name%" << "%ts_name%";
    // Each inserted "aab" contains "ab" itself. The search must go on behind the insertion: "abab"
    // gives "aab" twice, so "aabaab".
    QTest::newRow("replacement grows pattern") << "ab" << "abab" << "aab" << "aabaab";
    // An empty pattern matches nothing and the source comes back unchanged, rather than "x" being
    // put between the characters.
    QTest::newRow("empty pattern") << "" << "text" << "x" << "text";
    QTest::newRow("empty replacement") << "%x%" << "a%x%b%X%c" << "" << "abc";
    QTest::newRow("no match") << "%ts_zip%" << "nothing" << "1" << "nothing";
    // In "aaa" the first two letters match and become "b"; the third has no partner left, so the
    // result is "ba".
    QTest::newRow("overlap leftmost first") << "aa" << "aaa" << "b" << "ba";
    // Case is ignored for ASCII letters only. The capital É does not match é and stays, while both
    // small ones become "e".
    QTest::newRow("non-ASCII matches exactly") << QString::fromUtf8("é") << QString::fromUtf8("éÉé") << "e"
                                               << QString::fromUtf8("eÉe");
    QTest::newRow("capital X in source") << "x" << "XxX" << "y" << "yyy";
}

void TestLetterText::replaceAll()
{
    QFETCH(QString, search);
    QFETCH(QString, source);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(replaceAllNoCase(search, source, replacement), expected);
    // The same answer as the shared helper, whose algorithm it follows.
    QCOMPARE(sw::ReplaceAllNoCase(search, source, replacement), expected);
}

// Each row gives a template, the kind of record and the name to put into it. The name is a column
// of its own because the rows about tags inside a name need values that look like template text.
void TestLetterText::expansion_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("isOrder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const QString ann = QStringLiteral("Ann Lee");
    QTest::newRow("address") << "%ts_name%|%ts_street%|%ts_city%|%ts_state%|%ts_zip%|%ts_country%" << true << ann
                             << "Ann Lee|1 Main St|Springfield|IL|62701|USA";
    QTest::newRow("upper-case name tag") << "Dear %TS_NAME%," << true << ann << "Dear Ann Lee,";
    QTest::newRow("name that is the name tag") << "%ts_name%" << false << "%ts_name%" << "%ts_name%";
    // The tags are replaced one after the other over the whole text, so a tag brought in by the
    // name is still filled when its own turn comes later. The name tag of the row above is not, as
    // its turn has passed.
    QTest::newRow("name holding a later tag") << "%ts_name%" << false << "X %ts_city%" << "X Springfield";
    QTest::newRow("order placeholders, both spellings")
        << "%order_date_time%;%invoice_number%;%order_total%;%payment_method%;%coupon_code%;"
           "%ts_order_date_time%;%ts_invoice_number%;%ts_order_total%;%ts_payment_method%;%ts_coupon_code%"
        << true << ann
        << "2/3/26 2:05 PM;1001;1,234.50;Credit Card;SAVE10;2/3/26 2:05 PM;1001;1,234.50;Credit Card;SAVE10";
    // Without an order the ten order tags give empty text instead of staying visible in the
    // letter. The brackets show that nothing at all is left between them.
    QTest::newRow("customer loses order placeholders")
        << "[%order_date_time%%invoice_number%%order_total%%payment_method%%coupon_code%"
           "%ts_order_date_time%%ts_invoice_number%%ts_order_total%%ts_payment_method%%ts_coupon_code%]"
        << false << ann << "[]";
    QTest::newRow("customer keeps customer number") << "%ts_customer_id%/%customer_id%" << false << ann << "77/77";
    // expandTemplate does not know these tags and must leave them as they are, even with a full
    // order record.
    QTest::newRow("affiliate and company tags stay")
        << "%ts_affiliate_id% %ts_affiliate_link% <COMPANY_NAME> <INFO_EMAIL>" << true << ann
        << "%ts_affiliate_id% %ts_affiliate_link% <COMPANY_NAME> <INFO_EMAIL>";
    // With no block passed, the shipping tag vanishes without leaving a blank or a line end
    // behind.
    QTest::newRow("shipping info without a block") << "a%ts_shipping_info_structure%b" << true << ann << "ab";
}

void TestLetterText::expansion()
{
    QFETCH(QString, body);
    QFETCH(bool, isOrder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    LetterRecord r = isOrder ? orderRecord() : customerRecord();
    r.name = name;
    QCOMPARE(expandTemplate(body, r), expected);
}

// Checks the layout of the shipping block and the two ways expandTemplate treats its tag: Block
// puts the text in, Keep leaves the tag standing.
void TestLetterText::shippingBlockLines()
{
    const QString hyphens(55, QLatin1Char('-'));
    // No shipments means no text at all, not a pair of empty hyphen lines.
    QCOMPARE(shippingBlock({}), QString());
    const QString block = shippingBlock({{QDate(2026, 4, 2), QStringLiteral("UPS"), QStringLiteral("Ground"),
                                          QStringLiteral("1Z999"), QStringLiteral("Left at door")}});
    // The comment starts on a line of its own, so "COMMENT: " keeps its trailing blank before the
    // line end. The second hyphen line closes the block and has a CR LF too.
    QCOMPARE(block, hyphens + "\r\nDATE: 4/2/26\r\nSERVICE: UPS\r\nMETHOD: Ground\r\nTRACKING: 1Z999\r\nCOMMENT: \r\n"
                        "Left at door\r\n" + hyphens + "\r\n");
    const LetterRecord r = orderRecord();
    // The brackets prove that the block goes in whole, with its last CR LF, and that nothing is
    // trimmed or added around it.
    QCOMPARE(expandTemplate(QStringLiteral("[%ts_shipping_info_structure%]"), r, ShippingInfo::Block, block),
             "[" + block + "]");
    // The mailing list builder leaves the tag alone.
    QCOMPARE(expandTemplate(QStringLiteral("%ts_shipping_info_structure%"), r, ShippingInfo::Keep),
             QStringLiteral("%ts_shipping_info_structure%"));
}

// The expected texts hold the company values that examples() sets. The %ts_ tags remain in them:
// filling an example settles only the company's part, and the customer's part is left for
// expandTemplate. No body ends with a line end.
void TestLetterText::examples_data()
{
    QTest::addColumn<int>("example");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    const QString h14(14, QLatin1Char('-'));
    const QString h60(60, QLatin1Char('-'));
    // The two shipping letters share this start and the ending below; the partial one differs only
    // by one note line between them and by its subject.
    const QString shipping = QStringLiteral(
        "Dear %ts_name%,\r\n\r\nWe thought you'd like to know the status of your order. Below, you will find the most "
        "recent shipping profile regarding order number %ts_invoice_number% dated %ts_order_date_time%.\r\n\r\n");
    const QString shippingEnd = QStringLiteral(
        "%ts_shipping_info_structure%\r\n\r\nIf you have any questions regarding your order, please contact us at "
        "info@acme.test.\r\n\r\nWith Regards,\r\n\r\nThe entire staff of Acme\r\n\r\nhttp://acme.test/");
    QTest::newRow("GenericLetter")
        << int(ExampleLetter::GenericLetter) << "Acme"
        << "Dear %ts_name%,\r\n\r\n<Place Comments Here Before Sending>\r\n\r\nWith Regards,\r\n\r\nThe entire staff "
           "of Acme\r\n" + h14 + "\r\nEmail: info@acme.test\r\nHome Page: http://acme.test/";
    QTest::newRow("ShippingProfilepartial")
        << int(ExampleLetter::ShippingProfilepartial) << "Notice Of Partial Shipment -- Acme"
        << shipping + "Note that not all items have been shipped:\r\n" + shippingEnd;
    QTest::newRow("ShippingProfile") << int(ExampleLetter::ShippingProfile) << "Notice Of Shipment -- Acme"
                                     << shipping + shippingEnd;
    QTest::newRow("ThankYourLetter")
        << int(ExampleLetter::ThankYourLetter) << "Thank You From Acme"
        << "Dear %ts_name%,\r\n\r\nWe would like to thank you for your recent purchase dated %ts_order_date_time%. "
           "This order was shipped and our records indicate that you should have received it now. We hope that your "
           "shopping experience with Acme has been a positive one. \r\n\r\nWe welcome any comments regarding your "
           "order and any feedback you feel will help us improve your shopping experience in the future. \r\n\r\n"
           "You can visit our home page at: http://acme.test/\r\n\r\nIf you have any questions regarding your order, "
           "please contact us at info@acme.test or call us at 555-0100.\r\n\r\nWith Regards,\r\n\r\nThe entire staff "
           "of Acme";
    QTest::newRow("CouponPromotion")
        << int(ExampleLetter::CouponPromotion) << "A Present From Acme"
        << "Dear %ts_name%,\r\n\r\nAs an account holder at Acme, we want to thank you and we hope your visit to our "
           "web site was a positive experience. We are always striving to provide you with the best customer service "
           "possible.\r\n\r\nSo, %ts_name%, to show you our appreciation, we would like to give you this coupon* "
           "code:\r\n\r\nABCD-64\r\n\r\nSimply enter this coupon code in the appropriate box upon your next online "
           "order with Acme and you will receive an 8% discount on all merchandise!\r\n\r\n* Coupon expires in 30 "
           "days\r\n\r\nVisit us at:  http://acme.test/\r\n\r\nWith Regards,\r\n\r\nThe entire staff of Acme";
    QTest::newRow("BlowOut")
        << int(ExampleLetter::BlowOut) << "Blow Out Sale At Acme"
        << "%ts_name%!\r\n\r\n" + h60 + "\r\nBLOW OUT SALE!\r\n" + h60 + "\r\nHome Page: http://acme.test/\r\n\r\n"
               + h14 + "\r\nWidget $19.95\r\n" + h14
               + "\r\nThis is a great widget, one of the best! Rated #1 by The Consumer magazine!\r\n\r\nSee: "
                 "http://www.example.com/products/widget.html\r\n\r\n"
               + h14 + "\r\nWidget 2 $19.95 \r\n" + h14
               + "\r\nEnter information about the product here.\r\n\r\nSee: "
                 "http://www.example.com/products/widget2.html";
}

void TestLetterText::examples()
{
    QFETCH(int, example);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    sw::Settings settings;
    settings.CompanyName = QStringLiteral("Acme");
    settings.Home_page = QStringLiteral("http://acme.test/");
    settings.infoMail = QStringLiteral("info@acme.test");
    settings.CompanyPhone = QStringLiteral("555-0100");
    const TemplateFields f = fillFromExample(ExampleLetter(example), settings);
    // The sender is the same for each example: the company name in quotes, then the mail address
    // in angle brackets.
    QCOMPARE(f.from, QStringLiteral("\"Acme\" <info@acme.test>"));
    QCOMPARE(f.subject, subject);
    QCOMPARE(f.body, body);
    if (ExampleLetter(example) == ExampleLetter::ShippingProfilepartial)
        QCOMPARE(exampleLines(ExampleLetter(example)).size(), 14);
}

void TestLetterText::genericLetterWithoutCompanyNameHasEmptySubject()
{
    sw::Settings settings;
    // Cleared by hand so that the test does not depend on the default in Settings. This letter's
    // subject is the company name alone, so without a name nothing remains.
    settings.CompanyName.clear();
    QCOMPARE(fillFromExample(ExampleLetter::GenericLetter, settings).subject, QString());
}

// A run is start, length and kind, counted from 0. In "Dear %ts_name%," the tag starts at 5 and is
// 9 characters long, both percent signs included. The last two columns are a position in the line
// and the help topic expected there, 0 for none.
void TestLetterText::highlighting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<HighlightRun>>("runs");
    QTest::addColumn<int>("topicAt");
    QTest::addColumn<int>("topic");
    QTest::newRow("tag") << "Dear %ts_name%," << QList<HighlightRun>{{5, 9, HighlightKind::Tag}} << 6 << 0;
    // Highlighting goes by the form of the tag, not by a list of known names, so a tag that
    // expandTemplate leaves alone is marked too.
    QTest::newRow("unknown ts tag still a tag")
        << "%ts_affiliate_id%" << QList<HighlightRun>{{0, 17, HighlightKind::Tag}} << 0 << 0;
    // Without a closing percent sign there is no run, so a plain "50%" in a sales text does not
    // colour the rest of the line.
    QTest::newRow("unclosed tag") << "50%ts_ off" << QList<HighlightRun>{} << 0 << 0;
    QTest::newRow("marked") << "a <!note!> b" << QList<HighlightRun>{{2, 8, HighlightKind::Marked}} << 3 << 0;
    // Old tags are found in capitals too. Position 8 lies within the run from 4 to 19, and only
    // there is a help topic expected.
    QTest::newRow("old spelling") << "No. %INVOICE_NUMBER%."
                                  << QList<HighlightRun>{{4, 16, HighlightKind::OldSpelling}} << 8 << 49;
    // Position 20 lies in the second run, 14 to 29, which has the new spelling. The result is 0
    // although the line also holds an old tag: the topic depends on the position, not on the line.
    QTest::newRow("old and new") << "%coupon_code% %ts_coupon_code%"
                                 << QList<HighlightRun>{{0, 13, HighlightKind::OldSpelling},
                                                        {14, 16, HighlightKind::Tag}}
                                 << 20 << 0;
}

void TestLetterText::highlighting()
{
    QFETCH(QString, line);
    QFETCH(QList<HighlightRun>, runs);
    QFETCH(int, topicAt);
    QFETCH(int, topic);
    QCOMPARE(highlightRuns(line), runs);
    QCOMPARE(helpTopicAt(line, topicAt), topic);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLetterText)
#include "tst_lettertext.moc"

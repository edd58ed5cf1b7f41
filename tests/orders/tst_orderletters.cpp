/*
 * Checks the letters that go out when an order is shipped or completed: their text, the row stored
 * in the OutBox, and the mark the order receives. Each case fills a folder with orders, templates
 * and shipping records, then opens the data module with order 7 as the current record. The wizard
 * cores are given the data module and no order number, so that cursor decides which order they
 * work on. After ok() the results are read back through separate datasets and compared with the
 * prompts that were recorded. The last cases make the order's post fail, to see that no letter
 * stays behind without its mark.
 */
#include "mail/templates.h"
#include "orders/orderletters.h"
#include "orders/ordertexts.h"
#include "store/dataset/dataset.h"
#include "tests/orders/ordersfixture.h"

#include <QTest>

using namespace sw::orders;
using sw::RecordingPrompts;
using Kind = sw::RecordingPrompts::Kind;

namespace {

// In the shipping block this line stands before each record and once more after the last, so two
// records give three of them.
const QString kHyphens = QString(55, QLatin1Char('-'));
// The lookup of this placeholder is case-sensitive: the "Capital tag" template below counts as
// having none.
constexpr char kTag[] = "%ts_shipping_info_structure%";

// The data module on a fixture folder with order 7 current in its state's view.
struct Desk
{
    // Members are destroyed in reverse order, so the data module goes first, while the prompts and
    // host it was built with and the folder holding its tables still exist.
    sw::test::OrdersFolder folder;
    sw::test::FakeDataHost dataHost;
    RecordingPrompts prompts;
    std::unique_ptr<sw::store::TMainDataMod> data;

    void addTemplate(const QString &subject, const QString &body)
    {
        // The sender is the same for every template and ends up as the letter's FROM.
        folder.add("form_letters.DB", {{"DOCNAME", subject}, {"DOCBODY", body}, {"FROM", "shop@example.com"}});
    }
    void addShipment(int inv, const QVariantMap &values)
    {
        // The row goes in through the engine and not through Shipping_LOG, so a date the test
        // leaves out stays empty here.
        QVariantMap row = values;
        row.insert("INV", inv);
        folder.add("shipped_info.DB", row);
    }
    void open(const QString &state)
    {
        data = std::make_unique<sw::store::TMainDataMod>(prompts, dataHost);
        QVERIFY(data->OpenDatabase(folder.dataFolder()));
        // The state must be the one order 7 was stored with. Once a wizard marks the order it no
        // longer matches this filter, which is why results are read through rows() and order().
        orders().setFilter(QStringLiteral("ORDERSTATE='%1'").arg(state));
        orders().setFiltered(true);
        // Returning from inside the loop leaves the cursor on order 7, ready for the wizard cores.
        for (bool more = orders().first(); more && !orders().eof(); more = orders().next())
            if (orders().fieldByName("INV")->asInteger() == 7)
                return;
        QFAIL("order 7 is not in its view");
    }
    sw::store::Table &orders() { return *data->ORDERs; }

    // Every row of a table as read from disk, whatever the data module shows.
    QList<QVariantMap> rows(const char *table)
    {
        // A dataset of its own has neither the filter nor the cursor of ORDERs, so rows outside
        // the view are counted and reading does not move the current order.
        sw::store::Table probe;
        probe.setDatabaseName(folder.dataFolder());
        probe.setTableName(QLatin1String(table));
        probe.open();
        QList<QVariantMap> out;
        for (bool more = probe.first(); more && !probe.eof(); more = probe.next()) {
            QVariantMap row;
            for (sw::store::Field *f : probe.fields())
                row.insert(f->name(), f->value());
            out.append(row);
        }
        return out;
    }
    QVariantMap order(int inv)
    {
        for (const QVariantMap &row : rows("orders.DB"))
            if (row.value("INV").toInt() == inv)
                return row;
        // An unknown order gives an empty map, whose values read as empty strings and invalid
        // dates, so a comparison with a real state fails.
        return {};
    }
};

bool stampedNow(const QVariant &mark)
{
    // Two minutes either way leave room for a slow run. A stamp made 3 seconds ago passes, the
    // fixture's mark of January 2024 does not, and a missing date fails on isValid().
    const QDateTime at = mark.toDateTime();
    return at.isValid() && qAbs(at.secsTo(QDateTime::currentDateTime())) < 120;
}

} // namespace

class TestOrderLetters : public QObject
{
    Q_OBJECT
private slots:
    // Set before any letter is built, so that dates and amounts do not depend on the regional
    // settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void shippingLetterHoldsTwoRecords();
    void shippingWizard_data();
    void shippingWizard();
    void completeOrder_data();
    void completeOrder();
    void completeOrderTakesTheLetterBackWhenTheMarkIsRefused();
    void shippingWizardTakesTheLetterBackWhenTheMarkFails_data();
    void shippingWizardTakesTheLetterBackWhenTheMarkFails();
};

void TestOrderLetters::shippingLetterHoldsTwoRecords()
{
    Desk d;
    d.folder.addOrder(7, "Payment Received");
    // arg() fills only %1, since the other percent signs are not followed by a digit. "Thanks"
    // follows the tag directly, so the line break before it in the letter has to come from the
    // block itself.
    d.addTemplate("Your parcel", QStringLiteral("Dear %ts_name%,\r\n%1Thanks").arg(QLatin1String(kTag)));
    d.addShipment(7, {{"IDATE", QDate(2024, 3, 5)}, {"SERVICE", "Parcel Co"}, {"METHOD", "Ground"},
                      {"TRACKINGCODE", "PC-1"}, {"SHIPCOMMENT", "Box one"}});
    // A record of another order, which must not appear in the letter for order 7.
    d.addShipment(8, {{"SERVICE", "Other order"}});
    d.open("Payment Received");
    // The second record is typed in the grid without a date: today's date is filled in.
    sw::store::Table &log = *d.data->Shipping_LOG;
    // The record is left unposted and without an INV. ok() has to store it, as the letter text and
    // the final row count show.
    log.append();
    log.fieldByName("SERVICE")->setString("Air Mail");
    log.fieldByName("METHOD")->setString("Express");
    log.fieldByName("TRACKINGCODE")->setString("AM-2");
    log.fieldByName("SHIPCOMMENT")->setString("Box two");

    ShippingWizardCore wizard(*d.data, d.prompts, d.folder.dataFolder());
    // The empty first entry stands for shipping without a letter; the list for completing an order
    // has no such entry.
    QCOMPARE(wizard.templateChoices(), (QStringList{QString(), "Your parcel"}));
    QVERIFY(wizard.ok("Your parcel"));

    const QString crlf = QStringLiteral("\r\n");
    // The comment text starts on a line of its own below "COMMENT: ", while the other values
    // follow their labels on the same line.
    const QString block = kHyphens + crlf + "DATE: " + QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat) + crlf
        + "SERVICE: Parcel Co" + crlf + "METHOD: Ground" + crlf + "TRACKING: PC-1" + crlf + "COMMENT: " + crlf
        + "Box one" + crlf + kHyphens + crlf + "DATE: " + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)
        + crlf + "SERVICE: Air Mail" + crlf + "METHOD: Express" + crlf + "TRACKING: AM-2" + crlf + "COMMENT: " + crlf
        + "Box two" + crlf + kHyphens + crlf;
    const QList<QVariantMap> letters = d.rows("outbox.DB");
    QCOMPARE(letters.size(), 1);
    QCOMPARE(letters[0].value("BODY").toString(), "Dear Buyer 7,\r\n" + block + "Thanks");
    QCOMPARE(letters[0].value("TYPE").toString(), QStringLiteral("SHIPPING"));
    QCOMPARE(letters[0].value("SUBJECT").toString(), QStringLiteral("Your parcel"));
    QCOMPARE(letters[0].value("TO").toString(), QStringLiteral("buyer7@example.com"));
    QCOMPARE(letters[0].value("FROM").toString(), QStringLiteral("shop@example.com"));
    QVERIFY(stampedNow(letters[0].value("IDATE")));
    QCOMPARE(d.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kMessageAddedToOutBox)});
    QCOMPARE(d.order(7).value("ORDERSTATE").toString(), QStringLiteral("Shipped"));
    QVERIFY(stampedNow(d.order(7).value("LASTMARKED")));
    // Two records for order 7, one of them stored by ok(), plus the one for order 8.
    QCOMPARE(d.rows("shipped_info.DB").size(), 3);
}

// The wizard's checks: the question about an empty log, the template lookup and the
// shipping-tag check, and a letter the OutBox refuses.
void TestOrderLetters::shippingWizard_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("partially");
    QTest::addColumn<bool>("answer");       // to the question about an empty log
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("state");     // stored afterwards
    QTest::addColumn<int>("letters");
    QTest::addColumn<QString>("notice");    // "" none, else the message shown last

    const QString added = QString::fromLatin1(kMessageAddedToOutBox);
    const QString invalid = QString::fromLatin1(sw::mail::kInvalidTemplateMessage);
    const QString lacksTag = QString::fromLatin1(kTemplateLacksShippingTag);
    // No template means no letter and no notice, yet the order is still marked, here with the
    // partial state.
    QTest::newRow("partially, no template") << 0 << "" << true << true << "a@example.com" << true
                                            << "Partially Shipped" << 0 << "";
    // Declining the question ends ok() with nothing changed: the wizard stays open, and state and
    // mark stay as they were.
    QTest::newRow("empty log declined") << 0 << "With tag" << false << false << "a@example.com" << false
                                        << "Payment Received" << 0 << "";
    // The tag is required only when there are records to list, so this template passes with an
    // empty log and is refused in the next case.
    QTest::newRow("empty log, no tag needed") << 0 << "Without tag" << false << true << "a@example.com" << true
                                              << "Shipped" << 1 << added;
    QTest::newRow("records, tag missing") << 1 << "Without tag" << false << true << "a@example.com" << false
                                          << "Payment Received" << 0 << lacksTag;
    QTest::newRow("records, tag in capitals") << 1 << "Capital tag" << false << true << "a@example.com" << false
                                              << "Payment Received" << 0 << lacksTag;
    QTest::newRow("unknown template") << 1 << "Gone" << false << true << "a@example.com" << false
                                      << "Payment Received" << 0 << invalid;
    // The OutBox refuses a letter without a recipient, but the order is marked as shipped all the
    // same. Completing an order behaves differently: there the refused letter also leaves the mark
    // undone.
    QTest::newRow("no e-mail: marked without a letter")
        << 1 << "With tag" << false << true << "" << true << "Shipped" << 0
        << "A message must contain a \"To\", \"From\" and \"Subject\" field, as well as a \"Message Body\".";
}

void TestOrderLetters::shippingWizard()
{
    QFETCH(int, records);
    QFETCH(QString, chosen);
    QFETCH(bool, partially);
    QFETCH(bool, answer);
    QFETCH(QString, email);
    QFETCH(bool, closes);
    QFETCH(QString, state);
    QFETCH(int, letters);
    QFETCH(QString, notice);

    Desk d;
    // The extra value replaces the fixture's default address, so an empty string really stores an
    // order without e-mail.
    d.folder.addOrder(7, "Payment Received", "COD", {{"EMAIL", email}});
    d.addTemplate("With tag", QStringLiteral("Shipped:\r\n%1").arg(QLatin1String(kTag)));
    d.addTemplate("Without tag", "Your order %ts_invoice_number% is on its way.");
    d.addTemplate("Capital tag", "Shipped:\r\n%TS_SHIPPING_INFO_STRUCTURE%");
    for (int i = 0; i < records; ++i)
        d.addShipment(7, {{"IDATE", QDate(2024, 3, 5)}, {"SERVICE", "Parcel Co"}});
    d.open("Payment Received");

    ShippingWizardCore wizard(*d.data, d.prompts, d.folder.dataFolder());
    wizard.setPartiallyShipped(partially);
    // An answer is queued only where the question will come up; with records in the log it would
    // be left over and fail the unusedAnswers() check below.
    if (records == 0)
        d.prompts.answerQuestion(answer);
    QCOMPARE(wizard.ok(chosen), closes);

    const QVariantMap order = d.order(7);
    QCOMPARE(order.value("ORDERSTATE").toString(), state);
    // The time stamp changes exactly when the wizard closes; a refused OK must leave the old one.
    if (closes)
        QVERIFY(stampedNow(order.value("LASTMARKED")));
    else
        QCOMPARE(order.value("LASTMARKED").toDateTime(), sw::test::oldMark());
    QCOMPARE(d.rows("outbox.DB").size(), letters);
    const QStringList shown = d.prompts.texts(Kind::Notice);
    // Only the last notice is compared, and an empty string stands for none at all.
    QCOMPARE(shown.isEmpty() ? QString() : shown.constLast(), notice);
    QCOMPARE(d.prompts.texts(Kind::Question).size(), records == 0 ? 1 : 0);
    QCOMPARE(d.prompts.unusedAnswers(), 0);
    // Whatever the outcome, no dataset may be left in the middle of an edit or insert.
    QCOMPARE(d.orders().state(), sw::store::DatasetState::Browse);
    // In cases without a letter the OutBox table may not be open, and a closed table counts as
    // having nothing pending.
    QCOMPARE(d.data->OUTBOX->isActive() ? d.data->OUTBOX->state() : sw::store::DatasetState::Browse,
             sw::store::DatasetState::Browse);
}

void TestOrderLetters::completeOrder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("letters");
    QTest::addColumn<int>("notices");

    QTest::newRow("thank-you letter") << "Thank you" << "a@example.com" << true << "Complete" << 1 << 0;
    QTest::newRow("unknown template stays open") << "Gone" << "a@example.com" << false << "Shipped" << 0 << 1;
    // The window closes although nothing was stored: the one notice reports the refused letter,
    // and the order stays "Shipped".
    QTest::newRow("no e-mail: neither letter nor mark") << "Thank you" << "" << true << "Shipped" << 0 << 1;
}

void TestOrderLetters::completeOrder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, email);
    QFETCH(bool, closes);
    QFETCH(QString, state);
    QFETCH(int, letters);
    QFETCH(int, notices);

    Desk d;
    // The total replaces the default of 10.0 * 7 = 70. With 1234.5 the letter must show both the
    // thousands separator and two decimals: "1,234.50".
    d.folder.addOrder(7, "Shipped", "COD", {{"EMAIL", email}, {"TOTAL", 1234.5}});
    // The tag comes last, so the expected body ending right after the line break proves that it
    // was replaced by nothing.
    d.addTemplate("Thank you", "Thanks for %ts_order_total% on invoice %ts_invoice_number%.\r\n" + QLatin1String(kTag));
    d.addTemplate("Another", "x");
    d.addShipment(7, {{"SERVICE", "Parcel Co"}});
    d.open("Shipped");

    CompleteOrderCore complete(*d.data, d.prompts, d.folder.dataFolder());
    // Table order is the subjects' order (the primary key).
    QCOMPARE(complete.templateChoices(), (QStringList{"Another", "Thank you"}));
    // With no template chosen OK is disabled, because completing always goes with a letter; the
    // Shipping Wizard accepts an empty choice.
    QVERIFY(!CompleteOrderCore::okEnabled(QString()));
    QCOMPARE(complete.ok(chosen), closes);

    const QVariantMap order = d.order(7);
    QCOMPARE(order.value("ORDERSTATE").toString(), state);
    // Completing changes the state but not the time stamp, so the old mark is expected in the
    // successful case too.
    QCOMPARE(order.value("LASTMARKED").toDateTime(), sw::test::oldMark());
    const QList<QVariantMap> stored = d.rows("outbox.DB");
    QCOMPARE(stored.size(), letters);
    if (letters == 1) {
        // No shipping block in a thank-you letter, even with shipping records.
        QCOMPARE(stored[0].value("BODY").toString(), QStringLiteral("Thanks for 1,234.50 on invoice 7.\r\n"));
        QCOMPARE(stored[0].value("TYPE").toString(), QStringLiteral("SERVICE"));
        QCOMPARE(stored[0].value("SUBJECT").toString(), QStringLiteral("Thank you"));
        QCOMPARE(stored[0].value("TO").toString(), email);
    }
    QCOMPARE(d.prompts.texts(Kind::Notice).size(), notices);
    QCOMPARE(d.orders().state(), sw::store::DatasetState::Browse);
}

void TestOrderLetters::completeOrderTakesTheLetterBackWhenTheMarkIsRefused()
{
    Desk d;
    d.folder.addOrder(7, "Shipped");
    d.addTemplate("Thank you", "Thanks");
    d.open("Shipped");
    // A record rule that refuses the post (and says why, as record rules do).
    d.orders().addBeforePost([&d](sw::store::Dataset &) {
        // SilentAbort brings no message to the user by itself, so the rule gives its reason before
        // throwing.
        d.prompts.notice("Refused");
        throw sw::store::SilentAbort();
    });
    CompleteOrderCore complete(*d.data, d.prompts, d.folder.dataFolder());
    // Completing reports true even when the mark is refused, so the window closes; the Shipping
    // Wizard returns false in the same situation.
    QVERIFY(complete.ok("Thank you"));
    QCOMPARE(d.order(7).value("ORDERSTATE").toString(), QStringLiteral("Shipped"));
    // The letter and the mark belong together: with the order still "Shipped", no thank-you letter
    // may wait in the OutBox.
    QCOMPARE(d.rows("outbox.DB").size(), 0);
    // The rule's own notice is the only one; no further message about the failure follows.
    QCOMPARE(d.prompts.texts(Kind::Notice), QStringList{"Refused"});
    QCOMPARE(d.orders().state(), sw::store::DatasetState::Browse);
}

// A mark that fails leaves the wizard open with its log and without a letter from the
// attempt, however it failed; once the cause is gone the next OK stores one letter.
void TestOrderLetters::shippingWizardTakesTheLetterBackWhenTheMarkFails_data()
{
    QTest::addColumn<bool>("silent");  // a record rule that says why, or an error of the data layer
    QTest::addColumn<QString>("chosen");

    QTest::newRow("refused by a rule, with a letter") << true << "With tag";
    QTest::newRow("data error, with a letter") << false << "With tag";
    // Without a letter there is nothing to take back, but the wizard must still stay open and say
    // that the order was not marked.
    QTest::newRow("refused by a rule, no letter") << true << "";
}

void TestOrderLetters::shippingWizardTakesTheLetterBackWhenTheMarkFails()
{
    QFETCH(bool, silent);
    QFETCH(QString, chosen);

    Desk d;
    d.folder.addOrder(7, "Payment Received");
    d.addTemplate("With tag", QStringLiteral("Shipped:\r\n%1").arg(QLatin1String(kTag)));
    d.addShipment(7, {{"IDATE", QDate(2024, 3, 5)}, {"SERVICE", "Parcel Co"}});
    d.open("Payment Received");
    // A second record still being typed when OK is pressed.
    sw::store::Table &log = *d.data->Shipping_LOG;
    // The first OK stores this record, and the failed mark does not undo that: the table holds two
    // rows afterwards.
    log.append();
    log.fieldByName("SERVICE")->setString("Air Mail");

    // The rule captures this flag by reference and stays attached to the dataset, so clearing it
    // later lets the same wizard succeed.
    bool refuse = true;
    d.orders().addBeforePost([&](sw::store::Dataset &) {
        if (!refuse)
            return;
        if (silent) {
            d.prompts.notice("Refused");
            throw sw::store::SilentAbort();
        }
        throw sw::store::DatasetError("orders.DB is read-only.");
    });
    ShippingWizardCore wizard(*d.data, d.prompts, d.folder.dataFolder());
    const QString notMarked = QString::fromLatin1(kOrderNotMarked).arg("Shipped");
    // The second attempt shows that the first left nothing behind that would produce another
    // letter or another copy of the log record.
    for (int attempt = 0; attempt < 2; ++attempt)
        QVERIFY(!wizard.ok(chosen));

    QCOMPARE(d.order(7).value("ORDERSTATE").toString(), QStringLiteral("Payment Received"));
    QCOMPARE(d.order(7).value("LASTMARKED").toDateTime(), sw::test::oldMark());
    QCOMPARE(d.rows("outbox.DB").size(), 0);
    QCOMPARE(d.rows("shipped_info.DB").size(), 2);
    QCOMPARE(log.recordCount(), 2);
    const QStringList reason = silent ? QStringList{"Refused"} : QStringList();
    // Each attempt adds the rule's reason, if there is one, and then the "not marked" notice: four
    // notices for a rule, two for a data error.
    QCOMPARE(d.prompts.texts(Kind::Notice), reason + QStringList{notMarked} + reason + QStringList{notMarked});
    // The text of a data error goes to the error prompt, once per attempt, while a silent refusal
    // shows no error.
    QCOMPARE(d.prompts.texts(Kind::Error),
             silent ? QStringList() : QStringList(2, QStringLiteral("orders.DB is read-only.")));
    QCOMPARE(d.orders().state(), sw::store::DatasetState::Browse);
    QCOMPARE(d.data->OUTBOX->isActive() ? d.data->OUTBOX->state() : sw::store::DatasetState::Browse,
             sw::store::DatasetState::Browse);

    refuse = false;
    QVERIFY(wizard.ok(chosen));
    QCOMPARE(d.order(7).value("ORDERSTATE").toString(), QStringLiteral("Shipped"));
    const QList<QVariantMap> letters = d.rows("outbox.DB");
    QCOMPARE(letters.size(), chosen.isEmpty() ? 0 : 1);
    // The record typed before the first failed OK must still reach the letter that is finally
    // stored.
    if (!chosen.isEmpty())
        QVERIFY(letters[0].value("BODY").toString().contains("SERVICE: Air Mail"));
    // Success without a letter gives no notice, so the last one is still that of the second failed
    // attempt.
    QCOMPARE(d.prompts.texts(Kind::Notice).constLast(),
             chosen.isEmpty() ? notMarked : QString::fromLatin1(kMessageAddedToOutBox));
}

// The wizard cores need no windows, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestOrderLetters)
#include "tst_orderletters.moc"

/*
 * Checks customer search, purchase figures, customer notes, the mailing merge and the unsubscribe
 * line without opening a window. A test that needs tables builds its own CustomersDesk, adds rows
 * and then calls open(), which creates the data module and clears the recorded prompts. It then
 * drives a search, a customer detail or a mailing builder and compares the list, the recorded
 * notices or the OutBox rows with the expected ones. Table rows are not shared between tests; the
 * locale and time zone set in initTestCase apply to the whole run.
 */
#include "customers/customerdetail.h"
#include "customers/customerssearch.h"
#include "customers/mailinglist.h"
#include "mail/lettertext.h"
#include "mail/templates.h"
#include "store/datamodule/viewbuttons.h"
#include "tests/customers/customersfixture.h"

#include <QTest>

using namespace sw::customers;
using customerstest::Customer;
using customerstest::CustomersDesk;
using customerstest::ids;
using Kind = sw::RecordingPrompts::Kind;

// Qt Test runs the private slots as tests, in the order they are declared. A slot ending in _data
// is not a test itself: it supplies the rows for the slot of the same name, which then runs once
// per row.
class TestCustomersLogic : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void customerNumberTakesDigitsOnly_data();
    void customerNumberTakesDigitsOnly();
    void patternEscapesWildcards();
    void searchMatchesLiterallyIgnoringCase_data();
    void searchMatchesLiterallyIgnoringCase();
    void searchByNumberAndRemoveQuery();
    void buttonsFollowTheList();
    void historyFigures();
    void noOrdersAverageDependsOnTheWindow();
    void noteOf64KbIsThereNextTime();
    void mergeWritesOneLetterPerSubscribedCustomer();
    void mergeStopsAtACustomerWithoutEmail();
    void mergeWithUnknownTemplateWritesNothing();
    void mergeLeavesAPendingLetterAlone();
    void unsubscribeLine_data();
    void unsubscribeLine();

private:
    // Kept out of the slots section, because Qt Test would otherwise treat it as a test function.
    void fillSearchCustomers(CustomersDesk &desk);
};

void TestCustomersLogic::initTestCase()
{
    // Figures such as "1,234.50" are compared as text, so the grouping comma and the decimal point
    // must not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // addOrder builds its dates in local time; a fixed zone gives the same instants on every
    // machine.
    qputenv("TZ", "UTC");
}

void TestCustomersLogic::customerNumberTakesDigitsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("digits") << "42" << true;
    QTest::newRow("leading blank") << " 42" << false;
    QTest::newRow("trailing blank") << "42 " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letter") << "4a" << false;
    QTest::newRow("sign") << "-4" << false;
    // These are the digits 4 and 2 in another script. A Unicode digit test such as QChar::isDigit
    // would accept them, so this row demands a check for 0 to 9.
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0664\u0662") << false;
}

void TestCustomersLogic::customerNumberTakesDigitsOnly()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QCOMPARE(isCustomerNumber(text), number);
}

void TestCustomersLogic::patternEscapesWildcards()
{
    QCOMPARE(containsPattern("york"), QStringLiteral("%YORK%"));
    // The pattern is upper-cased and wrapped in wildcards. In %50\%% the escaped percent sign is
    // part of the text, and the last one is the closing wildcard.
    QCOMPARE(containsPattern("50%"), QStringLiteral("%50\\%%"));
    // The backslash is the escape sign, so it has to be doubled itself: a_b\c becomes A\_B\\C
    // between the wildcards.
    QCOMPARE(containsPattern("a_b\\c"), QStringLiteral("%A\\_B\\\\C%"));
    // Blanks at both ends stay in the pattern, and upper-casing has to cover letters outside
    // ASCII.
    QCOMPARE(containsPattern(" é "), QString::fromUtf8("% É %"));
}

// Writes twelve customers, a number searchByNumberAndRemoveQuery counts on. Several come as pairs,
// one that must be found and a near twin that must not. With an unescaped percent sign "50%" would
// find 7 as well as 6, with an unescaped underscore "a_b" would find 9 as well as 8, and a
// backslash read as an escape would turn "4\b" into a search for 11 instead of 10. Keep both
// halves of a pair when changing the rows.
void TestCustomersLogic::fillSearchCustomers(CustomersDesk &desk)
{
    desk.addCustomer({1, "Ann Lee", "New York"});
    desk.addCustomer({2, "Bob Hart", "YORKTOWN"});
    desk.addCustomer({3, "Cy Moss", "Boston"});
    desk.addCustomer({4, "Sean O'Brien", "Cork"});
    desk.addCustomer({5, QString::fromUtf8("Émile Zola"), QString::fromUtf8("Évreux")});
    desk.addCustomer({6, "Dee Fox", "Dover", {}, false, "50% Off Ltd"});
    desk.addCustomer({7, "Eve Sand", "Dover", {}, false, "500 Offers"});
    desk.addCustomer({8, "a_b", "Ely"});
    desk.addCustomer({9, "axb", "Ely"});
    desk.addCustomer({10, "Flo Hill", "Ely", {}, false, {}, "Unit 4\\B"});
    desk.addCustomer({11, "Gus Ray", "Ely", {}, false, {}, "Unit 4B"});
    desk.addCustomer({42, "Hal Ode", " 42 Street"});
}

// The numbers in the found column are the CUSTIDs written by fillSearchCustomers, in the order in
// which the list must show them.
void TestCustomersLogic::searchMatchesLiterallyIgnoringCase_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("found");
    QTest::newRow("york in New York and YORKTOWN") << "CITY" << "york" << QList<int>{1, 2};
    QTest::newRow("quote") << "NAME" << "O'Brien" << QList<int>{4};
    QTest::newRow("quote in other case") << "NAME" << "o'brien" << QList<int>{4};
    QTest::newRow("accented letter in other case") << "CITY" << QString::fromUtf8("évr") << QList<int>{5};
    QTest::newRow("percent is literal") << "COMPANY" << "50%" << QList<int>{6};
    QTest::newRow("underscore is literal") << "NAME" << "a_b" << QList<int>{8};
    QTest::newRow("backslash is literal") << "STREET" << "4\\b" << QList<int>{10};
    QTest::newRow("blanks are kept") << "CITY" << " 42" << QList<int>{42};
    QTest::newRow("no match") << "CITY" << "Paris" << QList<int>{};
    // The text must be compared with the names as it stands. As part of the statement, the
    // condition 1=1 could list customers whose name does not contain it.
    QTest::newRow("statement text in the value") << "NAME" << "' OR 1=1 --" << QList<int>{};
}

void TestCustomersLogic::searchMatchesLiterallyIgnoringCase()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QList<int>, found);
    CustomersDesk desk;
    fillSearchCustomers(desk);
    desk.open();
    CustomersSearch search(*desk.data->MainCustomersView);
    search.searchField(field, text);
    QCOMPARE(ids(*desk.data->MainCustomersView), found);
    // The rows alone do not show how the value reached the query, so the statement is checked too:
    // the text as typed must not appear in it.
    QVERIFY(!desk.data->MainCustomersView->sql().contains(text));
}

void TestCustomersLogic::searchByNumberAndRemoveQuery()
{
    CustomersDesk desk;
    fillSearchCustomers(desk);
    desk.open();
    sw::store::Query &list = *desk.data->MainCustomersView;
    CustomersSearch search(list);
    search.searchCustomerNumber("42");
    QCOMPARE(ids(list), QList<int>{42});
    // Twenty nines are more than a 64-bit integer holds. The search has to end in an empty list,
    // not in an exception or in a customer whose number results from an overflow.
    search.searchCustomerNumber("99999999999999999999");
    QCOMPARE(ids(list), QList<int>{});
    // A number with a fraction is no customer number; it must not be cut down to customer 1.
    search.searchCustomerNumber("1.5");
    QCOMPARE(ids(list), QList<int>{});
    search.showAll();
    QCOMPARE(list.recordCount(), 12);
    // SQL parameters stand for values, not for column names, so the field argument needs a check
    // of its own. Text that is no field name must raise std::invalid_argument.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, search.searchField("PASS) OR (1", "x"));
}

// Follows the two view buttons from a filled list to an empty one. The callbacks record the last
// state sent to them, while canShowProfile and canBuildList are asked directly; both ways have to
// agree. The rule runs here because the fixture reports the Customers View as active.
void TestCustomersLogic::buttonsFollowTheList()
{
    CustomersDesk desk;
    desk.addCustomer({1, "Ann Lee", "New York"});
    desk.open();
    bool profile = false, build = false;
    sw::store::ViewButtons &buttons = desk.data->customersViewButtons();
    buttons.add(QLatin1String(sw::store::kProfileButton), [&](bool on) { profile = on; });
    buttons.add(QLatin1String(sw::store::kBuildListButton), [&](bool on) { build = on; });
    CustomersSearch search(*desk.data->MainCustomersView);
    search.showAll();
    QVERIFY(profile && build);
    QVERIFY(search.canShowProfile() && search.canBuildList());
    QCOMPARE(search.currentCustomerId(), 1);
    search.searchField("CITY", "Paris");
    QVERIFY(!profile && !build);
    QVERIFY(!search.canShowProfile() && !search.canBuildList());
    // Zero is the answer for a list without a current customer.
    QCOMPARE(search.currentCustomerId(), 0);
}

void TestCustomersLogic::historyFigures()
{
    CustomersDesk desk;
    desk.addCustomer({7, "Ann Lee"});
    desk.addCustomer({8, "Bob Hart"});
    // Invoice 1002 is written before 1001 on purpose, so that the selected invoice below shows the
    // history is sorted and not in the order of writing.
    desk.addOrder(1002, 7, 20.0);
    desk.addOrder(1001, 7, 10.0);
    desk.addOrder(1003, 8, 1234.5);
    desk.open();

    auto detail = CustomerDetail::forCustomer(desk.path(), 7);
    detail->open();
    // Two orders of 20.0 and 10.0 give a total of 30.00 and an average of 15.00; the order of
    // customer 8 must not count.
    PurchaseFigures f = detail->figures();
    QCOMPARE(f.count, 2);
    QCOMPARE(f.average, QStringLiteral("15.00"));
    QCOMPARE(f.total, QStringLiteral("30.00"));
    QCOMPARE(detail->selectedInvoice().value_or(""), QStringLiteral("1001"));  // invoice order
    QCOMPARE(detail->historyCustomerId().value_or(""), QStringLiteral("7"));
    QVERIFY(detail->close());

    // From the Orders View: the customer of the current order.
    sw::store::Table &orders = *desk.data->ORDERs;
    // Leaves the cursor on invoice 1003. forCurrentOrder takes no customer number, so the row the
    // Orders table stands on decides whose details are shown.
    for (bool more = orders.first(); more && !orders.eof(); more = orders.next())
        if (orders.fieldByName("INV")->asInteger() == 1003)
            break;
    auto popup = CustomerDetail::forCurrentOrder(*desk.data, desk.path());
    popup->open();
    f = popup->figures();
    QCOMPARE(f.count, 1);
    QCOMPARE(f.average, QStringLiteral("1,234.50"));
    QCOMPARE(f.total, QStringLiteral("1,234.50"));
    QCOMPARE(popup->customer().fieldByName("NAME")->asString(), QStringLiteral("Bob Hart"));
    QVERIFY(popup->close());
    QVERIFY(desk.data->CUSTOMERS->isActive());  // the data module's, left open
}

// Without orders there is nothing to divide, so the average is a fixed text that depends on where
// the pop-up was opened: "00.00" for a detail made by forCustomer, "?" from the Orders View. The
// total is empty rather than zero, and the selected invoice and history customer have no value.
void TestCustomersLogic::noOrdersAverageDependsOnTheWindow()
{
    CustomersDesk desk;
    desk.addCustomer({9, "No Orders"});
    desk.open();
    auto detail = CustomerDetail::forCustomer(desk.path(), 9);
    detail->open();
    const PurchaseFigures f = detail->figures();
    QCOMPARE(f.count, 0);
    QCOMPARE(f.average, QStringLiteral("00.00"));
    QCOMPARE(f.total, QString());
    QVERIFY(!detail->selectedInvoice());
    QVERIFY(!detail->historyCustomerId());
    // Calls the function directly, since this desk has no order for forCurrentOrder to start from.
    QCOMPARE(purchaseFigures(0, std::nullopt, PopUpOrigin::OrdersView).average, QStringLiteral("?"));
}

void TestCustomersLogic::noteOf64KbIsThereNextTime()
{
    CustomersDesk desk;
    desk.addCustomer({7, "Ann Lee"});
    desk.addCustomer({8, "Bob Hart"});
    desk.addOrder(1001, 7, 10.0);
    desk.open();
    QString note;
    // Adds whole lines until the note has at least 65,536 characters. The line numbers make every
    // line different, so a lost, repeated or swapped block shows up in the comparison.
    for (int i = 0; note.size() < 64 * 1024; ++i)
        note += QStringLiteral("Line %1: prefers parcels left at the back door.\r\n").arg(i);
    {
        // The block ends the life of this detail before the next one is made, so the note read
        // later has to come from the table and not from memory.
        auto detail = CustomerDetail::forCustomer(desk.path(), 7);
        detail->open();
        QVERIFY(detail->notes().isEmpty());
        detail->notes().edit();  // the first note creates the row
        detail->notes().fieldByName("NOTES")->setString(note);
        // Nothing posts the edit explicitly; close() has to store it.
        QVERIFY(detail->close());
    }
    {
        auto detail = CustomerDetail::forCustomer(desk.path(), 7);
        detail->open();
        QCOMPARE(detail->notes().recordCount(), 1);
        QCOMPARE(detail->notes().fieldByName("NOTES")->asString(), note);
        QVERIFY(detail->close());
        // Another customer has no note.
        auto other = CustomerDetail::forCustomer(desk.path(), 8);
        other->open();
        QVERIFY(other->notes().isEmpty());
    }
    // The pop-up from the Orders View sees it on the order's customer, and stores its own
    // change on close.
    desk.data->ORDERs->first();
    auto popup = CustomerDetail::forCurrentOrder(*desk.data, desk.path());
    popup->open();
    QCOMPARE(popup->notes().fieldByName("NOTES")->asString(), note);
    popup->notes().edit();
    popup->notes().fieldByName("NOTES")->setString(QStringLiteral("short"));
    QVERIFY(popup->close());
    // A fresh detail reads the row back once more. The five characters must have replaced the long
    // note completely, with no remainder behind them.
    auto again = CustomerDetail::forCustomer(desk.path(), 7);
    again->open();
    QCOMPARE(again->notes().fieldByName("NOTES")->asString(), QStringLiteral("short"));
}

// Customers 1, 3 and 5 are subscribed, so a list of five gives three letters. The test then checks
// what the user is told, how progress is reported, what each letter contains and in what state the
// builder leaves the datasets.
void TestCustomersLogic::mergeWritesOneLetterPerSubscribedCustomer()
{
    CustomersDesk desk;
    desk.addCustomer({1, "Ann Lee", "New York", "ann@example.com", true});
    desk.addCustomer({2, "Bob Hart", "Dover", "bob@example.com", false});
    desk.addCustomer({3, "Cy Moss", "Boston", "cy@example.com", true});
    desk.addCustomer({4, "Dee Fox", "Dover", "dee@example.com", false});
    desk.addCustomer({5, "Eve Sand", "Ely", "eve@example.com", true});
    // The order total has no value in a mailing and disappears, while the shipping placeholder
    // stays as written. For customer 1 the body therefore begins "Dear Ann Lee of New
    // York,|%ts_shipping_info_structure%".
    desk.addTemplate("Spring sale", "Dear %ts_name% of %ts_city%,%ts_order_total%|%ts_shipping_info_structure%",
                     "\"Shop\" <info@shop.test>");
    desk.open();
    sw::store::Query &list = *desk.data->MainCustomersView;
    CustomersSearch(list).showAll();
    QCOMPARE(mailingTemplates(desk.path()), QStringList{"Spring sale"});

    QList<int> progress;
    int total = 0;
    bool finished = false;
    MailingProgress report{[&](int t) { total = t; }, [&](int done) { progress.append(done); },
                           [&] { finished = true; }};
    MailingListBuilder builder(*desk.data, desk.prompts, desk.path(), "info@shop.test");
    const auto result = builder.build(list, desk.data->MainCustomersViewSource, "Spring sale", "Specials 05/06/1999", report);

    QCOMPARE(result.outcome, MailingListBuilder::Outcome::Done);
    QCOMPARE(result.written, 3);
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"3 messages added to your OutBox."});
    QCOMPARE(total, 5);
    // Progress counts the customers passed, not the letters written, so it runs to 5 although only
    // 3 letters result.
    QCOMPARE(progress, (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(finished);
    const QList<QStringList> rows = desk.outbox();
    QCOMPARE(rows.size(), 3);
    const QStringList to{"ann@example.com", "cy@example.com", "eve@example.com"};
    const QStringList names{"Ann Lee of New York", "Cy Moss of Boston", "Eve Sand of Ely"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[i][0], QStringLiteral("Specials 05/06/1999"));
        QCOMPARE(rows[i][1], to[i]);
        // Compares just the beginning, because the unsubscribe line follows after the blank line.
        QVERIFY2(rows[i][2].startsWith("Dear " + names[i] + ",|%ts_shipping_info_structure%\r\n\r\n"), qPrintable(rows[i][2]));
        QCOMPARE(sw::mail::mailingUnsubscribeAddress(rows[i][2]).value_or(""), QStringLiteral("info@shop.test"));
    }
    // The list stands on its last row, and its source shows the list again.
    QCOMPARE(list.recNo(), 5);
    QCOMPARE(desk.data->MainCustomersViewSource->dataset(), &list);
    QVERIFY(!desk.data->OUTBOX->isActive());
}

// Customer 1 gets a letter, customer 2 is subscribed but has no address, and customer 3 is not
// reached. The merge stops without taking back what it has written, so one letter stays in the
// OutBox.
void TestCustomersLogic::mergeStopsAtACustomerWithoutEmail()
{
    CustomersDesk desk;
    desk.addCustomer({1, "Ann Lee", "New York", "ann@example.com", true});
    desk.addCustomer({2, "Bob Hart", "Dover", {}, true});
    desk.addCustomer({3, "Cy Moss", "Boston", "cy@example.com", true});
    desk.addTemplate("Spring sale", "Dear %ts_name%", "info@shop.test");
    desk.open();
    sw::store::Query &list = *desk.data->MainCustomersView;
    CustomersSearch(list).showAll();
    bool finished = false;
    MailingListBuilder builder(*desk.data, desk.prompts, desk.path(), "info@shop.test");
    // The total and progress callbacks are left empty; the builder has to manage without them.
    const auto result = builder.build(list, desk.data->MainCustomersViewSource, "Spring sale", "Spring",
                                      {{}, {}, [&] { finished = true; }});
    QCOMPARE(result.outcome, MailingListBuilder::Outcome::Stopped);
    QCOMPARE(result.written, 1);
    const QStringList notices = desk.prompts.texts(Kind::Notice);
    // The first notice gives the reason, the second says at which customer the merge stopped and
    // how many letters were written.
    QCOMPARE(notices.size(), 2);
    QVERIFY2(notices[0].startsWith("A message must contain a \"To\""), qPrintable(notices[0]));
    QCOMPARE(notices[1], mailingStoppedMessage("2", 1, "Spring"));
    // The finish callback belongs to a stopped merge too, so a window waiting for it is not left
    // in its busy state.
    QVERIFY(finished);
    const QList<QStringList> rows = desk.outbox();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][1], QStringLiteral("ann@example.com"));
    // The list stays on the customer without an address, which is the record the user has to
    // complete.
    QCOMPARE(list.fieldByName("CUSTID")->asInteger(), 2);
    QCOMPARE(desk.data->MainCustomersViewSource->dataset(), &list);
    QCOMPARE(desk.data->OUTBOX->state(), sw::store::DatasetState::Inactive);
}

void TestCustomersLogic::mergeWithUnknownTemplateWritesNothing()
{
    CustomersDesk desk;
    desk.addCustomer({1, "Ann Lee", "New York", "ann@example.com", true});
    desk.open();
    sw::store::Query &list = *desk.data->MainCustomersView;
    CustomersSearch(list).showAll();
    MailingListBuilder builder(*desk.data, desk.prompts, desk.path(), {});
    QCOMPARE(builder.build(list, nullptr, "Gone", "X").outcome, MailingListBuilder::Outcome::InvalidTemplate);
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{sw::mail::kInvalidTemplateMessage});
    QVERIFY(desk.outbox().isEmpty());

    // An empty list: nothing at all.
    desk.prompts.clear();
    CustomersSearch(list).searchField("CITY", "Paris");
    // The template is still unknown here, yet the result is EmptyList: the list is checked before
    // the template, and no prompt appears.
    QCOMPARE(builder.build(list, nullptr, "Gone", "X").outcome, MailingListBuilder::Outcome::EmptyList);
    QVERIFY(desk.prompts.records().isEmpty());
    QVERIFY(!canBuildMailing("", "X") && !canBuildMailing("T", "") && canBuildMailing("T", "X"));
}

// A letter that is being written occupies the data module's OUTBOX. The builder must refuse with
// OutBoxBusy and leave the dataset in its Insert state with the typed subject, since moving or
// closing it would lose or store the half-written row.
void TestCustomersLogic::mergeLeavesAPendingLetterAlone()
{
    CustomersDesk desk;
    desk.addCustomer({1, "Ann Lee", "New York", "ann@example.com", true});
    desk.addTemplate("Spring sale", "Dear %ts_name%", "info@shop.test");
    desk.open();
    sw::store::Table &outbox = *desk.data->OUTBOX;
    outbox.open();
    outbox.append();
    outbox.fieldByName("SUBJECT")->setString("Half written");
    sw::store::Query &list = *desk.data->MainCustomersView;
    CustomersSearch(list).showAll();
    MailingListBuilder builder(*desk.data, desk.prompts, desk.path(), {});
    QCOMPARE(builder.build(list, nullptr, "Spring sale", "X").outcome, MailingListBuilder::Outcome::OutBoxBusy);
    QCOMPARE(outbox.state(), sw::store::DatasetState::Insert);
    QCOMPARE(outbox.fieldByName("SUBJECT")->asString(), QStringLiteral("Half written"));
    outbox.cancel();
    // After the cancel the table on disk is empty, so neither the pending letter nor a merged one
    // was stored.
    QVERIFY(desk.outbox().isEmpty());
}

void TestCustomersLogic::unsubscribeLine_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    const QString line = QStringLiteral("To stop receiving these mailings, write to info@shop.test with the word unsubscribe.\r\n");
    QTest::newRow("after text") << "Hello" << "info@shop.test" << "Hello\r\n\r\n" + line;
    // The body already ends in one line break and gets just one more, so the result equals that of
    // the row above.
    QTest::newRow("after a line break") << "Hello\r\n" << "info@shop.test" << "Hello\r\n\r\n" + line;
    // An empty body gets no blank line in front, and blanks around the address are trimmed.
    QTest::newRow("empty body") << "" << " info@shop.test " << line;
    QTest::newRow("no address") << "Hello" << "" << "Hello";
    // A line break inside the address would begin a new mail header. The address is refused as a
    // whole, not shortened to its first line, and the body stays unchanged.
    QTest::newRow("header injection") << "Hello" << "info@shop.test\r\nBcc: all@x.test" << "Hello";
    QTest::newRow("not an address") << "Hello" << "shop" << "Hello";
}

void TestCustomersLogic::unsubscribeLine()
{
    QFETCH(QString, body);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    const QString out = sw::mail::withUnsubscribeLine(body, address);
    QCOMPARE(out, expected);
    const std::optional<QString> found = sw::mail::mailingUnsubscribeAddress(out);
    // A changed body means a line was added, and exactly then an address must be found in it.
    QCOMPARE(found.has_value(), out != body);
    if (found)
        QCOMPARE(sw::mail::listUnsubscribeHeader(*found), QStringLiteral("<mailto:info@shop.test?subject=unsubscribe>"));
}

// The guiless main creates a QCoreApplication, which is enough without widgets. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCustomersLogic)
#include "tst_customerslogic.moc"

/*
 * Checks the Orders View's commands against a real data module on a temporary folder, with the
 * main window replaced by a recorder and the message boxes by queued answers. A test stores its
 * orders, calls open(), selects a view and moves to an order, because the commands act on the
 * current record of the filtered ORDERs table. Results are checked on two levels: through the
 * view's own dataset, which shows what the user would see, and through a separate unfiltered
 * table, which shows what was stored. An answer left unused reveals a question that was not asked.
 */
#include "orders/orderdialogs.h"
#include "orders/orderscore.h"
#include "orders/ordertexts.h"
#include "store/dataset/dataset.h"
#include "store/dataset/dataset.h"
#include "tests/orders/ordersfixture.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

using namespace sw::orders;
using sw::RecordingPrompts;
using Kind = sw::RecordingPrompts::Kind;

namespace {

// Stands in for the main window and only records the calls. The lists keep their order, so a test
// can tell switching off and on again from the reverse.
class FakeOrdersHost : public OrdersHost
{
public:
    QList<bool> enabled;
    QList<bool> cursor;
    int beeps = 0;
    void enableMainCommands(bool on) override { enabled.append(on); }
    void setWaitCursor(bool on) override { cursor.append(on); }
    void beep() override { ++beeps; }
};

// The data module on a fixture folder, the Orders View's logic on top.
struct Desk
{
    // Members are destroyed from the last to the first: the core goes before the data module it
    // works on, and both go before the prompts, the hosts and the folder.
    sw::test::OrdersFolder folder;
    sw::test::FakeDataHost dataHost;
    RecordingPrompts prompts;
    FakeOrdersHost host;
    std::unique_ptr<sw::store::TMainDataMod> data;
    std::unique_ptr<OrdersCore> core;

    void open()
    {
        data = std::make_unique<sw::store::TMainDataMod>(prompts, dataHost);
        QVERIFY(data->OpenDatabase(folder.dataFolder()));
        // The core is built on the data module, so the module must exist first; here its database
        // is already open as well.
        core = std::make_unique<OrdersCore>(*data, prompts, host, folder.dataFolder(), folder.programFolder());
    }
    sw::store::Table &orders() { return *data->ORDERs; }
    // Reads the current record of the view, so the result depends on the last move or command.
    QString field(const char *name) { return orders().fieldByName(QLatin1String(name))->asString(); }
    // Moves to the order with this invoice number; false when it is not in the view.
    bool go(int inv)
    {
        // The search restarts at the first row each time, so orders can be visited in any
        // sequence. A failed search does not restore the earlier position.
        for (bool more = orders().first(); more && !orders().eof(); more = orders().next()) {
            if (orders().fieldByName("INV")->asInteger() == inv)
                return true;
        }
        return false;
    }
    // The stored state and last mark of an order, whatever the view shows.
    QPair<QString, QDateTime> stored(int inv)
    {
        // This table has its own cursor and no filter, so an order that has left the view is still
        // found and the view does not move.
        sw::store::Table probe;
        probe.setDatabaseName(folder.dataFolder());
        probe.setTableName(QStringLiteral("orders.DB"));
        probe.open();
        for (bool more = probe.first(); more && !probe.eof(); more = probe.next()) {
            if (probe.fieldByName("INV")->asInteger() == inv)
                return {probe.fieldByName("ORDERSTATE")->asString(), probe.fieldByName("LASTMARKED")->asDateTime()};
        }
        // The null state and invalid date tell a missing order from one whose state is stored; the
        // delete test relies on this.
        return {};
    }
};

// The limit of 120 seconds in both directions allows for a slow run, and an invalid mark never
// counts as fresh.
bool stampedNow(const QDateTime &mark)
{
    return mark.isValid() && qAbs(mark.secsTo(QDateTime::currentDateTime())) < 120;
}

} // namespace

class TestOrdersCore : public QObject
{
    Q_OBJECT
private slots:
    // Fixes the default locale, so the machine's own regional settings cannot change formatted
    // values.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void viewsFilterByStateIgnoringCase();
    void stateTable_data();
    void stateTable();
    void markingTheSameStateAsksNothing();
    void markAllInTheAllView();
    void changePaymentMethod_data();
    void changePaymentMethod();
    void cardRoute_data();
    void cardRoute();
    void deleteRemovesThePageAndKeepsTheLog();
    void reformat_data();
    void reformat();
    void reformatWritesTheStoredNumber();
    void pageAddressFallsBackToNullPage();
    void searchJumpsToFirstMatch();
    void wizardQuestions();
    void customViewShowsOneCustomerInEveryState();
    void longNoteIsCutNotLost();
};

void TestOrdersCore::viewsFilterByStateIgnoringCase()
{
    Desk d;
    d.folder.addOrder(1, "New");
    d.folder.addOrder(2, "new");
    d.folder.addOrder(3, "Shipped");
    d.open();
    d.core->openView();
    QCOMPARE(d.orders().recordCount(), 2);
    // "Custom" cannot be picked by name: the core shows a notice, returns the view that stays
    // selected, and leaves the list with its two orders.
    QCOMPARE(d.core->selectView("Custom"), QStringLiteral("New"));
    QCOMPARE(d.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kCustomReservedMessage)});
    QCOMPARE(d.orders().recordCount(), 2);
    QCOMPARE(d.core->selectView("ALL"), QStringLiteral("ALL"));
    QCOMPARE(d.orders().recordCount(), 3);
    d.core->selectView("Shipped");
    QCOMPARE(d.orders().recordCount(), 1);
    // No order is void, so this view is empty, and the card command must be off when there is no
    // current order.
    d.core->selectView("Void");
    QVERIFY(!d.core->hasOrders());
    QVERIFY(!d.core->cardPopUpEnabled());
    QCOMPARE(viewEntries().size(), 10);

    // "new" is listed under "New", and marking it "New" still asks and writes "New".
    d.core->openView();
    QVERIFY(d.go(2));
    // The view treats "new" and "New" as equal, but marking compares them exactly; otherwise this
    // would count as the same state and nothing would be asked or written.
    d.prompts.answerQuestion(true);
    QVERIFY(d.core->markOrder("New"));
    QCOMPARE(d.stored(2).first, QStringLiteral("New"));
}

// Every command that changes a state: its source state, the answer, the state written
// and whether LASTMARKED is set to now or kept.
void TestOrdersCore::stateTable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("stamped");

    const QStringList states = {"New", "Payment Received", "Shipped", "Partially Shipped", "Complete",
                                "Status Pending", "Void"};
    // Seven targets times three sources make 21 pairs; New to New and Shipped to Shipped drop out,
    // which leaves 19 rows. AutoVoid appears only as a source.
    for (const QString &target : states)
        for (const QString &source : {QStringLiteral("New"), QStringLiteral("Shipped"), QStringLiteral("AutoVoid")})
            if (source != target)
                QTest::addRow("mark %s from %s", qPrintable(target), qPrintable(source))
                    << "mark:" + target << source << true << target << true;
    QTest::addRow("mark declined") << "mark:Void" << "New" << false << "New" << false;
    // Receiving payment for a new order keeps the last mark, while the same command on a shipped
    // order is a revert and stamps it.
    QTest::addRow("receive from New") << "receive" << "New" << true << "Payment Received" << false;
    QTest::addRow("receive from New declined") << "receive" << "New" << false << "New" << false;
    QTest::addRow("receive reverts Shipped") << "receive" << "Shipped" << true << "Payment Received" << true;
    QTest::addRow("receive revert declined") << "receive" << "Void" << false << "Void" << false;
    QTest::addRow("status pending") << "pending" << "Shipped" << true << "Status Pending" << true;
    QTest::addRow("void") << "void" << "Payment Received" << true << "Void" << true;
}

void TestOrdersCore::stateTable()
{
    QFETCH(QString, command);
    QFETCH(QString, source);
    QFETCH(bool, yes);
    QFETCH(QString, target);
    QFETCH(bool, stamped);

    Desk d;
    d.folder.addOrder(7, source);
    // A second order in the same state shows whether a command reaches beyond the current record.
    d.folder.addOrder(8, source);
    d.open();
    d.core->selectView(source);
    QVERIFY(d.go(7));
    // The prefix is five characters long, so mid(5) turns "mark:Void" into "Void".
    if (command.startsWith("mark:")) {
        d.prompts.answerQuestion(yes);
        QCOMPARE(d.core->markOrder(command.mid(5)), yes);
        QCOMPARE(d.prompts.texts(Kind::Question), QStringList{markQuestion(command.mid(5))});
    } else if (command == "receive") {
        d.prompts.answerQuestion(yes);
        ReceivePaymentCore receive(*d.data, d.prompts);
        receive.ok();
        // The result of this dialog is read from orderChanged(), which must be true only after a
        // yes.
        QCOMPARE(receive.orderChanged(), yes);
    } else if (command == "pending") {
        QVERIFY(d.core->statusPendingApplies());
        // This core and the void core are built without the prompts, so no answer is queued for
        // them.
        QVERIFY(StatusPendingCore(*d.data).ok());
    } else if (command == "void") {
        QVERIFY(d.core->voidApplies());
        QVERIFY(VoidOrderCore(*d.data).ok());
    }
    const auto [state, mark] = d.stored(7);
    QCOMPARE(state, target);
    if (stamped)
        QVERIFY2(stampedNow(mark), qPrintable(mark.toString(Qt::ISODate)));
    else
        QCOMPARE(mark, sw::test::oldMark());
    // The neighbour is never touched, and a marked order leaves its list.
    QCOMPARE(d.stored(8).first, source);
    // Both orders start in the view. A changed state no longer matches the filter and leaves one;
    // a declined command leaves both.
    QCOMPARE(d.orders().recordCount(), target == source ? 2 : 1);
    QCOMPARE(d.prompts.unusedAnswers(), 0);
}

void TestOrdersCore::markingTheSameStateAsksNothing()
{
    Desk d;
    d.folder.addOrder(1, "Void");
    d.open();
    d.core->selectView("Void");
    // Marking with the state the order already has returns false before any prompt, so no answer
    // is queued.
    QVERIFY(!d.core->markOrder("Void"));
    QVERIFY(!d.core->voidApplies());
    QVERIFY(d.prompts.records().isEmpty());
    QCOMPARE(d.stored(1).second, sw::test::oldMark());
}

void TestOrdersCore::markAllInTheAllView()
{
    Desk d;
    d.folder.addOrder(1, "Shipped");
    d.folder.addOrder(2, "New");
    d.folder.addOrder(3, "Shipped");
    d.folder.addOrder(4, "Complete");
    // Differs from the source state only by case and must be left alone, although a view would
    // list it together with "Shipped".
    d.folder.addOrder(5, "shipped");
    d.open();
    d.core->selectView("ALL");
    // In the ALL view the source state comes from the current order, here "Shipped"; a filtered
    // view would already name it.
    QVERIFY(d.go(3));

    d.prompts.answerQuestion(false);
    QCOMPARE(d.core->markAll("Complete"), 0);
    // A declined question must end the command before the window is touched.
    QVERIFY(d.host.enabled.isEmpty());

    d.prompts.answerQuestion(true);
    // Only orders 1 and 3 are stored as exactly "Shipped", so the count is two; order 4 was
    // complete beforehand and is not counted.
    QCOMPARE(d.core->markAll("Complete"), 2);
    QCOMPARE(d.prompts.texts(Kind::WarningQuestion).last(),
             QStringLiteral("You are about to mark ALL Shipped orders to Complete. Are you sure you want to do this?"));
    // Commands are switched off and the wait cursor on for the duration of the run, and both must
    // be restored afterwards.
    QCOMPARE(d.host.enabled, (QList<bool>{false, true}));
    QCOMPARE(d.host.cursor, (QList<bool>{true, false}));
    // The empty first entry is filler, so that the list can be indexed by invoice number.
    const QStringList expected = {"", "Complete", "New", "Complete", "Complete", "shipped"};
    for (int inv = 1; inv <= 5; ++inv) {
        QCOMPARE(d.stored(inv).first, expected[inv]);
        // Marking in bulk keeps every last mark, whereas marking a single order stamps it.
        QCOMPARE(d.stored(inv).second, sw::test::oldMark());
    }
    // The grid's dataset shows the change at once.
    QVERIFY(d.go(1));
    QCOMPARE(d.field("ORDERSTATE"), QStringLiteral("Complete"));

    // Same source and target: nothing is asked.
    QVERIFY(!d.core->markAll("Complete"));
    QCOMPARE(d.prompts.unusedAnswers(), 0);
}

void TestOrdersCore::changePaymentMethod_data()
{
    QTest::addColumn<QString>("method");
    // The answers are used in sequence: the first for the change itself, the second for the
    // warning that the two card methods bring up.
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("warned");
    QTest::newRow("COD") << "COD" << QList<bool>{true} << true << false;
    QTest::newRow("phone") << "Credit Card by Phone" << QList<bool>{true} << true << false;
    QTest::newRow("card after warning") << "Credit Card" << QList<bool>{true, true} << true << true;
    QTest::newRow("card warning declined") << "Credit Card" << QList<bool>{true, false} << false << true;
    // A no to the first question ends the command, so the warning is not shown and one answer is
    // enough.
    QTest::newRow("remote declined") << "Remote Credit Card" << QList<bool>{false} << false << false;
    QTest::newRow("remote") << "Remote Credit Card" << QList<bool>{true, true} << true << true;
}

void TestOrdersCore::changePaymentMethod()
{
    QFETCH(QString, method);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, changed);
    QFETCH(bool, warned);
    Desk d;
    d.folder.addOrder(1, "New", "Bitcoin");
    d.open();
    d.core->openView();
    QVERIFY(!d.core->cardPopUpEnabled());
    for (bool a : answers)
        d.prompts.answerQuestion(a);
    QCOMPARE(d.core->changePaymentMethod(method), changed);
    // After a refusal at either question the old method must still be in the record.
    QCOMPARE(d.field("METHOD"), changed ? method : QStringLiteral("Bitcoin"));
    QCOMPARE(d.prompts.texts(Kind::Question), QStringList{changeMethodQuestion(method)});
    QCOMPARE(d.prompts.texts(Kind::WarningQuestion).size(), warned ? 1 : 0);
    QCOMPARE(d.stored(1).second, sw::test::oldMark());
    QCOMPARE(d.prompts.unusedAnswers(), 0);
}

void TestOrdersCore::cardRoute_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("cardNum");
    // The route is held as an int, so the enum need not be registered as a metatype for the data
    // table.
    QTest::addColumn<int>("route");
    QTest::newRow("card, no number") << "Credit Card" << "" << int(CardRoute::CreditCardPopUp);
    QTest::newRow("phone, no number") << "Credit Card by Phone" << "" << int(CardRoute::PhonePayment);
    // A stored number changes the route: a phone order without one goes to the phone payment
    // dialog, with one to the card pop-up.
    QTest::newRow("phone, number") << "Credit Card by Phone" << "4111" << int(CardRoute::CreditCardPopUp);
    QTest::newRow("remote, no number") << "Remote Credit Card" << "" << int(CardRoute::PhonePayment);
    QTest::newRow("COD") << "COD" << "4111" << int(CardRoute::None);
    QTest::newRow("mail") << "Mail Payment" << "" << int(CardRoute::None);
    // Methods are matched by exact case, unlike the states in the views, so this order has no card
    // route even with a number.
    QTest::newRow("lower-case card") << "credit card" << "4111" << int(CardRoute::None);
}

void TestOrdersCore::cardRoute()
{
    QFETCH(QString, method);
    QFETCH(QString, cardNum);
    QFETCH(int, route);
    Desk d;
    d.folder.addOrder(1, "New", method, {{"CARDNUM", cardNum}});
    d.open();
    d.core->openView();
    QCOMPARE(int(d.core->creditCardRoute()), route);
    QCOMPARE(d.core->cardPopUpEnabled(), route != int(CardRoute::None));
}

void TestOrdersCore::deleteRemovesThePageAndKeepsTheLog()
{
    Desk d;
    d.folder.addOrder(1, "New");
    d.folder.addOrder(2, "New");
    d.folder.writePage(2, "<p>Invoice 2</p>");
    // A shipping record for the order about to be deleted, to show that the log outlives it.
    d.folder.add("shipped_info.DB", {{"INV", 2}, {"SERVICE", "Post"}});
    d.open();
    d.core->openView();
    QVERIFY(d.go(2));

    d.prompts.answerQuestion(false);
    QVERIFY(!d.core->deleteOrder());
    // A declined deletion must leave the page on disk.
    QVERIFY(QFile::exists(d.folder.pagePath(2)));

    d.prompts.answerQuestion(true);
    QVERIFY(d.core->deleteOrder());
    // Two beeps in total after one declined and one confirmed attempt.
    QCOMPARE(d.host.beeps, 2);
    QCOMPARE(d.prompts.texts(Kind::WarningQuestion).last(), QString::fromLatin1(kDeleteWarning));
    QVERIFY(!QFile::exists(d.folder.pagePath(2)));
    QVERIFY(d.stored(2).first.isNull());
    QCOMPARE(d.orders().recordCount(), 1);
    // The view without a filter shows that the order is really gone and has not merely dropped out
    // of the "New" list.
    d.core->selectView("ALL");
    QCOMPARE(d.orders().recordCount(), 1);
    sw::store::Table log;
    log.setDatabaseName(d.folder.dataFolder());
    log.setTableName("shipped_info.DB");
    log.open();
    QCOMPARE(log.recordCount(), 1);

    // An order without a page deletes as well; an empty view asks nothing.
    d.prompts.answerQuestion(true);
    // Order 1 is the one left and never had a page. Once it is deleted the view is empty, so the
    // next call returns false without using an answer.
    QVERIFY(d.core->deleteOrder());
    QVERIFY(!d.core->deleteOrder());
    QCOMPARE(d.prompts.unusedAnswers(), 0);
}

void TestOrdersCore::reformat_data()
{
    // Everything but digits is dropped and the rest is joined in groups of four with a shorter
    // last group: fifteen digits become 4-4-4-3. No hyphen follows a full last group, so "12/34"
    // gives plain "1234".
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("spaces") << "1234 5678 9012 3456" << "1234-5678-9012-3456";
    QTest::newRow("fifteen") << "1234-567890-12345" << "1234-5678-9012-345";
    QTest::newRow("slash") << "12/34" << "1234";
    QTest::newRow("five") << "12345" << "1234-5";
    QTest::newRow("letters") << "abc" << "";
    QTest::newRow("empty") << "" << "";
}

void TestOrdersCore::reformat()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QCOMPARE(reformatCardNumber(stored), expected);
}

void TestOrdersCore::reformatWritesTheStoredNumber()
{
    Desk d;
    d.folder.addOrder(1, "New", "Credit Card", {{"CARDNUM", "4111 1111 1111 1111"}});
    d.folder.addOrder(2, "New", "Credit Card", {{"CARDNUM", "n/a"}});
    d.open();
    d.core->openView();
    QVERIFY(d.go(1));
    // One core serves both orders, since it works on whichever record is current when it is
    // called.
    CreditCardCore card(*d.data, d.prompts);
    d.prompts.answerQuestion(false);
    QVERIFY(!card.reformatCardNumber());
    QCOMPARE(d.field("CARDNUM"), QStringLiteral("4111 1111 1111 1111"));
    d.prompts.answerQuestion(true);
    QVERIFY(card.reformatCardNumber());
    QCOMPARE(d.field("CARDNUM"), QStringLiteral("4111-1111-1111-1111"));
    QVERIFY(d.go(2));
    d.prompts.answerQuestion(true);
    // "n/a" holds no digits, so the result would be empty. The command then returns false with a
    // notice and keeps the stored text instead of blanking it.
    QVERIFY(!card.reformatCardNumber());
    QCOMPARE(d.field("CARDNUM"), QStringLiteral("n/a"));
    QCOMPARE(d.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kNoDigitsMessage)});
}

void TestOrdersCore::pageAddressFallsBackToNullPage()
{
    Desk d;
    d.folder.addOrder(1, "New");
    d.folder.addOrder(2, "New");
    d.folder.addOrder(3, "New");
    d.folder.writePage(1, "<p>one</p>");
    d.folder.writePage(3, "<p>three</p>");
    // With all permissions removed the page exists but cannot be read, which must lead to the null
    // page just as a missing file does.
    QFile::setPermissions(d.folder.pagePath(3), QFileDevice::Permissions());
    d.open();
    d.core->openView();
    const QUrl nullPage = QUrl::fromLocalFile(d.core->nullPagePath());
    QVERIFY(d.go(1));
    QCOMPARE(d.core->pageAddress(), QUrl::fromLocalFile(d.folder.pagePath(1)));
    QVERIFY(d.core->pageAddress().toString().startsWith("file:///"));
    QVERIFY(d.go(2));
    QCOMPARE(d.core->pageAddress(), nullPage);
    QVERIFY(d.go(3));
    // The root user can read the file despite its permissions, so the check holds only for other
    // users.
    if (geteuid() != 0)
        QCOMPARE(d.core->pageAddress(), nullPage);
}

void TestOrdersCore::searchJumpsToFirstMatch()
{
    Desk d;
    for (int inv = 1; inv <= 30; ++inv)
        d.folder.addOrder(inv, "New");
    d.folder.addOrder(31, "New", "COD", {{"COMPANY", "Acme Widgets"}});
    // Matches "acme" and "Tools" as well, but its state keeps it out of the view, and the search
    // must not reach it.
    d.folder.addOrder(32, "Shipped", "COD", {{"COMPANY", "Acme Tools"}});
    d.open();
    d.core->openView();
    QVERIFY(d.core->find("acme"));
    QCOMPARE(d.field("INV"), QStringLiteral("31"));
    // Order 17 lies before the current order 31, so the search cannot simply run forward from the
    // current row.
    QVERIFY(d.core->find("17"));
    QCOMPARE(d.field("INV"), QStringLiteral("17"));
    // Part of an e-mail address is enough, and case is ignored. The @ makes the text unique:
    // "buyer15@" and "buyer25@" do not contain "buyer5@".
    QVERIFY(d.core->find("BUYER5@example"));
    QCOMPARE(d.field("INV"), QStringLiteral("5"));
    QVERIFY(!d.core->find("Tools"));
    // A failed search leaves the cursor on the order found before and shows one notice.
    QCOMPARE(d.field("INV"), QStringLiteral("5"));
    QCOMPARE(d.prompts.texts(Kind::Notice).size(), 1);
}

void TestOrdersCore::wizardQuestions()
{
    struct Case {
        const char *state;
        const char *shipQuestion;  // null: opens without one
        bool completeAsks;
    };
    const Case cases[] = {
        {"New", kShipNew, true},         {"Complete", kShipComplete, true}, {"Void", kShipVoid, true},
        {"Shipped", kShipShipped, false}, {"Payment Received", nullptr, true}, {"AutoVoid", nullptr, true},
    };
    for (const Case &c : cases) {
        Desk d;
        d.folder.addOrder(1, c.state);
        d.open();
        // The ALL view lists the single order whatever its state, so it is current without a
        // search.
        d.core->selectView("ALL");
        if (c.shipQuestion)
            d.prompts.answerQuestion(false);
        // The question is answered with no, so the result is false exactly when one was asked;
        // without a question the wizard may open at once.
        QCOMPARE(d.core->confirmShipOrder(), !c.shipQuestion);
        QCOMPARE(d.prompts.texts(Kind::Question),
                 c.shipQuestion ? QStringList{QString::fromLatin1(c.shipQuestion)} : QStringList());
        // Forgets the shipping question, so the count below covers only the completion question.
        d.prompts.clear();
        if (c.completeAsks)
            d.prompts.answerQuestion(true);
        // Only a shipped order may be completed without asking. The other states get a yes, so the
        // result is true in every case.
        QVERIFY(d.core->confirmCompleteOrder());
        QCOMPARE(d.prompts.texts(Kind::Question).size(), c.completeAsks ? 1 : 0);
        QCOMPARE(d.prompts.unusedAnswers(), 0);
    }
    // The space before the closing quote is part of the expected text.
    QCOMPARE(completeOrderQuestion("Void"),
             QStringLiteral("This order is currently marked \"Void \", are you sure you want to mark it \"Complete\"?"));
}

void TestOrdersCore::customViewShowsOneCustomerInEveryState()
{
    Desk d;
    d.folder.addOrder(1, "New", "COD", {{"CUSTID", 500}});
    d.folder.addOrder(2, "Void", "COD", {{"CUSTID", 500}});
    d.folder.addOrder(3, "New", "COD", {{"CUSTID", 501}});
    d.open();
    d.core->openView();
    QVERIFY(d.go(1));
    // Takes the customer from the current order: customer 500 has a new and a void order, so two
    // are listed and order 3 is not.
    d.core->showCustomerOrders();
    QCOMPARE(d.orders().recordCount(), 2);
    // The quotes must be taken as part of the value, which matches no invoice. If they ended the
    // text inside the filter, the condition would be true for all three orders.
    d.core->showCustomView("INV", "3' OR 'x'='x");
    QCOMPARE(d.orders().recordCount(), 0);
    d.core->showCustomView("INV", "3");
    QCOMPARE(d.orders().recordCount(), 1);
}

void TestOrdersCore::longNoteIsCutNotLost()
{
    Desk d;
    d.folder.addOrder(1, "New");
    d.open();
    d.core->openView();
    sw::store::Table &notes = *d.data->InvoiceNotes;
    notes.append();
    // 65536 characters, far more than the field holds; the note must be shortened to 255
    // characters rather than refused.
    notes.fieldByName("NOTE")->setString(QString(64 * 1024, QLatin1Char('n')));
    d.prompts.answerQuestion(false);
    // The note is still unposted at this point. Declining the payment question keeps the order's
    // state, but the note must be saved all the same.
    ReceivePaymentCore(*d.data, d.prompts).ok();
    QCOMPARE(notes.recordCount(), 1);
    QCOMPARE(notes.fieldByName("NOTE")->asString().size(), 255);
    // The test sets no date on the note, so today's date has to be filled in on the way to the
    // table.
    QCOMPARE(notes.fieldByName("IDATE")->asDate(), QDate::currentDate());
    QCOMPARE(d.stored(1).first, QStringLiteral("New"));
}

QTEST_GUILESS_MAIN(TestOrdersCore)
#include "tst_orderscore.moc"

/*
 * Drives the customer windows through the real main form and data module, on a folder of fixture
 * tables, and checks what the widgets, the datasets and the recorded prompts show afterwards. Each
 * test builds its own Desk, whose constructor writes the rows, and then calls open(), which wires
 * the program and opens the database. Commands, searches and button clicks follow from there.
 * Modal dialogs are handled by a callback registered with whenModal before the click that opens
 * them; the callback checks the dialog, sets a flag and presses a button that ends it, and the
 * test then checks the flag.
 */
#include "customers/mailinglist.h"
#include "customers/ui/customerscommands.h"
#include "customers/ui/passworddelegate.h"
#include "customers/ui/tcustomerpopup.h"
#include "customers/ui/tcustomersform.h"
#include "customers/ui/tmailinglistbuilder.h"
#include "customers/ui/tmaincustomersview.h"
#include "config/settings.h"
#include "mail/outbox.h"
#include "orders/ui/orderscommands.h"
#include "orders/ui/tordersview.h"
#include "shell/maincommands.h"
#include "shell/ui/mainform.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/dbgrid.h"
#include "tests/orders/ordersfixture.h"
#include "tests/support/widgetdriving.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace sw::customers;
using sw::MainCommand;
using sw::RecordingPrompts;
using Kind = sw::RecordingPrompts::Kind;

using sw::test::whenModal;

namespace {

// The desk program as main() wires it, on a fixture folder with five customers, three
// of them subscribed, and orders of two of them.
struct Desk
{
    sw::test::OrdersFolder folder;
    sw::Settings settings;
    RecordingPrompts prompts;
    std::unique_ptr<sw::TMainForm> form;
    std::unique_ptr<sw::store::TMainDataMod> data;

    Desk()
    {
        // The values are chosen for the tests: two cities contain "york" in different letter case,
        // three customers are subscribed (101, 103 and 42), and 42 is the one number the number
        // search looks for.
        const struct {
            int id;
            const char *name, *company, *street, *city, *state, *zip, *phone, *email;
            bool subscribed;
        } customers[] = {
            {101, "Ann Lee", "Lee Ceramics", "12 Harbor Road", "New York", "NY", "10001", "212-555-0142",
             "ann@example.com", true},
            {102, "Bob Hart", "", "9 Elm Street", "YORKTOWN", "VA", "23690", "757-555-0199", "bob@example.com", false},
            {103, "Cy Moss", "Moss & Sons", "400 Beacon St", "Boston", "MA", "02115", "617-555-0110",
             "cy@example.com", true},
            {104, "Dee Fox", "", "3 Loockerman St", "Dover", "DE", "19901", "302-555-0175", "dee@example.com", false},
            {42, "Eve Sand", "Sand Studio", "77 Fen Lane", "Ely", "MN", "55731", "218-555-0123", "eve@example.com",
             true}};
        // The shipping fields repeat the billing ones, and all five rows carry the same password,
        // which the view test later looks for in the password column.
        for (const auto &c : customers)
            folder.add("customers.db", {{"CUSTID", c.id},
                                        {"NAME", QString::fromLatin1(c.name)},
                                        {"COMPANY", QString::fromLatin1(c.company)},
                                        {"STREET", QString::fromLatin1(c.street)},
                                        {"CITY", QString::fromLatin1(c.city)},
                                        {"STATE", QString::fromLatin1(c.state)},
                                        {"ZIP", QString::fromLatin1(c.zip)},
                                        {"COUNTRY", QStringLiteral("US")},
                                        {"PHONE", QString::fromLatin1(c.phone)},
                                        {"SNAME", QString::fromLatin1(c.name)},
                                        {"SSTREET", QString::fromLatin1(c.street)},
                                        {"SCITY", QString::fromLatin1(c.city)},
                                        {"SSTATE", QString::fromLatin1(c.state)},
                                        {"SZIP", QString::fromLatin1(c.zip)},
                                        {"SCOUNTRY", QStringLiteral("US")},
                                        {"EMAIL", QString::fromLatin1(c.email)},
                                        {"PASS", QStringLiteral("hunter2")},
                                        {"NOTES", QStringLiteral("Please ship in plain boxes.")},
                                        {"SUBSCRIBE", c.subscribed}});
        // Customer 101 gets totals of 10 and 20, so the pop-up must show 2 orders, a total of
        // 30.00 and an average of 15.00. One of the two is already shipped, which lets a test tell
        // "all orders of the customer" from "new orders only". Customer 103 has the single order
        // 1003 of 7.50.
        folder.addOrder(1001, "New", "COD", {{"CUSTID", 101}, {"TOTAL", 10.0}});
        folder.addOrder(1002, "Shipped", "COD", {{"CUSTID", 101}, {"TOTAL", 20.0}});
        folder.addOrder(1003, "New", "COD", {{"CUSTID", 103}, {"TOTAL", 7.5}});
        folder.add("form_letters.DB", {{"DOCNAME", QStringLiteral("Spring sale")},
                                       {"DOCBODY", QStringLiteral("Dear %ts_name%")},
                                       {"FROM", QStringLiteral("info@shop.test")}});
    }

    // Must run after the rows are written and before any other helper, since view(), listed() and
    // search() use the form and the data module created here. The data module takes the form as
    // its host, so the form comes first; commands are registered before the first one is run.
    void open()
    {
        form = std::make_unique<sw::TMainForm>(prompts, settings, folder.programFolder());
        // Ending the program is replaced by a callback that does nothing, so the test process
        // keeps running.
        form->setEndProgram([] {});
        data = std::make_unique<sw::store::TMainDataMod>(prompts, *form);
        form->attachDataModule(*data);
        sw::orders::registerCommands(*form);
        registerCommands(*form);
        form->runCommand(MainCommand::OpenDatabase);
        form->resize(1100, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    ~Desk()
    {
        // The form and its child windows go before the data module they were attached to. Left to
        // the member order, destruction would run the other way round: data first, then form.
        form.reset();
        data.reset();
    }
    TMainCustomersView *view() { return form->findChild<TMainCustomersView *>(); }
    // The type defaults to QAbstractButton, so buttons can be fetched by name alone. A missing
    // widget aborts the whole run through qFatal, which is why callers use the result without a
    // null check.
    template <typename T = QAbstractButton>
    T *widget(QWidget *in, const char *name)
    {
        T *w = in->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // Walks the view's own query, not a copy, so the current row moves with it. An empty result
    // makes first() return false and gives an empty list.
    QList<int> listed()
    {
        QList<int> ids;
        sw::store::Query &q = *data->MainCustomersView;
        for (bool more = q.first(); more && !q.eof(); more = q.next())
            ids.append(int(q.fieldByName("CUSTID")->asInteger()));
        return ids;
    }
    // Searches as a user would: text into the box, then an entry of the Find menu. When the text
    // leaves the entry disabled nothing is triggered, and the list keeps its previous rows.
    void search(const QString &text, const char *action)
    {
        widget<QLineEdit>(view(), "SearchEdit")->setText(text);
        auto *menu = widget<QMenu>(view(), "FindMenu");
        // Emitted by hand, so that the slots connected to it run without a popup menu that would
        // wait for input.
        emit menu->aboutToShow();
        QAction *a = view()->findChild<QAction *>(QLatin1String(action));
        // Leaves search() before the null action could be used, and prints the name that was not
        // found.
        QVERIFY2(a, action);
        if (a->isEnabled())
            a->trigger();
    }
};

// With SW_SHOTS_DIR set (a developer looking at the windows under a real display),
// saves a picture of the window; otherwise does nothing.
void shoot(QWidget *window, const char *name)
{
    const QString dir = qEnvironmentVariable("SW_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    // Delivers pending layout and paint events first, so the picture shows the current state.
    QCoreApplication::processEvents();
    window->grab().save(dir + QStringLiteral("/customers-%1.png").arg(QLatin1String(name)));
}


} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase once before the
// others. Nothing is kept in the class, so a test can be run alone or moved.
class TestCustomersWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void viewSearchesAndSwitchesItsButtons();
    void profileShowsHistoryKeepsTheNoteAndOpensTheOrders();
    void ordersViewProfileOpensThePopUpOfTheOrdersCustomer();
    void buildListWritesTheSubscribedCustomersLetters();
};

void TestCustomersWindows::initTestCase()
{
    // Pins the locale that a plain QLocale() yields, so amounts such as "15.00" have a decimal
    // point whatever the machine is set to.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestCustomersWindows::viewSearchesAndSwitchesItsButtons()
{
    Desk desk;
    desk.open();
    desk.form->runCommand(MainCommand::Customers);
    TMainCustomersView *view = desk.view();
    QVERIFY(view);
    QCOMPARE(view->windowTitle(), QStringLiteral("Customers View"));
    QCOMPARE(desk.form->activeChildRole(), sw::ChildRole::CustomersView);
    QCOMPARE(desk.listed().size(), 5);
    desk.form->runCommand(MainCommand::Customers);  // the same window again
    QCOMPARE(desk.form->findChildren<TMainCustomersView *>().size(), 1);

    auto *find = desk.widget(view, "FindBtn");
    QVERIFY(!find->isEnabled());
    shoot(desk.form.get(), "view");
    // Matches inside the field and ignores case: "york" finds "New York" (101) and "YORKTOWN"
    // (102).
    desk.search("york", "BillingCITY");
    QVERIFY(find->isEnabled());
    shoot(desk.form.get(), "view-york");
    QCOMPARE(desk.listed(), (QList<int>{101, 102}));
    QVERIFY(desk.widget(view, "ProfileBtn")->isEnabled());
    QVERIFY(desk.widget(view, "BuildListBtn")->isEnabled());

    // The leading blank is enough to disable the number search, so the two rows of the city search
    // must still be listed.
    desk.search(" 42", "CustomerNumber");
    QVERIFY(!view->findChild<QAction *>("CustomerNumber")->isEnabled());
    QCOMPARE(desk.listed(), (QList<int>{101, 102}));  // nothing ran
    desk.search("42", "CustomerNumber");
    QCOMPARE(desk.listed(), QList<int>{42});

    // No customer lives there. With an empty list there is no row to show or to write to, so both
    // buttons must go off, and come back once the query is removed.
    desk.search("Paris", "BillingCITY");
    QCOMPARE(desk.listed(), QList<int>{});
    QVERIFY(!desk.widget(view, "ProfileBtn")->isEnabled());
    QVERIFY(!desk.widget(view, "BuildListBtn")->isEnabled());

    desk.widget(view, "RemoveQueryBtn")->click();
    QCOMPARE(desk.listed().size(), 5);
    QVERIFY(desk.widget(view, "ProfileBtn")->isEnabled());

    // The password column shows no password and no length.
    auto *grid = desk.widget<sw::store::DbGrid>(view, "CustomersGrid");
    auto *delegate = qobject_cast<PasswordDelegate *>(grid->itemDelegateForColumn(1));
    QVERIFY(delegate);
    const QString shown = delegate->displayText(grid->model()->index(0, 1).data(), QLocale());
    QVERIFY(!shown.contains("hunter2"));
    // The stored password has seven letters and "x" has one; equal masks mean the length cannot be
    // read from the column.
    QCOMPARE(shown, delegate->displayText(QStringLiteral("x"), QLocale()));

    // First the question is answered with no and the view must stay, then with yes and it must go.
    desk.prompts.answerQuestion(false);
    desk.widget(view, "CloseBtn")->click();
    QVERIFY(desk.view());
    desk.prompts.answerQuestion(true);
    desk.widget(view, "CloseBtn")->click();
    // Keeps processing events until the view is gone, as the window need not be destroyed within
    // the click itself.
    QTRY_VERIFY(!desk.view());
    QVERIFY(!desk.data->MainCustomersView->isActive());
    QCOMPARE(desk.prompts.texts(Kind::Question),
             QStringList(2, QString::fromLatin1(kCloseCustomersViewQuestion)));

    // Closed with the others (the Window menu, or the program closing), it closes its
    // list too, and asks nothing.
    desk.form->runCommand(MainCommand::Customers);
    QVERIFY(desk.data->MainCustomersView->isActive());
    desk.form->mdiArea()->closeAllSubWindows();
    QTRY_VERIFY(!desk.view());
    QVERIFY(!desk.data->MainCustomersView->isActive());
    // Still the two questions from the close button; a third would mean that closing all windows
    // had asked as well.
    QCOMPARE(desk.prompts.texts(Kind::Question).size(), 2);
}

void TestCustomersWindows::profileShowsHistoryKeepsTheNoteAndOpensTheOrders()
{
    Desk desk;
    desk.open();
    desk.form->runCommand(MainCommand::Customers);
    desk.search("ann", "BillingNAME");
    QCOMPARE(desk.listed(), QList<int>{101});

    // Guards against a callback that never ran. A failed check inside the lambda returns from the
    // lambda only, so the flag stays false and the test itself fails too.
    bool checked = false;
    whenModal<TCustomersForm>([&](TCustomersForm *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Customer Pop-Up [Customers View]"));
        QCOMPARE(desk.widget<QLineEdit>(form, "NameEdit")->text(), QStringLiteral("Ann Lee"));
        QVERIFY(desk.widget<QLineEdit>(form, "NameEdit")->isReadOnly());
        QCOMPARE(desk.widget<QLineEdit>(form, "PasswordEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(desk.widget<QLabel>(form, "NumberOfOrdersLabel")->text(), QStringLiteral("Number of Orders: 2"));
        QCOMPARE(desk.widget<QLabel>(form, "AverageLabel")->text(), QStringLiteral("Average: 15.00"));
        QCOMPARE(desk.widget<QLabel>(form, "TotalLabel")->text(), QStringLiteral("Total: 30.00"));
        auto *history = desk.widget<sw::store::DbGrid>(form, "HistoryGrid");
        auto *money = qobject_cast<QStyledItemDelegate *>(history->itemDelegateForColumn(2));
        QVERIFY(money);
        // Row 1 is the second order of the history, 1002 with a total of 20; the delegate must add
        // the two decimals.
        QCOMPARE(money->displayText(history->model()->index(1, 2).data(), QLocale()), QStringLiteral("20.00"));
        // No letter went to this address yet.
        emit desk.widget<QLabel>(form, "SentItemsFilterLink")->linkActivated("sentitems");
        QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{sw::mail::kNoSentItemsForAddressMessage});
        auto *notes = desk.widget<QPlainTextEdit>(form, "YourNotesMemo");
        QVERIFY(!notes->isReadOnly());
        shoot(form, "popup-billing");
        // Typed key by key into the memo. Nothing saves it explicitly here; the second opening
        // below proves that closing the pop-up kept it.
        QTest::keyClicks(notes, "Prefers the back door");
        desk.widget<QTabWidget>(form, "PageControl1")->setCurrentIndex(int(PopUpTab::PurchaseHistory));
        shoot(form, "popup-history");
        checked = true;
        desk.widget(form, "CloseBtn")->click();
    });
    desk.view()->ProfileBtnClick();
    QVERIFY(checked);

    // The note is there again, and the history button opens the Orders View on the
    // customer's orders in every state.
    checked = false;
    whenModal<TCustomersForm>([&](TCustomersForm *form) {
        QCOMPARE(desk.widget<QPlainTextEdit>(form, "YourNotesMemo")->toPlainText(), QStringLiteral("Prefers the back door"));
        checked = true;
        desk.widget(form, "ViewOrdersBtn")->click();
    });
    desk.view()->ProfileBtnClick();
    QVERIFY(checked);
    auto *orders = desk.form->findChild<sw::orders::TOrdersView *>();
    QVERIFY(orders);
    QCOMPARE(desk.form->activeChildRole(), sw::ChildRole::OrdersView);
    QCOMPARE(desk.widget<QComboBox>(orders, "FilterBox")->currentText(), QStringLiteral("Custom"));
    sw::store::Table &o = *desk.data->ORDERs;
    QList<int> invs;
    for (bool more = o.first(); more && !o.eof(); more = o.next())
        invs.append(int(o.fieldByName("INV")->asInteger()));
    // Sorted so that the check depends on which orders are listed, not on the order the view shows
    // them in. Order 1003 must be missing, as it belongs to customer 103.
    std::sort(invs.begin(), invs.end());
    QCOMPARE(invs, (QList<int>{1001, 1002}));
}

void TestCustomersWindows::ordersViewProfileOpensThePopUpOfTheOrdersCustomer()
{
    Desk desk;
    desk.open();
    desk.form->runCommand(MainCommand::Orders);
    auto *orders = desk.form->findChild<sw::orders::TOrdersView *>();
    QVERIFY(orders);
    sw::store::Table &o = *desk.data->ORDERs;
    // Stops on order 1003 and leaves the dataset there, since the pop-up is expected to show the
    // customer of the current order. The check after the loop catches a walk that ended without
    // finding it.
    for (bool more = o.first(); more && !o.eof(); more = o.next())
        if (o.fieldByName("INV")->asInteger() == 1003)
            break;
    QCOMPARE(o.fieldByName("INV")->asInteger(), 1003);

    bool checked = false;
    whenModal<TCustomerPopup>([&](TCustomerPopup *popup) {
        QCOMPARE(popup->windowTitle(), QStringLiteral("Customer Pop-Up [Orders View]"));
        // Opened through the notes action, the pop-up must start on its Notes page.
        QCOMPARE(desk.widget<QTabWidget>(popup, "PageControl1")->currentIndex(), int(PopUpTab::Notes));
        QCOMPARE(desk.widget<QLineEdit>(popup, "NameEdit")->text(), QStringLiteral("Cy Moss"));
        QCOMPARE(desk.widget<QLabel>(popup, "NumberOfOrdersLabel")->text(), QStringLiteral("Number of Orders: 1"));
        QCOMPARE(desk.widget<QLabel>(popup, "AverageLabel")->text(), QStringLiteral("Average: 7.50"));
        QTest::keyClicks(desk.widget<QPlainTextEdit>(popup, "YourNotesMemo"), "Called on Monday");
        shoot(popup, "popup-orders-notes");
        checked = true;
        desk.widget(popup, "GoToOrderBtn")->click();
    });
    orders->findChild<QAction *>("CustomerNotes")->trigger();
    QVERIFY(checked);
    QCOMPARE(desk.widget<QComboBox>(orders, "FilterBox")->currentText(), QStringLiteral("Custom"));
    // Going to the order narrows the Orders View from three orders to the one the pop-up was
    // opened from.
    QCOMPARE(o.recordCount(), 1);
    QCOMPARE(o.fieldByName("INV")->asInteger(), 1003);
    QCOMPARE(desk.data->CustomerNotes->fieldByName("NOTES")->asString(), QStringLiteral("Called on Monday"));
    QVERIFY(desk.prompts.texts(Kind::Error).isEmpty());
}

void TestCustomersWindows::buildListWritesTheSubscribedCustomersLetters()
{
    Desk desk;
    desk.open();
    desk.form->runCommand(MainCommand::Customers);
    bool checked = false;
    whenModal<TMailingListBuilder>([&](TMailingListBuilder *builder) {
        auto *ok = desk.widget(builder, "OKBtn");
        auto *templates = desk.widget<QComboBox>(builder, "TemplateBox");
        auto *type = desk.widget<QLineEdit>(builder, "TypeEdit");
        QCOMPARE(templates->count(), 1);
        QVERIFY(!ok->isEnabled());
        templates->setCurrentIndex(0);
        // A template alone is not enough; the button waits for a type as well.
        QVERIFY(!ok->isEnabled());
        QTest::keyClicks(type, "Specials 05/06/1999 and then some more");
        // The typed text has 38 characters and the box stops at the width limit, keeping "Specials
        // 05/06/1999 and t", 25 characters. The same cut text is expected in the OutBox row below.
        QCOMPARE(type->text().size(), qsizetype(kMailingTypeWidth));
        QVERIFY(ok->isEnabled());
        QVERIFY(desk.widget<QProgressBar>(builder, "ProgressBar1")->isHidden());
        shoot(builder, "builder");
        checked = true;
        ok->click();
    });
    desk.widget(desk.view(), "BuildListBtn")->click();
    QVERIFY(checked);
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"3 messages added to your OutBox."});
    QVERIFY(!desk.form->findChild<TMailingListBuilder *>());
    // A separate table object reads the OutBox from the data folder, so the check sees what was
    // stored and not what the data module holds.
    sw::store::Table outbox;
    outbox.setDatabaseName(desk.folder.dataFolder());
    outbox.setTableName("outbox.DB");
    outbox.open();
    // One letter for each subscribed customer: 101, 103 and 42. Customers 102 and 104 are listed
    // in the view but get none.
    QCOMPARE(outbox.recordCount(), 3);
    QCOMPARE(outbox.fieldByName("TYPE")->asString(), QStringLiteral("Specials 05/06/1999 and t"));
    QVERIFY(outbox.fieldByName("BODY")->asString().contains(desk.settings.infoMail + " with the word unsubscribe."));
    // The list stands on its last row.
    QCOMPARE(desk.data->MainCustomersView->recNo(), 5);
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCustomersWindows)
#include "tst_customerswindows.moc"

/*
 * Drives the orders window through its real widgets, on a fixture folder of tables, and checks
 * both what the window shows and what the tables hold afterwards. A test fills the folder of its
 * Desk, calls open(), and then triggers menu actions or clicks buttons. Answers to questions are
 * queued in the prompts beforehand, and a handler for a modal dialog is registered with whenModal
 * before the click or trigger that opens it, because that call returns once the dialog has closed.
 * Lists and the current order are read through the data module's ORDERs table, whose cursor the
 * window shares. Final states are read from the stored tables through a separate table object, so
 * the filter of the view does not hide a row.
 */
#include "config/settings.h"
#include "mail/ui/mailcommands.h"
#include "orders/orderscore.h"
#include "orders/ordertexts.h"
#include "orders/ui/orderscommands.h"
#include "orders/ui/tccform.h"
#include "orders/ui/tchangeprice.h"
#include "orders/ui/tcompleteorderform.h"
#include "orders/ui/tordersview.h"
#include "orders/ui/treceivepay_form.h"
#include "orders/ui/tshipping_log.h"
#include "shell/maincommands.h"
#include "shell/ui/mainform.h"
#include "store/dataset/dataset.h"
#include "tests/orders/ordersfixture.h"
#include "tests/support/widgetdriving.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace sw::orders;
using sw::MainCommand;
using sw::RecordingPrompts;
using Kind = sw::RecordingPrompts::Kind;

using sw::test::whenModal;

namespace {

// The desk program as main() wires it, on a fixture folder, with the Orders View open.
struct Desk
{
    // The folder, the settings and the prompts are handed to the main form and the data module, so
    // they are declared first and, since members die in reverse order, outlive both.
    sw::test::OrdersFolder folder;
    sw::Settings settings;
    RecordingPrompts prompts;
    std::unique_ptr<sw::TMainForm> form;
    std::unique_ptr<sw::store::TMainDataMod> data;

    // Add the rows a test needs before calling this. The order inside matters: the data module is
    // built on the form, is attached to it before any command runs, and the database is opened
    // before the Orders command. A failed QVERIFY here returns from open() alone, so the calling
    // test goes on.
    void open()
    {
        form = std::make_unique<sw::TMainForm>(prompts, settings, folder.programFolder());
        // The callback is empty, so a command that ends the program leaves the test process
        // running.
        form->setEndProgram([] {});
        data = std::make_unique<sw::store::TMainDataMod>(prompts, *form);
        form->attachDataModule(*data);
        registerCommands(*form);
        sw::mail::registerCommands(*form);
        form->runCommand(MainCommand::OpenDatabase);
        form->resize(1100, 700);
        form->show();
        // Focus and painting depend on a window that is really on screen, so the Orders command
        // waits until the form is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->runCommand(MainCommand::Orders);
    }
    // The form goes first, with its views, while the data module they work on is still there. Left
    // to member order, the data module would be destroyed before the form, as it is declared after
    // it.
    ~Desk()
    {
        form.reset();
        data.reset();
    }
    // Looked up afresh at each call; the result is null when no Orders View is open.
    TOrdersView *view() { return form->findChild<TOrdersView *>(); }
    sw::store::Table &orders() { return *data->ORDERs; }
    // The subject serves as the template's name, which is what the tests pick in the template
    // boxes. Tags such as %ts_name% in the body are filled in when a letter is made.
    void addTemplate(const QString &subject, const QString &body)
    {
        folder.add("form_letters.DB", {{"DOCNAME", subject}, {"DOCBODY", body}, {"FROM", "shop@example.com"}});
    }
    // Setting the text of a combo box by code does not emit activated(), which Qt reserves for a
    // choice by the user. The signal is sent by hand so that the view reacts as it would to a real
    // choice.
    void selectView(const QString &entry)
    {
        auto *filter = view()->findChild<QComboBox *>("FilterBox");
        filter->setCurrentText(entry);
        emit filter->activated(filter->currentIndex());
    }
    // The stored rows of a table, whatever the data module shows.
    QList<QVariantMap> rows(const char *table)
    {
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
    // An unknown number gives an empty map, whose ORDERSTATE reads as an empty string, so a
    // comparison with a real state fails instead of crashing.
    QVariantMap stored(int inv)
    {
        for (const QVariantMap &row : rows("orders.DB"))
            if (row.value("INV").toInt() == inv)
                return row;
        return {};
    }
    int currentInv() { return int(orders().fieldByName("INV")->asInteger()); }
    QAction *action(const char *name) { return view()->findChild<QAction *>(QLatin1String(name)); }
    // The button must exist in the view, since the result of findChild is used without a check.
    bool enabled(const char *button) { return view()->findChild<QAbstractButton *>(QLatin1String(button))->isEnabled(); }
    // Walks the window's own table, so a hit also makes that order the current one for the
    // commands. An order outside the chosen view is not found, and the cursor then stays where the
    // walk ended.
    bool go(int inv)
    {
        for (bool more = orders().first(); more && !orders().eof(); more = orders().next())
            if (currentInv() == inv)
                return true;
        return false;
    }
};


// QAbstractButton::click() does nothing on a disabled button, so a dialog whose OK is off stays
// open. If the click opens a modal dialog, this returns after that dialog has closed. A missing
// button is recorded as a failure under its name, but the caller continues.
void click(QWidget *dialog, const char *button)
{
    auto *b = dialog->findChild<QAbstractButton *>(QLatin1String(button));
    QVERIFY2(b, button);
    b->click();
}

// With SW_SHOT_DIR set, keeps a picture of the window as the merchant sees it.
void keepPicture(QWidget *window, const char *name)
{
    const QString folder = qEnvironmentVariable("SW_SHOT_DIR");
    if (folder.isEmpty())
        return;
    // Runs the event loop briefly so that pending layout and paint work is done before the window
    // is grabbed.
    QTest::qWait(50);
    window->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + ".png"));
}

// The column titles of a grid that are cut: their section is narrower than the title.
QStringList cutTitles(const QTableView *grid)
{
    // Compares the real width of a section with the width its header asks for: a title needing 120
    // pixels in a section of 90 is listed, while one in a section of exactly 120 is not.
    QStringList cut;
    const QHeaderView *header = grid->horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        if (header->sectionSize(i) < header->sectionSizeHint(i))
            cut << grid->model()->headerData(i, Qt::Horizontal).toString();
    return cut;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase first. Each other
// test builds its own Desk, so orders, letters and queued answers do not carry over. A slot ending
// in _data supplies the rows for the test of the same name.
class TestOrdersView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensOnceOnTheNewList();
    void commandsFollowTheCurrentOrder();
    void markFromTheMenuMovesToTheNeighbour();
    void markAllThroughTheMenu();
    void receivePaymentFromThePopUpClosesItWhenTheOrderLeaves();
    void changePriceCancelAndOk();
    void webPageShowsThePageOrNullAndPrintsToPdf();
    void keyboardDeleteAsksAndSearchFinds();
    void stateTableThroughTheWindows_data();
    void stateTableThroughTheWindows();
    void shippingWizardWritesTheBlockOfTwoRecords();
    void shippingWizardKeepsNoLetterWhenTheMarkFails();
    void shippingLogGridsShowTheirColumnTitles();
    void completeOrderOkFollowsTheChoice();
    void sendLetterStartsALetterForTheOrder();
};

void TestOrdersView::initTestCase()
{
    // Fixes the format of numbers and dates, so that texts such as "25.50" do not depend on the
    // machine's regional settings.
    QLocale::setDefault(QLocale::c());
    // Static, because QTemporaryDir deletes its folder when destroyed and the path must stay valid
    // for all tests. Whatever looks for its configuration through XDG_CONFIG_HOME then uses this
    // folder and not the user's own.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void TestOrdersView::opensOnceOnTheNewList()
{
    Desk d;
    d.folder.addOrder(1, "New");
    d.folder.addOrder(2, "Shipped");
    d.folder.addOrder(3, "new");
    d.open();
    TOrdersView *view = d.view();
    QVERIFY(view);
    QCOMPARE(view->windowTitle(), QStringLiteral("Orders View"));
    auto *filter = view->findChild<QComboBox *>("FilterBox");
    QCOMPARE(filter->count(), 10);
    QCOMPARE(filter->currentText(), QStringLiteral("New"));
    // Orders 1 and 3 are listed: the state "new" counts as "New", so case does not matter, and the
    // shipped order 2 is left out.
    QCOMPARE(d.orders().recordCount(), 2);
    QVERIFY(d.form->findChild<QLabel *>("RzDBStatusPane1")->isVisibleTo(d.form.get()));

    auto *tabs = view->findChild<QTabWidget *>("OrdersTabs");
    // Moves off the first tab, so that the second Orders command has something to undo: it must
    // reuse the open window and bring the list back to the front.
    tabs->setCurrentIndex(1);
    d.form->runCommand(MainCommand::Orders);
    QCOMPARE(d.form->mdiArea()->subWindowList().size(), 1);
    QCOMPARE(tabs->currentIndex(), 0);

    // "Custom" by hand: the message and back to "New".
    filter->setCurrentIndex(kCustomViewIndex);
    // setCurrentIndex() alone emits no activated(), so the choice by hand is completed here.
    emit filter->activated(kCustomViewIndex);
    QCOMPARE(d.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kCustomReservedMessage)});
    QCOMPARE(filter->currentText(), QStringLiteral("New"));
    // Asked for by code with a field and a value, the custom view is accepted: the box keeps
    // "Custom" and one of the three orders matches.
    view->ShowCustomView("CUSTID", "102");
    QCOMPARE(filter->currentText(), QStringLiteral("Custom"));
    QCOMPARE(d.orders().recordCount(), 1);

    // The toolbar's Close asks; No keeps the window.
    d.prompts.answerQuestion(false);
    click(view, "CloseBtn");
    QCOMPARE(d.form->mdiArea()->subWindowList().size(), 1);
    d.prompts.answerQuestion(true);
    click(view, "CloseBtn");
    // The sub-window may disappear only once the event loop has run, so the count is polled. The
    // view pointer must not be used after this.
    QTRY_COMPARE(d.form->mdiArea()->subWindowList().size(), 0);
}

void TestOrdersView::commandsFollowTheCurrentOrder()
{
    Desk d;
    d.folder.addOrder(1, "New", "COD");
    d.folder.addOrder(2, "New", "Credit Card by Phone");
    d.folder.addOrder(3, "New", "Remote Credit Card", {{"CARDNUM", "4111"}});
    d.open();
    QVERIFY(d.go(1));
    // Order 1 is COD, so the card button is off although the other commands for an order are on.
    // Moving to the phone order 2 is enough to switch it on.
    QVERIFY(!d.enabled("CCPopUpBtn"));
    QVERIFY(d.enabled("ActivitiesBtn"));
    QVERIFY(d.go(2));
    QVERIFY(d.enabled("CCPopUpBtn"));

    // A phone order without a card number opens Phone Payment.
    whenModal<QDialog>([](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Phone Payment"));
        QTest::keyClicks(dialog->findChild<QLineEdit *>("CardNumEdit"), "5500 0000 0000 0004");
        click(dialog, "OKBtn");
    });
    click(d.view(), "CCPopUpBtn");
    QCOMPARE(d.orders().fieldByName("CARDNUM")->asString(), QStringLiteral("5500 0000 0000 0004"));
    // The number has been posted and not just typed into a pending edit: the table is back in
    // Browse state.
    QCOMPARE(d.orders().state(), sw::store::DatasetState::Browse);

    // Once it holds a number, the same button opens the Credit Card PopUp.
    whenModal<TCCForm>([](TCCForm *form) { click(form, "DoneBtn"); });
    click(d.view(), "CCPopUpBtn");

    auto *filter = d.view()->findChild<QComboBox *>("FilterBox");
    filter->setCurrentText("Void");
    emit filter->activated(filter->currentIndex());
    // No order is void, so the list is empty and there is no current order for the buttons to act
    // on.
    QCOMPARE(d.orders().recordCount(), 0);
    for (const char *b : {"CCPopUpBtn", "ActivitiesBtn", "NotesBtn", "ProfileBtn"})
        QVERIFY2(!d.enabled(b), b);
}

void TestOrdersView::markFromTheMenuMovesToTheNeighbour()
{
    Desk d;
    for (int inv = 1; inv <= 3; ++inv)
        d.folder.addOrder(inv, "New");
    d.open();
    QVERIFY(d.go(2));
    d.prompts.answerQuestion(true);
    d.action("MarkOrderShipped")->trigger();
    QCOMPARE(d.prompts.texts(Kind::Question), QStringList{markQuestion("Shipped")});
    // Order 2 is no longer "New" and drops out of the list, leaving 1 and 3, and the cursor has to
    // land on one of them.
    QCOMPARE(d.orders().recordCount(), 2);
    QVERIFY(d.currentInv() != 2);

    // Void on a "Void" order: nothing asked, nothing changes.
    auto *filter = d.view()->findChild<QComboBox *>("FilterBox");
    filter->setCurrentText("Shipped");
    emit filter->activated(filter->currentIndex());
    // Order 2 is the sole shipped order, so it is current without a search.
    QCOMPARE(d.currentInv(), 2);
    // Forgets the question about "Shipped" recorded above, so that the count below covers the two
    // Void triggers alone.
    d.prompts.clear();
    d.prompts.answerQuestion(true);
    d.action("MarkOrderVoid")->trigger();
    // One answer is queued for two triggers. The first uses it and takes order 2 out of the
    // "Shipped" list; the second must ask nothing, which keeps the count at 1.
    d.action("MarkOrderVoid")->trigger();
    QCOMPARE(d.prompts.texts(Kind::Question).size(), 1);
}

void TestOrdersView::markAllThroughTheMenu()
{
    Desk d;
    d.folder.addOrder(1, "Shipped");
    d.folder.addOrder(2, "New");
    d.folder.addOrder(3, "Shipped");
    d.open();
    auto *filter = d.view()->findChild<QComboBox *>("FilterBox");
    filter->setCurrentText("ALL");
    emit filter->activated(kAllViewIndex);
    // The current order decides which state is marked. With order 3 current, both shipped orders
    // become "Complete", while order 2 stays "New" although the ALL view lists it too.
    QVERIFY(d.go(3));
    d.prompts.answerQuestion(true);
    d.action("MarkAllComplete")->trigger();
    // One question covers the whole batch, not one for each order.
    QCOMPARE(d.prompts.texts(Kind::WarningQuestion).size(), 1);
    QVERIFY(d.go(1));
    QCOMPARE(d.orders().fieldByName("ORDERSTATE")->asString(), QStringLiteral("Complete"));
    // Marking ALL keeps the old LASTMARKED, unlike marking a single order from the menu.
    QCOMPARE(d.orders().fieldByName("LASTMARKED")->asDateTime(), sw::test::oldMark());
    QVERIFY(d.go(2));
    QCOMPARE(d.orders().fieldByName("ORDERSTATE")->asString(), QStringLiteral("New"));
    // The main window's commands are back.
    QVERIFY(d.form->action(MainCommand::Orders)->isEnabled());
    // A busy cursor set during the batch must have been taken off again.
    QVERIFY(!QApplication::overrideCursor());
}

void TestOrdersView::receivePaymentFromThePopUpClosesItWhenTheOrderLeaves()
{
    Desk d;
    d.folder.addOrder(1, "New", "Credit Card", {{"CARDNUM", "4111111111111111"}});
    d.folder.addOrder(2, "New", "Credit Card", {{"CARDNUM", "4111111111111112"}});
    d.open();
    QVERIFY(d.go(1));

    // No to the move: the order stays and so does the pop-up.
    bool popUpStayed = false;
    whenModal<TCCForm>([&](TCCForm *form) {
        // The inner handler is registered from within the outer one, just before the click that
        // opens the payment dialog on top of the pop-up.
        whenModal<TReceivePay_Form>([](TReceivePay_Form *receive) { click(receive, "OKBtn"); });
        click(form, "ReceivePaymentBtn");
        // Read before Done is clicked, since that click closes the pop-up in any case.
        popUpStayed = form->isVisible();
        click(form, "DoneBtn");
    });
    d.prompts.answerQuestion(false);
    click(d.view(), "CCPopUpBtn");
    QVERIFY(popUpStayed);
    QCOMPARE(d.currentInv(), 1);

    // Yes: the order leaves "New" and the pop-up closes by itself.
    whenModal<TCCForm>([&](TCCForm *form) {
        whenModal<TReceivePay_Form>([](TReceivePay_Form *receive) { click(receive, "OKBtn"); });
        // Done is not clicked this time. The pop-up has to close by itself, otherwise the click on
        // CCPopUpBtn below would not return.
        click(form, "ReceivePaymentBtn");
    });
    d.prompts.answerQuestion(true);
    click(d.view(), "CCPopUpBtn");
    QCOMPARE(d.orders().recordCount(), 1);
    QCOMPARE(d.currentInv(), 2);
    // Two answers were queued, No and Yes. With none left over, both payments did ask whether to
    // move the order.
    QCOMPARE(d.prompts.unusedAnswers(), 0);
}

void TestOrdersView::changePriceCancelAndOk()
{
    Desk d;
    d.folder.addOrder(1, "New", "COD", {{"TOTAL", 25.5}});
    d.open();
    whenModal<TChangePrice>([](TChangePrice *form) {
        // The stored 25.5 is shown with two decimals.
        QCOMPARE(form->findChild<QLabel *>("CurrentTotal")->text(), QStringLiteral("25.50"));
        QTest::keyClicks(form->findChild<QLineEdit *>("NewTotal"), "9");
        click(form, "CancelBtn");
    });
    d.action("ChangePrice")->trigger();
    // The typed 9 was dropped by Cancel, so the stored total is unchanged.
    QCOMPARE(d.orders().fieldByName("TOTAL")->asMoney(), 25.5);

    whenModal<TChangePrice>([](TChangePrice *form) {
        auto *edit = form->findChild<QLineEdit *>("NewTotal");
        // Selecting all makes the typed keys replace the text in the field instead of being added
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, "12x");
        edit->clearFocus();
        // The field loses focus and then gets Return with "12x" still in it. The check at the end
        // allows one notice for the two events together.
        QTest::keyClick(edit, Qt::Key_Return);
        edit->selectAll();
        QTest::keyClicks(edit, "30.25");
        click(form, "OKBtn");
    });
    d.action("ChangePrice")->trigger();
    QCOMPARE(d.orders().fieldByName("TOTAL")->asMoney(), 30.25);
    QCOMPARE(d.prompts.texts(Kind::Notice).size(), 1);  // the letters in the price
}

void TestOrdersView::webPageShowsThePageOrNullAndPrintsToPdf()
{
    Desk d;
    d.folder.addOrder(1, "New");
    d.folder.addOrder(2, "New");
    // The page also refers to a picture on another host. The checks look at the text alone, so
    // they do not depend on that picture.
    d.folder.writePage(2, "<html><body><h1>Invoice 2</h1><p>Blue widget</p>"
                          "<img src=\"http://192.0.2.1/logo.png\"></body></html>");
    // null.html in the program folder is the page shown for an order without one of its own, here
    // order 1.
    QFile nullPage(QDir(d.folder.programFolder()).filePath("null.html"));
    QVERIFY(nullPage.open(QIODevice::WriteOnly));
    nullPage.write("<html><body><p>No page here</p></body></html>");
    nullPage.close();
    d.open();
    auto *tabs = d.view()->findChild<QTabWidget *>("OrdersTabs");
    auto *browser = d.view()->findChild<QTextBrowser *>("WebBrowser1");
    QVERIFY(d.go(1));
    tabs->setCurrentIndex(1);
    QVERIFY(browser->toPlainText().contains("No page here"));
    // Going back to the list before changing the order makes the next setCurrentIndex(1) a real
    // tab change; setting the index it already has would emit no signal.
    tabs->setCurrentIndex(0);
    QVERIFY(d.go(2));
    tabs->setCurrentIndex(1);
    QVERIFY(browser->toPlainText().contains("Blue widget"));

    const QString pdf = QDir(d.folder.programFolder()).filePath("page.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    d.view()->printPage(printer);
    QProcess text;
    // Reads the text back out of the PDF, with "-" sending it to standard output. The pdftotext
    // program must be installed: if it cannot start, waitForFinished() returns false and the test
    // fails there.
    text.start("pdftotext", {pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(printed.contains("Invoice 2") && printed.contains("Blue widget"), qPrintable(printed));

    // No null.html either: a plain line, no error.
    QFile::remove(nullPage.fileName());
    tabs->setCurrentIndex(0);
    QVERIFY(d.go(1));
    tabs->setCurrentIndex(1);
    QVERIFY(browser->toPlainText().contains("no invoice page"));
    QCOMPARE(d.prompts.texts(Kind::Error), QStringList());
}

void TestOrdersView::keyboardDeleteAsksAndSearchFinds()
{
    Desk d;
    for (int inv = 1; inv <= 5; ++inv)
        d.folder.addOrder(inv, "New");
    d.folder.addOrder(6, "New", "COD", {{"EMAIL", "Zed@Example.org"}});
    d.open();
    auto *grid = d.view()->findChild<QWidget *>("OrdersGrid");
    QVERIFY(d.go(4));
    d.prompts.answerQuestion(false);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(d.prompts.texts(Kind::WarningQuestion).size(), 1);
    // The answer was No, so all six orders are still listed.
    QCOMPARE(d.orders().recordCount(), 6);

    QTest::keyClick(grid, Qt::Key_Return);
    // Return on the grid leads to the second tab, the page of the order.
    QCOMPARE(d.view()->findChild<QTabWidget *>("OrdersTabs")->currentIndex(), 1);
    d.view()->showMainTab();

    // The grid gets the focus back first, so that the check below proves Ctrl+F moved it to the
    // search box.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    auto *search = d.view()->findChild<QLineEdit *>("SearchBox");
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, "zed@");
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(d.currentInv(), 6);
}

// Every command that changes a state, from the menu through its questions and dialogs:
// the source state, the target and whether LASTMARKED is set to now or kept. `steps`
// are the controls clicked in the dialog ("=text" chooses a template).
void TestOrdersView::stateTableThroughTheWindows_data()
{
    // The values of a row follow the order and types of these columns, and QFETCH in the test uses
    // the same names.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("questions");  // each answered Yes
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<bool>("neighbourToo");

    QTest::newRow("Mark Order") << "MarkOrderShipped" << "New" << 1 << QStringList() << "Shipped" << true << false;
    // The one row where order 8 changes along with order 7. It has no steps, as the command asks
    // its question without opening a dialog.
    QTest::newRow("Mark ALL") << "MarkAllVoid" << "Payment Received" << 1 << QStringList() << "Void" << false << true;
    QTest::newRow("Receive Payment from New") << "ReceivePaymentWizard" << "New" << 1 << QStringList{"OKBtn"}
                                              << "Payment Received" << false << false;
    // From "Shipped" the same wizard asks one question more than from "New", and it sets
    // LASTMARKED, which the row above keeps.
    QTest::newRow("Receive Payment reverts") << "ReceivePaymentWizard" << "Shipped" << 2 << QStringList{"OKBtn"}
                                             << "Payment Received" << true << false;
    QTest::newRow("Shipping Wizard") << "ShipOrderWizard" << "Payment Received" << 1 << QStringList{"OKBtn"}
                                     << "Shipped" << true << false;
    QTest::newRow("Shipping Wizard, partially, from New")
        << "ShipOrderWizard" << "New" << 2 << QStringList{"PartiallyShipped", "OKBtn"} << "Partially Shipped" << true
        << false;
    // This wizard needs a template before its OK can be used, hence the first step. From "Shipped"
    // it asks nothing; from "Void", in the next row, it asks once.
    QTest::newRow("Complete Order") << "CompleteOrderWizard" << "Shipped" << 0 << QStringList{"=Thank you", "OKBtn"}
                                    << "Complete" << false << false;
    QTest::newRow("Complete Order from Void") << "CompleteOrderWizard" << "Void" << 1
                                              << QStringList{"=Thank you", "OKBtn"} << "Complete" << false << false;
    QTest::newRow("Status Pending") << "StatusPendingWizard" << "AutoVoid" << 0 << QStringList{"OKBtn"}
                                    << "Status Pending" << true << false;
    QTest::newRow("Void Order") << "VoidThisOrder" << "Complete" << 0 << QStringList{"OKBtn"} << "Void" << true
                                << false;
}

void TestOrdersView::stateTableThroughTheWindows()
{
    QFETCH(QString, action);
    QFETCH(QString, source);
    QFETCH(int, questions);
    QFETCH(QStringList, steps);
    QFETCH(QString, target);
    QFETCH(bool, stamped);
    QFETCH(bool, neighbourToo);

    Desk d;
    // Order 7 is the one acted on. Order 8 shares its state and shows whether a command reaches
    // too far, and order 9 has a state no command here may touch.
    d.folder.addOrder(7, source);
    d.folder.addOrder(8, source);
    d.folder.addOrder(9, "Other");
    d.addTemplate("Thank you", "Thanks, %ts_name%.");
    d.open();
    d.selectView(source);
    QVERIFY(d.go(7));
    for (int i = 0; i < questions; ++i)
        d.prompts.answerQuestion(true);
    // Starts as true when no dialog is expected. Otherwise the handler has to set it, so a dialog
    // that did not appear, or a handler cut short, fails the check.
    bool dialogRan = steps.isEmpty();
    if (!steps.isEmpty()) {
        whenModal<QDialog>([&](QDialog *dialog) {
            for (const QString &step : steps) {
                // "=Thank you" chooses the template "Thank you", with mid(1) cutting off the sign;
                // "OKBtn" is clicked as a button.
                if (step.startsWith('='))
                    dialog->findChild<QComboBox *>("TemplateBox")->setCurrentText(step.mid(1));
                else
                    click(dialog, qPrintable(step));
            }
            dialogRan = true;
        });
    }
    d.action(qPrintable(action))->trigger();
    QVERIFY(dialogRan);
    // A leftover answer means that the command asked fewer questions than the row states.
    QCOMPARE(d.prompts.unusedAnswers(), 0);

    const QVariantMap order = d.stored(7);
    QCOMPARE(order.value("ORDERSTATE").toString(), target);
    if (stamped)
        QVERIFY(qAbs(order.value("LASTMARKED").toDateTime().secsTo(QDateTime::currentDateTime())) < 120);
    else
        QCOMPARE(order.value("LASTMARKED").toDateTime(), sw::test::oldMark());
    QCOMPARE(d.stored(8).value("ORDERSTATE").toString(), neighbourToo ? target : source);
    QCOMPARE(d.stored(9).value("ORDERSTATE").toString(), QStringLiteral("Other"));
    // The marked order left the list of its old state.
    QCOMPARE(d.orders().recordCount(), neighbourToo ? 0 : 1);
    QCOMPARE(d.prompts.texts(Kind::Error), QStringList());
}

void TestOrdersView::shippingWizardWritesTheBlockOfTwoRecords()
{
    Desk d;
    d.folder.addOrder(7, "Payment Received");
    d.addTemplate("Your parcel", "Hello %ts_name%\r\n%ts_shipping_info_structure%");
    d.addTemplate("Plain", "No tag here");
    d.folder.add("shipped_info.DB", {{"INV", 7}, {"IDATE", QDate(2024, 3, 5)}, {"SERVICE", "Parcel Co"},
                                     {"METHOD", "Ground"}, {"TRACKINGCODE", "PC-1"}, {"SHIPCOMMENT", "One"}});
    d.folder.add("shipped_info.DB", {{"INV", 7}, {"IDATE", QDate(2024, 3, 6)}, {"SERVICE", "Air Mail"},
                                     {"METHOD", "Express"}, {"TRACKINGCODE", "AM-2"}, {"SHIPCOMMENT", "Two"}});
    d.open();
    d.selectView("Payment Received");

    QStringList choices;
    bool stayedOpen = false;
    whenModal<TShipping_Log>([&](TShipping_Log *wizard) {
        QCOMPARE(wizard->windowTitle(), QStringLiteral("Shipping Wizard"));
        auto *box = wizard->findChild<QComboBox *>("TemplateBox");
        for (int i = 0; i < box->count(); ++i)
            choices << box->itemText(i);
        QVERIFY(wizard->findChild<QRadioButton *>("CompletelyShipped")->isChecked());
        // A template without the tag is refused while the log has records.
        box->setCurrentText("Plain");
        click(wizard, "OKBtn");
        // Read between the two clicks: the refused OK must leave the wizard open for another
        // choice.
        stayedOpen = wizard->isVisible();
        box->setCurrentText("Your parcel");
        click(wizard, "OKBtn");
    });
    d.action("ShipOrderWizard")->trigger();
    QVERIFY(stayedOpen);
    // The empty entry comes first, so a letter is optional here, and "Plain" is listed ahead of
    // "Your parcel" although it was added after it.
    QCOMPARE(choices, (QStringList{QString(), "Plain", "Your parcel"}));
    QCOMPARE(d.prompts.texts(Kind::Notice),
             (QStringList{QString::fromLatin1(kTemplateLacksShippingTag), QString::fromLatin1(kMessageAddedToOutBox)}));

    const QList<QVariantMap> letters = d.rows("outbox.DB");
    QCOMPARE(letters.size(), 1);
    const QStringList lines = letters[0].value("BODY").toString().split("\r\n");
    const QString hyphens(55, '-');
    // One line of 55 hyphens opens the block and one follows each record, so two records give
    // three such lines. The comment text stands on a line of its own below "COMMENT: ". The block
    // ends with a line break, which split() turns into the last, empty entry.
    const QStringList expected = {"Hello Buyer 7", hyphens, "DATE: " + QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat),
                                  "SERVICE: Parcel Co", "METHOD: Ground", "TRACKING: PC-1", "COMMENT: ", "One", hyphens,
                                  "DATE: " + QLocale().toString(QDate(2024, 3, 6), QLocale::ShortFormat),
                                  "SERVICE: Air Mail", "METHOD: Express", "TRACKING: AM-2", "COMMENT: ", "Two", hyphens,
                                  ""};
    QCOMPARE(lines, expected);
    // The letter is stored under the type SHIPPING, which tells it apart from other letters in the
    // OutBox.
    QCOMPARE(letters[0].value("TYPE").toString(), QStringLiteral("SHIPPING"));
    QCOMPARE(d.stored(7).value("ORDERSTATE").toString(), QStringLiteral("Shipped"));
}

// OK pressed twice while the order cannot be marked (its table refuses the write): the
// wizard says so and stays open with the row typed in its grid, and neither attempt
// leaves a letter in the OutBox; the OK after the cause is gone stores exactly one.
void TestOrdersView::shippingWizardKeepsNoLetterWhenTheMarkFails()
{
    Desk d;
    d.folder.addOrder(7, "Payment Received");
    d.addTemplate("Your parcel", "Hello %ts_name%\r\n%ts_shipping_info_structure%");
    d.open();
    d.selectView("Payment Received");
    QVERIFY(d.go(7));
    bool readOnly = true;
    // The hook runs before a row of the orders table is written, and its exception stops the
    // write. It captures the flag by reference, so the dialog handler can lift the block later
    // while the wizard is still open.
    d.orders().addBeforePost([&readOnly](sw::store::Dataset &) {
        if (readOnly)
            throw sw::store::DatasetError("The table orders.DB is read-only.");
    });

    QList<bool> openAfterOk;
    // The value -1 cannot be a real count, so a handler that stopped early is told apart from an
    // empty OutBox.
    int lettersWhileOpen = -1;
    int rowsWhileOpen = -1;
    QString typed;
    whenModal<TShipping_Log>([&](TShipping_Log *wizard) {
        auto *grid = wizard->findChild<QTableView *>("DBGrid1");
        click(wizard, "nbInsert");
        // Column 2 is "Service Used", after "Date" and "Shipping Comments".
        const QModelIndex service = grid->model()->index(0, 2);
        grid->setCurrentIndex(service);
        grid->edit(service);
        // edit() creates its editor as a child of the grid's viewport, so it is looked up there
        // and exists only after that call.
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClicks(editor, "Air Mail");
        QTest::keyClick(editor, Qt::Key_Return);
        // The typed value may reach the model after the event loop has run, so it is polled before
        // OK is clicked.
        QTRY_COMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("Air Mail"));
        wizard->findChild<QComboBox *>("TemplateBox")->setCurrentText("Your parcel");
        for (int attempt = 0; attempt < 2; ++attempt) {
            click(wizard, "OKBtn");
            openAfterOk << wizard->isVisible();
        }
        // Taken before the flag is lifted, to show what the two failed attempts left behind: no
        // letter, and the typed row still in the grid.
        lettersWhileOpen = int(d.rows("outbox.DB").size());
        rowsWhileOpen = grid->model()->rowCount();
        typed = grid->model()->index(0, 2).data().toString();
        readOnly = false;
        click(wizard, "OKBtn");
        openAfterOk << wizard->isVisible();
    });
    d.action("ShipOrderWizard")->trigger();

    // Open after both refused attempts, closed after the third OK.
    QCOMPARE(openAfterOk, (QList<bool>{true, true, false}));
    QCOMPARE(lettersWhileOpen, 0);
    QCOMPARE(rowsWhileOpen, 1);
    QCOMPARE(typed, QStringLiteral("Air Mail"));
    const QString notMarked = QString::fromLatin1(kOrderNotMarked).arg("Shipped");
    QCOMPARE(d.prompts.texts(Kind::Error), QStringList(2, QStringLiteral("The table orders.DB is read-only.")));
    // Each failed attempt gives the error of the table and then the notice that the order was not
    // marked. The notice about the OutBox comes once, from the attempt that succeeded.
    QCOMPARE(d.prompts.texts(Kind::Notice),
             (QStringList{notMarked, notMarked, QString::fromLatin1(kMessageAddedToOutBox)}));
    const QList<QVariantMap> letters = d.rows("outbox.DB");
    QCOMPARE(letters.size(), 1);
    QVERIFY(letters[0].value("BODY").toString().contains("SERVICE: Air Mail"));
    QCOMPARE(d.stored(7).value("ORDERSTATE").toString(), QStringLiteral("Shipped"));
    // Three clicks on OK stored the typed row once.
    QCOMPARE(d.rows("shipped_info.DB").size(), 1);
}

// The shipping log's grid, in the wizard and in the Shipping Log, shows each column's
// whole title (a long one such as "Shipping Comments" is not cut).
void TestOrdersView::shippingLogGridsShowTheirColumnTitles()
{
    Desk d;
    d.folder.addOrder(7, "Payment Received");
    d.addTemplate("Your parcel", "Hello %ts_name%\r\n%ts_shipping_info_structure%");
    d.folder.add("shipped_info.DB", {{"INV", 7}, {"IDATE", QDate(2024, 3, 5)}, {"SERVICE", "Parcel Co"},
                                     {"METHOD", "Ground"}, {"TRACKINGCODE", "PC-1"}, {"SHIPCOMMENT", "Left at the door"}});
    d.open();
    d.selectView("Payment Received");
    QVERIFY(d.go(7));
    for (const char *action : {"ShipOrderWizard", "ShippingLog"}) {
        QStringList titles;
        // The placeholder makes the comparison fail if the grid is not found; an empty list would
        // look like a pass.
        QStringList cut{"not looked at"};
        whenModal<QDialog>([&](QDialog *dialog) {
            if (auto *grid = dialog->findChild<QTableView *>("DBGrid1")) {
                for (int i = 0; i < grid->model()->columnCount(); ++i)
                    titles << grid->model()->headerData(i, Qt::Horizontal).toString();
                cut = cutTitles(grid);
            }
            keepPicture(dialog, action);
            // Closing without OK leaves the order in "Payment Received", so it is still current
            // for the second dialog of the loop.
            dialog->reject();
        });
        d.action(action)->trigger();
        QCOMPARE(titles, (QStringList{"Date", "Shipping Comments", "Service Used", "Method Shipped", "Tracking Number"}));
        QCOMPARE(cut, QStringList());
    }
    QCOMPARE(d.prompts.texts(Kind::Error), QStringList());
}

void TestOrdersView::completeOrderOkFollowsTheChoice()
{
    // Without any template OK never becomes usable; Cancel closes and nothing changes.
    {
        Desk d;
        d.folder.addOrder(7, "Shipped");
        d.open();
        d.selectView("Shipped");
        // Starts as true, so the check below fails if the handler did not get as far as reading
        // the button.
        bool okEnabled = true;
        whenModal<TCompleteOrderForm>([&](TCompleteOrderForm *form) {
            QCOMPARE(form->windowTitle(), QStringLiteral("Complete Order"));
            // Unlike the Shipping Wizard, this dialog adds no empty entry, so the box is really
            // empty without templates.
            QCOMPARE(form->findChild<QComboBox *>("TemplateBox")->count(), 0);
            okEnabled = form->findChild<QAbstractButton *>("OKBtn")->isEnabled();
            click(form, "CancelBtn");
        });
        d.action("CompleteOrderWizard")->trigger();
        QVERIFY(!okEnabled);
        QCOMPARE(d.stored(7).value("ORDERSTATE").toString(), QStringLiteral("Shipped"));
    }
    Desk d;
    d.folder.addOrder(7, "Shipped");
    d.addTemplate("Thank you", "Thanks");
    d.addTemplate("Welcome back", "Hello");
    d.open();
    d.selectView("Shipped");
    QList<bool> enabled;
    whenModal<TCompleteOrderForm>([&](TCompleteOrderForm *form) {
        auto *ok = form->findChild<QAbstractButton *>("OKBtn");
        auto *box = form->findChild<QComboBox *>("TemplateBox");
        QCOMPARE(box->count(), 2);  // no empty entry
        // Two templates are on offer, yet OK is off until one is picked. Index -1 clears the
        // choice and must switch OK off again.
        enabled << ok->isEnabled();
        box->setCurrentIndex(1);
        enabled << ok->isEnabled();
        box->setCurrentIndex(-1);
        enabled << ok->isEnabled();
        // F1 opens the dialog's help: it has no Help button.
        QVERIFY(!form->findChild<QAbstractButton *>("HelpBtn"));
        QTest::keyClick(form, Qt::Key_F1);
        click(form, "CancelBtn");
    });
    d.action("CompleteOrderWizard")->trigger();
    QCOMPARE(enabled, (QList<bool>{false, true, false}));
    QCOMPARE(d.prompts.texts(Kind::Help), QStringList{QString::number(kCompleteOrderTopic)});
    // Trying out templates and then cancelling must not leave a letter in the OutBox.
    QCOMPARE(d.rows("outbox.DB").size(), 0);
}

void TestOrdersView::sendLetterStartsALetterForTheOrder()
{
    Desk d;
    d.folder.addOrder(7, "New", "COD", {{"TOTAL", 42.0}});
    d.addTemplate("About your order", "Invoice %ts_invoice_number%, %ts_order_total%");
    d.open();
    QVERIFY(d.go(7));
    QString letterTo;
    QString letterBody;
    whenModal<QDialog>([&](QDialog *choose) {
        QCOMPARE(choose->objectName(), QStringLiteral("TNewMessageType"));
        choose->findChild<QComboBox *>("TemplateCombo")->setCurrentText("About your order");
        // Registered before OkButton is clicked, because the letter's window opens while that
        // click is still running.
        whenModal<QDialog>([&](QDialog *message) {
            QCOMPARE(message->objectName(), QStringLiteral("TNewMailMessage"));
            letterTo = message->findChild<QLineEdit *>("ToEdit")->text();
            // The body is read from the data module's OUTBOX table while the letter is still open,
            // so it shows the text filled in from the template before posting.
            letterBody = d.data->OUTBOX->fieldByName("BODY")->asString();
            click(message, "PostButton");
        });
        click(choose, "OkButton");
    });
    d.action("SendLetter")->trigger();
    QCOMPARE(letterTo, QStringLiteral("buyer7@example.com"));
    // The tags give the invoice number 7 and the total 42.0 with two decimals.
    QCOMPARE(letterBody, QStringLiteral("Invoice 7, 42.00"));
    const QList<QVariantMap> letters = d.rows("outbox.DB");
    QCOMPARE(letters.size(), 1);
    QCOMPARE(letters[0].value("SUBJECT").toString(), QStringLiteral("About your order"));
    // The order itself is untouched.
    QCOMPARE(d.stored(7).value("ORDERSTATE").toString(), QStringLiteral("New"));
}

// Supplies main() with a QApplication, which the widgets need, and runs the test class. The moc
// file is included below because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestOrdersView)
#include "tst_ordersview.moc"

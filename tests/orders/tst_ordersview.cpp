#include "config/settings.h"
#include "orders/orderscore.h"
#include "orders/ordertexts.h"
#include "orders/ui/orderscommands.h"
#include "orders/ui/tccform.h"
#include "orders/ui/tchangeprice.h"
#include "orders/ui/tordersview.h"
#include "orders/ui/treceivepay_form.h"
#include "shell/maincommands.h"
#include "shell/ui/mainform.h"
#include "store/dataset/dataset.h"
#include "tests/orders/ordersfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace sw::orders;
using sw::MainCommand;
using sw::RecordingPrompts;
using Kind = sw::RecordingPrompts::Kind;

namespace {

// The desk program as main() wires it, on a fixture folder, with the Orders View open.
struct Desk
{
    sw::test::OrdersFolder folder;
    sw::Settings settings;
    RecordingPrompts prompts;
    std::unique_ptr<sw::TMainForm> form;
    std::unique_ptr<sw::store::TMainDataMod> data;

    void open()
    {
        form = std::make_unique<sw::TMainForm>(prompts, settings, folder.programFolder());
        form->setEndProgram([] {});
        data = std::make_unique<sw::store::TMainDataMod>(prompts, *form);
        form->attachDataModule(*data);
        registerCommands(*form);
        form->runCommand(MainCommand::OpenDatabase);
        form->resize(1100, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->runCommand(MainCommand::Orders);
    }
    ~Desk()
    {
        form.reset();
        data.reset();
    }
    TOrdersView *view() { return form->findChild<TOrdersView *>(); }
    sw::store::Table &orders() { return *data->ORDERs; }
    int currentInv() { return int(orders().fieldByName("INV")->asInteger()); }
    QAction *action(const char *name) { return view()->findChild<QAction *>(QLatin1String(name)); }
    bool enabled(const char *button) { return view()->findChild<QAbstractButton *>(QLatin1String(button))->isEnabled(); }
    bool go(int inv)
    {
        for (bool more = orders().first(); more && !orders().eof(); more = orders().next())
            if (currentInv() == inv)
                return true;
        return false;
    }
};

// Runs `step` on the next modal dialog of type T once it is shown.
template <typename T>
void whenModal(std::function<void(T *)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(dialog);
        }
    });
    timer->start();
}

void click(QWidget *dialog, const char *button)
{
    auto *b = dialog->findChild<QAbstractButton *>(QLatin1String(button));
    QVERIFY2(b, button);
    b->click();
}

} // namespace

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
};

void TestOrdersView::initTestCase()
{
    QLocale::setDefault(QLocale::c());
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
    QCOMPARE(d.orders().recordCount(), 2);
    QVERIFY(d.form->findChild<QLabel *>("RzDBStatusPane1")->isVisibleTo(d.form.get()));

    auto *tabs = view->findChild<QTabWidget *>("OrdersTabs");
    tabs->setCurrentIndex(1);
    d.form->runCommand(MainCommand::Orders);
    QCOMPARE(d.form->mdiArea()->subWindowList().size(), 1);
    QCOMPARE(tabs->currentIndex(), 0);

    // "Custom" by hand: the message and back to "New".
    filter->setCurrentIndex(kCustomViewIndex);
    emit filter->activated(kCustomViewIndex);
    QCOMPARE(d.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kCustomReservedMessage)});
    QCOMPARE(filter->currentText(), QStringLiteral("New"));
    view->ShowCustomView("CUSTID", "102");
    QCOMPARE(filter->currentText(), QStringLiteral("Custom"));
    QCOMPARE(d.orders().recordCount(), 1);

    // The toolbar's Close asks; No keeps the window.
    d.prompts.answerQuestion(false);
    click(view, "CloseBtn");
    QCOMPARE(d.form->mdiArea()->subWindowList().size(), 1);
    d.prompts.answerQuestion(true);
    click(view, "CloseBtn");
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
    QCOMPARE(d.orders().state(), sw::store::DatasetState::Browse);

    // Once it holds a number, the same button opens the Credit Card PopUp.
    whenModal<TCCForm>([](TCCForm *form) { click(form, "DoneBtn"); });
    click(d.view(), "CCPopUpBtn");

    auto *filter = d.view()->findChild<QComboBox *>("FilterBox");
    filter->setCurrentText("Void");
    emit filter->activated(filter->currentIndex());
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
    QCOMPARE(d.orders().recordCount(), 2);
    QVERIFY(d.currentInv() != 2);

    // Void on a "Void" order: nothing asked, nothing changes.
    auto *filter = d.view()->findChild<QComboBox *>("FilterBox");
    filter->setCurrentText("Shipped");
    emit filter->activated(filter->currentIndex());
    QCOMPARE(d.currentInv(), 2);
    d.prompts.clear();
    d.prompts.answerQuestion(true);
    d.action("MarkOrderVoid")->trigger();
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
    QVERIFY(d.go(3));
    d.prompts.answerQuestion(true);
    d.action("MarkAllComplete")->trigger();
    QCOMPARE(d.prompts.texts(Kind::WarningQuestion).size(), 1);
    QVERIFY(d.go(1));
    QCOMPARE(d.orders().fieldByName("ORDERSTATE")->asString(), QStringLiteral("Complete"));
    QCOMPARE(d.orders().fieldByName("LASTMARKED")->asDateTime(), sw::test::oldMark());
    QVERIFY(d.go(2));
    QCOMPARE(d.orders().fieldByName("ORDERSTATE")->asString(), QStringLiteral("New"));
    // The main window's commands are back.
    QVERIFY(d.form->action(MainCommand::Orders)->isEnabled());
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
        whenModal<TReceivePay_Form>([](TReceivePay_Form *receive) { click(receive, "OKBtn"); });
        click(form, "ReceivePaymentBtn");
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
        click(form, "ReceivePaymentBtn");
    });
    d.prompts.answerQuestion(true);
    click(d.view(), "CCPopUpBtn");
    QCOMPARE(d.orders().recordCount(), 1);
    QCOMPARE(d.currentInv(), 2);
    QCOMPARE(d.prompts.unusedAnswers(), 0);
}

void TestOrdersView::changePriceCancelAndOk()
{
    Desk d;
    d.folder.addOrder(1, "New", "COD", {{"TOTAL", 25.5}});
    d.open();
    whenModal<TChangePrice>([](TChangePrice *form) {
        QCOMPARE(form->findChild<QLabel *>("CurrentTotal")->text(), QStringLiteral("25.50"));
        QTest::keyClicks(form->findChild<QLineEdit *>("NewTotal"), "9");
        click(form, "CancelBtn");
    });
    d.action("ChangePrice")->trigger();
    QCOMPARE(d.orders().fieldByName("TOTAL")->asMoney(), 25.5);

    whenModal<TChangePrice>([](TChangePrice *form) {
        auto *edit = form->findChild<QLineEdit *>("NewTotal");
        edit->selectAll();
        QTest::keyClicks(edit, "12x");
        edit->clearFocus();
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
    d.folder.writePage(2, "<html><body><h1>Invoice 2</h1><p>Blue widget</p>"
                          "<img src=\"http://192.0.2.1/logo.png\"></body></html>");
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
    QCOMPARE(d.orders().recordCount(), 6);

    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(d.view()->findChild<QTabWidget *>("OrdersTabs")->currentIndex(), 1);
    d.view()->showMainTab();

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    auto *search = d.view()->findChild<QLineEdit *>("SearchBox");
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, "zed@");
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(d.currentInv(), 6);
}

QTEST_MAIN(TestOrdersView)
#include "tst_ordersview.moc"

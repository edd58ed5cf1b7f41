/*
 * Tests the real main form: that command states reach buttons and menus, and that clicks and
 * triggers come back as commands. Install builds a temporary program folder with an sw.ini, then
 * the form on top of it, with RecordingPrompts answering in place of message boxes. Tests find
 * widgets by object name and actions by MainCommand, so those names are part of what is checked.
 * Child windows are added through showChild() with a role, and the active child's role drives the
 * status pane. Tests that depend on window activation show the form and wait for it to be exposed
 * first.
 */
#include "common/recordingprompts.h"
#include "config/settings.h"
#include "shell/ui/mainform.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using sw::MainCommand;
using sw::RecordingPrompts;
using sw::TMainForm;

namespace {

// A program folder whose data folder holds an sw.ini naming the store's domain.
struct Install
{
    QTemporaryDir root;
    sw::Settings settings;
    RecordingPrompts prompts;
    // Declared last so that it is destroyed first, while the prompts and settings it was given and
    // the folder on disk still exist.
    std::unique_ptr<TMainForm> form;

    Install()
    {
        QDir(root.path()).mkdir(QStringLiteral("data"));
        QFile ini(root.filePath(QStringLiteral("data/sw.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[MAINC]\r\nStoreDomain=shop.example.com\r\n");
        // The file must be complete on disk before the next line, because the form reads the
        // store's domain while it is being constructed.
        ini.close();
        form = std::make_unique<TMainForm>(prompts, settings, root.path());
    }
    QAction *action(MainCommand c) const { return form->action(c); }
};

// The texts of a menu's entries; a separator is "-", a hidden entry is put in brackets.
QStringList entries(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions()) {
        const QString text = a->isSeparator() ? QStringLiteral("-") : a->text();
        // With one hidden entry "Open" and one visible "Exit" the list is "[Open]", "Exit", so one
        // comparison covers order, text and visibility.
        out << (a->isVisible() ? text : QLatin1Char('[') + text + QLatin1Char(']'));
    }
    return out;
}

// Shows `widget` as the one child of its title, with `role`, as the subsystems' windows
// are shown.
QMdiSubWindow *addChild(TMainForm &form, QWidget *widget, const QString &title,
                        sw::ChildRole role = sw::ChildRole::Other)
{
    widget->setWindowTitle(title);
    // The factory hands over the widget that already exists. Afterwards its parent is the
    // subwindow the form wrapped around it, which the next line returns.
    form.showChild(title, role, [widget] { return widget; });
    return qobject_cast<QMdiSubWindow *>(widget->parentWidget());
}

// Runs `check` on the modal dialog the next event loop shows, then closes it by `accept`.
void onNextDialog(std::function<void(QDialog *)> check)
{
    // The zero timer fires once an event loop runs, which is the dialog's own loop when it is
    // opened modally. This function must therefore be called before the dialog is opened.
    QTimer::singleShot(0, [check] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        check(dialog);
        // Ends the dialog's loop, so the call that opened it returns to the test.
        dialog->reject();
    });
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void captionAndSize();
    void toolBarButtonsInOrder();
    void dropDownMenusOfPostOfficeAndHelp();
    void menuBarMenusWithAccessKeysAndSeparators();
    void initialEnabledStates();
    void enableMainCommandsReachesTheWidgets();
    void domainPaneShowsStoreDomain();
    void statusPaneVisibleOnlyWhileOrdersViewActive();
    void minimizeAllFollowsChildren();
    void windowMenuListsChildren();
    void exitAsksButCloseBoxDoesNot();
    void helpItemsAndAboutBox();
    void errorsOfACommandGoToTheErrorBox();
};

void TestMainForm::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Shopwarden"));
    // LoadSettings reads the user's key file; keep it inside the test.
    static QTemporaryDir config;
    // The folder is static, so it outlives this function and stays in place for the tests that
    // follow. The variable has to be set before the first Install builds a form.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void TestMainForm::captionAndSize()
{
    Install i;
    QCOMPARE(i.form->windowTitle(), QStringLiteral("Shopwarden"));
    QCOMPARE(i.form->size(), QSize(740, 487));
    // The data folder is found below the program folder passed to the constructor, in cleaned
    // form.
    QCOMPARE(i.form->dataFolder(), QDir::cleanPath(i.root.path() + QStringLiteral("/data")));
}

void TestMainForm::toolBarButtonsInOrder()
{
    Install i;
    auto *tools = i.form->findChild<QToolBar *>(QStringLiteral("MainTools"));
    QVERIFY(tools);
    QCOMPARE(tools->windowTitle(), QStringLiteral("Main Tools"));
    QCOMPARE(i.form->toolBarArea(tools), Qt::TopToolBarArea);

    QStringList captions;
    for (QAction *a : tools->actions()) {
        captions << a->text();
        auto *button = qobject_cast<QToolButton *>(tools->widgetForAction(a));
        // A separator's widget is not a QToolButton, so this also proves that the bar has none
        // between its buttons.
        QVERIFY(button);
        QCOMPARE(button->size(), QSize(65, 40));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(!a->icon().isNull());
    }
    QCOMPARE(captions, (QStringList{"Exit", "Orders", "Customers", "Affiliates", "Post Office", "Online",
                                    "To-Do", "Help"}));
}

void TestMainForm::dropDownMenusOfPostOfficeAndHelp()
{
    Install i;
    QMenu *postOffice = i.action(MainCommand::PostOffice)->menu();
    QVERIFY(postOffice);
    // No brackets here: these entries are visible from the start, even those that cannot be used
    // yet.
    QCOMPARE(entries(postOffice), (QStringList{"OutBox", "Sent Items", "New E-mail Messages", "Tessiva Templates",
                                               "Bulk Mailer"}));
    QMenu *help = i.action(MainCommand::Help)->menu();
    QVERIFY(help);
    QCOMPARE(entries(help), (QStringList{"Main Program Help Contents", "Getting Started",
                                         "Technical Support Information", "About Shopwarden"}));
    QCOMPARE(help->defaultAction(), i.action(MainCommand::HelpContents));

    auto *tools = i.form->findChild<QToolBar *>(QStringLiteral("MainTools"));
    for (MainCommand c : {MainCommand::PostOffice, MainCommand::Help}) {
        auto *button = qobject_cast<QToolButton *>(tools->widgetForAction(i.action(c)));
        // With InstantPopup a click opens the menu at once instead of triggering the button's own
        // action.
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    }
}

void TestMainForm::menuBarMenusWithAccessKeysAndSeparators()
{
    Install i;
    QStringList titles;
    for (QAction *a : i.form->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "&Options", "&Window"}));

    auto *file = i.form->findChild<QMenu *>(QStringLiteral("FileMenu"));
    // The two database entries exist but are hidden, hence the brackets; the user sees Exit alone.
    QCOMPARE(entries(file), (QStringList{"[Open Database]", "[Close Database]", "E&xit"}));

    auto *options = i.form->findChild<QMenu *>(QStringLiteral("OptionsMenu"));
    QCOMPARE(entries(options),
             (QStringList{"Vital Configs (Do These First)", "-", "&Company Information", "St&yles and Colors",
                          "&Payment Types and Credit Cards", "-", "&Taxes", "-", "Shippin&g Settings",
                          "Currency Conversion Options", "Co&upons", "All Account &Discount", "&Gift Wrapping",
                          "My &Merchant Accounts"}));
    // Positions count separators: "Vital Configs" is entry 0 and "&Taxes" is entry 6, after the
    // separators at 1 and 5. Inserting an entry above them shifts both indexes used here.
    QCOMPARE(entries(options->actions().at(0)->menu()),
             (QStringList{"&Net Connection Settings", "Orvane Location && &Web Documents",
                          "Advanced Sp&oof Prevention"}));
    QCOMPARE(entries(options->actions().at(6)->menu()), (QStringList{"State and &Regional Taxes", "S&mart Taxes"}));

    auto *window = i.form->findChild<QMenu *>(QStringLiteral("WindowMenu"));
    // Without children there is neither a window list nor the separator that would precede it.
    QCOMPARE(entries(window), QStringList{"&Minimize All"});

    // Every command has its action, found by name.
    for (int c = 0; c < sw::kMainCommandCount; ++c) {
        const QString name = i.action(MainCommand(c))->objectName();
        // findChild() returns one match, so if two actions shared a name the comparison would fail
        // for one of them.
        QVERIFY2(!name.isEmpty() && i.form->findChild<QAction *>(name) == i.action(MainCommand(c)), qPrintable(name));
    }
}

void TestMainForm::initialEnabledStates()
{
    Install i;
    auto *tools = i.form->findChild<QToolBar *>(QStringLiteral("MainTools"));
    QStringList enabled;
    for (QAction *a : tools->actions()) {
        // Asks the button rather than the action, because the button's state is what the user
        // meets.
        if (tools->widgetForAction(a)->isEnabled())
            enabled << a->text();
    }
    QCOMPARE(enabled, (QStringList{"Exit", "Help"}));
    // A menu's menuAction() is its title in the menu bar; disabling that greys the whole menu.
    QVERIFY(!i.form->findChild<QMenu *>(QStringLiteral("OptionsMenu"))->menuAction()->isEnabled());
    QVERIFY(i.form->findChild<QMenu *>(QStringLiteral("FileMenu"))->menuAction()->isEnabled());
    QVERIFY(i.action(MainCommand::FileExit)->isEnabled());
    QVERIFY(!i.action(MainCommand::MinimizeAll)->isEnabled());
    // The Help button's entries need no database, so they work from the first moment.
    for (MainCommand c : {MainCommand::HelpContents, MainCommand::GettingStarted,
                          MainCommand::TechnicalSupportInformation, MainCommand::AboutShopwarden})
        QVERIFY(i.action(c)->isEnabled());
}

void TestMainForm::enableMainCommandsReachesTheWidgets()
{
    Install i;
    auto *tools = i.form->findChild<QToolBar *>(QStringLiteral("MainTools"));
    auto buttonEnabled = [&](MainCommand c) { return tools->widgetForAction(i.action(c))->isEnabled(); };

    i.form->EnableMainCommands(true);
    QVERIFY(buttonEnabled(MainCommand::Exit));
    QVERIFY(buttonEnabled(MainCommand::PostOffice));
    QVERIFY(buttonEnabled(MainCommand::Help));
    QVERIFY(i.form->findChild<QMenu *>(QStringLiteral("OptionsMenu"))->menuAction()->isEnabled());
    // No window stands behind these yet: visible, but not usable.
    for (MainCommand c : {MainCommand::Orders, MainCommand::Customers, MainCommand::Online, MainCommand::ToDo,
                          MainCommand::Affiliates, MainCommand::OutBox, MainCommand::Coupons}) {
        QVERIFY(i.action(c)->isVisible());
        // Affiliates gets here by another way than the rest: EnableMainCommands() does not switch
        // it at all, while Orders is switched on but has no handler.
        QVERIFY(!i.action(c)->isEnabled());
    }

    i.form->EnableMainCommands(false);
    // Exit and Help go dead as well, although they were usable when the form was new.
    for (MainCommand c : {MainCommand::Exit, MainCommand::PostOffice, MainCommand::Help})
        QVERIFY(!buttonEnabled(c));
    for (const char *menu : {"FileMenu", "OptionsMenu", "WindowMenu"})
        QVERIFY(!i.form->findChild<QMenu *>(QLatin1String(menu))->menuAction()->isEnabled());

    // A later window registering its command makes the button work.
    i.form->EnableMainCommands(true);
    int opened = 0;
    i.form->commands().setHandler(MainCommand::Orders, [&] { ++opened; });
    // Registering alone updates the button; no updateMenus() or second EnableMainCommands() is
    // needed.
    QVERIFY(buttonEnabled(MainCommand::Orders));
    QTest::mouseClick(tools->widgetForAction(i.action(MainCommand::Orders)), Qt::LeftButton);
    i.form->ShowOrdersView();
    // One call comes from the click and one from ShowOrdersView(). A disabled button would have
    // ignored the click and left the count at 1.
    QCOMPARE(opened, 2);
}

void TestMainForm::domainPaneShowsStoreDomain()
{
    Install i;
    auto *domain = i.form->findChild<QLabel *>(QStringLiteral("ActiveDomain"));
    QVERIFY(domain);
    // The text is the fixed prefix followed by StoreDomain from the [MAINC] section written by
    // Install.
    QCOMPARE(domain->text(), QStringLiteral("Active Database: shop.example.com"));
    QCOMPARE(domain->palette().color(QPalette::WindowText), QColor(Qt::black));
    // The form loads the values into the settings object it was given, so the caller sees them
    // too.
    QCOMPARE(i.settings.StoreDomain, QStringLiteral("shop.example.com"));
}

void TestMainForm::statusPaneVisibleOnlyWhileOrdersViewActive()
{
    Install i;
    i.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(i.form.get()));
    auto *pane = i.form->findChild<QLabel *>(QStringLiteral("RzDBStatusPane1"));
    QVERIFY(pane);
    // isHidden() tells the pane's own state; isVisible() would also be false whenever a parent is
    // not shown.
    QVERIFY(pane->isHidden());

    QMdiSubWindow *orders = addChild(*i.form, new QWidget, QStringLiteral("Orders View"), sw::ChildRole::OrdersView);
    // A newly shown child becomes the active one, so adding the orders child is enough to bring up
    // the pane.
    QVERIFY(i.form->ordersViewActive());
    QVERIFY(!pane->isHidden());

    QMdiSubWindow *customers = addChild(*i.form, new QWidget, QStringLiteral("Customers View"), sw::ChildRole::CustomersView);
    QVERIFY(i.form->customersViewActive());
    // The orders child is still open here; losing the active place is what hides the pane.
    QVERIFY(pane->isHidden());

    i.form->mdiArea()->setActiveSubWindow(orders);
    // Checked without waiting: the pane has to follow the activation within the call itself.
    QVERIFY(!pane->isHidden());
    orders->close();
    // Closing a subwindow may be completed by later events, so this check is repeated until it
    // holds or times out.
    QTRY_VERIFY(pane->isHidden());
    customers->close();
    QTRY_VERIFY(i.form->mdiArea()->subWindowList().isEmpty());
    QVERIFY(pane->isHidden());
}

void TestMainForm::minimizeAllFollowsChildren()
{
    Install i;
    i.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(i.form.get()));
    QAction *minimizeAll = i.action(MainCommand::MinimizeAll);
    QVERIFY(!minimizeAll->isEnabled());

    QMdiSubWindow *a = addChild(*i.form, new QWidget, QStringLiteral("A"));
    QMdiSubWindow *b = addChild(*i.form, new QWidget, QStringLiteral("B"));
    // Adding a child through the form updates the menus by itself, unlike the bare command tests,
    // where updateMenus() is called by hand.
    QVERIFY(minimizeAll->isEnabled());
    minimizeAll->trigger();
    QVERIFY(a->isMinimized());
    QVERIFY(b->isMinimized());

    a->close();
    b->close();
    // The entry goes dead again only after both subwindows have left the area, which may take a
    // turn of the event loop.
    QTRY_VERIFY(!minimizeAll->isEnabled());
}

void TestMainForm::windowMenuListsChildren()
{
    Install i;
    i.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(i.form.get()));
    addChild(*i.form, new QWidget, QStringLiteral("Orders & More"));
    QMdiSubWindow *second = addChild(*i.form, new QWidget, QStringLiteral("Second"));
    auto *window = i.form->findChild<QMenu *>(QStringLiteral("WindowMenu"));
    // "&1" makes the digit the access key. The ampersand in the title is doubled, since a single
    // one would be taken for another access key and not be shown.
    QCOMPARE(entries(window), (QStringList{"&Minimize All", "-", "&1 Orders && More", "&2 Second"}));
    // Entry 3 is the second child, after Minimize All, the separator and the first child. The
    // check mark stands at the active window, here the one added last.
    QVERIFY(window->actions().at(3)->isChecked());

    window->actions().at(2)->trigger();
    // Choosing the first child's entry moves the activation away from the second.
    QVERIFY(i.form->mdiArea()->activeSubWindow() != second);
}

void TestMainForm::exitAsksButCloseBoxDoesNot()
{
    Install i;
    i.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(i.form.get()));

    // Scripted before the trigger, as the question is asked while the trigger runs. Answering No
    // must leave the form open.
    i.prompts.answerQuestion(false);
    i.action(MainCommand::FileExit)->trigger();
    QVERIFY(i.form->isVisible());
    i.prompts.answerQuestion(true);
    auto *tools = i.form->findChild<QToolBar *>(QStringLiteral("MainTools"));
    QTest::mouseClick(tools->widgetForAction(i.action(MainCommand::Exit)), Qt::LeftButton);
    // The toolbar button takes the same path as the File entry, and Yes closes the form before the
    // click returns.
    QVERIFY(!i.form->isVisible());
    // Two equal texts, one for each way of leaving tried above.
    QCOMPARE(i.prompts.texts(RecordingPrompts::Kind::Question),
             QStringList(2, QStringLiteral("Are you sure you want to exit the program?")));

    // The close box: an unscripted question would stop the test.
    i.prompts.clear();
    i.form->show();
    // close() sends the close event that the close box sends, and this way must go through without
    // a question.
    QVERIFY(i.form->close());
    QVERIFY(i.prompts.records().isEmpty());
}

void TestMainForm::helpItemsAndAboutBox()
{
    Install i;
    i.action(MainCommand::HelpContents)->trigger();
    i.action(MainCommand::GettingStarted)->trigger();
    i.action(MainCommand::TechnicalSupportInformation)->trigger();
    QCOMPARE(i.prompts.helpTopics(), (QList<int>{0, 45, 60}));

    const QString version = TMainForm::ProgramVersion();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch(),
             qPrintable(version));

    QStringList shown;
    int okButtons = 0;
    // Set up before the trigger, which does not return until the dialog is closed. The captured
    // locals are therefore still alive when the check runs.
    onNextDialog([&](QDialog *about) {
        for (const char *name : {"ProductName", "Copyright", "Version"})
            shown << about->findChild<QLabel *>(QLatin1String(name))->text();
        okButtons = int(about->findChildren<QPushButton *>().size());
        QCOMPARE(about->findChild<QDialogButtonBox *>()->standardButtons(), QDialogButtonBox::Ok);
    });
    i.action(MainCommand::AboutShopwarden)->trigger();
    // Also proves that the dialog appeared at all; the at() calls below need three entries to
    // exist.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(0), QStringLiteral("Shopwarden"));
    QVERIFY(!shown.at(1).isEmpty());
    QCOMPARE(shown.at(2), QStringLiteral("Version: ") + version);
    QCOMPARE(okButtons, 1);
}

void TestMainForm::errorsOfACommandGoToTheErrorBox()
{
    Install i;
    i.form->EnableMainCommands(true);
    i.form->commands().setHandler(MainCommand::Customers, [] { throw std::runtime_error("customers.DB is damaged."); });
    // The trigger must return normally: the form catches what the handler throws, since an
    // exception may not travel through Qt's signal delivery, and shows its text as an error.
    i.action(MainCommand::Customers)->trigger();
    QCOMPARE(i.prompts.texts(RecordingPrompts::Kind::Error), QStringList{"customers.DB is damaged."});

    // A failing Open Database leaves File usable and says what failed.
    i.prompts.clear();
    i.form->commands().setDatabase([](const QString &) -> bool { throw std::runtime_error("todo.DB: disk full."); },
                                   [] {});
    // OpenDatabase() itself passes the exception on; runCommand() is the caller that turns it into
    // a message. The exact list below shows that the INITPROC text is not added to it.
    i.form->runCommand(MainCommand::OpenDatabase);
    QCOMPARE(i.prompts.texts(RecordingPrompts::Kind::Error), QStringList{"todo.DB: disk full."});
    QVERIFY(i.action(MainCommand::FileExit)->isEnabled());
    QVERIFY(i.form->findChild<QMenu *>(QStringLiteral("FileMenu"))->menuAction()->isEnabled());
    // Everything was enabled at the start of this test, so a disabled Options menu shows that the
    // failed open really took the commands away.
    QVERIFY(!i.form->findChild<QMenu *>(QStringLiteral("OptionsMenu"))->menuAction()->isEnabled());
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"

/*
 * Drives the main window's command logic without a window. Fixture joins three parts:
 * RecordingPrompts answers and records the dialogs, Host plays the window with a plain list of
 * children and a journal, and MainCommands works between them. A test runs a command and compares
 * the journal or the prompt records with the steps it expects. Two states are kept apart: enabled
 * is the flag a command carries, while usable may also need a registered handler. Host announces
 * no changes, so the menu states follow a changed child list once updateMenus() is called.
 */
#include "common/recordingprompts.h"
#include "shell/maincommands.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using sw::MainCommand;
using sw::MainCommands;
using sw::RecordingPrompts;

// Lets the enum travel in a QVariant, which the test data columns and the recorded signal
// arguments need.
Q_DECLARE_METATYPE(MainCommand)

namespace {

// The window side of the commands: a list of children and a journal of what was asked.
struct Host : sw::MainCommandsHost
{
    struct Child
    {
        QString name;
        bool connections = false;
        bool refusesClose = false;
    };
    QList<Child> children;
    int active = -1;
    bool activeIsOrdersView = false;
    QStringList journal;
    // Counts up for on and down for off, so zero after a command means the calls were balanced.
    int cursorDepth = 0;

    int childCount() const override { return int(children.size()); }
    void closeChild(int index) override
    {
        // Written before the refusal is looked at, so the journal shows attempts, including those
        // that leave the child open. The name must also be read before removeAt() takes the entry
        // away.
        journal << QStringLiteral("close ") + children.at(index).name;
        if (!children.at(index).refusesClose)
            children.removeAt(index);
    }
    void minimizeChild(int index) override { journal << QStringLiteral("minimize ") + children.at(index).name; }
    bool childIsConnectionsWindow(int index) const override { return children.at(index).connections; }
    bool activeChildIsOrdersView() const override { return activeIsOrdersView; }
    void processEvents() override { journal << QStringLiteral("events"); }
    void setWaitCursor(bool on) override
    {
        cursorDepth += on ? 1 : -1;
        journal << (on ? QStringLiteral("cursor on") : QStringLiteral("cursor off"));
    }
    void bringToForeground() override {}
    void closeMainWindow() override { journal << QStringLiteral("close main window"); }
};

struct Fixture
{
    RecordingPrompts prompts;
    Host host;
    // Built from the two members above, so it must stay declared after them: members are
    // constructed in order of declaration and destroyed in reverse.
    MainCommands commands{prompts, host};
};

// The commands EnableMainCommands() is expected to switch. Affiliates is left out on purpose of
// the tests below, and so are entries inside the menus such as FileExit.
constexpr MainCommand kEnabledBySet[] = {
    MainCommand::Exit,   MainCommand::Orders, MainCommand::Customers, MainCommand::PostOffice,
    MainCommand::Online, MainCommand::ToDo,   MainCommand::Help,      MainCommand::FileMenu,
    MainCommand::OptionsMenu, MainCommand::WindowMenu,
};

bool inSet(MainCommand command)
{
    return std::find(std::begin(kEnabledBySet), std::end(kEnabledBySet), command) != std::end(kEnabledBySet);
}

} // namespace

class TestMainCommands : public QObject
{
    Q_OBJECT
private slots:
    void designTimeStateLetsOnlyExitAndHelpWork();

    void exitAsksAndClosesOnlyOnYes_data();
    void exitAsksAndClosesOnlyOnYes();

    void enableMainCommandsSetsExactlyItsSet_data();
    void enableMainCommandsSetsExactlyItsSet();
    void enableMainCommandsNeverTouchesAffiliates();

    void openDatabaseRunsItsStepsInOrder();
    void openDatabaseFailureShowsInitProcAndLeavesOnlyFile();
    void openDatabaseErrorStillReenablesFile();
    void closeDatabaseLeavesOnlyFile();

    void minimizeAllFollowsChildren();
    void statusPaneVisibleOnlyWhileOrdersViewActive_data();
    void statusPaneVisibleOnlyWhileOrdersViewActive();
    void closeChildrenSparesConnectionsAndResetsCursor();

    void helpItemsOpenTheirTopics();
    void laterWindowsStayDisabledUntilTheyRegister();
};

void TestMainCommands::designTimeStateLetsOnlyExitAndHelpWork()
{
    Fixture f;
    const MainCommand buttons[] = {MainCommand::Exit,       MainCommand::Orders, MainCommand::Customers,
                                   MainCommand::Affiliates, MainCommand::PostOffice, MainCommand::Online,
                                   MainCommand::ToDo,       MainCommand::Help};
    for (MainCommand c : buttons) {
        // Exit and Help start out usable; the other six buttons wait for a database or a handler.
        const bool expected = c == MainCommand::Exit || c == MainCommand::Help;
        QVERIFY2(f.commands.isUsable(c) == expected, qPrintable(sw::mainCommandCaption(c)));
    }
    QVERIFY(!f.commands.isEnabled(MainCommand::OptionsMenu));
    QVERIFY(f.commands.isUsable(MainCommand::FileMenu));
    // The entry inside the File menu works from the start, so the program can be left before a
    // database is open.
    QVERIFY(f.commands.isUsable(MainCommand::FileExit));
    QVERIFY(!f.commands.isUsable(MainCommand::MinimizeAll));
}

void TestMainCommands::exitAsksAndClosesOnlyOnYes_data()
{
    QTest::addColumn<MainCommand>("command");
    QTest::addColumn<bool>("yes");
    QTest::newRow("button, Yes") << MainCommand::Exit << true;
    QTest::newRow("button, No") << MainCommand::Exit << false;
    QTest::newRow("File menu, Yes") << MainCommand::FileExit << true;
    QTest::newRow("File menu, No") << MainCommand::FileExit << false;
}

void TestMainCommands::exitAsksAndClosesOnlyOnYes()
{
    QFETCH(MainCommand, command);
    QFETCH(bool, yes);
    Fixture f;
    // The answer has to be in place before run(), because the question is asked during that call.
    f.prompts.answerQuestion(yes);
    QVERIFY(f.commands.run(command));
    // Comparing the whole record list also proves that no second prompt appeared.
    QCOMPARE(f.prompts.records(),
             (QList<RecordingPrompts::Record>{{RecordingPrompts::Kind::Question,
                                               QStringLiteral("Are you sure you want to exit the program?")}}));
    QCOMPARE(f.host.journal.contains(QStringLiteral("close main window")), yes);
}

void TestMainCommands::enableMainCommandsSetsExactlyItsSet_data()
{
    QTest::addColumn<MainCommand>("command");
    for (int i = 0; i < sw::kMainCommandCount; ++i) {
        // The cast walks the enum by number, which needs its values to run from 0 to
        // kMainCommandCount - 1 without gaps.
        const auto c = MainCommand(i);
        QTest::newRow(qPrintable(sw::mainCommandObjectName(c))) << c;
    }
}

void TestMainCommands::enableMainCommandsSetsExactlyItsSet()
{
    QFETCH(MainCommand, command);
    for (const bool value : {false, true}) {
        Fixture f;
        // Start every command from the opposite state so a change is visible.
        for (int i = 0; i < sw::kMainCommandCount; ++i)
            f.commands.setEnabled(MainCommand(i), !value);
        // Created after the loop above, so the signals of the preparation are not counted.
        QSignalSpy changed(&f.commands, &MainCommands::commandChanged);
        f.commands.EnableMainCommands(value);
        // Example with value true: Orders starts false, is in the set, and must end true with a
        // signal. Affiliates starts false, is outside it, and must stay false without one.
        const bool expected = inSet(command) ? value : !value;
        QCOMPARE(f.commands.isEnabled(command), expected);
        bool signalled = false;
        for (const auto &args : changed)
            signalled |= args.at(0).value<MainCommand>() == command;
        // Commands outside the set must not even be announced, so listeners see no needless
        // updates.
        QCOMPARE(signalled, inSet(command));
    }
}

void TestMainCommands::enableMainCommandsNeverTouchesAffiliates()
{
    Fixture f;
    f.commands.EnableMainCommands(true);
    QVERIFY(!f.commands.isEnabled(MainCommand::Affiliates));
    QVERIFY(!f.commands.isUsable(MainCommand::Affiliates));
    // A round trip through false must not bring Affiliates to life either.
    f.commands.EnableMainCommands(false);
    f.commands.EnableMainCommands(true);
    QVERIFY(!f.commands.isUsable(MainCommand::Affiliates));
}

void TestMainCommands::openDatabaseRunsItsStepsInOrder()
{
    Fixture f;
    f.host.children = {{"first"}, {"second"}, {"third"}};
    f.commands.setDataFolder(QStringLiteral("/shop/data"));
    QStringList enabledWhenOpening;
    f.commands.setDatabase(
        [&](const QString &folder) {
            f.host.journal << QStringLiteral("open ") + folder;
            // Samples the File menu while the open is running; a name in the list would mean the
            // user could start another command meanwhile.
            if (f.commands.isEnabled(MainCommand::FileMenu))
                enabledWhenOpening << QStringLiteral("File");
            return true;
        },
        [&] { f.host.journal << QStringLiteral("close database"); });

    QVERIFY(f.commands.run(MainCommand::OpenDatabase));
    // The children go from index 2 down to 0. Pending events are handled before the old database
    // is closed and again before the new one is opened, so windows are gone before their data is.
    QCOMPARE(f.host.journal, (QStringList{"close third", "close second", "close first", "events",
                                          "close database", "events", "open /shop/data"}));
    QVERIFY(enabledWhenOpening.isEmpty());
    for (MainCommand c : kEnabledBySet)
        QVERIFY2(f.commands.isEnabled(c), qPrintable(sw::mainCommandCaption(c)));
    QVERIFY(!f.commands.isEnabled(MainCommand::Affiliates));
    // A successful open says nothing to the user.
    QVERIFY(f.prompts.records().isEmpty());
}

void TestMainCommands::openDatabaseFailureShowsInitProcAndLeavesOnlyFile()
{
    Fixture f;
    // Returning false reports a failed open without an exception; this is the path that shows the
    // INITPROC message.
    f.commands.setDatabase([](const QString &) { return false; }, [] {});
    f.commands.EnableMainCommands(true);

    f.commands.OpenDatabase();
    QCOMPARE(f.prompts.texts(RecordingPrompts::Kind::Error),
             QStringList{"Contact Orvane technical support and report that the \"data create process failed "
                         "CODE=INITPROC"});
    QCOMPARE(f.prompts.records().size(), 1);
    // Enabling everything beforehand makes the change visible: of the ten commands in the set,
    // FileMenu alone may remain enabled.
    for (MainCommand c : kEnabledBySet)
        QCOMPARE(f.commands.isEnabled(c), c == MainCommand::FileMenu);
    QVERIFY(f.commands.isUsable(MainCommand::FileExit));

    // Without a data module at all the open fails the same way.
    Fixture bare;
    bare.commands.OpenDatabase();
    QCOMPARE(bare.prompts.texts(RecordingPrompts::Kind::Error).size(), 1);
}

void TestMainCommands::openDatabaseErrorStillReenablesFile()
{
    Fixture f;
    f.commands.setDatabase([](const QString &) -> bool { throw std::runtime_error("orders.DB is damaged."); },
                           [] {});
    // The exception must leave OpenDatabase() unchanged in type; swallowing it would hide the
    // cause from the caller.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.commands.OpenDatabase());
    // The File menu is disabled while opening, so it has to be enabled again on this way out too,
    // or the user could not retry or exit by menu.
    QVERIFY(f.commands.isEnabled(MainCommand::FileMenu));
    QVERIFY(!f.commands.isEnabled(MainCommand::Exit));
    QVERIFY(!f.commands.isEnabled(MainCommand::OptionsMenu));
    // The caller shows the error; the command itself showed nothing.
    QVERIFY(f.prompts.records().isEmpty());
}

void TestMainCommands::closeDatabaseLeavesOnlyFile()
{
    Fixture f;
    f.host.children = {{"a"}, {"b"}};
    bool closed = false;
    f.commands.setDatabase([](const QString &) { return true; }, [&] { closed = true; });
    f.commands.EnableMainCommands(true);
    QVERIFY(f.commands.run(MainCommand::CloseDatabase));
    QVERIFY(closed);
    QVERIFY(f.host.children.isEmpty());
    // With children a and b the last one is closed first, as in OpenDatabase.
    QCOMPARE(f.host.journal.first(), QStringLiteral("close b"));
    for (MainCommand c : kEnabledBySet)
        QCOMPARE(f.commands.isEnabled(c), c == MainCommand::FileMenu);
}

void TestMainCommands::minimizeAllFollowsChildren()
{
    Fixture f;
    f.commands.updateMenus();
    QVERIFY(!f.commands.isUsable(MainCommand::MinimizeAll));
    // run() reports false for a command that is not usable, and leaves it undone.
    QVERIFY(!f.commands.run(MainCommand::MinimizeAll));

    f.host.children = {{"first"}, {"second"}};
    f.commands.updateMenus();
    QVERIFY(f.commands.isUsable(MainCommand::MinimizeAll));
    QVERIFY(f.commands.run(MainCommand::MinimizeAll));
    // Children are visited from the last to the first, the same direction as when closing.
    QCOMPARE(f.host.journal, (QStringList{"minimize second", "minimize first"}));

    f.host.children.clear();
    f.commands.updateMenus();
    QVERIFY(!f.commands.isUsable(MainCommand::MinimizeAll));
}

void TestMainCommands::statusPaneVisibleOnlyWhileOrdersViewActive_data()
{
    QTest::addColumn<int>("children");
    QTest::addColumn<bool>("ordersActive");
    QTest::addColumn<bool>("visible");
    QTest::newRow("no child") << 0 << false << false;
    QTest::newRow("other child active") << 2 << false << false;
    QTest::newRow("orders view active") << 2 << true << true;
}

void TestMainCommands::statusPaneVisibleOnlyWhileOrdersViewActive()
{
    QFETCH(int, children);
    QFETCH(bool, ordersActive);
    QFETCH(bool, visible);
    Fixture f;
    // Must exist before the first updateMenus(), whose signal it counts.
    QSignalSpy spy(&f.commands, &MainCommands::statusPaneVisibleChanged);
    for (int i = 0; i < children; ++i)
        f.host.children.append({QString::number(i)});
    f.host.activeIsOrdersView = ordersActive;
    f.commands.updateMenus();
    QCOMPARE(f.commands.statusPaneVisible(), visible);
    // The pane starts hidden, so the two hidden rows change nothing and give no signal; the
    // visible row gives exactly one.
    QCOMPARE(spy.size(), visible ? 1 : 0);

    // The Orders View closing hides it again.
    f.host.children.clear();
    // In the last row activeIsOrdersView is still true here, so an empty child list has to hide
    // the pane by itself.
    f.commands.updateMenus();
    QVERIFY(!f.commands.statusPaneVisible());
}

void TestMainCommands::closeChildrenSparesConnectionsAndResetsCursor()
{
    Fixture f;
    f.host.children = {{"orders"}, {"connections", true}, {"customers", false, true}, {"todo"}};
    f.commands.CloseChildWindowsExceptConnections();
    QCOMPARE(f.host.journal,
             (QStringList{"cursor on", "close todo", "close customers", "close orders", "cursor off"}));
    QCOMPARE(f.host.children.size(), 2);
    // The refusal by customers must not leave the wait cursor on.
    QCOMPARE(f.host.cursorDepth, 0);
}

void TestMainCommands::helpItemsOpenTheirTopics()
{
    Fixture f;
    QVERIFY(f.commands.run(MainCommand::HelpContents));
    QVERIFY(f.commands.run(MainCommand::GettingStarted));
    QVERIFY(f.commands.run(MainCommand::TechnicalSupportInformation));
    // The topic numbers appear in the order of the three calls above.
    QCOMPARE(f.prompts.helpTopics(), (QList<int>{0, 45, 60}));
}

void TestMainCommands::laterWindowsStayDisabledUntilTheyRegister()
{
    Fixture f;
    f.commands.EnableMainCommands(true);
    for (MainCommand c : {MainCommand::Orders, MainCommand::Customers, MainCommand::Online, MainCommand::ToDo,
                          MainCommand::OutBox, MainCommand::CompanyInformation, MainCommand::MerchantAccounts}) {
        QVERIFY2(f.commands.isEnabled(c), qPrintable(sw::mainCommandCaption(c)));
        // Enabled without a handler is not enough: these commands have nothing to open until their
        // window registers one.
        QVERIFY2(!f.commands.isUsable(c), qPrintable(sw::mainCommandCaption(c)));
    }
    // Containers are usable as soon as they are enabled.
    QVERIFY(f.commands.isUsable(MainCommand::PostOffice));
    QVERIFY(f.commands.isUsable(MainCommand::OptionsMenu));

    int shown = 0;
    // With no handler registered the call has to return without effect.
    f.commands.ShowOrdersView();
    QCOMPARE(shown, 0);
    f.commands.setHandler(MainCommand::Orders, [&] { ++shown; });
    QVERIFY(f.commands.isUsable(MainCommand::Orders));
    QVERIFY(f.commands.run(MainCommand::Orders));
    f.commands.ShowOrdersView();
    // run() and ShowOrdersView() reach the same handler, one call each.
    QCOMPARE(shown, 2);

    // Built-in commands keep their own operation.
    f.commands.setHandler(MainCommand::HelpContents, [&] { ++shown; });
    QVERIFY(f.commands.run(MainCommand::HelpContents));
    // The count stays at 2: the handler set for HelpContents is not called, although run()
    // succeeds.
    QCOMPARE(shown, 2);
}

// A core application is enough, since Host takes the place of the widgets.
QTEST_GUILESS_MAIN(TestMainCommands)
#include "tst_maincommands.moc"

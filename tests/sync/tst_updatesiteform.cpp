/*
 * Drives the connections window inside the main form against a test server and checks what the
 * user sees, which prompts come up and what reaches the server. Each test builds a Desk, opens the
 * window through the Online command and works its controls by object name. RecordingPrompts keeps
 * the prompt texts and gives the answers set beforehand. The start action returns after the
 * session has ended, so results are checked right behind it, while anything that must happen
 * during a session is put on a timer first. The server is started once and shared by the tests.
 */
#include "tests/sync/cartserverfixture.h"

#include "common/recordingprompts.h"
#include "config/settings.h"
#include "shell/ui/mainform.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "sync/httptransport.h"
#include "sync/ui/synccommands.h"
#include "sync/ui/tupdatesiteform.h"
#include "tests/support/widgetdriving.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace sw;
using namespace sw::sync;
using Kind = RecordingPrompts::Kind;

namespace {

// Used both to initialise the server and to fill the password box, so the two agree.
const QString kPassword = QStringLiteral("window_pw1");

// The desk program as main.cpp wires it, on a program folder of its own.
struct Desk
{
    // Declared first and therefore destroyed last: members go in reverse order, so the folder
    // outlives the form and the data module that work in it.
    QTemporaryDir root;
    Settings settings;
    RecordingPrompts prompts;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<store::TMainDataMod> data;

    explicit Desk(const QString &url)
    {
        // The folder and sw.ini have to exist before the form is built, since Desk does not load
        // the settings itself but hands the form an untouched Settings object and the program
        // folder.
        QDir(root.path()).mkpath("data/html");
        QFile ini(root.filePath("data/sw.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[MAINC]\r\nOrvaneManagerURL=" + url.toUtf8() + "\r\n");
        ini.close();
        form = std::make_unique<TMainForm>(prompts, settings, root.path());
        // Ending the program does nothing here, so the test process keeps running.
        form->setEndProgram([] {});
        data = std::make_unique<store::TMainDataMod>(prompts, *form);
        // The two need each other: the data module takes the form in its constructor and is then
        // attached to it, which fixes this order.
        form->attachDataModule(*data);
        registerCommands(*form);
        form->runCommand(MainCommand::OpenDatabase);
        // Drops whatever start-up recorded, so tests can compare the complete list of prompts with
        // what they caused.
        prompts.clear();
        form->show();
    }
    ~Desk()
    {
        // Child windows are closed while the data module still exists; the module then goes before
        // the form it refers to.
        form->mdiArea()->closeAllSubWindows();
        data.reset();
    }
    TUpdateSiteForm *connections()
    {
        // Goes through the command a user would run, so a second call also tests that an open
        // window is reused. The result is null if no window was opened.
        form->runCommand(MainCommand::Online);
        return form->findChild<TUpdateSiteForm *>();
    }
    int childCount() const { return int(form->mdiArea()->subWindowList().size()); }
};

template<class T>
T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    // Stops the run with the missing name, so callers can use the result without a null check.
    if (!found)
        qFatal("no child %s", name);
    return found;
}


} // namespace

class TestUpdateSiteForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensOnceWithItsControls();
    void actionTreeAndPasswordBox();
    void sessionThroughTheWindow();
    void closeAsksAndWaitsForTheSession();
    void closeStopsARunningRequest();

private:
    test::CartServerFixture m_server;
};

void TestUpdateSiteForm::initTestCase()
{
    // Static, so the folder is still there after this function returns and the later tests run.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // A fixed locale keeps locale-dependent text the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Needs the running server, so it comes after start, and resets it to a known state with the
    // test password.
    QVERIFY(m_server.adminOk({"init", "--reset", "--password", kPassword}));
}

void TestUpdateSiteForm::opensOnceWithItsControls()
{
    Desk desk(m_server.httpUrl());
    TUpdateSiteForm *window = desk.connections();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Orvane Connections"));
    // The parent is the MDI frame around the form, and the maximized state belongs to that frame.
    QVERIFY(window->parentWidget()->isMaximized());
    QCOMPARE(desk.connections(), window);
    QCOMPARE(desk.childCount(), 1);
    QCOMPARE(child<QLabel>(window, "MainLabel")->text(), QStringLiteral("No Action Selected"));
    QVERIFY(!child<QAction>(window, "Button1")->isEnabled());
    QVERIFY(child<QWidget>(window, "TransferPanel")->isHidden());
    auto *log = child<QTreeWidget>(window, "EventLog");
    QCOMPARE(log->headerItem()->text(0), QStringLiteral("Type"));
    QCOMPARE(log->headerItem()->text(1), QStringLiteral("Message"));
    QStringList captions;
    // The iterator goes depth first, a parent before its children, so the list checks the order of
    // the tree as well as its captions.
    for (QTreeWidgetItemIterator it(child<QTreeWidget>(window, "RzTreeView1")); *it; ++it)
        captions << (*it)->text(0);
    QCOMPARE(captions, (QStringList{"Get Orders & Information", "Poll Server", "Publish Options & Configurations",
                                    "Maintenance", "Lock Orvane", "Unlock Orvane", "Change Password"}));
}

void TestUpdateSiteForm::actionTreeAndPasswordBox()
{
    Desk desk(m_server.httpUrl());
    TUpdateSiteForm *window = desk.connections();
    auto *tree = child<QTreeWidget>(window, "RzTreeView1");
    auto *label = child<QLabel>(window, "MainLabel");
    auto *start = child<QAction>(window, "Button1");
    auto *pass = child<QLineEdit>(window, "PassEdit");

    sw::test::clickTreeItem(tree, "Poll Server");
    QCOMPARE(label->text(), QStringLiteral("Poll Server"));
    // A heading, not an action: clicking it leaves the earlier choice, and so the label, in place.
    sw::test::clickTreeItem(tree, "Maintenance");
    QCOMPARE(label->text(), QStringLiteral("Poll Server"));
    sw::test::clickTreeItem(tree, "Lock Orvane");
    QCOMPARE(label->text(), QStringLiteral("Lock Orvane"));

    QCOMPARE(pass->echoMode(), QLineEdit::Password);
    // A single character is enough to enable the start action, and removing it disables the action
    // again.
    QTest::keyClicks(pass, "x");
    QVERIFY(start->isEnabled());
    QTest::keyClick(pass, Qt::Key_Backspace);
    QVERIFY(!start->isEnabled());

    // Start with no action chosen: a message, nothing sent.
    Desk other(m_server.httpUrl());
    // Taken from a second desk, because the first window already has an action chosen.
    TUpdateSiteForm *fresh = other.connections();
    QTest::keyClicks(child<QLineEdit>(fresh, "PassEdit"), kPassword);
    // The server has served other tests, so the count is compared with its value before the click
    // rather than with zero.
    const int before = int(m_server.requests().size());
    child<QAction>(fresh, "Button1")->trigger();
    QCOMPARE(other.prompts.texts(Kind::Notice), QStringList{"No action was selected from the action list."});
    QCOMPARE(int(m_server.requests().size()), before);
}

void TestUpdateSiteForm::sessionThroughTheWindow()
{
    Desk desk(m_server.httpUrl());
    // Two orders numbered from 2001 explain the "2001 Data Record" line and the record count of 2
    // checked below.
    QVERIFY(m_server.adminOk({"seed", "--orders", "2", "--first-inv", "2001"}));
    // An unrelated child window, there to be closed when the session starts: two children become
    // one.
    auto *other = desk.form->mdiArea()->addSubWindow(new QWidget);
    other->show();
    TUpdateSiteForm *window = desk.connections();
    sw::test::clickTreeItem(child<QTreeWidget>(window, "RzTreeView1"), "Get Orders & Information");
    QTest::keyClicks(child<QLineEdit>(window, "PassEdit"), kPassword);

    QList<bool> ordersEnabled;
    // Samples the Orders command at each change of the running state. One session changes it
    // twice, on start and on end, hence two entries.
    connect(&window->session(), &SiteSession::runningChanged, this, [&] {
        ordersEnabled << desk.form->commands().isEnabled(MainCommand::Orders);
    });
    child<QAction>(window, "Button1")->trigger();

    QCOMPARE(desk.prompts.records(), {});
    QCOMPARE(desk.childCount(), 1);  // the other child was closed before the session
    QCOMPARE(ordersEnabled, (QList<bool>{true, true}));
    QVERIFY(desk.form->commands().isEnabled(MainCommand::Orders));
    auto *log = child<QTreeWidget>(window, "EventLog");
    QVERIFY(log->topLevelItemCount() > 5);
    QCOMPARE(log->topLevelItem(0)->text(0), QStringLiteral("Notice"));
    QVERIFY(log->topLevelItem(0)->text(1).startsWith("Starting Session: "));
    // The last argument picks the column to search; column 1 holds the message and column 0 the
    // type.
    QVERIFY(!log->findItems("2001 Data Record", Qt::MatchExactly, 1).isEmpty());
    const auto cleaned = log->findItems("Site cleaned up and unlocked.", Qt::MatchExactly, 1);
    QCOMPARE(cleaned.size(), 1);
    QCOMPARE(cleaned.first()->text(0), QStringLiteral("Important"));
    QVERIFY(child<QWidget>(window, "TransferPanel")->isHidden());
    QCOMPARE(child<QLabel>(window, "TransferState")->text(), QStringLiteral("0"));
    QVERIFY(child<QAction>(window, "Button1")->isEnabled());
    QVERIFY(child<QAction>(window, "CloseButton")->isEnabled());
    // The orders reached the local table, not just the log.
    QCOMPARE(desk.data->ORDERs->recordCount(), 2);
}

void TestUpdateSiteForm::closeAsksAndWaitsForTheSession()
{
    Desk desk(m_server.httpUrl());
    TUpdateSiteForm *window = desk.connections();
    sw::test::clickTreeItem(child<QTreeWidget>(window, "RzTreeView1"), "Poll Server");
    QTest::keyClicks(child<QLineEdit>(window, "PassEdit"), kPassword);

    // The window's close box during a request: the window stays until the session ends.
    window->session().transport().setTimeout(std::chrono::seconds(2));
    QVERIFY(m_server.adminOk({"hang", "poll_server", "--seconds", "30"}));
    // Both flags start as true, so the test also fails if the timer does not fire.
    bool closedDuringSession = true;
    bool mainClosedDuringSession = true;
    QTimer::singleShot(300, window, [&] {
        closedDuringSession = window->parentWidget()->close();
        mainClosedDuringSession = desk.form->close();
    });
    child<QAction>(window, "Button1")->trigger();
    QVERIFY(!closedDuringSession);
    QVERIFY(!mainClosedDuringSession);
    QVERIFY(desk.form->isVisible());
    // The one error is the timeout.
    QCOMPARE(desk.prompts.texts(Kind::Error).size(), 1);
    QVERIFY(desk.prompts.texts(Kind::Error).first().contains("did not answer within 2 seconds"));
    QCOMPARE(desk.childCount(), 1);

    // The Close button asks; No keeps the window, Yes closes it and empties the password.
    desk.prompts.answerQuestion(false);
    child<QAction>(window, "CloseButton")->trigger();
    QCOMPARE(desk.prompts.texts(Kind::Question),
             QStringList{"Are you sure you want to close the Connections window?"});
    QCOMPARE(desk.childCount(), 1);
    desk.prompts.answerQuestion(true);
    // Becomes null when the window is deleted. Deletion may need the event loop, so QTRY_VERIFY
    // keeps processing events until it has happened.
    QPointer<TUpdateSiteForm> guard(window);
    child<QAction>(window, "CloseButton")->trigger();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(desk.childCount(), 0);
}

void TestUpdateSiteForm::closeStopsARunningRequest()
{
    Desk desk(m_server.httpUrl());
    TUpdateSiteForm *window = desk.connections();
    sw::test::clickTreeItem(child<QTreeWidget>(window, "RzTreeView1"), "Poll Server");
    QTest::keyClicks(child<QLineEdit>(window, "PassEdit"), kPassword);
    // No short timeout is set this time: the request has to end through the stop, not by running
    // out.
    QVERIFY(m_server.adminOk({"hang", "poll_server", "--seconds", "60"}));

    // No keeps the request running; Yes stops it, and the window goes once the session
    // has ended.
    bool closeEnabled = false;
    QPointer<TUpdateSiteForm> guard(window);
    QTimer::singleShot(300, window, [&] {
        closeEnabled = child<QAction>(window, "CloseButton")->isEnabled();
        desk.prompts.answerQuestion(false);
        child<QAction>(window, "CloseButton")->trigger();
        // Checked between the two answers, to show that No left the session alone.
        QVERIFY(window->session().running());
        desk.prompts.answerQuestion(true);
        child<QAction>(window, "CloseButton")->trigger();
    });
    child<QAction>(window, "Button1")->trigger();
    QVERIFY(closeEnabled);
    QCOMPARE(desk.prompts.texts(Kind::Question),
             (QStringList{"A session is running. Stop it and close the Connections window?",
                          "A session is running. Stop it and close the Connections window?"}));
    // Stopping is reported once, with a text of its own and not as a timeout.
    QCOMPARE(desk.prompts.texts(Kind::Error),
             QStringList{"The request to the site was stopped before it ended."});
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(desk.childCount(), 0);
}

QTEST_MAIN(TestUpdateSiteForm)
#include "tst_updatesiteform.moc"

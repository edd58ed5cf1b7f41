/*
 * Checks how opening and closing the database drives the main window: which menus and commands are
 * enabled, which prompts are recorded and what the status label shows. Each test builds a Desk
 * over its own temporary folder, sends commands through the form, and reads the outcome from the
 * prompts, the widgets, the tables and the files on disk. The form has to exist before the data
 * module, which takes a reference to it and is then attached back to the form.
 */
#include "common/recordingprompts.h"
#include "config/settings.h"
#include "shell/ui/mainform.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using sw::MainCommand;
using sw::RecordingPrompts;
using sw::TMainForm;
using sw::store::TMainDataMod;

namespace {

const QString kInitProc = QStringLiteral(
    "Contact Orvane technical support and report that the \"data create process failed CODE=INITPROC");

// A program folder with an empty data folder, its main window and data module wired as
// the program wires them.
struct Desk
{
    QTemporaryDir root;
    sw::Settings settings;
    RecordingPrompts prompts;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainDataMod> data;
    int endCalls = 0;

    Desk()
    {
        QDir(root.path()).mkdir(QStringLiteral("data"));
        form = std::make_unique<TMainForm>(prompts, settings, root.path());
        form->setEndProgram([this] { ++endCalls; });
        data = std::make_unique<TMainDataMod>(prompts, *form);
        form->attachDataModule(*data);
    }
    // Runs before the members are destroyed, so the data module goes while the form it refers to
    // still exists, whatever the member order.
    ~Desk() { data.reset(); }
    QString dataFile(const QString &name) const { return QDir(form->dataFolder()).filePath(name); }
    // The name must be the object name of an existing menu, because the result of findChild is
    // used directly.
    bool menuEnabled(const char *name) const
    {
        return form->findChild<QMenu *>(QLatin1String(name))->menuAction()->isEnabled();
    }
};

} // namespace

class TestMainFormData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void emptyFolderOpensWithEveryCommand();
    void damagedTableShowsInitProcAndLeavesOnlyFile();
    void statusPaneShowsTheCurrentOrdersStatus();
};

void TestMainFormData::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    // Static, so the folder stays on disk after this slot returns and serves the tests that run
    // later.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void TestMainFormData::emptyFolderOpensWithEveryCommand()
{
    Desk desk;
    desk.form->runCommand(MainCommand::OpenDatabase);
    QCOMPARE(desk.prompts.texts(RecordingPrompts::Kind::Error), QStringList());
    QCOMPARE(desk.prompts.texts(RecordingPrompts::Kind::Notice).size(), 1);
    QVERIFY(QFile::exists(desk.dataFile(QStringLiteral("customers.DB"))));
    QVERIFY(desk.data->ORDERs->isActive());

    for (MainCommand c : {MainCommand::Exit, MainCommand::PostOffice, MainCommand::Help})
        QVERIFY(desk.form->action(c)->isEnabled());
    QVERIFY(!desk.form->action(MainCommand::Affiliates)->isEnabled());
    for (const char *menu : {"FileMenu", "OptionsMenu", "WindowMenu"})
        QVERIFY(desk.menuEnabled(menu));

    desk.form->runCommand(MainCommand::CloseDatabase);
    QVERIFY(!desk.data->ORDERs->isActive());
    QVERIFY(desk.menuEnabled("FileMenu"));
    QVERIFY(!desk.menuEnabled("OptionsMenu"));
    // Exit and FileExit are separate commands: a close turns the first off and leaves the second
    // usable.
    QVERIFY(!desk.form->action(MainCommand::Exit)->isEnabled());
    QVERIFY(desk.form->action(MainCommand::FileExit)->isEnabled());
}

void TestMainFormData::damagedTableShowsInitProcAndLeavesOnlyFile()
{
    // A fixed pattern rather than random bytes, so the file can be compared at the end: byte 1 is
    // 7919 % 251 = 138, byte 2 is 25, and the sequence repeats every 251 bytes.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);

    Desk desk;
    // The first open creates the tables and the close releases them, so one file can then be
    // damaged in a folder that already has its tables.
    desk.form->runCommand(MainCommand::OpenDatabase);
    desk.form->runCommand(MainCommand::CloseDatabase);
    {
        QFile file(desk.dataFile(QStringLiteral("customers.DB")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    // Closing left the menus disabled. Enabling them again means the disabled state checked below
    // comes from the failed open.
    desk.form->EnableMainCommands(true);
    desk.prompts.clear();

    desk.form->runCommand(MainCommand::OpenDatabase);
    // The engine's own sentence first, then the INITPROC error.
    const auto records = desk.prompts.records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).kind, RecordingPrompts::Kind::Notice);
    QVERIFY(records.at(0).text.contains(QLatin1String("customers"), Qt::CaseInsensitive));
    QCOMPARE(records.at(1), (RecordingPrompts::Record{RecordingPrompts::Kind::Error, kInitProc}));

    QVERIFY(desk.menuEnabled("FileMenu"));
    QVERIFY(desk.form->action(MainCommand::FileExit)->isEnabled());
    QVERIFY(!desk.menuEnabled("OptionsMenu"));
    QVERIFY(!desk.menuEnabled("WindowMenu"));
    for (MainCommand c : {MainCommand::Exit, MainCommand::PostOffice, MainCommand::Help})
        QVERIFY(!desk.form->action(c)->isEnabled());
    QCOMPARE(desk.endCalls, 0);

    // The failed open must leave the damaged file byte for byte as it was.
    QFile file(desk.dataFile(QStringLiteral("customers.DB")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == garbage);
}

void TestMainFormData::statusPaneShowsTheCurrentOrdersStatus()
{
    Desk desk;
    desk.form->runCommand(MainCommand::OpenDatabase);
    QVERIFY(desk.data->ORDERs->isActive());
    auto *pane = desk.form->findChild<QLabel *>(QStringLiteral("RzDBStatusPane1"));
    QCOMPARE(pane->text(), QString());

    sw::store::Table *orders = desk.data->ORDERs;
    sw::store::Table *stats = desk.data->ORDER_STATS;
    orders->append();
    orders->fieldByName(QStringLiteral("INV"))->setInteger(7);
    QVERIFY(orders->post());
    // The status row is added after the order is posted, and the pane picks up INFSTRING while the
    // form is still not shown.
    stats->append();
    stats->fieldByName(QStringLiteral("INFSTRING"))->setString(QStringLiteral("Payment received"));
    QVERIFY(stats->post());
    QCOMPARE(pane->text(), QStringLiteral("Payment received"));

    // Shown only while the Orders View is the active child.
    desk.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(desk.form.get()));
    QVERIFY(pane->isHidden());
    // A plain QWidget is enough: the pane reacts to the name and role the child is shown under,
    // not to its content.
    desk.form->showChild(QStringLiteral("TOrdersView"), sw::ChildRole::OrdersView, [] { return new QWidget; });
    QVERIFY(!pane->isHidden());

    // Open Database closes every child first, and the pane with it.
    desk.form->runCommand(MainCommand::OpenDatabase);
    // Waits with the event loop running, since a closed subwindow may leave the list a little
    // later.
    QTRY_VERIFY(desk.form->mdiArea()->subWindowList().isEmpty());
    QVERIFY(pane->isHidden());

    desk.form->runCommand(MainCommand::CloseDatabase);
    QCOMPARE(pane->text(), QString());
}

QTEST_MAIN(TestMainFormData)
#include "tst_mainformdata.moc"

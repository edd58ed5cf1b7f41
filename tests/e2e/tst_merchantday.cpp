// A merchant's day through the real windows, in order: retrieve the new orders over
// HTTPS, work one of them, publish a changed setting, and check the folder afterwards
// with the repair utility's run. Each step asserts what the merchant would see.
//
// With SW_GUIDE_SHOTS set to a folder, each step also saves a picture of the window the
// merchant is looking at there (scripts/guide-shots.sh, for the guide in docs/).

#include "tests/sync/cartserverfixture.h"

#include "common/recordingprompts.h"
#include "config/settings.h"
#include "mail/ui/mailcommands.h"
#include "orders/ui/orderscommands.h"
#include "orders/ui/tordersview.h"
#include "orders/ui/treceivepay_form.h"
#include "repair/consolerun.h"
#include "settings/ui/settingscommands.h"
#include "shell/maincommands.h"
#include "shell/ui/mainform.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "sync/httptransport.h"
#include "sync/sitesession.h"
#include "sync/ui/synccommands.h"
#include "sync/ui/tupdatesiteform.h"
#include "todo/ui/todocommands.h"
#include "tests/support/widgetdriving.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using namespace sw;
using Kind = RecordingPrompts::Kind;

using sw::test::whenModal;

namespace {

const QString kPassword = QStringLiteral("day_pw1");

void shot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("SW_GUIDE_SHOTS");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

template <typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}



// The desk program wired as main() wires it, on a program folder of its own.
struct Desk
{
    QTemporaryDir root;
    Settings settings;
    RecordingPrompts prompts;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<store::TMainDataMod> data;

    QString programFolder() const { return root.path(); }
    QString dataFolder() const { return root.filePath(QStringLiteral("data")); }

    void open(const QString &siteUrl)
    {
        QDir(root.path()).mkpath(QStringLiteral("data/html"));
        QFile ini(root.filePath(QStringLiteral("data/sw.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[MAINC]\r\nOrvaneManagerURL=" + siteUrl.toUtf8() + "\r\n");
        ini.close();
        form = std::make_unique<TMainForm>(prompts, settings, root.path());
        form->setEndProgram([] {});
        data = std::make_unique<store::TMainDataMod>(prompts, *form);
        form->attachDataModule(*data);
        sync::registerCommands(*form);
        settings::registerCommands(*form);
        orders::registerCommands(*form);
        mail::registerCommands(*form);
        todo::registerCommands(*form);
        form->runCommand(MainCommand::OpenDatabase);
        prompts.clear();
        form->resize(1200, 800);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    ~Desk()
    {
        if (form)
            form->mdiArea()->closeAllSubWindows();
        data.reset();
        form.reset();
    }

    // Runs one action of the Connections window, as the merchant does: pick it in the
    // tree, type the password, press Start Session.
    sync::TUpdateSiteForm *runSiteAction(const QString &caption, const QList<QSslCertificate> &authority)
    {
        form->runCommand(MainCommand::Online);
        auto *window = form->findChild<sync::TUpdateSiteForm *>();
        if (!window)
            return nullptr;
        window->session().transport().setCaCertificates(authority);
        sw::test::clickTreeItem(child<QTreeWidget>(window, "RzTreeView1"), caption);
        auto *password = child<QLineEdit>(window, "PassEdit");
        password->clear();
        QTest::keyClicks(password, kPassword);
        child<QAction>(window, "Button1")->trigger();
        return window;
    }
};

} // namespace

class TestMerchantDay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aDayInTheShop();

private:
    test::CartServerFixture m_server;
};

void TestMerchantDay::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("TZ", "UTC");
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_server.adminOk({"init", "--reset", "--password", kPassword}));
    QVERIFY(m_server.adminOk({"seed", "--orders", "4", "--first-inv", "7001"}));
}

void TestMerchantDay::aDayInTheShop()
{
    Desk desk;
    desk.open(m_server.httpsUrl());
    if (QTest::currentTestFailed())
        return;

    // Morning: the new orders come in over HTTPS.
    sync::TUpdateSiteForm *connections = desk.runSiteAction(QStringLiteral("Get Orders & Information"),
                                                            m_server.caCertificates());
    QVERIFY(connections);
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList());
    auto *log = child<QTreeWidget>(connections, "EventLog");
    QCOMPARE(log->findItems(QStringLiteral("Site cleaned up and unlocked."), Qt::MatchExactly, 1).size(), 1);
    store::Table &orders = *desk.data->ORDERs;
    QCOMPARE(orders.recordCount(), 4);
    int newOrders = 0;  // the site may have marked some already
    for (bool more = orders.first(); more && !orders.eof(); more = orders.next())
        newOrders += orders.fieldByName("ORDERSTATE")->asString().compare(QStringLiteral("new"), Qt::CaseInsensitive) == 0;
    QVERIFY(newOrders > 0);
    shot(desk.form.get(), QStringLiteral("01-connections"));
    connections->parentWidget()->close();

    // The Orders View opens on the new orders.
    desk.form->runCommand(MainCommand::Orders);
    auto *view = desk.form->findChild<orders::TOrdersView *>();
    QVERIFY(view);
    QCOMPARE(child<QComboBox>(view, "FilterBox")->currentText(), QStringLiteral("New"));
    QCOMPARE(orders.recordCount(), newOrders);
    QVERIFY(orders.first());
    shot(desk.form.get(), QStringLiteral("02-orders-view"));

    // A payment arrives for the first order: the Receive Payment wizard marks it.
    bool receiveShown = false;
    whenModal<orders::TReceivePay_Form>([&](orders::TReceivePay_Form *receive) {
        receiveShown = true;
        shot(receive, QStringLiteral("03-receive-payment"));
        child<QAbstractButton>(receive, "OKBtn")->click();
    });
    desk.prompts.answerQuestion(true);  // move it to "Payment Received"
    child<QAction>(view, "ReceivePaymentWizard")->trigger();
    QVERIFY(receiveShown);
    QCOMPARE(orders.recordCount(), newOrders - 1);  // it left the "New" list
    QCOMPARE(desk.prompts.unusedAnswers(), 0);
    view->parentWidget()->close();

    // Afternoon: a store setting changes and the configuration is published.
    bool companyShown = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        companyShown = true;
        child<QLineEdit>(dialog, "CompanyName")->setText(QStringLiteral("Blue Heron Crafts"));
        shot(dialog, QStringLiteral("04-company-information"));
        child<QAbstractButton>(dialog, "OKBtn")->click();
    });
    desk.form->runCommand(MainCommand::CompanyInformation);
    QVERIFY(companyShown);
    QCOMPARE(desk.settings.CompanyName, QStringLiteral("Blue Heron Crafts"));
    desk.prompts.answerQuestion(true); // send what the preview lists
    connections = desk.runSiteAction(QString::fromLatin1(sync::kPublishAction), m_server.caCertificates());
    QVERIFY(connections);
    QVERIFY(desk.prompts.texts(Kind::Question).last().contains(QStringLiteral("first publish")));
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList());
    const QList<QByteArray> bodies = m_server.requests(QStringLiteral("genconfigs"));
    QCOMPARE(bodies.size(), 1);
    QVERIFY(bodies.first().contains("CONFIG_company_name=Blue+Heron+Crafts&"));
    shot(desk.form.get(), QStringLiteral("05-published"));
    connections->parentWidget()->close();

    // Evening: the program closes and the repair utility finds every table sound.
    const QString dataFolder = desk.dataFolder();
    desk.form->mdiArea()->closeAllSubWindows();
    desk.data->CloseDatabase();
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int exitCode = repair::runConsole(dataFolder, outStream, errStream);
    QVERIFY2(exitCode == 0, qPrintable(out + err));
}

QTEST_MAIN(TestMerchantDay)
#include "tst_merchantday.moc"

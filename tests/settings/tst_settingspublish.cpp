/*
 * Drives the settings dialogs through their named child widgets, then publishes through a
 * sync::SiteSession to a local cart server, whose recorded requests the tests check. Each test
 * builds a Desk, a temporary program folder with open tables, and lets the OK button of each
 * dialog store what was typed. One test compares the request body with the typed values; the other
 * follows the publish question and the copy kept in the data folder through accepted, cancelled
 * and refused publishes. Both tests share the server, so its request count carries over.
 */
#include "tests/support/fakemaindatahost.h"
#include "tests/support/fakesessionfrontend.h"
#include "tests/sync/cartserverfixture.h"

#include "common/recordingprompts.h"
#include "common/ui/widgetprompts.h"
#include "config/settings.h"
#include "settings/paymentoptions.h"
#include "settings/ui/tallaccountdiscount.h"
#include "settings/ui/tbasicshipform.h"
#include "settings/ui/tcompanyinfoform.h"
#include "settings/ui/tgiftoptionsform.h"
#include "settings/ui/toptions_cc_form.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "sync/eventlog.h"
#include "sync/publishpreview.h"
#include "sync/sitesession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace sw;

namespace {

const QString kPassword = QStringLiteral("secret9");

using Host = sw::test::FakeMainDataHost;

class FrontEnd : public sync::SessionFrontEnd
{
public:
    void clearLog() override {}
    void addLogRow(const sync::LogRow &) override {}
    void setSessionRunning(bool) override {}
    void setTransferPanelVisible(bool) override {}
    void setTransferState(const QString &) override {}
    std::optional<QString> askNewPassword() override { return std::nullopt; }
    void clearPassword() override {}
    void processEvents() override {}
};

// Finds a dialog's widget by object name and type. A missing name or a widget of another type ends
// the program through qFatal, so callers use the pointer without a null check.
template<class T>
T *child(QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// A program folder with its data folder and open tables, the settings the main window
// holds (pointing at the cart server) and the prompts.
struct Desk
{
    // mkpath creates program, program/data and program/data/html in one call, so the folders exist
    // before the tables open. The result of opening goes into a member, because QVERIFY here would
    // only leave the constructor and the test would run on.
    explicit Desk(const QString &serverUrl)
    {
        QDir().mkpath(data + "/html");
        settings.OrvaneManagerURL = serverUrl;
        opened = module.OpenDatabase(data);
        prompts.clear();
    }

    // Members are initialised in this order: program and data need root, and module needs prompts
    // and host. Destruction runs the other way, so the tables go before the folder is removed.
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString data = root.filePath("program/data");
    Settings settings;
    RecordingPrompts prompts;
    Host host;
    store::TMainDataMod module{prompts, host};
    bool opened = false;
};

// With SW_SHOT_DIR set, keeps a picture of the question as the desk asks it.
void keepPicture(const QString &question, const char *name)
{
    const QString folder = qEnvironmentVariable("SW_SHOT_DIR");
    if (folder.isEmpty())
        return;
    WidgetPrompts shown;
    // Armed before question(), which holds the test until the dialog is answered. After 300 ms the
    // lambda grabs the modal dialog and rejects it, and that answer lets the call return.
    QTimer::singleShot(300, [&] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            box->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + ".png"));
            box->reject();
        }
    });
    shown.question(question);
}

} // namespace

// The merchant changes settings in the dialogs, then publishes: the body the cart
// receives carries what each dialog's OK stored.
class TestSettingsPublish : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Must run before the preview test: it expects exactly one genconfigs request on the shared
    // server, and Qt Test runs the slots in the order they are declared.
    void publishedBodyReflectsTheDialogs();
    void previewShowsWhatChangedSinceTheLastPublish();

private:
    test::CartServerFixture m_server;
};

void TestSettingsPublish::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_server.adminOk({"init", "--password", kPassword}));
}

void TestSettingsPublish::publishedBodyReflectsTheDialogs()
{
    Desk desk(m_server.httpUrl());
    QVERIFY(desk.opened);
    const QString &program = desk.program;
    const QString &data = desk.data;
    Settings &settings = desk.settings;
    RecordingPrompts &prompts = desk.prompts;
    store::TMainDataMod &module = desk.module;
    // Starts on so that the gift dialog's effect can be seen: turning gift mode on has to publish
    // CONFIG_combine_items=0.
    settings.CombineItems = true;

    {
        settings::TBasicShipForm form(prompts, settings, data, module);
        // With the basic method in force 20 is taken as a percentage and stored as 0.20, which the
        // body carries as 0%2E20.
        child<QLineEdit>(form, "BasicPercentEdit")->setText("20");
        child<QLineEdit>(form, "BasicBaseEdit")->setText("4.5");
        child<QAbstractButton>(form, "UPSCheck")->click();
        child<QLineEdit>(form, "UPSPasswordEdit")->setText("p&ss word");
        // The weight row goes straight into the module's table rather than through a widget.
        // Weight 2 and fee 7.5 become 2^7.50:SHIPIT: in the body, percent-encoded as
        // 2%5E7%2E50%3ASHIPIT%3A.
        store::Table &weights = *module.ShipIt;
        weights.append();
        weights.fieldByName("WEIGHT")->setInteger(2);
        weights.fieldByName("FEE")->setMoney(7.5);
        child<QAbstractButton>(form, "OKBtn")->click();
    }
    {
        settings::TOPTIONS_CC_FORM form(prompts, settings, data);
        child<QLineEdit>(form, "CardEdit")->setText("Visa");
        child<QAbstractButton>(form, "AddBtn")->click();
        child<QAbstractButton>(form, "CodOrdersCheck")->click();
        child<QLineEdit>(form, "CodFeeEdit")->setText("7.25");
        child<QAbstractButton>(form, "OKBtn")->click();
    }
    {
        settings::TGiftOptionsForm form(prompts, settings, data, module);
        child<QAbstractButton>(form, "GiftModeCheck")->click();
        child<QAbstractButton>(form, "DoneBtn")->click();
    }
    {
        settings::TAllAccountDiscount form(prompts, settings, data);
        child<QLineEdit>(form, "DiscountEdit")->setText("5");
        child<QAbstractButton>(form, "OKBtn")->click();
    }
    {
        settings::TCompanyInfoForm form(prompts, settings, data);
        child<QLineEdit>(form, "CompanyName")->setText("Blue Heron Crafts");
        child<QAbstractButton>(form, "OKBtn")->click();
    }
    QCOMPARE(prompts.records(), {});

    // Published from the settings as a restart reads them back.
    Settings reread;
    RecordingPrompts quiet;
    LoadSettings(reread, program, data, quiet);
    reread.OrvaneManagerURL = m_server.httpUrl();
    FrontEnd frontEnd;
    sync::SiteSession session(prompts, reread, module, frontEnd, program, data);
    session.setPassword(kPassword);
    QVERIFY(session.RunSession(QString::fromLatin1(sync::kPublishAction)));
    const QList<QByteArray> bodies = m_server.requests("genconfigs");
    QCOMPARE(bodies.size(), 1);
    const QByteArray body = bodies.first();
    // The ampersands on both sides pin the whole name and value, so 7%2E25 cannot match a longer
    // number. A pair that opens the body has no ampersand before it, hence the second test with
    // the first character cut off.
    for (const QByteArray &pair : {
             QByteArray("&cccard=Visa&"),
             QByteArray("&CONFIG_accept_cod=1&"),
             QByteArray("&CONFIG_codfee=7%2E25&"),
             QByteArray("&CONFIG_basic_base=4%2E50&"),
             QByteArray("&CONFIG_basic_percentage=0%2E20&"),
             QByteArray("&CONFIG_go_gift=1&"),
             QByteArray("&CONFIG_combine_items=0&"),
             QByteArray("&CONFIG_all_account_discount=0.05&"),
             QByteArray("&CONFIG_company_name=Blue+Heron+Crafts&"),
             QByteArray("&CONFIG_useups=1&"),
             QByteArray("&CONFIG_ups_password=p%26ss+word&"),
             QByteArray("&shipitstring=2%5E7%2E50%3ASHIPIT%3A&"),
         })
        QVERIFY2(body.contains(pair) || body.startsWith(pair.mid(1)), pair.constData());
}

void TestSettingsPublish::previewShowsWhatChangedSinceTheLastPublish()
{
    Desk desk(m_server.httpUrl());
    QVERIFY(desk.opened);
    const QString &program = desk.program;
    const QString &data = desk.data;
    Settings &settings = desk.settings;
    RecordingPrompts &prompts = desk.prompts;
    store::TMainDataMod &module = desk.module;
    settings.UPSPassword = "ups-secret-1";
    test::FakeSessionFrontEnd frontEnd;
    frontEnd.previewPublish = true;
    sync::SiteSession session(prompts, settings, module, frontEnd, program, data);
    session.setPassword(kPassword);
    const QString kept = QDir(data).filePath(sync::kPublishedFileName);
    // A file that cannot be opened reads as empty bytes, so a missing copy fails the contains()
    // check below.
    const auto keptBytes = [&] {
        QFile file(kept);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Runs one publish with the given answer and returns the first question asked, or an empty
    // string if there was none. The prompts are cleared first so the text belongs to this run.
    // RunSession's result is not used, since cancelled and refused runs are expected; callers
    // judge by the question, the request count and the kept copy.
    const auto publish = [&](bool send) {
        prompts.clear();
        prompts.answerQuestion(send);
        session.RunSession(QString::fromLatin1(sync::kPublishAction));
        const QStringList asked = prompts.texts(RecordingPrompts::Kind::Question);
        return asked.isEmpty() ? QString() : asked.first();
    };
    // The other test may have published already, so later counts are relative to this one.
    const qsizetype sentBefore = m_server.requests("genconfigs").size();

    // The first publish says everything is new; only after the site took it is a copy
    // kept, owner-only, without the site password and with the carrier's password sealed.
    QVERIFY(publish(true).contains("first publish"));
    QCOMPARE(m_server.requests("genconfigs").size(), sentBefore + 1);
    // Neither group nor others may read it (the "user" bits are the owner's, seen by the owner).
    QCOMPARE(QFile::permissions(kept), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QByteArray first = keptBytes();
    QVERIFY(first.contains("CONFIG_company_name="));
    QVERIFY(!first.contains("ups-secret-1"));
    QVERIFY(!first.contains(kPassword.toUtf8()));
    QVERIFY(!first.contains("crypt"));

    // Changes through the dialogs, then a cancelled publish: the list names them, the
    // secret is only said to have changed, nothing is sent and the copy stays.
    {
        // The session built above is reused, so the next preview has to pick up changes made to
        // settings after its construction.
        settings::TCompanyInfoForm form(prompts, settings, data);
        child<QLineEdit>(form, "CompanyName")->setText("Blue Heron Crafts");
        child<QAbstractButton>(form, "OKBtn")->click();
    }
    {
        settings::TBasicShipForm form(prompts, settings, data, module);
        child<QLineEdit>(form, "UPSPasswordEdit")->setText("ups-secret-2");
        store::Table &weights = *module.ShipIt;
        weights.append();
        weights.fieldByName("WEIGHT")->setInteger(2);
        weights.fieldByName("FEE")->setMoney(7.5);
        child<QAbstractButton>(form, "OKBtn")->click();
    }
    const QString preview = publish(false);
    for (const char *line : {"company name: “Your Company Name” becomes “Blue Heron Crafts”",
                             "ups password: changed", "Shipping weights and fees: row added, 2 | 7.50"})
        QVERIFY2(preview.contains(QString::fromUtf8(line)), qPrintable(preview));
    // The shared prefix covers both the old ups-secret-1 and the new ups-secret-2.
    QVERIFY(!preview.contains("ups-secret"));
    keepPicture(preview, "publish-preview");
    QCOMPARE(m_server.requests("genconfigs").size(), sentBefore + 1);
    QCOMPARE(keptBytes(), first);

    // Refused by the site: the copy stays, so the next preview still lists the change.
    session.setPassword("wrong-password");
    QVERIFY(publish(true).contains("Blue Heron Crafts"));
    QCOMPARE(keptBytes(), first);
    session.setPassword(kPassword);
    QVERIFY(publish(true).contains("Blue Heron Crafts"));
    // One request from the first publish, none from the cancelled one, one refused and one
    // accepted make three.
    QCOMPARE(m_server.requests("genconfigs").size(), sentBefore + 3);
    QVERIFY(keptBytes() != first);
    // Once accepted, the kept copy is the new baseline: an unchanged publish still asks, and says
    // so.
    QVERIFY(publish(true).contains("Nothing has changed"));
}

QTEST_MAIN(TestSettingsPublish)
#include "tst_settingspublish.moc"

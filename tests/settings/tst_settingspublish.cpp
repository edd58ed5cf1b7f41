#include "tests/support/fakemaindatahost.h"
#include "tests/sync/cartserverfixture.h"

#include "common/recordingprompts.h"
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
#include "sync/sitesession.h"

#include <QAbstractButton>
#include <QDir>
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

template<class T>
T *child(QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

} // namespace

// The merchant changes settings in the dialogs, then publishes: the body the cart
// receives carries what each dialog's OK stored.
class TestSettingsPublish : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void publishedBodyReflectsTheDialogs();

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
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString data = root.filePath("program/data");
    QDir().mkpath(data + "/html");
    Settings settings;
    settings.OrvaneManagerURL = m_server.httpUrl();
    settings.CombineItems = true;
    RecordingPrompts prompts;
    Host host;
    store::TMainDataMod module(prompts, host);
    QVERIFY(module.OpenDatabase(data));
    prompts.clear();

    {
        settings::TBasicShipForm form(prompts, settings, data, module);
        child<QLineEdit>(form, "BasicPercentEdit")->setText("20");
        child<QLineEdit>(form, "BasicBaseEdit")->setText("4.5");
        child<QAbstractButton>(form, "UPSCheck")->click();
        child<QLineEdit>(form, "UPSPasswordEdit")->setText("p&ss word");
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

QTEST_MAIN(TestSettingsPublish)
#include "tst_settingspublish.moc"

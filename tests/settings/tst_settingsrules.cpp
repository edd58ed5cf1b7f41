#include "common/recordingprompts.h"
#include "config/settings.h"
#include "settings/paymentoptions.h"
#include "settings/pricesettings.h"
#include "settings/settingsedit.h"
#include "settings/shippingsettings.h"
#include "settings/storeidentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sw;
using namespace sw::settings;

class TestSettingsRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void percentToFractionOnlyAboveOne_data();
    void percentToFractionOnlyAboveOne();
    void shippingDefaultsRoundTrip();
    void shippingPercentage_data();
    void shippingPercentage();
    void shippingStopsAtTheFirstNonNumber_data();
    void shippingStopsAtTheFirstNonNumber();
    void shippingMethodChoices_data();
    void shippingMethodChoices();
    void shippingCustomCode();
    void shippingGiftModeTurnsCombineOff();
    void shippingDefaultWeightNotAnInteger();

    void paymentEnablingRules();
    void paymentStoresOneProcessingChoiceAndKeepsABadFee();
    void cardListRoundTrip();

    void giftModeTurnsCombineOff();
    void allAccountDiscount_data();
    void allAccountDiscount();

    void coloursByName();
    void secureOnlyAsksOnlyWhenStoredOff();
    void commitLeavesEverythingWhenTheFileCannotBeWritten();
};

void TestSettingsRules::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestSettingsRules::percentToFractionOnlyAboveOne_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("fraction") << "0.15" << "0.15";
    QTest::newRow("whole percent") << "15" << "0.15";
    QTest::newRow("above 100") << "150" << "1.5";
    QTest::newRow("exactly one") << "1" << "1";
    QTest::newRow("letters") << "abc" << "abc";
    QTest::newRow("blanks") << " 50 " << "0.5";
}

void TestSettingsRules::percentToFractionOnlyAboveOne()
{
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QCOMPARE(percentToFraction(typed), result);
}

void TestSettingsRules::shippingDefaultsRoundTrip()
{
    const Settings defaults;
    Settings stored = defaults;
    ShippingForm form = ShippingForm::load(stored);
    QCOMPARE(form.Basic_BaseShipping, QString("5.00"));
    QCOMPARE(form.Basic_BasePercentage, QString("0.15000"));
    QCOMPARE(form.choice, ShippingChoice::Basic);
    form.store(stored);
    QCOMPARE(stored, defaults);
}

void TestSettingsRules::shippingPercentage_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("choice");
    QTest::addColumn<double>("result");
    QTest::newRow("0.125 shown rounded") << 0.125 << QString() << int(ShippingChoice::Basic) << 0.13;
    QTest::newRow("15 with basic") << 0.15 << "15" << int(ShippingChoice::Basic) << 0.15;
    QTest::newRow("15 with per item") << 0.15 << "15" << int(ShippingChoice::PerItem) << 15.0;
    QTest::newRow("150 with basic") << 0.15 << "150" << int(ShippingChoice::Basic) << 1.5;
}

void TestSettingsRules::shippingPercentage()
{
    QFETCH(double, stored);
    QFETCH(QString, typed);
    QFETCH(int, choice);
    QFETCH(double, result);
    Settings s;
    s.Basic_BasePercentage = stored;
    ShippingForm form = ShippingForm::load(s);
    if (!typed.isEmpty())
        form.Basic_BasePercentage = typed;
    form.choice = ShippingChoice(choice);
    form.store(s);
    QCOMPARE(s.Basic_BasePercentage, result);
}

void TestSettingsRules::shippingStopsAtTheFirstNonNumber_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("messageStored");
    QTest::addColumn<bool>("handlingStored");
    QTest::newRow("base fee") << "Basic_BaseShipping" << false << false;
    QTest::newRow("percentage") << "Basic_BasePercentage" << false << false;
    QTest::newRow("handling, the last") << "AddHandling" << true << false;
}

void TestSettingsRules::shippingStopsAtTheFirstNonNumber()
{
    QFETCH(QString, field);
    QFETCH(bool, messageStored);
    QFETCH(bool, handlingStored);
    Settings s;
    ShippingForm form = ShippingForm::load(s);
    form.Weightbased_BaseFee = "9.99";
    form.DefaultShippingMessage = "FedEx";
    form.AddHandling = "1.50";
    form.choice = ShippingChoice::PerItem;
    form.UseShippingExtensions = true;
    if (field == "Basic_BaseShipping")
        form.Basic_BaseShipping = "5x";
    else if (field == "Basic_BasePercentage")
        form.Basic_BasePercentage = "a lot";
    else
        form.AddHandling = "one";
    form.store(s);
    const Settings defaults;
    // Fields before the bad one are stored.
    QCOMPARE(s.Weightbased_BaseFee, field == "Basic_BaseShipping" ? defaults.Weightbased_BaseFee : 9.99);
    QCOMPARE(s.DefaultShippingMessage, messageStored ? QString("FedEx") : defaults.DefaultShippingMessage);
    QCOMPARE(s.AddHandling, handlingStored ? 1.5 : defaults.AddHandling);
    // The method and the two flags are stored whatever the fields hold.
    QCOMPARE(s.ShippingMethod, QString("peritem"));
    QCOMPARE(s.UseShipping, true);
    QCOMPARE(s.UseShippingExtensions, true);
}

void TestSettingsRules::shippingMethodChoices_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("weight");
    QTest::addColumn<bool>("display");
    QTest::newRow("basic") << int(ShippingChoice::Basic) << "basic" << int(ShippingPage::Basic) << false << true;
    QTest::newRow("per item") << int(ShippingChoice::PerItem) << "peritem" << int(ShippingPage::PerItem) << false << true;
    QTest::newRow("basic weight") << int(ShippingChoice::BasicWeight) << "basicshipit" << int(ShippingPage::BasicWeight)
                                  << true << true;
    QTest::newRow("advanced weight") << int(ShippingChoice::AdvancedWeight) << "shipit"
                                     << int(ShippingPage::AdvancedWeight) << true << true;
    QTest::newRow("live") << int(ShippingChoice::Live) << "livemethods" << int(ShippingPage::Live) << true << false;
    QTest::newRow("none") << int(ShippingChoice::NoShipping) << "" << int(ShippingPage::None) << false << false;
}

void TestSettingsRules::shippingMethodChoices()
{
    QFETCH(int, choice);
    QFETCH(QString, method);
    QFETCH(int, page);
    QFETCH(bool, weight);
    QFETCH(bool, display);
    Settings s;
    ShippingForm form = ShippingForm::load(s);
    form.choice = ShippingChoice(choice);
    QCOMPARE(int(form.page()), page);
    QCOMPARE(form.defaultWeightEnabled(), weight);
    QCOMPARE(form.displayEnabled(), display);
    form.store(s);
    QCOMPARE(s.ShippingMethod, method);
    QCOMPARE(s.UseShipping, ShippingChoice(choice) != ShippingChoice::NoShipping);
    // Reopening selects the same button.
    QCOMPARE(ShippingForm::load(s).choice, ShippingChoice(choice));
    QCOMPARE(ShippingForm::load(s).customCode, QString());
}

void TestSettingsRules::shippingCustomCode()
{
    Settings s;
    ShippingForm form = ShippingForm::load(s);
    form.customCode = "my_custom_rates";
    form.store(s);
    QCOMPARE(s.ShippingMethod, QString("my_custom_rates"));
    const ShippingForm reopened = ShippingForm::load(s);
    QVERIFY(!reopened.choice);
    QCOMPARE(reopened.customCode, QString("my_custom_rates"));
    QCOMPARE(reopened.page(), ShippingPage::Live);
    // Matching is exact: a stored "Basic" is a custom code too.
    s.ShippingMethod = "Basic";
    QVERIFY(!ShippingForm::load(s).choice);
}

void TestSettingsRules::shippingGiftModeTurnsCombineOff()
{
    Settings s;
    s.CombineItems = true;
    s.OrvaneGiftMode = true;
    ShippingForm form = ShippingForm::load(s);
    QVERIFY(!form.CombineItems);
    QVERIFY(!form.combineEnabled);
    form.store(s);
    QVERIFY(!s.CombineItems);
}

void TestSettingsRules::shippingDefaultWeightNotAnInteger()
{
    Settings s;
    ShippingForm form = ShippingForm::load(s);
    form.DefWeight = "2.5";
    form.store(s);
    QCOMPARE(s.DefWeight, 1);
}

void TestSettingsRules::paymentEnablingRules()
{
    Settings s;
    PaymentOptions o = PaymentOptions::load(s, {});
    QVERIFY(o.cardControlsEnabled());
    QVERIFY(!o.addEnabled(""));
    QVERIFY(o.addEnabled("Visa"));
    QVERIFY(!o.cvvEnabled());
    o.processing = CardProcessing::Realtime;
    QVERIFY(o.cvvEnabled());
    o.processing = CardProcessing::Remote;
    QVERIFY(!o.cvvEnabled());
    o.processing = CardProcessing::Realtime;
    o.AcceptCC = false;
    QVERIFY(!o.cardControlsEnabled());
    QVERIFY(!o.addEnabled("Visa"));
    QVERIFY(!o.cvvEnabled());
}

void TestSettingsRules::paymentStoresOneProcessingChoiceAndKeepsABadFee()
{
    Settings s;
    s.CC_Local = true;
    s.CC_Rtime = true; // a hand-edited file
    PaymentOptions o = PaymentOptions::load(s, {"Visa"});
    QCOMPARE(o.processing, CardProcessing::Local);
    o.processing = CardProcessing::Realtime;
    o.CODFEE = "abc";
    o.CodOrders = true;
    o.AcceptCC = false;
    o.store(s);
    QVERIFY(!s.CC_Local);
    QVERIFY(!s.CC_Remote);
    QVERIFY(s.CC_Rtime);
    QVERIFY(s.CodOrders);
    QVERIFY(!s.AcceptCC);
    QCOMPARE(s.CODFEE, 6.0);
    o.CODFEE = "7.5";
    o.store(s);
    QCOMPARE(s.CODFEE, 7.5);
}

void TestSettingsRules::cardListRoundTrip()
{
    QTemporaryDir dir;
    QCOMPARE(readCardList(dir.path()), QStringList());
    QVERIFY(writeCardList(dir.path(), {"Visa", "MasterCard", "Café Card"}));
    QFile file(dir.filePath("ccitems.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("Visa\r\nMasterCard\r\nCaf\xC3\xA9 Card\r\n"));
    QCOMPARE(readCardList(dir.path()), (QStringList{"Visa", "MasterCard", "Café Card"}));
    QVERIFY(writeCardList(dir.path(), {}));
    QCOMPARE(QFileInfo(dir.filePath("ccitems.txt")).size(), 0);
    QCOMPARE(readCardList(dir.path()), QStringList());

    PaymentOptions o;
    o.addCard("");
    o.addCard("Amex");
    o.addCard("Discover");
    o.removeCard(0);
    o.removeCard(7);
    QCOMPARE(o.cards, QStringList{"Discover"});
}

void TestSettingsRules::giftModeTurnsCombineOff()
{
    Settings s;
    s.CombineItems = true;
    GiftOptions{true, false}.store(s);
    QVERIFY(s.CombineItems);
    QVERIFY(s.TaxWrapping);
    GiftOptions{false, true}.store(s);
    QVERIFY(!s.CombineItems);
    QVERIFY(s.OrvaneGiftMode);
}

void TestSettingsRules::allAccountDiscount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<double>("result");
    QTest::newRow("default shown") << "0.03000" << true << 0.03;
    QTest::newRow("50") << "50" << true << 0.5;
    QTest::newRow("1") << "1" << true << 1.0;
    QTest::newRow("5") << "5" << true << 0.05;
    QTest::newRow("letters") << "five" << false << 0.03;
    QTest::newRow("empty") << "" << false << 0.03;
}

void TestSettingsRules::allAccountDiscount()
{
    QFETCH(QString, typed);
    QFETCH(bool, stored);
    QFETCH(double, result);
    Settings s;
    QCOMPARE(allAccountDiscountText(s), QString("0.03000"));
    QCOMPARE(storeAllAccountDiscount(typed, s), stored);
    QCOMPARE(s.AllAccountsDiscount, result);
}

void TestSettingsRules::coloursByName()
{
    QCOMPARE(namedColours().size(), size_t(16));
    const Settings s;
    QCOMPARE(colourName(s.BGColor), QString("White"));
    QCOMPARE(colourName(s.TextColor), QString("Black"));
    QCOMPARE(colourName(s.LinkColor), QString("Red"));
    QCOMPARE(colourName(s.ALinkColor), QString("Gray"));
    QCOMPARE(colourName(s.VlinkColor), QString("Navy"));
    QVERIFY(!colourName(0x123456));
    // A system colour or a negative value is not a page colour: the low 24 bits are.
    QCOMPARE(pageColour(int(0x8000000F)), 0x00000F);
    QCOMPARE(pageColour(-1), 0xFFFFFF);
}

void TestSettingsRules::secureOnlyAsksOnlyWhenStoredOff()
{
    Settings s;
    QVERIFY(WebDocuments::asksOnSecureOnly(true, s));
    QVERIFY(!WebDocuments::asksOnSecureOnly(false, s));
    s.SSLOnly = true;
    QVERIFY(!WebDocuments::asksOnSecureOnly(true, s));
    WebDocuments docs = WebDocuments::load(s);
    docs.UseSSL = false;
    QVERIFY(!docs.sslFieldsEnabled());
    docs.store(s);
    QVERIFY(!s.UseSSL);
    QVERIFY(s.SSLOnly);
}

void TestSettingsRules::commitLeavesEverythingWhenTheFileCannotBeWritten()
{
    QTemporaryDir dir;
    Settings s;
    Settings changed = s;
    changed.CompanyName = "New Name";
    const QString missing = dir.filePath("no-such-folder");
    QVERIFY(!commitSettings(s, changed, missing));
    QCOMPARE(s.CompanyName, Settings().CompanyName);
    QVERIFY(settingsNotSavedText(missing).contains("sw.ini"));
    QVERIFY(commitSettings(s, changed, dir.path()));
    QCOMPARE(s.CompanyName, QString("New Name"));
    Settings reread;
    RecordingPrompts quiet;
    LoadSettings(reread, dir.path(), dir.path(), quiet);
    QCOMPARE(reread.CompanyName, QString("New Name"));
}

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"

/*
 * Checks the rules that lie between the settings dialogs and the stored settings, without building
 * a dialog. A typical test puts values into Settings, lets a rule object or a declare function
 * work on a SettingsBuffer, edits fields as text or flags, and calls apply(). Results are read
 * from the Settings in memory and often again from disk through reload(). A buffer takes its
 * values when it is built, so a test that changes the Settings directly calls reopen() before
 * using the rules again.
 */
#include "common/recordingprompts.h"
#include "config/secretbox.h"
#include "config/settings.h"
#include "config/settingsbuffer.h"
#include "settings/paymentoptions.h"
#include "settings/pricesettings.h"
#include "settings/shippingsettings.h"
#include "settings/storeidentity.h"
#include "settings/tablesettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace sw;
using namespace sw::settings;
using Status = SettingsBuffer::Result::Status;

namespace {

// A data folder with a key of its own, the settings in use, and an edit buffer over them.
struct Desk
{
    // Declared before the members that depend on it: secrets takes its key path from root, and
    // buffer works on settings. Destruction runs in reverse, so the buffer goes before what it
    // refers to.
    QTemporaryDir root;
    SecretBox secrets{root.filePath("key/secret.key")};
    Settings settings;
    std::unique_ptr<SettingsBuffer> buffer;

    Desk() { reopen(); }
    QString folder() const { return root.path(); }
    // A new buffer over the settings, as a dialog opened again gets.
    SettingsBuffer &reopen()
    {
        // Replacing the pointer destroys the old buffer together with edits that were not applied.
        // Field references and rule objects made from it must not be used afterwards, which is why
        // several tests close a scope before they reopen.
        buffer = std::make_unique<SettingsBuffer>(settings, folder(), secrets);
        return *buffer;
    }
    SettingField &field(const SettingMember &member) { return buffer->field(member); }
    // Reads the stored files into fresh Settings, so a value found here came from disk or from the
    // defaults, not from desk.settings. The same SecretBox is passed on, so sealed values are
    // opened with the key that sealed them.
    Settings reload() const
    {
        Settings reloaded;
        RecordingPrompts quiet;
        LoadSettings(reloaded, root.filePath("program"), folder(), quiet, secrets);
        return reloaded;
    }
};

} // namespace

class TestSettingsRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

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
    void cardListKeptInStepWithSettings();

    void giftModeTurnsCombineOff();
    void allAccountDiscount_data();
    void allAccountDiscount();

    void coloursByName();
    void secureOnlyAsksOnlyWhenStoredOff();
    void unwritableSettingsChangeNothing_data();
    void unwritableSettingsChangeNothing();
};

void TestSettingsRules::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestSettingsRules::shippingDefaultsRoundTrip()
{
    Desk desk;
    ShippingSettings shipping(*desk.buffer);
    QCOMPARE(desk.field(&Settings::Basic_BaseShipping).text(), QString("5.00"));
    QCOMPARE(desk.field(&Settings::Basic_BasePercentage).text(), QString("0.15000"));
    QCOMPARE(desk.field(&Settings::DefWeight).text(), QString("5"));
    QCOMPARE(shipping.choice(), ShippingChoice::Basic);
    // Building the rules over the defaults must not count as an edit; applying anyway has to give
    // the same settings in memory and on disk.
    QVERIFY(!desk.buffer->isDirty());
    QVERIFY(desk.buffer->apply().saved());
    QCOMPARE(desk.settings, Settings());
    QCOMPARE(desk.reload(), Settings());
}

void TestSettingsRules::shippingPercentage_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("choice");
    QTest::addColumn<double>("result");
    // Nothing is typed in this row: the value shown for 0.125 has already been rounded, and
    // applying stores 0.13.
    QTest::newRow("0.125 shown rounded") << 0.125 << QString() << int(ShippingChoice::Basic) << 0.13;
    // With the basic method 15 and 150 are divided by 100, giving 0.15 and 1.5, while 1 remains
    // 1.0 rather than becoming 0.01. Per item does no division, which is why 15 comes back as
    // 15.0.
    QTest::newRow("15 with basic") << 0.15 << "15" << int(ShippingChoice::Basic) << 0.15;
    QTest::newRow("15 with per item") << 0.15 << "15" << int(ShippingChoice::PerItem) << 15.0;
    QTest::newRow("150 with basic") << 0.15 << "150" << int(ShippingChoice::Basic) << 1.5;
    QTest::newRow("1 with basic") << 0.15 << "1" << int(ShippingChoice::Basic) << 1.0;
}

void TestSettingsRules::shippingPercentage()
{
    QFETCH(double, stored);
    QFETCH(QString, typed);
    QFETCH(int, choice);
    QFETCH(double, result);
    Desk desk;
    desk.settings.Basic_BasePercentage = stored;
    desk.reopen();
    ShippingSettings shipping(*desk.buffer);
    if (!typed.isEmpty())
        desk.field(&Settings::Basic_BasePercentage).setText(typed);
    // Set after the text, so the division has to follow the method in force at apply() and not the
    // one at the time of typing.
    shipping.setChoice(ShippingChoice(choice));
    QVERIFY(desk.buffer->apply().saved());
    QCOMPARE(desk.settings.Basic_BasePercentage, result);
    QCOMPARE(desk.reload().Basic_BasePercentage, result);
}

void TestSettingsRules::shippingStopsAtTheFirstNonNumber_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("messageStored");
    QTest::addColumn<bool>("handlingStored");
    // The storing order behind these rows is base fee, weight-based fee, percentage, message,
    // handling. Handling comes last, so a bad entry in it or in an earlier field leaves it
    // unstored, and no row expects it to be stored.
    QTest::newRow("base fee") << "Basic_BaseShipping" << false << false;
    QTest::newRow("percentage") << "Basic_BasePercentage" << false << false;
    QTest::newRow("handling, the last") << "AddHandling" << true << false;
}

void TestSettingsRules::shippingStopsAtTheFirstNonNumber()
{
    QFETCH(QString, field);
    QFETCH(bool, messageStored);
    QFETCH(bool, handlingStored);
    Desk desk;
    ShippingSettings shipping(*desk.buffer);
    desk.field(&Settings::Weightbased_BaseFee).setText("9.99");
    desk.field(&Settings::DefaultShippingMessage).setText("FedEx");
    desk.field(&Settings::AddHandling).setText("1.50");
    desk.field(&Settings::UseShippingExtensions).setChecked(true);
    shipping.setChoice(ShippingChoice::PerItem);
    if (field == "Basic_BaseShipping")
        desk.field(&Settings::Basic_BaseShipping).setText("5x");
    else if (field == "Basic_BasePercentage")
        desk.field(&Settings::Basic_BasePercentage).setText("a lot");
    else
        desk.field(&Settings::AddHandling).setText("one");
    // A bad number does not fail the apply: it still reports saved, and the fields from the bad
    // one on keep their old values.
    QVERIFY(desk.buffer->apply().saved());
    const Settings &s = desk.settings;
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
    // Each row gives the choice, the code stored in ShippingMethod, the page, and whether the
    // default weight and the display options are enabled. Live enables the weight but not the
    // display; no shipping stores an empty code and disables both.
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
    Desk desk;
    {
        ShippingSettings shipping(*desk.buffer);
        shipping.setChoice(ShippingChoice(choice));
        QCOMPARE(int(shipping.page()), page);
        QCOMPARE(shipping.defaultWeightEnabled(), weight);
        QCOMPARE(shipping.displayEnabled(), display);
        QVERIFY(desk.buffer->apply().saved());
    }
    QCOMPARE(desk.settings.ShippingMethod, method);
    QCOMPARE(desk.settings.UseShipping, ShippingChoice(choice) != ShippingChoice::NoShipping);
    // Reopening selects the same button.
    ShippingSettings reopened(desk.reopen());
    QCOMPARE(reopened.choice(), ShippingChoice(choice));
    QCOMPARE(reopened.customCode(), QString());
}

void TestSettingsRules::shippingCustomCode()
{
    Desk desk;
    {
        ShippingSettings shipping(*desk.buffer);
        // A custom code takes the place of the built-in choices, so on reopening choice() is empty
        // and the live page is shown.
        shipping.setCustomCode("my_custom_rates");
        QVERIFY(desk.buffer->apply().saved());
    }
    QCOMPARE(desk.reload().ShippingMethod, QString("my_custom_rates"));
    {
        ShippingSettings reopened(desk.reopen());
        QVERIFY(!reopened.choice());
        QCOMPARE(reopened.customCode(), QString("my_custom_rates"));
        QCOMPARE(reopened.page(), ShippingPage::Live);
        // Cleared with no button chosen: the stored method stays.
        reopened.setCustomCode(QString());
        QVERIFY(desk.buffer->apply().saved());
        QCOMPARE(desk.settings.ShippingMethod, QString("my_custom_rates"));
    }
    // Matching is exact: a stored "Basic" is a custom code too.
    desk.settings.ShippingMethod = "Basic";
    QVERIFY(!ShippingSettings(desk.reopen()).choice());
}

void TestSettingsRules::shippingGiftModeTurnsCombineOff()
{
    Desk desk;
    desk.settings.CombineItems = true;
    // Gift mode and combining exclude each other. With both stored as on, building the rules
    // already clears the combine box, and apply() writes that correction to the settings.
    desk.settings.OrvaneGiftMode = true;
    ShippingSettings shipping(desk.reopen());
    QVERIFY(!desk.field(&Settings::CombineItems).isChecked());
    QVERIFY(!shipping.combineEnabled());
    QVERIFY(desk.buffer->apply().saved());
    QVERIFY(!desk.settings.CombineItems);
}

void TestSettingsRules::shippingDefaultWeightNotAnInteger()
{
    Desk desk;
    ShippingSettings shipping(*desk.buffer);
    // 2.5 is a number but not a whole one. The apply still succeeds and stores
    // kUnreadableDefaultWeight, unlike a bad fee, which keeps the old value.
    desk.field(&Settings::DefWeight).setText("2.5");
    QVERIFY(desk.buffer->apply().saved());
    QCOMPARE(desk.settings.DefWeight, kUnreadableDefaultWeight);
}

void TestSettingsRules::paymentEnablingRules()
{
    Desk desk;
    PaymentOptions o(*desk.buffer, {});
    SettingField &accept = desk.field(&Settings::AcceptCC);
    QVERIFY(o.cardControlsEnabled());
    QVERIFY(!o.addEnabled(""));
    QVERIFY(o.addEnabled("Visa"));
    QVERIFY(!o.cvvEnabled());
    // The three processing fields are independent flags here, so the test clears one before
    // setting the next, as a group of radio buttons would. Of the three only CC_Rtime enables the
    // CVV option.
    desk.field(&Settings::CC_Local).setChecked(false);
    desk.field(&Settings::CC_Rtime).setChecked(true);
    QVERIFY(o.cvvEnabled());
    desk.field(&Settings::CC_Rtime).setChecked(false);
    desk.field(&Settings::CC_Remote).setChecked(true);
    QVERIFY(!o.cvvEnabled());
    desk.field(&Settings::CC_Remote).setChecked(false);
    desk.field(&Settings::CC_Rtime).setChecked(true);
    // CC_Rtime remains on, so the options that go off now do so because cards are no longer
    // accepted.
    accept.setChecked(false);
    QVERIFY(!o.cardControlsEnabled());
    QVERIFY(!o.addEnabled("Visa"));
    QVERIFY(!o.cvvEnabled());
}

void TestSettingsRules::paymentStoresOneProcessingChoiceAndKeepsABadFee()
{
    Desk desk;
    desk.settings.CC_Local = true;
    desk.settings.CC_Rtime = true; // a hand-edited file
    {
        PaymentOptions o(desk.reopen(), {"Visa"});
        // With both flags stored as on, CC_Local is the one chosen.
        QCOMPARE(o.processing(), CardProcessing::Local);
        desk.field(&Settings::CC_Local).setChecked(false);
        desk.field(&Settings::CC_Rtime).setChecked(true);
        // Not a number: the fee keeps its 6.0 while the other fields are still stored, where a bad
        // shipping fee would hold back the fields after it.
        desk.field(&Settings::CODFEE).setText("abc");
        desk.field(&Settings::CodOrders).setChecked(true);
        desk.field(&Settings::AcceptCC).setChecked(false);
        QVERIFY(desk.buffer->apply().saved());
    }
    const Settings &s = desk.settings;
    QVERIFY(!s.CC_Local);
    QVERIFY(!s.CC_Remote);
    QVERIFY(s.CC_Rtime);
    QVERIFY(s.CodOrders);
    QVERIFY(!s.AcceptCC);
    QCOMPARE(s.CODFEE, 6.0);
    PaymentOptions o(desk.reopen(), {"Visa"});
    desk.field(&Settings::CODFEE).setText("7.5");
    QVERIFY(desk.buffer->apply().saved());
    QCOMPARE(s.CODFEE, 7.5);
}

void TestSettingsRules::cardListRoundTrip()
{
    QTemporaryDir dir;
    QCOMPARE(readCardList(dir.path()), QStringList());
    QVERIFY(writeCardList(dir.path(), {"Visa", "MasterCard", "Café Card"}));
    QFile file(dir.filePath("ccitems.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each name ends in CR LF, the last one too, and the text is UTF-8: é takes the two bytes C3
    // A9.
    QCOMPARE(file.readAll(), QByteArray("Visa\r\nMasterCard\r\nCaf\xC3\xA9 Card\r\n"));
    QCOMPARE(readCardList(dir.path()), (QStringList{"Visa", "MasterCard", "Café Card"}));
    // An empty list leaves an empty file behind instead of removing it, and that reads back as an
    // empty list.
    QVERIFY(writeCardList(dir.path(), {}));
    QCOMPARE(QFileInfo(dir.filePath("ccitems.txt")).size(), 0);
    QCOMPARE(readCardList(dir.path()), QStringList());

    Desk desk;
    PaymentOptions o(*desk.buffer, {});
    // An empty name is ignored, so the list becomes Amex, Discover. Removing index 0 leaves
    // Discover, and index 7 is out of range and does nothing.
    o.addCard("");
    o.addCard("Amex");
    o.addCard("Discover");
    o.removeCard(0);
    o.removeCard(7);
    QCOMPARE(o.cards(), QStringList{"Discover"});
}

void TestSettingsRules::cardListKeptInStepWithSettings()
{
    Desk desk;
    QVERIFY(writeCardList(desk.folder(), {"Visa"}));
    {
        PaymentOptions o(*desk.buffer, *readCardList(desk.folder()));
        o.addCard("Amex");
        QVERIFY(desk.buffer->apply().saved());
    }
    QCOMPARE(readCardList(desk.folder()), (QStringList{"Visa", "Amex"}));

    // sw.ini cannot be written: the card list is put back as it was.
    QVERIFY(QFile::remove(QDir(desk.folder()).filePath("sw.ini")));
    // A folder with the file's name makes the write fail for the superuser too, which permissions
    // would not.
    QVERIFY(QDir(desk.folder()).mkdir("sw.ini"));
    PaymentOptions o(desk.reopen(), *readCardList(desk.folder()));
    o.addCard("Discover");
    desk.field(&Settings::CodOrders).setChecked(true);
    // The list is written before sw.ini, so this failure comes after the new list is on disk and
    // has to undo it. The settings in memory remain unchanged as well.
    QCOMPARE(desk.buffer->apply().status, Status::NotSaved);
    QCOMPARE(readCardList(desk.folder()), (QStringList{"Visa", "Amex"}));
    QVERIFY(!desk.settings.CodOrders);

    // The card list cannot be written: sw.ini is not touched either.
    QVERIFY(QDir(desk.folder()).rmdir("sw.ini"));
    QVERIFY(QFile::remove(QDir(desk.folder()).filePath("ccitems.txt")));
    QVERIFY(QDir(desk.folder()).mkdir("ccitems.txt"));
    // The same buffer is applied again: it still holds Discover and the CodOrders change after the
    // failed try. The separate status tells a failed card list from a failed sw.ini.
    QCOMPARE(desk.buffer->apply().status, Status::CompanionNotSaved);
    QVERIFY(!QFileInfo(QDir(desk.folder()).filePath("sw.ini")).isFile());
    QVERIFY(!desk.settings.CodOrders);
    QVERIFY(desk.buffer->companionFile()->notSavedText.contains("ccitems.txt"));
}

void TestSettingsRules::giftModeTurnsCombineOff()
{
    Desk desk;
    desk.settings.CombineItems = true;
    declareGiftOptions(desk.reopen());
    // A change to another gift option leaves combining alone; gift mode, switched on below, turns
    // it off. The same buffer serves both applies.
    desk.field(&Settings::TaxWrapping).setChecked(true);
    QVERIFY(desk.buffer->apply().saved());
    QVERIFY(desk.settings.CombineItems);
    QVERIFY(desk.settings.TaxWrapping);
    desk.field(&Settings::TaxWrapping).setChecked(false);
    desk.field(&Settings::OrvaneGiftMode).setChecked(true);
    QVERIFY(desk.buffer->apply().saved());
    QVERIFY(!desk.settings.CombineItems);
    QVERIFY(desk.settings.OrvaneGiftMode);
    QVERIFY(!desk.reload().CombineItems);
}

void TestSettingsRules::allAccountDiscount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<double>("result");
    QTest::newRow("default shown") << "0.03000" << true << 0.03;
    QTest::newRow("50") << "50" << true << 0.5;
    // 1 means the whole price, not one percent, while 5 and 50 are divided by 100.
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
    Desk desk;
    declareAllAccountDiscount(*desk.buffer);
    SettingField &discount = desk.field(&Settings::AllAccountsDiscount);
    QCOMPARE(discount.text(), QString("0.03000"));
    desk.field(&Settings::AllAccountsDiscount).setText(typed);
    // A bad entry refuses the whole apply here, where the shipping fields only stop storing. The
    // desk is new, so sw.ini exists afterwards only if the apply saved it.
    QCOMPARE(desk.buffer->apply().status, stored ? Status::Saved : Status::Refused);
    QCOMPARE(desk.settings.AllAccountsDiscount, result);
    QCOMPARE(QFileInfo::exists(QDir(desk.folder()).filePath("sw.ini")), stored);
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
    Desk desk;
    desk.settings.TextColor = int(0x8000000F);
    declarePageColours(desk.reopen());
    QCOMPARE(desk.field(&Settings::TextColor).whole(), 0x00000F);
    QCOMPARE(desk.field(&Settings::BGColor).whole(), s.BGColor);
}

void TestSettingsRules::secureOnlyAsksOnlyWhenStoredOff()
{
    Desk desk;
    // The question is for switching the option on while it is stored off. Leaving it off, or on
    // when it is stored on, asks nothing.
    QVERIFY(asksOnSecureOnly(true, desk.settings));
    QVERIFY(!asksOnSecureOnly(false, desk.settings));
    desk.settings.SSLOnly = true;
    QVERIFY(!asksOnSecureOnly(true, desk.settings));
    declareWebDocuments(desk.reopen());
    QVERIFY(sslFieldsEnabled(*desk.buffer));
    desk.field(&Settings::UseSSL).setChecked(false);
    QVERIFY(!sslFieldsEnabled(*desk.buffer));
    QVERIFY(desk.buffer->apply().saved());
    QVERIFY(!desk.settings.UseSSL);
    // Turning SSL off disables the dependent fields but does not clear them: the stored SSLOnly
    // survives.
    QVERIFY(desk.settings.SSLOnly);
}

void TestSettingsRules::unwritableSettingsChangeNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("sw.ini is a folder") << "folder";
    // The superuser writes into a read-only folder all the same.
    if (::geteuid() != 0)
        QTest::newRow("read-only folder") << "read-only";
}

void TestSettingsRules::unwritableSettingsChangeNothing()
{
    QFETCH(QString, how);
    QTemporaryDir root;
    // The key lies beside the data folder, not inside it, so sealing a password can work while the
    // data folder is blocked.
    SecretBox secrets(root.filePath("key/secret.key"));
    QString folder = root.filePath("data");
    if (how != "missing")
        QVERIFY(QDir().mkpath(folder));
    if (how == "folder")
        QVERIFY(QDir(folder).mkdir("sw.ini"));
    if (how == "read-only")
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    Settings settings;
    SettingsBuffer buffer(settings, folder, secrets);
    declareCompanyInfo(buffer);
    ShippingSettings shipping(buffer);
    buffer.field(&Settings::CompanyName).setText("New Name");
    buffer.field(&Settings::UPSPassword).setText("ups-secret");
    QCOMPARE(buffer.apply().status, Status::NotSaved);
    // All or nothing: the whole structure is compared, so a single field copied before the failed
    // write would show.
    QCOMPARE(settings, Settings());
    QVERIFY(!QFileInfo(QDir(folder).filePath("sw.ini")).isFile());
    QVERIFY(SettingsNotSavedText(folder).contains("sw.ini"));
    // What was typed is still there for another try.
    QCOMPARE(buffer.field(&Settings::CompanyName).text(), QString("New Name"));
    // Write permission comes back so that QTemporaryDir can delete the folder. For the missing
    // folder the call fails and its result is not used.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"

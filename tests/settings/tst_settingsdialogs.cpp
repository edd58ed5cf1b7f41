/*
 * Runs the settings dialogs against a real temporary data folder and checks what reaches the
 * fields, the in-memory settings, the tables and sw.ini. Each test builds its own desk, so nothing
 * stored by one test reaches the next. The usual path is to set fields or click buttons by object
 * name, press OK, then compare the shared settings object or a fresh load from disk. Questions
 * take their answers from a queue in the recorder, which must be filled before the click that
 * asks. Table tests reopen the table after the dialog has closed it, to read what was posted.
 */
#include "common/recordingprompts.h"
#include "config/settings.h"
#include "settings/paymentoptions.h"
#include "settings/pricesettings.h"
#include "config/settingsbuffer.h"
#include "settings/shippingsettings.h"
#include "settings/storeidentity.h"
#include "settings/tablesettings.h"
#include "settings/ui/colourpicker.h"
#include "settings/ui/tallaccountdiscount.h"
#include "settings/ui/tbasicshipform.h"
#include "settings/ui/tcolorsform.h"
#include "settings/ui/tcompanyinfoform.h"
#include "settings/ui/tcouponform.h"
#include "settings/ui/tgiftoptionsform.h"
#include "settings/ui/toptions_cc_form.h"
#include "settings/ui/tsmarttaxesform.h"
#include "settings/ui/ttaxesform.h"
#include "settings/ui/twebdocsform.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/dbgrid.h"
#include "tests/support/fakemaindatahost.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sw;
using namespace sw::settings;
using Kind = RecordingPrompts::Kind;

namespace {

using Host = sw::test::FakeMainDataHost;

// A data folder with its tables open in the data module, the settings the main window
// holds, and the prompts.
struct Desk
{
    QTemporaryDir root;
    Settings settings;
    RecordingPrompts prompts;
    Host host;
    // Declared last so that it is destroyed first, while the prompts and host it was built with
    // still exist and before the folder is removed.
    std::unique_ptr<store::TMainDataMod> data;

    Desk()
    {
        data = std::make_unique<store::TMainDataMod>(prompts, host);
        data->OpenDatabase(folder());
        // Drops whatever opening the database recorded, so that a test compares its own prompts
        // and nothing else.
        prompts.clear();
    }
    QString folder() const { return root.path(); }
    // Reads the settings from disk into a fresh object, which shows what was saved and not merely
    // what is in memory. It uses its own recorder, so loading adds nothing to the desk's prompts.
    Settings reload() const
    {
        Settings reloaded;
        RecordingPrompts quiet;
        LoadSettings(reloaded, folder(), folder(), quiet);
        return reloaded;
    }
    // Returns the raw bytes, for checking how a value is written. An unreadable file gives an
    // empty array, so a check that some text is absent needs another that proves the file was
    // saved.
    QByteArray ini() const
    {
        QFile file(QDir(folder()).filePath("sw.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Finds a descendant by both type and object name. A miss ends the program through qFatal, so
// callers can use the result without a null check.
template<class T>
T *child(QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// With SW_SHOT_DIR set, keeps a picture of the dialog as the merchant sees it.
void keepPicture(QWidget &dialog, const char *name)
{
    const QString folder = qEnvironmentVariable("SW_SHOT_DIR");
    if (folder.isEmpty())
        return;
    dialog.show();
    // Gives the event loop time to lay out and paint the dialog before it is grabbed.
    QTest::qWait(50);
    dialog.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + ".png"));
}

// Works for push buttons, check boxes and radio buttons alike. Qt ignores click() on a disabled
// button, so a control has to be enabled first for the click to have an effect.
void click(QObject &parent, const char *name)
{
    child<QAbstractButton>(parent, name)->click();
}

} // namespace

class TestSettingsDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void shippingMethodButtonsSwitchPagesAndFields();
    void shippingOkStoresTheFieldsAndSealsTheSecrets();
    void shippingCustomCodeAndNoShippingReopen();
    void shippingGiftModeDisablesCombine();
    void shippingLetterInAFeeStoresOnlyTheMethod();
    void paymentOptionsEnablingAndList();
    void paymentOptionsEmptyListAndBadFee();
    void webDocumentsSslAndSecureOnly();
    void allAccountDiscount();
    void colours();
    void taxesGridRulesAndCellButton();
    void smartTaxesConditionListAndCloseRefused();
    void couponsAndGiftMode();
    void unwritableFolderChangesNothing();
    void numberFieldsRefuseLetters_data();
    void numberFieldsRefuseLetters();
    void carrierSecretsShownMaskedAndKept();
    void paymentUnwritableSettingsKeepTheCardList();
};

void TestSettingsDialogs::initTestCase()
{
    // Fixes the decimal point, so that texts such as 0.13000 compare the same on any machine.
    QLocale::setDefault(QLocale::c());
    // The key that seals the carriers' passwords stays inside the test.
    static QTemporaryDir config;
    // Must be set before a dialog seals a secret. The directory is static, so it outlasts the test
    // functions that use it.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
}

void TestSettingsDialogs::shippingMethodButtonsSwitchPagesAndFields()
{
    Desk desk;
    TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
    QCOMPARE(form.currentPage(), ShippingPage::Basic);
    auto *weight = child<QLineEdit>(form, "DefWeightEdit");
    auto *display = child<QLineEdit>(form, "DefaultShippingMessageEdit");
    QVERIFY(!weight->isEnabled());
    QVERIFY(display->isEnabled());
    // Walks the program's own rule table, so a new choice is covered without a change here. It
    // proves that the form follows the table, not that the table is right.
    for (const ShippingChoiceRule &rule : shippingChoiceRules()) {
        form.MethodClick(rule.choice);
        QCOMPARE(form.currentPage(), rule.page);
        QCOMPARE(weight->isEnabled(), rule.defaultWeightEnabled);
        QCOMPARE(display->isEnabled(), rule.displayEnabled);
        // The form is never shown, so isVisible would be false throughout. isVisibleTo asks
        // whether the link would appear if the form did.
        QCOMPARE(child<QWidget>(form, "ShowExtensionsLink")->isVisibleTo(&form), rule.displayEnabled);
    }
    form.ShowExtensionsClick();
    QCOMPARE(form.currentPage(), ShippingPage::Extensions);
    form.ExtensionsHelpClick();
    form.InformationClick();
    QCOMPARE(desk.prompts.helpTopics(), QList<int>{17});
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{kShippingInformation});

    // The carriers' fields follow their boxes; passwords and key are masked.
    auto *ups = child<QCheckBox>(form, "UPSCheck");
    QVERIFY(!child<QLineEdit>(form, "UPSKeyEdit")->isEnabled());
    ups->click();
    QVERIFY(child<QLineEdit>(form, "UPSKeyEdit")->isEnabled());
    // Ticking UPS must not open the other carrier's fields.
    QVERIFY(!child<QLineEdit>(form, "USPSPasswordEdit")->isEnabled());
    for (const char *name : {"UPSPasswordEdit", "UPSKeyEdit", "USPSPasswordEdit"})
        QCOMPARE(child<QLineEdit>(form, name)->echoMode(), QLineEdit::Password);
    // Letters are refused as they are typed into a fee.
    auto *fee = child<QLineEdit>(form, "BasicBaseEdit");
    fee->clear();
    // Typed keys pass through the field's validator one by one: 7 is taken, x is dropped, then .5
    // follows. Text put in with setText skips the validator.
    QTest::keyClicks(fee, "7x.5");
    QCOMPARE(fee->text(), QString("7.5"));
    form.reject();
}

void TestSettingsDialogs::shippingOkStoresTheFieldsAndSealsTheSecrets()
{
    Desk desk;
    // The field shows two significant decimals padded to five, so 0.125 appears as 0.13000.
    // Pressing OK without an edit stores the shown 0.13, not the original value.
    desk.settings.Basic_BasePercentage = 0.125;
    {
        TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
        QCOMPARE(child<QLineEdit>(form, "BasicPercentEdit")->text(), QString("0.13000"));
        click(form, "OKBtn");
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    QCOMPARE(desk.settings.Basic_BasePercentage, 0.13);
    {
        TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
        // Under the Basic method a whole percentage becomes a fraction, so 15 is stored as 0.15.
        child<QLineEdit>(form, "BasicPercentEdit")->setText("15");
        click(form, "UPSCheck");
        child<QLineEdit>(form, "UPSUsernameEdit")->setText("shipper");
        child<QLineEdit>(form, "UPSPasswordEdit")->setText("ups-pass-1");
        child<QLineEdit>(form, "UPSKeyEdit")->setText("KEY123");
        child<QLineEdit>(form, "HandlingEdit")->setText("2.5");
        // Seven digits go in and five come back: 1234567 is reread as 12345.
        child<QLineEdit>(form, "OriginZipEdit")->setText("1234567");
        form.MethodClick(ShippingChoice::Live);
        child<QTabWidget>(form, "LiveTabs")->setCurrentIndex(1);
        keepPicture(form, "shipping-method");
        // Returns to Basic before OK because the percentage is converted for that method; the
        // per-item case further down keeps 15 as it is.
        form.MethodClick(ShippingChoice::Basic);
        click(form, "OKBtn");
    }
    const Settings reread = desk.reload();
    QCOMPARE(reread.Basic_BasePercentage, 0.15);
    QVERIFY(reread.USEUPS);
    QCOMPARE(reread.UPSPassword, QString("ups-pass-1"));
    QCOMPARE(reread.UPSKey, QString("KEY123"));
    QCOMPARE(reread.AddHandling, 2.5);
    QCOMPARE(reread.OriginZip, QString("12345"));
    // The reload above returned both secrets in clear, so they were saved. Here the raw file must
    // not contain them as plain text.
    QVERIFY(!desk.ini().contains("ups-pass-1"));
    QVERIFY(!desk.ini().contains("KEY123"));
    QCOMPARE(reread.UPSUsername, QString("shipper"));

    // With another method the percentage is stored as typed.
    {
        TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
        form.MethodClick(ShippingChoice::PerItem);
        child<QLineEdit>(form, "BasicPercentEdit")->setText("15");
        click(form, "OKBtn");
    }
    QCOMPARE(desk.settings.Basic_BasePercentage, 15.0);
    QCOMPARE(desk.settings.ShippingMethod, QString("peritem"));
}

void TestSettingsDialogs::shippingCustomCodeAndNoShippingReopen()
{
    Desk desk;
    {
        TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
        // A filled code field decides the stored method name, even though no method button was
        // touched.
        child<QLineEdit>(form, "CustomCodeEdit")->setText("my_custom_zones");
        click(form, "OKBtn");
    }
    QCOMPARE(desk.reload().ShippingMethod, QString("my_custom_zones"));
    {
        TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
        QCOMPARE(child<QLineEdit>(form, "CustomCodeEdit")->text(), QString("my_custom_zones"));
        // A custom code matches none of the six methods, so no button may be checked on reopening,
        // and the form opens on the Live page.
        for (int i = 0; i < 6; ++i)
            QVERIFY(!child<QRadioButton>(form, qPrintable(QString("MethodButton%1").arg(i)))->isChecked());
        QCOMPARE(form.currentPage(), ShippingPage::Live);
        // Cleared first because text left in this field would be stored as the method in place of
        // the button's choice.
        child<QLineEdit>(form, "CustomCodeEdit")->clear();
        click(form, "MethodButton5");
        click(form, "OKBtn");
    }
    QCOMPARE(desk.settings.ShippingMethod, QString());
    QVERIFY(!desk.settings.UseShipping);
    TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
    // The stored state of no shipping has to find its way back to the sixth button and the None
    // page.
    QVERIFY(child<QRadioButton>(form, "MethodButton5")->isChecked());
    QCOMPARE(form.currentPage(), ShippingPage::None);
    form.reject();
}

void TestSettingsDialogs::shippingGiftModeDisablesCombine()
{
    Desk desk;
    desk.settings.CombineItems = true;
    {
        TGiftOptionsForm gifts(desk.prompts, desk.settings, desk.folder(), *desk.data);
        click(gifts, "GiftModeCheck");
        click(gifts, "DoneBtn");
    }
    QVERIFY(desk.settings.OrvaneGiftMode);
    // Gift mode and combined items exclude each other: turning on the first clears the second,
    // both in memory and on disk.
    QVERIFY(!desk.settings.CombineItems);
    QVERIFY(!desk.reload().CombineItems);
    desk.settings.CombineItems = true; // as a hand-edited file might have it
    TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
    auto *combine = child<QCheckBox>(form, "CombineCheck");
    // The form does not trust the stored flag. With gift mode on, the box opens unticked and
    // disabled, and OK writes false over the true set above.
    QVERIFY(!combine->isChecked());
    QVERIFY(!combine->isEnabled());
    click(form, "OKBtn");
    QVERIFY(!desk.settings.CombineItems);
}

void TestSettingsDialogs::shippingLetterInAFeeStoresOnlyTheMethod()
{
    Desk desk;
    TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
    // The two zeros are typed as the letter O. setText gets them past the validator, so the form
    // meets the bad number when it stores.
    child<QLineEdit>(form, "BasicBaseEdit")->setText("5.OO");
    child<QLineEdit>(form, "PerItemFirstEdit")->setText("9.00");
    click(form, "MethodButton2");
    form.ShowExtensionsClick();
    click(form, "UseExtensionsCheck");
    click(form, "OKBtn");
    const Settings reread = desk.reload();
    // One unreadable fee holds back the other fees too: the valid 9.00 is not stored and the value
    // is still 3.0. The method and the extensions flag are saved all the same, without a prompt.
    QCOMPARE(reread.basicPerItem_First, 3.0);
    QCOMPARE(reread.ShippingMethod, QString("basicshipit"));
    QVERIFY(reread.UseShippingExtensions);
    QCOMPARE(desk.prompts.records(), {});
}

void TestSettingsDialogs::paymentOptionsEnablingAndList()
{
    Desk desk;
    // Written before the form is built, since the form takes its list from the file.
    QVERIFY(writeCardList(desk.folder(), {"Visa", "MasterCard"}));
    TOPTIONS_CC_FORM form(desk.prompts, desk.settings, desk.folder());
    auto *list = child<QListWidget>(form, "CardList");
    QCOMPARE(list->count(), 2);
    auto *add = child<QPushButton>(form, "AddBtn");
    QVERIFY(!add->isEnabled());
    child<QLineEdit>(form, "CardEdit")->setText("Discover");
    QVERIFY(add->isEnabled());
    add->click();
    QCOMPARE(list->count(), 3);
    QCOMPARE(child<QLineEdit>(form, "CardEdit")->text(), QString());
    // A double click removes the entry: Visa, MasterCard, Discover loses index 0, and MasterCard
    // moves up to the front.
    form.CardListDblClick(0);
    QCOMPARE(list->item(0)->text(), QString("MasterCard"));

    auto *cvv = child<QCheckBox>(form, "CVVCheck");
    // The CVV box follows the realtime choice: enabled with it, disabled again once remote is
    // chosen.
    QVERIFY(!cvv->isEnabled());
    click(form, "RealtimeRadio");
    QVERIFY(cvv->isEnabled());
    click(form, "RemoteRadio");
    QVERIFY(!cvv->isEnabled());
    click(form, "RealtimeRadio");
    keepPicture(form, "payment-options");
    // Card acceptance starts ticked, so this click turns it off and the controls that depend on it
    // go grey.
    click(form, "AcceptCCCheck");
    for (const char *name : {"CardList", "CardEdit", "AddBtn", "LocalRadio", "RemoteRadio", "RealtimeRadio",
                             "CardsByPhoneCheck", "CCPhoneCheck", "CVVCheck"})
        QVERIFY2(!child<QWidget>(form, name)->isEnabled(), name);
    click(form, "OKBtn");
    QVERIFY(!desk.settings.AcceptCC);
    // Disabling the radio buttons does not reset them: realtime is still stored although cards are
    // no longer accepted.
    QVERIFY(desk.settings.CC_Rtime);
    QVERIFY(!desk.settings.CC_Local);
    QCOMPARE(readCardList(desk.folder()), (QStringList{"MasterCard", "Discover"}));
}

void TestSettingsDialogs::paymentOptionsEmptyListAndBadFee()
{
    Desk desk;
    QVERIFY(writeCardList(desk.folder(), {"Visa"}));
    TOPTIONS_CC_FORM form(desk.prompts, desk.settings, desk.folder());
    form.CardListDblClick(0);
    child<QLineEdit>(form, "CodFeeEdit")->setText("abc");
    click(form, "CodOrdersCheck");
    click(form, "OKBtn");
    QCOMPARE(QFileInfo(QDir(desk.folder()).filePath("ccitems.txt")).size(), 0);
    // The unreadable fee leaves 6.0 in place, while the C.O.D. box beside it is stored and no
    // message appears.
    QCOMPARE(desk.settings.CODFEE, 6.0);
    QVERIFY(desk.settings.CodOrders);
    QCOMPARE(desk.prompts.records(), {});
}

void TestSettingsDialogs::webDocumentsSslAndSecureOnly()
{
    Desk desk;
    {
        TWebDocsForm form(desk.prompts, desk.settings, desk.folder());
        auto *secure = child<QCheckBox>(form, "SecureOnlyCheck");
        QVERIFY(secure->isEnabled());
        // Queued before the click, because ticking the box asks at once. Yes leaves it ticked.
        desk.prompts.answerQuestion(true);
        secure->click();
        QCOMPARE(desk.prompts.texts(Kind::Question), QStringList{kSecureOnlyQuestion});
        QCOMPARE(desk.prompts.helpTopics(), QList<int>{kSecureOnlyHelpTopic});
        QVERIFY(secure->isChecked());
        // Turning SSL off greys the dependent fields but keeps their state, so SSLOnly is stored
        // as true beside a false UseSSL.
        click(form, "SSLCheck");
        QVERIFY(!secure->isEnabled());
        QVERIFY(!child<QLineEdit>(form, "SSLCGIBINLocation")->isEnabled());
        QVERIFY(secure->isChecked());
        // The equals signs and the ampersand check that a value with the file's own separator in
        // it survives saving and loading.
        child<QLineEdit>(form, "policies_page")->setText("http://shop.example/policies?a=1&b=2");
        click(form, "OKBtn");
    }
    QVERIFY(!desk.settings.UseSSL);
    QVERIFY(desk.settings.SSLOnly);
    QCOMPARE(desk.reload().policies_page, QString("http://shop.example/policies?a=1&b=2"));
    desk.prompts.clear();
    TWebDocsForm form(desk.prompts, desk.settings, desk.folder());
    QVERIFY(!child<QCheckBox>(form, "SecureOnlyCheck")->isEnabled());
    // SSL has to come on first, since the secure-only box is disabled without it and would ignore
    // the two clicks that follow.
    click(form, "SSLCheck");
    click(form, "SecureOnlyCheck");
    click(form, "SecureOnlyCheck"); // ticked again while stored on: no question
    QCOMPARE(desk.prompts.records(), {});
    form.reject();
}

void TestSettingsDialogs::allAccountDiscount()
{
    Desk desk;
    {
        TAllAccountDiscount form(desk.prompts, desk.settings, desk.folder());
        QCOMPARE(child<QLineEdit>(form, "DiscountEdit")->text(), QString("0.03000"));
        // A whole percentage is turned into a fraction: 50 is stored as 0.5, the form in which
        // 0.03 was shown above.
        child<QLineEdit>(form, "DiscountEdit")->setText("50");
        click(form, "OKBtn");
    }
    QCOMPARE(desk.reload().AllAccountsDiscount, 0.5);
    TAllAccountDiscount form(desk.prompts, desk.settings, desk.folder());
    // Text that is not a number brings up the notice and leaves the 0.5 from the first round
    // untouched.
    child<QLineEdit>(form, "DiscountEdit")->setText("half");
    click(form, "OKBtn");
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{kAllAccountDiscountError});
    QCOMPARE(desk.settings.AllAccountsDiscount, 0.5);
    QVERIFY(!form.isVisible());
}

void TestSettingsDialogs::colours()
{
    Desk desk;
    desk.settings.TextColor = int(0x8000000F); // a system colour typed into sw.ini
    int asked = -1;
    // The callback answers the request for a custom colour and notes which colour was current when
    // it was asked.
    TColorsForm form(desk.prompts, desk.settings, desk.folder(), [&asked](int current) -> std::optional<int> {
        asked = current;
        return 0x123456;
    });
    auto *background = child<ColourPicker>(form, "BGColor");
    QCOMPARE(background->currentText(), QString("White"));
    // The high bits are dropped and 0x00000F is left. It matches no named colour, so the picker
    // lists it as custom.
    QCOMPARE(child<ColourPicker>(form, "TextColor")->colour(), 0x00000F);
    QVERIFY(child<ColourPicker>(form, "TextColor")->currentText().startsWith("Custom"));
    QCOMPARE(background->count(), 17);
    background->setCurrentIndex(16);
    // setCurrentIndex does not emit activated, which Qt reserves for a user's choice, so the
    // signal is sent by hand. Index 16, the last of 17 entries, is the custom one and leads to the
    // callback.
    emit background->activated(16);
    QCOMPARE(asked, 0xFFFFFF);
    QCOMPARE(background->colour(), 0x123456);
    // Colours are held with blue in the high byte and red in the low one. 0x123456 is therefore
    // red 56, green 34, blue 12, written #563412 in web order, and 0xFF0000 below is blue.
    QCOMPARE(background->currentText(), QString("Custom (#563412)"));
    auto *link = child<ColourPicker>(form, "LinkColor");
    link->setCurrentIndex(12);
    emit link->activated(12);
    QCOMPARE(link->colour(), 0xFF0000); // Blue
    QTest::mouseClick(child<QLineEdit>(form, "BGImagePath"), Qt::LeftButton);
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{kBackgroundImageNotice});
    click(form, "OKBtn");
    QCOMPARE(desk.settings.BGColor, 0x123456);
    QCOMPARE(desk.settings.LinkColor, 0xFF0000);
    QCOMPARE(desk.settings.TextColor, 0x00000F);
}

void TestSettingsDialogs::taxesGridRulesAndCellButton()
{
    Desk desk;
    Ttaxesform form(desk.prompts, desk.settings, desk.folder(), *desk.data);
    store::Table &taxes = *desk.data->Taxes;
    QVERIFY(taxes.isActive());
    // The cell button on an empty table starts a new row; No stores false.
    desk.prompts.answerQuestion(false);
    form.TaxShippingButtonClick();
    QCOMPARE(desk.prompts.texts(Kind::Question), QStringList{kTaxShippingQuestion});
    QCOMPARE(taxes.state(), store::DatasetState::Insert);
    taxes.fieldByName("CODE")->setString("ca");
    taxes.fieldByName("DT")->setString("California");
    taxes.fieldByName("TT")->setString("CA residents");
    // Rates are fractions, so 6 would mean 600 percent; 0.06 is accepted further down.
    taxes.fieldByName("P")->setFloat(6);
    // A rate of 6 is refused on closing: the dialog stays open on the row.
    click(form, "SelectCheck");
    click(form, "DoneBtn");
    QVERIFY(!desk.prompts.texts(Kind::Notice).isEmpty());
    // The refused row is still being inserted with its values intact, so it can be corrected and
    // closed again.
    QCOMPARE(taxes.state(), store::DatasetState::Insert);
    QVERIFY(desk.settings.TaxesAsSelect); // stored before closing
    taxes.fieldByName("P")->setFloat(0.06);
    keepPicture(form, "regional-taxes");
    click(form, "DoneBtn");
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!taxes.isActive());
    // Closing the dialog posted the row and closed the table, so it is reopened to read the stored
    // values. The code was entered as ca and comes back as CA.
    taxes.open();
    QCOMPARE(taxes.fieldByName("CODE")->asString(), QString("CA"));
    // Checked apart from the value, because an answer of No has to be stored as a real false and
    // not left null.
    QCOMPARE(taxes.fieldByName("TS")->isNull(), false);
    QCOMPARE(taxes.fieldByName("TS")->asBoolean(), false);
    taxes.close();
}

void TestSettingsDialogs::smartTaxesConditionListAndCloseRefused()
{
    Desk desk;
    store::Table &taxes = *desk.data->Taxes;
    taxes.open();
    // Posted with NY first, so that the sorted order expected from the condition list cannot come
    // from the order of entry.
    for (const char *code : {"NY", "CA"}) {
        taxes.append();
        taxes.fieldByName("CODE")->setString(code);
        taxes.fieldByName("DT")->setString("d");
        taxes.fieldByName("TT")->setString("t");
        taxes.fieldByName("P")->setFloat(0.05);
        QVERIFY(taxes.post());
    }
    taxes.close();
    TSmartTaxesForm form(desk.prompts, desk.folder(), *desk.data);
    QCOMPARE(form.conditionChoices(), (QStringList{"CA", "NY"}));
    store::Table &smart = *desk.data->SmartTaxes;
    smart.append();
    smart.fieldByName("TAXCODE")->setString("cty");
    desk.prompts.answerQuestion(true);
    // The queued Yes goes into the TAXABLE field of the row being inserted.
    form.TaxTaxedButtonClick();
    form.done(QDialog::Accepted); // no display text: refused, the dialog stays
    QVERIFY(smart.isActive());
    // The code is already in capitals although the close was refused for the missing display text.
    QCOMPARE(smart.fieldByName("TAXCODE")->asString(), QString("CTY"));
    smart.fieldByName("DISPLAY")->setString("City tax");
    form.done(QDialog::Accepted);
    QVERIFY(!smart.isActive());
    smart.open();
    QVERIFY(smart.fieldByName("TAXABLE")->asBoolean());
    smart.close();
}

void TestSettingsDialogs::couponsAndGiftMode()
{
    Desk desk;
    TCouponForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
    store::Table &coupons = *desk.data->Coupons;
    coupons.append();
    coupons.fieldByName("CODE")->setString("abc10");
    coupons.fieldByName("DISCOUNT")->setFloat(8);
    // Acceptance starts ticked, so this click turns it off, and the flag is checked once the
    // dialog has closed.
    click(form, "CouponCheck");
    click(form, "DoneBtn");
    // A discount of 8 is refused like a tax rate of 6, and the row stays in insert. 0.08 passes,
    // and the code is stored in capitals.
    QCOMPARE(coupons.state(), store::DatasetState::Insert);
    coupons.fieldByName("DISCOUNT")->setFloat(0.08);
    click(form, "DoneBtn");
    QVERIFY(!desk.settings.AcceptCoupons);
    coupons.open();
    QCOMPARE(coupons.fieldByName("CODE")->asString(), QString("ABC10"));
    coupons.close();
}

void TestSettingsDialogs::unwritableFolderChangesNothing()
{
    Desk desk;
    desk.data->CloseDatabase();
    // This folder is never created, so saving has to fail whatever rights the tests run with.
    const QString missing = QDir(desk.folder()).filePath("gone");
    TCompanyInfoForm form(desk.prompts, desk.settings, missing);
    child<QLineEdit>(form, "CompanyName")->setText("Changed");
    click(form, "OKBtn");
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList{SettingsNotSavedText(missing)});
    // A failed save must leave the shared settings as they were, here equal to a freshly built
    // object, and the dialog is not accepted.
    QCOMPARE(desk.settings.CompanyName, Settings().CompanyName);
    QCOMPARE(form.result(), 0);
    click(form, "CancelBtn");
}

void TestSettingsDialogs::numberFieldsRefuseLetters_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("base fee") << "shipping" << "BasicBaseEdit" << "7x.5" << "7.5";
    QTest::newRow("percentage") << "shipping" << "BasicPercentEdit" << "1a5" << "15";
    // The comma and the e are refused while the minus and the point are taken, which leaves -2.25.
    // In the whole-number field below the point is refused as well, so 2.5lb ends as 25.
    QTest::newRow("handling") << "shipping" << "HandlingEdit" << "-2,.2e5" << "-2.25";
    QTest::newRow("default weight, whole") << "shipping" << "DefWeightEdit" << "2.5lb" << "25";
    QTest::newRow("C.O.D. fee") << "payment" << "CodFeeEdit" << "abc6.00" << "6.00";
    QTest::newRow("discount") << "discount" << "DiscountEdit" << "5 %" << "5";
    // Text fields take anything.
    QTest::newRow("origin zip") << "shipping" << "OriginZipEdit" << "K1A 0B1" << "K1A 0";
}

void TestSettingsDialogs::numberFieldsRefuseLetters()
{
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // Declared before the form so that it outlives it; the form holds on to the desk's prompts and
    // settings.
    Desk desk;
    std::unique_ptr<QDialog> form;
    if (dialog == "shipping")
        form = std::make_unique<TBasicShipForm>(desk.prompts, desk.settings, desk.folder(), *desk.data);
    else if (dialog == "payment")
        form = std::make_unique<TOPTIONS_CC_FORM>(desk.prompts, desk.settings, desk.folder());
    else
        form = std::make_unique<TAllAccountDiscount>(desk.prompts, desk.settings, desk.folder());
    auto *edit = child<QLineEdit>(*form, qPrintable(field));
    // Some fields start disabled, such as the default weight under the Basic method, and a
    // disabled widget receives no keys.
    edit->setEnabled(true);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    form->reject();
}

void TestSettingsDialogs::carrierSecretsShownMaskedAndKept()
{
    Desk desk;
    {
        TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
        // The carriers' boxes stay unticked, yet the passwords are stored: a disabled field is
        // still saved on OK.
        child<QLineEdit>(form, "UPSPasswordEdit")->setText("ups-pass-1");
        child<QLineEdit>(form, "USPSPasswordEdit")->setText("usps-pass-1");
        click(form, "OKBtn");
    }
    {
        // Reopened: the box holds a mask, never the secret, and an untouched mask keeps it.
        TBasicShipForm form(desk.prompts, desk.settings, desk.folder(), *desk.data);
        auto *ups = child<QLineEdit>(form, "UPSPasswordEdit");
        QVERIFY(!ups->text().isEmpty());
        QVERIFY(!ups->text().contains("ups-pass"));
        // An emptied box deletes the stored password, in contrast to the untouched mask in the
        // other one.
        child<QLineEdit>(form, "USPSPasswordEdit")->clear();
        click(form, "OKBtn");
    }
    const Settings reread = desk.reload();
    QCOMPARE(reread.UPSPassword, QString("ups-pass-1"));
    QCOMPARE(reread.USPSPassword, QString());
    QVERIFY(!desk.ini().contains("ups-pass-1"));
}

void TestSettingsDialogs::paymentUnwritableSettingsKeepTheCardList()
{
    Desk desk;
    desk.data->CloseDatabase();
    QVERIFY(writeCardList(desk.folder(), {"Visa"}));
    // sw.ini cannot be replaced: a folder stands in its place (a read-only folder would
    // not stop the superuser the tests may run as).
    QVERIFY(QDir(desk.folder()).mkdir("sw.ini"));
    TOPTIONS_CC_FORM form(desk.prompts, desk.settings, desk.folder());
    child<QLineEdit>(form, "CardEdit")->setText("Amex");
    click(form, "AddBtn");
    click(form, "CodOrdersCheck");
    click(form, "OKBtn");
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList{SettingsNotSavedText(desk.folder())});
    // The list on disk still lacks Amex, so a failed settings save must stop the card file from
    // being written as well. The two are saved together or not at all in this case.
    QCOMPARE(readCardList(desk.folder()), QStringList{"Visa"});
    QVERIFY(!desk.settings.CodOrders);
    QCOMPARE(form.result(), 0);
    // Once the file can be written, the same OK saves both.
    QVERIFY(QDir(desk.folder()).rmdir("sw.ini"));
    // The form kept the added card and the ticked box after the failure, so nothing has to be
    // entered again.
    click(form, "OKBtn");
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(readCardList(desk.folder()), (QStringList{"Visa", "Amex"}));
    QVERIFY(desk.reload().CodOrders);
}

QTEST_MAIN(TestSettingsDialogs)
#include "tst_settingsdialogs.moc"

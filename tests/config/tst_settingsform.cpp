/*
 * Checks that form controls and buffered settings follow each other in both directions. A
 * SettingsForm binds line edits, check boxes, spin boxes, combo boxes and button groups to members
 * of Settings. Input in a control goes to its field, a change to the field goes back to the
 * control, and apply() moves the edits to Settings and sw.ini. The tests build a Desk, put
 * controls in its window, bind them, act as the user or the program would, and compare the
 * controls, the settings and often a fresh reload.
 */
#include "common/recordingprompts.h"
#include "config/secretbox.h"
#include "config/settings.h"
#include "config/ui/settingsform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using sw::RecordingPrompts;
using sw::Settings;
using sw::SettingsForm;

namespace {

// A dialog-sized window with a data folder, the committed settings and the prompts.
struct Desk
{
    // Has to come before secrets, which takes its key path from this folder during construction.
    QTemporaryDir root;
    sw::SecretBox secrets{root.filePath("key/secret.key")};
    Settings settings;
    // Keeps messages in a list instead of showing them, so a failed save does not wait for a click
    // and its text can be checked.
    RecordingPrompts prompts;
    // Parent of the controls, which are deleted along with it. The form is declared after the Desk
    // in each test, so it is gone before the controls it is bound to.
    QDialog window;

    QString data() const { return root.path(); }
    // Uses prompts of its own, so that messages from loading do not mix with those the test checks
    // on the Desk.
    Settings reload()
    {
        Settings reloaded;
        // A program folder without sw.ini of its own, so loading is a plain read.
        RecordingPrompts quiet;
        sw::LoadSettings(reloaded, root.filePath("program"), data(), quiet, secrets);
        return reloaded;
    }
};

} // namespace

// The private slots are run by Qt Test, so a new test has to be declared among them.
class TestSettingsForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void controlsShowAndStore();
    void fieldChangesReachTheControls();
    void secretBoxNeverHoldsTheSecret();
    void spinBoxTakesTheDeclaredRange();
    void failedSaveSaysWhyAndKeepsSettings();
    void choiceButtonsAndNumberValidator();
};

// No test here changes the locale, so setting it once is enough for expected texts such as 6.00.
void TestSettingsForm::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestSettingsForm::controlsShowAndStore()
{
    Desk desk;
    desk.settings.WeightMethod = 2;
    // A copy taken before any control is touched, to show later that input stays in the buffer
    // until apply().
    const Settings before = desk.settings;
    SettingsForm form(desk.settings, desk.data(), desk.prompts, desk.secrets);
    auto *fee = new QLineEdit(&desk.window);
    auto *rate = new QLineEdit(&desk.window);
    auto *cod = new QCheckBox(&desk.window);
    auto *weight = new QSpinBox(&desk.window);
    auto *method = new QComboBox(&desk.window);
    // The entries are added before binding because the stored number is used as the index; 2 needs
    // a third entry to point to.
    method->addItems({"ounces", "pounds", "pounds and ounces"});
    auto *symbol = new QComboBox(&desk.window);
    // An editable box accepts text that is not in its list, which the euro sign below depends on.
    symbol->setEditable(true);
    symbol->addItems({"$", "EUR"});
    form.bind(fee, &Settings::CODFEE);
    form.bind(rate, &Settings::AllAccountsDiscount);
    form.bind(cod, &Settings::CodOrders);
    form.bind(weight, &Settings::DefWeight);
    form.bindIndex(method, &Settings::WeightMethod);
    form.bindText(symbol, &Settings::DefaultCurrencySymbol);
    // The window is shown so that the simulated keys and clicks reach controls that are laid out
    // and visible.
    desk.window.show();

    QCOMPARE(fee->text(), QStringLiteral("6.00"));
    QCOMPARE(rate->text(), QStringLiteral("0.03000"));
    QVERIFY(!cod->isChecked());
    QCOMPARE(weight->value(), 5);
    QCOMPARE(method->currentIndex(), 2);
    QCOMPARE(symbol->currentText(), QStringLiteral("$"));
    QVERIFY(!form.isDirty());

    // Selecting first makes the typed digits replace 6.00 instead of being added to it.
    fee->selectAll();
    QTest::keyClicks(fee, "7.5");
    // Set by program and not by keys, to show that such a change reaches the field too. On saving,
    // 0.125 is rounded to two digits, so 0.13 is read back and the box ends up showing 0.13000.
    rate->setText("0.125");
    // Aims near the left edge, where the box itself is drawn. The centre of a wide check box can
    // lie outside the area that reacts to a click.
    QTest::mouseClick(cod, Qt::LeftButton, {}, QPoint(5, 5));
    weight->selectAll();
    QTest::keyClicks(weight, "12");
    method->setCurrentIndex(0);
    symbol->setCurrentText(QString::fromUtf8("\u20ac"));
    QVERIFY(form.isDirty());
    QVERIFY2(desk.settings == before, "nothing reaches Settings before apply");

    QVERIFY(form.apply().saved());
    QVERIFY(desk.prompts.records().isEmpty());
    QCOMPARE(desk.settings.CODFEE, 7.5);
    QVERIFY(desk.settings.CodOrders);
    QCOMPARE(desk.settings.DefWeight, 12);
    QCOMPARE(desk.settings.WeightMethod, 0);
    QCOMPARE(desk.settings.DefaultCurrencySymbol, QString::fromUtf8("\u20ac"));
    const Settings saved = desk.reload();
    QCOMPARE(saved.AllAccountsDiscount, 0.13);
    QCOMPARE(saved.DefWeight, 12);
    QCOMPARE(saved.DefaultCurrencySymbol, QString::fromUtf8("\u20ac"));
    // The controls now show the values as stored.
    QCOMPARE(fee->text(), QStringLiteral("7.50"));
    QCOMPARE(rate->text(), QStringLiteral("0.13000"));
    QVERIFY(!form.isDirty());
}

void TestSettingsForm::fieldChangesReachTheControls()
{
    Desk desk;
    SettingsForm form(desk.settings, desk.data(), desk.prompts, desk.secrets);
    auto *name = new QLineEdit(&desk.window);
    auto *gift = new QCheckBox(&desk.window);
    form.bind(name, &Settings::CompanyName);
    form.bind(gift, &Settings::OrvaneGiftMode);
    form.field(&Settings::CompanyName).setText("Suggested Name");
    form.field(&Settings::OrvaneGiftMode).setChecked(true);
    QCOMPARE(name->text(), QStringLiteral("Suggested Name"));
    QVERIFY(gift->isChecked());
    // Cancelling through the buffer is enough: the fields return to the committed values and the
    // bound controls follow.
    form.buffer().cancel();
    QCOMPARE(name->text(), QStringLiteral("Your Company Name"));
    QVERIFY(!gift->isChecked());
}

void TestSettingsForm::secretBoxNeverHoldsTheSecret()
{
    Desk desk;
    desk.settings.UPSPassword = "ups-hunter2";
    desk.settings.USPSPassword = "usps-secret";
    SettingsForm form(desk.settings, desk.data(), desk.prompts, desk.secrets);
    auto *ups = new QLineEdit(&desk.window);
    auto *usps = new QLineEdit(&desk.window);
    form.bind(ups, &Settings::UPSPassword);
    form.bind(usps, &Settings::USPSPassword);
    desk.window.show();
    // The test does not set the echo mode; binding to a secret setting does.
    QCOMPARE(ups->echoMode(), QLineEdit::Password);
    QVERIFY(!ups->text().contains("hunter"));
    QCOMPARE(ups->text(), sw::SettingField::secretMask());

    // Typing at the end of the mask gives exactly what was typed.
    usps->setFocus();
    usps->end(false);
    QTest::keyClicks(usps, "new-pass");
    QCOMPARE(usps->text(), QStringLiteral("new-pass"));
    QVERIFY(form.isDirty());

    // The first password box still holds the mask, so its stored secret is kept, while the second
    // is replaced. After the save the second box shows the mask again instead of the new password.
    QVERIFY(form.apply().saved());
    QCOMPARE(desk.settings.UPSPassword, QStringLiteral("ups-hunter2"));
    QCOMPARE(desk.settings.USPSPassword, QStringLiteral("new-pass"));
    const Settings saved = desk.reload();
    QCOMPARE(saved.UPSPassword, QStringLiteral("ups-hunter2"));
    QCOMPARE(saved.USPSPassword, QStringLiteral("new-pass"));
    QCOMPARE(usps->text(), sw::SettingField::secretMask());
}

void TestSettingsForm::spinBoxTakesTheDeclaredRange()
{
    Desk desk;
    desk.settings.SMTPPORT = 30000;
    SettingsForm form(desk.settings, desk.data(), desk.prompts, desk.secrets);
    // Declared before binding, so the field's range goes to the box, whose own default maximum is
    // 99. The stored 30000 lies above the range and is shown as 25000.
    form.buffer().whole(&Settings::SMTPPORT).setRange(0, 25000);
    auto *port = new QSpinBox(&desk.window);
    form.bind(port, &Settings::SMTPPORT);
    QCOMPARE(port->maximum(), 25000);
    QCOMPARE(port->value(), 25000);

    // Without a declared range the field takes the box's.
    auto *weight = new QSpinBox(&desk.window);
    weight->setRange(1, 99);
    // The other direction: this field has no range yet and takes 1 to 99 from the box, so setting
    // 500 later gives 99.
    sw::SettingField &field = form.bind(weight, &Settings::DefWeight);
    QCOMPARE(field.maximum(), 99);
    field.setWhole(500);
    QCOMPARE(weight->value(), 99);
}

void TestSettingsForm::failedSaveSaysWhyAndKeepsSettings()
{
    Desk desk;
    const QString missing = desk.root.filePath("gone");
    SettingsForm form(desk.settings, missing, desk.prompts, desk.secrets);
    auto *server = new QLineEdit(&desk.window);
    form.bind(server, &Settings::SMTPServer);
    server->setText("mail.example.org");
    QCOMPARE(form.apply().status, sw::SettingsBuffer::Result::Status::NotSaved);
    QVERIFY(desk.settings == Settings());
    // Comparing the whole list shows that there was exactly one error message, and that it names
    // the folder.
    QCOMPARE(desk.prompts.texts(RecordingPrompts::Kind::Error), QStringList{sw::SettingsNotSavedText(missing)});
    QCOMPARE(server->text(), QStringLiteral("mail.example.org"));
}

void TestSettingsForm::choiceButtonsAndNumberValidator()
{
    Desk desk;
    desk.settings.WeightMethod = 7; // hand-edited: no button for it
    SettingsForm form(desk.settings, desk.data(), desk.prompts, desk.secrets);
    auto *group = new QButtonGroup(&desk.window);
    // The button ids are the values stored in the setting, so they are given explicitly as 0, 1
    // and 2. The stored 7 matches none of them, which leaves no button checked and an id of -1.
    for (int id = 0; id < 3; ++id)
        group->addButton(new QRadioButton(&desk.window), id);
    sw::SettingField &method = form.bindChoice(group, &Settings::WeightMethod);
    QCOMPARE(group->checkedId(), -1);
    method.setWhole(1);
    QCOMPARE(group->checkedId(), 1);
    group->button(2)->click();
    QCOMPARE(method.whole(), 2);

    auto *fee = new QLineEdit(&desk.window);
    auto *weight = new QLineEdit(&desk.window);
    auto *name = new QLineEdit(&desk.window);
    form.bind(fee, &Settings::CODFEE);
    form.bind(weight, &Settings::DefWeight);
    form.bind(name, &Settings::CompanyName);
    // The boxes show the stored values after binding; they are emptied so that the typed keys
    // alone make up the text.
    for (QLineEdit *edit : {fee, weight, name})
        edit->clear();
    // Characters that do not fit the kind of number are dropped as they are typed. The money field
    // loses the comma and the x and keeps 1234.56. The whole number loses the point and the
    // letters, so -1.5kg becomes -15. The text field keeps everything.
    QTest::keyClicks(fee, "1,234.5x6");
    QTest::keyClicks(weight, "-1.5kg");
    QTest::keyClicks(name, "A1.b");
    QCOMPARE(fee->text(), QStringLiteral("1234.56"));
    QCOMPARE(weight->text(), QStringLiteral("-15"));
    QCOMPARE(name->text(), QStringLiteral("A1.b"));
    QVERIFY(form.apply().saved());
    // The clicked button has replaced the 7 that had no button.
    QCOMPARE(desk.reload().WeightMethod, 2);
    QCOMPARE(desk.reload().CODFEE, 1234.56);
}

// Widgets need a full GUI application, which this macro creates before running the tests.
QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"

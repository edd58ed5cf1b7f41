/*
 * Checks the way typed text becomes a stored setting: edits wait in a buffer, and apply() carries
 * them into both the Settings object and sw.ini, or into neither when it is refused or the save
 * fails. The buffer tests work on a Desk, a temporary folder with its own settings and key. They
 * edit fields through text(), check() or whole(), apply, and then compare the settings in memory
 * with a fresh read from disk. The number readers are tested on their own, with rows of text and
 * expected values. The default locale is shared by the whole process, so a test that changes it
 * relies on cleanup() to put it back.
 */
#include "common/recordingprompts.h"
#include "config/inifile.h"
#include "config/secretbox.h"
#include "config/settingkey.h"
#include "config/settings.h"
#include "config/settingsbuffer.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using sw::Settings;
using sw::SettingsBuffer;
using Status = sw::SettingsBuffer::Result::Status;

namespace {

// A file that cannot be opened gives the same empty result as an empty file. A test that looks for
// missing text in the bytes must therefore know by other means that the file was written, such as
// a checked save before it.
QByteArray readBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A data folder with a key file of its own.
struct Desk
{
    // Must stay the first member: secrets takes its key path from root while the Desk is being
    // built, and members are built in the order they are declared. They are destroyed in reverse,
    // so the folder is removed last.
    QTemporaryDir root;
    sw::SecretBox secrets{root.filePath("key/secret.key")};
    // Starts with the defaults, which lets a test compare it with a fresh Settings() to show that
    // nothing was changed.
    Settings settings;

    QString data() const { return root.path(); }
    QString ini() const { return root.filePath("sw.ini"); }
    // Reads sw.ini into a new Settings, so a value found here has really reached the disk. The
    // same secrets box is passed because sealed values have to be opened with the key that sealed
    // them.
    Settings reload() const
    {
        Settings reloaded;
        // A program folder without sw.ini of its own, so loading is a plain read.
        sw::RecordingPrompts quiet;
        sw::LoadSettings(reloaded, root.filePath("program"), data(), quiet, secrets);
        return reloaded;
    }
    // Gives the text as it stands in sw.ini, bypassing LoadSettings, so a secret comes back in its
    // sealed form.
    std::optional<QString> stored(const char *section, const char *key) const
    {
        sw::IniFile file;
        file.load(ini());
        return file.value(QString::fromLatin1(section), QString::fromLatin1(key));
    }
    // The buffer writes into this Desk's settings when it is applied, so the Desk has to outlive
    // it. The tests declare the Desk first for that reason.
    std::unique_ptr<SettingsBuffer> buffer() { return std::make_unique<SettingsBuffer>(settings, data(), secrets); }
};

} // namespace

// Qt Test calls the private slots by itself. A slot ending in _data supplies the rows for the slot
// with the same name before it, and that slot then runs once for each row. A new test needs a
// declaration here or it does not run.
class TestSettingsBuffer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void keyTable();
    void readNumberEntry_data();
    void readNumberEntry();
    void readWholeNumberEntry_data();
    void readWholeNumberEntry();

    void shownAsWritten_data();
    void shownAsWritten();
    void typedTextIsStored_data();
    void typedTextIsStored();
    void dirtyAndCancel();
    void wholePercentRule_data();
    void wholePercentRule();
    void storeRulesRunBeforeTheSave();
    void companionFileKeptInStep();
    void firstUnreadableStopsItsRun();
    void refusedFieldChangesNothing();
    void failedSaveChangesNothing();
    void unsealableSecretChangesNeitherSettingsNorFile();

    void secretIsNeverShownAndKeptWhenUntouched();
    void secretReplacedOrRemoved_data();
    void secretReplacedOrRemoved();
};

// Expected texts such as 6.00 are written in the US style, so the locale of the machine must not
// decide how numbers are read and shown.
void TestSettingsBuffer::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Runs after every test function and every data row. Without it a German row would leave the comma
// as decimal sign, and a later test that types 7.25 would be read by the wrong rules.
void TestSettingsBuffer::cleanup()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Looks settings up by member pointer and checks where they are stored and in which form. The form
// decides the treatment elsewhere in these tests: Money is shown as 6.00, Rate as 0.13000, and
// Secret is masked on screen and sealed in the file.
void TestSettingsBuffer::keyTable()
{
    const sw::SettingKey *fee = sw::findSettingKey(&Settings::CODFEE);
    QVERIFY(fee);
    QCOMPARE(QLatin1String(fee->section), QLatin1String("MAINC"));
    QCOMPARE(QLatin1String(fee->name), QLatin1String("CODFEE"));
    QCOMPARE(fee->form, sw::SettingForm::Money);
    const sw::SettingKey *upsKey = sw::findSettingKey(&Settings::UPSKey);
    QVERIFY(upsKey);
    QCOMPARE(QLatin1String(upsKey->section), QLatin1String("ADVSHIPSEC"));
    QCOMPARE(upsKey->form, sw::SettingForm::Secret);
    QCOMPARE(sw::findSettingKey(&Settings::AllAccountsDiscount)->form, sw::SettingForm::Rate);
    QCOMPARE(QLatin1String(sw::findSettingKey(&Settings::SecRef)->section), QLatin1String("SECINFO"));
}

// The value column counts only in rows marked readable; the 0.0 in the others is a filler that is
// not compared. The comma depends on the locale: it groups digits in 1,234.50 under en_US, but is
// the decimal sign in 7,25 under de_DE.
void TestSettingsBuffer::readNumberEntry_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "en_US" << "6.5" << true << 6.5;
    QTest::newRow("blanks around") << "en_US" << " 6.5 " << true << 6.5;
    QTest::newRow("group separator") << "en_US" << "1,234.50" << true << 1234.5;
    QTest::newRow("negative") << "en_US" << "-0.25" << true << -0.25;
    QTest::newRow("decimal comma") << "de_DE" << "7,25" << true << 7.25;
    QTest::newRow("letters after the number") << "en_US" << "6.5abc" << false << 0.0;
    QTest::newRow("letters") << "en_US" << "abc" << false << 0.0;
    QTest::newRow("empty") << "en_US" << "" << false << 0.0;
    QTest::newRow("infinity") << "en_US" << "inf" << false << 0.0;
    QTest::newRow("not a number") << "en_US" << "nan" << false << 0.0;
    // The largest double is about 1.8e308, so this text has no finite value and must count as
    // unreadable instead of becoming infinity.
    QTest::newRow("too large") << "en_US" << "1e999" << false << 0.0;
}

void TestSettingsBuffer::readNumberEntry()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, value);
    // ReadNumberEntry gets the text alone and follows the default locale, so the locale has to be
    // set before the call.
    QLocale::setDefault(QLocale(locale));
    const std::optional<double> read = sw::ReadNumberEntry(text);
    QCOMPARE(read.has_value(), readable);
    // An empty optional must not be dereferenced, so the value is compared in readable rows only.
    if (readable)
        QCOMPARE(*read, value);
}

void TestSettingsBuffer::readWholeNumberEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "12" << true << 12;
    QTest::newRow("blanks around") << " 7 " << true << 7;
    QTest::newRow("negative") << "-3" << true << -3;
    // A fraction is refused, neither rounded to 2 nor cut to 1.
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("letters") << "five" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    // This is 2 to the power of 32. Its low 32 bits are all zero, so a conversion that merely cut
    // it down would report a readable 0.
    QTest::newRow("beyond 32 bits") << "4294967296" << false << 0;
}

void TestSettingsBuffer::readWholeNumberEntry()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(int, value);
    const std::optional<int> read = sw::ReadWholeNumberEntry(text);
    QCOMPARE(read.has_value(), readable);
    if (readable)
        QCOMPARE(*read, value);
}

// Apart from the percentage, which the test sets itself, the expected texts come from the defaults
// in Settings. Changing a default there means changing its row here.
void TestSettingsBuffer::shownAsWritten_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("shown");
    QTest::newRow("money") << "en_US" << "CODFEE" << "6.00";
    QTest::newRow("money in German") << "de_DE" << "CODFEE" << "6,00";
    // The test sets 0.125. It is rounded to two digits first, with the tie going up to 0.13, and
    // then written with five decimals as 0.13000.
    QTest::newRow("rate with two digits") << "en_US" << "Basic_BasePercentage" << "0.13000";
    QTest::newRow("whole number") << "en_US" << "DefWeight" << "5";
    // With group separators en_US would give 16,777,215; whole numbers are shown as plain digits.
    QTest::newRow("large whole number, no separators") << "en_US" << "BGColor" << "16777215";
    QTest::newRow("text") << "en_US" << "CompanyName" << "Your Company Name";
}

void TestSettingsBuffer::shownAsWritten()
{
    QFETCH(QString, locale);
    QFETCH(QString, member);
    QFETCH(QString, shown);
    // Set before the buffer exists, so the text follows the row's locale no matter when the buffer
    // formats it.
    QLocale::setDefault(QLocale(locale));
    Desk desk;
    desk.settings.Basic_BasePercentage = 0.125;
    SettingsBuffer buffer(desk.settings, desk.data(), desk.secrets);
    // A row names its setting as text, and this map turns the name into the member pointer. The
    // members differ in type, which SettingMember can hold. A new row needs an entry here, because
    // at() throws for an unknown name.
    const std::map<QString, sw::SettingMember> members{
        {"CODFEE", &Settings::CODFEE},       {"Basic_BasePercentage", &Settings::Basic_BasePercentage},
        {"DefWeight", &Settings::DefWeight}, {"BGColor", &Settings::BGColor},
        {"CompanyName", &Settings::CompanyName}};
    sw::SettingField &field = buffer.text(members.at(member));
    QCOMPARE(field.text(), shown);
    QVERIFY(field.isReadable());
    QVERIFY(!field.isDirty());
}

// The weight column also selects what is typed: 1 makes the test type a word into the weight
// field, any other number makes it type 12. A fee of 6.0 is the default and marks the row whose
// fee cannot be read.
void TestSettingsBuffer::typedTextIsStored_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("fee");
    QTest::addColumn<int>("weight");
    QTest::newRow("numbers") << "7.25" << 7.25 << 12;
    QTest::newRow("fee not a number keeps the fee") << "abc" << 6.0 << 12;
    QTest::newRow("weight not a number gives its fallback") << "8" << 8.0 << 1;
}

void TestSettingsBuffer::typedTextIsStored()
{
    QFETCH(QString, typed);
    QFETCH(double, fee);
    QFETCH(int, weight);
    Desk desk;
    auto buffer = desk.buffer();
    buffer->text(&Settings::CODFEE).setText(typed);
    // The word heavy cannot be read as a number, so the declared fallback 1 is stored in place of
    // the committed weight.
    buffer->text(&Settings::DefWeight).whenUnreadableUse(1).setText(weight == 1 ? "heavy" : "12");
    buffer->text(&Settings::CompanyName).setText("Shop & Co");
    const SettingsBuffer::Result result = buffer->apply();
    QVERIFY(result.saved());
    // Unreadable text does not stop the save by default: with abc the old fee of 6.0 stays, the
    // other fields are stored, and the result points to the fee field. Since 6.0 stands for that
    // case, a row with a readable fee must not use it.
    QCOMPARE(result.unreadable == &buffer->field(&Settings::CODFEE), fee == 6.0);
    QCOMPARE(desk.settings.CODFEE, fee);
    QCOMPARE(desk.settings.DefWeight, weight);
    QCOMPARE(desk.settings.CompanyName, QStringLiteral("Shop & Co"));
    const Settings saved = desk.reload();
    QCOMPARE(saved.CODFEE, fee);
    QCOMPARE(saved.DefWeight, weight);
    QCOMPARE(saved.CompanyName, QStringLiteral("Shop & Co"));
    // After a save the fields show the new committed values.
    QCOMPARE(buffer->field(&Settings::CODFEE).text(), sw::FormatMoneySetting(fee));
    QVERIFY(!buffer->isDirty());
}

// With the rule on, 15 is stored as 15 / 100 = 0.15 and 150 as 1.5, while 0.15 and exactly 1 are
// kept as typed, so 1 means the full amount and not one percent. With the rule off, 15 stays 15.
void TestSettingsBuffer::wholePercentRule_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("percent");
    QTest::addColumn<double>("stored");
    QTest::newRow("fraction") << "0.15" << true << 0.15;
    QTest::newRow("whole percent") << "15" << true << 0.15;
    QTest::newRow("above 100") << "150" << true << 1.5;
    QTest::newRow("exactly one") << "1" << true << 1.0;
    QTest::newRow("blanks") << " 50 " << true << 0.5;
    QTest::newRow("rule off") << "15" << false << 15.0;
    QTest::newRow("letters keep the rate") << "abc" << true << 0.15;
}

void TestSettingsBuffer::wholePercentRule()
{
    QFETCH(QString, typed);
    QFETCH(bool, percent);
    QFETCH(double, stored);
    Desk desk;
    auto buffer = desk.buffer();
    sw::SettingField &rate = buffer->text(&Settings::Basic_BasePercentage).readWholePercent(percent);
    // Gives the field an earlier edit, which the row's own text then replaces; the last text is
    // the one that counts.
    rate.setText("15");
    rate.setText(typed);
    // The same number as loaded, however it is typed, is no change; letters are one.
    QCOMPARE(buffer->isDirty(), stored != 0.15 || typed == "abc");
    QVERIFY(buffer->apply().saved());
    QCOMPARE(desk.settings.Basic_BasePercentage, stored);
    QCOMPARE(desk.reload().Basic_BasePercentage, stored);
}

// The rule sees the settings with the edits already in them, since the gift mode it tests comes
// from the check box. What it changes must reach memory and file alike, so it has to run before
// the save.
void TestSettingsBuffer::storeRulesRunBeforeTheSave()
{
    Desk desk;
    desk.settings.CombineItems = true;
    auto buffer = desk.buffer();
    buffer->check(&Settings::OrvaneGiftMode).setChecked(true);
    buffer->addStoreRule([](Settings &s) {
        if (s.OrvaneGiftMode)
            s.CombineItems = false;
    });
    QVERIFY(buffer->apply().saved());
    QVERIFY(!desk.settings.CombineItems);
    QVERIFY(!desk.reload().CombineItems);
}

void TestSettingsBuffer::companionFileKeptInStep()
{
    Desk desk;
    int writes = 0;
    int restores = 0;
    bool writable = false;
    auto buffer = desk.buffer();
    // The first function writes the companion file and reports success, the second puts the old
    // one back, and the text is its message. Both capture local variables by reference, so these
    // are declared before the buffer that keeps the functions.
    buffer->setCompanionFile({[&] { return ++writes, writable; }, [&] { ++restores; }, QStringLiteral("no list")});
    buffer->text(&Settings::CompanyName).setText("Heron");
    // The companion cannot be written: sw.ini is not touched.
    QCOMPARE(buffer->apply().status, Status::CompanionNotSaved);
    QVERIFY(!QFile::exists(desk.ini()));
    QCOMPARE(restores, 0);
    // sw.ini cannot be written: the companion is put back.
    writable = true;
    // A folder with the name of the file makes the write fail whatever the user's rights are. It
    // is removed again below so that the last attempt can succeed.
    QVERIFY(QDir(desk.data()).mkdir("sw.ini"));
    QCOMPARE(buffer->apply().status, Status::NotSaved);
    QCOMPARE(restores, 1);
    QVERIFY(desk.settings == Settings());
    QVERIFY(QDir(desk.data()).rmdir("sw.ini"));
    // The typed name has survived two failed attempts and needs no retyping. The three writes are
    // one that failed, one that was put back and one that stayed, so the restore count remains at
    // 1.
    QVERIFY(buffer->apply().saved());
    QCOMPARE(writes, 3);
    QCOMPARE(restores, 1);
    QCOMPARE(desk.settings.CompanyName, QStringLiteral("Heron"));
}

void TestSettingsBuffer::dirtyAndCancel()
{
    Desk desk;
    auto buffer = desk.buffer();
    sw::SettingField &fee = buffer->text(&Settings::CODFEE);
    sw::SettingField &cod = buffer->check(&Settings::CodOrders);
    sw::SettingField &weight = buffer->whole(&Settings::WeightMethod);
    int changes = 0;
    fee.setChangeHandler([&] { ++changes; });
    QVERIFY(!buffer->isDirty());
    fee.setText("6.0");
    QVERIFY2(!fee.isDirty(), "the same number written otherwise");
    fee.setText("6.01");
    QVERIFY(fee.isDirty());
    // Text that is not a number cannot equal the committed value, so it counts as a change as well
    // as being unreadable.
    fee.setText("six");
    QVERIFY(fee.isDirty());
    QVERIFY(!fee.isReadable());
    cod.setChecked(true);
    weight.setWhole(2);
    QVERIFY(cod.isDirty() && weight.isDirty());
    // Asking again for a member gives the same field object, so edits made through either
    // reference land in one place.
    QCOMPARE(&buffer->check(&Settings::CodOrders), &cod);

    buffer->cancel();
    QVERIFY(!buffer->isDirty());
    QCOMPARE(fee.text(), QStringLiteral("6.00"));
    QVERIFY(!cod.isChecked());
    QCOMPARE(weight.whole(), 1);
    // Three calls of setText and one cancel. The handler also ran for 6.0, which left the field
    // clean, so it reports new text and not only a change of value.
    QCOMPARE(changes, 4);
    QVERIFY(desk.settings == Settings());
    QVERIFY(!QFile::exists(desk.ini()));
}

// Fields belong to a run in the order they are first requested. Here 4.50 is stored, 3,x stops the
// run, and both 2.25 and Post are skipped, although the message field has no stop rule of its own.
void TestSettingsBuffer::firstUnreadableStopsItsRun()
{
    Desk desk;
    auto buffer = desk.buffer();
    buffer->text(&Settings::Basic_BaseShipping).whenUnreadable(sw::Unreadable::StopRun).setText("4.50");
    buffer->text(&Settings::basicPerItem_First).whenUnreadable(sw::Unreadable::StopRun).setText("3,x");
    buffer->text(&Settings::BasicPerItem_Second).whenUnreadable(sw::Unreadable::StopRun).setText("2.25");
    buffer->text(&Settings::DefaultShippingMessage).setText("Post");
    // Fields requested from here on form a second run, which the failure in the first does not
    // stop. Moving this call would change which fields are skipped.
    buffer->beginRun();
    buffer->text(&Settings::ShippingMethod).setText("peritem");
    buffer->check(&Settings::UseShipping).setChecked(false);

    const SettingsBuffer::Result result = buffer->apply();
    QVERIFY(result.saved());
    QCOMPARE(result.unreadable, &buffer->field(&Settings::basicPerItem_First));
    const Settings defaults;
    QCOMPARE(desk.settings.Basic_BaseShipping, 4.5);
    QCOMPARE(desk.settings.basicPerItem_First, defaults.basicPerItem_First);
    QCOMPARE(desk.settings.BasicPerItem_Second, defaults.BasicPerItem_Second);
    QCOMPARE(desk.settings.DefaultShippingMessage, defaults.DefaultShippingMessage);
    QCOMPARE(desk.settings.ShippingMethod, QStringLiteral("peritem"));
    QVERIFY(!desk.settings.UseShipping);
    QVERIFY(desk.reload() == desk.settings);
}

// Refuse is stricter than stopping a run: the coupon edit was made earlier and is valid, yet it is
// not stored either. The edits stay in the buffer, still dirty, so the entry can be corrected and
// applied again.
void TestSettingsBuffer::refusedFieldChangesNothing()
{
    Desk desk;
    auto buffer = desk.buffer();
    buffer->check(&Settings::AcceptCoupons).setChecked(false);
    buffer->text(&Settings::AllAccountsDiscount).whenUnreadable(sw::Unreadable::Refuse).setText("5 %");
    const SettingsBuffer::Result result = buffer->apply();
    QCOMPARE(result.status, Status::Refused);
    QCOMPARE(result.unreadable, &buffer->field(&Settings::AllAccountsDiscount));
    QVERIFY(desk.settings == Settings());
    QVERIFY(!QFile::exists(desk.ini()));
    QVERIFY(buffer->isDirty());
}

void TestSettingsBuffer::failedSaveChangesNothing()
{
    Desk desk;
    // This folder is not created, so there is nowhere to write sw.ini. The save must report that
    // and not make the folder itself.
    const QString missing = desk.root.filePath("gone");
    SettingsBuffer buffer(desk.settings, missing, desk.secrets);
    buffer.text(&Settings::SMTPServer).setText("mail.example.org");
    QCOMPARE(buffer.apply().status, Status::NotSaved);
    QVERIFY(desk.settings == Settings());
    QCOMPARE(buffer.field(&Settings::SMTPServer).text(), QStringLiteral("mail.example.org"));
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(sw::SettingsNotSavedText(missing).contains(QDir::toNativeSeparators(missing)));
}

void TestSettingsBuffer::unsealableSecretChangesNeitherSettingsNorFile()
{
    Desk desk;
    // Sealing something once creates the key file, so there is a file whose permissions can be
    // changed below. The save that follows supplies the sw.ini to compare with.
    QVERIFY(desk.secrets.seal("creates the key"));
    QVERIFY(sw::SaveSettings(desk.settings, desk.data(), desk.secrets));
    const QByteArray before = readBytes(desk.ini());
    // A key file others may read is never used, so nothing can be sealed.
    QVERIFY(QFile::setPermissions(desk.secrets.keyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    auto buffer = desk.buffer();
    // This edit could be saved on its own. It shows that one secret that cannot be sealed holds
    // back the ordinary values too.
    buffer->text(&Settings::CODFEE).setText("9.00");
    buffer->text(&Settings::UPSPassword).setText("ups-hunter2");
    QCOMPARE(buffer->apply().status, Status::NotSaved);
    QVERIFY(desk.settings == Settings());
    QCOMPARE(readBytes(desk.ini()), before);
}

void TestSettingsBuffer::secretIsNeverShownAndKeptWhenUntouched()
{
    Desk desk;
    desk.settings.UPSPassword = "ups-hunter2";
    QVERIFY(sw::SaveSettings(desk.settings, desk.data(), desk.secrets));
    const std::optional<QString> sealed = desk.stored("ADVSHIPSEC", "UPSPassword");
    QVERIFY(sealed && sw::SecretBox::isSealed(*sealed));
    auto buffer = desk.buffer();
    sw::SettingField &password = buffer->text(&Settings::UPSPassword);
    QVERIFY(password.isMasked());
    QCOMPARE(password.text(), sw::SettingField::secretMask());
    QVERIFY(!password.text().contains("hunter"));
    // Writing the mask back, as a text box may do, must count as untouched and not store the mask
    // as the new password.
    password.setText(sw::SettingField::secretMask());
    QVERIFY(password.isMasked());
    QVERIFY(!password.isDirty());
    // Changes a neighbour in the dialog, so that the file is written while the password itself has
    // no edit.
    buffer->text(&Settings::UPSUsername).setText("shop");

    QVERIFY(buffer->apply().saved());
    QCOMPARE(desk.settings.UPSPassword, QStringLiteral("ups-hunter2"));
    QCOMPARE(desk.reload().UPSPassword, QStringLiteral("ups-hunter2"));
    QVERIFY(!readBytes(desk.ini()).contains("hunter2"));
    // The sealed text itself is kept, not sealed again.
    QCOMPARE(desk.stored("ADVSHIPSEC", "UPSPassword"), sealed);
    QVERIFY(password.isMasked());
}

// Mask characters are taken out of the typed text and the rest is the new secret. A mask with a
// piece missing leaves nothing, which removes the secret. That row needs a mask longer than 7
// characters, since otherwise left(7) would be the whole mask and mean no change.
void TestSettingsBuffer::secretReplacedOrRemoved_data()
{
    const QString mask = sw::SettingField::secretMask();
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("secret");
    QTest::newRow("typed inside the mask") << "old-secret" << mask.left(3) + "new-secret" + mask.mid(3) << "new-secret";
    QTest::newRow("mask selected and typed over") << "old-secret" << "new-secret" << "new-secret";
    QTest::newRow("one character of the mask deleted") << "old-secret" << mask.left(7) << "";
    QTest::newRow("emptied") << "old-secret" << "" << "";
    QTest::newRow("first secret") << "" << "first" << "first";
}

void TestSettingsBuffer::secretReplacedOrRemoved()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, secret);
    Desk desk;
    desk.settings.UPSKey = stored;
    auto buffer = desk.buffer();
    sw::SettingField &key = buffer->text(&Settings::UPSKey);
    key.setText(typed);
    // After an edit the field shows what was typed, without mask characters; it is no longer
    // hiding a stored value.
    QVERIFY(!key.isMasked());
    QCOMPARE(key.text(), secret);
    QVERIFY(key.isDirty());
    QVERIFY(buffer->apply().saved());
    QCOMPARE(desk.settings.UPSKey, secret);
    QCOMPARE(desk.reload().UPSKey, secret);
    // Any byte array contains the empty one, so this check would fail for the rows that remove the
    // secret.
    if (!secret.isEmpty())
        QVERIFY(!readBytes(desk.ini()).contains(secret.toUtf8()));
}

// No widgets are used, so a core application without a display is enough. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettingsBuffer)
#include "tst_settingsbuffer.moc"

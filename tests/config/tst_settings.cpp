/*
 * Checks loading and saving of the program's settings in sw.ini, from number formats to secrets.
 * Loading starts from defaults, reads the data folder's file or, for an older layout, moves the
 * one beside the program, and seals secrets it finds in clear. Saving changes known keys and
 * leaves other content alone. Most tests build an Install, save or write a file through it, then
 * compare the loaded settings or the raw bytes. Number texts depend on the default locale, which
 * init resets.
 */
#include "common/datafolder.h"
#include "common/recordingprompts.h"
#include "config/inifile.h"
#include "config/secretbox.h"
#include "config/settings.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using sw::Settings;

namespace {

// The file name is passed as the failure message, since a test may write several files.
void writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(fileName));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the text as it stands in the file, without defaults, number parsing or opening of secrets,
// so tests can see what was really stored. A missing file or key gives nullopt.
std::optional<QString> storedValue(const QString &fileName, const char *section, const char *key)
{
    sw::IniFile ini;
    ini.load(fileName);
    return ini.value(QString::fromLatin1(section), QString::fromLatin1(key));
}

// Hidden entries count too, so leftover temporary files are noticed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A program folder with an empty data folder below it, and a key file of its own.
struct Install
{
    // Must stay the first member: members are initialised in order of declaration, and the paths
    // and the key file below are all built from it.
    QTemporaryDir root;
    QString program = root.path();
    QString data = sw::DataFolder(root.path());
    // Keeps the tests away from the user's own key. The folders in this path do not exist until
    // something is sealed.
    sw::SecretBox secrets{root.filePath("config/shopwarden/secret.key")};
    sw::RecordingPrompts prompts;

    Install() { QDir(program).mkdir("data"); }
    QString dataIni() const { return QDir(data).filePath("sw.ini"); }
    QString programIni() const { return QDir(program).filePath("sw.ini"); }
    // Takes a copy, so a test can pass in fields with odd values and see whether loading replaces
    // them, while its own object stays unchanged.
    Settings load(Settings settings = Settings())
    {
        sw::LoadSettings(settings, program, data, prompts, secrets);
        return settings;
    }
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void dataFolderIsBesideTheProgram();
    void missingFileGivesDefaultsAndWritesNothing();
    void readValues_data();
    void readValues();
    void formats_data();
    void formats();
    void rateIsStoredWithTwoDigits();
    void currencyKeysStayInAdvancedShipping();
    void germanLocaleUsesDecimalComma();
    void saveKeepsForeignContent();
    void defaultSecURL_data();
    void defaultSecURL();
    void migration_data();
    void migration();
    void secretsAreNeverStoredInClear();
    void clearSecretIsReadAndSealedBySave();
    void secretTypedIntoTheFileIsSealedAtLoad();
    void unusableKeyNeverFallsBackToClear();
    void unopenableSecretReadsEmptyAndIsKept_data();
    void unopenableSecretReadsEmptyAndIsKept();
};

void TestSettings::init()
{
    // Runs before every test function and row, so the German default set by one test does not
    // reach the others.
    QLocale::setDefault(QLocale::c());
}

void TestSettings::dataFolderIsBesideTheProgram()
{
    QCOMPARE(sw::DataFolder("/opt/shopwarden"), QStringLiteral("/opt/shopwarden/data"));
    QCOMPARE(sw::DataFolder("/opt/shopwarden/"), QStringLiteral("/opt/shopwarden/data"));
}

void TestSettings::missingFileGivesDefaultsAndWritesNothing()
{
    Install install;
    Settings changed;
    // These values differ from the defaults, so the equality below holds only if loading resets
    // every field and does not just fill in what it finds.
    changed.CODFEE = 99;
    changed.StoreDomain = "old.example";
    const Settings loaded = install.load(changed);
    QVERIFY(loaded == Settings());
    // Checked on its own because the comparison above would hold whatever the default was.
    QVERIFY(!loaded.IGNORE_INVALID_CERT);
    QCOMPARE(entries(install.data), QStringList());
    // The key folder would appear here too, so this also shows that no key was made when there was
    // nothing to seal.
    QCOMPARE(entries(install.program), QStringList{"data"});
    QVERIFY(install.prompts.records().isEmpty());
}

void TestSettings::readValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // Decimal fields and integer fields treat bad text differently: a decimal becomes 0, while
    // integers and booleans go back to their default, as the rows below show.
    QTest::newRow("letters in a number give 0, not the default") << QByteArray("CODFEE=abc") << "CODFEE" << QVariant(0.0);
    QTest::newRow("number") << QByteArray("CODFEE=7.5") << "CODFEE" << QVariant(7.5);
    // The text is refused as a whole; it is read neither as 1000 nor as the leading 1.
    QTest::newRow("group separator is no number") << QByteArray("CODFEE=1,000.00") << "CODFEE" << QVariant(0.0);
    QTest::newRow("boolean 0") << QByteArray("AcceptCC=0") << "AcceptCC" << QVariant(false);
    QTest::newRow("any other integer is true") << QByteArray("CC_Remote=-2") << "CC_Remote" << QVariant(true);
    // AcceptCC is true by default, so "no" leaves it switched on; only the integer 0 switches it
    // off.
    QTest::newRow("non-numeric boolean gives default") << QByteArray("AcceptCC=no") << "AcceptCC" << QVariant(true);
    QTest::newRow("integer") << QByteArray("SMTPPORT=587") << "SMTPPORT" << QVariant(587);
    QTest::newRow("non-numeric integer gives default") << QByteArray("SMTPPORT=x25") << "SMTPPORT" << QVariant(25);
    // A key that is present but empty counts as set, so no default takes its place.
    QTest::newRow("empty string is kept") << QByteArray("CompanyName=") << "CompanyName" << QVariant(QString());
}

void TestSettings::readValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    Install install;
    writeBytes(install.dataIni(), "[MAINC]\r\n" + line + "\r\n");
    const Settings loaded = install.load();
    // Maps the column text to the member it names. A name missing from this table would give an
    // invalid QVariant and fail the comparison, so a new row may need an entry here.
    const QHash<QString, QVariant> fields{
        {"CODFEE", loaded.CODFEE},           {"AcceptCC", loaded.AcceptCC},
        {"CC_Remote", loaded.CC_Remote},     {"SMTPPORT", loaded.SMTPPORT},
        {"CompanyName", loaded.CompanyName},
    };
    QCOMPARE(fields.value(field), expected);
}

void TestSettings::formats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("money");
    QTest::addColumn<QString>("rate");

    QTest::newRow("default fee") << 6.0 << "6.00" << "6.00000";
    // A rate is first cut to two significant digits and then written with five decimals, so 0.15
    // becomes 0.15000.
    QTest::newRow("rate of two digits") << 0.15 << "0.15" << "0.15000";
    QTest::newRow("half rounds away from zero") << 0.125 << "0.13" << "0.13000";
    // The double for 2.675 lies slightly below it, yet the money text is 2.68, so rounding must
    // follow the decimal digits and not the binary value. As a rate, two significant digits leave
    // 2.7.
    QTest::newRow("money half cent") << 2.675 << "2.68" << "2.70000";
    QTest::newRow("carry into a new digit") << 0.995 << "1.00" << "1.00000";
    // Money keeps seven significant digits, so the fraction is lost and 1234568 remains; a rate
    // keeps two, which leaves 1200000.
    QTest::newRow("seven significant digits") << 1234567.891 << "1234568.00" << "1200000.00000";
    QTest::newRow("negative") << -3.456 << "-3.46" << "-3.50000";
    // Money drops the minus sign once the amount rounds to zero, but a rate still has the digit 1
    // to show and keeps its sign.
    QTest::newRow("tiny negative is plain zero") << -0.001 << "0.00" << "-0.00100";
    // Values that are not finite give the same short "0.00" in both formats, without the five
    // decimals of a rate.
    QTest::newRow("not a number") << qQNaN() << "0.00" << "0.00";
    QTest::newRow("infinite") << qInf() << "0.00" << "0.00";
}

void TestSettings::formats()
{
    QFETCH(double, value);
    QFETCH(QString, money);
    QFETCH(QString, rate);
    QCOMPARE(sw::FormatMoneySetting(value), money);
    QCOMPARE(sw::FormatRateSetting(value), rate);
}

void TestSettings::rateIsStoredWithTwoDigits()
{
    Install install;
    Settings settings;
    // A rate with three digits does not survive a save: 0.125 is stored as 0.13000 and comes back
    // as 0.13. Tests that compare whole settings after a reload need rates of at most two digits.
    settings.AllAccountsDiscount = 0.125;
    QVERIFY(sw::SaveSettings(settings, install.data, install.secrets));
    QCOMPARE(storedValue(install.dataIni(), "MAINC", "AllAccountsDiscount"), QStringLiteral("0.13000"));
    QCOMPARE(install.load().AllAccountsDiscount, 0.13);
}

void TestSettings::currencyKeysStayInAdvancedShipping()
{
    Install install;
    Settings settings;
    settings.DefaultCurrencySymbol = QString::fromUtf8("€");
    settings.DefaultCurrencyDisclaimer = "EUR";
    settings.AddHandling = 1.5;
    QVERIFY(sw::SaveSettings(settings, install.data, install.secrets));
    QCOMPARE(storedValue(install.dataIni(), "ADVSHIPSEC", "DefaultCurrencySymbol"), QString::fromUtf8("€"));
    // The currency keys belong to the shipping section only; a copy in MAINC would leave two
    // places that could disagree.
    QCOMPARE(storedValue(install.dataIni(), "MAINC", "DefaultCurrencySymbol"), std::nullopt);
    QVERIFY(install.load() == settings);
}

void TestSettings::germanLocaleUsesDecimalComma()
{
    // The default locale decides the decimal sign both when saving and when loading.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Install install;
    Settings settings;
    settings.Basic_BaseShipping = 1234.5;
    QVERIFY(sw::SaveSettings(settings, install.data, install.secrets));
    QCOMPARE(storedValue(install.dataIni(), "MAINC", "CODFEE"), QStringLiteral("6,00"));
    // No group separator is written, because the loader refuses numbers that contain one.
    QCOMPARE(storedValue(install.dataIni(), "MAINC", "Basic_BaseShipping"), QStringLiteral("1234,50"));
    QCOMPARE(storedValue(install.dataIni(), "MAINC", "AllAccountsDiscount"), QStringLiteral("0,03000"));
    // Starting from 0 shows that the fee of 6 really comes from loading; a text "6,00" that failed
    // to parse would give 0 and break the equality.
    Settings stale;
    stale.CODFEE = 0;
    QVERIFY(install.load(stale) == settings);
}

void TestSettings::saveKeepsForeignContent()
{
    Install install;
    // Holds a comment, an unknown key and an unknown section around one known key, so both editing
    // in place and keeping foreign lines are tested.
    const QByteArray foreign = "; notes of the merchant\r\n"
                               "[MAINC]\r\n"
                               "Retired=yes\r\n"
                               "CODFEE=9.00\r\n"
                               "\r\n"
                               "[Legacy]\r\n"
                               "; keep me\r\n"
                               "Thing=1\r\n";
    writeBytes(install.dataIni(), foreign);
    QVERIFY(sw::SaveSettings(Settings(), install.data, install.secrets));
    const QByteArray saved = readBytes(install.dataIni());
    // CODFEE is changed on its own line, and the keys the file lacked come after it within the
    // section.
    QVERIFY(saved.startsWith("; notes of the merchant\r\n[MAINC]\r\nRetired=yes\r\nCODFEE=6.00\r\n"));
    // The blank line before [Legacy] is still there, so new MAINC keys were put above it.
    QVERIFY(saved.contains("\r\n\r\n[Legacy]\r\n; keep me\r\nThing=1\r\n"));
    QVERIFY(saved.contains("[SECINFO]\r\nSecURL="));
}

void TestSettings::defaultSecURL_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    // The domain .shop.example loses its first dot and becomes shop\.example in the pattern. The
    // optional group in front of it then lets subdomains match as well.
    QTest::newRow("leading dot dropped, dots escaped")
        << QByteArray("[MAINC]\nStoreDomain=.shop.example\n") << R"(^https?://([a-zA-Z0-9\-\.]*\.)?shop\.example/)";
    // Nothing is removed from a domain without a leading dot, and its capital letters are kept.
    QTest::newRow("domain without leading dot")
        << QByteArray("[MAINC]\nStoreDomain=www.Shop.example\n") << R"(^https?://([a-zA-Z0-9\-\.]*\.)?www\.Shop\.example/)";
    // A stored SecURL is used exactly as written, and StoreDomain plays no part.
    QTest::newRow("stored pattern wins")
        << QByteArray("[MAINC]\nStoreDomain=.shop.example\n[SECINFO]\nSecURL=^https://only\\.example/\n")
        << R"(^https://only\.example/)";
}

void TestSettings::defaultSecURL()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    Install install;
    writeBytes(install.dataIni(), file);
    QCOMPARE(install.load().SecURL, expected);
}

void TestSettings::migration_data()
{
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<bool>("withCardList");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<int>("errors");

    // The columns give the data folder below the program folder, whether a card list exists,
    // whether the files should move, and how many errors the user sees.
    QTest::newRow("both files move") << "data" << true << true << 0;
    QTest::newRow("sw.ini alone moves") << "data" << false << true << 0;
    // With only sw.ini to move, failure stays silent because the settings are still read from the
    // old place. A card list that cannot move is reported, as the last row shows.
    QTest::newRow("data folder missing") << "missing" << false << false << 0;
    QTest::newRow("data folder is a file") << "plainfile" << false << false << 0;
    QTest::newRow("card list cannot move") << "missing" << true << false << 1;
}

void TestSettings::migration()
{
    QFETCH(QString, dataFolder);
    QFETCH(bool, withCardList);
    QFETCH(bool, moved);
    QFETCH(int, errors);

    Install install;
    // Written for every row, though only one row uses it as its data folder, to have a path that
    // exists but is no folder.
    writeBytes(QDir(install.program).filePath("plainfile"), "x");
    const QString data = QDir(install.program).filePath(dataFolder);
    // Contains an unknown key and a password in clear, so the move can be checked both for keeping
    // foreign lines and for sealing.
    const QByteArray oldIni = "[MAINC]\r\nCODFEE=7.00\r\nRetired=1\r\n[ADVSHIPSEC]\r\nUPSPassword=secret-ups\r\n";
    const QByteArray cards = "Visa\r\nMasterCard\r\n";
    writeBytes(install.programIni(), oldIni);
    if (withCardList)
        writeBytes(QDir(install.program).filePath("ccitems.txt"), cards);

    Settings settings;
    // Called directly because Install::load would use the regular data folder and not the one
    // named by the row.
    sw::LoadSettings(settings, install.program, data, install.prompts, install.secrets);
    // The old values take effect in every row, whether or not the file could be moved.
    QCOMPARE(settings.CODFEE, 7.0);
    QCOMPARE(settings.UPSPassword, QStringLiteral("secret-ups"));
    QCOMPARE(install.prompts.texts(sw::RecordingPrompts::Kind::Error).size(), errors);

    QCOMPARE(QFileInfo::exists(install.programIni()), !moved);
    QCOMPARE(QFileInfo::exists(QDir(install.program).filePath("ccitems.txt")), withCardList && !moved);
    if (moved) {
        const QString newIni = QDir(data).filePath("sw.ini");
        QCOMPARE(storedValue(newIni, "MAINC", "CODFEE"), QStringLiteral("7.00"));
        QCOMPARE(storedValue(newIni, "MAINC", "Retired"), QStringLiteral("1"));
        // The password is sealed on the way, so the moved file is not a plain byte copy of the old
        // one.
        QVERIFY(!readBytes(newIni).contains("secret-ups"));
        if (withCardList)
            QCOMPARE(readBytes(QDir(data).filePath("ccitems.txt")), cards);
    } else {
        // When the move fails the old file stays as it was, including its password in clear, and
        // the missing data folder is not created.
        QCOMPARE(readBytes(install.programIni()), oldIni);
        QVERIFY(!QFileInfo::exists(QDir(install.program).filePath("missing")));
    }
}

void TestSettings::secretsAreNeverStoredInClear()
{
    Install install;
    Settings settings;
    settings.UPSPassword = "ups-hunter2";
    settings.UPSKey = "KEY-0123456789";
    settings.USPSPassword = QString::fromUtf8("usps pässword");
    settings.HTTPAuthPassword = "basic-auth-secret";
    QVERIFY(sw::SaveSettings(settings, install.data, install.secrets));

    const QByteArray saved = readBytes(install.dataIni());
    // The third text stops before the ä, so it would be found whatever encoding the file used.
    for (const char *clear : {"ups-hunter2", "KEY-0123456789", "usps p", "basic-auth-secret"})
        QVERIFY2(!saved.contains(clear), clear);
    // These three secrets are stored in the shipping section, while the web login's password is in
    // MAINC.
    for (const char *key : {"UPSPassword", "UPSKey", "USPSPassword"})
        QVERIFY(sw::SecretBox::isSealed(*storedValue(install.dataIni(), "ADVSHIPSEC", key)));
    QVERIFY(sw::SecretBox::isSealed(*storedValue(install.dataIni(), "MAINC", "HTTPAuthPassword")));
    QVERIFY(install.load() == settings);

    QVERIFY(sw::SaveSettings(settings, install.data, install.secrets));
    // A fresh seal of the same secret gives a different text each time, so equal bytes mean that
    // the save keeps a stored value that still matches the setting.
    QCOMPARE(readBytes(install.dataIni()), saved);
}

void TestSettings::secretTypedIntoTheFileIsSealedAtLoad()
{
    Install install;
    QFile ini(install.dataIni());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("; the web server's login\r\n[MAINC]\r\nHTTPAuthUser=shop\r\nHTTPAuthPassword=typed-by-hand\r\n");
    // QFile buffers its writes, so the file has to be closed before loading can see the text.
    ini.close();

    QCOMPARE(install.load().HTTPAuthPassword, QStringLiteral("typed-by-hand"));
    // Nothing has been saved by the test, so any change in the file was made by the load itself.
    const QByteArray stored = readBytes(install.dataIni());
    QVERIFY(!stored.contains("typed-by-hand"));
    QVERIFY(stored.startsWith("; the web server's login"));
    QVERIFY(sw::SecretBox::isSealed(*storedValue(install.dataIni(), "MAINC", "HTTPAuthPassword")));
    // The second load has to open the sealed form, which proves that the password was not lost in
    // the rewrite.
    QCOMPARE(install.load().HTTPAuthPassword, QStringLiteral("typed-by-hand"));
}

void TestSettings::clearSecretIsReadAndSealedBySave()
{
    Install install;
    // Puts a password in clear into the shipping section, where the test above used the one in
    // MAINC.
    writeBytes(install.dataIni(), "[ADVSHIPSEC]\r\nUSPSPassword=older-clear\r\n");
    const Settings loaded = install.load();
    QCOMPARE(loaded.USPSPassword, QStringLiteral("older-clear"));
    QVERIFY(sw::SaveSettings(loaded, install.data, install.secrets));
    QVERIFY(!readBytes(install.dataIni()).contains("older-clear"));
    QCOMPARE(install.load().USPSPassword, QStringLiteral("older-clear"));
}

void TestSettings::unusableKeyNeverFallsBackToClear()
{
    Install install;
    // The key file has to exist before its permissions can be changed; sealing any text creates
    // it.
    QVERIFY(install.secrets.seal("creates the key"));
    // Read permission for others is enough for the box to refuse the key.
    QVERIFY(QFile::setPermissions(install.secrets.keyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    Settings settings;
    settings.UPSPassword = "ups-hunter2";
    settings.CODFEE = 8;
    // The save reports failure but still writes what it can: the fee arrives as 8.00, and the
    // password's key is left out altogether.
    QVERIFY(!sw::SaveSettings(settings, install.data, install.secrets));
    QCOMPARE(storedValue(install.dataIni(), "MAINC", "CODFEE"), QStringLiteral("8.00"));
    QCOMPARE(storedValue(install.dataIni(), "ADVSHIPSEC", "UPSPassword"), std::nullopt);
    QVERIFY(!readBytes(install.dataIni()).contains("hunter2"));
}

void TestSettings::unopenableSecretReadsEmptyAndIsKept_data()
{
    QTest::addColumn<QString>("stored");

    // This folder and its key are gone when the function returns; each install in the test makes a
    // different key, so the text cannot be opened there.
    QTemporaryDir other;
    const QString sealed = *sw::SecretBox(other.filePath("secret.key")).seal("pw");
    QString damaged = sealed;
    // Base64 ends in at most two padding signs, so the third character from the end is data.
    // Swapping it for A, or for B if it was A already, always changes the text and keeps it within
    // the base64 alphabet.
    damaged[damaged.size() - 3] = damaged.at(damaged.size() - 3) == u'A' ? u'B' : u'A';

    QTest::newRow("sealed with another key") << sealed;
    QTest::newRow("damaged ciphertext") << damaged;
    // The prefix marks the value as sealed, but # is not a base64 character.
    QTest::newRow("not base64") << "swsec1:#not base64#";
    // Valid base64 this time, but it decodes to only three bytes.
    QTest::newRow("too short") << "swsec1:AAAA";
}

void TestSettings::unopenableSecretReadsEmptyAndIsKept()
{
    QFETCH(QString, stored);
    Install install;
    // Makes a usable key first, so the value fails to open because of its own content and not for
    // want of a key.
    QVERIFY(install.secrets.seal("creates the key"));
    writeBytes(install.dataIni(), "[ADVSHIPSEC]\r\nUPSKey=" + stored.toLatin1() + "\r\n");

    Settings loaded = install.load();
    QCOMPARE(loaded.UPSKey, QString());
    QVERIFY(sw::SaveSettings(loaded, install.data, install.secrets));
    // The empty field stands for a value that could not be read, so saving it must not overwrite
    // the stored text, which might still be opened with the right key.
    QCOMPARE(storedValue(install.dataIni(), "ADVSHIPSEC", "UPSKey"), stored);

    // A new value that is not empty does replace the unreadable one.
    loaded.UPSKey = "replacement";
    QVERIFY(sw::SaveSettings(loaded, install.data, install.secrets));
    QCOMPARE(install.load().UPSKey, QStringLiteral("replacement"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

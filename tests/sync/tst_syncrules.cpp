/*
 * Checks the rules behind the connection and spoof-prevention settings without opening a window:
 * the referrer expression suggested for a domain, the password checks, the SMTP port limits and
 * the way a settings buffer is saved. The rule checks are table driven: a slot ending in _data
 * fills the rows, and QtTest runs the slot of the matching name once per row. The later tests edit
 * fields through a SettingsBuffer tied to a Settings object and a folder, then look at what apply
 * did to both. initTestCase runs before the rest and redirects the configuration directory for the
 * whole run.
 */
#include "common/recordingprompts.h"
#include "config/settings.h"
#include "config/settingsbuffer.h"
#include "sync/connectionsettings.h"
#include "sync/passwordrules.h"
#include "sync/spoofprevention.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace sw::sync;

class TestSyncRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void suggestedExpression_data();
    void suggestedExpression();
    void suggestedExpressionMatches_data();
    void suggestedExpressionMatches();

    void passwordsConfirm_data();
    void passwordsConfirm();
    void acceptablePassword_data();
    void acceptablePassword();

    void smtpPortKeptInRange_data();
    void smtpPortKeptInRange();
    void applySavesAndReloads();
    void applyToMissingFolderChangesNothing();

private:
    // A member rather than a local, because QTemporaryDir deletes its folder when destroyed and
    // XDG_CONFIG_HOME names this folder until the last test ends.
    QTemporaryDir m_config;
};

void TestSyncRules::initTestCase()
{
    // Saving seals protected keys with the user's key file; keep it out of the real home.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestSyncRules::suggestedExpression_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("expression");
    // Anchored at the start. The optional group must end in a dot, so "shop." may stand before the
    // domain but "evil" joined straight to it may not.
    const QString prefix = QStringLiteral(R"(^https?://([a-zA-Z0-9\-\.]*\.)?)");
    QTest::newRow("leading dot, two inner dots") << ".shop.example.com" << prefix + R"(shop\.example\.com/)";
    QTest::newRow("plain domain") << "example.com" << prefix + R"(example\.com/)";
    // One dot is stripped and the second is kept and escaped, so "..example.com" ends as
    // "\.example\.com/".
    QTest::newRow("only the first leading dot goes") << "..example.com" << prefix + R"(\.example\.com/)";
    QTest::newRow("empty") << "" << prefix + "/";
}

void TestSyncRules::suggestedExpression()
{
    QFETCH(QString, domain);
    QFETCH(QString, expression);
    QCOMPARE(SuggestedExpression(domain), expression);
}

void TestSyncRules::suggestedExpressionMatches_data()
{
    QTest::addColumn<QString>("referrer");
    QTest::addColumn<bool>("matches");
    QTest::newRow("subdomain over https") << "https://shop.example.com/" << true;
    QTest::newRow("domain itself over http, a page below") << "http://example.com/store/main.html" << true;
    // The host part of the expression admits no slash or question mark, so it cannot run on into
    // the query to find the domain there.
    QTest::newRow("domain in the query of another host") << "http://evil.com/?x=example.com/" << false;
    QTest::newRow("dot taken literally") << "http://exampleXcom/" << false;
    QTest::newRow("domain as the tail of a longer name") << "https://evilexample.com/" << false;
    // The slash has to follow the domain directly; here ".evil.net" comes in between.
    QTest::newRow("no slash after the domain") << "https://example.com.evil.net/" << false;
    QTest::newRow("another scheme") << "ftp://example.com/" << false;
}

void TestSyncRules::suggestedExpressionMatches()
{
    QFETCH(QString, referrer);
    QFETCH(bool, matches);
    const QRegularExpression expression(SuggestedExpression(QStringLiteral(".example.com")));
    // An invalid expression matches nothing, which would let the rows expecting false pass for the
    // wrong reason.
    QVERIFY2(expression.isValid(), qPrintable(expression.errorString()));
    QCOMPARE(expression.match(referrer).hasMatch(), matches);
}

void TestSyncRules::passwordsConfirm_data()
{
    QTest::addColumn<QString>("np1");
    QTest::addColumn<QString>("np2");
    QTest::addColumn<bool>("confirmed");
    // Equal but one character short: four are refused here, while the five of "Ab_12" below are
    // accepted.
    QTest::newRow("four equal characters") << "abcd" << "abcd" << false;
    QTest::newRow("five differing only in case") << "abcdE" << "abcde" << false;
    QTest::newRow("same five") << "Ab_12" << "Ab_12" << true;
    QTest::newRow("one a prefix of the other") << "abcde" << "abcdef" << false;
    QTest::newRow("both empty") << "" << "" << false;
}

void TestSyncRules::passwordsConfirm()
{
    QFETCH(QString, np1);
    QFETCH(QString, np2);
    QFETCH(bool, confirmed);
    // Qualified because the slot has the same name and would hide the namespace function inside
    // the class.
    QCOMPARE(sw::sync::passwordsConfirm(np1, np2), confirmed);
}

void TestSyncRules::acceptablePassword_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("letters, digits, underscore") << "Zz_09" << true;
    QTest::newRow("too short") << "Ab_1" << false;
    QTest::newRow("hyphen") << "abc-de" << false;
    QTest::newRow("blank") << "abc de" << false;
    // In many regular expression dialects "$" also matches before a final line break, so a check
    // ending that way would accept this text.
    QTest::newRow("trailing line break") << "abcde\n" << false;
    // Five characters long, as is the next row, so the refusal comes from the character and not
    // from the length. Unicode-aware letter or digit classes would accept both.
    QTest::newRow("letter outside ASCII") << QString::fromUtf8("\u00e4bcde") << false;
    QTest::newRow("full-width digit") << QString::fromUtf8("abcd\uff11") << false;
}

void TestSyncRules::acceptablePassword()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    QCOMPARE(isAcceptablePassword(text), acceptable);
}

void TestSyncRules::smtpPortKeptInRange_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("entered");
    QTest::addColumn<int>("port");
    QTest::newRow("whole") << 25 << 2525 << 2525;
    QTest::newRow("below range") << 25 << -3 << 0;
    QTest::newRow("above range") << 25 << 30000 << 25000;
    // The limit also applies to a value already stored: 30000 reads as 25000 before anything is
    // entered.
    QTest::newRow("stored above range shows the top") << 30000 << 30000 << 25000;
}

void TestSyncRules::smtpPortKeptInRange()
{
    QFETCH(int, stored);
    QFETCH(int, entered);
    QFETCH(int, port);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    sw::Settings settings;
    // Stored before the buffer is built, so the field starts from this value.
    settings.SMTPPORT = stored;
    sw::SettingsBuffer buffer(settings, dir.path());
    declareConnectionSettings(buffer);
    sw::SettingField &field = buffer.field(&sw::Settings::SMTPPORT);
    QCOMPARE(field.whole(), std::min(stored, kMaxSmtpPort));
    field.setWhole(entered);
    QCOMPARE(field.whole(), port);
    QVERIFY(buffer.apply().saved());
    // The settings object receives the limited number, not the one entered: -3 arrives as 0 and
    // 30000 as 25000.
    QCOMPARE(settings.SMTPPORT, port);
}

void TestSyncRules::applySavesAndReloads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    sw::Settings settings;
    {
        // The inner block ends the buffer's life before the reload, so the second half depends on
        // what was written to the folder.
        sw::SettingsBuffer buffer(settings, dir.path());
        declareConnectionSettings(buffer);
        // Both groups of fields share one buffer, so a single apply saves them together.
        declareSpoofPrevention(buffer);
        buffer.field(&sw::Settings::OrvaneManagerURL).setText(QStringLiteral("http://127.0.0.1:8080/cgi-bin/shopwarden.cgi"));
        buffer.field(&sw::Settings::IGNORE_INVALID_CERT).setChecked(true);
        buffer.field(&sw::Settings::SMTPServer).setText(QStringLiteral("mail.example.org"));
        buffer.field(&sw::Settings::SMTPPORT).setWhole(2525);
        buffer.field(&sw::Settings::SMTPhello).setText(QStringLiteral("desk.example.org"));
        buffer.field(&sw::Settings::SecURL).setText(SuggestedExpression(QStringLiteral("shop.example.org")));
        buffer.field(&sw::Settings::SecGet).setChecked(true);
        buffer.field(&sw::Settings::SecRef).setChecked(false);
        QVERIFY(buffer.isDirty());
        QVERIFY(buffer.apply().saved());
        QVERIFY(!buffer.isDirty());
    }
    // Starts from the defaults, so comparing whole objects also catches a field that changed
    // without being edited.
    sw::Settings expected;
    expected.OrvaneManagerURL = QStringLiteral("http://127.0.0.1:8080/cgi-bin/shopwarden.cgi");
    expected.IGNORE_INVALID_CERT = true;
    expected.SMTPServer = QStringLiteral("mail.example.org");
    expected.SMTPPORT = 2525;
    expected.SMTPhello = QStringLiteral("desk.example.org");
    expected.SecURL = SuggestedExpression(QStringLiteral("shop.example.org"));
    expected.SecGet = true;
    expected.SecRef = false;
    QVERIFY(settings == expected);

    sw::Settings reloaded;
    sw::RecordingPrompts prompts;
    sw::LoadSettings(reloaded, dir.path(), dir.path(), prompts);
    QVERIFY(prompts.records().isEmpty());
    QVERIFY(reloaded == expected);
}

void TestSyncRules::applyToMissingFolderChangesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("no such folder"));
    sw::Settings settings;
    // Copied before the buffer exists, to show later that a failed apply leaves the settings as
    // they were.
    const sw::Settings before = settings;
    sw::SettingsBuffer buffer(settings, missing);
    declareSpoofPrevention(buffer);
    // The edit gives apply something to save.
    buffer.field(&sw::Settings::SecPost).setChecked(true);
    QCOMPARE(buffer.apply().status, sw::SettingsBuffer::Result::Status::NotSaved);
    QVERIFY(settings == before);
    // The edit survives in the buffer after the failure, so it is not lost to the user.
    QVERIFY(buffer.field(&sw::Settings::SecPost).isChecked());
    // A failed save must not create the folder as a side effect.
    QVERIFY(!QDir(missing).exists());
}

QTEST_GUILESS_MAIN(TestSyncRules)
#include "tst_syncrules.moc"

#include "common/recordingprompts.h"
#include "config/settings.h"
#include "sync/connectionsettings.h"
#include "sync/passwordrules.h"
#include "sync/spoofprevention.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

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

    void smtpPortRounded_data();
    void smtpPortRounded();
    void applySavesAndReloads();
    void applyToMissingFolderKeepsValuesInSettings();

private:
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
    const QString prefix = QStringLiteral(R"(^https?://([a-zA-Z0-9\-\.]*\.)?)");
    QTest::newRow("leading dot, two inner dots") << ".shop.example.com" << prefix + R"(shop\.example\.com/)";
    QTest::newRow("plain domain") << "example.com" << prefix + R"(example\.com/)";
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
    QTest::newRow("domain in the query of another host") << "http://evil.com/?x=example.com/" << false;
    QTest::newRow("dot taken literally") << "http://exampleXcom/" << false;
    QTest::newRow("domain as the tail of a longer name") << "https://evilexample.com/" << false;
    QTest::newRow("no slash after the domain") << "https://example.com.evil.net/" << false;
    QTest::newRow("another scheme") << "ftp://example.com/" << false;
}

void TestSyncRules::suggestedExpressionMatches()
{
    QFETCH(QString, referrer);
    QFETCH(bool, matches);
    const QRegularExpression expression(SuggestedExpression(QStringLiteral(".example.com")));
    QVERIFY2(expression.isValid(), qPrintable(expression.errorString()));
    QCOMPARE(expression.match(referrer).hasMatch(), matches);
}

void TestSyncRules::passwordsConfirm_data()
{
    QTest::addColumn<QString>("np1");
    QTest::addColumn<QString>("np2");
    QTest::addColumn<bool>("confirmed");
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
    QTest::newRow("trailing line break") << "abcde\n" << false;
    QTest::newRow("letter outside ASCII") << QString::fromUtf8("\u00e4bcde") << false;
    QTest::newRow("full-width digit") << QString::fromUtf8("abcd\uff11") << false;
}

void TestSyncRules::acceptablePassword()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    QCOMPARE(isAcceptablePassword(text), acceptable);
}

void TestSyncRules::smtpPortRounded_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("port");
    QTest::newRow("whole") << 2525.0 << 2525;
    QTest::newRow("half rounds up") << 2524.5 << 2525;
    QTest::newRow("below range") << -3.0 << 0;
    QTest::newRow("above range") << 30000.0 << 25000;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestSyncRules::smtpPortRounded()
{
    QFETCH(double, value);
    QFETCH(int, port);
    QCOMPARE(RoundedSmtpPort(value), port);
}

void TestSyncRules::applySavesAndReloads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    sw::Settings settings;
    ConnectionSettings connection = ConnectionSettings::load(settings);
    connection.OrvaneManagerURL = QStringLiteral("http://127.0.0.1:8080/cgi-bin/shopwarden.cgi");
    connection.IGNORE_INVALID_CERT = true;
    connection.SMTPServer = QStringLiteral("mail.example.org");
    connection.SMTPPORT = 2525;
    connection.SMTPhello = QStringLiteral("desk.example.org");
    QVERIFY(connection.apply(settings, dir.path()));

    SpoofPrevention spoof = SpoofPrevention::load(settings);
    spoof.SecURL = SuggestedExpression(QStringLiteral("shop.example.org"));
    spoof.SecGet = true;
    spoof.SecRef = false;
    QVERIFY(spoof.apply(settings, dir.path()));

    sw::Settings reloaded;
    sw::RecordingPrompts prompts;
    sw::LoadSettings(reloaded, dir.path(), dir.path(), prompts);
    QVERIFY(prompts.records().isEmpty());
    QCOMPARE(reloaded.SMTPPORT, 2525);
    QCOMPARE(ConnectionSettings::load(reloaded), connection);
    QCOMPARE(SpoofPrevention::load(reloaded), spoof);
}

void TestSyncRules::applyToMissingFolderKeepsValuesInSettings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("no such folder"));
    sw::Settings settings;
    SpoofPrevention spoof = SpoofPrevention::load(settings);
    spoof.SecPost = true;
    QVERIFY(!spoof.apply(settings, missing));
    QVERIFY(settings.SecPost);
    QVERIFY(!QDir(missing).exists());
}

QTEST_GUILESS_MAIN(TestSyncRules)
#include "tst_syncrules.moc"

// shopwarden-session --action "Send Messages": the OutBox delivered from the command line,
// on a copy of the program with its own data folder, against a real SMTP server.

#include "mailfixture.h"

#include "common/instancelock.h"
#include "mail/sessionsending.h"
#include "tests/support/smtpserverfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using sw::test::SmtpServerFixture;

namespace {

// A throwaway installation for one run of the program. Call make() first, then run(), and use
// rows() to see what the run left in the tables.
struct Install
{
    // Must stay the first member: the paths below are built from it while the object is being
    // constructed. The folder is deleted together with the object.
    QTemporaryDir root;
    QString program = root.filePath("shopwarden-session");
    QString data = root.filePath("data");
    QString runtime = root.filePath("run");
    QString config = root.filePath("config");

    // The program, its folders, sw.ini pointing at `port`, and the OutBox holding one
    // letter per address.
    bool make(int port, const QStringList &addresses, const QString &subject = QStringLiteral("Hello"))
    {
        // Creating data/html creates data as well. Any failed step ends make() with false, which
        // the tests check before they start the program.
        if (!QFile::copy(QStringLiteral(SESSION_PROGRAM), program) || !QDir().mkpath(data + "/html")
            || !QDir().mkpath(runtime) || !QDir().mkpath(config))
            return false;
        // A runtime directory named by XDG_RUNTIME_DIR has to be accessible to its owner only.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            // The block limits the life of the module, so the tables are closed and released
            // before the program opens the same files.
            sw::RecordingPrompts prompts;
            sw::test::FakeMainDataHost host;
            sw::store::TMainDataMod module(prompts, host);
            module.OpenDatabase(data);
            sw::store::Table &outbox = *module.OUTBOX;
            outbox.open();
            for (int i = 0; i < addresses.size(); ++i) {
                outbox.append();
                // The index becomes the minute, so the letters are dated 9:00, 9:01 and 9:02 in
                // the order of the addresses.
                outbox.fieldByName("IDATE")->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, i)));
                outbox.fieldByName("TO")->setString(addresses[i]);
                outbox.fieldByName("FROM")->setString("info@shop.test");
                // Only the second letter takes the given subject, so a bad one has a good letter
                // both before and after it.
                outbox.fieldByName("SUBJECT")->setString(i == 1 ? subject : QStringLiteral("Hello"));
                outbox.fieldByName("BODY")->setString("Body " + QString::number(i));
                if (!outbox.post())
                    return false;
            }
            outbox.close();
        }
        QFile ini(data + "/sw.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[MAINC]\r\nSMTPServer=127.0.0.1\r\nSMTPPORT=" + QByteArray::number(port) + "\r\n");
        return true;
    }

    // Counts what is stored on disk, independently of what the program reported. The table name
    // goes into the SQL as written.
    int rows(const QString &table)
    {
        sw::store::Query q;
        q.setDatabaseName(data);
        q.setSql("SELECT COUNT(*) FROM " + table);
        q.open();
        const int n = int(q.fields().first()->asInteger());
        q.close();
        return n;
    }

    struct Result
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Result run()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Separate runtime and configuration folders keep the run apart from a desk program or
        // settings of the user who runs the tests. They also let a test hold the instance lock
        // that this run will meet.
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", config);
        process.setProcessEnvironment(env);
        process.start(program, {"--action", "Send Messages"});
        process.waitForFinished(120000);
        Result result;
        // A crash is reported as -1, so it cannot pass for one of the expected exit codes.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
};

} // namespace

class TestMailSession : public QObject
{
    Q_OBJECT
private slots:
    void sendMessages_data();
    void sendMessages();
    void refusedWhileTheDeskProgramRuns();
};

void TestMailSession::sendMessages_data()
{
    QTest::addColumn<QString>("serverState"); // up, refusing, absent
    QTest::addColumn<QString>("subject");     // of the second letter
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("sent");
    QTest::newRow("all sent") << "up" << "Hello" << int(sw::mail::MessagesSent) << 3;
    // The first letter goes out, the second is refused and the run stops there: 1 sent, while the
    // second and third stay in the OutBox.
    QTest::newRow("refused at the second") << "refusing" << "Hello" << int(sw::mail::MailStopped) << 1;
    QTest::newRow("server absent") << "absent" << "Hello" << int(sw::mail::MailConnectionFailed) << 0;
    // The line break would turn the rest of the subject into a header line of its own. Nothing is
    // sent, not even the valid first letter.
    QTest::newRow("line break in a subject") << "up" << "Hi\nBcc: x@example.test" << int(sw::mail::MailLetterInvalid) << 0;
}

void TestMailSession::sendMessages()
{
    QFETCH(QString, serverState);
    QFETCH(QString, subject);
    QFETCH(int, exitCode);
    QFETCH(int, sent);
    SmtpServerFixture::Options options;
    if (serverState == "refusing")
        options.refusePermanently << "b@example.test";
    SmtpServerFixture server(options);
    // Used as it is when the server is to be absent: nothing listens on this port, and the
    // fixture, never started, reports no messages.
    int port = SmtpServerFixture::unusedPort();
    if (serverState != "absent") {
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        port = server.port();
    }
    Install install;
    QVERIFY(install.make(port, {"a@example.test", "b@example.test", "c@example.test"}, subject));

    const auto result = install.run();
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.out + result.err));
    QCOMPARE(install.rows("sentitems.DB"), sent);
    // Each letter must be in exactly one of the two tables, so whatever was not sent is still
    // waiting: with 1 sent, 2 remain.
    QCOMPARE(install.rows("outbox.DB"), 3 - sent);
    QCOMPARE(server.messages().size(), sent);
    if (serverState == "up" && sent == 3) {
        QVERIFY(result.out.contains("Received\t250"));
        QCOMPARE(result.out.count("Sent\tEHLO"), 1); // one connection for the run
        QVERIFY(result.err.isEmpty());
    } else {
        QVERIFY(!result.err.isEmpty());
    }
}

void TestMailSession::refusedWhileTheDeskProgramRuns()
{
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    Install install;
    QVERIFY(install.make(server.port(), {"a@example.test"}));
    // Takes the lock the desk program would hold, in the runtime folder passed to the child. It
    // lives to the end of the test and so covers the whole run.
    sw::InstanceLock desk(QStringLiteral("SW"), install.runtime);
    QCOMPARE(desk.tryAcquire(), sw::InstanceLock::Result::Acquired);
    const auto result = install.run();
    QCOMPARE(result.exitCode, 3); // not started, as for every action of the program
    QCOMPARE(server.messages().size(), 0);
}

QTEST_GUILESS_MAIN(TestMailSession)
#include "tst_mailsession.moc"

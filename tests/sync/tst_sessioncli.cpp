/*
 * Runs the session program as a child process against a local cart server and checks its exit
 * code, its output and what it leaves on disk and on the server. Each test makes an Install, a
 * throwaway copy of the program whose sw.ini points at a server address, writes password files
 * into it and calls run(). One server serves the whole class and is reset before each test. The
 * expected exit codes are 0 for success, 1 for a refused connection, 2 for bad arguments, 3 for a
 * second instance and 4 for a refusal by the site.
 */
#include "tests/sync/cartserverfixture.h"

#include "common/instancelock.h"
#include "config/settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("cli_pass1");
// Each Install starts without tables, so a run that gets as far as opening its data prints this
// first on standard error.
const QString kCreatingTables = QStringLiteral("Shopwarden must create databases to function, these databases will be "
                                               "created in the background. This process may take several minutes.");

// A copy of the program with its own data folder, runtime folder and key folder.
struct Install
{
    // Declared first because the initialisers below build their paths from it. Its destructor
    // removes the whole folder.
    QTemporaryDir root;
    QString program = root.filePath("shopwarden-session");
    QString data = root.filePath("data");
    QString runtime = root.filePath("run");
    QString config = root.filePath("config");

    bool make(const QString &url)
    {
        // The program is copied to sit beside its data folder, because run() passes it no data
        // path.
        if (!QFile::copy(QStringLiteral(SESSION_PROGRAM), program) || !QDir().mkpath(data + "/html")
            || !QDir().mkpath(runtime) || !QDir().mkpath(config))
            return false;
        // An XDG runtime folder must be open to its owner only, which is mode 0700.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile ini(data + "/sw.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[MAINC]\r\nOrvaneManagerURL=" + url.toUtf8() + "\r\n");
        return true;
    }
    // Limits the file to its owner before any content goes in, because the program refuses a
    // password file that others can read. The file closes when the function returns, so its
    // content is complete before run() starts.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(root.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(content);
        return file.fileName();
    }

    struct Result
    {
        int exitCode = -1;
        QStringList out;
        QStringList err;
    };
    Result run(const QStringList &args)
    {
        QProcess process;
        // Starts from the system environment so that the program can still load and run as usual,
        // and replaces only the two XDG folders, which keeps the run apart from the user's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", config);
        process.setProcessEnvironment(env);
        process.start(program, args);
        process.waitForFinished(120000);
        Result result;
        // A crash gives -1, which no test expects, so it cannot pass for one of the program's own
        // codes.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Empty lines are dropped, so the final line break adds no entry and err can be compared
        // as an exact list.
        result.out = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        result.err = QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        return result;
    }
};

} // namespace

class TestSessionCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void retrievesAndPrintsTheLog();
    void wrongPasswordIsAMessageNotAFailure();
    void failuresAndRefusals_data();
    void failuresAndRefusals();
    void changesThePassword();
    void refusesWhileTheDeskRuns();

private:
    sw::test::CartServerFixture m_server;
};

void TestSessionCli::initTestCase()
{
    // If the server does not start, QtTest runs none of the test functions, so they need no check
    // of their own.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestSessionCli::init()
{
    // Runs before each test and each data row. The reset brings back kPassword after
    // changesThePassword() has replaced it.
    QVERIFY(m_server.adminOk({"init", "--reset", "--password", kPassword, "--date-format", "%d %b %Y %H:%M:%S",
                              "--note-date-format", "%d %b %Y"}));
}

void TestSessionCli::retrievesAndPrintsTheLog()
{
    Install install;
    QVERIFY(install.make(m_server.httpUrl()));
    // Three orders starting at 1001 give 1001, 1002 and 1003, and the checks below sample these
    // numbers.
    QVERIFY(m_server.adminOk({"seed", "--orders", "3", "--first-inv", "1001"}));
    // This password file ends in a line break and the one in changesThePassword() does not. Both
    // must log in, so the break is not part of the password.
    const auto result = install.run({"--action", "Get Orders & Information", "--password-file",
                                     install.writeFile("pw", kPassword.toUtf8() + "\n")});
    QCOMPARE(result.err, QStringList{kCreatingTables});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.first().startsWith("Notice\tStarting Session: "));
    QVERIFY(result.out.last().startsWith("Notice\tSession Complete: "));
    for (const char *row : {"Order\t1001 Data Record", "Order\t1003 Data Record", "Invoice\t1002 Printable Invoice",
                            "Important\tSite cleaned up and unlocked."})
        QVERIFY2(result.out.contains(row), row);
    QVERIFY(QFile::exists(install.data + "/html/1003inv.html"));
    QVERIFY(QFile::exists(install.data + "/orders.DB"));
    // This file lands beside the program, not in the data folder.
    QVERIFY(QFile::exists(install.root.filePath("orders.dat")));
}

void TestSessionCli::wrongPasswordIsAMessageNotAFailure()
{
    Install install;
    QVERIFY(install.make(m_server.httpUrl()));
    const auto result = install.run({"--action", "Poll Server", "--password-file", install.writeFile("pw", "nope")});
    // The rejection arrives as a message after the table notice on standard error, while progress
    // stays on standard output.
    QCOMPARE(result.err, (QStringList{kCreatingTables, "Invalid Password!"}));
    QCOMPARE(result.exitCode, 4);  // the site refused
    QVERIFY(result.out.contains("Function\tConnecting to Orvane Polling..."));
}

// Arguments that start with @ are placeholders, since their files can be written only once the
// test has its Install. The message column holds a part of the expected error, not the whole.
void TestSessionCli::failuresAndRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("refusedPort");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("connection refused") << QStringList{"--action", "Lock Orvane", "--password-file", "@pw"} << true << 1
                                        << "refused the connection";
    QTest::newRow("unknown action") << QStringList{"--action", "Fetch", "--password-file", "@pw"} << false << 2
                                    << "--action must be one of";
    QTest::newRow("no password file") << QStringList{"--action", "Poll Server"} << false << 2 << "--password-file";
    QTest::newRow("password file others can read") << QStringList{"--action", "Poll Server", "--password-file", "@open"}
                                                   << false << 2 << "can be read by other users";
    QTest::newRow("new password breaks the rules")
        << QStringList{"--action", "Change Password", "--password-file", "@pw", "--new-password-file", "@bad"} << false
        << 2 << "letters and numbers only";
    QTest::newRow("new password missing") << QStringList{"--action", "Change Password", "--password-file", "@pw"}
                                          << false << 2 << "--new-password-file";
}

void TestSessionCli::failuresAndRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(bool, refusedPort);
    QFETCH(QString, message);
    Install install;
    QString url = m_server.httpUrl();
    if (refusedPort) {
        // Listening makes the system pick a free port. The address is built while the socket is
        // open, because serverPort() returns 0 once it is closed. The socket closes at the end of
        // this block, so the program's connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/cgi-bin/shopwarden.cgi").arg(closed.serverPort());
    }
    QVERIFY(install.make(url));
    for (QString &arg : args) {
        if (arg == "@pw")
            arg = install.writeFile("pw", kPassword.toUtf8());
        else if (arg == "@open") {
            arg = install.writeFile("open", kPassword.toUtf8());
            // writeFile() has limited the file to its owner, so read access for others is added to
            // trigger the refusal.
            QFile::setPermissions(arg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        } else if (arg == "@bad")
            arg = install.writeFile("bad", "my-new pw");
    }
    const auto result = install.run(args);
    // QTEST takes the expected value from the exitCode column itself, so that column is not
    // fetched above.
    QTEST(result.exitCode, "exitCode");
    // The lines are joined because the table notice can come before the error.
    QVERIFY2(result.err.join('\n').contains(message), qPrintable(result.err.join('\n')));
    // Bad arguments must be refused before any connection is made, and the refused port is not
    // this server's.
    QCOMPARE(m_server.requests().size(), 0);
}

void TestSessionCli::changesThePassword()
{
    Install install;
    QVERIFY(install.make(m_server.httpUrl()));
    // The new password file ends in CR LF, yet the server must then accept Better_2 without it.
    // The underscore is allowed, while my-new pw is refused in failuresAndRefusals().
    const auto result = install.run({"--action", "Change Password", "--password-file", install.writeFile("pw", kPassword.toUtf8()),
                                     "--new-password-file", install.writeFile("new", "Better_2\r\n")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, (QStringList{kCreatingTables, "Your password has been changed!"}));
    QVERIFY(m_server.adminOk({"check-password", "Better_2"}));
}

void TestSessionCli::refusesWhileTheDeskRuns()
{
    Install install;
    QVERIFY(install.make(m_server.httpUrl()));
    // The lock is taken in the folder that the child gets as XDG_RUNTIME_DIR, since in another
    // folder the two would not meet. It must stay in scope until run() returns.
    sw::InstanceLock desk(QStringLiteral("SW"), install.runtime);
    QCOMPARE(desk.tryAcquire(), sw::InstanceLock::Result::Acquired);
    const auto result = install.run({"--action", "Poll Server", "--password-file", install.writeFile("pw", kPassword.toUtf8())});
    QCOMPARE(result.exitCode, 3);
    // The table notice is absent, so the lock is checked before the tables are created.
    QCOMPARE(result.err, QStringList{"Shopwarden is already running or the database repair utility is open!"});
    QCOMPARE(m_server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestSessionCli)
#include "tst_sessioncli.moc"

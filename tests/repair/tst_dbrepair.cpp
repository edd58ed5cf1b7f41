/*
 * Runs the repair program as a child process on folders prepared in four states and checks its
 * exit code and what it prints. A sound folder is built once; each data row copies it and may then
 * falsify a header, remove a table or hold the instance lock. The program, its data, the lock's
 * directory and the settings lie in a temporary directory made for the row, so rows share just the
 * template they copy from.
 */
#include "common/instancelock.h"
#include "repair/consolerun.h"
#include "repair/repairtexts.h"
#include "tests/support/standardfolder.h"

#include <QProcess>
#include <QtTest>

using namespace sw;
using namespace sw::repair;

// dbrepair --yes as a schedule or a script runs it: the real program, copied beside a
// data folder of its own, with its output and exit code.
class TestDbRepair : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitCodes_data();
    void exitCodes();

private:
    QTemporaryDir m_template;
};

void TestDbRepair::initTestCase()
{
    testsupport::FolderContents contents;
    contents.orders = 60;
    contents.customers = 30;
    contents.letters = 10;
    testsupport::makeStandardFolder(std::filesystem::path(m_template.path().toStdString()), contents);
}

void TestDbRepair::exitCodes_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("sound") << "sound" << int(kExitSound)
                           << QStringList{QString::fromLatin1(kChecking) + "orders.db", QString::fromLatin1(kCompatible),
                                          QString::fromLatin1(kRepairQuestion) + " Yes", "invoice_result.db",
                                          QString::fromLatin1(kRebuildSucceeded) + kBackupPlace, kMonthly,
                                          "Tables verified: 18", "Report saved to "};
    // The numbers follow from the setup: exitCodes() writes 5 into the header, and 60 is the
    // number of orders initTestCase() created.
    QTest::newRow("wrong record count") << "damaged" << int(kExitRepaired)
                                        << QStringList{"the header counts 5 records", "still there: 0.", "orders.DB: 60 records kept"};
    QTest::newRow("table missing") << "missing" << int(kExitStopped) << QStringList{"gift.db was not found!"};
    // The list is empty because standard output must stay empty here; exitCodes() checks that and
    // the error text on its own.
    QTest::newRow("Shopwarden open") << "locked" << int(kExitRunning) << QStringList{};
}

void TestDbRepair::exitCodes()
{
    QFETCH(QString, situation);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);

    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("dbrepair"));
    QVERIFY(QFile::copy(QStringLiteral(DBREPAIR_PATH), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    const QString data = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    for (const QString &name : QDir(m_template.path()).entryList(QDir::Files))
        QVERIFY(QFile::copy(QDir(m_template.path()).filePath(name), QDir(data).filePath(name)));
    // Sets the four-byte record count at offset 6 to 5, low byte first, while the blocks still
    // hold 60 orders. ReadWrite keeps the rest of the file, which WriteOnly would truncate.
    if (situation == QLatin1String("damaged")) {
        QFile f(QDir(data).filePath(QStringLiteral("orders.DB")));
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(0x06));
        f.write(QByteArray::fromHex("05000000"));
    }
    if (situation == QLatin1String("missing"))
        QVERIFY(QFile::remove(QDir(data).filePath(QStringLiteral("gift.db"))));

    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Made in each row but acquired in the locked one alone. It lives until the function returns,
    // so the lock is still held while the child runs.
    InstanceLock other(QStringLiteral("SW"), runtime);
    if (situation == QLatin1String("locked"))
        QCOMPARE(other.tryAcquire(), InstanceLock::Result::Acquired);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child has to look for the lock in the directory given to the lock object above, or the
    // locked row would not find it taken.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("--yes")});
    QVERIFY(p.waitForFinished(240000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(out + err));
    for (const QString &line : printed) {
        // The failure message names just the absent line, so the whole output is logged before it.
        if (!out.contains(line))
            qInfo().noquote() << out;
        QVERIFY2(out.contains(line), qPrintable(line));
    }
    if (situation == QLatin1String("locked")) {
        QVERIFY(err.startsWith(QStringLiteral("This program can not be run!")));
        QVERIFY(out.isEmpty());
    }
    // Nothing asks on the terminal: the window's LOCAL SHARE switch is not part of a run.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config/shopwarden/paradox.cfg"))));
}

QTEST_GUILESS_MAIN(TestDbRepair)
#include "tst_dbrepair.moc"

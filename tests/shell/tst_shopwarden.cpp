#include "common/instancelock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using sw::InstanceLock;

namespace {

const QString kRefusal = QStringLiteral("Shopwarden is already running or the database repair utility is open!");

// A copy of the program in a folder of its own, so its data folder ("data" beside it)
// and its runtime folder (where the lock lives) belong to this test alone.
struct Install
{
    QTemporaryDir root;
    QString program = root.filePath(QStringLiteral("shopwarden"));
    QString data = root.filePath(QStringLiteral("data"));
    QString runtime = root.filePath(QStringLiteral("run"));

    bool make()
    {
        return QFile::copy(QStringLiteral(SHOPWARDEN_PROGRAM), program) && QDir().mkpath(data)
            && QDir().mkpath(runtime) && QDir().mkpath(root.filePath(QStringLiteral("config")));
    }
    void start(QProcess &process, const QString &runtimeFolder) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.start(program, {});
    }
    QStringList dataFiles() const { return QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

// Whether process `pid` holds an flock (lines "1: FLOCK  ADVISORY  WRITE <pid> ...").
bool holdsFlock(qint64 pid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields.at(1) == "FLOCK" && fields.at(4) == QByteArray::number(pid))
            return true;
    }
    return false;
}

struct Running : QProcess
{
    QByteArray err;
    QByteArray readErr()
    {
        err += readAllStandardError();
        return err;
    }
    ~Running() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(10000);
        }
    }
};

} // namespace

class TestShopwarden : public QObject
{
    Q_OBJECT
private slots:
    void refusedWhileTheLockIsHeld();
    void secondCopyRefusedWhileFirstKeepsRunning();
    void refusedWhenTheLockCannotBeMade();
};

void TestShopwarden::refusedWhileTheLockIsHeld()
{
    Install install;
    QVERIFY(install.make());
    // What the repair utility holds while it is open.
    InstanceLock repair(QStringLiteral("SW"), install.runtime);
    QCOMPARE(repair.tryAcquire(), InstanceLock::Result::Acquired);

    Running second;
    install.start(second, install.runtime);
    QVERIFY(second.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(second.readErr().contains(kRefusal.toUtf8()), 20000);
    // The box is the only thing it shows: no table and no settings file were made.
    QVERIFY(install.dataFiles().isEmpty());
}

void TestShopwarden::secondCopyRefusedWhileFirstKeepsRunning()
{
    Install install;
    QVERIFY(install.make());

    Running first;
    install.start(first, install.runtime);
    QVERIFY(first.waitForStarted(10000));
    // The first copy takes the lock as soon as it starts (it then waits in its first
    // message box, since nobody answers it here). Watched in /proc/locks, because trying
    // the lock from here could take it just before the first copy does.
    QTRY_VERIFY_WITH_TIMEOUT(holdsFlock(first.processId()), 20000);
    InstanceLock probe(QStringLiteral("SW"), install.runtime);

    Running second;
    install.start(second, install.runtime);
    QVERIFY(second.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(second.readErr().contains(kRefusal.toUtf8()), 20000);

    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(!first.readErr().contains(kRefusal.toUtf8()));
    QCOMPARE(probe.tryAcquire(), InstanceLock::Result::HeldElsewhere);

    // Once the first copy is gone (even killed), a new start is no longer refused.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(probe.tryAcquire(), InstanceLock::Result::Acquired);
}

void TestShopwarden::refusedWhenTheLockCannotBeMade()
{
    Install install;
    QVERIFY(install.make());
    Running program;
    install.start(program, install.root.filePath(QStringLiteral("no-such-folder")));
    QVERIFY(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(program.readErr().contains("Shopwarden cannot check whether it is already running."),
                             20000);
    QVERIFY(install.dataFiles().isEmpty());
}

QTEST_GUILESS_MAIN(TestShopwarden)
#include "tst_shopwarden.moc"

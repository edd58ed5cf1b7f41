/*
 * Checks the instance lock between real processes as well as within one. The executable plays two
 * parts: run plainly it is the test suite, and run with --hold it takes the lock, prints the
 * outcome and sleeps until killed. Holder starts that second form of the same binary and reads its
 * line, so a test goes on once the lock is known to be taken. The fallback test works on
 * XDG_RUNTIME_DIR and a folder in /tmp; the others use a fresh temporary folder.
 */
#include "common/instancelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using sw::InstanceLock;

namespace {

// Started as `tst_instancelock --hold <folder>`: takes the lock "SW" in <folder>,
// says so on stdout and waits to be killed.
int holdLock(const QString &folder)
{
    InstanceLock lock(QStringLiteral("SW"), folder);
    const auto result = lock.tryAcquire();
    std::printf("%s\n", result == InstanceLock::Result::Acquired ? "held" : "refused");
    // Stdout is a pipe here and therefore buffered: without the flush the line would stay in this
    // process while it sleeps, and the parent would time out waiting for it.
    std::fflush(stdout);
    if (result != InstanceLock::Result::Acquired)
        return 1;
    // pause() returns after a handled signal; the loop keeps `lock` in scope until the process
    // dies.
    for (;;)
        ::pause();
}

// A second process holding the lock in `folder`; the test waits until it holds it.
struct Holder
{
    QProcess process;

    bool start(const QString &folder)
    {
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), folder});
        if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000))
            return false;
        // A child that answers "refused" also gives false, which the reversed check in the first
        // test relies on.
        return process.readAllStandardOutput().trimmed() == "held";
    }
    ~Holder()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

class TestInstanceLock : public QObject
{
    Q_OBJECT
private slots:
    void secondProcessRefusedUntilHolderKilled();
    void releaseLetsTheNextTake();
    void startedProgramsDoNotInheritTheLock();
    void fallsBackToPrivateTmpFolder();
    void refusesNamesThatAreNotPlain_data();
    void refusesNamesThatAreNotPlain();
};

void TestInstanceLock::secondProcessRefusedUntilHolderKilled()
{
    QTemporaryDir dir;
    Holder holder;
    QVERIFY(holder.start(dir.path()));

    InstanceLock lock(QStringLiteral("SW"), dir.path());
    QCOMPARE(lock.tryAcquire(), InstanceLock::Result::HeldElsewhere);
    QVERIFY(!lock.isHeld());

    // SIGKILL gives the holder no chance to clean up; the kernel drops the lock.
    ::kill(pid_t(holder.process.processId()), SIGKILL);
    // The wait ensures that the process is gone, and its descriptors with it, before the lock is
    // tried again.
    QVERIFY(holder.process.waitForFinished(10000));
    QCOMPARE(lock.tryAcquire(), InstanceLock::Result::Acquired);
    QVERIFY(lock.isHeld());

    // And now the roles are reversed: a new process is refused.
    Holder second;
    QVERIFY(!second.start(dir.path()));
}

void TestInstanceLock::releaseLetsTheNextTake()
{
    QTemporaryDir dir;
    InstanceLock first(QStringLiteral("SW"), dir.path());
    QCOMPARE(first.tryAcquire(), InstanceLock::Result::Acquired);
    // Taking a lock the object already holds succeeds, and the one release() below is still enough
    // to free it.
    QCOMPARE(first.tryAcquire(), InstanceLock::Result::Acquired);

    // The lock belongs to the object, not the process: a second object on the same name and folder
    // is refused even here.
    InstanceLock second(QStringLiteral("SW"), dir.path());
    QCOMPARE(second.tryAcquire(), InstanceLock::Result::HeldElsewhere);
    InstanceLock other(QStringLiteral("OTHER"), dir.path());
    QCOMPARE(other.tryAcquire(), InstanceLock::Result::Acquired);

    first.release();
    QCOMPARE(second.tryAcquire(), InstanceLock::Result::Acquired);
    QVERIFY(QFileInfo::exists(second.fileName()));
}

void TestInstanceLock::startedProgramsDoNotInheritTheLock()
{
    QTemporaryDir dir;
    QProcess child;
    {
        InstanceLock lock(QStringLiteral("SW"), dir.path());
        QCOMPARE(lock.tryAcquire(), InstanceLock::Result::Acquired);
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted(10000));
    }
    // `lock` is destroyed while sleep still runs. A lock descriptor inherited by sleep would keep
    // the lock taken and fail this attempt.
    InstanceLock next(QStringLiteral("SW"), dir.path());
    const auto result = next.tryAcquire();
    child.kill();
    child.waitForFinished(10000);
    QCOMPARE(result, InstanceLock::Result::Acquired);
}

void TestInstanceLock::fallsBackToPrivateTmpFolder()
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // A failing QCOMPARE returns from the function at once, so the variable is put back by a
    // guard.
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });

    qputenv("XDG_RUNTIME_DIR", "/run/user/elsewhere");
    QCOMPARE(InstanceLock::userRuntimeFolder(), QStringLiteral("/run/user/elsewhere"));

    // A relative or empty value is ignored, as the base directory rules say.
    for (const QByteArray &value : {QByteArray(), QByteArray("relative/run")}) {
        qputenv("XDG_RUNTIME_DIR", value);
        QString error;
        const QString folder = InstanceLock::userRuntimeFolder(&error);
        // For user id 1000 this is /tmp/shopwarden-1000.
        QCOMPARE(folder, QStringLiteral("/tmp/shopwarden-%1").arg(::getuid()));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        struct stat st;
        // lstat does not follow links, so a symbolic link in the folder's place would fail the
        // directory check below.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }
}

void TestInstanceLock::refusesNamesThatAreNotPlain_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("parent folder") << QStringLiteral("../SW");
    QTest::newRow("separator") << QStringLiteral("a/b");
    QTest::newRow("space") << QStringLiteral("S W");
}

void TestInstanceLock::refusesNamesThatAreNotPlain()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    InstanceLock lock(name, dir.path());
    QCOMPARE(lock.tryAcquire(), InstanceLock::Result::Failed);
    QVERIFY(!lock.errorString().isEmpty());
    // The name has to be refused before anything is created in the folder.
    QVERIFY(QDir(dir.path()).isEmpty());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Three arguments are the program, --hold and the folder; other command lines go to QTest.
    if (args.size() == 3 && args.at(1) == QLatin1String("--hold"))
        return holdLock(args.at(2));
    TestInstanceLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instancelock.moc"

/*
 * Runs the session program as a child process against a local cart server and interrupts its order
 * retrieval: by SIGKILL at chosen import points, by a full disk and by a read-only data folder.
 * Each test builds its own install folder, starts the program there and then compares the tables
 * and kept files on disk with the server's counts of pending and delivered records. The server is
 * shared by the tests and set up anew before each one. The tables are read in this process between
 * runs of the child, so the data folder is released after every query.
 */
#include "tests/sync/cartserverfixture.h"

#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "sync/keptretrieval.h"
#include "sync/siteprotocol.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace sw;
using sw::sync::KeptRetrieval;

namespace {

const QString kPassword = QStringLiteral("fault_pass1");
const QString kGetOrders = QStringLiteral("Get Orders & Information");

// A copy of the session program in `root` with its data folder, runtime and key folders.
struct Install
{
    // Must stay the first member: the defaults below are built from it in declaration order, so
    // Install{path} sets every path.
    QString root;
    QString program = root + "/shopwarden-session";
    QString data = root + "/data";
    QString runtime = root + "/run";
    QString config = root + "/config";
    QString passwordFile = root + "/pw";

    // Has to succeed before run(). QFile::copy does not overwrite, so a second call on the same
    // root returns false, while mkpath accepts a data folder that already exists, such as a
    // mounted one.
    bool make(const QString &url)
    {
        if (!QFile::copy(QStringLiteral(KILLING_SESSION_PROGRAM), program) || !QDir().mkpath(data + "/html")
            || !QDir().mkpath(runtime) || !QDir().mkpath(config))
            return false;
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Both files are flushed and closed when they go out of scope, before the program can be
        // started.
        QFile ini(data + "/sw.ini");
        QFile pw(passwordFile);
        if (!ini.open(QIODevice::WriteOnly) || !pw.open(QIODevice::WriteOnly))
            return false;
        ini.write("[MAINC]\r\nOrvaneManagerURL=" + url.toUtf8() + "\r\n");
        // Narrowed while the file is still empty, so the password is never in a file that others
        // can read.
        pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        pw.write(kPassword.toUtf8());
        return true;
    }

    struct Result
    {
        bool killed = false;
        int exitCode = -1;
        QString err;
    };
    // Runs one action; `killAt` ("step:lines") makes the program kill itself there.
    Result run(const QString &action, const QByteArray &killAt = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", config);
        // A value inherited from the caller's environment would kill runs that are meant to
        // finish.
        env.remove("SW_TEST_KILL_AT");
        if (!killAt.isEmpty())
            env.insert("SW_TEST_KILL_AT", QString::fromLatin1(killAt));
        process.setProcessEnvironment(env);
        process.start(program, {"--action", action, "--password-file", passwordFile});
        process.waitForFinished(180000);
        Result result;
        // Qt reports death by a signal as CrashExit. The exit code means nothing then, so it stays
        // -1.
        result.killed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = result.killed ? -1 : process.exitCode();
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Every row of `sql` as one line of text, the rows sorted.
    QStringList rows(const QString &sql)
    {
        QStringList result;
        {
            // The query lives in its own block because an open dataset keeps the folder's Database
            // open; it must be gone before the release below, as the next run of the program uses
            // the same folder.
            store::Query q;
            q.setDatabaseName(data);
            q.setSql(sql);
            q.open();
            for (bool more = q.first(); more && !q.eof(); more = q.next()) {
                QStringList values;
                for (store::Field *f : q.fields())
                    values << f->asString();
                result << values.join('|');
            }
        }
        store::releaseDatabase(data);
        // The order is that of text, not of numbers, so a list compared with this one has to be
        // sorted as strings too.
        result.sort();
        return result;
    }
    // A file that cannot be opened reads as empty.
    QByteArray kept(const char *file) const
    {
        QFile in(root + '/' + QLatin1String(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

// Picks one group of counts, such as "pending", out of the output of admin show. Output that does
// not parse, or lacks the group, gives an empty object, in which every count reads as 0.
QJsonObject counts(const QByteArray &showJson, const char *which)
{
    return QJsonDocument::fromJson(showJson).object().value(QLatin1String(which)).toObject();
}

// A small tmpfs mounted on `at` for one test; needs root.
struct SmallDisk
{
    QByteArray at;
    bool mounted = false;
    SmallDisk(const QString &folder, const char *size) : at(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        const QByteArray options = QByteArray("size=") + size + ",mode=0700";
        mounted = ::mount("tmpfs", at.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    // A lazy unmount succeeds even while something still uses the disk. Declare the disk after the
    // QTemporaryDir, so it is detached before that folder is removed.
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(at.constData(), MNT_DETACH);
    }
    // Changes the existing mount and keeps its files. Linux refuses this while a file on it is
    // open for writing, so the program must have ended.
    bool remountReadOnly() { return ::mount("tmpfs", at.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
};

} // namespace

class TestSessionFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void killedImportResumesExactlyOnce_data();
    void killedImportResumesExactlyOnce();
    void fullDiskStopsBeforeTheCleanUp();
    void readOnlyFolderStopsBeforeTheSite();

private:
    sw::test::CartServerFixture m_server;
};

void TestSessionFaults::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

// Runs before each data row as well, so the exact counts the tests expect start afresh for every
// kill point.
void TestSessionFaults::init()
{
    QVERIFY(m_server.adminOk({"init", "--reset", "--password", kPassword, "--date-format", "%d %b %Y %H:%M:%S",
                              "--note-date-format", "%d %b %Y"}));
}

void TestSessionFaults::killedImportResumesExactlyOnce_data()
{
    // Lines are committed every 400: points before, at and after a commit, in every step,
    // and after the last step before the pending marker goes.
    QTest::addColumn<QByteArray>("killAt");
    // The probe compares the line count exactly, so a point must lie within what the test seeds:
    // 900 orders, 60 notes, 50 marks, 40 statuses. With "orders:401" the program dies one line
    // past the first commit, and the next run has to add the rest without repeating the 400
    // already stored.
    for (const char *point : {"orders:1", "orders:399", "orders:400", "orders:401", "orders:900", "pages:1",
                              "pages:600", "accounts:1", "accounts:450", "notes:25", "marks:30", "statuses:1",
                              "statuses:40", "finished:0"})
        QTest::newRow(point) << QByteArray(point);
}

void TestSessionFaults::killedImportResumesExactlyOnce()
{
    QFETCH(QByteArray, killAt);
    QTemporaryDir root;
    Install install{root.path()};
    QVERIFY(install.make(m_server.httpUrl()));
    // 900 orders make two full commits of 400 and a last one of 100.
    QVERIFY(m_server.adminOk({"seed", "--orders", "900", "--first-inv", "5001", "--notes", "60", "--marks", "50",
                              "--statuses", "40"}));

    const auto killed = install.run(kGetOrders, killAt);
    QVERIFY2(killed.killed, qPrintable(killed.err));
    // The marker outlives the killed process. As the site holds nothing pending any more, the
    // second run can complete the import only from the kept files.
    QVERIFY(QFile::exists(root.filePath(KeptRetrieval::kPendingMarker)));
    const QJsonObject pending = counts(m_server.admin({"show"}), "pending");
    for (const QString &kind : pending.keys())
        QCOMPARE(pending.value(kind).toInt(), 0);  // the site has cleaned up

    const auto restarted = install.run(kGetOrders);
    QVERIFY2(restarted.exitCode == 0, qPrintable(restarted.err));
    QVERIFY(!QFile::exists(root.filePath(KeptRetrieval::kPendingMarker)));

    // Every record of the kept reply is stored, once.
    const QJsonObject delivered = counts(m_server.admin({"show"}), "delivered");
    QCOMPARE(delivered.value("order").toInt(), 900);
    QStringList invoices = install.rows("SELECT INV FROM orders.db");
    // The size is checked before and after removing duplicates: 899 different invoices with one
    // stored twice would pass the first check and fail the second.
    QCOMPARE(invoices.size(), 900);
    invoices.removeDuplicates();
    QCOMPARE(invoices.size(), 900);
    QCOMPARE(install.rows("SELECT CUSTID FROM customers.db").size(), delivered.value("account").toInt());
    QStringList notesKept;
    for (const QString &line : sync::sectionLines(install.kept(KeptRetrieval::kNotesFile))) {
        const QStringList f = line.split('|');
        // Compares the first and third fields and leaves out the second: "a | b | c" becomes
        // "a|c", the form rows() gives.
        notesKept << f.value(0).trimmed() + '|' + f.value(2).trimmed();
    }
    notesKept.sort();
    // Without this count, an empty kept file would agree with an empty table.
    QCOMPARE(notesKept.size(), delivered.value("note").toInt());
    QCOMPARE(install.rows("SELECT INVOICE, NOTE FROM invoice_notes.db"), notesKept);
    QStringList statusesKept;
    // Keeps the first two fields, "a|b|c" becoming "a|b"; only the outer ends are trimmed, not the
    // space around the separator.
    for (const QString &line : sync::sectionLines(install.kept(KeptRetrieval::kStatusFile)))
        statusesKept << line.split('|').mid(0, 2).join('|').trimmed();
    statusesKept.sort();
    QCOMPARE(statusesKept.size(), delivered.value("status").toInt());
    QCOMPARE(install.rows("SELECT INVOICE, INFSTRING FROM invoice_result.db"), statusesKept);
    const QStringList marksKept = sync::sectionLines(install.kept(KeptRetrieval::kMarksFile));
    QCOMPARE(marksKept.size(), delivered.value("mark").toInt());
    for (const QString &line : marksKept) {
        const QStringList f = line.split('|');
        // Comparing with a list of one also proves that the order exists exactly once.
        QCOMPARE(install.rows("SELECT ORDERSTATE FROM orders.db WHERE INV = " + QString::number(f.value(0).toInt())),
                 QStringList{f.value(1).trimmed()});
    }
    QStringList pages = QDir(install.data + "/html").entryList(QDir::Files);
    QCOMPARE(pages.size(), 900);
    // The count alone would accept a .part file standing in for a missing page.
    QVERIFY(pages.filter(".part").isEmpty());
    // Each page whole, as the kept HTML section holds it.
    const QByteArray section = install.kept(KeptRetrieval::kPagesFile);
    int compared = 0;
    for (qsizetype at = section.indexOf("OrvaneBeginInvoice|"); at >= 0;
         at = section.indexOf("OrvaneBeginInvoice|", at + 1)) {
        // With a marker at 0, the number starts at 19. For "5001" the 10 characters of the END
        // mark start at 23, so start is 33, the number's length is 33 - 10 - 19 = 4, and the page
        // is 5001inv.html.
        const qsizetype number = at + qsizetype(qstrlen("OrvaneBeginInvoice|"));
        const qsizetype start = section.indexOf("<!--END-->", number) + 10;
        const qsizetype end = section.indexOf("OrvaneEndInvoice|", start);
        QFile page(install.data + "/html/" + QString::fromLatin1(section.mid(number, start - 10 - number)) + "inv.html");
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
        // The stored page is the section's bytes plus one closing line break.
        QCOMPARE(page.readAll(), section.mid(start, end - start) + "\r\n");
        ++compared;
    }
    // Guards against a loop that found no markers and so compared nothing.
    QCOMPARE(compared, 900);
}

void TestSessionFaults::fullDiskStopsBeforeTheCleanUp()
{
    // The data folder on a disk of its own; the reply and the kept files go to the
    // program folder.
    QTemporaryDir root;
    Install install{root.path()};
    // Mounted before make(), which puts sw.ini and the html folder on it; a later mount would hide
    // them.
    SmallDisk disk(install.data, "16m");
    if (!disk.mounted)
        QSKIP("A small tmpfs cannot be mounted here (needs root).");
    QVERIFY(install.make(m_server.httpUrl()));
    QCOMPARE(install.run(QStringLiteral("Poll Server")).exitCode, 0);  // creates the tables
    // Leave about 200 KB free; the data reply of 600 orders needs twice its size.
    {
        QFile filler(install.data + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // QFile buffers its writes, so the flush is what reveals a full disk. Cutting the file by
        // 204800 bytes afterwards frees fifty blocks of 4096.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(filler.size() - 200 * 1024));
    }
    QVERIFY(m_server.adminOk({"seed", "--orders", "600"}));
    const auto full = install.run(kGetOrders);
    QCOMPARE(full.exitCode, 3);
    QVERIFY2(full.err.contains("MB free"), qPrintable(full.err));
    // The clean-up request is what would make the site drop its orders, so all 600 must still be
    // pending there.
    QCOMPARE(m_server.requests("clean_up_invoice").size(), 0);
    QCOMPARE(counts(m_server.admin({"show"}), "pending").value("order").toInt(), 600);
    QCOMPARE(install.rows("SELECT INV FROM orders.db").size(), 0);

    // With room again, the unlock retrieves every order.
    QVERIFY(QFile::remove(install.data + "/filler"));
    const auto unlocked = install.run(QStringLiteral("Unlock Orvane"));
    QVERIFY2(unlocked.exitCode == 0, qPrintable(unlocked.err));
    QCOMPARE(install.rows("SELECT INV FROM orders.db").size(), 600);
}

void TestSessionFaults::readOnlyFolderStopsBeforeTheSite()
{
    // As root, permission bits do not stop a write; a read-only mount does.
    QTemporaryDir root;
    Install install{root.path()};
    SmallDisk disk(install.data, "8m");
    if (!disk.mounted)
        QSKIP("A small tmpfs cannot be mounted here (needs root).");
    QVERIFY(install.make(m_server.httpUrl()));
    QCOMPARE(install.run(QStringLiteral("Poll Server")).exitCode, 0);  // creates the tables
    QVERIFY(m_server.adminOk({"seed", "--orders", "5"}));
    // Poll Server has already sent requests, so the test compares with this count rather than with
    // zero.
    const qsizetype requestsBefore = m_server.requests().size();
    // Comes after the poll, which has to write the tables. The program folder stays writable, so
    // the refusal is down to the data folder alone.
    QVERIFY(disk.remountReadOnly());
    const auto result = install.run(kGetOrders);
    QCOMPARE(result.exitCode, 3);
    QVERIFY(!result.err.isEmpty());
    QCOMPARE(m_server.requests().size(), requestsBefore);  // nothing asked, nothing locked
    QCOMPARE(counts(m_server.admin({"show"}), "pending").value("order").toInt(), 5);
}

QTEST_GUILESS_MAIN(TestSessionFaults)
#include "tst_sessionfaults.moc"

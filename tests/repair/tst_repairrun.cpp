/*
 * Runs the repair of a data folder end to end on real files in temporary folders and checks what
 * the user is told, what changes on disk and what the report says. One sound folder is built once
 * and copied afresh for each test, which may then remove files, damage bytes or rebuild the folder
 * with old tables. A Transcript supplies the scripted answers and records what the run says, and
 * runOn() keeps the finished run in m_run so its report can be read. Answers must be queued before
 * the run starts, because an unscripted question aborts the program. Other tests call the backup
 * functions or the table engine directly, without a run.
 */
#include "repair/databackup.h"
#include "repair/repairrun.h"
#include "repair/repairtexts.h"
#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/engineconfig.h"
#include "store/paradox/error.h"
#include "store/paradox/header.h"
#include "store/paradox/table.h"
#include "tests/repair/transcript.h"
#include "tests/support/standardfolder.h"

#include <QtTest>

#include <map>

using namespace sw;
using namespace sw::repair;
using sw::repairtest::Transcript;

namespace {

// The path passes through toStdString(), which yields UTF-8, so it relies on a platform whose
// narrow file names are UTF-8.
std::filesystem::path fs(const QString &p) { return std::filesystem::path(p.toStdString()); }

// Every file of a folder with its bytes, to prove nothing changed.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    // Keys are the names as spelled on disk, so a later at() must use the same case. Subfolders
    // are not entered, and a file that cannot be opened is left out, which shows up as a
    // difference against a snapshot that has it.
    std::map<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".wal")))
            continue;  // the engine's log: emptied when a folder is closed, holds no table
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            files[name] = f.readAll();
    }
    return files;
}

// Copies only the files directly in the folder. QFile::copy() does not overwrite, so the target
// should hold no files of the same names.
void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name));
}

// Parses the header straight from the bytes on disk, without opening the table through the engine.
// A file that cannot be opened gives a default header.
pdx::FileHeader headerOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most 65535 bytes are read, fewer for a shorter file; the span takes the length actually
    // read, and the full file size is passed separately.
    const QByteArray head = f.read(0xFFFF);
    return pdx::parseHeader(std::as_bytes(std::span(head.constData(), std::size_t(head.size()))), quint64(f.size()),
                            QFileInfo(file).fileName().toStdString());
}

// Overwrites bytes in place and keeps the rest of the file. A failed check here marks the test as
// failed but returns only from this helper, not from the caller.
void patch(const QString &file, qint64 offset, const QByteArray &bytes)
{
    // ReadWrite matters: opening with WriteOnly alone would truncate the table to nothing before
    // the patch.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Asks the engine, not the raw header. The database is closed again on return, so a test can
// damage or repair the files afterwards.
int recordCount(const QString &folder, const char *table)
{
    pdx::Database db(fs(folder));
    return int(db.open(table)->recordCount());
}

// The status lines of the structure check, in the order of kUpgradeNames; the order counts because
// the caller compares the whole transcript.
QStringList checkingLines()
{
    QStringList lines;
    for (const char *name : kUpgradeNames)
        lines << QStringLiteral("status: ") + QString::fromLatin1(kChecking) + QString::fromLatin1(name);
    return lines;
}

// Ignores case because the same table appears as both "orders.DB" and "orders.db". The result
// points into the report's own list, so it is valid only as long as that report is; null means the
// table is not in it.
const TableReport *tableReport(const RepairReport &report, const QString &name)
{
    for (const TableReport &t : report.tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Large enough for the cases that drop the last ten orders from an index or cut the last block;
// with far fewer records those cases would have nothing left to compare.
constexpr int kOrders = 300;
constexpr int kCustomers = 120;
constexpr int kLetters = 80;

} // namespace

// Qt Test calls the private slots in order, and runs a slot once per row of the function with the
// same name and the suffix _data. State shared between slots is limited to m_template; init() sets
// the other starting values anew.
class TestRepairRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void currentStructureAsksToRepair();
    void currentStructureRunsToTheEnd();
    void missingTablesStopTheRun_data();
    void missingTablesStopTheRun();
    void oldOrdersTableIsUpgraded();
    void noToTheUpgradeChangesNothing();
    void backupThatCannotBeWrittenChangesNothing();
    void damagedTableIsRepaired_data();
    void damagedTableIsRepaired();
    void lastFiveBackupsAreKept();
    void backupChangedAfterCopyingFails();
    void freeSpaceIsAskedOfTheFolder();
    void damagedFamilyOpensReadOnly_data();
    void damagedFamilyOpensReadOnly();
    void damagedLogIsKeptAndReported();
    void localShareWritesEachCommitThrough_data();
    void localShareWritesEachCommitThrough();

private:
    QString makeFolder(const testsupport::FolderContents &contents);
    // If keep is given it receives a pointer that m_run still owns; it dangles after the next
    // runOn().
    RepairRun::Outcome runOn(const QString &folder, Transcript &t, RepairRun **keep = nullptr);

    QTemporaryDir m_template;  // a sound folder, copied by each test
    // Parent of the data folder. Backups and the report are written beside the data folder, so
    // they land in here and vanish with it.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_data;
    // The time the run's clock reports, which makes the names of backup folders predictable. A
    // test may move it between two runs.
    QDateTime m_now;
    // Kept after run() returns so that a test can read report(); the next runOn() destroys it.
    std::unique_ptr<RepairRun> m_run;
};

// Called once before all tests. The template is only read after this, so damage done by one test
// cannot reach another.
void TestRepairRun::initTestCase()
{
    testsupport::FolderContents contents;
    contents.orders = kOrders;
    contents.customers = kCustomers;
    contents.letters = kLetters;
    testsupport::makeStandardFolder(fs(m_template.path()), contents);
}

// Called before each test and each data row. Assigning the new directory deletes the previous one
// with its backups, and resetting m_now undoes a clock moved by an earlier test.
void TestRepairRun::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_data = m_work->filePath(QStringLiteral("data"));
    copyFolder(m_template.path(), m_data);
    m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0));
}

// Replaces the copied template with a folder of other contents at the same path. The old folder is
// removed first so that none of its tables mix with the new ones.
QString TestRepairRun::makeFolder(const testsupport::FolderContents &contents)
{
    QDir(m_data).removeRecursively();
    QDir().mkpath(m_data);
    testsupport::makeStandardFolder(fs(m_data), contents);
    return m_data;
}

// The transcript is passed twice, once for the prompts and once as the observer, which is what
// puts both into one list.
RepairRun::Outcome TestRepairRun::runOn(const QString &folder, Transcript &t, RepairRun **keep)
{
    m_run = std::make_unique<RepairRun>(folder, t, t);
    // The lambda reads m_now when it is called, so a later change of m_now is seen by a run that
    // already exists.
    m_run->setClock([this] { return m_now; });
    if (keep)
        *keep = m_run.get();
    return m_run->run();
}

// Saying no at the repair question must leave no backup behind. Comparing the complete transcript
// also proves that nothing else was said and that the order is right.
void TestRepairRun::currentStructureAsksToRepair()
{
    Transcript t;
    t.answer(false);
    QCOMPARE(runOn(m_data, t), RepairRun::Outcome::Declined);
    QStringList expected;
    expected << QStringLiteral("notice: ") + kAnalyzing << checkingLines() << QStringLiteral("status: ") + kReady
             << QStringLiteral("notice: ") + kCompatible << QStringLiteral("status: ") + kReady
             << QStringLiteral("question: ") + kRepairQuestion;
    QCOMPARE(t.lines, expected);
    QVERIFY(m_run->report().backupFolder.isEmpty());
    // Looks on disk as well, since an empty path in the report alone would not show that no folder
    // was created.
    QCOMPARE(QDir(m_work->path()).entryList({QStringLiteral("data-backup-*")}, QDir::Dirs).size(), 0);
}

void TestRepairRun::currentStructureRunsToTheEnd()
{
    const auto before = snapshot(m_data);
    Transcript t;
    t.answer(true);
    QCOMPARE(runOn(m_data, t), RepairRun::Outcome::Sound);
    QCOMPARE(t.unusedAnswers(), 0);

    // Each table: its name, then the rebuild's result, in the list's order.
    const QStringList statuses = t.only(QStringLiteral("status: "));
    // Finds the first table's bare name; the earlier status lines of the structure check carry the
    // kChecking prefix and so do not match.
    int at = int(statuses.indexOf(QString::fromLatin1(kDatabaseNames[0])));
    // Must be above 0, not just found, because the loop reads the line before it.
    QVERIFY(at > 0);
    for (const char *name : kDatabaseNames) {
        QCOMPARE(statuses.at(at - 1), QString());
        QCOMPARE(statuses.at(at), QString::fromLatin1(name));
        // sizeof counts the closing zero of the text, so one is taken off to get its length. Only
        // the start is compared because more text may follow the result.
        QCOMPARE(statuses.at(at + 1).left(int(sizeof(kRebuildSucceeded)) - 1), QString::fromLatin1(kRebuildSucceeded));
        // Three status lines belong to a table: an empty one, the name and the result. With the
        // first name at index 10, the next is expected at 13.
        at += 3;
    }
    const RepairReport &report = m_run->report();
    QVERIFY(statuses.last().startsWith(QString::fromLatin1(kRebuildSucceeded) + kBackupPlace));
    QVERIFY(statuses.last().endsWith(QDir::toNativeSeparators(report.backupFolder)));
    QCOMPARE(t.lines.last(), QStringLiteral("notice: ") + kMonthly);

    // Every bar moved from 0 to 100 and was set back to 0 after each table.
    for (int phase = 0; phase < 4; ++phase) {
        // This check has to come first: for a phase that was never reported, phases[phase] creates
        // an empty list, and last() must not be called on that.
        QVERIFY(t.phases[phase].contains(100));
        QCOMPARE(t.phases[phase].last(), 0);
    }
    QCOMPARE(report.tables.size(), qsizetype(kDatabaseNames.size()));
    QCOMPARE(report.faultsFound(), 0);
    QCOMPARE(tableReport(report, QStringLiteral("orders.DB"))->summary.recordsKept, quint32(kOrders));

    // The backup holds the folder as it was; the report lies beside the data folder.
    QCOMPARE(QFileInfo(report.backupFolder).fileName(), QStringLiteral("data-backup-20260301-093000"));
    // Compared with the snapshot taken before the run, so a backup made after the rebuild had
    // touched a table would fail here.
    QVERIFY(snapshot(report.backupFolder) == before);
    QVERIFY(QFileInfo(report.reportFile).absolutePath() == QFileInfo(m_data).absolutePath());
    QFile saved(report.reportFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    QVERIFY(text.contains(QStringLiteral("Tables verified: 18")));
    QVERIFY(text.contains(QDir::toNativeSeparators(report.backupFolder)));
    QCOMPARE(recordCount(m_data, "orders"), kOrders);
}

// Each name serves both as the file to delete and as the text expected in the notice, so its case
// must fit both. Several names must be listed in the order in which the run reports them.
void TestRepairRun::missingTablesStopTheRun_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("one") << QStringList{QStringLiteral("todo.DB")};
    QTest::newRow("first and last") << QStringList{QStringLiteral("customersnotes.db"), QStringLiteral("invoice_result.db")};
}

// No answer is queued, so the run has to stop before it asks anything. The expected list holds
// just one notice per removed table, without even the kAnalyzing notice.
void TestRepairRun::missingTablesStopTheRun()
{
    QFETCH(QStringList, removed);
    for (const QString &name : removed)
        QVERIFY(QFile::remove(QDir(m_data).filePath(name)));
    const auto before = snapshot(m_data);
    Transcript t;
    QCOMPARE(runOn(m_data, t), RepairRun::Outcome::Stopped);
    QStringList expected;
    for (const QString &name : removed)
        expected << QStringLiteral("notice: ") + QDir::toNativeSeparators(m_data + QLatin1Char('/') + name) + kNotFoundSuffix;
    QCOMPARE(t.lines, expected);
    QVERIFY(snapshot(m_data) == before);
}

// The upgrade is complete before the second question, so the outcome is Declined although the
// folder has changed: it refers to the repair that was refused.
void TestRepairRun::oldOrdersTableIsUpgraded()
{
    testsupport::FolderContents contents;
    contents.orders = 50;
    contents.oldDateTables = {"orders.DB"};
    makeFolder(contents);
    auto before = snapshot(m_data);

    Transcript t;
    t.answer(true);   // upgrade
    t.answer(false);  // no repair run afterwards
    QCOMPARE(runOn(m_data, t), RepairRun::Outcome::Declined);
    QVERIFY(t.lines.contains(QStringLiteral("question: ") + kUpgradeQuestionStart
                             + QDir::toNativeSeparators(m_data + QStringLiteral("/*.*")) + kUpgradeQuestionEnd));
    QVERIFY(t.lines.contains(QStringLiteral("status: ") + kUpgrading + QStringLiteral("orders.db")));
    QCOMPARE(t.only(QStringLiteral("status: ") + kUpgrading).size(), 1);
    QCOMPARE(t.lines.last(), QStringLiteral("question: ") + kUpgradeComplete);
    // Set to 0 with maximum 6 before, then one step per table, then back to 0.
    QCOMPARE(t.upgradeValues, (QList<int>{0, 0, 1, 2, 3, 4, 5, 6, 0}));

    const pdx::FileHeader h = headerOf(QDir(m_data).filePath(QStringLiteral("orders.DB")));
    // The upgrade renames the field, so the new name must be there and the old one gone.
    QVERIFY(std::find(h.fieldNames.begin(), h.fieldNames.end(), "IDATE") != h.fieldNames.end());
    QVERIFY(std::find(h.fieldNames.begin(), h.fieldNames.end(), "DATE") == h.fieldNames.end());
    QCOMPARE(recordCount(m_data, "orders"), 50);
    // Only the orders family changed.
    const auto after = snapshot(m_data);
    // The dot in the prefix limits the exception to the files of this one table. at() throws if a
    // file has disappeared, so a deletion fails the test too.
    for (const auto &[name, bytes] : before)
        if (!name.startsWith(QStringLiteral("orders."), Qt::CaseInsensitive))
            QVERIFY2(after.at(name) == bytes, qPrintable(name));
    QCOMPARE(m_run->report().upgraded, QStringList{QStringLiteral("orders.db")});
    // A backup is made before an upgrade even when the repair itself is then refused.
    QVERIFY(!m_run->report().backupFolder.isEmpty());
}

// Three tables are old but one answer is queued, so the run must ask once for all of them; a
// second question would abort the program.
void TestRepairRun::noToTheUpgradeChangesNothing()
{
    testsupport::FolderContents contents;
    contents.orders = 20;
    contents.oldDateTables = {"orders.DB", "todo.DB", "sentitems.DB"};
    makeFolder(contents);
    const auto before = snapshot(m_data);
    Transcript t;
    t.answer(false);
    QCOMPARE(runOn(m_data, t), RepairRun::Outcome::Declined);
    QVERIFY(t.lines.last().startsWith(QStringLiteral("question: ") + kUpgradeQuestionStart));
    QVERIFY(snapshot(m_data) == before);
    QCOMPARE(QDir(m_work->path()).entryList({QStringLiteral("data-backup-*")}, QDir::Dirs).size(), 0);
}

// The backup comes before the upgrade, so when it fails the run must stop with the old table still
// in place.
void TestRepairRun::backupThatCannotBeWrittenChangesNothing()
{
    testsupport::FolderContents contents;
    contents.orders = 20;
    contents.oldDateTables = {"orders.DB"};
    makeFolder(contents);
    const auto before = snapshot(m_data);
    // The backup's place is a file, so no folder can be made there.
    const QString blocked = m_work->filePath(QStringLiteral("blocked"));
    QFile f(blocked);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    Transcript t;
    t.answer(true);
    // Built by hand instead of through runOn(), because the backup parent has to be set before
    // run() and runOn() starts the run at once.
    m_run = std::make_unique<RepairRun>(m_data, t, t);
    m_run->setBackupParent(blocked + QStringLiteral("/sub"));
    QCOMPARE(m_run->run(), RepairRun::Outcome::Stopped);
    QVERIFY(t.lines.last().startsWith(QStringLiteral("error: ") + kBackupFailed));
    QVERIFY(t.only(QStringLiteral("status: ") + kUpgrading).isEmpty());
    QVERIFY(snapshot(m_data) == before);
}

// Damage at chosen places of a folder of the standard structure; the repair run must
// report it, fix it, keep every record that is still readable and count the rest.
void TestRepairRun::damagedTableIsRepaired_data()
{
    // The damage word selects a branch in the test function; a new word needs a branch there, or
    // the table stays sound and the check for found faults fails.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("keyViolations");
    QTest::addColumn<bool>("someLost");      // records in the cut-off part are lost and counted
    QTest::addColumn<bool>("memosBlank");    // memo values read as blank
    QTest::newRow("broken block chain") << "orders.DB" << "chain" << 0 << false << false;
    QTest::newRow("wrong record count") << "orders.DB" << "count" << 0 << false << false;
    QTest::newRow("stale index") << "orders.DB" << "stale" << 0 << false << false;
    QTest::newRow("short index") << "customers.DB" << "shortpx" << 0 << false << false;
    QTest::newRow("cut last block") << "orders.DB" << "cut" << 0 << true << false;
    QTest::newRow("missing memo file") << "sentitems.DB" << "nomb" << 0 << false << true;
    QTest::newRow("duplicate key") << "customers.DB" << "dupkey" << 1 << false << false;
    QTest::newRow("scrambled field names") << "customers.DB" << "names" << 0 << false << false;
}

void TestRepairRun::damagedTableIsRepaired()
{
    QFETCH(QString, table);
    QFETCH(QString, damage);
    QFETCH(int, keyViolations);
    QFETCH(bool, someLost);
    QFETCH(bool, memosBlank);

    const QString file = QDir(m_data).filePath(table);
    const QString stem = QFileInfo(file).completeBaseName();
    // Count and header are read before the damage, since afterwards the file may no longer give
    // the true values.
    const int original = recordCount(m_data, stem.toLatin1().constData());
    const pdx::FileHeader h = headerOf(file);
    const qint64 firstBlock = h.headerSize;
    if (damage == QLatin1String("chain")) {
        // Data blocks follow the header and are numbered from 1, so block 2 starts one block size
        // after the first. The bytes 01 00 are the number 1, low byte first.
        patch(file, firstBlock + h.blockSize(), QByteArray::fromHex("0100"));  // block 2 leads back to block 1
    } else if (damage == QLatin1String("count")) {
        // Puts the number 7, low byte first, where the header keeps the record count; the table
        // really holds 300 orders.
        patch(file, 0x06, QByteArray::fromHex("07000000"));
    } else if (damage == QLatin1String("stale")) {
        // The primary index as it was before the last ten orders were added.
        QTemporaryDir older;
        {
            // The inner scope closes both databases before the index is copied, so the copied file
            // is complete and the real folder is no longer open.
            pdx::Database db(fs(older.path()));
            auto t = db.create("orders.DB", findStandardTable("orders")->definition);
            pdx::Database src(fs(m_data));
            auto from = src.open("orders.DB");
            auto c = from->cursor();
            // With 300 orders this copies 290. The count is tested before next(), so the cursor
            // does not move past the last record wanted.
            for (int n = 0; n < original - 10 && c->next(); ++n)
                t->insert(from->row(c->record()));
        }
        // Removed first because QFile::copy() fails when the target exists.
        QFile::remove(QDir(m_data).filePath(stem + QStringLiteral(".PX")));
        QVERIFY(QFile::copy(QDir(older.path()).filePath(QStringLiteral("orders.PX")),
                            QDir(m_data).filePath(stem + QStringLiteral(".PX"))));
    } else if (damage == QLatin1String("shortpx")) {
        const QString px = QDir(m_data).filePath(stem + QStringLiteral(".PX"));
        QVERIFY(QFile::resize(px, QFileInfo(px).size() / 2));
    } else if (damage == QLatin1String("cut")) {
        const qint64 lastBlock = firstBlock + qint64(h.fileBlocks - 1) * h.blockSize();
        // Leaves the 6 bytes at the head of the block, two whole records and 10 bytes of a third.
        // The records after the second are the ones that must be counted as lost.
        QVERIFY(QFile::resize(file, lastBlock + 6 + 2 * h.recordSize + 10));
    } else if (damage == QLatin1String("nomb")) {
        QVERIFY(QFile::remove(QDir(m_data).filePath(stem + QStringLiteral(".MB"))));
    } else if (damage == QLatin1String("names")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(h.headerSize);
        f.close();
        for (const char *name : {"CUSTID", "EMAIL"}) {
            // The closing zero is part of the search so that a longer name starting with the same
            // letters does not match. The header was read from offset 0, so the index is also the
            // file offset.
            const qsizetype at = head.indexOf(QByteArray(name) + '\0');
            QVERIFY(at > 0);
            // Writes as many bytes as the name has, six for CUSTID and five for EMAIL, so the
            // closing zero and the names behind it stay where they are.
            patch(file, at, QByteArray(qsizetype(std::strlen(name)), '\x01'));
        }
    } else if (damage == QLatin1String("dupkey")) {
        // The second record's key becomes the first record's.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.seek(firstBlock + 6));
        const QByteArray key = f.read(4);
        f.close();
        // The first record starts 6 bytes into the block and the second one record size later;
        // only the 4 bytes of the key are replaced, the other fields stay different.
        patch(file, firstBlock + 6 + h.recordSize, key);
    }

    Transcript t;
    t.answer(true);
    const RepairRun::Outcome outcome = runOn(m_data, t);
    // Prints the whole transcript on failure, which shows how far the run got.
    QVERIFY2(!t.lines.filter(QStringLiteral("error: ")).size(), qPrintable(t.lines.join('\n')));
    const RepairReport &report = m_run->report();
    const TableReport *r = tableReport(report, table);
    QVERIFY(r);
    // Guards the test itself: if the damage had missed its target, the later checks could pass on
    // a sound table.
    QVERIFY2(!r->faults.isEmpty(), "verification found nothing");
    QVERIFY2(r->faultsLeft.isEmpty(), qPrintable(r->faultsLeft.join('\n')));
    QVERIFY(r->rebuilt);
    QCOMPARE(outcome, RepairRun::Outcome::Repaired);
    QCOMPARE(int(r->summary.keyViolations), keyViolations);
    // Only whether records were lost is checked here; how many depends on how full the last block
    // was, and the sum below covers the number.
    QCOMPARE(r->summary.recordsLost > 0, someLost);
    QCOMPARE(r->summary.blobsBlanked > 0, memosBlank);
    // Every record is kept, moved aside or counted as lost.
    QCOMPARE(int(r->summary.recordsKept + r->summary.keyViolations + r->summary.problemRecords + r->summary.recordsLost),
             original);
    QCOMPARE(recordCount(m_data, stem.toLatin1().constData()), int(r->summary.recordsKept));
    // The table of moved records is opened only when a violation is expected.
    if (keyViolations)
        QCOMPARE(recordCount(m_data, kKeyViolTable), keyViolations);
    if (damage == QLatin1String("names")) {
        QCOMPARE(r->namesRestored.size(), 2);
        QCOMPARE(r->faults.filter(QStringLiteral("has a name that is not text of code page 1252")).size(), 2);
        const pdx::FileHeader repaired = headerOf(file);
        // Checks the names in the file itself, at their old positions, not just the count of
        // restored names in the report.
        QCOMPARE(repaired.fieldNames.at(0), std::string("CUSTID"));
        QCOMPARE(repaired.fieldNames.at(2), std::string("EMAIL"));
    }

    const QString text = report.text();
    QVERIFY(text.contains(QStringLiteral("still there: 0")));
    QVERIFY(text.contains(QStringLiteral("moved to %1: %2").arg(QString::fromLatin1(kKeyViolTable)).arg(keyViolations)));
    QVERIFY(text.contains(table + QStringLiteral(": %1 records kept").arg(r->summary.recordsKept)));
}

void TestRepairRun::lastFiveBackupsAreKept()
{
    QStringList made;
    for (int i = 0; i < 7; ++i) {
        // The seconds added are 0, 1, 2, 2, 3, 4, 5, so the fourth backup meets an existing folder
        // name and gets the suffix -2.
        const BackupResult b = backupDataFolder(m_data, m_now.addSecs(i < 3 ? i : i - 1));  // two share a second
        QVERIFY2(b.ok, qPrintable(b.error));
        made << QFileInfo(b.folder).fileName();
    }
    QCOMPARE(made.at(3), QStringLiteral("data-backup-20260301-093002-2"));
    const QStringList left = QDir(m_work->path()).entryList({QStringLiteral("data-backup-*")}, QDir::Dirs, QDir::Name);
    // Seven were made, so the two oldest are gone. Sorting by name gives the order of creation
    // here because 093002 sorts before 093002-2, and that before 093003.
    QCOMPARE(left, made.mid(2));
}

// The copy is read back and compared with the original: a copy changed after it was
// written (same size) fails the backup, and no backup folder is left.
void TestRepairRun::backupChangedAfterCopyingFails()
{
    QStringList files = QDir(m_data).entryList(QDir::Files);
    files.sort();
    QVERIFY(files.size() > 3);
    int ticks = 0;
    const BackupResult b = backupDataFolder(m_data, m_now, QString(), [&] {
        // The backup calls this repeatedly while it works. The change is made once, at the third
        // call, when the first file must already have been copied; the checks below confirm that.
        if (++ticks != 3)
            return;
        const QStringList made = QDir(m_work->path()).entryList({QStringLiteral("data-backup-*")}, QDir::Dirs);
        QCOMPARE(made.size(), 1);
        const QString copy = QDir(m_work->path()).filePath(made.front() + QLatin1Char('/') + files.front());
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 0x20);
        QVERIFY(f.seek(0x10));
        const char byte = f.read(1).at(0);
        // Reading the byte moved the position on by one, so it has to be set back before writing.
        QVERIFY(f.seek(0x10));
        // XOR with a value other than zero always changes the byte, and the file size stays the
        // same, so only a comparison of contents can notice it.
        QCOMPARE(f.write(QByteArray(1, char(byte ^ 0x5A))), qint64(1));
    });
    // Without this the change might never have been made, or only at the very last call.
    QVERIFY(ticks > 3);
    QVERIFY(!b.ok);
    QVERIFY2(b.error.contains(files.front()) && b.error.contains(QStringLiteral("does not match")), qPrintable(b.error));
    QVERIFY(QDir(m_work->path()).entryList({QStringLiteral("data-backup-*")}, QDir::Dirs).isEmpty());
}

// The free space is asked of the folder itself, not looked up in the mount table
// (which a chroot or container may not show): it answers for a plain folder.
void TestRepairRun::freeSpaceIsAskedOfTheFolder()
{
    QTemporaryDir dir;
    const std::optional<qint64> free = freeBytesAt(dir.path());
    QVERIFY(free.has_value());
    QVERIFY(*free > 0);
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("inner/folder")));
    QVERIFY(freeBytesAt(dir.filePath(QStringLiteral("inner/folder"))).has_value());
    // A folder that does not exist gives no value, rather than the free space of its parent.
    QVERIFY(!freeBytesAt(dir.filePath(QStringLiteral("missing"))).has_value());
    const BackupResult b = backupDataFolder(m_data, m_now, dir.filePath(QStringLiteral("inner/folder")));
    QVERIFY2(b.ok, qPrintable(b.error));
}

// What is readable stays readable: the table opens read-only with a warning instead of
// being refused, so a dump, the desk program and the analysis can show it.
void TestRepairRun::damagedFamilyOpensReadOnly_data()
{
    // The third column is a part of the warning text, so rewording a warning in the engine means
    // changing it here as well.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("warning");
    QTest::newRow("short primary index") << "customers.DB" << "shortpx" << "primary index is damaged";
    QTest::newRow("missing memo file") << "sentitems.DB" << "nomb" << "memo values are unavailable";
    QTest::newRow("last block cut short") << "customers.DB" << "cut" << "lie past the cut and are skipped";
}

void TestRepairRun::damagedFamilyOpensReadOnly()
{
    QFETCH(QString, table);
    QFETCH(QString, damage);
    QFETCH(QString, warning);
    const QString stem = QFileInfo(table).completeBaseName();
    const int original = recordCount(m_data, stem.toLatin1().constData());
    // A damaged index or a lost memo file costs no records, so the full count is still expected;
    // only the cut lowers it.
    int readable = original;
    if (damage == QLatin1String("shortpx")) {
        const QString px = QDir(m_data).filePath(stem + QStringLiteral(".PX"));
        QVERIFY(QFile::resize(px, QFileInfo(px).size() / 2));
    } else if (damage == QLatin1String("cut")) {
        // Two whole records and part of a third are left of the last block; the blocks
        // before it are full (the folder was filled in key order).
        const QString file = QDir(m_data).filePath(table);
        const pdx::FileHeader h = headerOf(file);
        const qint64 lastBlock = qint64(h.headerSize) + qint64(h.fileBlocks - 1) * h.blockSize();
        QVERIFY(QFile::resize(file, lastBlock + 6 + 2 * h.recordSize + 10));
        // If 120 customers filled 4 blocks of 35, the first three would give 105 and the cut block
        // 2, so 107 would be readable and 13 skipped.
        readable = (h.fileBlocks - 1) * h.recordsPerBlock() + 2;
        // Makes sure the cut really removed records; with a last block of two records or fewer the
        // case would prove nothing.
        QVERIFY(readable < original);
    } else {
        QVERIFY(QFile::remove(QDir(m_data).filePath(stem + QStringLiteral(".MB"))));
    }
    pdx::Database db(fs(m_data));
    auto t = db.open(table.toStdString());
    QCOMPARE(t->warnings().size(), std::size_t(1));
    QVERIFY2(QString::fromStdString(t->warnings().front()).contains(warning), t->warnings().front().c_str());
    QVERIFY(!t->writable());
    int read = 0;
    auto c = t->cursor();
    while (c->next())
        ++read;
    QCOMPARE(read, readable);
    // The count the table reports must agree with what the cursor delivers, not with the number
    // from before the cut.
    QCOMPARE(int(t->recordCount()), readable);
    if (damage == QLatin1String("cut"))
        QVERIFY(QString::fromStdString(t->warnings().front())
                    .contains(QStringLiteral("%1 of its %2 records").arg(original - readable).arg(original)));
    try {
        // One value is enough, because the refusal to write is expected ahead of any check of the
        // record. An error of another kind fails the comparison below.
        t->insert({pdx::Value::fromInt(999999)});
        QFAIL("a damaged table took a write");
    } catch (const pdx::TableError &e) {
        QCOMPARE(e.kind(), pdx::TableError::Kind::ReadOnly);
    }
}

// A log damaged after the first of three commits, as a crash left it: the analysis
// warns before anything is changed, the tables hold the first commit and are sound
// after the run, the log is kept beside them, and the next run reports the kept copy.
void TestRepairRun::damagedLogIsKeptAndReported()
{
    const QString crashed = m_work->filePath(QStringLiteral("crashed"));
    {
        pdx::Database db(fs(m_data));
        auto coupons = db.open("coupons.DB");
        for (const char *code : {"FIRST", "SECOND", "THIRD"})
            coupons->insert({pdx::Value::fromText(code), pdx::Value::fromDouble(0.1)});
        // Copied while the database is still open, because closing the folder empties the log and
        // would leave nothing to damage.
        copyFolder(m_data, crashed);
    }
    QVERIFY(QDir(m_data).removeRecursively());
    // The rename needs the target gone, hence the removal just before it.
    QVERIFY(QDir().rename(crashed, m_data));
    const QString log = QDir(m_data).filePath(QStringLiteral("swtables.wal"));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The length 7 keeps the closing zero in the search text.
    const qsizetype at = bytes.indexOf(QByteArray("SECOND\0", 7));  // in the second commit's page image
    QVERIFY(at > 0);
    // Flips a single bit, turning the S (0x53) into R (0x52); the log keeps its length.
    bytes[at] = char(bytes[at] ^ 0x01);
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();

    Transcript t;
    t.answer(true);
    QCOMPARE(runOn(m_data, t), RepairRun::Outcome::Sound);
    const QStringList warnings = t.only(QStringLiteral("warning: "));
    QCOMPARE(warnings.size(), 1);
    // The third commit is undamaged but lies behind the broken one, so it is given up too and the
    // count is 2.
    QVERIFY2(warnings.front().contains(QStringLiteral("2 saved change(s)")), qPrintable(warnings.front()));
    // If the question were never asked, indexOf() would give -1 and the comparison would fail, so
    // this also proves that it was.
    QVERIFY(t.lines.indexOf(QStringLiteral("warning: ") + warnings.front())
            < t.lines.indexOf(QStringLiteral("question: ") + kRepairQuestion));
    const QStringList kept = QDir(m_data).entryList({QStringLiteral("swtables-damaged-*.wal")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    // The mask covers the owner, user, group and other bits. Only reading and writing by the owner
    // may be set; Qt reports these twice, as owner and as user, when the owner is running the
    // test.
    QCOMPARE(QFileInfo(QDir(m_data).filePath(kept.front())).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QVERIFY(m_run->report().text().contains(QStringLiteral("Log: ")));
    {
        pdx::Database db(fs(m_data));
        auto coupons = db.open("coupons.DB");
        // The three coupons already in the folder plus FIRST.
        QCOMPARE(int(coupons->recordCount()), 3 + 1);
        pdx::Record r;
        QVERIFY(coupons->find({pdx::Value::fromText("FIRST")}, r));
        QVERIFY(!coupons->find({pdx::Value::fromText("SECOND")}, r));
        QVERIFY(coupons->verify().empty());
    }

    Transcript again;
    again.answer(false);
    // Moves the clock on, so the second run has a time of its own.
    m_now = m_now.addSecs(60);
    QCOMPARE(runOn(m_data, again), RepairRun::Outcome::Declined);
    const QStringList later = again.only(QStringLiteral("warning: "));
    QCOMPARE(later.size(), 1);
    // The warning must name the copy kept by the first run and repeat its count, although the log
    // itself is no longer damaged.
    QVERIFY2(later.front().contains(kept.front()) && later.front().contains(QStringLiteral("2 saved change(s)")),
             qPrintable(later.front()));
}

void TestRepairRun::localShareWritesEachCommitThrough_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("throughAtOnce");
    QTest::newRow("TRUE") << QByteArray("TRUE") << true;
    QTest::newRow("FALSE") << QByteArray("FALSE") << false;
}

void TestRepairRun::localShareWritesEachCommitThrough()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, throughAtOnce);
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Set before the engine is asked for its configuration path, so the entry is written below the
    // work folder and not into the user's own settings.
    qputenv("XDG_CONFIG_HOME", m_work->filePath(QStringLiteral("config")).toLocal8Bit());
    QVERIFY(pdx::writeConfigEntry(pdx::engineConfigPath(), pdx::kConfigInitNode, pdx::kConfigLocalShare,
                                  value.toStdString()));
    // Confirms that the entry just written is the one the engine reads, before any table is opened
    // with it.
    QCOMPARE(pdx::localShareEnabled(), throughAtOnce);
    const QString file = QDir(m_data).filePath(QStringLiteral("coupons.DB"));
    const QByteArray before = snapshot(m_data).at(QStringLiteral("coupons.DB"));
    {
        // The file is read inside this scope because closing the folder empties the log;
        // afterwards the two settings could no longer be told apart.
        pdx::Database db(fs(m_data));
        db.open("coupons.DB")->insert({pdx::Value::fromText("NEWCODE"), pdx::Value::fromDouble(0.1)});
        // An outside reader of the .DB sees the commit at once only with LOCAL SHARE.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // With FALSE the table file must still be unchanged at this point, although the insert has
        // returned.
        QCOMPARE(f.readAll() != before, throughAtOnce);
    }
    // qgetenv() gives an empty array for an unset variable, so that case is restored by unsetting
    // it instead of setting an empty value.
    if (saved.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

// Uses an application object without a GUI, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRepairRun)
#include "tst_repairrun.moc"

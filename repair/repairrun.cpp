/*
 * Takes a data folder through the whole repair: check that the tables exist, look for the old date
 * field, upgrade if agreed, then verify and rebuild table by table. run() guards and wraps
 * runSteps(), which decides the order and the outcome. The steps write their findings into
 * m_report, from which text() builds the report and runSteps() the result. A backup is made before
 * the first change, whether that is the upgrade or the repair. Table work goes through m_util,
 * whose session is closed and reopened before the backup, before each table and at the end of the
 * run.
 */
#include "repair/repairrun.h"

#include "common/prompts.h"
#include "repair/databackup.h"
#include "repair/repairtexts.h"
#include "repair/tbdeutil.h"
#include "store/paradox/database.h"
#include "store/paradox/pager.h"
#include "store/schema/tabledefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace sw::repair {

namespace {

constexpr int kUpgradeSteps = int(kUpgradeNames.size());
// repairTable() sets the bar of each phase listed here to 0 before and after a table; a phase left
// out would keep its last value on show.
constexpr pdx::RepairPhase kPhases[] = {pdx::RepairPhase::Header, pdx::RepairPhase::Indexes,
                                        pdx::RepairPhase::Data, pdx::RepairPhase::Rebuild};

// Copies the texts out, because repairTable() asks m_util for its problems a second time after the
// rebuild and needs both lists.
QStringList messagesOf(const std::vector<pdx::TableProblem> &problems)
{
    QStringList out;
    for (const pdx::TableProblem &p : problems)
        out << QString::fromStdString(p.message);
    return out;
}

// How a field is written in a structure note: "IDATE Timestamp" or "NAME Alpha 50".
QString describeField(const std::string &name, pdx::FieldType type, int size)
{
    QString s = QString::fromStdString(name) + QLatin1Char(' ')
                + QString::fromLatin1(pdx::fieldTypeName(type).data(), qsizetype(pdx::fieldTypeName(type).size()));
    if (type == pdx::FieldType::Alpha || type == pdx::FieldType::Memo)
        s += QLatin1Char(' ') + QString::number(size);
    return s;
}

} // namespace

int RepairReport::faultsFound() const
{
    int n = 0;
    for (const TableReport &t : tables)
        n += int(t.faults.size());
    return n;
}

// Counts what the second verify still found, or the first verify's faults again for a table that
// was not rebuilt. With 5 found and 2 left, the report says 3 fixed.
int RepairReport::faultsLeft() const
{
    int n = 0;
    for (const TableReport &t : tables)
        n += int(t.faultsLeft.size());
    return n;
}

// Prints whatever the run has filled in so far, so it also works for a run that stopped early:
// each part with nothing to tell is left out.
QString RepairReport::text() const
{
    QStringList lines;
    lines << QString::fromLatin1(kApplicationTitle) + QStringLiteral(": report");
    if (!backupFolder.isEmpty())
        lines << QStringLiteral("Backup of the data folder (checked against the original): ")
                     + QDir::toNativeSeparators(backupFolder);
    if (!backupError.isEmpty())
        lines << QStringLiteral("No backup could be made, so no table was changed: ") + backupError;
    for (const QString &m : missing)
        lines << m + QString::fromLatin1(kNotFoundSuffix);
    for (const QString &u : upgraded)
        lines << QStringLiteral("Upgraded: %1 (field DATE renamed IDATE)").arg(u);
    for (const QString &e : upgradeErrors)
        lines << QStringLiteral("Upgrade failed: ") + e;
    for (const QString &s : structureNotes)
        lines << QStringLiteral("Structure: ") + s;
    for (const QString &l : damagedLogs)
        lines << QStringLiteral("Log: ") + l;

    quint64 kept = 0, keyViol = 0, problems = 0, blanked = 0, lost = 0;
    int rebuilt = 0;
    for (const TableReport &t : tables) {
        kept += t.summary.recordsKept;
        keyViol += t.summary.keyViolations;
        problems += t.summary.problemRecords;
        blanked += t.summary.blobsBlanked;
        lost += t.summary.recordsLost;
        rebuilt += t.rebuilt ? 1 : 0;
    }
    // Stays empty when the run ended before the first table; the totals and the list of tables are
    // then left out altogether.
    if (!tables.isEmpty()) {
        lines << QString();
        lines << QStringLiteral("Tables verified: %1; rebuilt: %2.").arg(tables.size()).arg(rebuilt);
        lines << QStringLiteral("Problems found: %1; fixed: %2; still there: %3.")
                     .arg(faultsFound()).arg(faultsFound() - faultsLeft()).arg(faultsLeft());
        lines << QStringLiteral("Records kept: %1; moved to %2: %3; moved to %4: %5.")
                     .arg(kept).arg(QString::fromLatin1(kKeyViolTable)).arg(keyViol)
                     .arg(QString::fromLatin1(kProblemTable)).arg(problems);
        if (blanked || lost)
            lines << QStringLiteral("Memo values that could not be read (kept blank): %1; records lost in "
                                    "unreadable parts of the files: %2.").arg(blanked).arg(lost);
        lines << QString();
        for (const TableReport &t : tables) {
            QString line = t.name + QStringLiteral(": ");
            if (t.rebuilt)
                line += QStringLiteral("%1 records kept").arg(t.summary.recordsKept);
            else
                line += QStringLiteral("not rebuilt") + (t.rebuildError.isEmpty() ? QString()
                                                                                  : QStringLiteral(" (") + t.rebuildError + QLatin1Char(')'));
            if (t.summary.keyViolations)
                line += QStringLiteral(", %1 moved to %2").arg(t.summary.keyViolations)
                            .arg(QString::fromStdString(t.summary.keyViolTable));
            if (t.summary.problemRecords)
                line += QStringLiteral(", %1 moved to %2").arg(t.summary.problemRecords)
                            .arg(QString::fromStdString(t.summary.problemTable));
            if (t.summary.blobsBlanked)
                line += QStringLiteral(", %1 memo values blank").arg(t.summary.blobsBlanked);
            if (t.summary.recordsLost)
                line += QStringLiteral(", %1 records lost").arg(t.summary.recordsLost);
            // The ending depends on both lists: no faults at all, faults with none left, or faults
            // with some left. The last two end in a colon because the faults follow on lines of
            // their own below.
            if (t.faults.isEmpty())
                line += QStringLiteral("; no problems found.");
            else if (t.faultsLeft.isEmpty())
                line += QStringLiteral("; %1 problem(s) found and fixed:").arg(t.faults.size());
            else
                line += QStringLiteral("; %1 problem(s) found, %2 still there:").arg(t.faults.size()).arg(t.faultsLeft.size());
            lines << line;
            for (const QString &n : t.namesRestored)
                lines << QStringLiteral("    ") + n;
            for (const QString &f : t.faults)
                lines << QStringLiteral("    ") + f;
            for (const QString &f : t.faultsLeft)
                lines << QStringLiteral("    still: ") + f;
        }
    }
    if (!stopError.isEmpty())
        lines << QString() << QStringLiteral("The run ended early: ") + stopError;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// cleanPath drops a trailing slash. pathOf() adds its own, and QFileInfo(m_folder).absolutePath()
// gives the parent folder only without one: "/srv/data" gives "/srv", but "/srv/data/" would give
// "/srv/data".
RepairRun::RepairRun(const QString &dataFolder, Prompts &prompts, RepairObserver &observer)
    : m_folder(QDir::cleanPath(dataFolder))
    , m_prompts(prompts)
    , m_observer(observer)
    , m_util(std::make_unique<TBDEUtil>())
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    // The session lives as long as the window; the repair pass restarts it per table.
    m_util->TUInit();
}

RepairRun::~RepairRun()
{
    if (m_util->hasSession())
        m_util->TUExit();
}

// QDir matches name filters without regard to case, so "CUSTOMER.DB" finds "customer.db" and the
// path carries the spelling on disk. If nothing matches, the trimmed name itself is used and the
// caller meets the missing file; existenceCheck() relies on that.
QString RepairRun::pathOf(const QString &name) const
{
    const QString trimmed = name.trimmed();
    const QStringList found = QDir(m_folder).entryList({trimmed}, QDir::Files);
    return m_folder + QLatin1Char('/') + (found.isEmpty() ? trimmed : found.front());
}

QString RepairRun::upgradeQuestion() const
{
    return QString::fromLatin1(kUpgradeQuestionStart)
           + QDir::toNativeSeparators(m_folder + QStringLiteral("/*.*")) + QString::fromLatin1(kUpgradeQuestionEnd);
}

// The text is kept because runSteps() adds the backup's place to the last status when all tables
// are done.
void RepairRun::status(const QString &text)
{
    m_lastStatus = text;
    m_observer.statusChanged(text);
}

RepairRun::Outcome RepairRun::run()
{
    // letMessagesRun() may let window events in during a run, so a second call can arrive before
    // the first has finished. It returns here without touching the report or the session of the
    // first.
    if (m_running)
        return Outcome::Stopped;
    m_running = true;
    m_stopRequested = false;
    // Each run starts with an empty report. That also clears backupFolder, so a later run makes a
    // backup of its own instead of relying on the earlier one.
    m_report = {};
    Outcome outcome = Outcome::Stopped;
    try {
        // When this throws, outcome keeps its starting value Stopped, and the exception's text
        // becomes both the report's last line and the error shown.
        outcome = runSteps();
    } catch (const std::exception &e) {
        m_report.stopError = QString::fromStdString(e.what());
        m_prompts.error(m_report.stopError);
    }
    // The session stays, but lets go of the folder, so the desk program or a test can
    // open it once the run is over.
    m_util->TUExit();
    m_util->TUInit();
    // A report file is written once a backup has been tried, whether it worked or not. A run that
    // ended before that, for instance with a missing table or a No to the first question, leaves
    // no file.
    if (!m_report.backupFolder.isEmpty() || !m_report.backupError.isEmpty())
        saveReport();
    m_running = false;
    return outcome;
}

RepairRun::Outcome RepairRun::runSteps()
{
    if (!existenceCheck())
        return Outcome::Stopped;

    m_prompts.notice(QString::fromLatin1(kAnalyzing));
    m_observer.upgradeBarChanged(0, kUpgradeSteps);
    bool upgradeNeeded = false;
    // analyse() has already shown the error and stored it in the report, so nothing is added here.
    if (!analyse(upgradeNeeded))
        return Outcome::Stopped;
    status(QString::fromLatin1(kReady));
    m_observer.upgradeBarChanged(0, kUpgradeSteps);
    m_observer.letMessagesRun();

    bool upgraded = false;
    // The backup waits for the Yes, so a person who declines does not sit through a copy of the
    // whole folder.
    if (upgradeNeeded) {
        if (!m_prompts.question(upgradeQuestion()))
            return Outcome::Declined;
        if (!makeBackup())
            return Outcome::Stopped;
        upgrade(upgraded);
    }
    m_observer.upgradeBarChanged(0, kUpgradeSteps);
    // A No to this question ends the run before the repair, but it does not undo the upgrade; the
    // backup stays as well.
    if (upgraded) {
        if (!m_prompts.question(QString::fromLatin1(kUpgradeComplete)))
            return Outcome::Declined;
    } else {
        m_prompts.notice(QString::fromLatin1(kCompatible));
    }
    status(QString::fromLatin1(kReady));
    m_observer.upgradeBarChanged(0, kUpgradeSteps);

    if (!m_prompts.question(QString::fromLatin1(kRepairQuestion)))
        return Outcome::Declined;
    // After an upgrade the backup already exists and is not made again. The one backup of a run
    // therefore holds the tables as they were before both the upgrade and the repair.
    if (m_report.backupFolder.isEmpty() && !makeBackup())
        return Outcome::Stopped;

    for (const char *name : kDatabaseNames) {
        // A stop request is looked at between tables, so a table under way is finished first and
        // its result is in the report.
        if (m_stopRequested) {
            m_report.stopError = QString::fromLatin1(kStopped);
            status(m_report.stopError);
            return Outcome::Stopped;
        }
        if (!repairTable(QString::fromLatin1(name)))
            return Outcome::Stopped;
    }

    // The last table's result stays in the status line, followed by the backup's place.
    status(m_lastStatus + QString::fromLatin1(kBackupPlace) + QDir::toNativeSeparators(m_report.backupFolder));
    m_prompts.notice(QString::fromLatin1(kMonthly));
    // The worst result wins. 3 faults found and none left is Repaired; 3 found and 1 left is
    // Unrepaired; a table that could not be rebuilt is Unrepaired even with no faults. An upgrade
    // without any faults still counts as Repaired.
    bool failed = false;
    for (const TableReport &t : m_report.tables)
        failed = failed || !t.rebuilt;
    if (failed || m_report.faultsLeft() > 0)
        return Outcome::Unrepaired;
    if (m_report.faultsFound() > 0 || !m_report.upgraded.isEmpty())
        return Outcome::Repaired;
    return Outcome::Sound;
}

// Goes through the whole list instead of stopping at the first gap, so the person learns of every
// missing table in one run.
bool RepairRun::existenceCheck()
{
    for (const char *name : kDatabaseNames) {
        const QString path = pathOf(QString::fromLatin1(name));
        if (!QFileInfo(path).isFile()) {
            const QString shown = QDir::toNativeSeparators(m_folder + QLatin1Char('/') + QString::fromLatin1(name).trimmed());
            m_report.missing << shown;
            m_prompts.notice(shown + QString::fromLatin1(kNotFoundSuffix));
        }
    }
    return m_report.missing.isEmpty();
}

// Sets upgradeNeeded to true but does not reset it, so the caller must pass in false. Returns
// false when a header cannot be read, which ends the run before any question or backup.
bool RepairRun::analyse(bool &upgradeNeeded)
{
    for (const char *name : kUpgradeNames) {
        m_observer.letMessagesRun();
        status(QString::fromLatin1(kChecking) + QString::fromLatin1(name));
        try {
            const std::vector<std::string> fields = headerFieldNames(pathOf(QString::fromLatin1(name)));
            // One table with the old field is enough to ask for the upgrade. The loop still goes
            // on, so that an unreadable header in a later table is noticed too.
            if (std::find(fields.begin(), fields.end(), kOldDateField) != fields.end())
                upgradeNeeded = true;
        } catch (const std::exception &e) {
            m_report.stopError = QString::fromStdString(e.what());
            m_prompts.error(m_report.stopError);
            return false;
        }
    }
    // What these two find goes into the report and has no say in the return value: odd structures
    // and damaged logs do not stop the run.
    compareStructures();
    lookAtLogs();
    return true;
}

// A damaged log costs the commits behind the damage. The live log is only looked at
// (the engine keeps it aside when it opens the folder); copies kept at earlier openings
// are counted again from their bytes.
void RepairRun::lookAtLogs()
{
    const std::filesystem::path folder(m_folder.toStdString());
    // One try covers the live log and the kept ones. An exception skips the logs not yet looked
    // at, and its text joins the list, so the warning below appears for that as well.
    try {
        const std::filesystem::path live = pdx::Pager::logFile(folder);
        const pdx::Pager::LogInspection seen = pdx::Pager::inspectLog(live);
        if (seen.unreplayedCommits > 0)
            m_report.damagedLogs << QString::fromLatin1(kDamagedLiveLog)
                                        .arg(QDir::toNativeSeparators(QString::fromStdString(live.string())))
                                        .arg(seen.unreplayedCommits);
        // Kept logs are listed whatever their count, while the live log is listed only when
        // commits in it cannot be replayed.
        for (const std::filesystem::path &kept : pdx::Pager::keptLogs(folder))
            m_report.damagedLogs << QString::fromLatin1(kDamagedKeptLog)
                                        .arg(QDir::toNativeSeparators(QString::fromStdString(kept.string())))
                                        .arg(pdx::Pager::inspectLog(kept).unreplayedCommits);
    } catch (const std::exception &e) {
        m_report.damagedLogs << QString::fromStdString(e.what());
    }
    // All findings are shown in one warning with the advice once at the end, rather than one
    // window for each log.
    if (!m_report.damagedLogs.isEmpty())
        m_prompts.warning(m_report.damagedLogs.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n")
                          + QString::fromLatin1(kDamagedLogAdvice));
}

// The desk program works with the standard structure only; a table that differs (a
// field renamed by an old version, scrambled names in a damaged header) is noted for
// the report. The old DATE field is the upgrade's business, not a difference.
void RepairRun::compareStructures()
{
    for (const char *name : kDatabaseNames) {
        const StandardTable *standard = findStandardTable(name);
        // A table without a standard definition has nothing to be compared with.
        if (!standard)
            continue;
        std::vector<std::string> names;
        try {
            names = headerFieldNames(pathOf(QString::fromLatin1(name)));
        } catch (const std::exception &e) {
            m_report.structureNotes << QString::fromStdString(e.what());
            continue;
        }
        const auto &expected = standard->definition.fields;
        // With different field counts the positions no longer correspond, so a single note about
        // the count replaces the comparison field by field.
        if (names.size() != expected.size()) {
            m_report.structureNotes << QStringLiteral("%1 has %2 fields; the standard structure has %3.")
                                           .arg(QString::fromLatin1(name)).arg(names.size()).arg(expected.size());
            continue;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Fields are compared by position and name alone. The type and size in the note below
            // describe the standard field, not what the table holds.
            if (names[i] == expected[i].name || (names[i] == kOldDateField && expected[i].name == kNewDateField))
                continue;
            m_report.structureNotes << QStringLiteral("%1: field %2 is named \"%3\"; the standard structure has %4.")
                                           .arg(QString::fromLatin1(name)).arg(i + 1)
                                           .arg(QString::fromLatin1(names[i].data(), qsizetype(names[i].size())))
                                           .arg(describeField(expected[i].name, expected[i].type, expected[i].size));
        }
    }
}

bool RepairRun::makeBackup()
{
    // The folder's log is copied into the table files first (closing the engine on
    // the folder checkpoints it), so the backup holds the tables as committed.
    if (m_util->hasSession())
        m_util->TUExit();
    m_util->TUInit();
    status(QString::fromLatin1(kBackingUp) + QDir::toNativeSeparators(m_backupParent.isEmpty()
                                                                          ? QFileInfo(m_folder).absolutePath()
                                                                          : m_backupParent));
    m_observer.letMessagesRun();
    // Copying a large folder takes a while: the window stays responsive meanwhile.
    const BackupResult backup = backupDataFolder(m_folder, m_clock(), m_backupParent,
                                                 [this] { m_observer.letMessagesRun(); });
    // The reason is stored twice on purpose: backupError makes the report say that no table was
    // changed and makes run() save it, while stopError is the sentence shown and the report's last
    // line.
    if (!backup.ok) {
        m_report.backupError = backup.error;
        m_report.stopError = QString::fromLatin1(kBackupFailed) + backup.error;
        status(m_report.stopError);
        m_prompts.error(m_report.stopError);
        return false;
    }
    m_report.backupFolder = backup.folder;
    return true;
}

void RepairRun::upgrade(bool &upgraded)
{
    int step = 0;
    for (const char *name : kUpgradeNames) {
        m_observer.letMessagesRun();
        status(QString::fromLatin1(kChecking) + QString::fromLatin1(name));
        const QString path = pathOf(QString::fromLatin1(name));
        // The headers are read again because analyse() only tells that some table needs the
        // upgrade, not which. This read is outside the try below, so a failure here goes up to
        // run() and ends the run, while a failed rename is noted and the loop continues.
        const std::vector<std::string> fields = headerFieldNames(path);
        if (std::find(fields.begin(), fields.end(), kOldDateField) != fields.end()) {
            status(QString::fromLatin1(kUpgrading) + QString::fromLatin1(name));
            upgraded = true;
            try {
                // The database is open for this one rename and closed at the end of the block,
                // before the next table is looked at.
                pdx::Database db(std::filesystem::path(m_folder.toStdString()));
                db.renameField(QFileInfo(path).fileName().toStdString(), kOldDateField, kNewDateField);
                m_report.upgraded << QString::fromLatin1(name);
            } catch (const std::exception &e) {
                // The desk program will ask for the upgrade again; the report says why.
                m_report.upgradeErrors << QString::fromStdString(e.what());
            }
        }
        // The bar also moves for a table that needed no upgrade, so it reaches kUpgradeSteps at
        // the end of the loop.
        m_observer.upgradeBarChanged(++step, kUpgradeSteps);
    }
}

// Returns false only through fatal(), when the session or a verify fails, and that ends the whole
// run. A table that cannot be described or rebuilt is recorded with its rebuildError and gives
// true, so the tables after it still get their turn.
bool RepairRun::repairTable(const QString &name)
{
    const QString path = pathOf(name);
    m_observer.letMessagesRun();
    status(QString());
    for (pdx::RepairPhase phase : kPhases)
        m_observer.phaseBarChanged(phase, 0);
    status(name);
    m_observer.letMessagesRun();
    m_observer.busyChanged(true);

    TableReport table;
    table.name = name;
    // The destructor runs on every way out, the early returns and exceptions included. Without it
    // the busy sign could stay on and the tool would keep a callback for a table that is done.
    struct Cleanup {
        RepairRun &run;
        ~Cleanup()
        {
            run.m_util->unregisterCallback();
            run.m_observer.busyChanged(false);
            for (pdx::RepairPhase phase : kPhases)
                run.m_observer.phaseBarChanged(phase, 0);
        }
    } cleanup{*this};

    // Adds the table as far as it has been filled in, so faults from the first verify still reach
    // the report when a later step fails.
    auto fatal = [&]() {
        m_report.stopError = m_util->errorText();
        m_report.tables << table;
        m_prompts.error(m_report.stopError);
        return false;
    };
    // Each table starts with a fresh session. An open one must close without error first, and a
    // failure of either step is fatal.
    if ((m_util->hasSession() && m_util->TUExit() != kTuOk) || m_util->TUInit() != kTuOk)
        return fatal();
    // Progress from the tool also serves to let window events run, which keeps the window alive
    // during a long verify or rebuild.
    m_util->registerCallback([this](pdx::RepairPhase phase, int percent) {
        m_observer.phaseBarChanged(phase, percent);
        m_observer.letMessagesRun();
    });

    int errorLevel = 0;
    if (m_util->TUVerifyTable(path, kDriverName, kVerifyTable, errorLevel) != kTuOk)
        return fatal();
    table.faults = messagesOf(m_util->problems());

    CRTblDescCount counts;
    // The counts come first because the descriptor's vectors are sized from them before
    // TUFillCRTblDesc() is called. Without counts no rebuild is tried, and every fault found
    // counts as still there.
    if (m_util->TUGetCRTblDescCount(path, counts) != kTuOk) {
        table.rebuildError = m_util->errorText();
        table.faultsLeft = table.faults;
        m_report.tables << table;
        return true;
    }
    CRTblDesc descriptor;
    descriptor.tableName = path.toStdString();
    descriptor.tableType = kDriverName;
    descriptor.errorTable = kRebuildErrorTable;
    descriptor.fields.resize(counts.fields);
    descriptor.indexes.resize(counts.indexes);
    descriptor.optionalData.resize(counts.optionalDataLength);
    // A failed fill skips the rebuild, since the descriptor is what the table would be rebuilt
    // from. The error is shown, but the run goes on with the next table.
    if (m_util->TUFillCRTblDesc(descriptor, path) != kTuOk) {
        table.rebuildError = m_util->errorText();
        m_prompts.error(QString::fromLatin1(kFillFailed));
    } else if (m_util->TURebuildTable(path, kDriverName, kBackupTable, kKeyViolTable, kProblemTable, descriptor)
               == kTuOk) {
        table.rebuilt = true;
        table.summary = m_util->summary();
        // Names are put back before the second verify, so that verify sees the header in its final
        // form.
        restoreStandardNames(path, table);
        status(QString::fromLatin1(kRebuildSucceeded));
    } else {
        table.rebuildError = m_util->errorText();
        status(QString::fromLatin1(kRebuildFailed));
    }

    // Without a rebuild nothing was fixed, so the first list stands. After a rebuild the second
    // verify runs only if the first one found faults; otherwise faultsLeft simply stays empty.
    if (!table.rebuilt) {
        table.faultsLeft = table.faults;
    } else if (!table.faults.isEmpty()) {
        if (m_util->TUVerifyTable(path, kDriverName, kVerifyTable, errorLevel) != kTuOk)
            return fatal();
        table.faultsLeft = messagesOf(m_util->problems());
    }
    m_report.tables << table;
    return true;
}

// A field whose type and size are the standard ones but whose name is not (a damaged
// header) gets its standard name back, so the desk program finds it again. The old
// DATE field stays: renaming it is the upgrade's question to ask.
void RepairRun::restoreStandardNames(const QString &path, TableReport &table)
{
    // The name is taken from the path, so the lookup gets the spelling found on disk.
    const StandardTable *standard = findStandardTable(QFileInfo(path).fileName().toStdString());
    if (!standard)
        return;
    std::vector<HeaderField> fields;
    // The rebuild has already succeeded when this is called. If the header cannot be read, the
    // names stay as they are and the table still counts as rebuilt.
    try {
        fields = headerFields(path);
    } catch (const std::exception &) {
        return;
    }
    const auto &expected = standard->definition.fields;
    // Fields are matched by position, which says nothing when the counts differ; renaming could
    // then give a field the name of its neighbour.
    if (fields.size() != expected.size())
        return;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const HeaderField &f = fields[i];
        const pdx::FieldDef &e = expected[i];
        // Size matters for Alpha alone; the other types match on type. An Alpha 30 where the
        // standard has Alpha 50 is not the same shape and keeps its name, because it may be
        // another field altogether.
        const bool sameShape = f.type == e.type && (e.type != pdx::FieldType::Alpha || f.sizeByte == e.size);
        if (f.name == e.name || !sameShape || (f.name == kOldDateField && e.name == kNewDateField))
            continue;
        // A damaged name can hold any bytes. Latin-1 turns each into one character, while reading
        // them as UTF-8 would replace the invalid ones and hide what was there.
        const QString shown = QString::fromLatin1(f.name.data(), qsizetype(f.name.size()));
        if (m_util->renameField(path, f.name, e.name) == kTuOk)
            table.namesRestored << QStringLiteral("field %1 \"%2\" renamed %3").arg(i + 1).arg(shown)
                                       .arg(QString::fromStdString(e.name));
        else
            table.rebuildError = m_util->errorText();
    }
}

// The report goes beside the backup, not into the data folder. Its stamp is the time of saving, so
// it can be later than the one in the backup's name, and its prefix keeps it out of the pruning of
// old backups.
void RepairRun::saveReport()
{
    const QString parent = m_backupParent.isEmpty() ? QFileInfo(m_folder).absolutePath() : m_backupParent;
    const QString file = QDir(parent).filePath(QStringLiteral("data-repair-report-")
                                               + m_clock().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                               + QStringLiteral(".txt"));
    // QSaveFile writes to a temporary file and gives it the final name on commit(), so half a
    // report does not appear under that name. reportFile is set only after that; if saving fails
    // it stays empty and the run's outcome is unchanged.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        out.write(m_report.text().toUtf8());
        if (out.commit())
            m_report.reportFile = file;
    }
}

} // namespace sw::repair

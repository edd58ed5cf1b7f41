#pragma once

// One run of the repair utility ("Rebuild Data"), without widgets: the window, the
// console run (dbrepair --yes) and the tests drive the same object.
//
//  1. Existence check: every table of the repair list must be in the folder; each
//     missing one is reported and nothing else runs.
//  2. Analysis: the six tables of the upgrade list are looked at for the old field
//     name "DATE"; all eighteen are compared with their standard structure (the
//     differences go to the report); a damaged log of changes, live or kept, is
//     reported with the number of commits it cost.
//  3. Upgrade, when needed and the merchant agrees: a verified backup of the whole
//     folder first, then "DATE" is renamed "IDATE" in each table that has it.
//  4. Repair, when the merchant agrees: a verified backup unless step 3 made one, then
//     table by table in the list's order: restart the table-utility session, verify,
//     size and fill the descriptor, rebuild; a table verify found faults in is
//     verified again after the rebuild, so the report says what was fixed.
//  5. The report: tables verified, faults found and fixed, records kept and moved
//     aside, the backup's place; written beside the data folder.
//
// Questions, notices and errors go through Prompts; everything the window shows goes
// to the RepairObserver. run() lets the observer process pending window events
// between steps, and between progress reports.

#include "store/paradox/repair.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sw {
class Prompts;
}

namespace sw::repair {

class TBDEUtil;

class RepairObserver
{
public:
    virtual ~RepairObserver() = default;
    virtual void statusChanged(const QString &text) = 0;
    virtual void upgradeBarChanged(int value, int maximum) = 0;
    virtual void phaseBarChanged(pdx::RepairPhase phase, int percent) = 0;
    // Pending window events may run now (repaint, a click on Exit).
    virtual void letMessagesRun() {}
    virtual void busyChanged(bool busy) {}
};

// What one table went through in the repair pass.
struct TableReport {
    QString name;
    QStringList faults;           // found by verification (and the structure check)
    QStringList faultsLeft;       // still there after the rebuild
    QStringList namesRestored;    // damaged field names given their standard name back
    bool rebuilt = false;
    QString rebuildError;         // why the table was not rebuilt
    pdx::RebuildSummary summary;
};

struct RepairReport {
    QStringList missing;          // paths of tables not found
    QStringList upgraded;         // tables whose DATE became IDATE
    QStringList upgradeErrors;    // renames that failed
    QStringList structureNotes;   // differences from the standard structure
    QStringList damagedLogs;      // damaged logs of changes and the commits they cost
    QList<TableReport> tables;    // in the order of the repair pass
    QString backupFolder;
    QString backupError;
    QString stopError;            // the error that ended the run early
    QString reportFile;           // where the text was saved (empty: not saved)

    int faultsFound() const;
    int faultsLeft() const;
    // The summary as the merchant reads it.
    QString text() const;
};

class RepairRun
{
public:
    enum class Outcome {
        Sound,       // every table verified without a fault; nothing upgraded
        Repaired,    // faults found were fixed, or tables were upgraded
        Unrepaired,  // a table still has faults or could not be rebuilt
        Stopped,     // a table missing, the backup failed, or an error ended the run
        Declined,    // the merchant answered No to a question
    };

    // `dataFolder` is not changed before a backup of it exists. The observer and the
    // prompts must outlive the object.
    RepairRun(const QString &dataFolder, Prompts &prompts, RepairObserver &observer);
    ~RepairRun();

    // Runs from the existence check to the report. Not re-entrant: a call while a run
    // is in progress returns Stopped at once.
    Outcome run();
    bool running() const { return m_running; }
    // Asks the run to stop before the next table; the current table is finished.
    void requestStop() { m_stopRequested = true; }

    const RepairReport &report() const { return m_report; }

    // Where the backups and the report go; empty: beside the data folder.
    void setBackupParent(const QString &folder) { m_backupParent = folder; }
    // The clock that names the backup and the report (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    Outcome runSteps();
    bool existenceCheck();
    bool analyse(bool &upgradeNeeded);
    void compareStructures();
    void lookAtLogs();
    bool makeBackup();
    void upgrade(bool &upgraded);
    bool repairTable(const QString &name);
    void restoreStandardNames(const QString &path, TableReport &table);
    QString pathOf(const QString &name) const;
    QString upgradeQuestion() const;
    void status(const QString &text);
    void saveReport();

    QString m_folder;
    Prompts &m_prompts;
    RepairObserver &m_observer;
    std::unique_ptr<TBDEUtil> m_util;
    RepairReport m_report;
    QString m_backupParent;
    QString m_lastStatus;
    std::function<QDateTime()> m_clock;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace sw::repair

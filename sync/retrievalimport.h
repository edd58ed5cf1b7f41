#pragma once

#include "sync/keptretrieval.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sw {
class Prompts;
namespace store {
class Query;
class TMainDataMod;
} // namespace store
} // namespace sw

namespace sw::sync {

class SessionLog;

// The import of one retrieval from its kept files (KeptRetrieval) into the data folder:
// orders, invoice pages, accounts, notes, marks and statuses, in this order, each line
// on its own. Orders, accounts, marks and statuses are written straight to the engine's
// tables (values as engine values, never as text of a statement); notes through the
// data module's table.
//
// Lines are stored in engine transactions committed every few hundred lines; each line
// is one engine change, which the engine takes back whole when it fails, so a failing
// line rolls back only itself; it is appended with the date and the reason to the
// rejected-lines file and counted; the import goes on with the next line. Orders already in orders.db are refused by the key and never
// overwritten. With the ResumeBase taken before the first attempt, an import that runs
// again after a crash stores each record of the kept files exactly once.
//
// Raises std::runtime_error when the import cannot go on at all (a kept file that
// cannot be read, a commit that fails, the disk filling up): the lines committed so far
// stay, and the caller keeps the retrieval pending.
//
// GUI thread only; `processEvents` runs between the steps.
class RetrievalImport
{
public:
    // The rejected-lines file in the program folder: appended to, never overwritten,
    // readable by the merchant only.
    static constexpr char kRejectedFile[] = "rejected-lines.txt";
    // How many reasons the summary shows before it points to the file.
    static constexpr int kReasonsShown = 5;

    // None of the references is owned; all must outlive the import.
    RetrievalImport(Prompts &prompts, SessionLog &log, store::TMainDataMod &data, const KeptRetrieval &files,
                    const QString &programFolder, const QString &dataFolder, std::function<void()> processEvents);
    ~RetrievalImport();

    // What the tables hold of the kept files before anything is imported.
    ResumeBase snapshot();

    // Runs every step. Shows one summary box when lines were rejected. `firstAttempt`
    // says that nothing was stored since `base` was taken (the import right after the
    // snapshot), so a record missing from the base is not looked up before it is stored.
    void run(const ResumeBase &base, bool firstAttempt = false);

    // Called after each stored line of a step with the step's name ("orders", "pages",
    // "accounts", "notes", "marks", "statuses") and the lines stored in it so far, and
    // with "finished" and 0 once every step has run. Only the crash tests set it, to end
    // the process at chosen moments; null by default.
    using Probe = void (*)(const char *step, int lines);
    static void setProbe(Probe probe);

    // The invoice numbers of the orders stored by this import (or by the earlier attempt
    // it resumes), and of those refused.
    const QStringList &receivedInvoices() const { return m_received; }
    const QStringList &rejectedInvoices() const { return m_rejected; }
    // Lines rejected by this run, and the reasons shown in the summary.
    int rejectedLines() const { return m_rejectedLines; }

    void ImportOrders();
    // Writes the pages of the HTML section, the kept pages file, letting go of its memory
    // as it goes.
    void WriteInvoicePages(KeptRetrieval::View &pages);
    void ImportAccounts();
    void ImportOrderNotes();
    void ImportInvoiceMarks();
    void ImportInvoiceStatus();

private:
    class Batch;
    void reject(const char *fileName, const QString &line, const QString &reason);
    void warn(const QString &text);
    void checkStored(const QString &who, const char *table, const QStringList &fields,
                     const char *const *columns, int count);
    void showSummary();
    store::Query &query(std::unique_ptr<store::Query> &slot, const char *name, const QString &sql);

    Prompts &m_prompts;
    SessionLog &m_log;
    store::TMainDataMod &m_data;
    const KeptRetrieval &m_files;
    QString m_programFolder;
    QString m_dataFolder;
    std::function<void()> m_processEvents;
    ResumeBase m_base;
    bool m_firstAttempt = false;

    QStringList m_received;
    QStringList m_rejected;
    int m_rejectedLines = 0;
    QStringList m_reasons;

    std::unique_ptr<store::Query> LOOKUP;
};

// Finishes, at the start of a program, the import of a retrieval whose data was kept but
// not imported (a crash, a full disk, a lost clean-up answer). Messages go through
// `prompts`; log rows go to `log` when given. True when nothing is pending afterwards;
// on a failure the error is shown and the data stays kept for the next start.
bool finishPendingRetrieval(Prompts &prompts, store::TMainDataMod &data, const QString &programFolder,
                            const QString &dataFolder, SessionLog *log = nullptr);

// Whether every character of `text` has a place in the Windows-1252 code page, which the
// tables are created with.
bool windows1252Holds(const QString &text);

} // namespace sw::sync

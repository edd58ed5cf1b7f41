/*
 * Runs the repair with nobody at the screen by giving RepairRun a set of prompts and an observer
 * that write to text streams. After the run it prints the report, if there is one, and turns the
 * outcome into an exit code.
 */
#include "repair/consolerun.h"

#include "common/prompts.h"
#include "repair/repairrun.h"

#include <QDir>
#include <QTextStream>

namespace sw::repair {

namespace {

class ConsolePrompts : public Prompts
{
public:
    ConsolePrompts(QTextStream &out, QTextStream &err) : m_out(out), m_err(err) {}

    void notice(const QString &text) override { print(text); }
    // Returning true is what lets the run go on unattended; the printed " Yes" leaves a record of
    // the answer.
    bool question(const QString &text) override
    {
        print(text + QStringLiteral(" Yes"));
        return true;
    }
    void warning(const QString &text) override { print(text); }
    void error(const QString &text) override
    {
        print(text);
        m_err << text << Qt::endl;
    }
    // An empty name, as from a closed file dialog, because there is nobody to choose one.
    QString openFileName(const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &) override { return {}; }
    void showHelp(int) override {}

private:
    // Joins paragraphs so they stay on one line of a log: "Done.\n\nContinue?" becomes "Done.
    // Continue?". Single line breaks are kept.
    void print(const QString &text) { m_out << QString(text).replace(QStringLiteral("\n\n"), QStringLiteral(" ")) << Qt::endl; }

    QTextStream &m_out;
    QTextStream &m_err;
};

// Status lines as they change; the bars are the window's business.
class ConsoleObserver : public RepairObserver
{
public:
    explicit ConsoleObserver(QTextStream &out) : m_out(out) {}
    void statusChanged(const QString &text) override
    {
        if (!text.isEmpty() && text != m_last)
            m_out << text << Qt::endl;
        // Remembered even when empty, so a status that returns after a blank is printed again:
        // "A", "A", "", "A" gives two lines.
        m_last = text;
    }
    void upgradeBarChanged(int, int) override {}
    void phaseBarChanged(pdx::RepairPhase, int) override {}

private:
    QTextStream &m_out;
    QString m_last;
};

} // namespace

int runConsole(const QString &dataFolder, QTextStream &out, QTextStream &err)
{
    ConsolePrompts prompts(out, err);
    ConsoleObserver observer(out);
    RepairRun run(dataFolder, prompts, observer);
    const RepairRun::Outcome outcome = run.run();
    // A run that ended before it had table results or a backup error has nothing to report, so no
    // empty report is printed.
    if (!run.report().tables.isEmpty() || !run.report().backupError.isEmpty()) {
        out << Qt::endl << run.report().text();
        if (!run.report().reportFile.isEmpty())
            out << QStringLiteral("Report saved to ") << QDir::toNativeSeparators(run.report().reportFile) << Qt::endl;
    }
    switch (outcome) {
    case RepairRun::Outcome::Sound:
        return kExitSound;
    case RepairRun::Outcome::Repaired:
        return kExitRepaired;
    case RepairRun::Outcome::Unrepaired:
        return kExitUnrepaired;
    // Both leave the switch for the shared kExitStopped below.
    case RepairRun::Outcome::Stopped:
    case RepairRun::Outcome::Declined:
        break;
    }
    return kExitStopped;
}

} // namespace sw::repair

#pragma once

// The prompts and the window's observer of a repair run in one ordered list, so a test
// sees questions, notices and status lines in the order the merchant would.

#include "common/prompts.h"
#include "repair/repairrun.h"

#include <QQueue>
#include <QStringList>
#include <QtGlobal>

#include <map>

namespace sw::repairtest {

class Transcript : public Prompts, public repair::RepairObserver
{
public:
    void answer(bool yes) { m_answers.enqueue(yes); }
    qsizetype unusedAnswers() const { return m_answers.size(); }

    QStringList lines;                 // "notice: …", "question: …", "status: …", "error: …"
    QList<int> upgradeValues;          // every value the Upgrade bar was set to
    std::map<int, QList<int>> phases;  // per phase, every percentage reported

    QStringList only(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        return out;
    }

    void notice(const QString &text) override { lines << QStringLiteral("notice: ") + text; }
    bool question(const QString &text) override
    {
        lines << QStringLiteral("question: ") + text;
        if (m_answers.isEmpty())
            qFatal("unscripted question: %s", qPrintable(text));
        return m_answers.dequeue();
    }
    void warning(const QString &text) override { lines << QStringLiteral("warning: ") + text; }
    void error(const QString &text) override { lines << QStringLiteral("error: ") + text; }
    QString openFileName(const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &) override { return {}; }
    void showHelp(int) override {}

    void statusChanged(const QString &text) override { lines << QStringLiteral("status: ") + text; }
    void upgradeBarChanged(int value, int maximum) override
    {
        Q_UNUSED(maximum);
        upgradeValues << value;
    }
    void phaseBarChanged(pdx::RepairPhase phase, int percent) override { phases[int(phase)] << percent; }

private:
    QQueue<bool> m_answers;
};

} // namespace sw::repairtest

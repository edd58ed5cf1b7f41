/*
 * Answers prompts from queued scripts instead of dialogs and logs what would have been shown. The
 * calls that need an answer log themselves first, then take the oldest entry of their queue. Open
 * names and save names have a queue each, while both kinds of yes/no question share one.
 */
#include "common/recordingprompts.h"

#include <QStringList>

namespace sw {

QStringList RecordingPrompts::texts(Kind kind) const
{
    QStringList out;
    for (const Record &r : m_records) {
        if (r.kind == kind)
            out.append(r.text);
    }
    return out;
}

qsizetype RecordingPrompts::unusedAnswers() const
{
    return m_answers.size() + m_openNames.size() + m_saveNames.size();
}

void RecordingPrompts::clear()
{
    // Unused answers are dropped as well, so unusedAnswers() has to be read before this call.
    m_records.clear();
    m_helpTopics.clear();
    m_answers.clear();
    m_openNames.clear();
    m_saveNames.clear();
}

void RecordingPrompts::notice(const QString &text)
{
    m_records.append({Kind::Notice, text});
}

// questionWithHelp() is not overridden and ends up here, so it is logged as a plain Question.
bool RecordingPrompts::question(const QString &text)
{
    m_records.append({Kind::Question, text});
    if (m_answers.isEmpty())
        qFatal("RecordingPrompts: unscripted question: %s", qUtf8Printable(text));
    return m_answers.dequeue();
}

bool RecordingPrompts::warningQuestion(const QString &text)
{
    m_records.append({Kind::WarningQuestion, text});
    if (m_answers.isEmpty())
        qFatal("RecordingPrompts: unscripted warning question: %s", qUtf8Printable(text));
    // With true and false queued, a question() followed by this call gets true, then false here.
    return m_answers.dequeue();
}

void RecordingPrompts::warning(const QString &text)
{
    m_records.append({Kind::Warning, text});
}

void RecordingPrompts::error(const QString &text)
{
    m_records.append({Kind::Error, text});
}

QString RecordingPrompts::openFileName(const QString &caption, const QString &filter)
{
    m_records.append({Kind::OpenFileName, caption});
    if (m_openNames.isEmpty())
        qFatal("RecordingPrompts: unscripted open-file dialog: %s", qUtf8Printable(caption));
    return m_openNames.dequeue();
}

QString RecordingPrompts::saveFileName(const QString &caption, const QString &filter)
{
    m_records.append({Kind::SaveFileName, caption});
    if (m_saveNames.isEmpty())
        qFatal("RecordingPrompts: unscripted save-file dialog: %s", qUtf8Printable(caption));
    return m_saveNames.dequeue();
}

void RecordingPrompts::showHelp(int topic)
{
    m_records.append({Kind::Help, QString::number(topic)});
    // The topic is kept twice: as text among the other calls for their order, and as a number.
    m_helpTopics.append(topic);
}

} // namespace sw

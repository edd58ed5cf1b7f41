#pragma once

#include "common/prompts.h"

#include <QList>
#include <QQueue>
#include <QString>

namespace sw {

// The Prompts seam for tests: keeps every call in order and answers from a script.
// A question or a file dialog that arrives with no scripted answer stops the test
// process with qFatal (an exception could be caught and shown by the code under test,
// letting the test pass by accident).
class RecordingPrompts : public Prompts
{
public:
    enum class Kind { Notice, Question, Warning, Error, OpenFileName, SaveFileName, Help, WarningQuestion };

    // `text` is the message for the four message kinds, the caption for the file
    // dialogs and the topic number in decimal for Help.
    struct Record
    {
        Kind kind;
        QString text;
        friend bool operator==(const Record &, const Record &) = default;
    };

    // Scripted answers are used in the order they were queued.
    void answerQuestion(bool yes) { m_answers.enqueue(yes); }
    void answerOpenFileName(const QString &fileName) { m_openNames.enqueue(fileName); }
    void answerSaveFileName(const QString &fileName) { m_saveNames.enqueue(fileName); }

    const QList<Record> &records() const { return m_records; }
    QStringList texts(Kind kind) const;
    QList<int> helpTopics() const { return m_helpTopics; }
    // Scripted answers not yet asked for; a test that scripted a question the code never
    // asked should see a non-zero count here.
    qsizetype unusedAnswers() const;
    void clear();

    void notice(const QString &text) override;
    bool question(const QString &text) override;
    bool warningQuestion(const QString &text) override;
    void warning(const QString &text) override;
    void error(const QString &text) override;
    QString openFileName(const QString &caption, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &filter) override;
    void showHelp(int topic) override;

private:
    QList<Record> m_records;
    QList<int> m_helpTopics;
    QQueue<bool> m_answers;
    QQueue<QString> m_openNames;
    QQueue<QString> m_saveNames;
};

} // namespace sw

/*
 * Checks the prompts object that stands in for dialogs in tests: it records each call and takes
 * its answers from a script queued beforehand. Answers must be queued before the questions that
 * use them, and they are used up in order. A question without an answer has to end the process,
 * which cannot be tested in place, so the executable starts itself again with an environment
 * variable that main looks for.
 */
#include "common/recordingprompts.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

using Kind = sw::RecordingPrompts::Kind;
using Record = sw::RecordingPrompts::Record;

namespace {
// Set in the environment of a child run of this executable that must die on an
// unscripted question.
constexpr char kUnscriptedProbe[] = "SW_RECORDINGPROMPTS_UNSCRIPTED";
}

class TestRecordingPrompts : public QObject
{
    Q_OBJECT
private slots:
    void recordsEveryCallInOrder();
    void answersFromTheScriptInOrder();
    void unscriptedQuestionStopsTheProcess();
};

void TestRecordingPrompts::recordsEveryCallInOrder()
{
    sw::RecordingPrompts prompts;
    prompts.answerQuestion(true);
    prompts.answerOpenFileName("/tmp/list.txt");
    // A null file name is a scripted answer in its own right, not a missing one, and is handed
    // back like any other.
    prompts.answerSaveFileName(QString());

    prompts.notice("Saved.");
    QVERIFY(prompts.question("Delete?"));
    prompts.warning("Careful");
    prompts.error("Broken");
    QCOMPARE(prompts.openFileName("Load List", "Text (*.txt)"), QStringLiteral("/tmp/list.txt"));
    QCOMPARE(prompts.saveFileName("Save As", "*.*"), QString());
    prompts.showHelp(42);
    prompts.showHelp(0);

    // File dialogs are recorded by title without their filter, and a help call by its topic number
    // as decimal text, so topic 42 becomes "42".
    const QList<Record> expected{
        {Kind::Notice, "Saved."},      {Kind::Question, "Delete?"},
        {Kind::Warning, "Careful"},    {Kind::Error, "Broken"},
        {Kind::OpenFileName, "Load List"}, {Kind::SaveFileName, "Save As"},
        {Kind::Help, "42"},            {Kind::Help, "0"},
    };
    QCOMPARE(prompts.records(), expected);
    QCOMPARE(prompts.helpTopics(), QList<int>({42, 0}));
    QCOMPARE(prompts.texts(Kind::Error), QStringList{"Broken"});
    QCOMPARE(prompts.unusedAnswers(), 0);
}

void TestRecordingPrompts::answersFromTheScriptInOrder()
{
    sw::RecordingPrompts prompts;
    prompts.answerQuestion(false);
    prompts.answerQuestion(true);
    prompts.answerQuestion(false);
    QCOMPARE(prompts.question("one"), false);
    QCOMPARE(prompts.question("two"), true);
    // Three answers were queued and two questions asked, so one is left for the warning question
    // below.
    QCOMPARE(prompts.unusedAnswers(), 1);
    QCOMPARE(prompts.texts(Kind::Question), QStringList({"one", "two"}));
    // A warning question takes its answer from the same script and is kept apart.
    QCOMPARE(prompts.warningQuestion("three"), false);
    QCOMPARE(prompts.texts(Kind::WarningQuestion), QStringList({"three"}));
    QCOMPARE(prompts.unusedAnswers(), 0);

    prompts.clear();
    QVERIFY(prompts.records().isEmpty());
    QCOMPARE(prompts.unusedAnswers(), 0);
}

void TestRecordingPrompts::unscriptedQuestionStopsTheProcess()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable the child would run the whole test again and start a child of its own,
    // and so on.
    env.insert(kUnscriptedProbe, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    // Either a crash or a non-zero exit code will do; an exit code of 0 would mean that question()
    // had returned to main.
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    QVERIFY(child.readAllStandardError().contains("unscripted question: Really delete?"));
}

// Written out in place of a QTest main macro, because the probe must be handled before any test
// runs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kUnscriptedProbe)) {
        sw::RecordingPrompts prompts;
        prompts.question("Really delete?");
        return 0;
    }
    TestRecordingPrompts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordingprompts.moc"

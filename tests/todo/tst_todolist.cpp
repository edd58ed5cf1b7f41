/*
 * Checks the to-do list on a table in a temporary folder: sorting, the required description, the
 * time stamp, deleting and cancelling. Tests work on a Folder of their own, add entries and read
 * them back as rows of priority and description. Time comes from the Folder's clock, which add
 * moves on after saving, so "newest first" has a definite answer without waiting.
 */
#include "common/recordingprompts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "tests/support/fakemaindatahost.h"
#include "todo/todolist.h"

#include <QTemporaryDir>
#include <QTest>

using namespace sw;
using namespace sw::todo;
using Kind = RecordingPrompts::Kind;

namespace {

using Host = sw::test::FakeMainDataHost;

// A data folder with the standard tables and a list on it whose clock the test sets.
struct Folder
{
    QTemporaryDir dir;
    RecordingPrompts prompts;
    // Takes the prompts at construction, so it has to be declared after them.
    ToDoList list{prompts};
    QDateTime now{QDate(2024, 3, 1), QTime(9, 0)};

    Folder()
    {
        Host host;
        store::TMainDataMod data(prompts, host);
        data.OpenDatabase(dir.path());
        // The data module was opened just to set up the tables, and is closed before the list
        // opens the same folder.
        data.CloseDatabase();
        prompts.clear();
        // Reads the member at call time, so a later change of now is seen by the list.
        list.setClock([this] { return now; });
        list.open(dir.path());
    }
    void add(int priority, const QString &text)
    {
        list.newEntry();
        QVERIFY(list.saveEntry(priority, text));
        // A minute between entries gives them different stamps, which decide the order within one
        // priority.
        now = now.addSecs(60);
    }
    QStringList shown()
    {
        QStringList rows;
        store::Table &t = list.table();
        // Walks the list's own table and so moves its current record; a test that needs a certain
        // row has to go to it afterwards. An empty table gives an empty list.
        for (bool more = t.first(); more && !t.eof(); more = t.next())
            rows << QStringLiteral("%1 %2").arg(t.fieldByName("PRIORITY")->asInteger()).arg(t.fieldByName("DESCRIPTION")->asString());
        return rows;
    }
};

} // namespace

class TestToDoList : public QObject
{
    Q_OBJECT
private slots:
    void listedByPriorityThenNewestFirst();
    void savingWithoutDescriptionIsRefusedAndKeepsTheEntry();
    void savingUnchangedStillStampsAndMovesToTop();
    void deleteAsksAndOnlyYesDeletes();
    void cancelThrowsTheChangeAway();
    void descriptionIsOneParagraphOfAtMost255();
};

void TestToDoList::listedByPriorityThenNewestFirst()
{
    Folder f;
    QVERIFY(!f.list.hasEntries());
    f.add(4, "four");
    f.add(5, "five old");
    f.add(0, "zero");
    f.add(5, "five new");
    QCOMPARE(f.shown(), (QStringList{"5 five new", "5 five old", "4 four", "0 zero"}));
    QVERIFY(f.list.hasEntries());
}

void TestToDoList::savingWithoutDescriptionIsRefusedAndKeepsTheEntry()
{
    Folder f;
    f.list.newEntry();
    QVERIFY(!f.list.saveEntry(3, QString()));
    QCOMPARE(f.prompts.texts(Kind::Notice), QStringList{kEntryRuleMessage});
    QVERIFY(f.list.editing());
    QVERIFY(f.list.saveEntry(3, "now with text"));
    QVERIFY(!f.list.editing());
    QCOMPARE(f.shown(), QStringList{"3 now with text"});
}

void TestToDoList::savingUnchangedStillStampsAndMovesToTop()
{
    Folder f;
    f.add(2, "older");
    f.add(2, "newer");
    QCOMPARE(f.shown(), (QStringList{"2 newer", "2 older"}));
    store::Table &t = f.list.table();
    QVERIFY(t.last());
    QCOMPARE(t.fieldByName("DESCRIPTION")->asString(), QString("older"));
    f.list.editCurrent();
    // The stamps were 9:00 for "older" and 9:01 for "newer". Saving again at 9:02 with the same
    // priority and text puts "older" on top.
    QVERIFY(f.list.saveEntry(f.list.currentPriority(), f.list.currentDescription()));
    QCOMPARE(t.fieldByName("IDATE")->asDateTime(), f.now);
    QCOMPARE(f.shown(), (QStringList{"2 older", "2 newer"}));
}

void TestToDoList::deleteAsksAndOnlyYesDeletes()
{
    Folder f;
    f.add(1, "keep me");
    f.prompts.answerQuestion(false);
    f.list.deleteCurrent();
    QCOMPARE(f.shown(), QStringList{"1 keep me"});
    f.prompts.answerQuestion(true);
    f.list.deleteCurrent();
    QCOMPARE(f.shown(), QStringList{});
    QCOMPARE(f.prompts.texts(Kind::Question), (QStringList{kDeleteQuestion, kDeleteQuestion}));
    QVERIFY(!f.list.hasEntries());
    // Nothing to delete: no question.
    f.list.deleteCurrent();
    QCOMPARE(f.prompts.texts(Kind::Question).size(), 2);
}

void TestToDoList::cancelThrowsTheChangeAway()
{
    Folder f;
    f.add(1, "original");
    f.list.editCurrent();
    // Written straight to the field, past saveEntry, so the change is still pending when
    // cancelEntry drops it.
    f.list.table().fieldByName("DESCRIPTION")->setString("changed");
    f.list.cancelEntry();
    QCOMPARE(f.shown(), QStringList{"1 original"});
    f.list.newEntry();
    // Cancelling a new entry must leave no blank row behind.
    f.list.cancelEntry();
    QCOMPARE(f.shown(), QStringList{"1 original"});
}

void TestToDoList::descriptionIsOneParagraphOfAtMost255()
{
    // A carriage return with line feed counts as one break and gives one blank, not two.
    QCOMPARE(cleanDescription("a\r\nb\nc\rd"), QString("a b c d"));
    QCOMPARE(cleanDescription(QString(300, 'x')).size(), 255);
    Folder f;
    f.list.newEntry();
    QVERIFY(f.list.saveEntry(9, "line one\nline two"));
    // Priority 9 comes back as 5, the top of the range, and the line break as a blank.
    QCOMPARE(f.shown(), QStringList{"5 line one line two"});
}

QTEST_GUILESS_MAIN(TestToDoList)
#include "tst_todolist.moc"

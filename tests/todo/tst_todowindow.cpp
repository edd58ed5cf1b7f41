/*
 * Drives the to-do window and its entry dialog as a user would, on a real table in a temporary
 * folder, with prompts recorded for checking. Each test starts from init(), which rebuilds the
 * folder and the window. The dialog runs in a blocking exec(), so a test first queues a step with
 * whenEntryDialogShows(), then calls the click method, and checks the table once that call
 * returns.
 */
#include "common/recordingprompts.h"
#include "shell/maincommands.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "tests/support/fakemaindatahost.h"
#include "todo/todolist.h"
#include "todo/ui/ttodo.h"
#include "todo/ui/ttodoeditform.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace sw;
using namespace sw::todo;
using Kind = RecordingPrompts::Kind;

namespace {

using Host = sw::test::FakeMainDataHost;

// Runs `step` on the entry dialog once it is shown modally.
void whenEntryDialogShows(std::function<void(TToDoEditForm &)> step)
{
    // The timer must be queued before the click that opens the dialog: it fires only when exec()
    // starts its own event loop. `step` has to close the dialog, or that exec() never returns and
    // the test hangs.
    QTimer::singleShot(0, [step] {
        auto *dialog = qobject_cast<TToDoEditForm *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        step(*dialog);
    });
}

} // namespace

class TestToDoWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void newEntryThroughTheDialog();
    void okWithoutDescriptionKeepsTheDialogOpen();
    void titleBarClosesLikeOk();

private:
    QTemporaryDir m_dir;
    RecordingPrompts m_prompts;
    // Declared last so that it is destroyed first: the window keeps a reference to m_prompts and
    // has its table open in m_dir.
    std::unique_ptr<TTODO> m_window;
};

void TestToDoWindow::init()
{
    // The old window goes first, since its list still holds a table open in the folder deleted
    // next.
    m_window.reset();
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
    Host host;
    store::TMainDataMod data(m_prompts, host);
    QVERIFY(data.OpenDatabase(m_dir.path()));
    data.CloseDatabase();
    // Forgets whatever the setup recorded, so a test sees only the prompts its own clicks cause.
    m_prompts.clear();
    m_window = std::make_unique<TTODO>(m_prompts);
    m_window->openList(m_dir.path());
}

void TestToDoWindow::newEntryThroughTheDialog()
{
    auto *remove = m_window->findChild<QAction *>("DeleteBtn");
    auto *edit = m_window->findChild<QAction *>("EditEntryBtn");
    QVERIFY(remove && edit);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!edit->isEnabled());

    whenEntryDialogShows([](TToDoEditForm &dialog) {
        auto *memo = dialog.findChild<QPlainTextEdit *>("descriptionMemo");
        memo->setFocus();
        QTest::keyClicks(memo, "Call");
        // The dialog swallows Return, so the three inputs join to "Call the bank" with the single
        // blank typed before "the".
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, " the bank");
        dialog.findChild<QSpinBox *>("prioritySpin")->setValue(4);
        dialog.findChild<QPushButton *>("okButton")->click();
    });
    m_window->NewEntryClick();
    store::Table &t = m_window->list().table();
    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(t.fieldByName("DESCRIPTION")->asString(), QString("Call the bank"));
    QCOMPARE(t.fieldByName("PRIORITY")->asInteger(), 4);
    QVERIFY(remove->isEnabled());
    QVERIFY(edit->isEnabled());
    QCOMPARE(m_prompts.records(), {});

    // Cancel in the edit dialog keeps the entry as it was.
    whenEntryDialogShows([](TToDoEditForm &dialog) {
        auto *memo = dialog.findChild<QPlainTextEdit *>("descriptionMemo");
        QCOMPARE(memo->toPlainText(), QString("Call the bank"));
        QCOMPARE(dialog.findChild<QSpinBox *>("prioritySpin")->value(), 4);
        memo->setPlainText("something else");
        dialog.findChild<QPushButton *>("cancelButton")->click();
    });
    m_window->EditEntryClick();
    QCOMPARE(t.fieldByName("DESCRIPTION")->asString(), QString("Call the bank"));
    // Browse shows that Cancel also ended the edit, not just that the text was left alone.
    QCOMPARE(t.state(), store::DatasetState::Browse);
}

void TestToDoWindow::okWithoutDescriptionKeepsTheDialogOpen()
{
    whenEntryDialogShows([this](TToDoEditForm &dialog) {
        dialog.findChild<QPushButton *>("okButton")->click();
        QVERIFY(dialog.isVisible());
        // The priority spin box starts at 0, which is a stored value and not null, so only the
        // empty description trips the rule.
        QCOMPARE(m_prompts.texts(Kind::Notice), QStringList{kEntryRuleMessage});
        dialog.findChild<QPlainTextEdit *>("descriptionMemo")->setPlainText("Order boxes");
        dialog.findChild<QPushButton *>("okButton")->click();
        QVERIFY(!dialog.isVisible());
    });
    m_window->NewEntryClick();
    QCOMPARE(m_window->list().table().recordCount(), 1);
}

void TestToDoWindow::titleBarClosesLikeOk()
{
    whenEntryDialogShows([](TToDoEditForm &dialog) {
        dialog.findChild<QPlainTextEdit *>("descriptionMemo")->setPlainText("Closed by the title bar");
        dialog.close();
        QVERIFY(!dialog.isVisible());
    });
    m_window->NewEntryClick();
    store::Table &t = m_window->list().table();
    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(t.fieldByName("DESCRIPTION")->asString(), QString("Closed by the title bar"));
}

QTEST_MAIN(TestToDoWindow)
#include "tst_todowindow.moc"

/*
 * Drives the help window through its public calls and through child widgets found by object name:
 * the browser, the topic list and the label for a missing topic. Showing a topic has to keep page
 * text, current topic and list selection in step, and an unknown number falls back to the contents
 * page. The last test reaches the viewer through the prompts object, which keeps one window for
 * repeated requests.
 */
#include "common/ui/helpviewer.h"
#include "common/ui/widgetprompts.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>

class TestHelpViewer : public QObject
{
    Q_OBJECT
private slots:
    void opensTheWindowsPage_data();
    void opensTheWindowsPage();
    void unknownTopicShowsTheContents();
    void contentsListsEveryPage();
    void promptsReuseOneHelpWindow();
};

void TestHelpViewer::opensTheWindowsPage_data()
{
    QTest::addColumn<int>("topic");
    QTest::addColumn<QString>("window");
    QTest::newRow("orders view") << 42 << "Orders View";
    QTest::newRow("connections") << 44 << "Orvane Connections";
    QTest::newRow("four-digit topic") << 1057 << "Receive Payment";
}

void TestHelpViewer::opensTheWindowsPage()
{
    QFETCH(int, topic);
    QFETCH(QString, window);
    sw::HelpViewer viewer;
    // The window must be shown first, because isVisible on a child is false while its window is
    // hidden and the label check below would then prove nothing.
    viewer.show();
    QVERIFY(viewer.showTopic(topic));
    auto *browser = viewer.findChild<QTextBrowser *>("HelpBrowser");
    QVERIFY(browser);
    QVERIFY(browser->toPlainText().contains(window));
    QCOMPARE(viewer.currentTopic(), topic);
    QCOMPARE(viewer.findChild<QListWidget *>("TopicList")->currentItem()->text(), window);
    QVERIFY(!viewer.findChild<QLabel *>("MissingTopicLabel")->isVisible());
}

void TestHelpViewer::unknownTopicShowsTheContents()
{
    sw::HelpViewer viewer;
    viewer.show();
    // Starting from a real page makes the return to the contents a visible change, not just the
    // initial state.
    QVERIFY(viewer.showTopic(43));
    QVERIFY(!viewer.showTopic(999));
    QCOMPARE(viewer.currentTopic(), sw::HelpViewer::kContentsTopic);
    auto *missing = viewer.findChild<QLabel *>("MissingTopicLabel");
    QVERIFY(missing->isVisible());
    QVERIFY(missing->text().contains("999"));
    QVERIFY(viewer.findChild<QTextBrowser *>("HelpBrowser")->toPlainText().contains("Help Contents"));

    // Picking a page in the list also takes the message about topic 999 away.
    viewer.findChild<QListWidget *>("TopicList")->setCurrentRow(1);
    QVERIFY(!missing->isVisible());
}

void TestHelpViewer::contentsListsEveryPage()
{
    QFile contents(":/help/topic0.html");
    QVERIFY(contents.open(QIODevice::ReadOnly));
    // The contents page counts as a topic itself, so it is added by hand before its links are
    // collected.
    QList<int> linked{sw::HelpViewer::kContentsTopic};
    static const QRegularExpression link(R"(href="topic(\d+)\.html")");
    for (const auto &m : link.globalMatch(QString::fromUtf8(contents.readAll())))
        linked.append(m.captured(1).toInt());
    // Sorting makes the order of links irrelevant, but duplicates stay, so a page linked twice
    // fails as surely as one left out.
    std::sort(linked.begin(), linked.end());
    QCOMPARE(linked, sw::HelpViewer::topics());
}

void TestHelpViewer::promptsReuseOneHelpWindow()
{
    QWidget owner;
    sw::WidgetPrompts prompts(&owner);
    prompts.showHelp(43);
    prompts.showHelp(30);
    const auto viewers = owner.findChildren<sw::HelpViewer *>();
    QCOMPARE(viewers.size(), 1);
    // The viewer is a child of the owner and still a top-level window of its own.
    QVERIFY(viewers.first()->isWindow());
    QCOMPARE(viewers.first()->currentTopic(), 30);
    prompts.closeHelp();
    // The pointer is used again here, so closing has to hide the viewer and not delete it at once.
    QVERIFY(!viewers.first()->isVisible());
}

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"

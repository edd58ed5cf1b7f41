/*
 * Drives the repair window through its named child widgets and checks what it shows, asks and
 * writes. The init step builds one data folder in a temporary directory, and the tests share it
 * together with one path for the engine's configuration file. That file is not created at the
 * start, so a test that depends on its content writes it before building the form. Prompts go to a
 * recorder, which hands out queued answers and keeps the texts for comparison. Qt Test runs the
 * slots in declared order, so the rebuild, which works on the shared folder, comes last.
 */
#include "common/recordingprompts.h"
#include "repair/repairtexts.h"
#include "repair/ui/mainform.h"
#include "store/paradox/engineconfig.h"
#include "tests/support/standardfolder.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace sw;
using namespace sw::repair;

namespace {

std::filesystem::path fs(const QString &p) { return std::filesystem::path(p.toStdString()); }

// Replaces the whole file. QFile closes when it leaves scope, so the text is on disk before the
// caller builds a form on it. A failed QVERIFY marks the test as failed but returns from this
// helper alone, and the caller runs on.
void writeText(const QString &file, const QByteArray &text)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

class TestRepairWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheClassicControls();
    void shiftClickTwiceRestoresLocalShare_data();
    void shiftClickTwiceRestoresLocalShare();
    void otherClicksLeaveLocalShareAlone();
    void missingEntryIsReported();
    void runEndsWithResultBackupAndReport();

private:
    // Removes the folder and its content when the test object is destroyed, so both paths below
    // are valid for the whole run.
    QTemporaryDir m_dir;
    QString m_data;
    QString m_config;
};

void TestRepairWindow::initTestCase()
{
    m_data = m_dir.filePath(QStringLiteral("data"));
    QDir().mkpath(m_data);
    testsupport::FolderContents contents;
    contents.orders = 40;
    contents.customers = 20;
    contents.letters = 10;
    testsupport::makeStandardFolder(fs(m_data), contents);
    m_config = m_dir.filePath(QStringLiteral("paradox.cfg"));
}

void TestRepairWindow::showsTheClassicControls()
{
    RecordingPrompts prompts;
    TMainForm form(prompts, m_data, fs(m_config));
    QCOMPARE(form.windowTitle(), QStringLiteral("Shopwarden Database Repair Utility"));
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("VersionLabel"))->text(), QStringLiteral("Version 3.0"));
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("StatusLabel"))->text(), QStringLiteral("Ready."));
    // The upgrade bar has a range of its own, 6 steps, while the four bars below run to 100.
    QCOMPARE(form.findChild<QProgressBar *>(QStringLiteral("UpgradeBar"))->maximum(), 6);
    for (const char *name : {"HeaderBar", "IndexesBar", "DataBar", "RebuildBar"})
        QCOMPARE(form.findChild<QProgressBar *>(QLatin1String(name))->maximum(), 100);
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("RebuildButton"))->text(), QStringLiteral("Rebuild Data"));
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("ExitButton"))->text(), QStringLiteral("Exit Program"));
}

void TestRepairWindow::shiftClickTwiceRestoresLocalShare_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("firstMessage");
    // The first click flips the entry, so the expected notice is the one for the opposite value: a
    // start of FALSE announces TRUE.
    QTest::newRow("FALSE") << QByteArray("FALSE") << QString::fromLatin1(kLocalShareTrue);
    QTest::newRow("TRUE") << QByteArray("TRUE") << QString::fromLatin1(kLocalShareFalse);
}

void TestRepairWindow::shiftClickTwiceRestoresLocalShare()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, firstMessage);
    // The comment line, OTHER=1 and a second LOCAL SHARE under another node are there to be left
    // alone. A rewrite that matched the key without its node would change the x in the last line.
    writeText(m_config, "; kept\n[\\SYSTEM\\INIT\\]\nOTHER=1\nLOCAL SHARE=" + start + "\n[\\DRIVERS\\]\nLOCAL SHARE=x\n");
    RecordingPrompts prompts;
    TMainForm form(prompts, m_data, fs(m_config));
    auto *label = form.findChild<QLabel *>(QStringLiteral("VersionLabel"));
    QTest::mouseClick(label, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(prompts.texts(RecordingPrompts::Kind::Notice), QStringList{firstMessage});
    QCOMPARE(QString::fromStdString(*pdx::readConfigEntry(fs(m_config), pdx::kConfigInitNode, pdx::kConfigLocalShare)),
             start == "FALSE" ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    QTest::mouseClick(label, Qt::LeftButton, Qt::ShiftModifier);
    QFile f(m_config);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // After two flips the file must equal the starting text byte for byte, which also covers line
    // order, the comment and the untouched node.
    QCOMPARE(f.readAll(), "; kept\n[\\SYSTEM\\INIT\\]\nOTHER=1\nLOCAL SHARE=" + start + "\n[\\DRIVERS\\]\nLOCAL SHARE=x\n");
}

void TestRepairWindow::otherClicksLeaveLocalShareAlone()
{
    writeText(m_config, "[\\SYSTEM\\INIT\\]\nLOCAL SHARE=FALSE\n");
    RecordingPrompts prompts;
    TMainForm form(prompts, m_data, fs(m_config));
    auto *label = form.findChild<QLabel *>(QStringLiteral("VersionLabel"));
    QTest::mouseClick(label, Qt::LeftButton);
    // Shift has to be the sole modifier: adding Control or Alt makes the click count for nothing,
    // as does the right button with Shift.
    QTest::mouseClick(label, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::mouseClick(label, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    QTest::mouseClick(label, Qt::RightButton, Qt::ShiftModifier);
    QVERIFY(prompts.records().isEmpty());
    QCOMPARE(*pdx::readConfigEntry(fs(m_config), pdx::kConfigInitNode, pdx::kConfigLocalShare), std::string("FALSE"));
}

void TestRepairWindow::missingEntryIsReported()
{
    // The node exists but lacks the key, so the lookup fails on the entry itself. The expected
    // message joins node and key with a semicolon.
    writeText(m_config, "[\\SYSTEM\\INIT\\]\nVERSION=1\n");
    RecordingPrompts prompts;
    TMainForm form(prompts, m_data, fs(m_config));
    QTest::mouseClick(form.findChild<QLabel *>(QStringLiteral("VersionLabel")), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(prompts.texts(RecordingPrompts::Kind::Error),
             QStringList{QStringLiteral("\\SYSTEM\\INIT\\;LOCAL SHARE entry was not found in configuration file")});
}

void TestRepairWindow::runEndsWithResultBackupAndReport()
{
    RecordingPrompts prompts;
    // The answer is queued before the click because the question comes up during the run. The
    // later check for zero unused answers proves that it was asked.
    prompts.answerQuestion(true);
    TMainForm form(prompts, m_data, fs(m_config));
    // The window is really shown here because isVisible on the report is true only when its
    // parents are visible too.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("RebuildButton")), Qt::LeftButton);
    QCOMPARE(prompts.unusedAnswers(), 0);
    // Nothing waits between the click and this read, so the run has to be finished when the click
    // returns.
    const QString status = form.findChild<QLabel *>(QStringLiteral("StatusLabel"))->text();
    QVERIFY2(status.startsWith(QStringLiteral("Rebuild was successful. Backup: ")), qPrintable(status));
    for (const char *name : {"HeaderBar", "IndexesBar", "DataBar", "RebuildBar", "UpgradeBar"})
        QCOMPARE(form.findChild<QProgressBar *>(QLatin1String(name))->value(), 0);
    auto *report = form.findChild<QPlainTextEdit *>(QStringLiteral("ReportMemo"));
    QVERIFY(report->isVisible());
    QVERIFY(report->toPlainText().contains(QStringLiteral("Tables verified: 18")));
    // Further notices may come before it, but the monthly one has to be the last.
    QCOMPARE(prompts.texts(RecordingPrompts::Kind::Notice).last(), QString::fromLatin1(kMonthly));
    QVERIFY(form.findChild<QPushButton *>(QStringLiteral("RebuildButton"))->isEnabled());
    // A look at the window after a run, for the merchant's help page and the review.
    if (const QByteArray shots = qgetenv("SW_SHOT_DIR"); !shots.isEmpty())
        form.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("repair-window.png")));
}

QTEST_MAIN(TestRepairWindow)
#include "tst_repairwindow.moc"

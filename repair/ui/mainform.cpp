/*
 * Shows a repair run in a window and passes the user's clicks to it. RebuildClick calls the run
 * and stays inside that call until it ends; meanwhile the run reports back through the observer
 * methods, which move the bars, the status line and the cursor. letMessagesRun lets clicks through
 * in between, so a close request can arrive in the middle of a run. closeEvent then asks for a
 * stop and sets m_closeAfterRun, and RebuildClick closes the window once the run has returned.
 */
#include "repair/ui/mainform.h"

#include "common/prompts.h"
#include "repair/localshare.h"
#include "repair/repairtexts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::repair {

namespace {

// The range is set before the value because a progress bar ignores a value outside its range.
QProgressBar *makeBar(const char *name, int maximum, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, maximum);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

} // namespace

// m_run gets this window as its observer before the widgets below exist. Its constructor must
// therefore not report anything, since the observer methods use those widgets.
TMainForm::TMainForm(Prompts &prompts, const QString &dataFolder, const std::filesystem::path &configFile,
                     QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_prompts(prompts)
    , m_configFile(configFile)
    , m_run(dataFolder, prompts, *this)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));

    VersionLabel = new QLabel(QString::fromLatin1(kVersionText), this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    // A QLabel has no signal for a mouse press, so the window watches the label's events in
    // eventFilter.
    VersionLabel->installEventFilter(this);

    // This bar counts upgrade steps, and upgradeBarChanged may set another maximum later. The
    // other four run in percent.
    UpgradeBar = makeBar("UpgradeBar", int(kUpgradeNames.size()), this);
    HeaderBar = makeBar("HeaderBar", 100, this);
    IndexesBar = makeBar("IndexesBar", 100, this);
    DataBar = makeBar("DataBar", 100, this);
    RebuildBar = makeBar("RebuildBar", 100, this);

    StatusLabel = new QLabel(QString::fromLatin1(kReady), this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);
    StatusLabel->setStyleSheet(QStringLiteral("QLabel { color: maroon; font-weight: bold; }"));
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    ReportMemo = new QPlainTextEdit(this);
    ReportMemo->setObjectName(QStringLiteral("ReportMemo"));
    ReportMemo->setReadOnly(true);
    ReportMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ReportMemo->setMinimumHeight(160);
    // Stays hidden until a run has something to report.
    ReportMemo->hide();

    RebuildButton = new QPushButton(QStringLiteral("Rebuild Data"), this);
    RebuildButton->setObjectName(QStringLiteral("RebuildButton"));
    ExitButton = new QPushButton(QStringLiteral("Exit Program"), this);
    ExitButton->setObjectName(QStringLiteral("ExitButton"));
    connect(RebuildButton, &QPushButton::clicked, this, &TMainForm::RebuildClick);
    connect(ExitButton, &QPushButton::clicked, this, &TMainForm::ExitClick);

    auto *bars = new QFormLayout;
    bars->addRow(QStringLiteral("Upgrade:"), UpgradeBar);
    bars->addRow(QStringLiteral("Header:"), HeaderBar);
    bars->addRow(QStringLiteral("Indexes:"), IndexesBar);
    bars->addRow(QStringLiteral("Data:"), DataBar);
    bars->addRow(QStringLiteral("Rebuild:"), RebuildBar);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(RebuildButton);
    buttons->addWidget(ExitButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(VersionLabel);
    layout->addLayout(bars);
    layout->addWidget(StatusLabel);
    layout->addWidget(ReportMemo, 1);
    layout->addLayout(buttons);
    setMinimumWidth(520);
}

TMainForm::~TMainForm() = default;

// Maps a phase to its bar, or to null for a value outside the four, which phaseBarChanged then
// ignores.
QProgressBar *TMainForm::bar(pdx::RepairPhase phase) const
{
    switch (phase) {
    case pdx::RepairPhase::Header:
        return HeaderBar;
    case pdx::RepairPhase::Indexes:
        return IndexesBar;
    case pdx::RepairPhase::Data:
        return DataBar;
    case pdx::RepairPhase::Rebuild:
        return RebuildBar;
    }
    return nullptr;
}

void TMainForm::RebuildClick()
{
    // The slot is public and events are handled during a run, so a second call could arrive before
    // the first has returned.
    if (m_run.running())
        return;
    RebuildButton->setEnabled(false);
    ReportMemo->hide();
    m_run.run();
    const RepairReport &report = m_run.report();
    // A failed backup can end a run with no table in the report, and its error still has to be
    // shown. With neither, the memo stays hidden.
    if (!report.tables.isEmpty() || !report.backupError.isEmpty()) {
        QString text = report.text();
        if (!report.reportFile.isEmpty())
            text += QStringLiteral("\nThis report was saved as ") + QDir::toNativeSeparators(report.reportFile);
        ReportMemo->setPlainText(text);
        ReportMemo->show();
    }
    RebuildButton->setEnabled(true);
    // A close asked for during the run was refused then. It is repeated here, after the report is
    // filled in, and closeEvent now finds no run in progress.
    if (m_closeAfterRun)
        close();
}

void TMainForm::ExitClick() { close(); }

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_run.running()) {
        // Leaving in the middle of a table would leave it half rebuilt: stop after it.
        m_run.requestStop();
        m_closeAfterRun = true;
        // Without ignore() Qt would go on and close the window while RebuildClick is still inside
        // the run.
        event->ignore();
        return;
    }
    m_prompts.closeHelp();
    event->accept();
}

// F1 is used up here; other keys get the normal widget handling.
void TMainForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        m_prompts.showHelp(kHelpTopic);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == VersionLabel && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Both tests are for equality, so Ctrl+Shift or a second button held down does not count.
        // Returning true keeps the press from the label itself.
        if (mouse->buttons() == Qt::LeftButton && mouse->modifiers() == Qt::ShiftModifier) {
            VersionLabelMouseDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::VersionLabelMouseDown()
{
    // This runs inside Qt's event delivery, which exceptions must not cross, so a failure is shown
    // as a message instead.
    try {
        m_prompts.notice(toggleLocalShare(m_configFile));
    } catch (const std::exception &e) {
        m_prompts.error(QString::fromStdString(e.what()));
    }
}

void TMainForm::statusChanged(const QString &text)
{
    StatusLabel->setText(text);
    // The run keeps this thread busy, so a normal update would wait for the next round of events.
    // repaint() draws the text at once.
    StatusLabel->repaint();
}

void TMainForm::upgradeBarChanged(int value, int maximum)
{
    // The maximum comes first: on a bar still ranged to 5, a value of 7 out of 12 would be
    // dropped.
    UpgradeBar->setRange(0, maximum);
    UpgradeBar->setValue(value);
}

void TMainForm::phaseBarChanged(pdx::RepairPhase phase, int percent)
{
    if (QProgressBar *b = bar(phase))
        b->setValue(percent);
}

// Clicks handled here arrive while RebuildClick is still on the stack, which is why it and
// closeEvent ask m_run.running().
void TMainForm::letMessagesRun() { QCoreApplication::processEvents(); }

void TMainForm::busyChanged(bool busy)
{
    // Qt keeps override cursors on a stack, so each true needs one matching false.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace sw::repair

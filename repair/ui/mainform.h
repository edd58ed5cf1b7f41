#pragma once

#include "repair/repairrun.h"

#include <QWidget>

#include <filesystem>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace sw {
class Prompts;
}

namespace sw::repair {

// The repair utility's window: the version label with the hidden LOCAL SHARE switch
// (Shift and the left button, nothing else), the five bars, the status line, the
// report of the last run and the two buttons. It only shows what the RepairRun
// reports; the run is its own.
//
// While a run is in progress "Rebuild Data" is disabled and "Exit Program" asks the run
// to stop after the current table; the window closes when the run has ended.
class TMainForm : public QWidget, private RepairObserver
{
    Q_OBJECT

public:
    // `prompts` must outlive the window. `configFile`: the engine's configuration file
    // the LOCAL SHARE switch works on.
    TMainForm(Prompts &prompts, const QString &dataFolder, const std::filesystem::path &configFile,
              QWidget *parent = nullptr);
    ~TMainForm() override;

    RepairRun &run() { return m_run; }

public slots:
    void RebuildClick();
    void ExitClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void VersionLabelMouseDown();
    QProgressBar *bar(pdx::RepairPhase phase) const;

    void statusChanged(const QString &text) override;
    void upgradeBarChanged(int value, int maximum) override;
    void phaseBarChanged(pdx::RepairPhase phase, int percent) override;
    void letMessagesRun() override;
    void busyChanged(bool busy) override;

    Prompts &m_prompts;
    std::filesystem::path m_configFile;
    RepairRun m_run;
    bool m_closeAfterRun = false;

    QLabel *VersionLabel = nullptr;
    QProgressBar *UpgradeBar = nullptr;
    QProgressBar *HeaderBar = nullptr;
    QProgressBar *IndexesBar = nullptr;
    QProgressBar *DataBar = nullptr;
    QProgressBar *RebuildBar = nullptr;
    QLabel *StatusLabel = nullptr;
    QPlainTextEdit *ReportMemo = nullptr;
    QPushButton *RebuildButton = nullptr;
    QPushButton *ExitButton = nullptr;
};

} // namespace sw::repair

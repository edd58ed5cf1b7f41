#pragma once

#include "mail/bulkmail.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QToolButton;

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::mail {

// "Bulk Mail": one letter to every address of a list file. The sending is BulkMailer's;
// the window copies the fields into it and shows the list, the refused addresses, the
// progress and the protocol trail.
class Tbulkmail : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 27;

    Tbulkmail(Prompts &prompts, const Settings &settings, QWidget *parent = nullptr);

    BulkMailer &core() { return *m_core; }

    QLineEdit *FromEdit;
    QLineEdit *SubjectEdit;
    QListWidget *ListBox;
    QListWidget *RefusedList;
    QPlainTextEdit *MessageMemo;
    QToolButton *SendButton;
    QToolButton *ExitButton;
    QToolButton *LoadListButton;
    QToolButton *HelpButton;
    QStatusBar *StatusBar1;
    QProgressBar *ProgressBar1;
    QLabel *ProtocolPane;

    void SendButtonClick();
    void ExitButtonClick();
    void LoadListButtonClick();

protected:
    void done(int result) override;

private:
    void updateSendButton();
    void showAddresses();
    void showRefused();

    Prompts &m_prompts;
    const Settings &m_settings;
    BulkMailer *m_core;
};

} // namespace sw::mail

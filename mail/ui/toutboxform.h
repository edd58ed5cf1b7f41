#pragma once

#include "mail/outbox.h"

#include <QDialog>

#include <functional>

class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolButton;

namespace sw {
class Prompts;
}

namespace sw::mail {

class LetterView;

// "OutBox": the letters waiting to be sent, in the window's own table MyOut. Created
// once at program start and hidden, not freed, when closed; showOutBox() opens it.
class TOUTBOXFORM : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 24;

    TOUTBOXFORM(Prompts &prompts, store::TMainDataMod &data, const QString &folder, QWidget *parent = nullptr);

    OutBoxCore &core() { return *m_core; }

    // Opens the table and shows the window modally; with no letter, shows "You have no
    // messages in your OutBox." instead. Returns when the window is closed.
    void showOutBox();
    // Opens the table and shows the window without waiting (tests, and delivery that
    // drives the window); false (and the message) when there is no letter.
    bool openOutBox();

    // Delivery ("Send Messages") belongs to the mail sender; until one is set the
    // button stays disabled.
    void setSendHandler(std::function<void(TOUTBOXFORM &)> handler);

    // While a delivery runs: "Edit", "Delete" and "Send Messages" disabled, the status
    // bar with the progress and the protocol trail shown, the hourglass cursor, and the
    // window cannot be closed. Switching it off refreshes the letters left.
    void setSending(bool sending);
    bool isSending() const { return m_sending; }
    // The status bar's progress: `sent` letters of `total`.
    void showProgress(int sent, int total);
    void showTrail(const QString &line);

    QToolButton *EditButton;
    QToolButton *DeleteButton;
    QToolButton *CloseButton;
    QToolButton *SendButton;
    QToolButton *HelpButton;
    QMenu *PopupMenu1;
    QAction *FilterType;
    QAction *FilterRecipient;
    QAction *RemoveFilter;
    QAction *DeleteAllOfType;
    QStatusBar *StatusBar1;
    QProgressBar *ProgressBar1;
    QLabel *ProtocolPane;

    void EditClick();
    void DeleteClick();
    void PopupMenu1Popup();
    void DeleteAllOfTypeClick();

protected:
    void done(int result) override;

private:
    void updateButtons();

    Prompts &m_prompts;
    OutBoxCore *m_core;
    LetterView *m_view;
    std::function<void(TOUTBOXFORM &)> m_send;
    bool m_sending = false;
};

} // namespace sw::mail

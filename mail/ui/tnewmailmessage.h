#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace sw {
class Prompts;
struct Settings;
}
namespace sw::store {
class TMainDataMod;
}

namespace sw::mail {

// "New E-mail Message": the pending letter of the data module's OUTBOX (started by the
// New Message dialog or by "New E-mail Messages"), posted with "Post New Message" or
// thrown away with "Cancel New Message". Created once at program start and hidden, not
// freed, when closed. Closing it by its title bar throws the pending letter away too:
// a letter is in the OutBox only once posted.
class TNewMailMessage : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 39;

    TNewMailMessage(Prompts &prompts, const Settings &settings, store::TMainDataMod &data, const QString &folder,
                    QWidget *parent = nullptr);

    // "New E-mail Messages": starts an empty pending letter and shows the window
    // modally. If starting fails, the pending row is cancelled and nothing is shown.
    void newMessage();
    // Shows the window on the pending letter already started (modal, returns on close).
    void showPending();

    QLineEdit *ToEdit;
    QLineEdit *FromEdit;
    QLineEdit *SubjectEdit;
    QComboBox *TypeCombo;
    QPlainTextEdit *BodyMemo;
    QToolButton *PostButton;
    QToolButton *CancelButton;
    QToolButton *HelpButton;

    void PostClick();
    void CancelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    Prompts &m_prompts;
    const Settings &m_settings;
    store::TMainDataMod &m_data;
    QString m_folder;
};

} // namespace sw::mail

#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

namespace sw {

class Prompts;

namespace sync {

// Asks for a new site password twice. Only letters, digits and the underscore reach
// the boxes (anything else, typed or pasted, is refused with a beep); "&OK" is enabled
// exactly when both boxes hold the same text of at least five characters. `prompts` is
// not owned and must outlive the dialog.
class TChangePassword : public QDialog
{
    Q_OBJECT
public:
    explicit TChangePassword(Prompts &prompts, QWidget *parent = nullptr);

    // Shows the dialog modally; the new password when the merchant confirmed it,
    // nothing after Cancel or closing the window.
    static std::optional<QString> ask(Prompts &prompts, QWidget *parent = nullptr);

    // True after "&OK".
    bool confirmed() const { return result() == QDialog::Accepted; }
    QString newPassword() const;

    void OKBtnClick();
    void HelpBtnClick();

private:
    void passwordChanged();

    Prompts &m_prompts;
    QLineEdit *NP1;
    QLineEdit *NP2;
    QPushButton *OKBtn;
};

} // namespace sync
} // namespace sw

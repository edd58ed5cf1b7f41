#pragma once

#include "config/ui/settingsform.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace sw {

class Prompts;
struct Settings;

namespace sync {

// Net Connection Settings: the address of the cart script, the certificate rule and the
// outgoing mail server
// with its STARTTLS rule and login. The controls are bound to `settings` at creation; only OK stores
// them, and only when sw.ini in `dataFolder` could be saved (otherwise the dialog says
// so and stays open). `prompts` and `settings` are not owned and must outlive the dialog.
class TManagerConnection : public QDialog
{
    Q_OBJECT
public:
    TManagerConnection(Prompts &prompts, Settings &settings, const QString &dataFolder,
                       QWidget *parent = nullptr);

    void OKBtnClick();
    void HelpBtnClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Prompts &m_prompts;
    SettingsForm m_form;
    QLineEdit *ManagerURLText;
    QCheckBox *CheckBox1;
    QLineEdit *ServerText;
    QSpinBox *PORTNUM;
    QLineEdit *SMTPHELLO_TEXT;
    QCheckBox *SMTPStartTLSBox;
    QLineEdit *SMTPUserText;
    QLineEdit *SMTPPasswordText; // masked, stored sealed
};

} // namespace sync
} // namespace sw

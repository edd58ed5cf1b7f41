#pragma once

#include "config/ui/settingsform.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::settings {

// Web Documents: where the cart's scripts live, SSL and Secure ONLY, and the addresses
// of the home, store entrance and policies pages, stored as typed by OK; a failed save keeps the dialog open. References must
// outlive the dialog.
class TWebDocsForm : public QDialog
{
    Q_OBJECT
public:
    TWebDocsForm(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent = nullptr);

    void OKBtnClick();
    void HelpBtnClick();
    void SSLCheckClick();
    void SecureOnlyCheckClick();

private:
    void updateSslFields();

    Prompts &m_prompts;
    SettingsForm m_form;
    QTabWidget *PageControl1;
    QLineEdit *CGIBINLocation;
    QCheckBox *SSLCheck;
    QLineEdit *SSLCGIBINLocation;
    QCheckBox *SecureOnlyCheck;
    QLineEdit *Home_page;
    QLineEdit *store_entrance;
    QLineEdit *policies_page;
};

} // namespace sw::settings

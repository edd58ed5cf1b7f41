#pragma once

#include "config/ui/settingsform.h"

#include <QDialog>

class QLineEdit;

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::settings {

// Company Information: the store's name, address, phones and e-mail addresses, stored
// as typed by OK; a failed save keeps the dialog open. References must outlive the dialog.
class TCompanyInfoForm : public QDialog
{
    Q_OBJECT
public:
    TCompanyInfoForm(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent = nullptr);

    void OKBtnClick();
    void HelpBtnClick();

private:
    Prompts &m_prompts;
    SettingsForm m_form;
    QLineEdit *CompanyName;
    QLineEdit *CompanyStreet;
    QLineEdit *CompanyCity;
    QLineEdit *CompanyState;
    QLineEdit *CompanyZip;
    QLineEdit *CompanyPhone;
    QLineEdit *TollFree;
    QLineEdit *WEbMasterEmail;
    QLineEdit *OrderEmail;
    QLineEdit *BillingMail;
    QLineEdit *infoMail;
};

} // namespace sw::settings

#pragma once

#include "config/ui/settingsform.h"
#include <QDialog>

class QLineEdit;

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::settings {

// All Account Discount: one rate for every account holder. OK turns a whole percentage
// into a fraction and stores it; a text that is not a number is reported and nothing is
// stored; the dialog closes in both cases. References must outlive the dialog.
class TAllAccountDiscount : public QDialog
{
    Q_OBJECT
public:
    TAllAccountDiscount(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent = nullptr);

    void OKBtnClick();
    void HelpBtnClick();

private:
    Prompts &m_prompts;
    SettingsForm m_form;
    QLineEdit *DiscountEdit;
};

} // namespace sw::settings

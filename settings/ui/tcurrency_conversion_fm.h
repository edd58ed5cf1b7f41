#pragma once

#include "config/ui/settingsform.h"
#include "settings/ui/tablegriddialog.h"

class QLineEdit;

namespace sw {
struct Settings;
namespace store {
class TMainDataMod;
}
}

namespace sw::settings {

// Currency Conversion: the grid of currency_conversion.db (an always-open table, left
// open) and the store's own currency symbol and text, stored by "Done". References must
// outlive the dialog.
class TCurrency_Conversion_fm : public TableGridDialog
{
    Q_OBJECT
public:
    TCurrency_Conversion_fm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                            store::TMainDataMod &data, QWidget *parent = nullptr);

    void DoneBtnClick();
    void HelpBtnClick();

private:
    SettingsForm m_form;
    QLineEdit *SymbolEdit;
    QLineEdit *StringEdit;
};

} // namespace sw::settings

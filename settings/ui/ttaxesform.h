#pragma once

#include "config/ui/settingsform.h"
#include "settings/ui/tablegriddialog.h"

class QCheckBox;

namespace sw {
struct Settings;
namespace store {
class TMainDataMod;
}
}

namespace sw::settings {

// Regional Taxes: the grid of taxes.db, whose "Tax Shipping" cell asks instead of being
// typed into, and the two tax boxes, stored by "&Done". References must outlive the
// dialog.
class Ttaxesform : public TableGridDialog
{
    Q_OBJECT
public:
    Ttaxesform(Prompts &prompts, Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
               QWidget *parent = nullptr);

    void DoneBtnClick();
    void HelpBtnClick();
    // The "Tax Shipping" cell button on the current row.
    void TaxShippingButtonClick();

private:
    SettingsForm m_form;
    QCheckBox *TaxableCheck;
    QCheckBox *SelectCheck;
};

} // namespace sw::settings

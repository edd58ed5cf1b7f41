#pragma once

#include "settings/ui/tablegriddialog.h"

namespace sw {
namespace store {
class TMainDataMod;
}
}

namespace sw::settings {

class ChoiceDelegate;

// Smart Taxes: the grid of smarttaxes.db; "Tax Taxed Amount" asks instead of being
// typed into and "Condition" offers the regional tax codes that exist when the dialog
// opens. References must outlive the dialog.
class TSmartTaxesForm : public TableGridDialog
{
    Q_OBJECT
public:
    TSmartTaxesForm(Prompts &prompts, const QString &dataFolder, store::TMainDataMod &data, QWidget *parent = nullptr);

    void HelpBtnClick();
    void TaxTaxedButtonClick();
    // The codes the Condition column offers.
    QStringList conditionChoices() const;

private:
    ChoiceDelegate *m_conditions;
};

} // namespace sw::settings

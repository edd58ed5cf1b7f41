#pragma once

#include "settings/ui/tablegriddialog.h"

namespace sw {
namespace store {
class TMainDataMod;
}
}

namespace sw::settings {

// Merchant Accounts: the grid of merchantaccounts.db (an always-open table, left open;
// it has no key, so equal rows are all kept). The Account column suggests the common
// card names. References must outlive the dialog.
class Tmerchant_accountForm : public TableGridDialog
{
    Q_OBJECT
public:
    Tmerchant_accountForm(Prompts &prompts, store::TMainDataMod &data, QWidget *parent = nullptr);

    void HelpBtnClick();
};

} // namespace sw::settings

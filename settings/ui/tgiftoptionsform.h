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

// Gift Options: the grid of gift.db (left open for the run), "Gift Wrapping is
// Taxable" and "Put Orvane in Gift Mode", stored by "&Done". References must outlive
// the dialog.
class TGiftOptionsForm : public TableGridDialog
{
    Q_OBJECT
public:
    TGiftOptionsForm(Prompts &prompts, Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                     QWidget *parent = nullptr);

    void DoneBtnClick();
    void HelpBtnClick();

private:
    SettingsForm m_form;
    QCheckBox *TaxableCheck;
    QCheckBox *GiftModeCheck;
};

} // namespace sw::settings

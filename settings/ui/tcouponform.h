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

// Coupons: the grid of coupons.db and "Enable coupons on my site", stored by "&Done".
// References must outlive the dialog.
class TCouponForm : public TableGridDialog
{
    Q_OBJECT
public:
    TCouponForm(Prompts &prompts, Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                QWidget *parent = nullptr);

    void DoneBtnClick();
    void HelpBtnClick();

private:
    SettingsForm m_form;
    QCheckBox *CouponCheck;
};

} // namespace sw::settings

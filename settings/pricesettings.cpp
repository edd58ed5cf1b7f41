/*
 * Declares the gift and discount fields of two dialogs on the settings buffer.
 */
#include "settings/pricesettings.h"

#include "config/settings.h"
#include "config/settingsbuffer.h"

namespace sw::settings {

void declareGiftOptions(SettingsBuffer &buffer)
{
    buffer.check(&Settings::TaxWrapping);
    buffer.check(&Settings::OrvaneGiftMode);
    // The rule works in one direction: turning gift mode off does not turn CombineItems back on.
    buffer.addStoreRule([](Settings &changed) {
        // The cart packs gifts one by one.
        if (changed.OrvaneGiftMode)
            changed.CombineItems = false;
    });
}

void declareAllAccountDiscount(SettingsBuffer &buffer)
{
    buffer.text(&Settings::AllAccountsDiscount).readWholePercent().whenUnreadable(Unreadable::Refuse);
}

} // namespace sw::settings

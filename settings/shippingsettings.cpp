/*
 * Connects the shipping method dialog's buttons with the stored settings through an edit buffer.
 * The constructor declares the fields in storing order, derives the selected button or the custom
 * code from the committed settings, and registers a rule that writes both back when the buffer is
 * stored. Afterwards the object itself keeps only the button and the code. The page and enabled
 * queries are worked out on demand from these, the rule table, the edited boxes and the committed
 * gift mode.
 */
#include "settings/shippingsettings.h"

#include "config/settings.h"
#include "config/settingsbuffer.h"

#include <array>

namespace sw::settings {

namespace {

// Rows follow the numeric order of ShippingChoice, because shippingChoiceRule() uses the value as
// an index.
constexpr std::array kRules{
    ShippingChoiceRule{ShippingChoice::Basic, "Basic Shipping Method", "basic", ShippingPage::Basic, false, true},
    ShippingChoiceRule{ShippingChoice::PerItem, "Per Item Method", "peritem", ShippingPage::PerItem, false, true},
    ShippingChoiceRule{ShippingChoice::BasicWeight, "Basic Weight Based", "basicshipit", ShippingPage::BasicWeight,
                       true, true},
    ShippingChoiceRule{ShippingChoice::AdvancedWeight, "Advanced Weight Based", "shipit",
                       ShippingPage::AdvancedWeight, true, true},
    ShippingChoiceRule{ShippingChoice::Live, "Live Connect Shipping", "livemethods", ShippingPage::Live, true, false},
    ShippingChoiceRule{ShippingChoice::NoShipping, "I Will Not Use Shipping", "", ShippingPage::None, false, false},
};

// Stops the build when a row is out of place: Live has the value 4, so its row must be at index 4.
static_assert([] {
    for (size_t i = 0; i < kRules.size(); ++i) {
        if (int(kRules[i].choice) != int(i))
            return false;
    }
    return true;
}());

} // namespace

std::span<const ShippingChoiceRule> shippingChoiceRules()
{
    return kRules;
}

const ShippingChoiceRule &shippingChoiceRule(ShippingChoice choice)
{
    return kRules[size_t(choice)];
}

ShippingSettings::ShippingSettings(SettingsBuffer &buffer)
    : m_buffer(buffer)
{
    // The fees in the order the cart's configuration lists them; the first that does not
    // read ends the run.
    for (double Settings::*fee : {&Settings::Basic_BaseShipping, &Settings::basicPerItem_First,
                                  &Settings::BasicPerItem_Second, &Settings::Weightbased_BaseFee,
                                  &Settings::AdvWeightBased_BaseFee, &Settings::Weightbased_CalcFee,
                                  &Settings::Basic_BasePercentage})
        buffer.text(fee).whenUnreadable(Unreadable::StopRun);
    buffer.text(&Settings::DefaultShippingMessage);
    buffer.text(&Settings::DefWeight).whenUnreadableUse(kUnreadableDefaultWeight);
    buffer.whole(&Settings::WeightMethod);
    // Kept by reference because gift mode may untick this box below, after the other fields are
    // declared.
    SettingField &combine = buffer.check(&Settings::CombineItems);
    buffer.check(&Settings::USEUPS);
    buffer.check(&Settings::USEUSPS);
    buffer.text(&Settings::UPSUsername);
    buffer.text(&Settings::UPSPassword);
    buffer.text(&Settings::UPSKey);
    buffer.text(&Settings::USPSUsername);
    buffer.text(&Settings::USPSPassword);
    buffer.text(&Settings::OriginZip);
    buffer.text(&Settings::AddHandling).whenUnreadable(Unreadable::StopRun);
    // A new run, so an unreadable fee above cannot keep the extensions box from being stored.
    buffer.beginRun();
    buffer.check(&Settings::UseShippingExtensions);

    const Settings &s = buffer.committed();
    if (s.OrvaneGiftMode)
        combine.setChecked(false);
    // UseShipping is looked at first: when it is off, a stored "peritem" still selects the
    // NoShipping button.
    if (!s.UseShipping) {
        m_choice = ShippingChoice::NoShipping;
    } else {
        for (const ShippingChoiceRule &rule : kRules) {
            // NoShipping is left out because its stored name is empty and would match an empty
            // method while shipping is on.
            if (rule.choice != ShippingChoice::NoShipping && s.ShippingMethod == QLatin1String(rule.storedName))
                m_choice = rule.choice;
        }
        if (!m_choice)
            m_customCode = s.ShippingMethod;
    }
    // Needs m_choice, so it comes after the button has been worked out; without a button the
    // percentage is taken as typed.
    buffer.field(&Settings::Basic_BasePercentage).readWholePercent(m_choice == ShippingChoice::Basic);

    buffer.addStoreRule([this](Settings &changed) {
        // No button (a custom code was stored and then cleared) keeps the stored method.
        if (m_choice)
            changed.ShippingMethod = QLatin1String(shippingChoiceRule(*m_choice).storedName);
        // Runs after the button's name is written, so a custom code replaces it.
        if (!m_customCode.isEmpty())
            changed.ShippingMethod = m_customCode;
        // An empty m_choice also differs from NoShipping, so a custom code turns shipping on.
        changed.UseShipping = m_choice != ShippingChoice::NoShipping;
    });
}

// The custom code is left alone and still wins on storing until setCustomCode() empties it.
void ShippingSettings::setChoice(ShippingChoice choice)
{
    m_choice = choice;
    m_buffer.field(&Settings::Basic_BasePercentage).readWholePercent(choice == ShippingChoice::Basic);
}

ShippingPage ShippingSettings::page() const
{
    return m_choice ? shippingChoiceRule(*m_choice).page : ShippingPage::Live;
}

// Without a button, this and displayEnabled() answer as the Live row does: weight on, display off.
bool ShippingSettings::defaultWeightEnabled() const
{
    return m_choice ? shippingChoiceRule(*m_choice).defaultWeightEnabled : true;
}

bool ShippingSettings::displayEnabled() const
{
    return m_choice ? shippingChoiceRule(*m_choice).displayEnabled : false;
}

bool ShippingSettings::combineEnabled() const
{
    return !m_buffer.committed().OrvaneGiftMode;
}

// Reads the edited box, not the committed flag, so the fields follow a tick before anything is
// stored.
bool ShippingSettings::upsFieldsEnabled() const
{
    return m_buffer.field(&Settings::USEUPS).isChecked();
}

bool ShippingSettings::uspsFieldsEnabled() const
{
    return m_buffer.field(&Settings::USEUSPS).isChecked();
}

} // namespace sw::settings

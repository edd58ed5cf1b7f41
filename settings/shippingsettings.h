#pragma once

#include <QString>

#include <optional>
#include <span>

namespace sw {
struct Settings;
}

namespace sw::settings {

// The method buttons of the Shipping Method dialog, top to bottom.
enum class ShippingChoice { Basic, PerItem, BasicWeight, AdvancedWeight, Live, NoShipping };
// The pages on the right of the dialog; None hides them all.
enum class ShippingPage { None, Basic, PerItem, BasicWeight, AdvancedWeight, Live, Extensions };

// What choosing a method button does.
struct ShippingChoiceRule
{
    ShippingChoice choice;
    const char *caption;
    // What ShippingMethod stores; empty for "I Will Not Use Shipping".
    const char *storedName;
    ShippingPage page;
    bool defaultWeightEnabled;
    // "Default Shipping Display:" enabled and "Show Shipping Extensions" visible.
    bool displayEnabled;
};
std::span<const ShippingChoiceRule> shippingChoiceRules();
const ShippingChoiceRule &shippingChoiceRule(ShippingChoice choice);

inline constexpr int kOriginZipLength = 5;
inline constexpr char kShippingInformation[] =
    "Live shipping methods are in open development and will be updated on a regular basis.  An e-mail "
    "announcement will be sent to all license holders.\r\rShipping sockets and methods are dependant on "
    "the shipping service providers and are not guaranteed to function at all times. However, the "
    "reliability of these services has proven to be very high during our testing.";

// The edit buffer of the Shipping Method dialog: every field as text the way the dialog
// shows it, named after the setting it edits, and the state of its buttons. Widgets
// copy to and from it; only store() reaches Settings.
struct ShippingForm
{
    // The selected method button; none when a custom code was stored.
    std::optional<ShippingChoice> choice;
    QString customCode;

    QString Basic_BaseShipping;
    QString basicPerItem_First;
    QString BasicPerItem_Second;
    QString Weightbased_BaseFee;
    QString AdvWeightBased_BaseFee;
    QString Weightbased_CalcFee;
    QString Basic_BasePercentage;
    QString DefaultShippingMessage;
    QString DefWeight;
    int WeightMethod = 1;
    bool CombineItems = false;
    // False while gift mode is on: the cart packs gifts one by one.
    bool combineEnabled = true;
    bool USEUPS = false;
    bool USEUSPS = false;
    QString UPSUsername;
    QString UPSPassword;
    QString UPSKey;
    QString USPSUsername;
    QString USPSPassword;
    QString OriginZip;
    QString AddHandling;
    bool UseShippingExtensions = false;

    // Money as FormatMoneySetting writes it, the percentage as FormatRateSetting, the
    // default weight as an integer; the method from UseShipping and ShippingMethod.
    static ShippingForm load(const Settings &settings);

    // The page the choice shows: a custom code (no button) shows the live carriers.
    ShippingPage page() const;
    bool defaultWeightEnabled() const;
    bool displayEnabled() const;
    bool upsFieldsEnabled() const { return USEUPS; }
    bool uspsFieldsEnabled() const { return USEUSPS; }

    // OK's first step: with the basic method chosen, a percentage above 1 becomes a
    // fraction (15 → 0.15); with any other method it is stored as typed.
    void normalizePercentage();
    // OK's storing steps: the fields in their fixed order until the first money or
    // percentage field that is not a number (it and every later one keep their values,
    // silently); then the method (a custom code wins over the button), UseShipping and
    // UseShippingExtensions, which are always stored. Calls normalizePercentage() first.
    void store(Settings &settings);
};

} // namespace sw::settings

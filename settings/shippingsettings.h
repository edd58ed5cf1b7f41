#pragma once

#include <QString>

#include <optional>
#include <span>

namespace sw {
class SettingsBuffer;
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
inline constexpr int kUnreadableDefaultWeight = 1;
inline constexpr char kShippingInformation[] =
    "Live shipping methods are in open development and will be updated on a regular basis.  An e-mail "
    "announcement will be sent to all license holders.\r\rShipping sockets and methods are dependant on "
    "the shipping service providers and are not guaranteed to function at all times. However, the "
    "reliability of these services has proven to be very high during our testing.";

// The rules of the Shipping Method dialog over its edit buffer. The constructor declares
// every field in the order OK stores them: the six fees and the percentage first, where
// the first one that is not a number ends the storing of the fees and of every field
// after it (they keep their values, silently); then the display text, the default
// weight (a text that is not a whole number stores 1), the weight method, the carriers'
// accounts (passwords and key protected) and the handling fee. The method (a custom code
// wins over the button), UseShipping and UseShippingExtensions are always stored. With
// the basic method chosen a percentage above 1 is a whole percentage (15 stores 0.15);
// with any other method it is stored as typed. Gift mode packs gifts one by one, so
// combined packages are off and cannot be chosen while it is on.
// The buffer must outlive this object, and this object the buffer's apply().
class ShippingSettings
{
public:
    explicit ShippingSettings(SettingsBuffer &buffer);
    ShippingSettings(const ShippingSettings &) = delete;
    ShippingSettings &operator=(const ShippingSettings &) = delete;

    // The selected method button; none when a custom code was stored.
    std::optional<ShippingChoice> choice() const { return m_choice; }
    void setChoice(ShippingChoice choice);
    QString customCode() const { return m_customCode; }
    void setCustomCode(const QString &code) { m_customCode = code; }

    // The page the choice shows: a custom code (no button) shows the live carriers.
    ShippingPage page() const;
    bool defaultWeightEnabled() const;
    bool displayEnabled() const;
    bool combineEnabled() const;
    bool upsFieldsEnabled() const;
    bool uspsFieldsEnabled() const;

private:
    SettingsBuffer &m_buffer;
    std::optional<ShippingChoice> m_choice;
    QString m_customCode;
};

} // namespace sw::settings

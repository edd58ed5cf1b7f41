#include "settings/shippingsettings.h"

#include "config/settings.h"
#include "settings/settingsedit.h"

#include <array>

namespace sw::settings {

namespace {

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

ShippingForm ShippingForm::load(const Settings &s)
{
    ShippingForm f;
    f.Basic_BaseShipping = FormatMoneySetting(s.Basic_BaseShipping);
    f.basicPerItem_First = FormatMoneySetting(s.basicPerItem_First);
    f.BasicPerItem_Second = FormatMoneySetting(s.BasicPerItem_Second);
    f.Weightbased_BaseFee = FormatMoneySetting(s.Weightbased_BaseFee);
    f.AdvWeightBased_BaseFee = FormatMoneySetting(s.AdvWeightBased_BaseFee);
    f.Weightbased_CalcFee = FormatMoneySetting(s.Weightbased_CalcFee);
    f.Basic_BasePercentage = FormatRateSetting(s.Basic_BasePercentage);
    f.DefaultShippingMessage = s.DefaultShippingMessage;
    f.DefWeight = QString::number(s.DefWeight);
    f.WeightMethod = s.WeightMethod;
    f.CombineItems = s.CombineItems && !s.OrvaneGiftMode;
    f.combineEnabled = !s.OrvaneGiftMode;
    f.USEUPS = s.USEUPS;
    f.USEUSPS = s.USEUSPS;
    f.UPSUsername = s.UPSUsername;
    f.UPSPassword = s.UPSPassword;
    f.UPSKey = s.UPSKey;
    f.USPSUsername = s.USPSUsername;
    f.USPSPassword = s.USPSPassword;
    f.OriginZip = s.OriginZip;
    f.AddHandling = FormatMoneySetting(s.AddHandling);
    f.UseShippingExtensions = s.UseShippingExtensions;

    if (!s.UseShipping) {
        f.choice = ShippingChoice::NoShipping;
    } else {
        for (const ShippingChoiceRule &rule : kRules) {
            if (rule.choice != ShippingChoice::NoShipping && s.ShippingMethod == QLatin1String(rule.storedName))
                f.choice = rule.choice;
        }
        if (!f.choice)
            f.customCode = s.ShippingMethod;
    }
    return f;
}

ShippingPage ShippingForm::page() const
{
    return choice ? shippingChoiceRule(*choice).page : ShippingPage::Live;
}

bool ShippingForm::defaultWeightEnabled() const
{
    return choice ? shippingChoiceRule(*choice).defaultWeightEnabled : true;
}

bool ShippingForm::displayEnabled() const
{
    return choice ? shippingChoiceRule(*choice).displayEnabled : false;
}

void ShippingForm::normalizePercentage()
{
    if (choice == ShippingChoice::Basic)
        Basic_BasePercentage = percentToFraction(Basic_BasePercentage);
}

void ShippingForm::store(Settings &s)
{
    normalizePercentage();

    // The fields in the order the cart's configuration lists them; the first number that
    // does not read ends the copying, and what follows keeps its value.
    [&] {
        const auto number = [&s](const QString &text, double Settings::*member) {
            const std::optional<double> value = readNumber(text);
            if (value)
                s.*member = *value;
            return value.has_value();
        };
        if (!number(Basic_BaseShipping, &Settings::Basic_BaseShipping)
            || !number(basicPerItem_First, &Settings::basicPerItem_First)
            || !number(BasicPerItem_Second, &Settings::BasicPerItem_Second)
            || !number(Weightbased_BaseFee, &Settings::Weightbased_BaseFee)
            || !number(AdvWeightBased_BaseFee, &Settings::AdvWeightBased_BaseFee)
            || !number(Weightbased_CalcFee, &Settings::Weightbased_CalcFee)
            || !number(Basic_BasePercentage, &Settings::Basic_BasePercentage))
            return;
        s.DefaultShippingMessage = DefaultShippingMessage;
        bool ok = false;
        const int weight = DefWeight.trimmed().toInt(&ok);
        s.DefWeight = ok ? weight : 1;
        s.WeightMethod = WeightMethod;
        s.CombineItems = CombineItems;
        s.USEUPS = USEUPS;
        s.USEUSPS = USEUSPS;
        s.UPSUsername = UPSUsername;
        s.UPSPassword = UPSPassword;
        s.UPSKey = UPSKey;
        s.USPSUsername = USPSUsername;
        s.USPSPassword = USPSPassword;
        s.OriginZip = OriginZip;
        number(AddHandling, &Settings::AddHandling);
    }();

    // No button (a custom code was stored and then cleared) keeps the stored method.
    if (choice)
        s.ShippingMethod = QLatin1String(shippingChoiceRule(*choice).storedName);
    if (!customCode.isEmpty())
        s.ShippingMethod = customCode;
    s.UseShipping = choice != ShippingChoice::NoShipping;
    s.UseShippingExtensions = UseShippingExtensions;
}

} // namespace sw::settings

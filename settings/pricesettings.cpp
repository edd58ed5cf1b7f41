#include "settings/pricesettings.h"

#include "config/settings.h"
#include "settings/settingsedit.h"

namespace sw::settings {

CouponOptions CouponOptions::load(const Settings &s)
{
    return {s.AcceptCoupons};
}

void CouponOptions::store(Settings &s) const
{
    s.AcceptCoupons = AcceptCoupons;
}

GiftOptions GiftOptions::load(const Settings &s)
{
    return {s.TaxWrapping, s.OrvaneGiftMode};
}

void GiftOptions::store(Settings &s) const
{
    s.TaxWrapping = TaxWrapping;
    s.OrvaneGiftMode = OrvaneGiftMode;
    if (OrvaneGiftMode)
        s.CombineItems = false;
}

CurrencyDefaults CurrencyDefaults::load(const Settings &s)
{
    return {s.DefaultCurrencySymbol, s.DefaultCurrencyDisclaimer};
}

void CurrencyDefaults::store(Settings &s) const
{
    s.DefaultCurrencySymbol = DefaultCurrencySymbol;
    s.DefaultCurrencyDisclaimer = DefaultCurrencyDisclaimer;
}

QString allAccountDiscountText(const Settings &s)
{
    return FormatRateSetting(s.AllAccountsDiscount);
}

bool storeAllAccountDiscount(const QString &text, Settings &s)
{
    const std::optional<double> value = readNumber(percentToFraction(text));
    if (!value)
        return false;
    s.AllAccountsDiscount = *value;
    return true;
}

} // namespace sw::settings

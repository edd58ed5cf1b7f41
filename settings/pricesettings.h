#pragma once

#include <QString>

namespace sw {
struct Settings;
}

namespace sw::settings {

inline constexpr char kAllAccountDiscountError[] = "All Account Discount Conversion Error!";
inline constexpr char kAllAccountDiscountIntro[] =
    "The account holders discount will apply to every shopper on your web site, as each shopper must "
    "create an account.";
inline constexpr char kAllAccountDiscountFormat[] =
    "The discount must be in 0.00 format. For example: 5% would be 0.05 while 50% would be entered as 0.5";

// "Enable coupons on my site".
struct CouponOptions
{
    bool AcceptCoupons = true;
    static CouponOptions load(const Settings &settings);
    void store(Settings &settings) const;
};

// The two boxes of the Gift Options dialog. Gift mode and combined packages exclude
// each other: storing gift mode on stores CombineItems off.
struct GiftOptions
{
    bool TaxWrapping = false;
    bool OrvaneGiftMode = false;
    static GiftOptions load(const Settings &settings);
    void store(Settings &settings) const;
};

// The store's own currency, kept beside the conversion table.
struct CurrencyDefaults
{
    QString DefaultCurrencySymbol;
    QString DefaultCurrencyDisclaimer;
    static CurrencyDefaults load(const Settings &settings);
    void store(Settings &settings) const;
};

// The All Account Discount field as FormatRateSetting writes it.
QString allAccountDiscountText(const Settings &settings);
// OK of the All Account Discount dialog: a number above 1 is a whole percentage (5
// becomes 0.05), anything else is stored as it reads. False, storing nothing, when the
// text is not a number.
bool storeAllAccountDiscount(const QString &text, Settings &settings);

} // namespace sw::settings

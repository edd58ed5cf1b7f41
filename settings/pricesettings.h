#pragma once

#include <QString>

namespace sw {
class SettingsBuffer;
}

namespace sw::settings {

inline constexpr char kAllAccountDiscountError[] = "All Account Discount Conversion Error!";
inline constexpr char kAllAccountDiscountIntro[] =
    "The account holders discount will apply to every shopper on your web site, as each shopper must "
    "create an account.";
inline constexpr char kAllAccountDiscountFormat[] =
    "The discount must be in 0.00 format. For example: 5% would be 0.05 while 50% would be entered as 0.5";

// Gift Options: "Gift Wrapping is Taxable" and "Put Orvane in Gift Mode". Gift mode and
// combined packages exclude each other: storing gift mode on stores CombineItems off.
void declareGiftOptions(SettingsBuffer &buffer);

// All Account Discount: a rate where a number above 1 is a whole percentage (5 stores
// 0.05); a text that is not a number stores nothing at all.
void declareAllAccountDiscount(SettingsBuffer &buffer);

} // namespace sw::settings

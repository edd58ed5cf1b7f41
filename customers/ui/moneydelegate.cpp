/*
 * Formats a cell's text as an amount if it parses as a number; other text, empty included, is
 * returned unchanged.
 */
#include "customers/ui/moneydelegate.h"

#include "common/cco.h"

namespace sw::customers {

QString MoneyDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    bool ok = false;
    const double amount = value.toString().isEmpty() ? 0.0 : locale.toDouble(value.toString(), &ok);
    if (!ok)
        return value.toString();
    return FormatMoney(amount);
}

} // namespace sw::customers

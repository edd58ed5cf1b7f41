/*
 * Swaps non-empty text for eight bullets at display time only; the model's value stays as it is.
 */
#include "customers/ui/passworddelegate.h"

namespace sw::customers {

QString PasswordDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return value.toString().isEmpty() ? QString() : QString(8, QChar(0x2022));
}

} // namespace sw::customers

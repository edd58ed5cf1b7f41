#pragma once

#include <QStyledItemDelegate>

namespace sw::customers {

// Shows an amount as "#,##0.00" in the locale's separators, as every amount is shown;
// an empty cell stays empty. The history query's TOTAL comes as a plain number.
class MoneyDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

} // namespace sw::customers

#pragma once

#include <QStyledItemDelegate>

namespace sw::customers {

// Shows a password cell as a fixed row of bullets, so neither the password nor its
// length is on screen; an empty password shows nothing.
class PasswordDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

} // namespace sw::customers

#pragma once

#include "customers/ui/customerpopupdialog.h"

namespace sw::customers {

inline constexpr int kCustomerPopupTopic = 29;

// The Customer Pop-Up of the Orders View's current order: the data module's CUSTOMERS
// and CustomerNotes, which follow that order.
class TCustomerPopup : public CustomerPopUpDialog
{
    Q_OBJECT
public:
    explicit TCustomerPopup(WindowHost &host, QWidget *parent = nullptr);
};

} // namespace sw::customers

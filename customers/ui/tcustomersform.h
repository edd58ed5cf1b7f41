#pragma once

#include "customers/ui/customerpopupdialog.h"

namespace sw::customers {

inline constexpr int kCustomersFormTopic = 28;

// The Customer Pop-Up of the Customers View's current customer, through its own tables
// on the data folder (CUSTTABLE restricted to the customer, MuCustomerNotes under it).
class TCustomersForm : public CustomerPopUpDialog
{
    Q_OBJECT
public:
    TCustomersForm(WindowHost &host, qint64 custId, QWidget *parent = nullptr);
};

} // namespace sw::customers

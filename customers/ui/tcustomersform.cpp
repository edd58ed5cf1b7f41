/*
 * Opens the base dialog on the customer whose id is passed in, so the choice is fixed at
 * construction and needs no data module.
 */
#include "customers/ui/tcustomersform.h"

#include "customers/customerdetail.h"
#include "shell/windowhost.h"

namespace sw::customers {

TCustomersForm::TCustomersForm(WindowHost &host, qint64 custId, QWidget *parent)
    : CustomerPopUpDialog(host, CustomerDetail::forCustomer(host.dataFolder(), custId),
                          QStringLiteral("Customer Pop-Up [Customers View]"), kCustomersFormTopic, parent)
{
    setObjectName(QStringLiteral("CustomersForm"));
}

} // namespace sw::customers

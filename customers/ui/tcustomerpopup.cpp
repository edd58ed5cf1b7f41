/*
 * Leaves all behaviour to the base dialog and only supplies its detail source, caption and topic
 * number, taking the customer from the data module.
 */
#include "customers/ui/tcustomerpopup.h"

#include "customers/customerdetail.h"
#include "shell/windowhost.h"

namespace sw::customers {

TCustomerPopup::TCustomerPopup(WindowHost &host, QWidget *parent)
    : CustomerPopUpDialog(host, CustomerDetail::forCurrentOrder(host.dataModule(), host.dataFolder()),
                          QStringLiteral("Customer Pop-Up [Orders View]"), kCustomerPopupTopic, parent)
{
    setObjectName(QStringLiteral("CustomerPopup"));
}

} // namespace sw::customers

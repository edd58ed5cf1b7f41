#include "orders/ui/orderscommands.h"

#include "common/prompts.h"

#include "mail/lettertext.h"
#include "mail/ui/mailcommands.h"
#include "orders/ordertexts.h"
#include "orders/ui/tcompleteorderform.h"
#include "orders/ui/tordersview.h"
#include "orders/ui/tshipping_log.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QApplication>
#include <QScopeGuard>

namespace sw::orders {

namespace {

// The one registration slot, set before the first window opens.
CustomerPopUpOpener &customerPopUpOpener()
{
    static CustomerPopUpOpener opener;
    return opener;
}

// What the Orders View opens outside its own dialogs: the customer pop-up, the letter
// windows and the two dialogs that write letters.
OrdersViewServices servicesFor(WindowHost &host)
{
    WindowHost *h = &host;
    OrdersViewServices services;
    if (const CustomerPopUpOpener &open = customerPopUpOpener())
        services.customerPopUp = [h, open](bool notesTab) { open(*h, notesTab); };
    services.sendLetter = [h] {
        // The letter windows are made at start; without them there is nothing to open.
        if (!mail::newMailMessageWindow(*h)) {
            h->prompts().notice(QString::fromLatin1(kSendLetterMissing));
            return;
        }
        mail::showNewMessageDialog(*h, mail::LetterRecord::fromOrder(*h->dataModule().ORDERs));
    };
    services.shippingWizard = [h] {
        TShipping_Log dialog(h->dataModule(), h->prompts(), h->dataFolder(), h->mainWindow());
        dialog.exec();
    };
    services.completeOrder = [h] {
        TCompleteOrderForm dialog(h->dataModule(), h->prompts(), h->dataFolder(), h->mainWindow());
        dialog.exec();
    };
    return services;
}

} // namespace

void setCustomerPopUpOpener(CustomerPopUpOpener opener)
{
    customerPopUpOpener() = std::move(opener);
}

TOrdersView *showOrdersView(WindowHost &host)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursorBack = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QWidget *child = host.showChild(QStringLiteral("TOrdersView"), ChildRole::OrdersView, [&host] {
        auto *view = new TOrdersView(host, servicesFor(host));
        QCoreApplication::processEvents();
        return view;
    });
    auto *view = qobject_cast<TOrdersView *>(child);
    if (view)
        view->showMainTab();
    return view;
}

void registerCommands(WindowHost &host)
{
    WindowHost *h = &host;
    host.commands().setHandler(MainCommand::Orders, [h] { showOrdersView(*h); });
}

} // namespace sw::orders

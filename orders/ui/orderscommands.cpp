#include "orders/ui/orderscommands.h"

#include "common/prompts.h"

#include "orders/ui/tordersview.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"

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
        OrdersViewServices services;
        if (const CustomerPopUpOpener &open = customerPopUpOpener())
            services.customerPopUp = [&host, open](bool notesTab) { open(host, notesTab); };
        auto *view = new TOrdersView(host, std::move(services));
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

#include "orders/ui/orderscommands.h"

#include "common/prompts.h"

#include "orders/ui/tordersview.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"

#include <QApplication>
#include <QScopeGuard>

namespace sw::orders {

TOrdersView *showOrdersView(WindowHost &host)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursorBack = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QWidget *child = host.showChild(QStringLiteral("TOrdersView"), ChildRole::OrdersView, [&host] {
        auto *view = new TOrdersView(host, OrdersViewServices{});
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

/*
 * Opens the customer windows for the rest of the program: the main list as a child of the host
 * window, and the pop-up as a modal dialog. registerCommands() ties the list to the Customers
 * command and hands the pop-up to the orders code as a callback, so it must run before either is
 * requested that way.
 */
#include "customers/ui/customerscommands.h"

#include "common/prompts.h"
#include "customers/ui/tcustomerpopup.h"
#include "customers/ui/tmaincustomersview.h"
#include "orders/ui/orderscommands.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"
#include "store/dataset/dataset.h"

#include <QApplication>
#include <QScopeGuard>

namespace sw::customers {

TMainCustomersView *showCustomersView(WindowHost &host)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursorBack = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QWidget *child = host.showChild(QStringLiteral("TMainCustomersView"), ChildRole::CustomersView,
                                    [&host] { return new TMainCustomersView(host); });
    return qobject_cast<TMainCustomersView *>(child);
}

void showCustomerPopUp(WindowHost &host, bool notesTab)
{
    try {
        // The datasets are opened during construction, so the try block has to cover this line as
        // well as exec().
        TCustomerPopup popup(host, host.mainWindow());
        if (notesTab)
            popup.setCurrentTab(PopUpTab::Notes);
        popup.exec();
    } catch (const store::DatasetError &e) {
        host.prompts().error(QString::fromUtf8(e.what()));
    }
}

void registerCommands(WindowHost &host)
{
    // The handler keeps this pointer, so the host must outlive the registered command.
    WindowHost *h = &host;
    host.commands().setHandler(MainCommand::Customers, [h] { showCustomersView(*h); });
    orders::setCustomerPopUpOpener([](WindowHost &owner, bool notesTab) { showCustomerPopUp(owner, notesTab); });
}

} // namespace sw::customers

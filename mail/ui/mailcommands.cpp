/*
 * Connects the main window's mail commands to their windows. Two windows are created at
 * registration and live on as children of the main window, where the lookup functions at the end
 * find them again by type; the other dialogs are built on the stack for each use.
 * registerCommands() therefore has to run before anything that reaches for the out box or the new
 * message window.
 */
#include "mail/ui/mailcommands.h"

#include "mail/ui/outboxsending.h"
#include "mail/ui/tbulkmail.h"
#include "mail/ui/tnewmailmessage.h"
#include "mail/ui/tnewmessagetype.h"
#include "mail/ui/toutboxform.h"
#include "mail/ui/tsentitems.h"
#include "mail/ui/ttexteditor.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"

#include <QWidget>

namespace sw::mail {

void registerCommands(WindowHost &host)
{
    // The handlers run after this function has returned, so they copy this pointer; the host must
    // outlive them.
    WindowHost *h = &host;
    QWidget *main = host.mainWindow();
    // Created once and hidden; they are shown modally when asked for.
    auto *outBox = new TOUTBOXFORM(host.prompts(), host.dataModule(), host.dataFolder(), main);
    outBox->setSendHandler([h](TOUTBOXFORM &form) { sendOutBox(form, h->settings(), h->prompts(), h->dataFolder()); });
    // No pointer is kept: the parent owns the window, and newMailMessageWindow() finds it among
    // the direct children.
    new TNewMailMessage(host.prompts(), host.settings(), host.dataModule(), host.dataFolder(), main);

    host.commands().setHandler(MainCommand::OutBox, [h] { outBoxWindow(*h)->showOutBox(); });
    host.commands().setHandler(MainCommand::NewEmailMessages, [h] { newMailMessageWindow(*h)->newMessage(); });
    host.commands().setHandler(MainCommand::SentItems, [h] {
        TSentItems dialog(h->prompts(), h->dataFolder(), h->mainWindow());
        dialog.exec();
    });
    host.commands().setHandler(MainCommand::BulkMailer, [h] {
        Tbulkmail dialog(h->prompts(), h->settings(), h->mainWindow());
        dialog.exec();
    });
    host.commands().setHandler(MainCommand::TessivaTemplates, [h] {
        TTextEditor dialog(h->prompts(), h->settings(), h->dataModule(), h->dataFolder(), h->mainWindow());
        dialog.exec();
    });
}

void showNewMessageDialog(WindowHost &host, const LetterRecord &record)
{
    // The inner block destroys the type dialog before the message window is shown; only the
    // accepted flag outlives it.
    bool started = false;
    {
        TNewMessageType dialog(host.prompts(), host.dataModule(), host.dataFolder(), record, host.mainWindow());
        started = dialog.exec() == QDialog::Accepted;
    }
    if (started)
        newMailMessageWindow(host)->showPending();
}

bool showSentItemsFilteredOn(WindowHost &host, const QString &address)
{
    TSentItems dialog(host.prompts(), host.dataFolder(), address, host.mainWindow());
    // When the dialog did not open its data, it is never shown and the caller learns this from
    // false.
    if (!dialog.isOpen())
        return false;
    dialog.exec();
    return true;
}

TOUTBOXFORM *outBoxWindow(WindowHost &host)
{
    // The empty name matches any object name, so the type alone decides. The result is null when
    // the main window has no such direct child.
    return host.mainWindow()->findChild<TOUTBOXFORM *>(QString(), Qt::FindDirectChildrenOnly);
}

TNewMailMessage *newMailMessageWindow(WindowHost &host)
{
    return host.mainWindow()->findChild<TNewMailMessage *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace sw::mail

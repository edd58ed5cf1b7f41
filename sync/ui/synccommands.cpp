/*
 * Connects three main window commands to the windows they open; the two settings dialogs are built
 * anew for each command and block until closed.
 */
#include "sync/ui/synccommands.h"

#include "shell/maincommands.h"
#include "shell/windowhost.h"
#include "sync/ui/tmanagerconnection.h"
#include "sync/ui/tsecuritystuff.h"
#include "sync/ui/tupdatesiteform.h"

namespace sw::sync {

void registerCommands(WindowHost &host)
{
    // The handlers run after this function returns, so they capture a pointer to the host.
    WindowHost *h = &host;
    host.commands().setHandler(MainCommand::Online, [h] { showConnectionsWindow(*h); });
    host.commands().setHandler(MainCommand::NetConnectionSettings, [h] {
        TManagerConnection dialog(h->prompts(), h->settings(), h->dataFolder(), h->mainWindow());
        dialog.exec();
    });
    host.commands().setHandler(MainCommand::SpoofPrevention, [h] {
        TSecurityStuff dialog(h->prompts(), h->settings(), h->dataFolder(), h->mainWindow());
        dialog.exec();
    });
}

} // namespace sw::sync

#include "sync/ui/synccommands.h"

#include "shell/ui/mainform.h"
#include "sync/ui/tmanagerconnection.h"
#include "sync/ui/tsecuritystuff.h"
#include "sync/ui/tupdatesiteform.h"

namespace sw::sync {

void registerSyncCommands(TMainForm &form, Prompts &prompts, Settings &settings, store::TMainDataMod &data,
                          const QString &programFolder)
{
    TMainForm *window = &form;
    form.commands().setHandler(MainCommand::Online, [=, &prompts, &settings, &data] {
        showConnectionsWindow(*window->mdiArea(), prompts, settings, data, programFolder, window->dataFolder(),
                              [window](bool enabled) { window->EnableMainCommands(enabled); },
                              [window] { window->CloseChildWindowsExceptConnections(); });
    });
    form.commands().setHandler(MainCommand::NetConnectionSettings, [window, &prompts, &settings] {
        TManagerConnection dialog(prompts, settings, window->dataFolder(), window);
        dialog.exec();
    });
    form.commands().setHandler(MainCommand::SpoofPrevention, [window, &prompts, &settings] {
        TSecurityStuff dialog(prompts, settings, window->dataFolder(), window);
        dialog.exec();
    });
}

} // namespace sw::sync

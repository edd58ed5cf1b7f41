#include "todo/ui/todocommands.h"

#include "shell/maincommands.h"
#include "shell/windowhost.h"
#include "todo/ui/ttodo.h"

#include <QPointer>

namespace sw::todo {

void registerCommands(WindowHost &host)
{
    // Owned by the main window, like the other windows made at start.
    QPointer<TTODO> window = new TTODO(host.prompts(), host.mainWindow());
    WindowHost *h = &host;
    host.commands().setHandler(MainCommand::ToDo, [h, window] {
        if (window)
            window->showList(h->dataFolder());
    });
}

} // namespace sw::todo

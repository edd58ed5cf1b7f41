#pragma once

namespace sw {
class WindowHost;
}

namespace sw::todo {

// Creates the To Do List window (hidden, a child of the main window, for the whole run)
// and puts it behind the tool bar's "To-Do", which shows it modally on the host's data
// folder. `host` must outlive the window.
void registerCommands(WindowHost &host);

} // namespace sw::todo

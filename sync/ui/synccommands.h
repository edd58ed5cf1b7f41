#pragma once

namespace sw {
class WindowHost;
}

namespace sw::sync {

// Puts the site-synchronization windows behind the main window's commands: "Online"
// opens or activates the Connections window, "&Net Connection Settings" and "Advanced
// Sp&oof Prevention" show their dialogs. The reply and .dat files of every session go
// to the host's program folder. `host` must outlive every window opened through it.
void registerCommands(WindowHost &host);

} // namespace sw::sync

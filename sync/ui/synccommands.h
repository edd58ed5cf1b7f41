#pragma once

#include <QString>

namespace sw {
class Prompts;
class TMainForm;
struct Settings;
namespace store {
class TMainDataMod;
}
} // namespace sw

namespace sw::sync {

// Puts the site-synchronization windows behind the main window's commands: "Online"
// opens or activates the Connections window, "&Net Connection Settings" and "Advanced
// Sp&oof Prevention" show their dialogs. `programFolder` receives the reply and .dat
// files of every session. None of the references is owned; all must outlive `form`.
void registerSyncCommands(TMainForm &form, Prompts &prompts, Settings &settings, store::TMainDataMod &data,
                          const QString &programFolder);

} // namespace sw::sync

#pragma once

// dbrepair --yes: the whole run without questions, for a schedule or a script. Every
// question is answered Yes (and printed with the answer), every status line, notice
// and the final report go to the output; errors also go to the error stream. The
// LOCAL SHARE switch is never touched.

#include <QString>

class QTextStream;

namespace sw::repair {

// Exit codes of dbrepair.
enum ExitCode : int {
    kExitSound = 0,       // every table verified without a problem
    kExitRepaired = 1,    // problems were found and fixed, or tables were upgraded
    kExitStopped = 2,     // a table is missing, the backup failed, or an error ended the run
    kExitRunning = 3,     // Shopwarden or another dbrepair is running
    kExitUnrepaired = 4,  // a table still has problems or could not be rebuilt
};

// Runs over `dataFolder`; returns one of the exit codes above.
int runConsole(const QString &dataFolder, QTextStream &out, QTextStream &err);

} // namespace sw::repair

#pragma once

#include <QStringList>

namespace sw::sync {

// The exit codes of shopwarden-session, which a scheduler reads (README, "Scheduled
// retrievals").
enum SessionExitCode {
    SessionRan = 0,    // the session ran to its end; a retrieval imported everything
    SessionFailed = 1, // ended through an error (transport, a reply that is not the script's)
    UsageError = 2,    // wrong arguments or an unusable password file
    NotStarted = 3,    // nothing was sent: another instance, the database, the address, the disk
    SiteRefused = 4,   // invalid password, site locked, lock not removed ("Press F9")
    DataPending = 5,   // a retrieval's data is kept but not imported, or lines of it were rejected
};

// The command line of shopwarden-session: runs one action of the Connections window on
// the data folder beside the program, for scheduled retrievals. `arguments` are the
// program's (the program name first); a QCoreApplication must exist. Event-log rows go
// to standard output, messages to standard error. The password is read from a file,
// never from the command line, where other users could see it. Returns the exit code.
int runSessionProgram(const QStringList &arguments);

} // namespace sw::sync

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace sw {
class Prompts;
struct Settings;
}
namespace sw::store {
class TMainDataMod;
}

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

// What an action of another subsystem gets: the program's prompts (standard error), the
// loaded settings and the opened data module of the data folder, under the lock.
struct SessionContext
{
    Prompts &prompts;
    Settings &settings;
    store::TMainDataMod &data;
    QString programFolder;
    QString dataFolder;
};

// An action of another subsystem offered on the same command line (--action NAME), run on
// the same data folder under the same single-instance lock. It needs no site password;
// it returns the program's exit code and documents its own.
struct ExtraSessionAction
{
    QString name;
    std::function<int(const SessionContext &context)> run;
};

int runSessionProgram(const QStringList &arguments, const QList<ExtraSessionAction> &extraActions);

} // namespace sw::sync

#pragma once

#include <QString>

namespace sw::sync {

// Where the steps of a site session write their event-log rows. The Connections window
// shows them in its list; the command-line front end prints them. The rules for which
// rows are dropped and which icon a row gets live in eventlog.h, not in the writers.
class SessionLog
{
public:
    virtual ~SessionLog() = default;
    virtual void AddLogEntry(const QString &type, const QString &message) = 0;
};

} // namespace sw::sync

#pragma once

#include <QString>

#include <optional>

namespace sw::sync {

// One row of the Connections window's event log.
struct LogRow
{
    QString type;
    QString message;
    int icon = 0;
    friend bool operator==(const LogRow &, const LogRow &) = default;
};

// The icon slot of a log type; types without an icon of their own show slot 0.
int eventLogIcon(const QString &type);

// The row AddLogEntry adds for `type` and `message`, or nothing when the entry is
// dropped: a message that is blank, begins with "Unknown state" or contains "(100"
// (transport chatter). The clean-up confirmation is promoted to an "Important" row and
// waiting notices get their own icon. The message is kept untrimmed.
std::optional<LogRow> makeLogRow(const QString &type, const QString &message);

} // namespace sw::sync

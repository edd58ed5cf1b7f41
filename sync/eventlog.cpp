/*
 * Decides whether a log entry is shown and with which type and icon. makeLogRow() filters first,
 * takes the icon from eventLogIcon() and then applies the special cases.
 */
#include "sync/eventlog.h"

#include <QHash>

namespace sw::sync {

int eventLogIcon(const QString &type)
{
    static const QHash<QString, int> iconSlots = {
        {QStringLiteral("Agent"), 0},
        {QStringLiteral("Order"), 2},
        {QStringLiteral("Notice"), 3},
        {QStringLiteral("Server"), 4},
        {QStringLiteral("Account"), 5},
        {QStringLiteral("Orvane"), 8},
        {QStringLiteral("Function"), 9},
        {QStringLiteral("Important"), 11},
        {QStringLiteral("To-Do"), 12},
        {QStringLiteral("Internal Trouble"), 13},
        {QStringLiteral("Invoice"), 14},
        {QStringLiteral("Order Notes"), 16},
        {QStringLiteral("Affiliate"), 17},
    };
    // The match is exact, case included, so "order" gets slot 0 and not 2.
    return iconSlots.value(type, 0);
}

std::optional<LogRow> makeLogRow(const QString &type, const QString &message)
{
    if (message.trimmed().isEmpty() || message.startsWith(QLatin1String("Unknown state"))
        || message.contains(QLatin1String("(100")))
        return std::nullopt;
    LogRow row{type, message, eventLogIcon(type)};
    // Only the exact text counts; a missing full stop would leave the row as it is.
    if (message == QLatin1String("Site cleaned up and unlocked.")) {
        row.icon = 11;
        row.type = QStringLiteral("Important");
    }
    // Changes just the icon; the row keeps the type it came with.
    if (message.startsWith(QLatin1String("Waiting")))
        row.icon = 15;
    return row;
}

} // namespace sw::sync

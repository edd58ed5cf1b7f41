#pragma once

// Date and time codecs of local SQL: the engine's day numbers, milliseconds of the day
// and timestamps (milliseconds since the engine's epoch) as the ISO text SQL sees,
// "YYYY-MM-DD", "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS", with ".zzz" appended only when
// the milliseconds are not zero, so text order is time order. Formatting never fails.
// Parsing is strict: the whole text, a real calendar date, hours 0-23; anything else
// is nullopt, never a guess.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QDate;
class QTime;

namespace sw::store::localsql {

std::string formatDate(std::int32_t dayNumber);
std::string formatTimeOfDay(std::int64_t ms);
std::string formatTimestamp(double msSinceEpoch);

// "YYYY-MM-DD".
std::optional<std::int32_t> parseDate(std::string_view s);
// "HH:MM", "HH:MM:SS" or "HH:MM:SS.f" with 1 to 3 digits of fraction; milliseconds.
std::optional<std::int64_t> parseTime(std::string_view s);
// A date, or a date and a time separated by a blank or "T"; milliseconds since the
// engine's timestamp epoch.
std::optional<double> parseTimestamp(std::string_view s);

// A bound QDate or QTime as the same text as the formats above.
QString dateText(const QDate &date);
QString timeText(const QTime &time);

}  // namespace sw::store::localsql

/*
 * Converts day numbers and millisecond counts to ISO-style text and back. Parsing runs through a
 * TextScanner whose position is shared: scanDate() and scanTime() each consume their part and
 * leave the rest, so parseTimestamp() can chain them. The public parse functions also require the
 * whole text to be used up, and bad input gives nullopt rather than an exception.
 */
#include "store/dataset/sqldatetime.h"

#include "store/paradox/value.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <cstdio>

namespace sw::store::localsql {

std::string formatDate(std::int32_t dayNumber)
{
    const pdx::CivilDate c = pdx::civilFromDayNumber(dayNumber);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

// Expects a non-negative count within one day; hours are not wrapped. The fraction appears only
// when it is not zero: 45296007 gives 12:34:56.007, 45296000 gives 12:34:56.
std::string formatTimeOfDay(std::int64_t ms)
{
    char buf[32];
    if (ms % 1000 != 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60),
                      int(ms / 1000 % 60), int(ms % 1000));
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60));
    return buf;
}

std::string formatTimestamp(double msSinceEpoch)
{
    // Rounding comes before the split, so a value just below a whole second carries over into the
    // time and, if need be, the day.
    const auto total = std::int64_t(std::llround(msSinceEpoch));
    const auto perDay = std::int64_t(pdx::kMsPerDay);
    std::int64_t day = total / perDay;
    std::int64_t ms = total % perDay;
    // Division truncates toward zero, so moments before day 0 need a borrow: -1 splits into day 0
    // and -1 ms, corrected to day -1 at 23:59:59.999.
    if (ms < 0) {
        ms += perDay;
        --day;
    }
    return formatDate(std::int32_t(day)) + " " + formatTimeOfDay(ms);
}

namespace {

// A forward cursor over text it does not own. A failed read leaves the position unchanged, which
// lets callers probe for optional parts.
class TextScanner
{
public:
    explicit TextScanner(std::string_view s) : m_s(s) {}
    bool atEnd() const { return m_pos == m_s.size(); }
    bool take(char c)
    {
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool takeAny(std::string_view set)
    {
        if (m_pos < m_s.size() && set.find(m_s[m_pos]) != std::string_view::npos) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Reads exactly this many ASCII digits; signs, spaces and shorter runs fail.
    std::optional<int> digits(int count)
    {
        if (m_pos + std::size_t(count) > m_s.size())
            return std::nullopt;
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const char c = m_s[m_pos + std::size_t(i)];
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        m_pos += std::size_t(count);
        return v;
    }

private:
    std::string_view m_s;
    std::size_t m_pos = 0;
};

std::optional<std::int32_t> scanDate(TextScanner &in)
{
    const auto y = in.digits(4);
    if (!y || !in.take('-'))
        return std::nullopt;
    const auto m = in.digits(2);
    if (!m || !in.take('-'))
        return std::nullopt;
    const auto d = in.digits(2);
    if (!d || *m < 1 || *m > 12 || *d < 1 || *d > 31 || *y < 1)
        return std::nullopt;
    const std::int32_t day = pdx::dayNumberFromCivil(*y, *m, *d);
    // The range check above lets 31 April through. Converting the day number back exposes it,
    // because no real date returns that month and day.
    const pdx::CivilDate back = pdx::civilFromDayNumber(day);
    if (back.month != *m || back.day != *d)
        return std::nullopt;
    return day;
}

std::optional<std::int64_t> scanTime(TextScanner &in)
{
    const auto h = in.digits(2);
    if (!h || !in.take(':'))
        return std::nullopt;
    const auto mi = in.digits(2);
    if (!mi || *h > 23 || *mi > 59)
        return std::nullopt;
    std::int64_t ms = (std::int64_t(*h) * 60 + *mi) * 60000;
    // Seconds are optional, and a fraction can only follow them: 08:15 alone gives 29700000 ms.
    if (in.take(':')) {
        const auto s = in.digits(2);
        if (!s || *s > 59)
            return std::nullopt;
        ms += std::int64_t(*s) * 1000;
        if (in.take('.')) {
            // Each digit weighs a tenth of the one before, so .5 adds 500 ms and .25 adds 250. A
            // fourth digit stays unread and makes the caller's end check fail.
            int scale = 100;
            int n = 0;
            for (; n < 3; ++n) {
                const auto digit = in.digits(1);
                if (!digit)
                    break;
                ms += std::int64_t(*digit) * scale;
                scale /= 10;
            }
            if (n == 0)
                return std::nullopt;
        }
    }
    return ms;
}

}  // namespace

std::optional<std::int32_t> parseDate(std::string_view s)
{
    TextScanner in(s);
    const auto day = scanDate(in);
    return day && in.atEnd() ? day : std::nullopt;
}

std::optional<std::int64_t> parseTime(std::string_view s)
{
    TextScanner in(s);
    const auto ms = scanTime(in);
    return ms && in.atEnd() ? ms : std::nullopt;
}

std::optional<double> parseTimestamp(std::string_view s)
{
    TextScanner in(s);
    const auto day = scanDate(in);
    if (!day)
        return std::nullopt;
    std::int64_t ms = 0;
    // A date alone means midnight, but a separator must be followed by a time.
    if (!in.atEnd()) {
        if (!in.takeAny(" T"))
            return std::nullopt;
        const auto t = scanTime(in);
        if (!t)
            return std::nullopt;
        ms = *t;
    }
    if (!in.atEnd())
        return std::nullopt;
    return double(*day) * pdx::kMsPerDay + double(ms);
}

// An invalid QDate reports zero for each part and gives 0000-00-00, which parseDate() rejects.
QString dateText(const QDate &date)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QString::fromLatin1(buf);
}

QString timeText(const QTime &time)
{
    return QString::fromStdString(formatTimeOfDay(time.msecsSinceStartOfDay()));
}

}  // namespace sw::store::localsql

/*
 * Builds, converts, renders and compares single field values, and turns calendar dates into day
 * numbers and back. A factory sets the kind and fills one payload member: m_int for Bool, Integer,
 * Date and Time, m_double for Double and Timestamp, m_text for Text, Bcd, Bytes and Blob.
 * Conversions and comparison switch on the kind to pick that member, so the factories and the
 * switches must agree on it. Dates and timestamps are rendered through civilFromDayNumber, the
 * inverse of dayNumberFromCivil.
 */
#include "store/paradox/value.h"

#include <cmath>
#include <cstdio>

namespace sw::pdx {

Value Value::fromBool(bool v)
{
    Value r;
    r.m_kind = Kind::Bool;
    r.m_int = v ? 1 : 0;
    return r;
}

Value Value::fromInt(std::int64_t v)
{
    Value r;
    r.m_kind = Kind::Integer;
    r.m_int = v;
    return r;
}

Value Value::fromDouble(double v)
{
    Value r;
    r.m_kind = Kind::Double;
    r.m_double = v;
    return r;
}

Value Value::fromText(std::string v)
{
    Value r;
    r.m_kind = Kind::Text;
    r.m_text = std::move(v);
    return r;
}

Value Value::fromDate(std::int32_t dayNumber)
{
    Value r;
    r.m_kind = Kind::Date;
    r.m_int = dayNumber;
    return r;
}

Value Value::fromTime(std::int32_t msOfDay)
{
    Value r;
    r.m_kind = Kind::Time;
    r.m_int = msOfDay;
    return r;
}

Value Value::fromTimestamp(double msSinceEpoch)
{
    Value r;
    r.m_kind = Kind::Timestamp;
    r.m_double = msSinceEpoch;
    return r;
}

Value Value::fromBytes(std::vector<std::byte> v)
{
    Value r;
    r.m_kind = Kind::Bytes;
    // The explicit length keeps zero bytes inside the data; m_text is a byte container here, not
    // UTF-8.
    r.m_text.assign(reinterpret_cast<const char *>(v.data()), v.size());
    return r;
}

Value Value::fromBcd(std::string decimalText)
{
    Value r;
    r.m_kind = Kind::Bcd;
    r.m_text = std::move(decimalText);
    return r;
}

Value Value::fromBlob(std::vector<std::byte> v)
{
    Value r;
    r.m_kind = Kind::Blob;
    r.m_text.assign(reinterpret_cast<const char *>(v.data()), v.size());
    return r;
}

bool Value::toBool() const
{
    switch (m_kind) {
    case Kind::Bool:
    case Kind::Integer:
        return m_int != 0;
    case Kind::Double:
        return m_double != 0;
    case Kind::Text:
        // Only these exact spellings count: "yes" and "2" give false, although an Integer 2 gives
        // true.
        return m_text == "1" || m_text == "true" || m_text == "True" || m_text == "TRUE";
    default:
        return false;
    }
}

std::int64_t Value::toInt() const
{
    switch (m_kind) {
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Date:
    case Kind::Time:
        return m_int;
    case Kind::Double:
    case Kind::Timestamp:
        // llround has no defined result for NaN or infinity, hence the guard. Halves round away
        // from zero, so 2.5 gives 3 and -2.5 gives -3.
        return std::isfinite(m_double) ? std::int64_t(std::llround(m_double)) : 0;
    case Kind::Bcd:
    case Kind::Text:
        // strtod reads the leading number and ignores what follows: "-12.50" gives -13, "12abc"
        // gives 12, and text without a number gives 0.
        return std::int64_t(std::llround(std::strtod(m_text.c_str(), nullptr)));
    default:
        return 0;
    }
}

double Value::toDouble() const
{
    switch (m_kind) {
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Date:
    case Kind::Time:
        return double(m_int);
    case Kind::Double:
    case Kind::Timestamp:
        return m_double;
    case Kind::Bcd:
    case Kind::Text:
        return std::strtod(m_text.c_str(), nullptr);
    default:
        return 0;
    }
}

std::string Value::toText() const
{
    char buf[64];
    switch (m_kind) {
    case Kind::Null:
        return {};
    case Kind::Bool:
        return m_int ? "true" : "false";
    case Kind::Integer:
        return std::to_string(m_int);
    case Kind::Double:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3.
        std::snprintf(buf, sizeof buf, "%.15g", m_double);
        return buf;
    case Kind::Date: {
        const CivilDate c = civilFromDayNumber(std::int32_t(m_int));
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
        return buf;
    }
    case Kind::Time:
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", int(m_int / 3600000), int(m_int / 60000 % 60),
                      int(m_int / 1000 % 60), int(m_int % 1000));
        return buf;
    case Kind::Timestamp: {
        // floor, not truncation, keeps the time of day non-negative before the epoch: -1 ms
        // becomes day -1 with 86399999 ms, shown as 23:59:59.999.
        const double days = std::floor(m_double / kMsPerDay);
        const auto ms = std::int64_t(m_double - days * kMsPerDay);
        const CivilDate c = civilFromDayNumber(std::int32_t(days));
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", c.year, c.month, c.day,
                      int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000));
        return buf;
    }
    case Kind::Text:
    case Kind::Bcd:
    case Kind::Bytes:
    case Kind::Blob:
        return m_text;
    }
    return {};
}

std::vector<std::byte> Value::bytes() const
{
    const auto *p = reinterpret_cast<const std::byte *>(m_text.data());
    return {p, p + m_text.size()};
}

bool Value::operator==(const Value &o) const
{
    // No conversion takes place, so Integer 1 and Double 1.0 differ. Bcd compares as text, so
    // "1.5" and "1.50" differ too.
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Double:
    case Kind::Timestamp:
        return m_double == o.m_double;
    case Kind::Text:
    case Kind::Bcd:
    case Kind::Bytes:
    case Kind::Blob:
        return m_text == o.m_text;
    default:
        return m_int == o.m_int;
    }
}

// Days-from-civil in the style of H. Hinnant's public-domain algorithms, shifted to
// the Paradox epoch.
std::int32_t dayNumberFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    const std::int64_t y = std::int64_t(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so 399 is subtracted first to round negative years down; yoe
    // then stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // Days before the month, counted from March: mp 1 (April) gives 155 / 5 = 31, mp 2 (May) gives
    // 308 / 5 = 61.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    const std::int64_t unixDays = era * 146097 + doe - 719468;
    return std::int32_t(unixDays + kUnixEpochDayNumber);
}

CivilDate civilFromDayNumber(std::int32_t dayNumber)
{
    const std::int64_t z = std::int64_t(dayNumber) - kUnixEpochDayNumber + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. On the last day of an era, doe
    // 146096, the final term makes it 145999 / 365 = 399 rather than 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {int(y), m, d};
}

}  // namespace sw::pdx

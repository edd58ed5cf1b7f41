#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sw::pdx {

// One field value as the engine hands it out and takes it in. Text is UTF-8; the
// engine converts to and from the table's code page. Dates are day numbers with
// 0001-01-01 = 1 (proleptic Gregorian), times are milliseconds since midnight,
// timestamps milliseconds since 0000-12-31 00:00 (day number * 86,400,000 + ms).
// BCD values travel as decimal text ("-12.50") so no precision is lost.
class Value
{
public:
    enum class Kind { Null, Bool, Integer, Double, Text, Date, Time, Timestamp, Bytes, Bcd, Blob };

    Value() = default;
    static Value null() { return {}; }
    static Value fromBool(bool v);
    static Value fromInt(std::int64_t v);
    static Value fromDouble(double v);
    static Value fromText(std::string v);
    static Value fromDate(std::int32_t dayNumber);
    static Value fromTime(std::int32_t msOfDay);
    static Value fromTimestamp(double msSinceEpoch);
    static Value fromBytes(std::vector<std::byte> v);
    static Value fromBcd(std::string decimalText);
    static Value fromBlob(std::vector<std::byte> v);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    // Accessors convert between the numeric kinds; asking a null or an unrelated kind
    // gives 0, false or an empty result (the dataset layer maps this to "empty").
    bool toBool() const;
    std::int64_t toInt() const;
    double toDouble() const;
    // Text of a Text or Bcd value; other kinds are rendered (numbers in C locale,
    // dates ISO 8601) so a caller can always show something.
    std::string toText() const;
    const std::string &text() const { return m_text; }
    std::int32_t dayNumber() const { return std::int32_t(m_int); }
    std::int32_t msOfDay() const { return std::int32_t(m_int); }
    double timestampMs() const { return m_double; }
    // Bytes of a Bytes or Blob value.
    std::vector<std::byte> bytes() const;

    bool operator==(const Value &other) const;

private:
    Kind m_kind = Kind::Null;
    std::int64_t m_int = 0;
    double m_double = 0;
    std::string m_text;  // text, BCD digits, or raw bytes of Bytes/Blob
};

struct CivilDate {
    int year;
    int month;
    int day;
};

// Day numbers in the Paradox epoch (0001-01-01 = 1). Valid for any year the int32
// range covers; years before 1 are proleptic.
std::int32_t dayNumberFromCivil(int year, int month, int day);
CivilDate civilFromDayNumber(std::int32_t dayNumber);
constexpr std::int32_t kUnixEpochDayNumber = 719163;  // 1970-01-01
constexpr double kMsPerDay = 86400000.0;

using Row = std::vector<Value>;

// One field's new value, for an update that changes only some fields.
struct FieldChange {
    int field = -1;  // 0-based
    Value value;
};
using FieldChanges = std::vector<FieldChange>;

}  // namespace sw::pdx

#pragma once

// The JSON table-dump contract shared by every reader that dumps a Paradox table (the
// engine's dumpJson behind `swtable dump --json`, and the pxlib bridge of the tests):
// one writer with one fixed layout and the canonical text of every value, so two dumps
// of the same table are byte-for-byte equal when the readers agree. Header-only; needs
// libsodium for SHA-256.
//
// Layout: the top-level object and the arrays directly inside it put one element per
// line (two-space indent); anything deeper is written on one line with ", " and ": ".
//
// Value forms (all produced by the functions below):
//   date       "YYYY-MM-DD" (day 1 = 0001-01-01, proleptic Gregorian)
//   time       "HH:MM:SS" or "HH:MM:SS.mmm" (milliseconds only when non-zero)
//   timestamp  "YYYY-MM-DDTHH:MM:SS" or with ".mmm", rounded to the millisecond
//   number     shortest text that reads back as the same double; NaN/inf as null
//   decimal    "-"? digits, then "." and exactly `decimals` digits when decimals > 0
//   bytes      lower-case hex of every byte
//   blob       {"length": n, "sha256": "<lower-case hex>"}

#include <sodium.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sw::tabledump {

inline constexpr std::int64_t kMsPerDay = 86'400'000;
// Day number of 1970-01-01 when 0001-01-01 is day 1.
inline constexpr std::int64_t kUnixEpochDay = 719'163;

// "3.0", "3.5", "4.0", "5.0" or "7.0" for the file-version byte at header offset 0x39;
// nullopt for a byte no Paradox level uses.
inline std::optional<std::string_view> levelFromVersionByte(int versionByte)
{
    if (versionByte == 3)
        return "3.0";
    if (versionByte == 4)
        return "3.5";
    if (versionByte >= 5 && versionByte <= 9)
        return "4.0";
    if (versionByte == 10 || versionByte == 11)
        return "5.0";
    if (versionByte == 12)
        return "7.0";
    return std::nullopt;
}

namespace detail {

struct CivilDate
{
    std::int64_t year;
    int month;
    int day;
};

// Howard Hinnant's days-to-civil algorithm, exact over the whole int64 day range the
// callers can produce (the year may be zero or negative before 0001-01-01).
inline CivilDate civilFromUnixDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

inline void appendPadded(std::string &out, std::int64_t value, int width)
{
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char buffer[24];
    const int length = std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
    out.append(buffer, static_cast<std::size_t>(length));
}

inline void appendTimeOfDay(std::string &out, std::int64_t msOfDay)
{
    appendPadded(out, msOfDay / 3'600'000, 2);
    out += ':';
    appendPadded(out, msOfDay / 60'000 % 60, 2);
    out += ':';
    appendPadded(out, msOfDay / 1000 % 60, 2);
    if (msOfDay % 1000 != 0) {
        out += '.';
        appendPadded(out, msOfDay % 1000, 3);
    }
}

// Length of the valid UTF-8 sequence starting at `text[i]`, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF count as invalid).
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF
        || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace detail

// `day` counts from 0001-01-01 = 1, as Paradox dates (and the date part of timestamps) do.
inline std::string formatDate(std::int64_t day)
{
    const detail::CivilDate civil = detail::civilFromUnixDays(day - kUnixEpochDay);
    std::string out;
    detail::appendPadded(out, civil.year, 4);
    out += '-';
    detail::appendPadded(out, civil.month, 2);
    out += '-';
    detail::appendPadded(out, civil.day, 2);
    return out;
}

// `msOfDay` is milliseconds since midnight, as Paradox Time fields hold them.
inline std::string formatTime(std::int64_t msOfDay)
{
    std::string out;
    detail::appendTimeOfDay(out, msOfDay);
    return out;
}

// `ms` is milliseconds since 0000-12-31 00:00 (the Paradox timestamp double); fractions
// of a millisecond are rounded to the nearest millisecond.
inline std::string formatTimestamp(double ms)
{
    const auto whole = static_cast<std::int64_t>(std::llround(ms));
    std::int64_t day = whole / kMsPerDay;
    std::int64_t msOfDay = whole % kMsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --day;
    }
    std::string out = formatDate(day);
    out += 'T';
    detail::appendTimeOfDay(out, msOfDay);
    return out;
}

// Shortest representation that reads back as the same double; "null" when not finite,
// because JSON has no NaN or infinity.
inline std::string formatNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Brings a plain decimal text (optional sign, digits, at most one '.' or ',') to the
// canonical form with exactly `decimals` fraction digits: leading zeros dropped (one
// stays before the point), missing fraction digits padded with zeros, and a zero value
// never carries a sign. nullopt when the text is no plain decimal, or when it has
// non-zero digits beyond `decimals` (those would be lost).
inline std::optional<std::string> canonicalDecimal(std::string_view text, int decimals)
{
    if (decimals < 0 || text.empty())
        return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    std::string integer;
    std::string fraction;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            seenDigit = true;
            (seenPoint ? fraction : integer) += c;
        } else if ((c == '.' || c == ',') && !seenPoint) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit)
        return std::nullopt;
    while (fraction.size() > static_cast<std::size_t>(decimals)) {
        if (fraction.back() != '0')
            return std::nullopt;
        fraction.pop_back();
    }
    fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    const std::size_t firstNonZero = integer.find_first_not_of('0');
    integer = firstNonZero == std::string::npos ? "0" : integer.substr(firstNonZero);
    const bool zero = integer == "0" && fraction.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (negative && !zero)
        out += '-';
    out += integer;
    if (decimals > 0) {
        out += '.';
        out += fraction;
    }
    return out;
}

inline std::string hexLower(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

inline std::string sha256Hex(std::span<const std::uint8_t> bytes)
{
    // sodium_init() is idempotent and thread-safe; the hash itself needs no state.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return hexLower(digest);
}

// A JSON string literal for UTF-8 text: quotes, backslashes and control characters are
// escaped, every other valid UTF-8 sequence passes through unchanged, and each byte
// that is not part of a valid sequence becomes U+FFFD, so the output is always valid
// JSON whatever a damaged table holds.
inline std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = detail::utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

// Streaming writer with the dump layout described at the top of this file. Callers
// pair every begin with its end and give a key before each value inside an object;
// the writer does not check the nesting, it only places separators and line breaks.
class JsonWriter
{
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(std::string_view name)
    {
        separate();
        m_text += quoted(name);
        m_text += ": ";
        m_afterKey = true;
    }

    void null() { raw("null"); }
    void boolean(bool value) { raw(value ? "true" : "false"); }
    void integer(std::int64_t value) { raw(std::to_string(value)); }
    void number(double value) { raw(formatNumber(value)); }
    void string(std::string_view utf8) { raw(quoted(utf8)); }

    // Writes already formed JSON text (a number literal such as 7.0, or a nested value).
    void raw(std::string_view json)
    {
        separate();
        m_text += json;
    }

    void blob(std::span<const std::uint8_t> bytes)
    {
        beginObject();
        key("length");
        integer(static_cast<std::int64_t>(bytes.size()));
        key("sha256");
        string(sha256Hex(bytes));
        endObject();
    }

    // The document; ends with a line break once the outermost container is closed.
    const std::string &text() const { return m_text; }

    // Hands over the text written since the last take, for callers that stream a large
    // document; the layout state is kept, so writing simply continues.
    std::string take() { return std::exchange(m_text, {}); }

private:
    struct Level
    {
        bool empty = true;
    };

    bool breaksLines(std::size_t depth) const { return depth <= 2; }

    void separate()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_levels.empty())
            return;
        Level &level = m_levels.back();
        if (!level.empty)
            m_text += breaksLines(m_levels.size()) ? "," : ", ";
        if (breaksLines(m_levels.size()))
            newLine(m_levels.size());
        level.empty = false;
    }

    void open(char bracket)
    {
        separate();
        m_text += bracket;
        m_levels.push_back({});
    }

    void close(char bracket)
    {
        const bool wasEmpty = m_levels.back().empty;
        m_levels.pop_back();
        if (!wasEmpty && breaksLines(m_levels.size() + 1))
            newLine(m_levels.size());
        m_text += bracket;
        if (m_levels.empty())
            m_text += '\n';
    }

    void newLine(std::size_t depth)
    {
        m_text += '\n';
        m_text.append(depth * 2, ' ');
    }

    std::string m_text;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
};

} // namespace sw::tabledump

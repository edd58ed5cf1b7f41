/*
 * Turns Value objects into the fixed-width bytes of a record field and back. encodeField clears
 * the field and switches on its type; numbers pass through integerOf, doubleOf or encodeBcd, and a
 * value that does not fit ends in invalid(), which raises TableError. decodeField goes the other
 * way and answers odd bytes with null or raw bytes instead of an error. Both directions rest on
 * all-zero bytes meaning NULL, so the integer range checks refuse the one value whose encoding
 * would be all zeros. Nothing is kept between calls.
 */
#include "store/paradox/codec.h"

#include "store/paradox/codepage.h"
#include "store/paradox/error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace sw::pdx {

namespace {

// Being [[noreturn]], it can close the default cases of integerOf and doubleOf, which have no
// value to return there.
[[noreturn]] void invalid(const std::string &field, const std::string &what)
{
    throw TableError(TableError::Kind::Invalid, "field " + field + ": " + what);
}

bool parseNumber(const std::string &text, double &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // Spaces after the number are accepted, anything else is not: "12 " gives 12, while "12x"
    // stops at the x and fails the test below.
    while (end && *end == ' ')
        ++end;
    return end && *end == '\0';
}

std::int64_t integerOf(const Value &v, const std::string &field)
{
    switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Integer:
        return v.toInt();
    case Value::Kind::Double:
    case Value::Kind::Bcd: {
        const double d = v.toDouble();
        // A fraction is refused rather than cut off: 3.0 is stored as 3, 2.5 raises Invalid.
        if (!std::isfinite(d) || d != std::floor(d))
            invalid(field, "needs a whole number");
        return std::int64_t(d);
    }
    case Value::Kind::Text: {
        double d = 0;
        if (!parseNumber(v.text(), d) || d != std::floor(d))
            invalid(field, "'" + v.text() + "' is not a whole number");
        return std::int64_t(d);
    }
    default:
        invalid(field, "cannot store this kind of value in an integer field");
    }
}

double doubleOf(const Value &v, const std::string &field)
{
    switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double:
    case Value::Kind::Bcd:
        return v.toDouble();
    case Value::Kind::Text: {
        double d = 0;
        if (!parseNumber(v.text(), d))
            invalid(field, "'" + v.text() + "' is not a number");
        return d;
    }
    default:
        invalid(field, "cannot store this kind of value in a number field");
    }
}

// Needs the 17 bytes that decodeField checks for. The decimal point is placed by the decimals
// argument; the count in the low bits of the head byte is not read. With decimals = 2, digits
// ending in 0012345 come out as "123.45".
std::string decodeBcd(std::uint8_t decimals, std::span<const std::byte> in)
{
    const auto head = std::uint8_t(in[0]);
    const bool positive = head & 0x80;
    std::string digits;
    digits.reserve(32);
    for (int i = 0; i < 32; ++i) {
        const auto b = std::uint8_t(in[1 + i / 2]);
        int nibble = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
        // Negative numbers hold 15 minus each digit, which makes memcmp put the larger magnitude
        // first; this undoes it.
        if (!positive)
            nibble = 15 - nibble;
        // Nibbles above 9 are not written by encodeBcd. They are shown as 9, so the result still
        // consists of digits whatever the bytes hold.
        digits.push_back(char('0' + std::min(nibble, 9)));
    }
    const int d = std::min<int>(decimals, 32);
    std::string whole = digits.substr(0, std::size_t(32 - d));
    const std::string frac = digits.substr(std::size_t(32 - d));
    const auto firstNonZero = whole.find_first_not_of('0');
    // The whole part keeps at least one digit, so half with two decimals reads "0.50" and not
    // ".50".
    whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
    std::string out = whole;
    if (d > 0)
        out += "." + frac;
    // A number whose digits are all zero gets no minus sign, even if its sign bit says negative.
    if (!positive && out.find_first_not_of("0.") != std::string::npos)
        out.insert(out.begin(), '-');
    return out;
}

// Text and Bcd values are worked on as decimal digits from start to end, so they do not lose
// precision in a double; other kinds are first printed with the field's decimals. out must hold 17
// bytes.
void encodeBcd(std::uint8_t decimals, const Value &value, std::span<std::byte> out, const std::string &field)
{
    std::string text;
    if (value.kind() == Value::Kind::Bcd || value.kind() == Value::Kind::Text) {
        text = value.text();
    } else {
        const double d = doubleOf(value, field);
        char buf[80];
        // An infinity prints as letters and is refused by the digit loop below. With up to 32
        // decimals, a number too long for buf still leaves more than 32 digits after the cut and
        // fails the size check.
        std::snprintf(buf, sizeof buf, "%.*f", int(decimals), d);
        text = buf;
    }
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string whole, frac;
    bool dot = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            (dot ? frac : whole).push_back(c);
        else if (c == '.' && !dot)
            dot = true;
        else
            invalid(field, "'" + text + "' is not a decimal number");
    }
    if (whole.empty() && frac.empty())
        invalid(field, "'" + text + "' is not a decimal number");
    // Round half away from zero to the field's decimals.
    bool roundUp = frac.size() > decimals && frac[decimals] >= '5';
    // Cuts or pads the fraction to exactly the field's decimals. roundUp has to be worked out
    // before this, because it looks at the first digit that is cut: "1.25" with one decimal sees
    // the 5 and becomes 1.3.
    frac.resize(decimals, '0');
    std::string digits = whole + frac;
    if (roundUp) {
        // Carries through trailing nines. "9.96" with one decimal has the digits 99 and rounds up:
        // both turn to 0, k runs below 0, and a 1 goes in front, giving 100, that is 10.0.
        int k = int(digits.size()) - 1;
        while (k >= 0 && digits[std::size_t(k)] == '9')
            digits[std::size_t(k--)] = '0';
        if (k >= 0)
            ++digits[std::size_t(k)];
        else
            digits.insert(digits.begin(), '1');
    }
    const auto nz = digits.find_first_not_of('0');
    digits = nz == std::string::npos ? std::string() : digits.substr(nz);
    // Leading zeros are gone by now, so they do not count towards the 32 digits.
    if (digits.size() > 32)
        invalid(field, "'" + text + "' has too many digits for a BCD field");
    // A value that rounds to zero, such as "-0.004" with two decimals, is stored as positive zero,
    // so zero has one encoding.
    if (digits.empty())
        negative = false;
    digits.insert(0, 32 - digits.size(), '0');
    // Bit 0x80 is set for positive numbers so that they sort after negative ones. For -1.3 with
    // one decimal the head is 0x41, the leading zeros become 0xFF bytes and the last byte is 0xEC
    // (15-1, 15-3).
    out[0] = std::byte((negative ? 0x40 : 0xC0) | decimals);
    for (int k = 0; k < 16; ++k) {
        int hi = digits[std::size_t(2 * k)] - '0';
        int lo = digits[std::size_t(2 * k + 1)] - '0';
        if (negative) {
            hi = 15 - hi;
            lo = 15 - lo;
        }
        out[std::size_t(1 + k)] = std::byte((hi << 4) | lo);
    }
}

}  // namespace

// An empty span also counts as all zero, so decodeField returns null for it before the Logical
// case reads in[0].
bool isAllZero(std::span<const std::byte> bytes)
{
    for (std::byte b : bytes)
        if (b != std::byte{0})
            return false;
    return true;
}

// Setting the top bit lifts non-negative numbers above negative ones, and inverting the negative
// ones reverses their order by magnitude. 1.0 (0x3FF0...) becomes 0xBFF0..., -1.0 (0xBFF0...)
// becomes 0x400FFF..., and -2.0 becomes 0x3FFFFF..., just below it.
void encodeDouble(double v, std::byte *out)
{
    if (v == 0)
        v = 0;  // -0.0 stores as +0.0 so equal values have equal bytes
    std::uint64_t u = std::bit_cast<std::uint64_t>(v);
    if (v >= 0)
        u |= 0x8000000000000000ull;
    else
        u = ~u;
    for (int i = 0; i < 8; ++i)
        out[i] = std::byte((u >> (56 - 8 * i)) & 0xFF);
}

double decodeDouble(const std::byte *in)
{
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u = (u << 8) | std::uint64_t(in[i]);
    // A set top bit marks a number that was not negative, so that bit alone is cleared; otherwise
    // all the bits were inverted and are inverted back.
    if (u & 0x8000000000000000ull)
        u &= ~0x8000000000000000ull;
    else
        u = ~u;
    return std::bit_cast<double>(u);
}

Value decodeField(FieldType type, std::uint8_t sizeByte, std::span<const std::byte> in, const CodePage *codePage)
{
    // Bcd comes before the all-zero test because its NULL is told by the missing 0x40 flag,
    // whatever the other bytes hold.
    if (type == FieldType::Bcd) {
        if (in.size() < std::size_t(kBcdByteSize) || !(std::uint8_t(in[0]) & 0x40))
            return {};
        return Value::fromBcd(decodeBcd(sizeByte, in));
    }
    if (isAllZero(in))
        return {};
    switch (type) {
    case FieldType::Alpha:
        return codePage ? Value::fromText(codePage->toUtf8(in)) : Value::fromBytes({in.begin(), in.end()});
    case FieldType::Short:
        // Here and in the cases below, a field whose width does not fit its type is handed back as
        // raw bytes, so the fixed-width decoders do not read past the span.
        return in.size() == 2 ? Value::fromInt(decodeShort(in.data())) : Value::fromBytes({in.begin(), in.end()});
    case FieldType::Long:
    case FieldType::AutoInc:
        return in.size() == 4 ? Value::fromInt(decodeLong(in.data())) : Value::fromBytes({in.begin(), in.end()});
    case FieldType::Date:
        return in.size() == 4 ? Value::fromDate(decodeLong(in.data())) : Value::fromBytes({in.begin(), in.end()});
    case FieldType::Time:
        return in.size() == 4 ? Value::fromTime(decodeLong(in.data())) : Value::fromBytes({in.begin(), in.end()});
    case FieldType::Number:
    case FieldType::Money:
        return in.size() == 8 ? Value::fromDouble(decodeDouble(in.data())) : Value::fromBytes({in.begin(), in.end()});
    case FieldType::Timestamp:
        return in.size() == 8 ? Value::fromTimestamp(decodeDouble(in.data())) : Value::fromBytes({in.begin(), in.end()});
    case FieldType::Logical:
        // Bit 0 alone decides: 0x80 is false and 0x81 is true.
        return Value::fromBool(std::uint8_t(in[0]) & 0x01);
    default:
        return Value::fromBytes({in.begin(), in.end()});
    }
}

void encodeField(FieldType type, std::uint8_t sizeByte, const Value &value, std::span<std::byte> out,
                 const CodePage *codePage, const std::string &field)
{
    // Clearing first stores NULL for the early return below and leaves the NUL padding behind text
    // or bytes shorter than the field.
    std::memset(out.data(), 0, out.size());
    if (value.isNull())
        return;
    switch (type) {
    case FieldType::Alpha: {
        // ASCII text is the same bytes in every code page: stored as it is, without
        // the two strings the general path builds.
        if (value.kind() == Value::Kind::Text) {
            const std::string &ascii = value.text();
            if (std::all_of(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                std::memcpy(out.data(), ascii.data(), std::min(ascii.size(), out.size()));
                return;
            }
        }
        std::string text = value.toText();
        // fromUtf8 does the cutting here because it knows where characters end; the min below
        // matters when there is no code page.
        if (codePage)
            text = codePage->fromUtf8(text, out.size());
        const std::size_t n = std::min(text.size(), out.size());
        std::memcpy(out.data(), text.data(), n);
        return;
    }
    case FieldType::Short: {
        const std::int64_t v = integerOf(value, field);
        // -32768 is left out because flipping its top bit gives 0x0000, which would read back as
        // NULL.
        if (v < -32767 || v > 32767)
            invalid(field, std::to_string(v) + " is outside the Short range -32767..32767");
        encodeShort(std::int16_t(v), out.data());
        return;
    }
    case FieldType::Long:
    case FieldType::AutoInc: {
        const std::int64_t v = integerOf(value, field);
        // -2147483648 would likewise encode to four zero bytes and read back as NULL.
        if (v < -2147483647LL || v > 2147483647LL)
            invalid(field, std::to_string(v) + " is outside the Long range");
        encodeLong(std::int32_t(v), out.data());
        return;
    }
    case FieldType::Date: {
        std::int64_t day = 0;
        if (value.kind() == Value::Kind::Date)
            day = value.dayNumber();
        else if (value.kind() == Value::Kind::Timestamp)
            day = std::int64_t(std::floor(value.timestampMs() / kMsPerDay));
        else if (value.kind() == Value::Kind::Integer)
            day = value.toInt();
        else
            invalid(field, "needs a date");
        if (day < -2147483647LL || day > 2147483647LL || day == 0)
            invalid(field, "date out of range");
        encodeLong(std::int32_t(day), out.data());
        return;
    }
    case FieldType::Time: {
        std::int64_t ms = 0;
        // An Integer is taken as milliseconds since midnight.
        if (value.kind() == Value::Kind::Time || value.kind() == Value::Kind::Integer)
            ms = value.toInt();
        else if (value.kind() == Value::Kind::Timestamp) {
            const double t = value.timestampMs();
            // Taking the floor keeps the remainder at or above zero for negative timestamps: -1 ms
            // lies in day -1 and gives 86399999.
            ms = std::int64_t(t - std::floor(t / kMsPerDay) * kMsPerDay);
        } else
            invalid(field, "needs a time of day");
        if (ms < 0 || ms >= 86400000)
            invalid(field, "time of day out of range");
        encodeLong(std::int32_t(ms), out.data());
        return;
    }
    case FieldType::Number:
    case FieldType::Money: {
        const double d = doubleOf(value, field);
        if (!std::isfinite(d))
            invalid(field, "needs a finite number");
        encodeDouble(d, out.data());
        return;
    }
    case FieldType::Timestamp: {
        double ms = 0;
        if (value.kind() == Value::Kind::Timestamp)
            ms = value.timestampMs();
        else if (value.kind() == Value::Kind::Date)
            ms = double(value.dayNumber()) * kMsPerDay;
        else
            invalid(field, "needs a date and time");
        if (!std::isfinite(ms))
            invalid(field, "timestamp out of range");
        encodeDouble(ms, out.data());
        return;
    }
    case FieldType::Logical:
        if (value.kind() == Value::Kind::Text && !value.text().empty() && value.text() != "0"
            && value.text() != "1" && value.text() != "true" && value.text() != "false")
            invalid(field, "'" + value.text() + "' is not true or false");
        // False is 0x80 and not 0, which keeps it apart from NULL.
        out[0] = std::byte(value.toBool() ? 0x81 : 0x80);
        return;
    case FieldType::Bcd:
        encodeBcd(sizeByte, value, out, field);
        return;
    default: {
        // Bytes and Blob values are copied unconverted; other kinds are stored as their text. What
        // exceeds the field is cut off.
        const std::string &raw = value.kind() == Value::Kind::Bytes || value.kind() == Value::Kind::Blob
            ? value.text()
            : value.toText();
        std::memcpy(out.data(), raw.data(), std::min(raw.size(), out.size()));
        return;
    }
    }
}

}  // namespace sw::pdx

/*
 * Writes Paradox tables through pxlib and reads them back as JSON or as scan totals. A Writer
 * checks the table layout, encodes each row into one reused record buffer and hands it to pxlib,
 * whose .DB output stays in memory until finish() builds the .PX, closes the document and so saves
 * the .DB. The order is constructor, then append() per row, then finish(); a Writer destroyed
 * without finish() leaves no .DB behind. Dumping runs in a forked child that sends its result
 * through a pipe, while scanning runs in the calling process. Both readers share openTable() and
 * readRecord(), and pxlib's messages are gathered per document for the exceptions thrown on
 * failure.
 */
#include "tests/store/pxlib/pxlibbridge.h"

#include "tools/paradoxjson/jsonvalues.h"

// paradox.h declares its functions without C linkage for C++ callers.
extern "C" {
#include <paradox.h>
}

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <span>

namespace pxbridge {

namespace {

namespace td = sw::tabledump;

// pxlib's Julian serial day of 0000-12-31, the day before the first Paradox date.
constexpr long kSdnOfParadoxDayZero = 1721425;
// Block unit of the .MB file: finish() pads the file up to a multiple of it, and attachBlobFile()
// tests for that multiple.
constexpr std::size_t kMbUnit = 4096;
// Written in front of every Graphic value: marker, then the picture length.
constexpr std::array<std::uint8_t, 4> kGraphicMarker{0x01, 0x00, 0x00, 0x01};
// Four marker bytes plus a four-byte little-endian length. The reader strips the same number of
// bytes that the writer puts in front.
constexpr std::size_t kGraphicPrefixSize = 8;

// Ties a field's type letter to pxlib's type code and to its width in the record. For BCD the
// width is fixed at 17 although the field also carries a size, because that size counts decimals
// and not bytes.
struct TypeInfo
{
    char letter;
    int code;
    int recordBytes; // 0: taken from the size byte
};

// The single source for both directions: the writer looks up by letter, the reader by code. A type
// added here also needs a case in encode() and writeValue(), whose default branches treat it as
// unknown or as a blob.
constexpr std::array<TypeInfo, 17> kTypes{{
    {'A', pxfAlpha, 0},        {'D', pxfDate, 4},     {'S', pxfShort, 2},       {'I', pxfLong, 4},
    {'$', pxfCurrency, 8},     {'N', pxfNumber, 8},   {'L', pxfLogical, 1},     {'M', pxfMemoBLOb, 0},
    {'B', pxfBLOb, 0},         {'F', pxfFmtMemoBLOb, 0}, {'O', pxfOLE, 0},      {'G', pxfGraphic, 0},
    {'T', pxfTime, 4},         {'@', pxfTimestamp, 8}, {'+', pxfAutoInc, 4},    {'#', pxfBCD, 17},
    {'Y', pxfBytes, 0},
}};

// Returns a pointer into the constant table, or null for an unknown letter. The Writer constructor
// rejects null, so later lookups of the same fields can dereference the result directly.
const TypeInfo *typeByLetter(char letter)
{
    for (const TypeInfo &info : kTypes) {
        if (info.letter == letter)
            return &info;
    }
    return nullptr;
}

// Reverse lookup for tables read from disk. Null means that the header holds a code outside the
// table, which openTable() turns into an error.
const TypeInfo *typeByCode(int code)
{
    for (const TypeInfo &info : kTypes) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

// These types keep a ten-byte reference at the end of their record slot, and their data may sit in
// the .MB. Having such a field decides whether an .MB is created or looked for.
bool isBlobType(char letter)
{
    return letter == 'M' || letter == 'B' || letter == 'F' || letter == 'O' || letter == 'G';
}

// pxlib reports through a callback; the messages are kept per document and go into the
// Error raised by the call that failed.
struct Messages
{
    std::string text;
};

// Matches pxlib's error callback; `data` is the Messages pointer that was given to PX_new3.
// Several messages are joined in order of arrival, so a warning "a" followed by an error "b" gives
// "warning: a; b".
void collectMessage(pxdoc_t *, int type, const char *message, void *data)
{
    auto *messages = static_cast<Messages *>(data);
    if (!messages || !message)
        return;
    if (!messages->text.empty())
        messages->text += "; ";
    if (type == PX_Warning)
        messages->text += "warning: ";
    messages->text += message;
}

// Lets unique_ptr release a document through PX_delete, which also closes the stream when the
// document has been told to own it.
struct DocDeleter
{
    void operator()(pxdoc_t *doc) const { PX_delete(doc); }
};
using DocPtr = std::unique_ptr<pxdoc_t, DocDeleter>;

// pxlib keeps the address of `messages` for its callback, so the object must neither move nor be
// destroyed before the returned document is.
DocPtr newDoc(Messages &messages)
{
    DocPtr doc(PX_new3(collectMessage, nullptr, nullptr, nullptr, &messages));
    if (!doc)
        throw Error("pxlib could not allocate a document");
    return doc;
}

// Adds what pxlib reported, if anything, in the form "could not open x.db (pxlib: reason)". The
// text covers everything collected since the document was made or the messages were last cleared.
[[noreturn]] void fail(const std::string &what, const Messages &messages)
{
    throw Error(messages.text.empty() ? what : what + " (pxlib: " + messages.text + ")");
}

// Builds the encoding name that iconv expects from the header's number, so 437 becomes "CP437".
// Whether iconv knows the name shows only when a Converter is constructed.
std::string codePageEncoding(int codePage)
{
    return "CP" + std::to_string(codePage);
}

// iconv between the table's code page and UTF-8.
class Converter
{
public:
    Converter(const std::string &to, const std::string &from)
        : m_description(from + " to " + to)
    {
        m_cd = iconv_open(to.c_str(), from.c_str());
        // iconv_open reports failure as -1 and not as null. Throwing from the constructor also
        // means that the destructor does not run, so iconv_close never gets the invalid handle.
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw Error("no conversion from " + m_description);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Strict: raises on input the target cannot represent. Lenient: each byte that cannot
    // be converted becomes U+FFFD (only for conversions to UTF-8).
    std::string convert(std::string_view input, bool lenient) const
    {
        std::string out;
        // Puts the descriptor back into its initial state, because an earlier call that threw may
        // have left it in the middle of a sequence. One Converter is reused for many values.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // iconv's signature takes a non-const input pointer, although it only advances the pointer
        // and does not write to the input.
        char *in = const_cast<char *>(input.data());
        std::size_t inLeft = input.size();
        std::array<char, 1024> chunk{};
        while (inLeft > 0) {
            char *outPtr = chunk.data();
            std::size_t outLeft = chunk.size();
            const std::size_t result = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            // Output produced before an error is valid and must be kept, so it is appended before
            // the result is examined.
            out.append(chunk.data(), chunk.size() - outLeft);
            if (result != static_cast<std::size_t>(-1))
                continue;
            // The chunk was full, not the input bad. iconv has already advanced `in`, so the next
            // round continues there with an empty chunk.
            if (errno == E2BIG)
                continue;
            if (!lenient)
                throw Error("text cannot be converted from " + m_description);
            // The three bytes of U+FFFD in UTF-8. Exactly one input byte is then skipped, so "a",
            // a bad byte and "b" become "a", U+FFFD and "b". A sequence cut off at the end of the
            // input takes the same path, which also guarantees that the loop ends.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        // A call without input flushes what the descriptor still holds, such as the closing shift
        // sequence of a stateful encoding.
        char *outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(chunk.data(), chunk.size() - outLeft);
        return out;
    }

private:
    iconv_t m_cd;
    std::string m_description;
};

// Replaces the extension and follows the letter case of the first letter after the dot:
// "orders.db" with ".PX" gives "orders.px", "ORDERS.DB" gives "ORDERS.PX". A path without an
// extension gets the upper-case form.
std::filesystem::path siblingPath(const std::filesystem::path &dbPath, std::string_view upperExtension)
{
    const std::string extension = dbPath.extension().string();
    const bool lower = extension.size() > 1 && std::islower(static_cast<unsigned char>(extension[1]));
    std::string wanted(upperExtension);
    if (lower)
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    std::filesystem::path sibling = dbPath;
    sibling.replace_extension(wanted);
    return sibling;
}

// The .MB of a table: the sibling in the .DB's letter case, else in either case.
std::optional<std::filesystem::path> findBlobFile(const std::filesystem::path &dbPath)
{
    std::filesystem::path upper = dbPath;
    std::filesystem::path lower = dbPath;
    upper.replace_extension(".MB");
    lower.replace_extension(".mb");
    // The order matters where file names are case-sensitive and both spellings exist: the one in
    // the .DB's own case wins.
    for (const std::filesystem::path &candidate : {siblingPath(dbPath, ".MB"), upper, lower}) {
        if (std::filesystem::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// The general test for a blank field, which Paradox stores as zero bytes. It is also true for a
// size of zero.
bool allZero(const char *data, std::size_t size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

std::uint32_t readLe32(const char *data)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    // The top byte is widened to unsigned before the shift, because shifting a value of 128 or
    // more by 24 would overflow a signed int. The bytes 2C 01 00 00 give 300.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Row numbers in messages count from zero, as they come straight from the writer's row counter.
std::string fieldLabel(const Field &field, std::uint64_t row)
{
    return "field " + field.name + " of row " + std::to_string(row);
}

// Checks the date before it is turned into a day number, since the result of the conversion no
// longer shows whether its input was a real date.
bool validDate(const Date &date)
{
    static constexpr std::array<int, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1)
        return false;
    // Gregorian rule: 2000 is a leap year, 1900 is not. The table holds 29 for February, which is
    // lowered to 28 in other years. The month was range-checked above, so the index stays within
    // the table.
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    const int days = date.month == 2 && !leap ? 28 : kDays[static_cast<std::size_t>(date.month - 1)];
    return date.day <= days;
}

// Accepts 00:00:00.000 to 23:59:59.999; a leap second written as 60 is refused.
bool validTime(const Time &time)
{
    return time.hour >= 0 && time.hour < 24 && time.minute >= 0 && time.minute < 60 && time.second >= 0
        && time.second < 60 && time.millisecond >= 0 && time.millisecond < 1000;
}

// Day number as stored in the file: 0001-01-01 has serial day 1721426 and so becomes 1. The date
// must have passed validDate().
long paradoxDay(const Date &date)
{
    return PX_GregorianToSdn(date.year, date.month, date.day) - kSdnOfParadoxDayZero;
}

// Milliseconds since midnight: 01:02:03.004 gives 3723004. A valid time reaches at most 86399999,
// so the later cast to int loses nothing.
long msOfDay(const Time &time)
{
    return ((time.hour * 60L + time.minute) * 60L + time.second) * 1000L + time.millisecond;
}

// A read/write FILE kept in memory and saved to disk when closed. pxlib 0.6.8 writes
// empty blocks and the header padding one byte at a time with a seek in between, which
// on a buffered file stream costs three system calls per byte (minutes for a table of
// 100,000 orders); unbuffered and in memory it costs a function call.
class MemoryStream
{
public:
    MemoryStream() = default;
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    // The stream belongs to the caller (pxlib closes it); this object must outlive it.
    FILE *open()
    {
        // The object itself is the cookie, so the stream holds its address. That is why the class
        // cannot be copied.
        const cookie_io_functions_t functions{&MemoryStream::read, &MemoryStream::write, &MemoryStream::seek,
                                              &MemoryStream::close};
        FILE *file = fopencookie(this, "w+", functions);
        if (!file)
            throw Error("cannot open a memory stream");
        // Without buffering every write reaches m_data at once, so nothing is left in stdio when
        // pxlib seeks or when the stream is closed.
        std::setvbuf(file, nullptr, _IONBF, 0);
        return file;
    }

    // Closing the stream writes the bytes to `target`; without this call they are dropped.
    void saveOnClose(const std::filesystem::path &target) { m_target = target; }
    const std::string &saveError() const { return m_saveError; }

private:
    // Returning 0 tells stdio that the end was reached. A position beyond the end is possible
    // after a seek and is treated the same way, which also keeps the subtraction below from
    // wrapping.
    static ssize_t read(void *cookie, char *buffer, std::size_t size)
    {
        auto *self = static_cast<MemoryStream *>(cookie);
        if (self->m_position >= self->m_data.size())
            return 0;
        const std::size_t count = std::min(size, self->m_data.size() - self->m_position);
        std::memcpy(buffer, self->m_data.data() + self->m_position, count);
        self->m_position += count;
        return static_cast<ssize_t>(count);
    }

    static ssize_t write(void *cookie, const char *buffer, std::size_t size)
    {
        auto *self = static_cast<MemoryStream *>(cookie);
        // Grows the data only as far as needed, and a gap left by a seek is filled with zeros.
        // With 4 bytes stored and the position at 10, writing 2 bytes resizes to 12 and leaves
        // bytes 4 to 9 zero. Writes inside the existing data overwrite it.
        if (self->m_position + size > self->m_data.size())
            self->m_data.resize(self->m_position + size);
        std::memcpy(self->m_data.data() + self->m_position, buffer, size);
        self->m_position += size;
        return static_cast<ssize_t>(size);
    }

    // Follows the fopencookie contract: `offset` comes in relative to `whence` and must go out as
    // the absolute position. Seeking past the end is allowed and does not grow the data by itself.
    static int seek(void *cookie, off64_t *offset, int whence)
    {
        auto *self = static_cast<MemoryStream *>(cookie);
        off64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<off64_t>(self->m_position);
        else if (whence == SEEK_END)
            base = static_cast<off64_t>(self->m_data.size());
        if (base + *offset < 0)
            return -1;
        self->m_position = static_cast<std::size_t>(base + *offset);
        *offset = base + *offset;
        return 0;
    }

    // Runs when the FILE is closed, which for a pxlib document happens inside PX_delete. Since
    // that call does not pass the result on here, an error is also kept in m_saveError for the
    // owner to check afterwards.
    static int close(void *cookie)
    {
        auto *self = static_cast<MemoryStream *>(cookie);
        if (!self->m_target)
            return 0;
        FILE *file = std::fopen(self->m_target->c_str(), "wb");
        const bool written = file && std::fwrite(self->m_data.data(), 1, self->m_data.size(), file) == self->m_data.size();
        // The file is closed even after a short write, and the close counts towards success
        // because buffered bytes may fail only then.
        const bool closed = file && std::fclose(file) == 0;
        if (!written || !closed)
            self->m_saveError = "cannot write " + self->m_target->string() + ": " + std::strerror(errno);
        return self->m_saveError.empty() ? 0 : -1;
    }

    std::vector<char> m_data;
    std::size_t m_position = 0;
    std::optional<std::filesystem::path> m_target;
    std::string m_saveError;
};

} // namespace

// State of one table being written. A non-null `doc` means the writer is still open; finish() sets
// it to null, and append() and finish() test for that.
struct Writer::Private
{
    std::filesystem::path dbPath;
    std::vector<Field> fields;
    std::vector<int> offsets;
    int primaryKeyFields = 0;
    int recordSize = 0;
    Messages messages;
    MemoryStream dbStream;
    pxdoc_t *doc = nullptr;
    std::unique_ptr<Converter> encoder;
    std::vector<char> record;
    // Set only when the table has a blob field. Unlike the .DB, this file is created on disk
    // directly, already in the constructor.
    std::optional<std::filesystem::path> mbPath;
    bool hasAutoInc = false;
    // Highest '+' value encoded so far; it goes into the header at the end. It starts at 0, so
    // negative values do not change it.
    long maxAutoInc = 0;
    std::uint64_t rowsWritten = 0;

    // The body runs before the members are destroyed, so the stream and the messages are still
    // alive while pxlib closes the document. If finish() did not get to saveOnClose(), the stream
    // has no target and the bytes are dropped.
    ~Private()
    {
        if (doc)
            PX_delete(doc);
    }

    [[noreturn]] void failValue(const Field &field, const std::string &why) const
    {
        throw Error(dbPath.string() + ": " + fieldLabel(field, rowsWritten) + ": " + why);
    }

    // Returns a reference into `value`, so the result must not be kept longer than the row. A
    // value of another type ends in an error that names field and row; nothing is converted.
    template<typename T>
    const T &expect(const Field &field, const Value &value, const char *what) const
    {
        if (const T *typed = std::get_if<T>(&value))
            return *typed;
        failValue(field, std::string("expects ") + what);
    }

    // The range is symmetric: for a short the limit 32767 admits -32767 to 32767, and -32768 is
    // refused.
    std::int64_t integerIn(const Field &field, const Value &value, std::int64_t limit) const
    {
        const std::int64_t number = expect<std::int64_t>(field, value, "an integer");
        // The most negative value encodes as all zero bytes, which reads back as blank.
        if (number < -limit || number > limit)
            failValue(field, "integer " + std::to_string(number) + " out of range");
        return number;
    }

    // Empty data leaves the slot zeroed, so an empty memo or blob reads back as null. Otherwise
    // pxlib fills the slot at `at`, for which the .MB must already be attached to the document.
    void putBlob(const Field &field, char *at, std::vector<char> bytes)
    {
        if (bytes.empty())
            return;
        if (PX_put_data_blob(doc, at, field.size, bytes.data(), static_cast<int>(bytes.size())) < 0)
            fail(dbPath.string() + ": could not store " + fieldLabel(field, rowsWritten), messages);
    }

    // Writes one value into its slot of the record buffer. The slot must be zeroed beforehand,
    // because null returns without touching it and zero bytes are what marks a blank.
    void encode(const Field &field, char *at, const Value &value)
    {
        if (std::holds_alternative<std::monostate>(value))
            return;
        switch (field.type) {
        case 'A': {
            // Strict conversion: a character missing from the table's code page is an error and
            // not a replacement. The length check below therefore counts code page bytes, so an
            // accented letter that takes two bytes in UTF-8 may count as one.
            std::string encoded = encoder->convert(expect<std::string>(field, value, "text"), false);
            // Reading stops at the first NUL, so text holding one would come back shortened.
            if (encoded.find('\0') != std::string::npos)
                failValue(field, "text holds a NUL character");
            if (encoded.size() > static_cast<std::size_t>(field.size))
                failValue(field, "text longer than " + std::to_string(field.size) + " bytes");
            PX_put_data_alpha(doc, at, field.size, encoded.data());
            break;
        }
        case 'S':
            PX_put_data_short(doc, at, 2, static_cast<short>(integerIn(field, value, 32767)));
            break;
        case 'I':
        case '+': {
            const auto number = static_cast<long>(integerIn(field, value, 2147483647));
            PX_put_data_long(doc, at, 4, static_cast<int>(number));
            if (field.type == '+')
                maxAutoInc = std::max(maxAutoInc, number);
            break;
        }
        case 'N':
        case '$': {
            double number = 0;
            // Whole numbers are accepted too and stored as doubles. Beyond 2^53 this rounds:
            // 9007199254740993 becomes 9007199254740992.
            if (const auto *integer = std::get_if<std::int64_t>(&value))
                number = static_cast<double>(*integer);
            else
                number = expect<double>(field, value, "a number");
            // NaN and the infinities are refused here, before pxlib gets the value.
            if (!std::isfinite(number))
                failValue(field, "number is not finite");
            PX_put_data_double(doc, at, 8, number);
            break;
        }
        case 'D': {
            const Date &date = expect<Date>(field, value, "a Date");
            if (!validDate(date))
                failValue(field, "invalid date");
            PX_put_data_long(doc, at, 4, static_cast<int>(paradoxDay(date)));
            break;
        }
        case 'T': {
            const Time &time = expect<Time>(field, value, "a Time");
            if (!validTime(time))
                failValue(field, "invalid time");
            PX_put_data_long(doc, at, 4, static_cast<int>(msOfDay(time)));
            break;
        }
        case '@': {
            const Timestamp &stamp = expect<Timestamp>(field, value, "a Timestamp");
            if (!validDate(stamp.date) || !validTime(stamp.time))
                failValue(field, "invalid timestamp");
            // One double holds date and time as milliseconds: day 1 at 00:00:01 is one day's
            // milliseconds plus 1000. The product is formed in double because it is far beyond 32
            // bits for current dates.
            const double ms = static_cast<double>(paradoxDay(stamp.date)) * static_cast<double>(td::kMsPerDay)
                + static_cast<double>(msOfDay(stamp.time));
            PX_put_data_double(doc, at, 8, ms);
            break;
        }
        case 'L':
            PX_put_data_byte(doc, at, 1, expect<bool>(field, value, "a bool") ? 1 : 0);
            break;
        case '#': {
            std::string text;
            if (const auto *integer = std::get_if<std::int64_t>(&value))
                text = std::to_string(*integer);
            else
                text = expect<std::string>(field, value, "a decimal text");
            // Takes an integer or a decimal text and brings both to one form, with field.size as
            // the number of decimals.
            std::optional<std::string> canonical = td::canonicalDecimal(text, field.size);
            if (!canonical)
                failValue(field, "\"" + text + "\" is no decimal with at most " + std::to_string(field.size) + " decimals");
            // Counts digits alone by taking off the sign and, where the field has decimals, the
            // point. A canonical "-12.50" with two decimals has 6 characters and so 4 digits.
            const std::size_t digits = canonical->size() - (canonical->front() == '-' ? 1 : 0)
                - (field.size > 0 ? 1 : 0);
            if (digits > 32)
                failValue(field, "decimal has more than 32 digits");
            // pxlib finds the integer digits by the decimal point only; without one it
            // would store zero, so a point always ends the integer part.
            if (field.size == 0)
                *canonical += '.';
            PX_put_data_bcd(doc, at, field.size, canonical->data());
            break;
        }
        case 'Y': {
            const Bytes &bytes = expect<Bytes>(field, value, "Bytes");
            if (bytes.data.size() > static_cast<std::size_t>(field.size))
                failValue(field, "more than " + std::to_string(field.size) + " bytes");
            // Shorter values are filled with zeros to the full field width, and the reader returns
            // that full width. The bytes AB in a field of size 3 come back as ab0000.
            std::vector<char> padded(static_cast<std::size_t>(field.size), 0);
            std::copy(bytes.data.begin(), bytes.data.end(), padded.begin());
            PX_put_data_bytes(doc, at, field.size, padded.data());
            break;
        }
        case 'M': {
            const std::string encoded = encoder->convert(expect<std::string>(field, value, "text"), false);
            putBlob(field, at, std::vector<char>(encoded.begin(), encoded.end()));
            break;
        }
        case 'B':
        case 'F':
        case 'O': {
            const Bytes &bytes = expect<Bytes>(field, value, "Bytes");
            putBlob(field, at, std::vector<char>(bytes.data.begin(), bytes.data.end()));
            break;
        }
        case 'G': {
            const Bytes &bytes = expect<Bytes>(field, value, "Bytes");
            // Leaves before the prefix is built, so an empty picture stays blank and does not
            // become a blob of eight prefix bytes.
            if (bytes.data.empty())
                break;
            std::vector<char> stored(kGraphicMarker.begin(), kGraphicMarker.end());
            const auto length = static_cast<std::uint32_t>(bytes.data.size());
            // Appends the length with the lowest byte first: 300 is 0x12C and gives 2C 01 00 00.
            // With the marker, 308 bytes are stored for such a picture.
            for (int shift = 0; shift < 32; shift += 8)
                stored.push_back(static_cast<char>((length >> shift) & 0xFF));
            stored.insert(stored.end(), bytes.data.begin(), bytes.data.end());
            putBlob(field, at, std::move(stored));
            break;
        }
        default:
            failValue(field, std::string("unknown type letter ") + field.type);
        }
    }

    // Builds the .PX from the still open .DB document, so it must run before that document is
    // deleted. The key is made of the first primaryKeyFields fields, of which there is at least
    // one when finish() calls this.
    void writePrimaryIndex()
    {
        // Declaration order matters: the index document comes last and is destroyed first, while
        // the stream and the messages it points to still exist. On an exception it closes the
        // stream without a target, so no .PX is written.
        Messages indexMessages;
        MemoryStream pxStream;
        DocPtr index = newDoc(indexMessages);
        const std::filesystem::path pxPath = siblingPath(dbPath, ".PX");
        // As with the table's own fields, pxlib takes over the array and the names and releases
        // them with free(), hence calloc and strdup.
        auto *keyFields = static_cast<pxfield_t *>(std::calloc(static_cast<std::size_t>(primaryKeyFields), sizeof(pxfield_t)));
        for (int i = 0; i < primaryKeyFields; ++i) {
            keyFields[i].px_fname = strdup(fields[static_cast<std::size_t>(i)].name.c_str());
            keyFields[i].px_ftype = static_cast<char>(typeByLetter(fields[static_cast<std::size_t>(i)].type)->code);
            keyFields[i].px_flen = fields[static_cast<std::size_t>(i)].type == '#'
                ? 17 : offsets[static_cast<std::size_t>(i) + 1] - offsets[static_cast<std::size_t>(i)];
            keyFields[i].px_fdc = fields[static_cast<std::size_t>(i)].type == '#' ? fields[static_cast<std::size_t>(i)].size : 0;
        }
        FILE *file = pxStream.open();
        if (PX_create_fp(index.get(), keyFields, primaryKeyFields, file, pxfFileTypPrimIndex) < 0) {
            // The document does not own the stream until its close flag is set below, so on
            // failure it has to be closed by hand.
            std::fclose(file);
            fail("pxlib could not create " + pxPath.string(), indexMessages);
        }
        index->px_stream->close = px_true;
        if (PX_set_tablename(index.get(), dbPath.filename().c_str()) < 0
            || PX_write_primary_index(doc, index.get()) < 0)
            fail("pxlib could not write " + pxPath.string(), indexMessages);
        // The target is set only after the index was written completely. The reset then closes the
        // stream, which saves the file, and only after that does saveError() say anything.
        pxStream.saveOnClose(pxPath);
        index.reset();
        if (!pxStream.saveError().empty())
            throw Error(pxStream.saveError());
    }
};

// All checks of the layout come before the first pxlib call, so a bad table definition creates no
// file. If a later step throws, the already built Private is destroyed and takes the document with
// it.
Writer::Writer(const std::filesystem::path &dbPath, const Table &table)
    : d(std::make_unique<Private>())
{
    d->dbPath = dbPath;
    d->fields = table.fields;
    d->primaryKeyFields = table.primaryKeyFields;
    const std::string where = dbPath.string() + ": ";
    if (table.fields.empty())
        throw Error(where + "a table needs at least one field");
    if (table.primaryKeyFields < 0 || static_cast<std::size_t>(table.primaryKeyFields) > table.fields.size())
        throw Error(where + "primary key field count out of range");
    if (table.level != 5 && table.level != 7)
        throw Error(where + "pxlib writes level 5 or 7 only");
    if (table.blockSizeKiB < 1 || table.blockSizeKiB > 32)
        throw Error(where + "block size must be 1 to 32 KiB");

    // Computes offsets and record size while checking each field's size. For BCD the size is the
    // number of decimals, for Alpha, Bytes and blobs it is the slot width, and for fixed-width
    // types it must be 0 or exactly that width.
    bool hasBlobs = false;
    for (const Field &field : table.fields) {
        const TypeInfo *info = typeByLetter(field.type);
        if (!info)
            throw Error(where + "field " + field.name + ": unknown type letter " + field.type);
        if (field.name.empty() || field.name.find('\0') != std::string::npos)
            throw Error(where + "every field needs a name");
        int bytes = info->recordBytes;
        bool sizeOk = true;
        if (field.type == '#')
            sizeOk = field.size >= 0 && field.size <= 32;
        else if (field.type == 'A' || field.type == 'Y')
            sizeOk = field.size >= 1 && field.size <= 255;
        else if (field.type == 'M')
            sizeOk = field.size >= 11 && field.size <= 250;
        else if (isBlobType(field.type))
            sizeOk = field.size >= 10 && field.size <= 250;
        else
            sizeOk = field.size == 0 || field.size == bytes;
        if (!sizeOk)
            throw Error(where + "field " + field.name + ": invalid size " + std::to_string(field.size));
        // Types without a fixed width take it from the size, which has just been checked. A BCD
        // field does not get here with 0, so its decimals are never mistaken for a width.
        if (bytes == 0)
            bytes = field.size;
        d->offsets.push_back(d->recordSize);
        d->recordSize += bytes;
        hasBlobs = hasBlobs || isBlobType(field.type);
        d->hasAutoInc = d->hasAutoInc || field.type == '+';
    }
    // The closing entry, which gives the last field its width.
    d->offsets.push_back(d->recordSize);
    d->record.assign(static_cast<std::size_t>(d->recordSize), 0);
    d->encoder = std::make_unique<Converter>(codePageEncoding(table.codePage), "UTF-8");

    d->doc = PX_new3(collectMessage, nullptr, nullptr, nullptr, &d->messages);
    if (!d->doc)
        throw Error("pxlib could not allocate a document");
    // pxlib owns the field array and the names from here on and frees them with free().
    auto *pxFields = static_cast<pxfield_t *>(std::calloc(table.fields.size(), sizeof(pxfield_t)));
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const Field &field = table.fields[i];
        pxFields[i].px_fname = strdup(field.name.c_str());
        pxFields[i].px_ftype = static_cast<char>(typeByLetter(field.type)->code);
        pxFields[i].px_flen = d->offsets[i + 1] - d->offsets[i];
        pxFields[i].px_fdc = field.type == '#' ? field.size : 0;
    }
    // PX_create_file would store the whole path as the table name, which overruns the
    // header's name slot for long paths; with a FILE* the name is the file name alone.
    FILE *file = d->dbStream.open();
    // A keyed table has its own file type, and the reader derives "keyed" from it.
    const int fileType = table.primaryKeyFields > 0 ? pxfFileTypIndexDB : pxfFileTypNonIndexDB;
    if (PX_create_fp(d->doc, pxFields, static_cast<int>(table.fields.size()), file, fileType) < 0) {
        std::fclose(file);
        fail("pxlib could not create " + dbPath.string(), d->messages);
    }
    // Hands the stream to the document, so PX_delete closes it. finish() relies on this to have
    // the .DB saved.
    d->doc->px_stream->close = px_true;
    // These fields are set in memory only; the PX_set_tablename call below then writes the header,
    // so they must be set before it. The file version is ten times the level: level 7 is stored as
    // 70.
    pxhead_t *head = d->doc->px_head;
    head->px_maxtablesize = table.blockSizeKiB;
    head->px_doscodepage = table.codePage;
    head->px_fileversion = table.level * 10;
    if (table.primaryKeyFields > 0 && PX_set_value(d->doc, "numprimkeys", static_cast<float>(table.primaryKeyFields)) < 0)
        fail("pxlib could not set the primary key of " + dbPath.string(), d->messages);
    if (PX_set_tablename(d->doc, dbPath.filename().c_str()) < 0)
        fail("pxlib could not write the header of " + dbPath.string(), d->messages);
    // The .MB must be attached before the first row, since encode() stores blobs while the record
    // is being filled. The name follows the .DB's letter case.
    if (hasBlobs) {
        d->mbPath = siblingPath(dbPath, ".MB");
        pxblob_t *blob = PX_new_blob(d->doc);
        if (!blob || PX_create_blob_file(blob, d->mbPath->c_str()) < 0)
            fail("pxlib could not create " + d->mbPath->string(), d->messages);
    }
}

// Defined here because unique_ptr needs the complete Private to delete it.
Writer::~Writer() = default;

// Encodes all values first and then writes the record, so a value that fails leaves the row
// unwritten and the row count as it was.
void Writer::append(const Row &row)
{
    if (!d->doc)
        throw Error(d->dbPath.string() + ": the writer is finished");
    if (row.size() != d->fields.size())
        throw Error(d->dbPath.string() + ": row " + std::to_string(d->rowsWritten) + " has " + std::to_string(row.size())
                    + " values for " + std::to_string(d->fields.size()) + " fields");
    // Clears what the previous row left in the shared buffer; otherwise a null would show the
    // value of the row before.
    std::fill(d->record.begin(), d->record.end(), 0);
    for (std::size_t i = 0; i < row.size(); ++i)
        d->encode(d->fields[i], d->record.data() + d->offsets[i], row[i]);
    if (PX_put_record(d->doc, d->record.data()) < 0)
        fail(d->dbPath.string() + ": pxlib could not write row " + std::to_string(d->rowsWritten), d->messages);
    ++d->rowsWritten;
}

// Does nothing when called again after success. The steps depend on each other: the index needs
// the open document, the header needs the final counter, and deleting the document saves the .DB.
void Writer::finish()
{
    if (!d->doc)
        return;
    if (d->primaryKeyFields > 0)
        d->writePrimaryIndex();
    if (d->hasAutoInc) {
        // The counter is known only after the last row, so the header is written a second time,
        // again by setting the same table name.
        d->doc->px_head->px_autoinc = static_cast<int>(d->maxAutoInc);
        if (PX_set_tablename(d->doc, d->dbPath.filename().c_str()) < 0)
            fail("pxlib could not write the header of " + d->dbPath.string(), d->messages);
    }
    // Must come before PX_delete: the stream looks for its target while it is being closed.
    d->dbStream.saveOnClose(d->dbPath);
    PX_delete(d->doc);
    d->doc = nullptr;
    if (!d->dbStream.saveError().empty())
        throw Error(d->dbStream.saveError());
    if (d->mbPath) {
        // Measured after PX_delete, when pxlib has finished with the file. A size of 5000 is
        // extended to 8192 with zeros, while 8192 stays as it is.
        const std::uintmax_t size = std::filesystem::file_size(*d->mbPath);
        if (size % kMbUnit != 0)
            std::filesystem::resize_file(*d->mbPath, (size / kMbUnit + 1) * kMbUnit);
    }
}

// If a row is refused, the exception leaves before finish(), so no .DB or .PX is saved.
void writeWithPxlib(const std::filesystem::path &dbPath, const Table &table)
{
    Writer writer(dbPath, table);
    for (const Row &row : table.rows)
        writer.append(row);
    writer.finish();
}

namespace {

// One field of a table that was read. The name holds the raw bytes from the header, not yet
// converted to UTF-8. Length and size byte differ for BCD, where the latter is the number of
// decimals.
struct FieldInfo
{
    std::string name;
    char letter = 0;
    int length = 0;   // bytes in the record
    int sizeByte = 0; // as in the header
    int offset = 0;
};

// Members are destroyed in reverse order, so the document goes before the messages its callback
// writes to. Keep `messages` declared first.
struct OpenTable
{
    Messages messages;
    DocPtr doc;
    std::vector<FieldInfo> fields;
    int recordSize = 0;
    int recordCount = 0;
};

// `messages` must outlive the document, hence the table is filled in place.
void openTable(OpenTable &table, const std::filesystem::path &dbPath)
{
    table.doc = newDoc(table.messages);
    if (PX_open_file(table.doc.get(), dbPath.c_str()) < 0)
        fail("pxlib could not open " + dbPath.string(), table.messages);
    const pxhead_t *head = table.doc->px_head;
    // pxlib opens other Paradox file kinds too, such as primary indexes, whose records do not have
    // the layout of a table.
    if (head->px_filetype != pxfFileTypIndexDB && head->px_filetype != pxfFileTypNonIndexDB)
        throw Error(dbPath.string() + " is no table (.DB) file");
    table.recordSize = head->px_recordsize;
    table.recordCount = head->px_numrecords;
    int offset = 0;
    for (int i = 0; i < head->px_numfields; ++i) {
        const pxfield_t *field = PX_get_field(table.doc.get(), i);
        // The cast avoids a negative code where char is signed.
        const TypeInfo *info = field ? typeByCode(static_cast<unsigned char>(field->px_ftype)) : nullptr;
        if (!info)
            throw Error(dbPath.string() + ": field " + std::to_string(i + 1) + " has an unknown type");
        FieldInfo fieldInfo;
        fieldInfo.name = field->px_fname ? field->px_fname : "";
        fieldInfo.letter = info->letter;
        fieldInfo.length = field->px_flen;
        fieldInfo.sizeByte = info->letter == '#' ? field->px_fdc : field->px_flen;
        fieldInfo.offset = offset;
        offset += field->px_flen;
        table.fields.push_back(fieldInfo);
    }
    // Readers address the record buffer by these offsets, so the sum must equal the record size or
    // they would read beyond the buffer.
    if (offset != table.recordSize)
        throw Error(dbPath.string() + ": the field sizes add up to " + std::to_string(offset)
                    + " bytes, the header says " + std::to_string(table.recordSize));
}

// Fills `buffer`, which must hold at least recordSize bytes. The index counts from zero, and the
// previous record's content is overwritten.
void readRecord(OpenTable &table, int index, std::vector<char> &buffer, const std::filesystem::path &dbPath)
{
    int deleted = 0;
    pxdatablockinfo_t blockInfo{};
    if (!PX_get_record2(table.doc.get(), index, buffer.data(), &deleted, &blockInfo))
        fail(dbPath.string() + ": pxlib could not read record " + std::to_string(index), table.messages);
}

// Owns a buffer pxlib allocated with the document's allocator.
struct PxBuffer
{
    pxdoc_t *doc;
    char *data = nullptr;
    ~PxBuffer()
    {
        if (data)
            doc->free(doc, data);
    }
};

std::string readAlphaBytes(pxdoc_t *doc, const FieldInfo &field, char *at)
{
    PxBuffer value{doc};
    if (PX_get_data_alpha(doc, at, field.length, &value.data) < 0 || !value.data)
        return {};
    // Text that fills the whole field need not end in a NUL, so the search for it is bounded by
    // the field length. Shorter text ends at its first NUL.
    return std::string(value.data, strnlen(value.data, static_cast<std::size_t>(field.length)));
}

// Gives the header's version number as text that goes into the JSON unquoted, so 50 appears as
// 5.0. An unknown number ends the dump.
std::string levelText(int pxlibVersion)
{
    switch (pxlibVersion) {
    case 30: return "3.0";
    case 35: return "3.5";
    case 40: return "4.0";
    case 50: return "5.0";
    case 70: return "7.0";
    default: throw Error("unknown table level " + std::to_string(pxlibVersion));
    }
}

// Turns one table into JSON: the constructor opens the files and picks the decoder, run() then
// writes the header data and all records. Errors are thrown, also in the middle of the records, so
// there is no partial result.
class Dumper
{
public:
    Dumper(const std::filesystem::path &dbPath, const std::optional<std::string> &encoding, BlobReading blobs)
        : m_dbPath(dbPath)
        , m_blobs(blobs)
    {
        openTable(m_table, dbPath);
        const pxhead_t *head = m_table.doc->px_head;
        m_hasDataHeader = head->px_fileversion >= 40;
        // An encoding from the caller wins over the header's code page. From file version 40 on
        // the header's code page is used if it is above zero; in other cases CP437 applies.
        const std::string source = encoding ? *encoding
            : (m_hasDataHeader && head->px_doscodepage > 0 ? codePageEncoding(head->px_doscodepage) : "CP437");
        m_decoder = std::make_unique<Converter>("UTF-8", source);
        const bool needsMb = std::any_of(m_table.fields.begin(), m_table.fields.end(),
                                         [](const FieldInfo &f) { return isBlobType(f.letter); });
        // A missing .MB is no error yet, because short blobs lie in the record itself. writeBlob()
        // raises it once a value really needs the file.
        if (needsMb && blobs == BlobReading::Read) {
            if (const std::optional<std::filesystem::path> mb = findBlobFile(dbPath))
                attachBlobFile(*mb);
        }
    }

    std::string run()
    {
        const pxhead_t *head = m_table.doc->px_head;
        td::JsonWriter json;
        json.beginObject();
        json.key("file");
        json.string(m_dbPath.filename().string());
        json.key("version");
        json.raw(levelText(head->px_fileversion));
        json.key("keyed");
        json.boolean(head->px_filetype == pxfFileTypIndexDB);
        json.key("recordSize");
        json.integer(m_table.recordSize);
        json.key("blockSize");
        json.integer(static_cast<std::int64_t>(head->px_maxtablesize) * 1024);
        json.key("recordCount");
        json.integer(m_table.recordCount);
        json.key("fieldCount");
        json.integer(static_cast<std::int64_t>(m_table.fields.size()));
        json.key("primaryKeyFields");
        json.integer(head->px_primarykeyfields);
        json.key("sortOrder");
        // The cast keeps sort orders of 128 and above from becoming negative where char is signed.
        json.integer(static_cast<unsigned char>(head->px_sortorder));
        json.key("codePage");
        if (m_hasDataHeader)
            json.integer(head->px_doscodepage);
        else
            json.null();
        json.key("encrypted");
        json.boolean(head->px_encryption != 0);
        json.key("autoInc");
        const bool hasAutoInc = std::any_of(m_table.fields.begin(), m_table.fields.end(),
                                            [](const FieldInfo &f) { return f.letter == '+'; });
        if (hasAutoInc)
            json.integer(static_cast<std::uint32_t>(head->px_autoinc));
        else
            json.null();
        json.key("fields");
        json.beginArray();
        for (const FieldInfo &field : m_table.fields) {
            json.beginObject();
            json.key("name");
            json.string(m_decoder->convert(field.name, true));
            json.key("type");
            json.string(std::string(1, field.letter));
            json.key("size");
            json.integer(field.sizeByte);
            json.endObject();
        }
        json.endArray();
        json.key("indexes");
        json.beginArray();
        json.endArray();
        json.key("records");
        json.beginArray();
        // One buffer serves all records; each value is written to the JSON before the next record
        // replaces it.
        std::vector<char> buffer(static_cast<std::size_t>(m_table.recordSize));
        for (int r = 0; r < m_table.recordCount; ++r) {
            readRecord(m_table, r, buffer, m_dbPath);
            json.beginArray();
            for (const FieldInfo &field : m_table.fields)
                writeValue(json, field, buffer.data() + field.offset, r);
            json.endArray();
        }
        json.endArray();
        json.endObject();
        return json.text();
    }

private:
    void writeValue(td::JsonWriter &json, const FieldInfo &field, char *at, int record)
    {
        pxdoc_t *doc = m_table.doc.get();
        const auto length = static_cast<std::size_t>(field.length);
        // BCD marks a value by bit 0x40 of its first byte, so a blank has that bit clear. Other
        // types are blank when all bytes are zero, which a number 0 is not: a short 0 is stored as
        // 80 00.
        const bool blank = field.letter == '#' ? (static_cast<unsigned char>(at[0]) & 0x40) == 0 : allZero(at, length);
        if (blank) {
            json.null();
            return;
        }
        switch (field.letter) {
        case 'A': {
            // A value whose first byte is NUL is empty, and empty Alpha is blank.
            const std::string bytes = readAlphaBytes(doc, field, at);
            if (bytes.empty())
                json.null();
            else
                json.string(m_decoder->convert(bytes, true));
            return;
        }
        case 'S': {
            short value = 0;
            PX_get_data_short(doc, at, 2, &value);
            json.integer(value);
            return;
        }
        case 'I':
        case '+':
        case 'D':
        case 'T': {
            long value = 0;
            // Dates and times are stored as plain four-byte numbers, a day count and milliseconds
            // since midnight; only the formatting differs.
            PX_get_data_long(doc, at, 4, &value);
            if (field.letter == 'D')
                json.string(td::formatDate(value));
            else if (field.letter == 'T')
                json.string(td::formatTime(value));
            else
                json.integer(value);
            return;
        }
        case 'N':
        case '$':
        case '@': {
            double value = 0;
            PX_get_data_double(doc, at, 8, &value);
            if (field.letter == '@')
                json.string(td::formatTimestamp(value));
            else
                json.number(value);
            return;
        }
        case 'L': {
            char value = 0;
            PX_get_data_byte(doc, at, 1, &value);
            json.boolean(value != 0);
            return;
        }
        // The text comes from pxlib and is brought to the same canonical form that the writer
        // uses, so equal values compare equal as text.
        case '#': {
            PxBuffer text{doc};
            if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char *>(at), field.sizeByte, &text.data) < 0 || !text.data)
                fail(where(field, record) + "pxlib could not read the BCD value", m_table.messages);
            std::optional<std::string> canonical = td::canonicalDecimal(text.data, field.sizeByte);
            if (!canonical)
                throw Error(where(field, record) + "pxlib gave the BCD text \"" + text.data + "\"");
            json.string(*canonical);
            return;
        }
        case 'Y':
            json.string(td::hexLower({reinterpret_cast<const std::uint8_t *>(at), length}));
            return;
        default:
            writeBlob(json, field, at, record);
        }
    }

    void writeBlob(td::JsonWriter &json, const FieldInfo &field, char *at, int record)
    {
        pxdoc_t *doc = m_table.doc.get();
        // The slot ends in ten bytes that describe the blob, with the length at their fifth byte;
        // what comes before holds the start of the data. A memo of size 20 has 10 leading bytes
        // and its length at bytes 14 to 17.
        const int leader = field.length - 10;
        const std::uint32_t storedLength = readLe32(at + leader + 4);
        // Data that fits the leading part is complete in the record. With 10 leading bytes, a
        // length of 10 stays there and 11 needs the .MB.
        const bool inMb = storedLength > static_cast<std::uint32_t>(leader);
        const bool graphicPrefix = field.letter == 'G' && inMb;
        if (inMb && (m_blobs == BlobReading::Skip || !doc->px_blob)) {
            if (m_blobs == BlobReading::Read)
                throw Error(where(field, record) + "the value is stored in the .MB, which is missing");
            json.beginObject();
            json.key("length");
            // The length given without reading matches the one a full read would show: a Graphic
            // stored with 308 bytes is reported as 300.
            json.integer(graphicPrefix && storedLength >= kGraphicPrefixSize ? storedLength - kGraphicPrefixSize
                                                                            : storedLength);
            json.key("sha256");
            json.null();
            json.endObject();
            return;
        }
        int modification = 0;
        int size = 0;
        PxBuffer value{doc};
        if (PX_get_data_blob(doc, at, field.length, &modification, &size, &value.data) <= 0 || !value.data || size < 0)
            fail(where(field, record) + "pxlib could not read the blob", m_table.messages);
        // A view into pxlib's buffer, so it must be used before `value` goes out of scope at the
        // end of the method.
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(value.data), static_cast<std::size_t>(size));
        if (graphicPrefix && bytes.size() >= kGraphicPrefixSize)
            bytes = bytes.subspan(kGraphicPrefixSize);
        if (field.letter == 'M')
            json.string(m_decoder->convert({value.data, static_cast<std::size_t>(size)}, true));
        else
            json.blob(bytes);
    }

    // pxlib 0.6.8 overruns a stack buffer while it indexes the blocks of any .MB whose
    // size is a multiple of 4 KiB, which every valid one is; for other sizes it skips
    // that index with a complaint and reads blobs straight from their pointers. So it
    // gets a copy one byte longer, unlinked at once (its open handle keeps it alive).
    void attachBlobFile(const std::filesystem::path &mb)
    {
        std::filesystem::path attached = mb;
        if (std::filesystem::file_size(mb) % kMbUnit == 0) {
            std::string pattern = (std::filesystem::temp_directory_path() / "pxbridge-XXXXXX").string();
            // mkstemp creates the file and writes the chosen name into `pattern`. Only the name is
            // needed, so the descriptor is closed and the copy overwrites the empty file.
            const int fd = ::mkstemp(pattern.data());
            if (fd < 0)
                throw Error(std::string("cannot create a temporary file: ") + std::strerror(errno));
            ::close(fd);
            attached = pattern;
            std::filesystem::copy_file(mb, attached, std::filesystem::copy_options::overwrite_existing);
            // An .MB of 8192 bytes becomes a copy of 8193, which is no multiple of 4 KiB. The
            // original file is not changed.
            std::filesystem::resize_file(attached, std::filesystem::file_size(attached) + 1);
        }
        const int result = PX_set_blob_file(m_table.doc.get(), attached.c_str());
        // Removed before the result is checked, so the copy also disappears when pxlib could not
        // open it.
        if (attached != mb)
            std::filesystem::remove(attached);
        if (result < 0)
            fail("pxlib could not open " + mb.string(), m_table.messages);
        // Drops the complaint about the odd size, which is expected here and would otherwise
        // appear in the text of every later error.
        m_table.messages.text.clear();
    }

    std::string where(const FieldInfo &field, int record) const
    {
        return m_dbPath.string() + ": field " + field.name + " of record " + std::to_string(record) + ": ";
    }

    std::filesystem::path m_dbPath;
    BlobReading m_blobs;
    OpenTable m_table;
    bool m_hasDataHeader = false;
    std::unique_ptr<Converter> m_decoder;
};

// A pipe may take fewer bytes than offered, so the rest is sent in further rounds. An interrupted
// call is repeated; any other error ends the sending.
void writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads until the end of the stream, which comes only when every copy of the pipe's write end is
// closed. The caller must therefore close its own copy first.
std::string readAll(int fd)
{
    std::string out;
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return out;
        out.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

// First line of what the child sends; it tells the parent whether JSON or an error text follows.
constexpr std::string_view kOk = "OK\n";
constexpr std::string_view kFailed = "ERR\n";

} // namespace

std::string dumpJsonWithPxlib(const std::filesystem::path &dbPath, const std::optional<std::string> &encoding,
                              BlobReading blobs)
{
    // pxlib aborts the whole process on some tables; reading in a child turns that
    // into an Error for the caller instead of ending its run.
    int fds[2];
    if (::pipe(fds) != 0)
        throw Error(std::string("cannot create a pipe: ") + std::strerror(errno));
    // Empties the stdio buffers before the fork, since the child would otherwise inherit pending
    // output that could then appear twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw Error(std::string("cannot start the pxlib reader: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string payload;
        try {
            // The Dumper is gone before anything is sent, and an exception from it becomes an
            // error text that the parent throws again as an Error.
            payload = std::string(kOk) + Dumper(dbPath, encoding, blobs).run();
        } catch (const std::exception &e) {
            payload = std::string(kFailed) + e.what();
        }
        // The child leaves with _exit, so neither exit handlers nor the destructors of the
        // parent's static objects run in it.
        writeAll(fds[1], payload);
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    // Reading must come before waiting: a result larger than the pipe's capacity blocks the child
    // until someone reads, and waitpid would then never return.
    const std::string received = readAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the content, because a child ended by a signal may have sent nothing or just a
    // part. An abort shows up here as SIGABRT.
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::string message = "pxlib crashed (signal " + std::to_string(signal) + ", " + strsignal(signal)
            + ") while reading " + dbPath.string();
        if (blobs == BlobReading::Read)
            message += "; BlobReading::Skip reads it without its .MB";
        throw Error(message);
    }
    if (received.starts_with(kOk))
        return received.substr(kOk.size());
    if (received.starts_with(kFailed))
        throw Error(received.substr(kFailed.size()));
    throw Error("the pxlib reader ended without a result for " + dbPath.string());
}

// Reads every record in the calling process and without the .MB, so a crash inside pxlib is not
// caught here. Returns the record count, the matches in one Alpha field and a sum over all values
// that are not blank.
ScanResult scanWithPxlib(const std::filesystem::path &dbPath, const std::string &alphaField, std::string_view equals)
{
    OpenTable table;
    openTable(table, dbPath);
    const pxhead_t *head = table.doc->px_head;
    const int codePage = head->px_fileversion >= 40 && head->px_doscodepage > 0 ? head->px_doscodepage : 437;
    // The search text is converted once to the table's code page and compared as bytes, so records
    // need no decoding. Text the code page cannot represent raises an error.
    const std::string wanted = Converter(codePageEncoding(codePage), "UTF-8").convert(equals, false);
    const auto target = std::find_if(table.fields.begin(), table.fields.end(),
                                     [&](const FieldInfo &f) { return f.name == alphaField && f.letter == 'A'; });
    if (target == table.fields.end())
        throw Error(dbPath.string() + ": no Alpha field " + alphaField);

    pxdoc_t *doc = table.doc.get();
    std::vector<char> buffer(static_cast<std::size_t>(table.recordSize));
    ScanResult result;
    for (int r = 0; r < table.recordCount; ++r) {
        readRecord(table, r, buffer, dbPath);
        for (const FieldInfo &field : table.fields) {
            char *at = buffer.data() + field.offset;
            // Blank fields add nothing to the sum and are not compared with the search text.
            if (allZero(at, static_cast<std::size_t>(field.length)))
                continue;
            switch (field.letter) {
            case 'A': {
                const std::string text = readAlphaBytes(doc, field, at);
                // Text counts by its length in bytes. A record with a text of 5 bytes, the integer
                // 7 and a logical true adds 5 + 7 + 1 = 13.
                result.checksum += static_cast<double>(text.size());
                // Compares addresses, not names, so exactly the field found above counts. This
                // holds as long as table.fields is not changed.
                if (&field == &*target && text == wanted)
                    ++result.matches;
                break;
            }
            case 'S': {
                short value = 0;
                PX_get_data_short(doc, at, 2, &value);
                result.checksum += value;
                break;
            }
            case 'I':
            case '+':
            case 'D':
            case 'T': {
                long value = 0;
                PX_get_data_long(doc, at, 4, &value);
                result.checksum += static_cast<double>(value);
                break;
            }
            case 'N':
            case '$':
            case '@': {
                double value = 0;
                PX_get_data_double(doc, at, 8, &value);
                result.checksum += value;
                break;
            }
            case 'L': {
                char value = 0;
                PX_get_data_byte(doc, at, 1, &value);
                result.checksum += value;
                break;
            }
            // BCD, Bytes and blob fields add just their first record byte; their contents are not
            // decoded, and no .MB is needed.
            default:
                result.checksum += static_cast<unsigned char>(at[0]);
            }
        }
        ++result.records;
    }
    return result;
}

} // namespace pxbridge

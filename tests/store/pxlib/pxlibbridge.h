#pragma once

// Test-only bridge to pxlib (Debian pxlib-dev 0.6.8), an independent Paradox
// implementation used to cross-check our own engine: it writes tables with pxlib and
// dumps tables read by pxlib in the JSON contract of paradox/jsonvalues.h.
//
// What pxlib 0.6.8 does not do, and how the bridge copes:
// - It writes records in the order given and never sorts: rows of a keyed table must
//   come in key order. Its .PX has at most two levels, carries 102 in the stamp byte
//   and is not a model of what the BDE writes.
// - It writes the sort-order name ANSIINTL and sort-order byte 0x62 whatever the code
//   page is, and leaves the header's AutoInc at 0 (the writer sets it to the largest
//   value written).
// - Its .MB files end without padding to a 4 KiB multiple; the writer pads them. Its
//   reader, in turn, smashes its stack on every .MB whose size is a 4 KiB multiple
//   (every valid one): the dump hands it a temporary copy one byte longer, which makes
//   it skip the faulty block index and read each blob from its pointer.
// - On 64-bit its null test for Long-based fields reads 8 bytes from a 4-byte buffer,
//   so a blank Long, AutoInc, Date or Time comes back as -2147483648. Its Bytes reader
//   takes a value starting with byte 0 for blank, and its BCD reader misreads blanks
//   written as "decimals only". The dump therefore decides blank from the raw record
//   bytes (all zero; BCD: bit 6 of byte 0 clear) and decodes only non-blank values.
// - Its alpha conversion with an encoding set overruns on multi-byte output; text is
//   converted by the bridge (iconv) from and to the table's code page instead.
// - It cannot list secondary indexes: the dump's "indexes" is always empty.
// - Any other crash inside pxlib must not end the caller's run: the dump runs pxlib in
//   a child process and turns a crash into an Error. BlobReading::Skip leaves the .MB
//   out (values stored there are then dumped as {"length": n, "sha256": null}).
// - Graphic values: the dump gives the picture after the 8-byte prefix for values
//   stored in the .MB; a Graphic value short enough to sit in the record is dumped as
//   stored. The writer adds the prefix (01 00 00 01, then the picture length).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pxbridge {

// Every failure: pxlib's messages, the file and, when known, the row and field.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Date
{
    int year = 1;
    int month = 1;
    int day = 1;
};

struct Time
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

struct Timestamp
{
    Date date;
    Time time;
};

struct Bytes
{
    std::vector<std::uint8_t> data;
};

// std::monostate is a blank (NULL) value. Accepted alternatives per field type:
// A, M: std::string (UTF-8; "" is blank) · S, I, +: std::int64_t · N, $: double or
// std::int64_t · D: Date · T: Time · @: Timestamp · L: bool · #: std::string with a
// plain decimal (e.g. "-12.50") or std::int64_t · Y, B, F, O, G: Bytes.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, bool, Date, Time, Timestamp, Bytes>;
using Row = std::vector<Value>;

struct Field
{
    std::string name;
    char type = 'A';
    // The header's size byte: A and Y their length, M/B/F/O/G leader + 10, # the number
    // of decimals. 0 for the fixed-size types (their size is implied).
    int size = 0;
};

struct Table
{
    std::vector<Field> fields;
    std::vector<Row> rows;
    // Leading fields that form the primary key; 0 writes an unkeyed table.
    int primaryKeyFields = 0;
    int codePage = 1252;
    int blockSizeKiB = 4;
    // Table level: 5 or 7 (the two levels pxlib writes).
    int level = 7;
};

// Streams records into a new table, for tables too large to hold as a Table. The .DB
// and .PX are built in memory and saved by finish(), overwriting existing files; the
// .MB (tables with M/B/F/O/G fields) is written as records arrive. A Writer destroyed
// without finish() saves no .DB and no .PX, but may leave a partial .MB behind.
class Writer
{
public:
    // `table.rows` is ignored here; pass the rows to append().
    Writer(const std::filesystem::path &dbPath, const Table &table);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void append(const Row &row);
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Writes `table` to `dbPath` (a .DB name), plus the .PX beside it when keyed and the .MB
// when it has M, B, F, O or G fields. The extensions follow the case of the .DB one.
void writeWithPxlib(const std::filesystem::path &dbPath, const Table &table);

enum class BlobReading {
    Read,
    Skip,
};

// The table as read by pxlib, in the JSON contract of paradox/jsonvalues.h:
// {"file" (the file name), "version", "keyed", "recordSize", "blockSize" (bytes),
//  "recordCount", "fieldCount", "primaryKeyFields", "sortOrder", "codePage" (null
//  without a data header), "encrypted", "autoInc" (null unless the table has a +
//  field), "fields": [{"name", "type", "size"}], "indexes": [], "records": [[...]]}
// with the records in data-block chain order. Text is decoded from the table's code
// page, or from `encoding` (an iconv name such as "CP850") when given; tables without
// a code page are read as CP437.
std::string dumpJsonWithPxlib(const std::filesystem::path &dbPath,
                              const std::optional<std::string> &encoding = std::nullopt,
                              BlobReading blobs = BlobReading::Read);

struct ScanResult
{
    std::uint64_t records = 0;
    std::uint64_t matches = 0;
    // Sum of every decoded number and text length: depends on all the work done, so a
    // caller that uses it keeps the compiler from dropping any of it.
    double checksum = 0;
};

// Reads every record through pxlib and decodes every non-blob field, counting the
// records whose Alpha field `alphaField` equals `equals` (UTF-8). Runs in this process
// and never opens the .MB: meant for timing pxlib on tables it handles.
ScanResult scanWithPxlib(const std::filesystem::path &dbPath, const std::string &alphaField, std::string_view equals);

} // namespace pxbridge

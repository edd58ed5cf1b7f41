#pragma once

#include "store/paradox/record.h"
#include "store/paradox/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sw::pdx {

class Cursor;
class Database;

// A secondary index found beside a table.
struct IndexInfo {
    std::string name;            // XG: the stored name; Xnn: the field name
    std::string fileName;        // the .Xnn/.XGn file as found on disk
    std::vector<int> fields;     // 0-based field indexes, index order
    bool maintained = false;     // kept current by every change; others may be stale
    bool unique = false;
    bool descending = false;
    bool caseInsensitive = false;
    bool usable = false;         // maintained and its .Y file is present
};

// How a cursor orders the records.
struct Order {
    enum class Kind { Primary, Index, Fields };
    Kind kind = Kind::Primary;
    std::string index;
    std::vector<std::string> fields;

    static Order primary() { return {}; }
    static Order byIndex(std::string name) { return {Kind::Index, std::move(name), {}}; }
    // The primary key or the secondary index on exactly these fields, in this order.
    static Order byFields(std::vector<std::string> names) { return {Kind::Fields, {}, std::move(names)}; }
};

struct InsertOptions {
    // Keep AutoInc values given in the row (copies, rebuilds); the header counter still
    // moves past the largest value so later inserts never reuse one. Null still gets a
    // new number.
    bool keepAutoInc = false;
};

// One open Paradox table (its .DB with .PX, .MB and secondary indexes). Obtained from
// Database::open()/create(); shared by every cursor on it. A Table must not outlive
// its Database. Not thread-safe.
//
// Every change (insert, update, remove) is one atomic step: it runs in its own nested
// transaction (a savepoint when the caller holds a transaction) and either completes
// with all indexes, BLOBs and header counters updated, or changes nothing and raises.
// Errors: TableError (see error.h) or StorageError from the Pager for I/O.
class Table : public std::enable_shared_from_this<Table>
{
public:
    struct Impl;
    explicit Table(std::unique_ptr<Impl> impl);
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    const std::string &name() const;  // the .DB file name as on disk
    const std::vector<Field> &fields() const;
    // 0-based index of a field by name, ignoring case; -1 when absent.
    int fieldIndex(std::string_view name) const;
    // Like fieldIndex, but raises TableError(NotFound) naming the table.
    int requireField(std::string_view name) const;
    bool keyed() const;
    int keyFieldCount() const;
    const std::vector<IndexInfo> &indexes() const;
    std::uint32_t recordCount();
    int level() const;
    int codePage() const;
    std::string sortOrderId() const;
    int blockSize() const;
    std::uint32_t lastAutoInc();
    bool encrypted() const;
    // False for level-3 tables, encrypted tables, read-only folders and keyed tables
    // whose primary index is missing; writes then raise TableError(ReadOnly).
    bool writable() const;
    // What the table was opened without: a damaged or missing primary index (records
    // are then read in stored order) or a missing .MB (memo values unavailable). Such a
    // table opens read-only instead of being refused, so what is readable can still be
    // shown; each sentence is a warning to give the reader. Empty for a whole table.
    const std::vector<std::string> &warnings() const;

    // Decodes a field of a record (BLOB fields are read from the .MB).
    Value value(const Record &record, int field);
    Row row(const Record &record);

    // Inserts a record. Row holds one Value per field (missing trailing values are
    // null). Raises TableError(KeyViolation) naming the table and key when the primary
    // key or a unique index value exists; nothing changes then.
    Bookmark insert(const Row &row, const InsertOptions &options = {});
    // Replaces the record at the bookmark (a key change moves it). Returns the
    // record's new bookmark.
    Bookmark update(const Bookmark &at, const Row &row);
    // Changes only the listed fields of the record at the bookmark; every other field
    // keeps its stored bytes (nothing is decoded or encoded again). Otherwise as above.
    Bookmark update(const Bookmark &at, const FieldChanges &changes);
    void remove(const Bookmark &at);

    // The record with these primary-key values (in key order), if any.
    bool find(const Row &keyValues, Record &out);
    // Reads the record a bookmark points at; false when it is gone.
    bool read(const Bookmark &at, Record &out);

    // Full scan in chain order without per-record allocation: fn sees each record's
    // raw bytes (valid only during the call) and returns false to stop.
    void scan(const std::function<bool(std::span<const std::byte> record)> &fn);
    // Helpers for raw filters: a UTF-8 text in the table's code page, and a
    // comparison of an Alpha field of raw record bytes with such text.
    std::string encodeText(std::string_view utf8) const;
    bool alphaEquals(std::span<const std::byte> record, int field, std::string_view encoded,
                     bool ignoreCase) const;

    std::unique_ptr<Cursor> cursor(const Order &order = Order::primary());

    // Structural check of the whole family (chain, order, counts, free lists, PX,
    // every maintained index and its block hints). Reads everything; returns one
    // line per fault, empty when the table is sound. Never changes anything.
    // progress(done, total), when given, is called block by block through each index.
    std::vector<std::string> verify(const std::function<void(std::uint64_t done, std::uint64_t total)> &progress = {});

    Impl &impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};

}  // namespace sw::pdx

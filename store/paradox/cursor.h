#pragma once

#include "store/paradox/record.h"
#include "store/paradox/value.h"

#include <memory>
#include <string_view>

namespace sw::pdx {

class Table;

enum class SeekMode {
    Exact,    // the first record whose key starts with the given values
    Nearest,  // the first record whose key is >= the given values
};

// A position in one order of a table. Created by Table::cursor(); keeps the table
// alive. Starts before the first record. A cursor notices changes made through
// other cursors or Table calls and finds its place again by key (or the nearest
// following record when its record is gone).
class Cursor
{
public:
    struct Impl;
    explicit Cursor(std::unique_ptr<Impl> impl);
    ~Cursor();

    bool first();
    bool last();
    bool next();   // false at the end; the cursor then reports eof()
    bool prior();  // false at the start; the cursor then reports bof()
    bool eof() const;
    bool bof() const;
    bool hasRecord() const;

    // Seeks by the leading key fields of the cursor's order (index fields for an
    // index order). Returns whether a record was found; on false with Nearest the
    // cursor is at eof.
    bool seek(const Row &keyValues, SeekMode mode = SeekMode::Exact);

    const Record &record() const;
    Value value(int field);
    Value value(std::string_view fieldName);
    Bookmark bookmark() const;
    bool gotoBookmark(const Bookmark &bookmark);

    // Changes through the cursor; it stays on the changed record (in its new place).
    void update(const Row &row);
    // Changes only the listed fields, the others keep their stored bytes (as marking
    // many orders wants: no decoding and encoding of the fields that stay).
    void update(const FieldChanges &changes);
    // Deletes the current record; the cursor moves to the next record, or the previous
    // one when it was the last.
    void remove();
    // Re-reads the current record; false when it vanished (the cursor is then on the
    // record that followed it).
    bool refresh();

    Table &table();

private:
    template <class KeepsKey, class Change>
    void changeHere(KeepsKey &&keepsKey, Change &&change);

    std::unique_ptr<Impl> d;
};

}  // namespace sw::pdx

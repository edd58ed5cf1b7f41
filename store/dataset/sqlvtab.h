#pragma once

// The SQLite virtual-table module "paradox": each engine table a statement names is a
// virtual table whose columns are its fields (declared types below) and whose reads
// and writes go through sw::pdx::Table and its cursors. Plans use the primary key and
// the usable secondary indexes for equality and ranges on fields whose key order is
// SQLite's order of the values handed out; everything else is a scan SQLite filters.
//
// Rowids: a table keyed by one whole-number field hands out the key; any other record
// gets a number from kMappedRowidBase upwards that stands for its bookmark while
// statements run (the engine clears them when the first of its runs starts).
//
// Writes join the engine transaction of the SqlEngine::Impl that registered the module
// (begin on the first write). A failing callback sets the table's error text (naming
// the table) and returns SQLITE_CONSTRAINT for a key violation, SQLITE_READONLY for a
// read-only table and SQLITE_ERROR otherwise; no exception leaves a callback.
//
// Internal to the dataset library; one thread, like the engine.

#include "store/dataset/sqlengine.h"

#include "store/paradox/cursor.h"
#include "store/paradox/table.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sw::store::localsql {

inline constexpr const char *kModuleName = "paradox";
// Rowids handed out for records that have no whole-number key start here, above every
// Long key, so the two kinds never meet.
inline constexpr sqlite3_int64 kMappedRowidBase = sqlite3_int64(1) << 40;

// An index a plan can use.
struct Candidate {
    int id = 0;               // 1: primary key; 2 + n: secondary index n
    std::vector<int> fields;  // the index's own fields, in order
    bool ascending = true;
    std::string name;
};

// One virtual table: an engine table under the name SQL knows it by. Owned by SQLite
// (freed in xDisconnect); listed in its engine's vtabs while it lives.
struct VTab : sqlite3_vtab {
    VTab() : sqlite3_vtab{} {}
    SqlEngine::Impl *engine = nullptr;
    std::string sqlName;
    std::shared_ptr<pdx::Table> table;
    bool wholeNumberKey = false;  // one Short/Long/AutoInc key field: it is the rowid
    std::vector<Candidate> candidates;
    std::unique_ptr<pdx::Cursor> lookup;  // primary order, for writes by key
    std::unordered_map<sqlite3_int64, pdx::Bookmark> rowids;
    sqlite3_int64 nextRowid = kMappedRowidBase;

    // The error SQLite reports for the failing call, prefixed with the table's name
    // unless it already names it.
    void setError(const std::string &message);
};

// The module to register with sqlite3_create_module_v2; its client data is the
// SqlEngine::Impl that owns the connection.
const sqlite3_module &paradoxModule();

// A value's text as SQLite gives it (UTF-8); empty for NULL.
std::string valueText(sqlite3_value *v);

// A result column from the type its virtual table declared (first word the Paradox
// type, "(n)" the Alpha width or Memo leader); Text of size 0 for an undeclared type.
SqlColumn columnFromDeclaredType(const QString &name, const char *declared);

}  // namespace sw::store::localsql

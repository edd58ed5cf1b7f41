#pragma once

#include "store/paradox/pager.h"
#include "store/paradox/tabledef.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sw::pdx {

class Table;

// The automatic block cache: this share (1/n) of the open tables' files, never less
// than the floor nor more than the ceiling.
inline constexpr std::uint64_t kAutoCacheShare = 2;
inline constexpr std::size_t kAutoCacheFloor = 8u << 20;
inline constexpr std::size_t kAutoCacheCeiling = 24u << 20;
// The block cache and a transaction's changed pages share one budget, so a transaction
// of any size works in about this much memory: the Pager keeps what the cache leaves
// of it, never less than its floor, before it moves changed pages to the log.
inline constexpr std::size_t kWorkingBudget = 28u << 20;
inline constexpr std::size_t kPagerMemoryFloor = 8u << 20;
// The Pager's share of the budget for a cache of this size.
constexpr std::size_t pagerMemoryFor(std::size_t cacheBytes)
{
    return cacheBytes + kPagerMemoryFloor >= kWorkingBudget ? kPagerMemoryFloor : kWorkingBudget - cacheBytes;
}

struct DatabaseOptions {
    SyncMode sync = SyncMode::Normal;
    bool readOnly = false;
    // Code page for tables whose header names none (Paradox 3 files, code page 0).
    int fallbackCodePage = 437;
    // When set, the iconv name of the encoding of tables whose header names no code
    // page (e.g. "HP-ROMAN8"); it takes the place of fallbackCodePage.
    std::string fallbackEncoding;
    // When nonzero, used for every table regardless of its header.
    int forcedCodePage = 0;
    // Bytes of decoded blocks kept in memory, shared by the folder's tables. 0: a share
    // of the open tables' size, between a floor and a ceiling (kAutoCache* above), so a
    // small folder is cached whole and a large one does not take memory in proportion.
    // Either way the Pager keeps the rest of the working budget for a transaction's
    // changed pages (pagerMemoryFor), unless its limit was set on it directly.
    std::size_t cacheBytes = 0;
    // Passwords to try on encrypted tables (never stored or logged by the engine).
    std::vector<std::string> passwords;
};

// The tables of one folder. One Database per folder per process: it owns the folder's
// Pager, which locks the folder; a second one raises StorageError. Tables and cursors
// obtained from it must be released before it is destroyed.
class Database
{
public:
    struct Impl;
    explicit Database(const std::filesystem::path &folder, DatabaseOptions options = {});
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const std::filesystem::path &folder() const;
    Pager &pager();

    // Table names are file names compared without regard to case; ".DB" is added when
    // the name has no extension ("orders", "orders.db" and "ORDERS.DB" all find
    // "orders.DB").
    bool exists(std::string_view tableName) const;
    // Opens (or returns the already open) table. Raises TableError(NotFound) when
    // missing, TableError(Corrupt/Unsupported/Password) when it cannot be read.
    std::shared_ptr<Table> open(std::string_view tableName);
    // Creates a new table family on disk (crash-safe: a crash leaves no table or a
    // complete one) and opens it. Raises TableError(Invalid) for a bad definition and
    // when a file of the family exists. Not allowed inside a transaction.
    std::shared_ptr<Table> create(std::string_view tableName, const TableDef &definition);
    // Renames a field keeping every record: the DB header and the header of each
    // secondary index that carries the field name are rewritten in one transaction.
    void renameField(std::string_view tableName, std::string_view oldName, std::string_view newName);

    // Transactions group changes; they nest (only the outermost commit is durable). A
    // rollback drops every change since the outermost begin.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    void addPassword(std::string password);

    Impl &impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};

}  // namespace sw::pdx

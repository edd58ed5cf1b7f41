#pragma once

// Internal: the state behind Table, Cursor and Database. Not part of the public API.

#include "store/paradox/blobstore.h"
#include "store/paradox/blockfile.h"
#include "store/paradox/btree.h"
#include "store/paradox/codepage.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/keyspec.h"
#include "store/paradox/table.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sw::pdx {

struct Database::Impl : Pager::Observer {
    std::filesystem::path folder;
    DatabaseOptions options;
    std::unique_ptr<Pager> pager;
    std::unique_ptr<EngineContext> ctx;
    std::map<std::string, std::weak_ptr<Table>> tables;  // by lower-case file name

    std::vector<std::string> listFolder() const;
    // The on-disk name of a file matching name without regard to case, or "".
    std::string findFile(std::string_view name) const;
    // A rollback undid writes the caches reflect.
    void dropCaches();
    // Sets the automatic cache budget from the open tables' size (when not configured)
    // and gives the Pager the rest of the working budget.
    void sizeCache();
    // The Pager's memory limit as sizeCache last set it: a limit set on the Pager by
    // hand since then (tests, tools) is left alone.
    std::size_t pagerLimitSet = 0;

    // Savepoints the tables take and roll back for themselves (one per change inside a
    // transaction) while this is nonzero: the tables look after their deferred index
    // entries for those.
    int quiet = 0;
    void beforeCommit() override;
    void beforeSavepoint() override;
    void rolledBack() noexcept override;
};

struct Secondary {
    IndexInfo info;
    std::unique_ptr<BlockFile> x;
    std::unique_ptr<BlockFile> y;
    std::unique_ptr<KeySpec> keySpec;  // X key: every X field but the trailing Blk Num (stable address for tree)
    std::unique_ptr<BTree> tree;
    std::vector<int> xToDb;      // per X key field: the DB field it copies
    int indexFields = 0;         // leading X fields that are the index's own fields
    // Inside a transaction, the X records of inserted records wait here (unsorted) and
    // go into the index sorted, many at a time, which spares shifting the entries of a
    // large index block once per record. Unique indexes never wait (their check reads
    // the tree).
    std::vector<std::byte> pending;
    // X records (with their new block number) of waiting records that moved since.
    std::vector<std::byte> pendingMoves;
    // X records an update inside a transaction took out of the index (its new entry
    // waits in `pending`): they leave the index many at a time, each block compacted
    // once, instead of shifting a block's entries for every changed record. While any
    // wait, an insert first lets them go in, so no table record moves meanwhile.
    std::vector<std::byte> pendingErases;
};

struct Table::Impl {
    Database::Impl &db;
    EngineContext &ctx;
    std::string name;
    std::string stem;
    std::unique_ptr<BlockFile> dbFile;
    std::unique_ptr<BlockFile> pxFile;
    std::unique_ptr<BlobStore> mb;
    std::vector<Field> fields;
    KeySpec pk;
    std::unique_ptr<BTree> main;
    std::vector<Secondary> secondaries;
    std::vector<IndexInfo> infos;
    std::unique_ptr<CodePage> codePage;
    std::string sortOrderId;
    std::uint64_t epoch = 0;
    std::uint64_t changeStamp = 1;  // moves on every change or reload; cursors compare
    bool encrypted = false;
    std::string readOnlyReason;     // empty when writable
    std::vector<std::string> warnings;  // parts of the family the table was opened without
    std::string ignoredIndexFault;      // why a present .PX was ignored (verify reports it)
    std::string cutFault;               // the .DB is cut short (verify reports it)
    std::optional<std::uint32_t> cutRecords;  // records before the cut, when cut short

    Impl(Database::Impl &database, std::string fileName);
    ~Impl();
    void open();
    void ensureFresh();
    // Bytes of the table's files (DB, PX, MB, X and Y).
    std::uint64_t familyBytes() const;
    void requireWritable() const;
    [[noreturn]] void fail(TableError::Kind kind, const std::string &what) const;

    Value decode(const std::byte *record, int field);
    std::vector<std::byte> keyFromValues(const Row &values, int maxParts) const;
    std::vector<std::byte> xRecord(const Secondary &s, const std::byte *record, std::uint16_t block) const;
    std::string describeKey(const std::byte *record, int parts) const;

    // Write path; each runs inside mutate().
    template <class F>
    auto mutate(F &&f) -> decltype(f());
    std::vector<std::byte> encodeRow(const Row &row, const std::byte *old, bool inserting, const InsertOptions &opt);
    // The old record with only the listed fields encoded anew.
    std::vector<std::byte> encodeChanges(const std::byte *old, const FieldChanges &changes);
    // Writes field i's value into the record being built (`old`: the record it replaces,
    // null for an insert).
    void encodeValue(std::size_t i, const Value &v, const std::byte *old, std::byte *rec, bool inserting,
                     const InsertOptions &opt);
    // Whether a change touches a field of the primary key.
    bool touchesKey(const FieldChanges &changes) const;
    Pos locate(const Bookmark &at);
    Bookmark bookmarkAt(const Pos &pos);
    void checkUnique(const std::byte *record, const std::byte *ignorePk);
    MoveFn movedHint();
    void indexInsert(const std::byte *record, std::uint16_t block, bool deferred = false);
    // Inside a transaction: puts the waiting X records into the indexes (in a savepoint
    // of its own; on failure nothing changed and they keep waiting). Runs before
    // anything reads a secondary index or changes existing records, before the
    // outermost commit and when the waiting records pass a memory limit. Never inside a
    // change's own savepoint.
    void flushPending();
    bool hasPending() const;
    std::size_t pendingBytes() const;
    bool hasPendingErases() const;
    // Whether an update of the record at `at` to `row` changes its primary key (true
    // when that cannot be told cheaply).
    bool primaryKeyChanges(const Bookmark &at, const Row &row) const;
    // The transaction (or the savepoint taken before they were added) rolled back.
    void discardPending() noexcept;
    // Set while a change runs inside a transaction: its index entries may wait.
    bool batching = false;
    void indexErase(const std::byte *record);
    void releaseBlobs(const std::byte *record);
    void bumpStamps();
    // All of the family's headers now, or (defer: inside a transaction) before
    // the commit or the next savepoint (BlockFile::writeHeaderOrDefer).
    void writeHeaders(bool defer = false);
    bool hasDeferredHeaders();
    void writeDeferredHeaders();
    void dropDeferredHeaders() noexcept;
    // fn(BlockFile &) for the DB, PX and every maintained X and Y file.
    template <class Fn>
    void forEachHeaderFile(Fn &&fn)
    {
        for (Secondary &s : secondaries) {
            if (!s.info.usable)
                continue;
            if (s.y)
                fn(*s.y);
            fn(*s.x);
        }
        if (pxFile)
            fn(*pxFile);
        fn(*dbFile);
    }
    Bookmark doInsert(const Row &row, const InsertOptions &opt);
    // `hint`: where the caller (a cursor in primary order that saw no change since it
    // read the record) knows the record to be; checked, and looked up when it is not.
    // Given only for a change that keeps the primary key.
    // `encode` makes the new record from the old one's bytes.
    Bookmark doUpdate(const Bookmark &at, const std::function<std::vector<std::byte>(const std::byte *)> &encode,
                      const Pos &hint = {});
    Bookmark update(const Bookmark &at, const Row &row, const Pos &hint = {});
    Bookmark update(const Bookmark &at, const FieldChanges &changes, const Pos &hint = {});
    Pos locateNear(const Bookmark &at, const Pos &hint);
    void doRemove(const Bookmark &at);
};

// The fields of a DB or X header in record order, with their sizes and offsets.
std::vector<Field> fieldsOf(const FileHeader &h);

// How the key fields of a maintained secondary index's X header map onto the table's:
// the index's own fields come first (named by field number), then exactly the
// primary-key fields they lack, in key order (named by field name), then Blk Num.
struct IndexLayout {
    int ownFields = 0;           // leading X fields that are the index's own
    std::vector<int> xToDb;      // per X key field: the table field it copies (not range-checked)
};
// No value when the header lists no field numbers or no split of its fields matches.
std::optional<IndexLayout> maintainedIndexLayout(const FileHeader &xh, const std::vector<Field> &fields, int keyFields);

}  // namespace sw::pdx

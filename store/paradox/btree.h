#pragma once

// Internal: a chain of sorted record blocks (a DB or X file) with its optional tree
// file (PX or Y). Keyed stores keep records in key order across the chain and keep the
// tree in step incrementally; an unkeyed store (no KeySpec) appends in insertion order.
//
// Tree entries are laid out as the key prefix + three Shorts (child block, records
// under the child, 0). A level-1 entry points at a data block and carries that
// block's first key and record count; higher entries carry their child's first key
// and the (saturated) sum of its counts.

#include "store/paradox/blockfile.h"
#include "store/paradox/keyspec.h"

#include <functional>
#include <vector>

namespace sw::pdx {

struct Pos {
    std::uint16_t block = 0;  // 0: no position
    int slot = 0;
    bool valid() const { return block != 0; }
    bool operator==(const Pos &) const = default;
};

// Told about every record that moved to another data block (splits and merges), so
// secondary indexes can correct their block hints.
using MoveFn = std::function<void(const std::byte *record, std::uint16_t newBlock)>;

class BTree
{
public:
    // keySpec null: unkeyed. tree null: a keyed store without a usable tree; reads then
    // walk the chain and writes are refused by the caller.
    BTree(BlockFile &data, BlockFile *tree, const KeySpec *keySpec);

    BlockFile &data() { return m_data; }
    BlockFile *tree() { return m_tree; }
    const KeySpec *keySpec() const { return m_spec; }
    bool empty() const { return m_data.header().firstBlock == 0; }

    Pos first();
    Pos last();
    // Step along the chain; false (and pos unchanged) at the end.
    bool next(Pos &pos);
    bool prev(Pos &pos);
    // Pointer to the record at pos; hold keeps the block alive.
    const std::byte *at(const Pos &pos, BlockPtr &hold);

    // First record whose key (first nParts parts) is >= key, or > key for upperBound.
    Pos lowerBound(const std::byte *key, int nParts);
    Pos upperBound(const std::byte *key, int nParts);
    // The record with exactly this full key.
    Pos find(const std::byte *key);

    // Inserts a record; keyed stores raise TableError(KeyViolation) when the full key
    // exists. Returns where the record now is.
    Pos insert(const std::byte *record, const MoveFn &moved);
    // Inserts `count` records sorted by key (rs bytes each, contiguous) into a keyed store
    // with a tree. Each block they fall into is rewritten once with its records and the
    // new ones merged, and filled up before new blocks follow it, instead of shifting
    // the block's records once per record. Raises TableError(KeyViolation) for a key
    // that exists. Records are not reported as moved: only for stores nothing points
    // into (secondary indexes).
    void insertSorted(const std::byte *records, std::size_t count);
    void erase(Pos pos, const MoveFn &moved);
    // Erases `count` records sorted by key (rs bytes each, contiguous) from a keyed store
    // whose records never move to other blocks when one is erased (secondary indexes):
    // each block is compacted once for all of its records. Raises TableError(Corrupt)
    // when one is not there.
    void eraseSorted(const std::byte *records, std::size_t count);
    // Changes bytes of a record in place; the caller guarantees the key stays equal.
    void overwrite(Pos pos, std::size_t offset, const std::byte *bytes, std::size_t len);

    // Structural check: chain, order, counts, free list and tree agree. Appends one
    // line per fault; never raises for damage it can describe. blockDone, when given,
    // is called after each data block of the chain.
    void verify(std::vector<std::string> &problems, const std::function<void()> &blockDone = {});

    // Visits every data block in chain order: fn(records, recordCount, blockNumber).
    // streaming: blocks not already cached are read without being cached.
    void forEachBlock(const std::function<bool(const std::byte *, int, std::uint16_t)> &fn, bool streaming = false);

private:
    struct Step {
        std::uint16_t block;
        int idx;
    };

    // The data block for a key; with path, also the tree path that led to it (left
    // empty when the chain was walked instead).
    std::uint16_t locate(const std::byte *key, int nParts, bool inclusive, std::vector<Step> *path = nullptr);
    std::vector<Step> descend(const std::byte *key, int nParts, bool inclusive);
    int searchBlock(const std::vector<std::byte> &b, int n, const std::byte *key, int nParts, bool upper) const;
    [[noreturn]] void corrupt(BlockFile &f, const std::string &what) const;

    // Tree maintenance.
    int entrySize() const { return m_tree->recordSize(); }
    std::uint16_t entryChild(const std::byte *entry) const;
    int entryCount(const std::byte *entry) const;
    std::vector<std::byte> makeEntry(const std::byte *key, std::uint16_t child, int count) const;
    std::vector<std::byte> entryForDataBlock(std::uint16_t block);
    std::vector<std::byte> entryForTreeBlock(std::uint16_t block);
    int leafIndexFor(const std::vector<Step> &path, std::uint16_t dataBlock);
    void fixPath(const std::vector<Step> &path);
    void insertEntry(std::vector<Step> path, int level, int pos, const std::vector<std::byte> &entry);
    void removeEntry(std::vector<Step> path, int level);
    // Refreshes the entries for a data block whose first key or count changed. `path`,
    // when given, is a tree path to the block's entry that is still current (it saves
    // the descent).
    void treeUpdate(std::uint16_t dataBlock, const std::byte *oldKey, std::vector<Step> *path = nullptr);
    void treeInsertAfter(std::uint16_t dataBlock, std::uint16_t newBlock);
    void treeRemove(std::uint16_t dataBlock, const std::byte *oldKey);
    void treeReset();
    void treeStart(std::uint16_t dataBlock);
    void unlinkTreeBlock(std::uint16_t n);
    void linkTreeBlockAfter(std::uint16_t after, std::uint16_t n);

    // Data block helpers.
    void insertInBlock(std::uint16_t b, int slot, int n, const std::byte *record);
    void moveRecords(std::uint16_t from, int fromSlot, int count, std::uint16_t to, int toSlot, const MoveFn &moved);
    void linkDataBlockAfter(std::uint16_t after, std::uint16_t n);
    void unlinkDataBlock(std::uint16_t n);

    BlockFile &m_data;
    BlockFile *m_tree;
    const KeySpec *m_spec;
};

}  // namespace sw::pdx

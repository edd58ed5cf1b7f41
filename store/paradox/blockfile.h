#pragma once

// Internal: block-level access to one DB, PX, X or Y file through the Pager, with a
// shared LRU block cache. Not part of the public API.

#include "store/paradox/header.h"
#include "store/paradox/pager.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sw::pdx {

using BlockPtr = std::shared_ptr<std::vector<std::byte>>;

// Decrypted block images keyed by (file, block). Holders of a BlockPtr keep the bytes
// alive after eviction. Cleared whenever a transaction or savepoint rolls back, since
// the Pager then undoes writes the cache already reflects.
class BlockCache
{
public:
    explicit BlockCache(std::size_t budgetBytes) : m_budget(budgetBytes) {}
    BlockPtr find(std::uint64_t key);
    // A smaller budget takes effect at the next insert.
    void setBudget(std::size_t budgetBytes) { m_budget = budgetBytes; }
    std::size_t budget() const { return m_budget; }
    void insert(std::uint64_t key, BlockPtr block);
    // A buffer of this size for a block about to be read: an evicted one nobody
    // holds any more when there is one (its old bytes are overwritten by the read),
    // else a new one. Saves the allocation and page faults of a fresh buffer.
    BlockPtr take(std::size_t size);
    void eraseFile(int fileId);
    void clear();

private:
    struct Entry {
        BlockPtr block;
        std::list<std::uint64_t>::iterator lru;
    };
    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::unordered_map<std::uint64_t, Entry> m_map;
    std::list<std::uint64_t> m_lru;
    std::vector<BlockPtr> m_spare;
};

// The shared state of one open folder.
struct EngineContext {
    Pager &pager;
    BlockCache cache;
    std::uint64_t epoch = 1;  // bumped by every rollback; cached headers compare against it
    std::uint64_t changes = 0;  // bumped by every change; cursors re-seek when it moved
};

class BlockFile
{
public:
    BlockFile(EngineContext &ctx, Pager::FileId id, std::string name);

    // (Re)reads and validates the header.
    void load();
    // A file shorter than its header says (blocks cut off the end) loads instead of
    // being refused: blocks wholly past the end read as empty blocks that end the chain,
    // and a block cut in the middle keeps the records wholly present. For reading only.
    void setAllowShort(bool allow) { m_allowShort = allow; }
    // Set by load() when the file is cut short; then presentBlocks() is the number of
    // blocks wholly present.
    bool cutShort() const { return m_cut; }
    std::uint16_t presentBlocks() const { return m_presentBlocks; }
    const std::string &name() const { return m_name; }
    Pager::FileId id() const { return m_id; }
    FileHeader &header() { return m_header; }
    const FileHeader &header() const { return m_header; }
    int blockSize() const { return m_header.blockSize(); }
    int recordSize() const { return m_header.recordSize; }
    int capacity() const { return m_header.recordsPerBlock(); }

    // A block image; raises TableError(Corrupt) for a number outside 1..fileBlocks.
    BlockPtr block(std::uint16_t n, const char *purpose = "block");
    // The block's bytes for a one-pass reader: the cached image when there is one,
    // else read into scratch without entering the cache (a full scan must not push
    // out the blocks that seeks and cursors keep using).
    const std::vector<std::byte> &peek(std::uint16_t n, std::vector<std::byte> &scratch, BlockPtr &hold);
    // Record count of a block image, checked against the block size.
    int count(const std::vector<std::byte> &b, std::uint16_t n) const;
    static std::uint16_t next(const std::vector<std::byte> &b);
    static std::uint16_t prev(const std::vector<std::byte> &b);

    // Writes through the cache into the Pager (inside the caller's transaction).
    void write(std::uint16_t n, std::size_t offset, const std::byte *data, std::size_t len);
    void setNext(std::uint16_t n, std::uint16_t next);
    void setPrev(std::uint16_t n, std::uint16_t prev);
    void setCount(std::uint16_t n, int count);

    // A fresh block (from the free list, else appended); its control words are set to
    // an empty unlinked block. Raises TableError(Full) past 65,535 blocks.
    std::uint16_t allocate();
    // Puts a block on the free list; the caller has unlinked it.
    void release(std::uint16_t n);
    // Drops every block: the file becomes just its header.
    void truncateToHeader();
    // Writes the maintained header words.
    void writeHeader();
    // Inside a transaction: the maintained words wait in memory for writeHeader() or
    // writeDeferredHeader(), which the table calls before the commit or a savepoint, so
    // a transaction writes each header once instead of after every change. A reload
    // (after the savepoint of one change rolled back) keeps the waiting words; a
    // rollback of the transaction or of a savepoint taken by the caller drops them first.
    void writeHeaderOrDefer();
    void writeDeferredHeader();
    bool headerDeferred() const { return m_deferred; }
    void setHeaderDeferred(bool deferred) { m_deferred = deferred; }
    void setEncryptionKey(std::uint32_t key) { m_key = key; }
    std::uint32_t encryptionKey() const { return m_key; }

private:
    std::uint64_t cacheKey(std::uint16_t n) const { return (std::uint64_t(m_id) << 16) | n; }

    EngineContext &m_ctx;
    Pager::FileId m_id;
    std::string m_name;
    FileHeader m_header;
    std::uint32_t m_key = 0;
    bool m_allowShort = false;
    bool m_cut = false;
    std::uint16_t m_presentBlocks = 0;
    std::uint64_t m_size = 0;
    bool m_deferred = false;

    BlockPtr readPastCut(std::uint16_t n);
};

}  // namespace sw::pdx

/*
 * Reads and writes the fixed-size blocks of a table or index file through the Pager, keeping plain
 * images in an LRU cache shared by the open files of a folder. load() must come first, since block
 * offsets, record size and block count come from the header. Reads go to the cache, then the
 * Pager, then decryption; writes change the cached image and pass the same bytes on to the Pager.
 * allocate() and release() change the header counters in memory, so a header write has to follow.
 */
#include "store/paradox/blockfile.h"

#include "store/paradox/bytes.h"
#include "store/paradox/crypt.h"
#include "store/paradox/error.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sw::pdx {

BlockPtr BlockCache::find(std::uint64_t key)
{
    auto it = m_map.find(key);
    if (it == m_map.end())
        return nullptr;
    // Most lookups ask for the block asked for last; it is already at the front.
    if (it->second.lru != m_lru.begin())
        m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
    return it->second.block;
}

// Puts a block at the front of the LRU list, replacing an image under the same key, then evicts
// from the back until the total fits the budget. The newest block stays even when it alone exceeds
// the budget.
void BlockCache::insert(std::uint64_t key, BlockPtr block)
{
    auto it = m_map.find(key);
    if (it != m_map.end()) {
        m_bytes -= it->second.block->size();
        m_lru.erase(it->second.lru);
        m_map.erase(it);
    }
    m_bytes += block->size();
    m_lru.push_front(key);
    m_map.emplace(key, Entry{std::move(block), m_lru.begin()});
    // With a budget of 8,192 and three blocks of 4,096, the third insert reaches 12,288 and evicts
    // one.
    while (m_bytes > m_budget && m_lru.size() > 1) {
        const std::uint64_t victim = m_lru.back();
        auto v = m_map.find(victim);
        m_bytes -= v->second.block->size();
        // A use count of 1 means the map is the only holder. A buffer still held elsewhere must
        // not be recycled, because the next take() would hand it out to be overwritten while its
        // holder reads it.
        if (v->second.block.use_count() == 1 && m_spare.size() < 8)
            m_spare.push_back(std::move(v->second.block));
        m_map.erase(v);
        m_lru.pop_back();
    }
}

// Needs an exact size match, since callers fill the whole vector. A recycled buffer still holds
// old bytes; only a new one starts zeroed.
BlockPtr BlockCache::take(std::size_t size)
{
    for (std::size_t i = 0; i < m_spare.size(); ++i) {
        if (m_spare[i]->size() == size) {
            BlockPtr b = std::move(m_spare[i]);
            m_spare.erase(m_spare.begin() + std::ptrdiff_t(i));
            return b;
        }
    }
    return std::make_shared<std::vector<std::byte>>(size);
}

void BlockCache::eraseFile(int fileId)
{
    for (auto it = m_map.begin(); it != m_map.end();) {
        // The key is the file id above 16 bits of block number: file 3, block 5 is 0x30005.
        if (int(it->first >> 16) == fileId) {
            m_bytes -= it->second.block->size();
            m_lru.erase(it->second.lru);
            it = m_map.erase(it);
        } else {
            ++it;
        }
    }
}

void BlockCache::clear()
{
    m_spare.clear();
    m_map.clear();
    m_lru.clear();
    m_bytes = 0;
}

BlockFile::BlockFile(EngineContext &ctx, Pager::FileId id, std::string name)
    : m_ctx(ctx), m_id(id), m_name(std::move(name))
{
}

void BlockFile::load()
{
    const std::uint64_t size = m_ctx.pager.fileSize(m_id);
    // Read the fixed part first, then exactly the header it announces.
    std::vector<std::byte> head(std::size_t(std::min<std::uint64_t>(size, hdr::kCommonEnd)));
    if (!head.empty())
        m_ctx.pager.read(m_id, 0, head);
    if (head.size() == hdr::kCommonEnd) {
        const std::uint64_t announced = getU16(head.data() + hdr::kHeaderSize);
        // Clamps the announced size: at least the common part, at most what the file holds.
        head.resize(std::size_t(std::min(size, std::max<std::uint64_t>(announced, hdr::kCommonEnd))));
        if (head.size() > hdr::kCommonEnd)
            m_ctx.pager.read(m_id, hdr::kCommonEnd, std::span(head.data() + hdr::kCommonEnd, head.size() - hdr::kCommonEnd));
    }
    // Deferred counters exist only in memory, so they are saved before the parse replaces m_header
    // and put back after it.
    const FileHeader::Counters waiting = m_header.counters();
    m_header = parseHeader(head, m_allowShort ? std::numeric_limits<std::uint64_t>::max() : size, m_name);
    if (m_deferred)
        m_header.setCounters(waiting);
    m_size = size;
    m_presentBlocks = m_header.fileBlocks;
    // With a 2,048-byte header and 10 blocks of 4,096 bytes, 43,008 bytes are promised; a file of
    // 20,000 holds (20,000 - 2,048) / 4,096 = 4 whole blocks.
    const std::uint64_t promised = std::uint64_t(m_header.headerSize) + std::uint64_t(m_header.fileBlocks) * std::uint64_t(blockSize());
    m_cut = m_allowShort && promised > size;
    if (m_cut)
        m_presentBlocks = std::uint16_t(size < m_header.headerSize ? 0 : (size - m_header.headerSize) / std::uint64_t(blockSize()));
    m_ctx.cache.eraseFile(m_id);
}

// The image of a block the file was cut in or before: no records and no next block,
// or for the block the cut goes through, the records wholly before the cut.
BlockPtr BlockFile::readPastCut(std::uint16_t n)
{
    auto b = std::make_shared<std::vector<std::byte>>(std::size_t(blockSize()), std::byte{0});
    const int rs = recordSize();
    int present = 0;
    const std::uint64_t offset = m_header.blockOffset(n);
    // With a key set, a cut block is not read and comes back empty.
    if (m_key == 0 && offset + blk::kHeaderSize <= m_size) {
        const std::size_t bytes = std::size_t(std::min<std::uint64_t>(m_size - offset, std::uint64_t(blockSize())));
        m_ctx.pager.read(m_id, offset, std::span(b->data(), bytes));
        const int stored = getS16(b->data() + blk::kLastOffset);
        // 950 bytes of record area with 100-byte records give 9 whole records; the partial tenth
        // is zeroed below. The count word can lower this number but not raise it.
        present = int((bytes - blk::kHeaderSize) / std::size_t(rs));
        if (stored >= 0 && stored % rs == 0)
            present = std::min(present, stored / rs + 1);
        std::fill(b->begin() + std::ptrdiff_t(blk::kHeaderSize + std::size_t(present * rs)), b->end(), std::byte{0});
    }
    putU16(b->data() + blk::kNext, 0);
    putU16(b->data() + blk::kLastOffset, std::uint16_t(std::int16_t(present > 0 ? (present - 1) * rs : -rs)));
    m_ctx.cache.insert(cacheKey(n), b);
    return b;
}

BlockPtr BlockFile::block(std::uint16_t n, const char *purpose)
{
    if (n == 0 || n > m_header.fileBlocks)
        throw TableError(TableError::Kind::Corrupt, m_name + ": " + purpose + " number " + std::to_string(n)
                                                        + " is outside the file (" + std::to_string(m_header.fileBlocks)
                                                        + " blocks)");
    if (BlockPtr hit = m_ctx.cache.find(cacheKey(n)))
        return hit;
    if (m_cut && n > m_presentBlocks)
        return readPastCut(n);
    BlockPtr b = m_ctx.cache.take(std::size_t(blockSize()));
    m_ctx.pager.read(m_id, m_header.blockOffset(n), *b);
    // Decryption comes before the insert, so the cache holds plain bytes and a hit is not
    // decrypted twice.
    if (m_key != 0)
        decryptTableBlock(*b, m_key, n);
    m_ctx.cache.insert(cacheKey(n), b);
    return b;
}

// The returned reference points into either scratch or the image in hold, so it lasts only while
// the caller leaves both unchanged.
const std::vector<std::byte> &BlockFile::peek(std::uint16_t n, std::vector<std::byte> &scratch, BlockPtr &hold)
{
    if (n == 0 || n > m_header.fileBlocks || (m_cut && n > m_presentBlocks)) {
        hold = block(n);
        return *hold;
    }
    hold = m_ctx.cache.find(cacheKey(n));
    if (hold)
        return *hold;
    scratch.resize(std::size_t(blockSize()));
    m_ctx.pager.read(m_id, m_header.blockOffset(n), scratch);
    if (m_key != 0)
        decryptTableBlock(scratch, m_key, n);
    return scratch;
}

int BlockFile::count(const std::vector<std::byte> &b, std::uint16_t n) const
{
    // The word holds the offset of the last record, not a count: with 100-byte records 800 means 9
    // records, -100 means none, and 850 is refused.
    const int last = getS16(b.data() + blk::kLastOffset);
    const int rs = recordSize();
    if (last == -rs)
        return 0;
    if (last < 0 || last % rs != 0 || last + rs > blockSize() - int(blk::kHeaderSize))
        throw TableError(TableError::Kind::Corrupt, m_name + ": block " + std::to_string(n)
                                                        + " has an impossible record count (offset word "
                                                        + std::to_string(last) + ")");
    return last / rs + 1;
}

std::uint16_t BlockFile::next(const std::vector<std::byte> &b) { return getU16(b.data() + blk::kNext); }
std::uint16_t BlockFile::prev(const std::vector<std::byte> &b) { return getU16(b.data() + blk::kPrev); }

void BlockFile::write(std::uint16_t n, std::size_t offset, const std::byte *data, std::size_t len)
{
    if (m_key != 0)
        throw TableError(TableError::Kind::ReadOnly, m_name + ": encrypted tables are read-only in this program");
    BlockPtr b = block(n);
    // memmove, because callers shift records within a block and data may point into this same
    // image.
    std::memmove(b->data() + offset, data, len);
    // Whole pages spare the Pager a read of the old page; the cached image has them.
    const std::uint64_t base = m_header.blockOffset(n);
    std::size_t from = offset, to = offset + len;
    // Rounds the range out to page borders, cut at the block end. If pages had 4,096 bytes, 10
    // bytes at offset 5,000 of a larger block would become 4,096 to 8,192.
    if (base % Pager::kPageSize == 0) {
        from = from / Pager::kPageSize * Pager::kPageSize;
        to = std::min(b->size(), (to + Pager::kPageSize - 1) / Pager::kPageSize * Pager::kPageSize);
    }
    m_ctx.pager.write(m_id, base + from, std::span(b->data() + from, to - from));
}

void BlockFile::setNext(std::uint16_t n, std::uint16_t next)
{
    std::byte w[2];
    putU16(w, next);
    write(n, blk::kNext, w, 2);
}

void BlockFile::setPrev(std::uint16_t n, std::uint16_t prev)
{
    std::byte w[2];
    putU16(w, prev);
    write(n, blk::kPrev, w, 2);
}

void BlockFile::setCount(std::uint16_t n, int count)
{
    std::byte w[2];
    putU16(w, std::uint16_t(std::int16_t((count - 1) * recordSize())));
    write(n, blk::kLastOffset, w, 2);
}

std::uint16_t BlockFile::allocate()
{
    FileHeader &h = m_header;
    std::uint16_t n = 0;
    // Free blocks are chained through their next word; take the head and move the header on to its
    // successor.
    if (h.firstFreeBlock != 0) {
        n = h.firstFreeBlock;
        BlockPtr b = block(n, "free block");
        const std::uint16_t after = next(*b);
        if (after > h.fileBlocks || after == n)
            throw TableError(TableError::Kind::Corrupt, m_name + ": free-block list is damaged at block "
                                                            + std::to_string(n));
        h.firstFreeBlock = after;
    } else {
        if (h.fileBlocks >= kMaxBlockNumber)
            throw TableError(TableError::Kind::Full, m_name + ": the table is full (65,535 blocks of "
                                                         + std::to_string(blockSize()) + " bytes)");
        n = ++h.fileBlocks;
        // A recycled buffer when the cache has one: a growing table allocates a block
        // every few inserts, and fresh memory costs page faults on top of the zeroing.
        BlockPtr b = m_ctx.cache.take(std::size_t(blockSize()));
        std::fill(b->begin(), b->end(), std::byte{0});
        // A block past the end of the file only needs the file to grow (the new part
        // reads as zeros) instead of a block of zeros written through the log.
        const std::uint64_t end = h.blockOffset(n) + std::uint64_t(blockSize());
        if (m_ctx.pager.fileSize(m_id) <= h.blockOffset(n))
            m_ctx.pager.truncate(m_id, end);
        else
            m_ctx.pager.write(m_id, h.blockOffset(n), *b);
        m_ctx.cache.insert(cacheKey(n), b);
    }
    ++h.usedBlocks;
    // Only the control words are reset. A reused block keeps old bytes in its record area until
    // records are written over them.
    std::byte control[blk::kHeaderSize];
    putU16(control + blk::kNext, 0);
    putU16(control + blk::kPrev, 0);
    putU16(control + blk::kLastOffset, std::uint16_t(std::int16_t(-recordSize())));
    write(n, 0, control, sizeof control);
    return n;
}

// Pushes the block on the head of the free list, so releasing 3 then 7 makes allocate() return 7
// first. The old next link is overwritten here, which is why unlinking has to come before.
void BlockFile::release(std::uint16_t n)
{
    FileHeader &h = m_header;
    std::byte control[blk::kHeaderSize];
    putU16(control + blk::kNext, h.firstFreeBlock);
    putU16(control + blk::kPrev, 0);
    putU16(control + blk::kLastOffset, std::uint16_t(std::int16_t(-recordSize())));
    write(n, 0, control, sizeof control);
    h.firstFreeBlock = n;
    if (h.usedBlocks > 0)
        --h.usedBlocks;
}

void BlockFile::truncateToHeader()
{
    FileHeader &h = m_header;
    m_ctx.pager.truncate(m_id, h.headerSize);
    // Block numbers restart at 1 after this, so images of the dropped blocks must not be found
    // again.
    m_ctx.cache.eraseFile(m_id);
    h.fileBlocks = h.usedBlocks = h.firstBlock = h.lastBlock = h.firstFreeBlock = 0;
    h.numRecords = 0;
}

void BlockFile::writeHeader()
{
    if (m_key != 0)
        throw TableError(TableError::Kind::ReadOnly, m_name + ": encrypted tables are read-only in this program");
    m_header.storeCounters();
    const std::size_t n = std::min<std::size_t>(m_header.raw.size(), Pager::kPageSize);
    m_ctx.pager.write(m_id, 0, std::span(m_header.raw.data(), n));
    m_deferred = false;
}

void BlockFile::writeHeaderOrDefer()
{
    // With a key set nothing is deferred: writeHeader() raises ReadOnly at once instead of at a
    // later write.
    if (m_key == 0) {
        m_deferred = true;
        return;
    }
    writeHeader();
}

void BlockFile::writeDeferredHeader()
{
    if (m_deferred)
        writeHeader();
}

}  // namespace sw::pdx

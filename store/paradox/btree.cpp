/*
 * Keeps the records of a data file in a doubly linked chain of blocks, in key order when a key
 * spec is given, and maintains an optional index file over them. An index entry holds the first
 * key, the number and the record count of one child block; the lowest level points at data blocks,
 * higher levels at index blocks. Searches descend the index, or walk the chain when there is none,
 * then bisect the block. Changes write the data blocks first and then repair the index, which
 * still lists a block under its former first key.
 */
#include "store/paradox/btree.h"

#include "store/paradox/bytes.h"
#include "store/paradox/codec.h"
#include "store/paradox/error.h"

#include <cstring>

namespace sw::pdx {

namespace {

constexpr std::size_t kData = blk::kHeaderSize;
// Bytes the first block may hold before front inserts move its records on.
constexpr std::size_t kFrontBatchBytes = 2048;

// Numbers above 32,767 pass through the signed codec as negative values: 40,000 goes in as
// -25,536, and the cast back in decodeBlockNumber() restores it.
void encodeBlockNumber(std::uint16_t n, std::byte *out) { encodeShort(std::int16_t(n), out); }
std::uint16_t decodeBlockNumber(const std::byte *in) { return std::uint16_t(decodeShort(in)); }

}  // namespace

BTree::BTree(BlockFile &data, BlockFile *tree, const KeySpec *keySpec) : m_data(data), m_tree(tree), m_spec(keySpec) {}

void BTree::corrupt(BlockFile &f, const std::string &what) const
{
    throw TableError(TableError::Kind::Corrupt, f.name() + ": " + what);
}

// Returns an invalid position for an empty table. If the first block has no records, next() skips
// on to one that has. The check for a predecessor catches a header that names a block in the
// middle of the chain.
Pos BTree::first()
{
    const std::uint16_t b = m_data.header().firstBlock;
    if (b == 0)
        return {};
    Pos p{b, 0};
    BlockPtr blk = m_data.block(b, "first block");
    if (BlockFile::prev(*blk) != 0)
        corrupt(m_data, "the first block " + std::to_string(b) + " has a predecessor");
    if (m_data.count(*blk, b) == 0) {
        if (!next(p))
            return {};
    }
    return p;
}

Pos BTree::last()
{
    const std::uint16_t b = m_data.header().lastBlock;
    if (b == 0)
        return {};
    BlockPtr blk = m_data.block(b, "last block");
    if (BlockFile::next(*blk) != 0)
        corrupt(m_data, "the last block " + std::to_string(b) + " has a successor");
    const int n = m_data.count(*blk, b);
    Pos p{b, n - 1};
    if (n == 0) {
        p.slot = 0;
        if (!prev(p))
            return {};
    }
    return p;
}

// Steps to the following record, crossing to the next block that has any. At the end of the chain
// it returns false and leaves pos as it was, so the caller still holds its last position.
bool BTree::next(Pos &pos)
{
    BlockPtr blk = m_data.block(pos.block);
    if (pos.slot + 1 < m_data.count(*blk, pos.block)) {
        ++pos.slot;
        return true;
    }
    std::uint16_t cur = pos.block;
    // Each step checks the back link, which rules out cycles; the step bound guards
    // against a chain of empty blocks.
    for (int steps = 0; steps <= m_data.header().fileBlocks; ++steps) {
        const std::uint16_t nb = BlockFile::next(*blk);
        if (nb == 0)
            return false;
        BlockPtr nblk = m_data.block(nb, "next block");
        if (BlockFile::prev(*nblk) != cur)
            corrupt(m_data, "the block chain is broken between blocks " + std::to_string(cur) + " and "
                                + std::to_string(nb));
        if (m_data.count(*nblk, nb) > 0) {
            pos = {nb, 0};
            return true;
        }
        cur = nb;
        blk = nblk;
    }
    corrupt(m_data, "the block chain does not end");
}

// Works like next() in the other direction, and also leaves pos unchanged when it returns false.
bool BTree::prev(Pos &pos)
{
    if (pos.slot > 0) {
        --pos.slot;
        return true;
    }
    BlockPtr blk = m_data.block(pos.block);
    std::uint16_t cur = pos.block;
    for (int steps = 0; steps <= m_data.header().fileBlocks; ++steps) {
        const std::uint16_t pb = BlockFile::prev(*blk);
        if (pb == 0)
            return false;
        BlockPtr pblk = m_data.block(pb, "previous block");
        if (BlockFile::next(*pblk) != cur)
            corrupt(m_data, "the block chain is broken between blocks " + std::to_string(pb) + " and "
                                + std::to_string(cur));
        const int n = m_data.count(*pblk, pb);
        if (n > 0) {
            pos = {pb, n - 1};
            return true;
        }
        cur = pb;
        blk = pblk;
    }
    corrupt(m_data, "the block chain does not end");
}

// The pointer lies inside the image that hold keeps alive, so it must not outlive hold. A stale
// position whose block has since shrunk raises NotFound instead of giving leftover bytes.
const std::byte *BTree::at(const Pos &pos, BlockPtr &hold)
{
    hold = m_data.block(pos.block);
    const int n = m_data.count(*hold, pos.block);
    if (pos.slot < 0 || pos.slot >= n)
        throw TableError(TableError::Kind::NotFound, m_data.name() + ": no record at block "
                                                         + std::to_string(pos.block) + " slot "
                                                         + std::to_string(pos.slot));
    return hold->data() + kData + std::size_t(pos.slot) * std::size_t(m_data.recordSize());
}

// Walks the chain from the first block and calls fn with the records, their count and the block
// number until fn returns false. When streaming, the bytes may sit in scratch, which the next
// block overwrites, so fn must copy what it wants to keep.
void BTree::forEachBlock(const std::function<bool(const std::byte *, int, std::uint16_t)> &fn, bool streaming)
{
    std::uint16_t b = m_data.header().firstBlock;
    std::uint16_t prevBlock = 0;
    std::vector<std::byte> scratch;
    for (int steps = 0; b != 0; ++steps) {
        if (steps > m_data.header().fileBlocks)
            corrupt(m_data, "the block chain does not end");
        BlockPtr hold;
        const std::vector<std::byte> &blk = streaming ? m_data.peek(b, scratch, hold) : *(hold = m_data.block(b, "chain block"));
        if (BlockFile::prev(blk) != prevBlock)
            corrupt(m_data, "the block chain is broken at block " + std::to_string(b));
        const int n = m_data.count(blk, b);
        const std::uint16_t following = BlockFile::next(blk);
        if (!fn(blk.data() + kData, n, b))
            return;
        prevBlock = b;
        b = following;
    }
}

// Bisects the n records of one block and returns n when all lie before the key. For keys 10, 20,
// 20, 30 and the key 20, the result is 1, or 3 with upper; such equal keys arise when nParts
// covers just part of the key.
int BTree::searchBlock(const std::vector<std::byte> &b, int n, const std::byte *key, int nParts, bool upper) const
{
    // First slot whose key is >= key (or > key when upper).
    const std::size_t rs = std::size_t(m_data.recordSize());
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = m_spec->compare(b.data() + kData + std::size_t(mid) * rs, key, nParts);
        if (c < 0 || (upper && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// An entry is the key, then the child block number, the record count and a zero word, two bytes
// each.
std::uint16_t BTree::entryChild(const std::byte *entry) const
{
    return decodeBlockNumber(entry + m_spec->size);
}

int BTree::entryCount(const std::byte *entry) const
{
    return decodeShort(entry + m_spec->size + 2);
}

// Walks from the root to the lowest index level and records the block and entry chosen at each, so
// path.back() names the entry for a data block. The path is empty when indexLevels is 0; callers
// that use path.back() must rule that out.
std::vector<BTree::Step> BTree::descend(const std::byte *key, int nParts, bool inclusive)
{
    std::vector<Step> path;
    const FileHeader &th = m_tree->header();
    std::uint16_t b = th.indexRoot;
    const std::size_t es = std::size_t(entrySize());
    for (int level = 0; level < th.indexLevels; ++level) {
        BlockPtr blk = m_tree->block(b, level == 0 ? "index root" : "index block");
        const int n = m_tree->count(*blk, b);
        if (n == 0)
            corrupt(*m_tree, "index block " + std::to_string(b) + " on a search path is empty");
        // Last entry whose key is < key (<= when inclusive); the first entry if none.
        int lo = 0, hi = n;
        // Entry keys 10, 20, 30 and key 20: exclusive search ends with lo = 1 and takes entry 0,
        // inclusive search ends with lo = 2 and takes entry 1. A key below 10 also takes entry 0.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const int c = m_spec->compare(blk->data() + kData + std::size_t(mid) * es, key, nParts);
            if (c < 0 || (inclusive && c == 0))
                lo = mid + 1;
            else
                hi = mid;
        }
        const int idx = lo > 0 ? lo - 1 : 0;
        path.push_back({b, idx});
        b = entryChild(blk->data() + kData + std::size_t(idx) * es);
        if (level + 1 < th.indexLevels && (b == 0 || b > th.fileBlocks))
            corrupt(*m_tree, "index block " + std::to_string(path.back().block) + " points at block "
                                 + std::to_string(b) + " outside the file");
    }
    return path;
}

// Finds the data block where a search for the key has to start. Exclusive search picks the block
// before an equal first key, because with a partial key the matches may begin at the end of that
// block. Inclusive search picks the block a full key belongs in.
std::uint16_t BTree::locate(const std::byte *key, int nParts, bool inclusive, std::vector<Step> *pathOut)
{
    if (m_tree && m_tree->header().indexLevels > 0 && m_tree->header().fileBlocks > 0) {
        std::vector<Step> local;
        std::vector<Step> &path = pathOut ? *pathOut : local;
        path = descend(key, nParts, inclusive);
        BlockPtr leaf = m_tree->block(path.back().block);
        const std::uint16_t b = entryChild(leaf->data() + kData + std::size_t(path.back().idx) * entrySize());
        if (b == 0 || b > m_data.header().fileBlocks)
            corrupt(*m_tree, "index entry points at data block " + std::to_string(b) + " outside "
                                 + m_data.name());
        return b;
    }
    // Without a tree: the last block whose first key is below (or at) the key.
    std::uint16_t found = m_data.header().firstBlock;
    // Stops at the first block whose first key is past the key. If that is the very first block,
    // it is still the answer.
    forEachBlock([&](const std::byte *records, int n, std::uint16_t b) {
        if (n == 0)
            return true;
        const int c = m_spec->compare(records, key, nParts);
        if (c < 0 || (inclusive && c == 0)) {
            found = b;
            return true;
        }
        return false;
    });
    return found;
}

// Finds the first record whose key is not below the given key or key prefix; the position is
// invalid when there is none.
Pos BTree::lowerBound(const std::byte *key, int nParts)
{
    if (empty())
        return {};
    const std::uint16_t b = locate(key, nParts, false);
    BlockPtr blk = m_data.block(b);
    const int n = m_data.count(*blk, b);
    Pos p{b, searchBlock(*blk, n, key, nParts, false)};
    // The key lies past this block's records, so the answer is in a following block. With 5
    // records, slot 5 becomes 4, and next() then crosses to slot 0 of the next block that has
    // records.
    if (p.slot >= n) {
        p.slot = std::max(0, n - 1);
        if (n == 0 || !next(p))
            return {};
    }
    return p;
}

// Finds the first record past the matches of the key or prefix. The inclusive descent goes to the
// last block whose first key is not above the key, which spares a walk over the matches.
Pos BTree::upperBound(const std::byte *key, int nParts)
{
    if (empty())
        return {};
    const std::uint16_t b = locate(key, nParts, true);
    BlockPtr blk = m_data.block(b);
    const int n = m_data.count(*blk, b);
    Pos p{b, searchBlock(*blk, n, key, nParts, true)};
    if (p.slot >= n) {
        p.slot = std::max(0, n - 1);
        if (n == 0 || !next(p))
            return {};
    }
    return p;
}

// Takes the lower bound and keeps it only if that record's key is equal; a miss gives an invalid
// position rather than a neighbour.
Pos BTree::find(const std::byte *key)
{
    Pos p = lowerBound(key, -1);
    if (!p.valid())
        return {};
    BlockPtr hold;
    const std::byte *rec = at(p, hold);
    return m_spec->compare(rec, key) == 0 ? p : Pos{};
}

// ---- data blocks ----

void BTree::insertInBlock(std::uint16_t b, int slot, int n, const std::byte *record)
{
    // The caller makes sure that n is below the capacity. The tail moves up one slot before the
    // record goes in, since the other order would overwrite the record now at slot.
    const std::size_t rs = std::size_t(m_data.recordSize());
    BlockPtr blk = m_data.block(b);
    if (slot < n)
        m_data.write(b, kData + std::size_t(slot + 1) * rs, blk->data() + kData + std::size_t(slot) * rs,
                     std::size_t(n - slot) * rs);
    m_data.write(b, kData + std::size_t(slot) * rs, record, rs);
    m_data.setCount(b, n + 1);
}

void BTree::moveRecords(std::uint16_t from, int fromSlot, int count, std::uint16_t to, int toSlot,
                        const MoveFn &moved)
{
    // Copies the records to another block and leaves the record counts of both blocks alone; the
    // caller sets them. moved, when given, is called for each record with its new block number.
    const std::size_t rs = std::size_t(m_data.recordSize());
    BlockPtr src = m_data.block(from);
    std::vector<std::byte> copy(src->begin() + std::ptrdiff_t(kData + std::size_t(fromSlot) * rs),
                                src->begin() + std::ptrdiff_t(kData + std::size_t(fromSlot + count) * rs));
    m_data.write(to, kData + std::size_t(toSlot) * rs, copy.data(), copy.size());
    if (moved)
        for (int i = 0; i < count; ++i)
            moved(copy.data() + std::size_t(i) * rs, to);
}

// The follower is read before the links are written, because the write to the next word of the
// block can change the image that a points to. With no follower the new block becomes the header's
// last.
void BTree::linkDataBlockAfter(std::uint16_t after, std::uint16_t n)
{
    BlockPtr a = m_data.block(after);
    const std::uint16_t follower = BlockFile::next(*a);
    m_data.setPrev(n, after);
    m_data.setNext(n, follower);
    m_data.setNext(after, n);
    if (follower != 0)
        m_data.setPrev(follower, n);
    else
        m_data.header().lastBlock = n;
}

void BTree::unlinkDataBlock(std::uint16_t n)
{
    BlockPtr b = m_data.block(n);
    const std::uint16_t p = BlockFile::prev(*b), nx = BlockFile::next(*b);
    if (p != 0)
        m_data.setNext(p, nx);
    else
        m_data.header().firstBlock = nx;
    if (nx != 0)
        m_data.setPrev(nx, p);
    else
        m_data.header().lastBlock = p;
}

// Puts one record in its place and returns its position. An unkeyed table appends to the last
// block; a keyed one refuses an equal key before anything is written. When a block overflows or a
// front batch moves on, moved reports the records that changed block.
Pos BTree::insert(const std::byte *record, const MoveFn &moved)
{
    FileHeader &h = m_data.header();
    const std::size_t rs = std::size_t(m_data.recordSize());
    const int cap = m_data.capacity();
    if (h.firstBlock == 0) {
        if (h.fileBlocks != 0 && h.numRecords == 0 && !m_tree) {
            // An unkeyed file emptied by another program may keep its blocks; start over.
        }
        const std::uint16_t b = m_data.allocate();
        h.firstBlock = h.lastBlock = b;
        insertInBlock(b, 0, 0, record);
        ++h.numRecords;
        if (m_spec && m_tree)
            treeStart(b);
        return {b, 0};
    }

    std::uint16_t b = 0;
    int slot = 0;
    std::vector<Step> path;
    if (!m_spec) {
        b = h.lastBlock;
        slot = m_data.count(*m_data.block(b), b);
    } else {
        b = locate(record, -1, true, &path);
        BlockPtr blk = m_data.block(b);
        const int n = m_data.count(*blk, b);
        slot = searchBlock(*blk, n, record, -1, false);
        bool dup = slot < n && m_spec->compare(blk->data() + kData + std::size_t(slot) * rs, record) == 0;
        if (!dup && slot == n && BlockFile::next(*blk) != 0) {
            const std::uint16_t nb = BlockFile::next(*blk);
            BlockPtr nblk = m_data.block(nb);
            dup = m_data.count(*nblk, nb) > 0 && m_spec->compare(nblk->data() + kData, record) == 0;
        }
        if (dup)
            throw TableError(TableError::Kind::KeyViolation, m_data.name() + ": key violation");
    }

    BlockPtr blk = m_data.block(b);
    const int n = m_data.count(*blk, b);
    // The index lists the block under this key until it is updated, so it is copied before the
    // block changes.
    std::vector<std::byte> oldFirst;
    if (m_spec && n > 0)
        oldFirst.assign(blk->data() + kData, blk->data() + kData + m_spec->size);
    Pos result;
    const std::size_t used = std::size_t(n) * rs;
    // With 100-byte records the batch moves on at 21 records (2,100 bytes), not at 20 (2,000).
    // Only the first block of a keyed table qualifies, and only for a record that goes in front of
    // the others.
    if (m_spec && slot == 0 && n > 1 && used >= kFrontBatchBytes && BlockFile::prev(*blk) == 0) {
        // Keys arriving in descending order all land at the front of the first block.
        // Keep that block small: its records move on as one batch, to the front of the
        // next block when it has room, else to a new block. Each insert then shifts at
        // most a batch, and the blocks behind still fill up completely.
        const std::uint16_t s = BlockFile::next(*blk);
        BlockPtr sblk = s ? m_data.block(s) : nullptr;
        const int sn = s ? m_data.count(*sblk, s) : 0;
        std::uint16_t target = 0;
        std::vector<std::byte> oldTargetFirst;
        // With 10 records in the next block and 21 in the batch, the 10 shift to slots 21 to 30
        // and the batch fills slots 0 to 20. moved is called for the batch alone, as the other
        // records stay in their block.
        if (s && sn + n <= cap) {
            target = s;
            oldTargetFirst.assign(sblk->data() + kData, sblk->data() + kData + m_spec->size);
            m_data.write(s, kData + used, sblk->data() + kData, std::size_t(sn) * rs);
            moveRecords(b, 0, n, s, 0, moved);
            m_data.setCount(s, sn + n);
        } else {
            target = m_data.allocate();
            linkDataBlockAfter(b, target);
            moveRecords(b, 0, n, target, 0, moved);
            m_data.setCount(target, n);
        }
        m_data.setCount(b, 0);
        insertInBlock(b, 0, 0, record);
        if (m_tree) {
            // The entry for b gets its new, lower key first, because treeInsertAfter() looks b up
            // by the first key it has now.
            treeUpdate(b, oldFirst.data());
            if (target == s)
                treeUpdate(s, oldTargetFirst.data());
            else
                treeInsertAfter(b, target);
        }
        ++h.numRecords;
        return {b, 0};
    }
    if (n < cap) {
        insertInBlock(b, slot, n, record);
        result = {b, slot};
        // The path from locate() still fits, since only a data block has changed, so the index
        // needs no second descent.
        if (m_spec && m_tree)
            treeUpdate(b, oldFirst.data(), path.empty() ? nullptr : &path);
    } else {
        const std::uint16_t nb = m_data.allocate();
        linkDataBlockAfter(b, nb);
        if (slot == n) {
            // Appending past a full block (ascending keys): start a new block.
            insertInBlock(nb, 0, 0, record);
            result = {nb, 0};
        } else if (slot == 0) {
            // Inserting before everything (descending keys): the old records move on.
            moveRecords(b, 0, n, nb, 0, moved);
            m_data.setCount(nb, n);
            m_data.setCount(b, 0);
            insertInBlock(b, 0, 0, record);
            result = {b, 0};
        } else {
            // A full block of 9 splits into 4 and 5. A record for slot 4 is appended to the old
            // block, giving 5 and 5; one for slot 7 becomes slot 3 of the new block, giving 4 and
            // 6.
            const int mid = n / 2;
            moveRecords(b, mid, n - mid, nb, 0, moved);
            m_data.setCount(nb, n - mid);
            m_data.setCount(b, mid);
            if (slot <= mid) {
                insertInBlock(b, slot, mid, record);
                result = {b, slot};
            } else {
                insertInBlock(nb, slot - mid, n - mid, record);
                result = {nb, slot - mid};
            }
        }
        if (m_spec && m_tree) {
            treeUpdate(b, oldFirst.data());
            treeInsertAfter(b, nb);
        }
    }
    ++h.numRecords;
    return result;
}

// Inserts a batch block by block: each round merges the records that belong in one block with what
// is there and writes the result once. The batch must be in ascending key order without repeats,
// as the merge compares new records only with stored ones. A key violation leaves the rounds
// before it in place, so undoing them takes a rollback.
void BTree::insertSorted(const std::byte *records, std::size_t count)
{
    FileHeader &h = m_data.header();
    const std::size_t rs = std::size_t(m_data.recordSize());
    const int cap = m_data.capacity();
    std::vector<std::byte> merged;
    std::size_t i = 0;
    while (i < count) {
        const std::byte *record = records + i * rs;
        // An empty table needs insert() to create its first block and index entry, and a table
        // without an index goes one by one throughout.
        if (h.firstBlock == 0 || !m_spec || !m_tree) {
            insert(record, nullptr);
            ++i;
            continue;
        }
        std::vector<Step> path;
        const std::uint16_t b = locate(record, -1, true, &path);
        BlockPtr blk = m_data.block(b);
        const int n = m_data.count(*blk, b);
        const std::uint16_t follower = BlockFile::next(*blk);
        // The new records that belong in this block: those below the next block's first key.
        std::size_t j = i + 1;
        if (follower != 0) {
            BlockPtr fblk = m_data.block(follower);
            if (m_data.count(*fblk, follower) == 0)
                corrupt(m_data, "block " + std::to_string(follower) + " in the chain is empty");
            const std::byte *limit = fblk->data() + kData;
            if (m_spec->compare(record, limit) >= 0) {
                // The tree sent us to the wrong block; the one-by-one path reports it.
                insert(record, nullptr);
                ++i;
                continue;
            }
            while (j < count && m_spec->compare(records + j * rs, limit) < 0)
                ++j;
        } else {
            j = count;
        }
        const std::vector<std::byte> oldFirst(blk->data() + kData, blk->data() + kData + m_spec->size);
        // Merge the block's records with the new ones.
        const std::size_t total = std::size_t(n) + (j - i);
        merged.resize(total * rs);
        const std::byte *old = blk->data() + kData;
        // Example with room for 4 records: 10, 30, 50 stored and 40, 60 new merge to 10, 30, 40,
        // 50, 60. firstChanged is 2, so slots 0 and 1 are not rewritten; slots 2 and 3 get 40 and
        // 50, and 60 goes to a new block.
        std::size_t a = 0, c = i, out = 0, firstChanged = total;
        while (a < std::size_t(n) || c < j) {
            bool takeNew = false;
            if (a == std::size_t(n)) {
                takeNew = true;
            } else if (c < j) {
                const int cmp = m_spec->compare(records + c * rs, old + a * rs);
                if (cmp == 0)
                    throw TableError(TableError::Kind::KeyViolation, m_data.name() + ": key violation");
                takeNew = cmp < 0;
            }
            if (takeNew) {
                firstChanged = std::min(firstChanged, out);
                std::memcpy(merged.data() + out * rs, records + c * rs, rs);
                ++c;
            } else {
                std::memcpy(merged.data() + out * rs, old + a * rs, rs);
                ++a;
            }
            ++out;
        }
        blk.reset();
        // This block takes what fits; the rest go to new blocks behind it, each filled.
        const std::size_t here = std::min<std::size_t>(total, std::size_t(cap));
        if (firstChanged < here)
            m_data.write(b, kData + firstChanged * rs, merged.data() + firstChanged * rs, (here - firstChanged) * rs);
        m_data.setCount(b, int(here));
        // Comes before the treeInsertAfter() calls below, which find the preceding block by its
        // current first key.
        treeUpdate(b, oldFirst.data(), &path);
        std::uint16_t last = b;
        for (std::size_t at = here; at < total;) {
            const std::size_t take = std::min<std::size_t>(total - at, std::size_t(cap));
            const std::uint16_t nb = m_data.allocate();
            linkDataBlockAfter(last, nb);
            m_data.write(nb, kData, merged.data() + at * rs, take * rs);
            m_data.setCount(nb, int(take));
            treeInsertAfter(last, nb);
            last = nb;
            at += take;
        }
        h.numRecords += std::uint32_t(j - i);
        i = j;
    }
}

// Removes one record, then deals with a block left empty: an empty table shrinks to its header,
// the first block is refilled from the next one, and another block leaves the chain for the free
// list. moved is called only for a refill, where records change block.
void BTree::erase(Pos pos, const MoveFn &moved)
{
    FileHeader &h = m_data.header();
    const std::size_t rs = std::size_t(m_data.recordSize());
    const std::uint16_t b = pos.block;
    BlockPtr blk = m_data.block(b);
    const int n = m_data.count(*blk, b);
    if (pos.slot < 0 || pos.slot >= n)
        throw TableError(TableError::Kind::NotFound, m_data.name() + ": the record to delete is gone");
    std::vector<std::byte> oldFirst;
    if (m_spec)
        oldFirst.assign(blk->data() + kData, blk->data() + kData + m_spec->size);

    // Deleting slot 1 of 5 moves slots 2 to 4 down by one; the old slot 4 is then zeroed.
    if (pos.slot + 1 < n)
        m_data.write(b, kData + std::size_t(pos.slot) * rs, blk->data() + kData + std::size_t(pos.slot + 1) * rs,
                     std::size_t(n - pos.slot - 1) * rs);
    // Deleted values do not linger in the file.
    const std::vector<std::byte> zero(rs);
    m_data.write(b, kData + std::size_t(n - 1) * rs, zero.data(), rs);
    m_data.setCount(b, n - 1);
    --h.numRecords;

    if (n - 1 > 0) {
        if (m_spec && m_tree)
            treeUpdate(b, oldFirst.data());
        return;
    }
    if (h.numRecords == 0) {
        m_data.truncateToHeader();
        if (m_tree)
            treeReset();
        return;
    }
    if (BlockFile::prev(*blk) == 0) {
        // The first block stays first: pull the next block's records into it.
        const std::uint16_t s = BlockFile::next(*blk);
        if (s == 0)
            corrupt(m_data, "record count disagrees with the block chain");
        BlockPtr sblk = m_data.block(s);
        const int sn = m_data.count(*sblk, s);
        // Copied now, because treeRemove() needs the first key of s after s has been released.
        std::vector<std::byte> sFirst;
        if (m_spec && sn > 0)
            sFirst.assign(sblk->data() + kData, sblk->data() + kData + m_spec->size);
        moveRecords(s, 0, sn, b, 0, moved);
        m_data.setCount(b, sn);
        unlinkDataBlock(s);
        m_data.release(s);
        // The entry of s goes first, then b's entry takes over the first key and count that s had.
        // In this order no two entries carry the same key.
        if (m_spec && m_tree) {
            if (sn > 0)
                treeRemove(s, sFirst.data());
            treeUpdate(b, oldFirst.data());
        }
        return;
    }
    unlinkDataBlock(b);
    m_data.release(b);
    if (m_spec && m_tree)
        treeRemove(b, oldFirst.data());
}

// Removes a batch of records that must all exist, compacting each block once. The batch must be in
// ascending key order. A missing record raises Corrupt, and by then the blocks handled earlier are
// already written.
void BTree::eraseSorted(const std::byte *records, std::size_t count)
{
    FileHeader &h = m_data.header();
    const std::size_t rs = std::size_t(m_data.recordSize());
    std::vector<std::byte> kept;
    std::size_t i = 0;
    while (i < count) {
        const std::byte *record = records + i * rs;
        const Pos p = find(record);
        if (!p.valid())
            corrupt(m_data, "an entry to erase is missing");
        if (!m_spec || !m_tree) {
            erase(p, nullptr);
            ++i;
            continue;
        }
        const std::uint16_t b = p.block;
        BlockPtr blk = m_data.block(b);
        const int n = m_data.count(*blk, b);
        const std::byte *old = blk->data() + kData;
        // The records to erase that lie in this block: those up to its last key.
        std::size_t j = i + 1;
        while (j < count && m_spec->compare(records + j * rs, old + std::size_t(n - 1) * rs) <= 0)
            ++j;
        // When the batch covers all n records, erase() takes one and the loop comes round again,
        // until the block is empty and has been dealt with there.
        if (j - i >= std::size_t(n)) {
            // It would empty the block, which then leaves the chain: the one-by-one path.
            blk.reset();
            erase(p, nullptr);
            ++i;
            continue;
        }
        const std::vector<std::byte> oldFirst(old, old + m_spec->size);
        kept.resize(std::size_t(n) * rs);
        // Example: 10, 20, 30, 40 less 20 and 40 leaves 10, 30 with firstChanged 1 and out 2. Slot
        // 1 is rewritten with 30, and slots 2 and 3 are zeroed. Less 40 alone, out equals
        // firstChanged, so no record is rewritten and slot 3 is zeroed.
        std::size_t c = i, out = 0, firstChanged = std::size_t(n);
        for (int a = 0; a < n; ++a) {
            const std::byte *r = old + std::size_t(a) * rs;
            // Once the batch is used up, cmp = 1 keeps the stored record. A negative value means
            // the walk has passed a batch key without meeting it, so that record is not in the
            // block.
            const int cmp = c < j ? m_spec->compare(records + c * rs, r) : 1;
            if (cmp < 0)
                corrupt(m_data, "an entry to erase is missing");
            if (cmp == 0) {
                firstChanged = std::min(firstChanged, out);
                ++c;
                continue;
            }
            std::memcpy(kept.data() + out * rs, r, rs);
            ++out;
        }
        if (c != j)
            corrupt(m_data, "an entry to erase is missing");
        blk.reset();
        if (out > firstChanged)
            m_data.write(b, kData + firstChanged * rs, kept.data() + firstChanged * rs, (out - firstChanged) * rs);
        // Erased values do not linger in the file.
        const std::vector<std::byte> zero((std::size_t(n) - out) * rs);
        m_data.write(b, kData + out * rs, zero.data(), zero.size());
        m_data.setCount(b, int(out));
        h.numRecords -= std::uint32_t(j - i);
        treeUpdate(b, oldFirst.data());
        i = j;
    }
}

// Changes bytes inside a record without touching the count, order or index. The bytes must
// therefore leave the key as it is, and the caller must pass an existing slot and stay within the
// record.
void BTree::overwrite(Pos pos, std::size_t offset, const std::byte *bytes, std::size_t len)
{
    m_data.write(pos.block, kData + std::size_t(pos.slot) * std::size_t(m_data.recordSize()) + offset, bytes, len);
}

// ---- tree maintenance ----

std::vector<std::byte> BTree::makeEntry(const std::byte *key, std::uint16_t child, int count) const
{
    std::vector<std::byte> e(static_cast<std::size_t>(entrySize()));
    std::memcpy(e.data(), key, std::size_t(m_spec->size));
    encodeBlockNumber(child, e.data() + m_spec->size);
    // The count is capped before it is narrowed to a signed 16-bit word, so an entry may show
    // fewer records than lie below it.
    encodeShort(std::int16_t(std::min(count, kMaxTreeCount)), e.data() + m_spec->size + 2);
    encodeShort(0, e.data() + m_spec->size + 4);
    return e;
}

// Reads the block as it is now, so it must run after the block's records and count are written.
// With no records in the block, the key bytes would be leftovers.
std::vector<std::byte> BTree::entryForDataBlock(std::uint16_t block)
{
    BlockPtr blk = m_data.block(block);
    return makeEntry(blk->data() + kData, block, m_data.count(*blk, block));
}

// Takes the key of the block's first entry and the sum of its entries' counts: entries of 8 and 5
// records give 13. Those entries must already be right, which is why fixPath() works from the
// bottom up.
std::vector<std::byte> BTree::entryForTreeBlock(std::uint16_t block)
{
    BlockPtr blk = m_tree->block(block);
    const int n = m_tree->count(*blk, block);
    const std::size_t es = std::size_t(entrySize());
    long sum = 0;
    for (int i = 0; i < n; ++i)
        sum += entryCount(blk->data() + kData + std::size_t(i) * es);
    return makeEntry(blk->data() + kData, block, int(std::min<long>(sum, kMaxTreeCount)));
}

// Rebuilds the entry for each block of the path in the block above it, and writes only entries
// that differ. The path needs at least one step, since path.size() - 1 is unsigned; with exactly
// one there is no parent and nothing is done.
void BTree::fixPath(const std::vector<Step> &path)
{
    const std::size_t es = std::size_t(entrySize());
    for (std::size_t level = path.size() - 1; level >= 1; --level) {
        const std::vector<std::byte> e = entryForTreeBlock(path[level].block);
        const Step &parent = path[level - 1];
        BlockPtr pblk = m_tree->block(parent.block);
        std::byte *at = pblk->data() + kData + std::size_t(parent.idx) * es;
        if (std::memcmp(at, e.data(), es) != 0)
            m_tree->write(parent.block, kData + std::size_t(parent.idx) * es, e.data(), es);
    }
}

// If the descent did not end on the entry for the block, the other entries of that index block are
// searched. Neighbouring index blocks are not, so an entry that lies elsewhere counts as an
// out-of-date index.
int BTree::leafIndexFor(const std::vector<Step> &path, std::uint16_t dataBlock)
{
    const Step &leaf = path.back();
    BlockPtr blk = m_tree->block(leaf.block);
    const std::size_t es = std::size_t(entrySize());
    if (entryChild(blk->data() + kData + std::size_t(leaf.idx) * es) == dataBlock)
        return leaf.idx;
    const int n = m_tree->count(*blk, leaf.block);
    for (int i = 0; i < n; ++i)
        if (entryChild(blk->data() + kData + std::size_t(i) * es) == dataBlock)
            return i;
    corrupt(*m_tree, "the index has no entry for data block " + std::to_string(dataBlock)
                         + "; the index is out of date and must be rebuilt");
}

// Creates an index of one root block with one entry. The root is also the lowest level, so its
// entry points straight at the data block.
void BTree::treeStart(std::uint16_t dataBlock)
{
    FileHeader &th = m_tree->header();
    const std::uint16_t r = m_tree->allocate();
    th.firstBlock = th.lastBlock = r;
    th.indexRoot = r;
    th.indexLevels = 1;
    const std::vector<std::byte> e = entryForDataBlock(dataBlock);
    m_tree->write(r, kData, e.data(), e.size());
    m_tree->setCount(r, 1);
    th.numRecords = 1;
}

// Zero levels mark the index as empty: locate() then skips it, and treeStart() builds a new root
// with the next first record.
void BTree::treeReset()
{
    m_tree->truncateToHeader();
    FileHeader &th = m_tree->header();
    th.indexRoot = 1;
    th.indexLevels = 0;
}

// Rewrites a data block's index entry from its current first key and count, then the entries above
// it. oldKey must be the first key the index still lists for the block; known is the path of an
// earlier descent to that block, used in place of a new one.
void BTree::treeUpdate(std::uint16_t dataBlock, const std::byte *oldKey, std::vector<Step> *known)
{
    std::vector<Step> descended;
    if (!known)
        descended = descend(oldKey, -1, true);
    std::vector<Step> &path = known ? *known : descended;
    path.back().idx = leafIndexFor(path, dataBlock);
    const std::vector<std::byte> e = entryForDataBlock(dataBlock);
    const std::size_t es = e.size();
    BlockPtr leaf = m_tree->block(path.back().block);
    if (std::memcmp(leaf->data() + kData + std::size_t(path.back().idx) * es, e.data(), es) != 0)
        m_tree->write(path.back().block, kData + std::size_t(path.back().idx) * es, e.data(), es);
    fixPath(path);
}

// All index blocks, whatever their level, share one chain, whose ends are the header's first and
// last block.
void BTree::linkTreeBlockAfter(std::uint16_t after, std::uint16_t n)
{
    BlockPtr a = m_tree->block(after);
    const std::uint16_t follower = BlockFile::next(*a);
    m_tree->setPrev(n, after);
    m_tree->setNext(n, follower);
    m_tree->setNext(after, n);
    if (follower != 0)
        m_tree->setPrev(follower, n);
    else
        m_tree->header().lastBlock = n;
}

void BTree::unlinkTreeBlock(std::uint16_t n)
{
    BlockPtr b = m_tree->block(n);
    const std::uint16_t p = BlockFile::prev(*b), nx = BlockFile::next(*b);
    if (p != 0)
        m_tree->setNext(p, nx);
    else
        m_tree->header().firstBlock = nx;
    if (nx != 0)
        m_tree->setPrev(nx, p);
    else
        m_tree->header().lastBlock = p;
}

// Adds an entry at position pos of the index block at the given level. A full block is split and
// the new half gets an entry in the parent, which may split in turn, up to a new root. When there
// is room, the entries above are not updated here, so the caller runs fixPath() afterwards.
void BTree::insertEntry(std::vector<Step> path, int level, int pos, const std::vector<std::byte> &entry)
{
    FileHeader &th = m_tree->header();
    const std::size_t es = entry.size();
    const std::uint16_t t = path[std::size_t(level)].block;
    BlockPtr blk = m_tree->block(t);
    const int n = m_tree->count(*blk, t);
    const int cap = m_tree->capacity();
    // numRecords of the index counts the entries at all levels, not data records.
    ++th.numRecords;
    auto put = [&](std::uint16_t b, int slot, int count) {
        BlockPtr bb = m_tree->block(b);
        if (slot < count)
            m_tree->write(b, kData + std::size_t(slot + 1) * es, bb->data() + kData + std::size_t(slot) * es,
                          std::size_t(count - slot) * es);
        m_tree->write(b, kData + std::size_t(slot) * es, entry.data(), es);
        m_tree->setCount(b, count + 1);
    };
    if (n < cap) {
        put(t, pos, n);
        return;
    }
    const std::uint16_t u = m_tree->allocate();
    linkTreeBlockAfter(t, u);
    auto move = [&](int from, int count) {
        BlockPtr src = m_tree->block(t);
        std::vector<std::byte> copy(src->begin() + std::ptrdiff_t(kData + std::size_t(from) * es),
                                    src->begin() + std::ptrdiff_t(kData + std::size_t(from + count) * es));
        m_tree->write(u, kData, copy.data(), copy.size());
        m_tree->setCount(u, count);
        m_tree->setCount(t, from);
    };
    // An entry added at the end starts a new block and leaves the old one full; others split it.
    // With 10 entries and pos 7, the halves are 5 and 5, and the new entry goes to slot 2 of u.
    if (pos == n) {
        put(u, 0, 0);
    } else {
        const int mid = n / 2;
        move(mid, n - mid);
        if (pos <= mid)
            put(t, pos, mid);
        else
            put(u, pos - mid, n - mid);
    }
    // The root was split. A new root gets one entry for each half, which adds 2 entries and one
    // level, while the blocks below keep their numbers.
    if (level == 0) {
        const std::uint16_t r = m_tree->allocate();
        linkTreeBlockAfter(th.lastBlock, r);
        const std::vector<std::byte> a = entryForTreeBlock(t), b = entryForTreeBlock(u);
        m_tree->write(r, kData, a.data(), es);
        m_tree->write(r, kData + es, b.data(), es);
        m_tree->setCount(r, 2);
        th.indexRoot = r;
        ++th.indexLevels;
        th.numRecords += 2;
        if (th.indexLevels > kMaxIndexLevels)
            throw TableError(TableError::Kind::Full, m_tree->name() + ": the index is too deep");
        return;
    }
    // t lost the entries that moved to u; its entry in the parent must say so even when
    // neither changed data block is under t any more.
    const Step &parent = path[std::size_t(level - 1)];
    const std::vector<std::byte> te = entryForTreeBlock(t);
    m_tree->write(parent.block, kData + std::size_t(parent.idx) * es, te.data(), es);
    // The position behind t's entry keeps the parent in key order. A split of the parent makes
    // this path stale, so treeInsertAfter() descends anew afterwards.
    insertEntry(path, level - 1, parent.idx + 1, entryForTreeBlock(u));
}

// Takes out the entry the path names at this level. An index block that would become empty is
// unlinked and released instead, and its own entry is removed one level up. Keys and counts above
// are left to the fixPath() call in treeRemove().
void BTree::removeEntry(std::vector<Step> path, int level)
{
    FileHeader &th = m_tree->header();
    const std::size_t es = std::size_t(entrySize());
    const Step st = path[std::size_t(level)];
    BlockPtr blk = m_tree->block(st.block);
    const int n = m_tree->count(*blk, st.block);
    --th.numRecords;
    if (n > 1 || level == 0) {
        if (st.idx + 1 < n)
            m_tree->write(st.block, kData + std::size_t(st.idx) * es, blk->data() + kData + std::size_t(st.idx + 1) * es,
                          std::size_t(n - st.idx - 1) * es);
        m_tree->setCount(st.block, n - 1);
        return;
    }
    unlinkTreeBlock(st.block);
    m_tree->release(st.block);
    removeEntry(path, level - 1);
}

// Gives newBlock an index entry right behind that of dataBlock. The entry of dataBlock must
// already be up to date, and both blocks must have records, as their first keys are read here.
void BTree::treeInsertAfter(std::uint16_t dataBlock, std::uint16_t newBlock)
{
    BlockPtr blk = m_data.block(dataBlock);
    const std::vector<std::byte> key(blk->data() + kData, blk->data() + kData + m_spec->size);
    std::vector<Step> path = descend(key.data(), -1, true);
    path.back().idx = leafIndexFor(path, dataBlock);
    insertEntry(path, int(path.size()) - 1, path.back().idx + 1, entryForDataBlock(newBlock));
    // A split can leave the two entries in different index blocks, so the path to each is
    // corrected on its own.
    fixPath(descend(key.data(), -1, true));
    BlockPtr nblk = m_data.block(newBlock);
    const std::vector<std::byte> nkey(nblk->data() + kData, nblk->data() + kData + m_spec->size);
    fixPath(descend(nkey.data(), -1, true));
}

// Removes the entry of a data block, found by the first key the index lists for it. The block
// itself is not read, as it may already be on the free list.
void BTree::treeRemove(std::uint16_t dataBlock, const std::byte *oldKey)
{
    std::vector<Step> path = descend(oldKey, -1, true);
    path.back().idx = leafIndexFor(path, dataBlock);
    removeEntry(path, int(path.size()) - 1);
    FileHeader &th = m_tree->header();
    const std::size_t es = std::size_t(entrySize());
    // A root with a single child hands the root role to that child.
    while (th.indexLevels > 1) {
        BlockPtr root = m_tree->block(th.indexRoot);
        if (m_tree->count(*root, th.indexRoot) != 1)
            break;
        const std::uint16_t child = entryChild(root->data() + kData);
        const std::uint16_t old = th.indexRoot;
        unlinkTreeBlock(old);
        m_tree->release(old);
        --th.numRecords;
        th.indexRoot = child;
        --th.indexLevels;
    }
    (void)es;
    // oldKey may be gone from the index, but descending by it still reaches the block that lost
    // the entry, or a neighbour if that block was released, so the keys and counts above can be
    // corrected.
    if (th.indexLevels > 0)
        fixPath(descend(oldKey, -1, true));
}

// Checks the chain, header counts, free list and index, and adds a line to problems for each fault
// found, so one run can show several. A TableError raised by the chain walk or the index walk is
// added too and ends the check. blockDone, when given, is called after each data block.
void BTree::verify(std::vector<std::string> &problems, const std::function<void()> &blockDone)
{
    auto report = [&](BlockFile &f, const std::string &what) { problems.push_back(f.name() + ": " + what); };
    const FileHeader &h = m_data.header();
    const std::size_t rs = std::size_t(m_data.recordSize());
    struct Leaf {
        std::uint16_t block;
        std::vector<std::byte> key;
        int count;
    };
    // Data blocks with records, in chain order; the lowest level of the index must list the same
    // blocks in the same order.
    std::vector<Leaf> leaves;
    std::vector<std::byte> previous;
    std::uint32_t total = 0;
    std::uint16_t lastSeen = 0;
    std::vector<bool> inChain(std::size_t(h.fileBlocks) + 1, false);
    try {
        forEachBlock([&](const std::byte *records, int n, std::uint16_t b) {
            inChain[b] = true;
            lastSeen = b;
            if (n == 0)
                report(m_data, "block " + std::to_string(b) + " in the chain is empty");
            for (int i = 0; i < n && m_spec; ++i) {
                const std::byte *r = records + std::size_t(i) * rs;
                if (!previous.empty() && m_spec->compare(previous.data(), r) >= 0)
                    report(m_data, "records out of key order in block " + std::to_string(b));
                previous.assign(r, r + m_spec->size);
            }
            if (n > 0 && m_spec)
                leaves.push_back({b, std::vector<std::byte>(records, records + m_spec->size), n});
            total += std::uint32_t(n);
            if (blockDone)
                blockDone();
            return true;
        });
    } catch (const TableError &e) {
        problems.push_back(e.what());
        return;
    }
    if (total != h.numRecords)
        report(m_data, "the header counts " + std::to_string(h.numRecords) + " records, the chain holds "
                           + std::to_string(total));
    if (lastSeen != h.lastBlock)
        report(m_data, "the header names block " + std::to_string(h.lastBlock) + " as last, the chain ends at "
                           + std::to_string(lastSeen));
    std::uint16_t f = h.firstFreeBlock;
    for (int steps = 0; f != 0; ++steps) {
        if (steps > h.fileBlocks || f > h.fileBlocks) {
            report(m_data, "the free-block list is damaged");
            break;
        }
        if (inChain[f])
            report(m_data, "block " + std::to_string(f) + " is both free and in use");
        BlockPtr b = m_data.block(f);
        f = BlockFile::next(*b);
    }
    if (!m_spec || !m_tree)
        return;
    const FileHeader &th = m_tree->header();
    if (leaves.empty()) {
        if (th.fileBlocks != 0 && th.indexLevels != 0)
            report(*m_tree, "the index of an empty table has blocks");
        return;
    }
    if (th.indexLevels == 0) {
        report(*m_tree, "the index is empty but the table is not");
        return;
    }
    const std::size_t es = std::size_t(entrySize());
    // Shared by the recursive calls below, so each lowest-level entry is matched with the next
    // data block of the chain.
    std::size_t leafAt = 0;
    std::uint32_t entries = 0;
    // Returns the sum of counts under a tree block, checking its entries on the way.
    std::function<long(std::uint16_t, int, int)> walk = [&](std::uint16_t b, int level, int depth) -> long {
        if (depth > kMaxIndexLevels) {
            report(*m_tree, "the index is deeper than its header says");
            return 0;
        }
        BlockPtr blk = m_tree->block(b, "index block");
        const int n = m_tree->count(*blk, b);
        entries += std::uint32_t(n);
        long sum = 0;
        for (int i = 0; i < n; ++i) {
            const std::byte *e = blk->data() + kData + std::size_t(i) * es;
            const std::uint16_t child = entryChild(e);
            if (level == 1) {
                if (leafAt >= leaves.size() || leaves[leafAt].block != child) {
                    report(*m_tree, "index entry " + std::to_string(i) + " of block " + std::to_string(b)
                                        + " does not follow the data chain");
                    return sum;
                }
                if (std::memcmp(e, leaves[leafAt].key.data(), std::size_t(m_spec->size)) != 0)
                    report(*m_tree, "the entry for data block " + std::to_string(child) + " has a wrong key");
                // Entries hold capped counts while sum adds the true ones, so the cap is applied
                // again for the comparison.
                if (entryCount(e) != std::min(leaves[leafAt].count, kMaxTreeCount))
                    report(*m_tree, "the entry for data block " + std::to_string(child) + " has a wrong count");
                sum += leaves[leafAt].count;
                ++leafAt;
            } else {
                if (child == 0 || child > th.fileBlocks) {
                    report(*m_tree, "block " + std::to_string(b) + " points outside the file");
                    return sum;
                }
                BlockPtr cb = m_tree->block(child);
                if (m_tree->count(*cb, child) == 0 || std::memcmp(e, cb->data() + kData, std::size_t(m_spec->size)) != 0)
                    report(*m_tree, "the entry for index block " + std::to_string(child) + " has a wrong key");
                const long s = walk(child, level - 1, depth + 1);
                if (entryCount(e) != int(std::min<long>(s, kMaxTreeCount)))
                    report(*m_tree, "the entry for index block " + std::to_string(child) + " has a wrong count");
                sum += s;
            }
        }
        return sum;
    };
    try {
        walk(th.indexRoot, th.indexLevels, 1);
    } catch (const TableError &e) {
        problems.push_back(e.what());
        return;
    }
    if (leafAt != leaves.size())
        report(*m_tree, "the index covers " + std::to_string(leafAt) + " of " + std::to_string(leaves.size())
                            + " data blocks");
    if (entries != th.numRecords)
        report(*m_tree, "the header counts " + std::to_string(th.numRecords) + " entries, the tree holds "
                            + std::to_string(entries));
}

}  // namespace sw::pdx

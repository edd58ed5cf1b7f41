/*
 * Reads, stores and frees variable-length values whose record field ends in a BLOB pointer, in a
 * file made of blocks that each span whole units. A value above kSmallBlobLimit gets blocks of its
 * own, while smaller ones share a one-unit block through its entry table. read() needs nothing but
 * the pointer; store() and release() first call scan(), which lists the blocks in m_blocks, sorted
 * by offset, and walks the file again when the context's epoch has changed. Both keep that list in
 * step with what they write, and all writes go through writeBytes(), which refuses them when a key
 * is set.
 */
#include "store/paradox/blobstore.h"

#include "store/paradox/bytes.h"
#include "store/paradox/crypt.h"
#include "store/paradox/error.h"
#include "store/paradox/format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sw::pdx {

BlobStore::BlobStore(EngineContext &ctx, Pager::FileId id, std::string name)
    : m_ctx(ctx), m_id(id), m_name(std::move(name))
{
}

// Always throws, so the checks that call it need no return of their own; findBlock()'s null
// result, for instance, is not used past it.
void BlobStore::corrupt(const std::string &what) const
{
    throw TableError(TableError::Kind::Corrupt, m_name + ": " + what);
}

// Builds the one header unit of a file without values. What is not set here stays zero, including
// the free-space directory that nextMod() compares with zeros.
std::vector<std::byte> BlobStore::emptyFile()
{
    std::vector<std::byte> h(mb::kUnit);
    h[mb::kType] = std::byte(mb::kTypeHeader);
    putU16(h.data() + mb::kUnits, 1);
    putU16(h.data() + mb::kModCounter, 1);
    std::memcpy(h.data() + mb::kHeaderConstantsAt, mb::kHeaderConstants, sizeof mb::kHeaderConstants);
    putU16(h.data() + mb::kBaseBlockSizeAt, std::uint16_t(mb::kUnit));
    putU16(h.data() + mb::kSubBlockSizeAt, std::uint16_t(mb::kUnit));
    h[mb::kChunkSizeAt] = std::byte(mb::kChunk);
    putU16(h.data() + mb::kEntriesPerBlockAt, std::uint16_t(mb::kSubEntryCount));
    putU16(h.data() + mb::kThresholdAt, std::uint16_t(mb::kSmallBlobLimit));
    putU16(h.data() + mb::kConstant29At, mb::kConstant29);
    return h;
}

// Checks no more than the header block; the blocks behind it are first looked at by scan() or
// read().
void BlobStore::load()
{
    const std::uint64_t size = m_ctx.pager.fileSize(m_id);
    if (size < mb::kUnit)
        corrupt("file too short for its header block (" + std::to_string(size) + " bytes)");
    std::byte head[3];
    m_ctx.pager.read(m_id, 0, head);
    if (getU8(head) != mb::kTypeHeader)
        corrupt("the first block is not a BLOB file header");
    // Marks the block list as not scanned, which relies on the context's epoch not being 0.
    m_scanEpoch = 0;
}

// The range must lie within the file, which read() checks before it asks for a value. The header
// unit is returned as stored, even when a key is set.
std::vector<std::byte> BlobStore::readBytes(std::uint64_t offset, std::size_t len)
{
    if (m_key == 0 || offset < mb::kUnit) {
        std::vector<std::byte> out(len);
        m_ctx.pager.read(m_id, offset, out);
        return out;
    }
    // Encrypted blobs are scrambled in 256-byte chunks aligned to the file.
    const std::uint64_t start = offset / 256 * 256;
    // The last chunk may be cut short by the end of the file. For 32 bytes at offset 8208 the
    // range read is 8192 to 8448, and the result starts 16 bytes into it.
    const std::uint64_t end = std::min<std::uint64_t>((offset + len + 255) / 256 * 256, m_ctx.pager.fileSize(m_id));
    std::vector<std::byte> buf(std::size_t(end - start));
    m_ctx.pager.read(m_id, start, buf);
    decryptBlobChunks(buf, m_key);
    return {buf.begin() + std::ptrdiff_t(offset - start), buf.begin() + std::ptrdiff_t(offset - start + len)};
}

void BlobStore::writeBytes(std::uint64_t offset, std::span<const std::byte> data)
{
    if (m_key != 0)
        throw TableError(TableError::Kind::ReadOnly, m_name + ": encrypted tables are read-only in this program");
    m_ctx.pager.write(m_id, offset, data);
}

// The field is a leader followed by the pointer, so it must be at least kBlobPointerSize long.
// Each number taken from the file is checked before it is used as an offset or a size.
std::vector<std::byte> BlobStore::read(std::span<const std::byte> field, const std::string &fieldName)
{
    const std::size_t leader = field.size() - kBlobPointerSize;
    const std::byte *ptr = field.data() + leader;
    const std::uint32_t where = getU32(ptr);
    const std::uint32_t length = getU32(ptr + 4);
    // Offset 0 is the file header and can hold no value, so it marks a value kept whole in the
    // leader: with a leader of 10 and a length of 4, the first 4 bytes are returned.
    if (where == 0) {
        if (length > leader)
            corrupt("field " + fieldName + " claims " + std::to_string(length) + " bytes but has no BLOB pointer");
        return {field.begin(), field.begin() + std::ptrdiff_t(length)};
    }
    const std::uint64_t size = m_ctx.pager.fileSize(m_id);
    // Blocks start at multiples of the unit, which leaves the low byte free for the entry index:
    // 0x2003 means entry 3 of the block at 0x2000.
    const std::uint64_t blockAt = where & ~std::uint32_t(0xFF);
    const unsigned index = where & 0xFF;
    if (blockAt < mb::kUnit || blockAt % mb::kUnit != 0 || blockAt + mb::kUnit > size)
        corrupt("the pointer of field " + fieldName + " (" + std::to_string(blockAt)
                + ") is past the end of the BLOB file (" + std::to_string(size) + " bytes)");
    // Stops a damaged length before a buffer of that size is allocated.
    if (length > size)
        corrupt("field " + fieldName + " claims a value of " + std::to_string(length)
                + " bytes, larger than the BLOB file");
    const std::vector<std::byte> head = readBytes(blockAt, mb::kSubEntries + mb::kSubEntrySize * mb::kSubEntryCount);
    const std::uint8_t type = getU8(head.data());
    if (index == mb::kSingleIndexTag) {
        if (type != mb::kTypeSingle)
            corrupt("field " + fieldName + " points at block " + std::to_string(blockAt)
                    + " which is not a single-value block (type " + std::to_string(type) + ")");
        const std::uint16_t units = getU16(head.data() + mb::kUnits);
        const std::uint32_t stored = getU32(head.data() + mb::kSingleLength);
        // The length is held in both the record and the block and must agree. The sums are done in
        // 64 bits so that a large length cannot wrap round and pass.
        if (stored != length || std::uint64_t(units) * mb::kUnit < mb::kSingleData + std::uint64_t(length)
            || blockAt + std::uint64_t(units) * mb::kUnit > size)
            corrupt("the BLOB block at " + std::to_string(blockAt) + " disagrees with field " + fieldName
                    + " about its length");
        return readBytes(blockAt + mb::kSingleData, length);
    }
    if (type != mb::kTypeSuballocated || index >= unsigned(mb::kSubEntryCount))
        corrupt("field " + fieldName + " points at entry " + std::to_string(index) + " of block "
                + std::to_string(blockAt) + " which holds no such entry");
    const std::byte *e = head.data() + mb::kSubEntries + mb::kSubEntrySize * index;
    const unsigned chunkAt = getU8(e), chunks = getU8(e + 1), last = getU8(e + 4);
    // A start chunk of 0 marks a free entry, which is what release() leaves behind. The last field
    // counts the bytes used in the final chunk, from 1 to kChunk.
    if (chunkAt == 0 || chunks == 0 || last == 0 || last > mb::kChunk)
        corrupt("field " + fieldName + " points at an unused entry of block " + std::to_string(blockAt));
    // Three chunks with 5 bytes in the last make 2 * kChunk + 5 bytes.
    const std::uint64_t stored = std::uint64_t(chunks - 1) * mb::kChunk + last;
    if (stored != length || std::uint64_t(chunkAt) * mb::kChunk + stored > mb::kUnit)
        corrupt("entry " + std::to_string(index) + " of block " + std::to_string(blockAt)
                + " disagrees with field " + fieldName + " about its length");
    return readBytes(blockAt + std::uint64_t(chunkAt) * mb::kChunk, length);
}

// Steps from header to header, so one wrong unit count would misplace all blocks after it. The
// epoch is recorded at the very end, so a walk that throws is repeated by the next call.
void BlobStore::scan()
{
    if (m_scanEpoch == m_ctx.epoch)
        return;
    m_blocks.clear();
    m_freeBlocks = 0;
    const std::uint64_t size = m_ctx.pager.fileSize(m_id);
    std::uint64_t at = mb::kUnit;
    while (at + mb::kUnit <= size) {
        std::byte head[3];
        m_ctx.pager.read(m_id, at, head);
        const std::uint8_t type = getU8(head);
        std::uint16_t units = getU16(head + mb::kUnits);
        // A shared block is one unit long whatever its header says; release() relies on this too.
        if (type == mb::kTypeSuballocated)
            units = 1;
        // A count of 0 would keep the loop on the same block for ever.
        if (units == 0 || at + std::uint64_t(units) * mb::kUnit > size)
            corrupt("block at " + std::to_string(at) + " has an impossible length");
        m_blocks.push_back({at, type, units});
        m_freeBlocks += type == mb::kTypeFree;
        at += std::uint64_t(units) * mb::kUnit;
    }
    m_scanEpoch = m_ctx.epoch;
}

// Advances the file's modification counter and returns the new value, which store() puts into both
// the pointer and the block. After 65535 comes 1, as 0 is skipped.
std::uint16_t BlobStore::nextMod()
{
    std::byte w[2];
    m_ctx.pager.read(m_id, mb::kModCounter, w);
    std::uint16_t mod = std::uint16_t(getU16(w) + 1);
    if (mod == 0)
        mod = 1;
    putU16(w, mod);
    writeBytes(mb::kModCounter, w);
    if (!m_hintsCleared) {
        // The free-space hints would go stale as soon as space is taken or freed; an
        // empty directory is what a fresh file carries.
        const std::vector<std::byte> zero(mb::kFreeDirectoryEnd - mb::kFreeDirectory);
        std::vector<std::byte> cur(zero.size());
        m_ctx.pager.read(m_id, mb::kFreeDirectory, cur);
        if (cur != zero)
            writeBytes(mb::kFreeDirectory, zero);
        m_hintsCleared = true;
    }
    return mod;
}

// The binary search needs m_blocks in offset order: scan() appends in file order, and
// allocateUnits() inserts a split remainder right behind its block or appends at the end.
BlobStore::Block *BlobStore::findBlock(std::uint64_t offset)
{
    const auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), offset,
                                     [](const Block &b, std::uint64_t at) { return b.offset < at; });
    return it != m_blocks.end() && it->offset == offset ? &*it : nullptr;
}

// The first free block long enough, split when longer; else new units at the end.
std::size_t BlobStore::allocateUnits(std::uint16_t units, std::uint8_t type)
{
    // Returns an index into m_blocks, not a pointer, since growing the list may move it. The
    // caller must write the block's header: until then the file still shows the old one, or zeros.
    for (std::size_t i = 0; m_freeBlocks > 0 && i < m_blocks.size(); ++i) {
        Block &b = m_blocks[i];
        if (b.type != mb::kTypeFree || b.units < units)
            continue;
        const std::uint64_t at = b.offset;
        if (b.units > units) {
            // Taking 2 units of a free block of 5 leaves a free block of 3 that starts 2 units
            // further on. It needs a header of its own, or the next scan would land on old data.
            Block rest{at + std::uint64_t(units) * mb::kUnit, mb::kTypeFree, std::uint16_t(b.units - units)};
            std::byte head[3] = {std::byte(mb::kTypeFree)};
            putU16(head + mb::kUnits, rest.units);
            writeBytes(rest.offset, head);
            b.units = units;
            m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(i + 1), rest);
            ++m_freeBlocks;
        }
        // The insert may have moved the list's storage, so the block is reached by index again
        // instead of through b.
        m_blocks[i].type = type;
        m_blocks[i].room = -1;
        --m_freeBlocks;
        return i;
    }
    // Rounding down keeps blocks on unit boundaries; an incomplete unit at the end, which scan()
    // passes over, is overwritten. Writing zeros extends the file to the full block at once.
    const std::uint64_t at = m_ctx.pager.fileSize(m_id) / mb::kUnit * mb::kUnit;
    const std::vector<std::byte> zero(std::size_t(units) * mb::kUnit);
    writeBytes(at, zero);
    m_blocks.push_back({at, type, units});
    return m_blocks.size() - 1;
}

BlobStore::SubTable BlobStore::readSubTable(std::uint64_t offset)
{
    std::byte head[mb::kSubEntries + mb::kSubEntrySize * mb::kSubEntryCount];
    m_ctx.pager.read(m_id, offset, head);
    SubTable t;
    // Running downwards makes freeEntry the highest free index, in line with store(), which gives
    // the first value of a new block the last entry.
    for (int i = mb::kSubEntryCount - 1; i >= 0; --i) {
        const std::byte *e = head + mb::kSubEntries + mb::kSubEntrySize * std::size_t(i);
        const int at = getU8(e), n = getU8(e + 1);
        if (at == 0) {
            if (t.freeEntry < 0)
                t.freeEntry = i;
            continue;
        }
        // The bound on c keeps an entry that runs past the block from marking chunks outside the
        // table.
        for (int c = at; c < at + n && c < int(t.used.size()); ++c)
            t.used[std::size_t(c)] = true;
    }
    return t;
}

// What a block with this entry table can still take: its longest gap, or nothing
// without a free entry.
std::int16_t BlobStore::roomOf(const SubTable &t)
{
    if (t.freeEntry < 0)
        return 0;
    int run = 0, longest = 0;
    for (int c = mb::kSubFirstChunk; c < int(t.used.size()); ++c) {
        run = t.used[std::size_t(c)] ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return std::int16_t(longest);
}

// Writes the value and returns its new pointer: block offset with entry index, then length, then
// modification counter. The leader of the record's field is not part of the result.
std::vector<std::byte> BlobStore::store(std::span<const std::byte> value)
{
    scan();
    const std::uint16_t mod = nextMod();
    std::vector<std::byte> ptr(kBlobPointerSize);
    putU32(ptr.data() + 4, std::uint32_t(value.size()));
    putU16(ptr.data() + 8, mod);
    if (value.size() > mb::kSmallBlobLimit) {
        // The block's header counts towards its size: kUnit - kSingleData bytes fill one unit, and
        // one byte more takes two. The narrowed count is used only after the check below, as the
        // header has 16 bits for it.
        const auto units = std::uint16_t((value.size() + mb::kSingleData + mb::kUnit - 1) / mb::kUnit);
        if ((value.size() + mb::kSingleData + mb::kUnit - 1) / mb::kUnit > 0xFFFF)
            throw TableError(TableError::Kind::Invalid, m_name + ": value too large for a BLOB block");
        const std::uint64_t at = m_blocks[allocateUnits(units, mb::kTypeSingle)].offset;
        std::vector<std::byte> head(mb::kSingleData);
        head[0] = std::byte(mb::kTypeSingle);
        putU16(head.data() + mb::kUnits, units);
        putU32(head.data() + mb::kSingleLength, std::uint32_t(value.size()));
        putU16(head.data() + mb::kSingleMod, mod);
        writeBytes(at, head);
        writeBytes(at + mb::kSingleData, value);
        putU32(ptr.data(), std::uint32_t(at) | mb::kSingleIndexTag);
        return ptr;
    }
    // Rounded up to whole chunks: kChunk + 1 bytes need 2.
    const int need = int((value.size() + mb::kChunk - 1) / mb::kChunk);
    // The first sub-allocated block with a free entry and a long enough gap; blocks
    // known to lack room are passed without reading them.
    for (Block &b : m_blocks) {
        if (b.type != mb::kTypeSuballocated || (b.room >= 0 && b.room < need))
            continue;
        const SubTable t = readSubTable(b.offset);
        // A negative room means not known. It is worked out once here, so that later calls can
        // pass a full block without reading it.
        if (b.room < 0) {
            b.room = roomOf(t);
            if (b.room < need)
                continue;
        }
        const int freeEntry = t.freeEntry;
        int run = 0, start = -1;
        for (int c = mb::kSubFirstChunk; c < int(t.used.size()); ++c) {
            // Finds the first gap that is long enough. With need 2 and chunks free, used, free,
            // free, run goes 1, 0, 1, 2 and start is the third of them.
            run = t.used[std::size_t(c)] ? 0 : run + 1;
            if (run == need) {
                start = c - need + 1;
                break;
            }
        }
        if (freeEntry < 0 || start < 0) {
            b.room = -1;  // its record was stale: look again next time
            continue;
        }
        std::byte e[mb::kSubEntrySize];
        e[0] = std::byte(start);
        e[1] = std::byte(need);
        putU16(e + 2, mod);
        e[4] = std::byte(value.size() - std::size_t(need - 1) * mb::kChunk);
        // The value goes in before its entry, so the table does not point at chunks that are still
        // to be filled.
        writeBytes(b.offset + std::uint64_t(start) * mb::kChunk, value);
        writeBytes(b.offset + mb::kSubEntries + mb::kSubEntrySize * std::size_t(freeEntry), e);
        b.room = -1;
        putU32(ptr.data(), std::uint32_t(b.offset) | std::uint32_t(freeEntry));
        return ptr;
    }
    Block &block = m_blocks[allocateUnits(1, mb::kTypeSuballocated)];
    const std::uint64_t at = block.offset;
    // Zeros clear the whole entry table. A reused block may have held a large value, whose bytes
    // would otherwise be taken for entries.
    std::vector<std::byte> head(mb::kSubDataStart);
    head[0] = std::byte(mb::kTypeSuballocated);
    putU16(head.data() + mb::kUnits, 1);
    const int entry = mb::kSubEntryCount - 1;
    std::byte *e = head.data() + mb::kSubEntries + mb::kSubEntrySize * std::size_t(entry);
    e[0] = std::byte(mb::kSubFirstChunk);
    e[1] = std::byte(need);
    putU16(e + 2, mod);
    e[4] = std::byte(value.size() - std::size_t(need - 1) * mb::kChunk);
    writeBytes(at, head);
    // read() finds the value at the entry's start chunk times kChunk, so kSubDataStart and
    // kSubFirstChunk must name the same place.
    writeBytes(at + mb::kSubDataStart, value);
    // One entry taken, the chunks after it free.
    block.room = std::int16_t(mb::kSubChunkCount - need);
    putU32(ptr.data(), std::uint32_t(at) | std::uint32_t(entry));
    return ptr;
}

// Gives back the space of the value the field points at; a value held in the leader occupies none.
// The field itself is not changed, so its pointer must not be used afterwards.
void BlobStore::release(std::span<const std::byte> field)
{
    const std::byte *ptr = field.data() + field.size() - kBlobPointerSize;
    const std::uint32_t where = getU32(ptr);
    if (where == 0)
        return;
    scan();
    const std::uint64_t blockAt = where & ~std::uint32_t(0xFF);
    const unsigned index = where & 0xFF;
    Block *block = findBlock(blockAt);
    if (!block)
        corrupt("a freed value points at " + std::to_string(blockAt) + ", which is no block");
    if (index == mb::kSingleIndexTag) {
        if (block->type != mb::kTypeSingle)
            corrupt("a freed value points at block " + std::to_string(blockAt) + " of the wrong type");
        // Only the type byte changes; the unit count behind it stays, as scan() needs it to step
        // over the free block. Neighbouring free blocks are not joined, so two of 1 unit cannot
        // serve a request for 2.
        const std::byte t{mb::kTypeFree};
        writeBytes(blockAt, std::span(&t, 1));
        block->type = mb::kTypeFree;
        ++m_freeBlocks;
        return;
    }
    if (block->type != mb::kTypeSuballocated || index >= unsigned(mb::kSubEntryCount))
        corrupt("a freed value points at entry " + std::to_string(index) + " of block " + std::to_string(blockAt)
                + " which holds no such entry");
    const std::byte zero[mb::kSubEntrySize] = {};
    writeBytes(blockAt + mb::kSubEntries + mb::kSubEntrySize * index, zero);
    // The freed chunks may have made a longer gap, so the next store() that comes to this block
    // measures it again.
    block->room = -1;
    std::vector<std::byte> head(mb::kSubEntries + mb::kSubEntrySize * mb::kSubEntryCount);
    m_ctx.pager.read(m_id, blockAt, head);
    // The block is read back after its entry was cleared; one entry still in use keeps it a shared
    // block.
    for (int i = 0; i < mb::kSubEntryCount; ++i)
        if (getU8(head.data() + mb::kSubEntries + mb::kSubEntrySize * std::size_t(i)) != 0)
            return;
    // The unit count is written as well, because scan() ignores it in a shared block but goes by
    // it in a free one.
    std::byte h[3] = {std::byte(mb::kTypeFree)};
    putU16(h + 1, 1);
    writeBytes(blockAt, h);
    block->type = mb::kTypeFree;
    ++m_freeBlocks;
}

}  // namespace sw::pdx

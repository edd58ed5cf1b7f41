#pragma once

// Internal: the .MB file of a table with Memo/BLOB fields.
//
// | Block      | Layout                                                               |
// |------------|----------------------------------------------------------------------|
// | header (0) | u8 0, u16 1, u16 mod counter, constants, free-space hints from 0x38   |
// | single (2) | u8 2, u16 units, u32 length, u16 mod, data from byte 9                |
// | sub (3)    | u8 3, u16 1, 9 bytes, 64 entries of 5 bytes at 12, 16-byte chunks     |
// | free (4)   | u8 4, u16 units                                                      |
//
// A record's pointer (10 bytes after the leader, little-endian): u32 block offset with
// the entry index in the low byte (0xFF for a single block), u32 length, u16 mod.

#include "store/paradox/blockfile.h"
#include "store/paradox/format.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sw::pdx {

class BlobStore
{
public:
    BlobStore(EngineContext &ctx, Pager::FileId id, std::string name);

    // Checks the header block. Raises TableError(Corrupt).
    void load();
    void setEncryptionKey(std::uint32_t key) { m_key = key; }
    const std::string &name() const { return m_name; }
    Pager::FileId id() const { return m_id; }

    // The value of a BLOB field (leader + pointer bytes). Raises TableError(Corrupt)
    // when the pointer leads outside the file or to a block that disagrees with it.
    std::vector<std::byte> read(std::span<const std::byte> field, const std::string &fieldName);

    // Stores a value longer than the leader; returns the 10 pointer bytes.
    std::vector<std::byte> store(std::span<const std::byte> value);
    // Frees what a field's pointer refers to (nothing for an inline value).
    void release(std::span<const std::byte> field);

    // Header bytes of an empty .MB file.
    static std::vector<std::byte> emptyFile();

private:
    struct Block {
        std::uint64_t offset;
        std::uint8_t type;
        std::uint16_t units;
        // Sub-allocated blocks: the longest run of free chunks, 0 when every entry is
        // taken, -1 when not known yet (read from the block when next needed).
        std::int16_t room = -1;
    };
    std::vector<std::byte> readBytes(std::uint64_t offset, std::size_t len);
    void writeBytes(std::uint64_t offset, std::span<const std::byte> data);
    void scan();
    std::uint16_t nextMod();
    // Takes `units` units for a block of the given type; returns its index in m_blocks.
    std::size_t allocateUnits(std::uint16_t units, std::uint8_t type);
    Block *findBlock(std::uint64_t offset);
    // A sub-allocated block's entry table: the chunks its values take and its highest
    // free entry (-1: none), where a new value goes.
    struct SubTable
    {
        std::array<bool, mb::kSubFirstChunk + mb::kSubChunkCount> used{};
        int freeEntry = -1;
    };
    SubTable readSubTable(std::uint64_t offset);
    static std::int16_t roomOf(const SubTable &t);
    [[noreturn]] void corrupt(const std::string &what) const;

    EngineContext &m_ctx;
    Pager::FileId m_id;
    std::string m_name;
    std::uint32_t m_key = 0;
    std::vector<Block> m_blocks;  // filled by scan() before the first change, in file order
    std::size_t m_freeBlocks = 0;  // blocks of m_blocks with the free type
    std::uint64_t m_scanEpoch = 0;
    bool m_hintsCleared = false;
};

}  // namespace sw::pdx

#pragma once

#include "store/paradox/format.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sw::pdx {

struct FieldInfo {
    std::uint8_t typeCode = 0;
    std::uint8_t sizeByte = 0;
    FieldType type() const { return FieldType(typeCode); }
};

// The words of a header the engine maintains as records and blocks change (counts,
// chain ends, the index root, stamps, AutoInc, the update time), which
// FileHeader::storeCounters writes back. One list, so a word added here is kept across
// a reload of the header with the others.
struct HeaderCounters {
    std::uint32_t numRecords = 0;
    std::uint16_t usedBlocks = 0;
    std::uint16_t fileBlocks = 0;
    std::uint16_t firstBlock = 0;
    std::uint16_t lastBlock = 0;
    std::uint16_t indexRoot = 0;
    std::uint8_t indexLevels = 0;
    std::uint8_t indexStamp = 0;
    std::uint8_t changeCount1 = 0;
    std::uint8_t structureStamp = 0;
    std::uint8_t primaryStampCopy = 0;
    std::uint32_t autoInc = 0;
    std::uint16_t firstFreeBlock = 0;
    std::uint32_t updateTime = 0;
};

// The parsed header of one DB, PX, X or Y file. raw keeps every byte read, so a
// rewrite changes only the words the engine maintains and carries unknown bytes of
// files written by other programs along unchanged.
struct FileHeader : HeaderCounters {
    std::vector<std::byte> raw;

    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    FileType fileType = FileType::KeyedDb;
    std::uint8_t blockKiB = 0;
    std::uint8_t indexFieldNumber = 0;
    std::uint16_t numFields = 0;
    std::uint16_t keyFields = 0;
    std::uint32_t encryption1 = 0;
    std::uint8_t sortOrder = 0;
    std::uint8_t modifiedFlags1 = 0;
    std::uint8_t modifiedFlags2 = 0;
    std::uint8_t version = 0;
    std::uint16_t realHeaderSize = 0;
    std::uint8_t flags55 = 0;

    bool dataHeader = false;
    std::uint32_t encryption2 = 0;
    std::uint16_t hiFieldId = 0;
    std::uint16_t codePage = 0;

    std::vector<FieldInfo> fields;
    std::string tableName;
    std::vector<std::string> fieldNames;     // DB and X only
    std::vector<std::uint16_t> fieldNumbers;  // DB and X of version >= 5; else empty
    std::string sortOrderId;                 // empty when the file has none
    std::string indexName;                   // XG files

    int blockSize() const { return int(blockKiB) * 1024; }
    int level() const { return levelOfVersion(version); }
    int recordsPerBlock() const { return (blockSize() - int(blk::kHeaderSize)) / recordSize; }
    // The key the data blocks are scrambled with; 0 when the file is not encrypted.
    std::uint32_t encryptionKey() const;
    std::uint64_t blockOffset(std::uint16_t block) const
    {
        return std::uint64_t(headerSize) + std::uint64_t(block - 1) * std::uint64_t(blockSize());
    }

    // Copies the maintained words (counts, chain ends, root, stamps, AutoInc, update
    // time) into raw. Only bytes [0, kDataHeaderEnd) change.
    void storeCounters();

    // The maintained words, for keeping them across a reload of the header.
    using Counters = HeaderCounters;
    Counters counters() const { return *this; }
    void setCounters(const Counters &c) { static_cast<HeaderCounters &>(*this) = c; }
};

// Parses and checks a header. fileName appears in every error. fileSize is the
// logical size of the file; the header must not promise more blocks than it holds.
// Raises TableError(Corrupt) with the fault, or TableError(Unsupported) for an unknown
// version.
FileHeader parseHeader(std::span<const std::byte> bytes, std::uint64_t fileSize, const std::string &fileName);

// Everything needed to write the header of a new file.
struct HeaderSpec {
    FileType fileType = FileType::KeyedDb;
    int level = 7;
    int blockKiB = 2;
    std::vector<FieldInfo> fields;
    std::vector<std::string> fieldNames;      // DB and X
    std::vector<std::uint16_t> fieldNumbers;  // DB and X
    std::uint16_t keyFields = 0;              // DB: key fields; X: X key fields
    std::string tableName;
    std::string sortOrderId = std::string(kDefaultSortOrder);
    std::uint8_t sortOrderCode = 0x4C;
    std::uint16_t codePage = kDefaultCodePage;
    std::string indexName;                    // XG
    std::uint8_t indexFieldNumber = 0;        // X
    std::uint8_t flags55 = 0;                 // X
    std::uint16_t hiFieldId = 0;
    std::uint8_t indexStamp = 0;
    std::uint8_t changeCount1 = 0;
    std::uint8_t structureStamp = 0;
    std::uint8_t primaryStampCopy = 0;
    std::uint16_t unknown12 = 6;
    std::uint16_t changeCount4 = 0;
    std::uint32_t updateTime = 0;
};

// Header bytes of an empty file (no blocks). Raises TableError(Invalid) when the
// variable part does not fit the header size.
std::vector<std::byte> buildHeader(const HeaderSpec &layout);

}  // namespace sw::pdx

#pragma once

// On-disk constants of the Paradox table family (.DB, .PX, .Xnn/.Ynn, .XGn/.YGn,
// .MB). This header is the only home of these numbers; FORMAT.md beside it explains
// the rules the engine follows where the format leaves a choice.
//
// Byte order: every header and block-control word is little-endian. Field values
// inside records use the order-preserving big-endian encodings of codec.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sw::pdx {

enum class FileType : std::uint8_t {
    KeyedDb = 0,
    PrimaryIndex = 1,
    UnkeyedDb = 2,
    NonMaintainedX = 3,
    SingleFieldY = 4,
    MaintainedX = 5,
    NonMaintainedXG = 6,
    CompositeY = 7,
    MaintainedXG = 8,
};
constexpr std::uint8_t kMaxFileType = 8;

constexpr bool isDataFile(FileType t)
{
    return t == FileType::KeyedDb || t == FileType::UnkeyedDb;
}
constexpr bool isXFile(FileType t)
{
    return t == FileType::NonMaintainedX || t == FileType::MaintainedX
        || t == FileType::NonMaintainedXG || t == FileType::MaintainedXG;
}
constexpr bool isTreeFile(FileType t)
{
    return t == FileType::PrimaryIndex || t == FileType::SingleFieldY || t == FileType::CompositeY;
}
// DB and X files carry field names, field numbers and the sort-order string;
// PX and Y files only field types and the table name.
constexpr bool hasFieldNames(FileType t) { return isDataFile(t) || isXFile(t); }

// Field type codes. Values outside this list may appear in damaged or future files;
// they are carried as opaque bytes, so this enum is never exhaustive.
enum class FieldType : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Money = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FmtMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

// Type letter as Paradox shows it ('?' for an unknown code).
char fieldTypeLetter(FieldType type);
std::optional<FieldType> fieldTypeFromLetter(char letter);
std::string_view fieldTypeName(FieldType type);
bool isKnownFieldType(std::uint8_t code);
bool isBlobType(FieldType type);
// Lowest table level (4, 5 or 7) that can hold a field of this type.
int minimumLevelFor(FieldType type);

// Bytes a field occupies in a record given its size byte; 0 when the size byte is
// impossible for the type (the header is then damaged).
int fieldByteSize(FieldType type, std::uint8_t sizeByte);

constexpr int kBcdByteSize = 17;
constexpr int kMaxBcdDecimals = 32;
constexpr int kBlobPointerSize = 10;     // u32 offset|index, u32 length, u16 mod
constexpr int kMaxMemoLeader = 240;
constexpr int kMaxAlphaSize = 255;
constexpr int kMaxFieldNameLength = 25;

// File version byte (header 0x39) and the table level it stands for.
constexpr std::uint8_t kVersion30 = 0x03;
constexpr std::uint8_t kVersion35 = 0x04;
constexpr std::uint8_t kVersion4First = 0x05;
constexpr std::uint8_t kVersion4 = 0x09;
constexpr std::uint8_t kVersion5First = 0x0A;
constexpr std::uint8_t kVersion5 = 0x0B;
constexpr std::uint8_t kVersion7 = 0x0C;
int levelOfVersion(std::uint8_t version);  // 3, 4, 5 or 7; 0 when unknown
std::uint8_t versionOfLevel(int level);
constexpr bool hasDataHeader(std::uint8_t version) { return version >= kVersion4First; }
constexpr int tableNameLength(std::uint8_t version) { return version >= kVersion7 ? 261 : 79; }

// Common header (all file kinds).
namespace hdr {
constexpr std::size_t kRecordSize = 0x00;        // u16
constexpr std::size_t kHeaderSize = 0x02;        // u16
constexpr std::size_t kFileType = 0x04;          // u8
constexpr std::size_t kMaxTableSize = 0x05;      // u8, block size in KiB
constexpr std::size_t kNumRecords = 0x06;        // u32 (PX/Y: entries)
constexpr std::size_t kUsedBlocks = 0x0A;        // u16, blocks in the chain
constexpr std::size_t kFileBlocks = 0x0C;        // u16, all blocks
constexpr std::size_t kFirstBlock = 0x0E;        // u16
constexpr std::size_t kLastBlock = 0x10;         // u16
constexpr std::size_t kUnknown12 = 0x12;         // u16
constexpr std::size_t kModifiedFlags1 = 0x14;    // u8, nonzero = rebuild required
constexpr std::size_t kIndexFieldNumber = 0x15;  // u8, X: first indexed DB field
constexpr std::size_t kIndexRoot = 0x1E;         // u16, PX/Y
constexpr std::size_t kIndexLevels = 0x20;       // u8, PX/Y
constexpr std::size_t kNumFields = 0x21;         // u16
constexpr std::size_t kPrimaryKeyFields = 0x23;  // u16
constexpr std::size_t kEncryption1 = 0x25;       // u32
constexpr std::size_t kSortOrder = 0x29;         // u8
constexpr std::size_t kModifiedFlags2 = 0x2A;    // u8
constexpr std::size_t kIndexStamp = 0x2C;        // u8, PX/Y stamp; X: 0xFF
constexpr std::size_t kChangeCount1 = 0x2D;      // u8
constexpr std::size_t kStructureStamp = 0x2E;    // u8
constexpr std::size_t kPrimaryStampCopy = 0x2F;  // u8, X: PX stamp at last sync
constexpr std::size_t kWriteProtected = 0x38;    // u8
constexpr std::size_t kFileVersion = 0x39;       // u8
constexpr std::size_t kMaxBlocks = 0x3A;         // u16, = fileBlocks
constexpr std::size_t kAuxPasswords = 0x3D;      // u8
constexpr std::size_t kMarker3E = 0x3E;          // u16, DB/X unencrypted: 1F 0F
constexpr std::size_t kAutoInc = 0x49;           // u32, last value handed out
constexpr std::size_t kFirstFreeBlock = 0x4D;    // u16
constexpr std::size_t kIndexUpdateRequired = 0x4F;
constexpr std::size_t kRealHeaderSize = 0x51;    // u16
constexpr std::size_t kFlags55 = 0x55;           // u8, X: index flags
constexpr std::size_t kMarker56 = 0x56;          // u8, 0x20 in DB/X of level >= 4
constexpr std::size_t kCommonEnd = 0x58;

// Data header, DB and X files of version >= 5 only.
constexpr std::size_t kVersionStamp1 = 0x58;     // u16, 0x0100 | version
constexpr std::size_t kVersionStamp2 = 0x5A;     // u16, same
constexpr std::size_t kEncryption2 = 0x5C;       // u32
constexpr std::size_t kUpdateTime = 0x60;        // u32, Unix seconds
constexpr std::size_t kHiFieldId = 0x64;         // u16
constexpr std::size_t kFieldNumbersOffset = 0x66;  // u16, minus 0x58
constexpr std::size_t kIndexNameOffset = 0x68;   // u16, minus 0x58 (XG only)
constexpr std::size_t kCodePage = 0x6A;          // u16
constexpr std::size_t kMarker6C = 0x6C;          // u8 1
constexpr std::size_t kMarker6D = 0x6D;          // u8 1
constexpr std::size_t kSortOrderIdOffset = 0x6E; // u16, minus 0x58
constexpr std::size_t kChangeCount4 = 0x70;      // u16
constexpr std::size_t kDataHeaderEnd = 0x78;
constexpr std::size_t kOffsetBase = 0x58;        // base of the three offset words
}  // namespace hdr

constexpr std::uint32_t kEncryptionMovedMarker = 0xFF00FF00;  // 0x25 of v4+ DB/X
constexpr std::uint16_t kMarker3EValue = 0x0F1F;             // bytes 1F 0F
constexpr std::uint8_t kMarker56Value = 0x20;
constexpr std::uint8_t kXIndexStamp = 0xFF;
constexpr std::size_t kHeaderAlign = 0x800;
constexpr std::size_t kNamePointerSize = 4;

// X header byte 0x55.
constexpr std::uint8_t kXFlagCaseInsensitive = 0x01;
constexpr std::uint8_t kXFlagDescending = 0x10;
constexpr std::uint8_t kXFlagUnique = 0x20;
// X fieldNumbers entries: bit 15 marks a descending index field.
constexpr std::uint16_t kFieldNumberDescending = 0x8000;

// Block control words of DB/PX/X/Y blocks.
namespace blk {
constexpr std::size_t kNext = 0;        // u16, 0 = last
constexpr std::size_t kPrev = 2;        // u16, 0 = first
constexpr std::size_t kLastOffset = 4;  // s16, (n-1)*recordSize, -recordSize when empty
constexpr std::size_t kHeaderSize = 6;
}  // namespace blk

constexpr int kMaxBlockNumber = 0xFFFF;
constexpr int kMaxIndexLevels = 16;
// The extra three Shorts after the key in a PX/Y entry: child block, record count, 0.
constexpr int kTreeEntryExtra = 6;
constexpr int kMaxTreeCount = 0x7FFF;  // counts are Shorts; larger sums saturate

// The MB (BLOB) file: a 4 KiB header block followed by blocks of 4 KiB units.
namespace mb {
constexpr std::size_t kUnit = 4096;
constexpr std::size_t kType = 0;         // u8
constexpr std::size_t kUnits = 1;        // u16, block length in units
constexpr std::size_t kModCounter = 3;   // header: u16 modification counter
constexpr std::uint8_t kTypeHeader = 0;
constexpr std::uint8_t kTypeSingle = 2;
constexpr std::uint8_t kTypeSuballocated = 3;
constexpr std::uint8_t kTypeFree = 4;
constexpr std::size_t kFreeDirectory = 0x38;   // header: 6-byte free-space hints
// Header block words a new .MB carries (read by nothing; written as the BDE writes them).
inline constexpr std::uint8_t kHeaderConstants[] = {0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
constexpr std::size_t kHeaderConstantsAt = 0x05;
constexpr std::size_t kBaseBlockSizeAt = 0x0B;    // u16
constexpr std::size_t kSubBlockSizeAt = 0x0D;     // u16
constexpr std::size_t kChunkSizeAt = 0x10;        // u8
constexpr std::size_t kEntriesPerBlockAt = 0x11;  // u16
constexpr std::size_t kThresholdAt = 0x13;        // u16, the small-blob limit
constexpr std::size_t kConstant29At = 0x29;       // u16
constexpr std::uint16_t kConstant29 = 0x02A1;
constexpr std::size_t kFreeDirectoryEnd = 0x1000;
// Single blob block: u8 2, u16 units, u32 length, u16 mod, data from byte 9.
constexpr std::size_t kSingleLength = 3;
constexpr std::size_t kSingleMod = 7;
constexpr std::size_t kSingleData = 9;
// Sub-allocated block: 12-byte header, 64 five-byte entries, data in 16-byte chunks.
constexpr std::size_t kSubEntries = 12;
constexpr std::size_t kSubEntrySize = 5;
constexpr int kSubEntryCount = 64;
constexpr std::size_t kChunk = 16;
constexpr std::size_t kSubDataStart = 0x150;
constexpr int kSubFirstChunk = int(kSubDataStart / kChunk);  // 21
constexpr int kSubChunkCount = int((kUnit - kSubDataStart) / kChunk);  // 235
constexpr std::size_t kSmallBlobLimit = 2048;  // larger values get a single block
constexpr std::uint8_t kSingleIndexTag = 0xFF;
}  // namespace mb

// Language drivers the engine knows by name (header 0x29 + sortOrderID string).
struct SortOrderInfo {
    std::string_view id;
    std::uint8_t code;
    int codePage;
    bool byteOrder;  // collation is plain byte order
};
const SortOrderInfo *findSortOrder(std::string_view id);
constexpr std::string_view kDefaultSortOrder = "DBWINUS0";
constexpr int kDefaultCodePage = 1252;

}  // namespace sw::pdx

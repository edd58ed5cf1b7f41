/*
 * Turns the header bytes of a Paradox file into a checked FileHeader and back into bytes.
 * parseHeader reads the fixed words first, validates those that later arithmetic relies on, then
 * walks the variable part through a Reader and finally checks the block counts against the file
 * size. The parsed struct keeps a copy of the header bytes, into which storeCounters writes the
 * maintained words. buildHeader lays out the variable part of a new file in the same order as
 * parseHeader reads it, so a change to one must be mirrored in the other.
 */
#include "store/paradox/header.h"

#include "store/paradox/bytes.h"
#include "store/paradox/error.h"

#include <cstring>

namespace sw::pdx {

namespace {

[[noreturn]] void corrupt(const std::string &file, const std::string &what)
{
    throw TableError(TableError::Kind::Corrupt, file + ": " + what);
}

// Reads the variable part of a header with bounds checks: every item must lie inside
// [0, limit) or the header is damaged.
class Reader
{
public:
    // The limit is clamped to the buffer, so a header size larger than the bytes at hand cannot
    // extend the readable range. Only a reference to the file name is kept, so the string must
    // outlive the reader.
    Reader(std::span<const std::byte> b, std::size_t pos, std::size_t limit, const std::string &file)
        : m_b(b), m_pos(pos), m_limit(std::min(limit, b.size())), m_file(file)
    {
    }
    void need(std::size_t n, const char *what) const
    {
        if (m_pos + n > m_limit)
            corrupt(m_file, std::string("header too short for the ") + what);
    }
    void skip(std::size_t n, const char *what)
    {
        need(n, what);
        m_pos += n;
    }
    const std::byte *take(std::size_t n, const char *what)
    {
        need(n, what);
        const std::byte *p = m_b.data() + m_pos;
        m_pos += n;
        return p;
    }
    // Returns the text up to the next NUL and steps past that NUL. With "ID" and its NUL at
    // position 120, end stops at 122 and the next read starts at 123.
    std::string cstring(const char *what)
    {
        std::size_t end = m_pos;
        while (end < m_limit && m_b[end] != std::byte{0})
            ++end;
        // The NUL itself must lie before the limit. A seek() to a position at or past the limit
        // also ends here, because the loop above then never runs.
        if (end >= m_limit)
            corrupt(m_file, std::string("unterminated ") + what + " in the header");
        std::string s(reinterpret_cast<const char *>(m_b.data() + m_pos), end - m_pos);
        m_pos = end + 1;
        return s;
    }
    // Consumes n bytes however short the text is, so the next item starts at the right place. Text
    // that fills the whole width without a NUL is accepted.
    std::string fixed(std::size_t n, const char *what)
    {
        const std::byte *p = take(n, what);
        std::size_t len = 0;
        while (len < n && p[len] != std::byte{0})
            ++len;
        return std::string(reinterpret_cast<const char *>(p), len);
    }
    std::size_t pos() const { return m_pos; }
    // Does no check of its own; the take() or cstring() that follows rejects a position outside
    // the header.
    void seek(std::size_t p) { m_pos = p; }

private:
    std::span<const std::byte> m_b;
    std::size_t m_pos;
    std::size_t m_limit;
    const std::string &m_file;
};

}  // namespace

// The marker in the first word says that the key sits in the data header. Without a data header
// there is no second word to read, and the result is 0.
std::uint32_t FileHeader::encryptionKey() const
{
    if (encryption1 == kEncryptionMovedMarker)
        return dataHeader ? encryption2 : 0;
    return encryption1;
}

// Needs raw to hold at least the common header, as parseHeader guarantees, since these writes are
// not bounds-checked. It changes memory only; writing raw to the file is left to the caller.
void FileHeader::storeCounters()
{
    std::byte *p = raw.data();
    putU16(p + hdr::kRecordSize, recordSize);
    putU32(p + hdr::kNumRecords, numRecords);
    putU16(p + hdr::kUsedBlocks, usedBlocks);
    putU16(p + hdr::kFileBlocks, fileBlocks);
    putU16(p + hdr::kFirstBlock, firstBlock);
    putU16(p + hdr::kLastBlock, lastBlock);
    putU16(p + hdr::kIndexRoot, indexRoot);
    p[hdr::kIndexLevels] = std::byte(indexLevels);
    p[hdr::kIndexStamp] = std::byte(indexStamp);
    p[hdr::kChangeCount1] = std::byte(changeCount1);
    p[hdr::kStructureStamp] = std::byte(structureStamp);
    p[hdr::kPrimaryStampCopy] = std::byte(primaryStampCopy);
    // The block count goes into two words. parseHeader reads back only kFileBlocks.
    putU16(p + hdr::kMaxBlocks, fileBlocks);
    putU32(p + hdr::kAutoInc, autoInc);
    putU16(p + hdr::kFirstFreeBlock, firstFreeBlock);
    // A file without a data header has other content at this offset, namely its variable part,
    // which must not be overwritten.
    if (dataHeader && raw.size() >= hdr::kDataHeaderEnd)
        putU32(p + hdr::kUpdateTime, updateTime);
}

// The span may cover less than the file but must contain the whole header. The checks run in
// dependency order: each value is validated before it serves as a divisor, a length or an offset
// further down.
FileHeader parseHeader(std::span<const std::byte> b, std::uint64_t fileSize, const std::string &file)
{
    // Every fixed word read below lies in the common part, so this one check covers them all.
    if (b.size() < hdr::kCommonEnd)
        corrupt(file, "file too short for a Paradox header (" + std::to_string(b.size()) + " bytes)");
    FileHeader h;
    const std::byte *p = b.data();
    const std::uint8_t type = getU8(p + hdr::kFileType);
    if (type > kMaxFileType)
        corrupt(file, "unknown file type " + std::to_string(type));
    h.fileType = FileType(type);
    h.version = getU8(p + hdr::kFileVersion);
    // The version decides the table name width and whether a data header exists, so nothing past
    // the common part can be located for an unknown one.
    if (levelOfVersion(h.version) == 0)
        throw TableError(TableError::Kind::Unsupported,
                         file + ": unknown file version 0x" + std::to_string(h.version) + " (not a Paradox 3-7 file)");
    h.recordSize = getU16(p + hdr::kRecordSize);
    h.headerSize = getU16(p + hdr::kHeaderSize);
    h.blockKiB = getU8(p + hdr::kMaxTableSize);
    h.numRecords = getU32(p + hdr::kNumRecords);
    h.usedBlocks = getU16(p + hdr::kUsedBlocks);
    h.fileBlocks = getU16(p + hdr::kFileBlocks);
    h.firstBlock = getU16(p + hdr::kFirstBlock);
    h.lastBlock = getU16(p + hdr::kLastBlock);
    h.modifiedFlags1 = getU8(p + hdr::kModifiedFlags1);
    h.indexFieldNumber = getU8(p + hdr::kIndexFieldNumber);
    h.indexRoot = getU16(p + hdr::kIndexRoot);
    h.indexLevels = getU8(p + hdr::kIndexLevels);
    h.numFields = getU16(p + hdr::kNumFields);
    h.keyFields = getU16(p + hdr::kPrimaryKeyFields);
    h.encryption1 = getU32(p + hdr::kEncryption1);
    h.sortOrder = getU8(p + hdr::kSortOrder);
    h.modifiedFlags2 = getU8(p + hdr::kModifiedFlags2);
    h.indexStamp = getU8(p + hdr::kIndexStamp);
    h.changeCount1 = getU8(p + hdr::kChangeCount1);
    h.structureStamp = getU8(p + hdr::kStructureStamp);
    h.primaryStampCopy = getU8(p + hdr::kPrimaryStampCopy);
    h.autoInc = getU32(p + hdr::kAutoInc);
    h.firstFreeBlock = getU16(p + hdr::kFirstFreeBlock);
    h.realHeaderSize = getU16(p + hdr::kRealHeaderSize);
    h.flags55 = getU8(p + hdr::kFlags55);

    if (h.blockKiB < 1 || h.blockKiB > 32)
        corrupt(file, "impossible block size of " + std::to_string(h.blockKiB) + " KiB");
    // raw gets exactly headerSize bytes, and storeCounters later writes into the common part
    // without checks, so a smaller size cannot be let through.
    if (h.headerSize < hdr::kCommonEnd)
        corrupt(file, "impossible header size " + std::to_string(h.headerSize));
    if (h.headerSize > b.size() || h.headerSize > fileSize)
        corrupt(file, "file is truncated inside its header (" + std::to_string(fileSize) + " of "
                          + std::to_string(h.headerSize) + " bytes)");
    // Zero is refused because recordsPerBlock() divides by the record size. The second test
    // ensures that at least one record fits beside the block header.
    if (h.recordSize == 0 || int(h.recordSize) + int(blk::kHeaderSize) > h.blockSize())
        corrupt(file, "record size " + std::to_string(h.recordSize) + " does not fit a block of "
                          + std::to_string(h.blockSize()) + " bytes");
    if (h.numFields == 0 || h.numFields > 1024)
        corrupt(file, "impossible field count " + std::to_string(h.numFields));
    if (h.keyFields > h.numFields)
        corrupt(file, "more key fields (" + std::to_string(h.keyFields) + ") than fields ("
                          + std::to_string(h.numFields) + ")");
    if (h.indexLevels > kMaxIndexLevels)
        corrupt(file, "impossible index depth " + std::to_string(h.indexLevels));

    // Copies the header alone, even when the span reaches into the data blocks.
    h.raw.assign(b.begin(), b.begin() + h.headerSize);
    const bool named = hasFieldNames(h.fileType);
    h.dataHeader = named && hasDataHeader(h.version);
    std::size_t start = hdr::kCommonEnd;
    // Only files that carry field names can have a data header, and then only from certain
    // versions on. When present it moves the start of the variable part from kCommonEnd to
    // kDataHeaderEnd.
    if (h.dataHeader) {
        if (h.headerSize < hdr::kDataHeaderEnd)
            corrupt(file, "header too short for its data header");
        h.encryption2 = getU32(p + hdr::kEncryption2);
        h.updateTime = getU32(p + hdr::kUpdateTime);
        h.hiFieldId = getU16(p + hdr::kHiFieldId);
        h.codePage = getU16(p + hdr::kCodePage);
        start = hdr::kDataHeaderEnd;
    }

    // The limit is the header size rather than the span, so a damaged name list cannot run on into
    // block data.
    Reader r(b, start, h.headerSize, file);
    // Two bytes per field, type code then size byte: three fields take six bytes.
    const std::byte *info = r.take(std::size_t(h.numFields) * 2, "field list");
    int sum = 0;
    for (int i = 0; i < h.numFields; ++i) {
        FieldInfo f{getU8(info + 2 * i), getU8(info + 2 * i + 1)};
        const int size = fieldByteSize(f.type(), f.sizeByte);
        if (size == 0)
            corrupt(file, "field " + std::to_string(i + 1) + " (type 0x" + std::to_string(f.typeCode)
                              + ") has the impossible size " + std::to_string(f.sizeByte));
        sum += size;
        h.fields.push_back(f);
    }
    // Entries of a tree file hold the key fields plus kTreeEntryExtra bytes, which the field list
    // does not mention. The sum must match exactly, or field offsets derived from the list would
    // not agree with the stored records.
    const int expected = isTreeFile(h.fileType) ? sum + kTreeEntryExtra : sum;
    if (expected != h.recordSize)
        corrupt(file, "record size " + std::to_string(h.recordSize) + " does not match the fields ("
                          + std::to_string(expected) + " bytes)");
    // The pointer values are not used; they are skipped only to reach the names behind them.
    r.skip(kNamePointerSize, "table name pointer");
    if (named)
        r.skip(kNamePointerSize * h.numFields, "field name pointers");
    h.tableName = r.fixed(std::size_t(tableNameLength(h.version)), "table name");
    if (named) {
        for (int i = 0; i < h.numFields; ++i)
            h.fieldNames.push_back(r.cstring("field name"));
        if (h.dataHeader) {
            // Stored offsets are relative to kOffsetBase. A zero offset means the numbers follow
            // directly after the last field name, where the reader already stands.
            const std::size_t numbersAt = hdr::kOffsetBase + getU16(p + hdr::kFieldNumbersOffset);
            if (getU16(p + hdr::kFieldNumbersOffset) != 0)
                r.seek(numbersAt);
            const std::byte *nums = r.take(std::size_t(h.numFields) * 2, "field numbers");
            for (int i = 0; i < h.numFields; ++i)
                h.fieldNumbers.push_back(getU16(nums + 2 * i));
            // As with the field numbers, zero means reading on from the current position.
            const std::uint16_t sortAt = getU16(p + hdr::kSortOrderIdOffset);
            if (sortAt != 0)
                r.seek(hdr::kOffsetBase + sortAt);
            h.sortOrderId = r.cstring("sort order name");
            const std::uint16_t nameAt = getU16(p + hdr::kIndexNameOffset);
            // Here zero means there is no index name, so nothing is read. Other file types ignore
            // the offset even when it is set.
            if (nameAt != 0 && (h.fileType == FileType::MaintainedXG || h.fileType == FileType::NonMaintainedXG)) {
                r.seek(hdr::kOffsetBase + nameAt);
                h.indexName = r.cstring("index name");
            }
        }
    }

    // Computed in 64 bits, since 65535 blocks of 32 KiB come close to 2 GiB. A 2048-byte header
    // with three 2 KiB blocks promises 2048 + 6144 = 8192 bytes; a longer file is accepted.
    const std::uint64_t promised = std::uint64_t(h.headerSize) + std::uint64_t(h.fileBlocks) * h.blockSize();
    if (promised > fileSize)
        corrupt(file, "file is truncated: the header counts " + std::to_string(h.fileBlocks) + " blocks ("
                          + std::to_string(promised) + " bytes) but the file has " + std::to_string(fileSize)
                          + " bytes");
    // Block numbers start at 1, so n equal to fileBlocks is the last block. Zero passes and stands
    // for no block.
    auto blockInRange = [&](std::uint16_t n, const char *what) {
        if (n > h.fileBlocks)
            corrupt(file, std::string(what) + " " + std::to_string(n) + " is past the last block ("
                              + std::to_string(h.fileBlocks) + ")");
    };
    blockInRange(h.firstBlock, "first block");
    blockInRange(h.lastBlock, "last block");
    blockInRange(h.firstFreeBlock, "first free block");
    if (h.usedBlocks > h.fileBlocks)
        corrupt(file, "more blocks in use (" + std::to_string(h.usedBlocks) + ") than in the file ("
                          + std::to_string(h.fileBlocks) + ")");
    // A tree file without blocks may name any root: buildHeader writes root 1 before block 1
    // exists.
    if (isTreeFile(h.fileType) && h.fileBlocks > 0) {
        if (h.indexRoot == 0 || h.indexRoot > h.fileBlocks)
            corrupt(file, "index root block " + std::to_string(h.indexRoot) + " is outside the file");
        if (h.indexLevels == 0)
            corrupt(file, "index with blocks but no levels");
    }
    const std::uint64_t capacity = std::uint64_t(h.fileBlocks) * std::uint64_t(h.recordsPerBlock());
    if (h.numRecords > capacity)
        corrupt(file, "record count " + std::to_string(h.numRecords) + " cannot fit in "
                          + std::to_string(h.fileBlocks) + " blocks");
    return h;
}

// The result has zero in every word not set here, including the block and record counts. Callers
// must supply one name and, with a data header, one number per field, because parseHeader reads
// numFields of each.
std::vector<std::byte> buildHeader(const HeaderSpec &s)
{
    const bool named = hasFieldNames(s.fileType);
    const std::uint8_t version = versionOfLevel(s.level);
    const bool dataHeader = named && hasDataHeader(version);
    const std::size_t nf = s.fields.size();
    const std::size_t tnl = std::size_t(tableNameLength(version));

    std::vector<std::byte> v;
    // Reserves the fixed part as zeros; its words are filled in at the end, once the sizes and
    // offsets are known.
    v.resize(dataHeader ? hdr::kDataHeaderEnd : hdr::kCommonEnd);
    auto append = [&](const void *data, std::size_t n) {
        const auto *c = static_cast<const std::byte *>(data);
        v.insert(v.end(), c, c + n);
    };
    auto zeros = [&](std::size_t n) { v.insert(v.end(), n, std::byte{0}); };

    int recordSize = 0;
    for (const FieldInfo &f : s.fields) {
        const std::uint8_t pair[2] = {f.typeCode, f.sizeByte};
        append(pair, 2);
        recordSize += fieldByteSize(f.type(), f.sizeByte);
    }
    if (isTreeFile(s.fileType))
        recordSize += kTreeEntryExtra;
    zeros(kNamePointerSize);
    if (named)
        zeros(kNamePointerSize * nf);
    // Cuts the name to leave room for at least one NUL: a name of tnl characters loses its last
    // one. The padding then fills the fixed width.
    std::string name = s.tableName.substr(0, tnl - 1);
    append(name.data(), name.size());
    zeros(tnl - name.size());
    std::size_t numbersAt = 0, sortAt = 0, indexNameAt = 0;
    if (named) {
        // The extra byte copies the terminating NUL that cstring() looks for.
        for (const std::string &n : s.fieldNames)
            append(n.c_str(), n.size() + 1);
        if (dataHeader) {
            numbersAt = v.size();
            for (std::uint16_t n : s.fieldNumbers) {
                std::byte w[2];
                putU16(w, n);
                append(w, 2);
            }
            sortAt = v.size();
            append(s.sortOrderId.c_str(), s.sortOrderId.size() + 1);
            if (!s.indexName.empty()) {
                indexNameAt = v.size();
                append(s.indexName.c_str(), s.indexName.size() + 1);
            }
        }
    }
    // The size before padding is stored as well, in kRealHeaderSize.
    const std::size_t realSize = v.size();
    // Rounds up to a multiple of kHeaderAlign; a size already on a multiple stays as it is. The
    // limit below keeps the size and all offsets within their 16-bit words.
    const std::size_t headerSize = (realSize + kHeaderAlign - 1) / kHeaderAlign * kHeaderAlign;
    if (headerSize > 0xF800)
        throw TableError(TableError::Kind::Invalid, s.tableName + ": the table definition is too large for a header");
    v.resize(headerSize);

    // Taken only after the last resize, since growing the vector may move its storage.
    std::byte *p = v.data();
    putU16(p + hdr::kRecordSize, std::uint16_t(recordSize));
    putU16(p + hdr::kHeaderSize, std::uint16_t(headerSize));
    p[hdr::kFileType] = std::byte(s.fileType);
    p[hdr::kMaxTableSize] = std::byte(s.blockKiB);
    putU16(p + hdr::kUnknown12, s.unknown12);
    p[hdr::kIndexFieldNumber] = std::byte(s.indexFieldNumber);
    if (isTreeFile(s.fileType))
        putU16(p + hdr::kIndexRoot, 1);
    putU16(p + hdr::kNumFields, std::uint16_t(nf));
    putU16(p + hdr::kPrimaryKeyFields, s.keyFields);
    // Sends encryptionKey() to the second word, which stays zero, so a new file reads as not
    // encrypted.
    if (named && hasDataHeader(version))
        putU32(p + hdr::kEncryption1, kEncryptionMovedMarker);
    p[hdr::kSortOrder] = std::byte(s.sortOrderCode);
    p[hdr::kIndexStamp] = std::byte(s.indexStamp);
    p[hdr::kChangeCount1] = std::byte(s.changeCount1);
    p[hdr::kStructureStamp] = std::byte(s.structureStamp);
    p[hdr::kPrimaryStampCopy] = std::byte(s.primaryStampCopy);
    p[hdr::kFileVersion] = std::byte(version);
    if (named)
        putU16(p + hdr::kMarker3E, kMarker3EValue);
    putU16(p + hdr::kRealHeaderSize, std::uint16_t(realSize));
    p[hdr::kFlags55] = std::byte(s.flags55);
    if (named)
        p[hdr::kMarker56] = std::byte(kMarker56Value);
    if (dataHeader) {
        putU16(p + hdr::kVersionStamp1, std::uint16_t(0x0100 | version));
        putU16(p + hdr::kVersionStamp2, std::uint16_t(0x0100 | version));
        putU32(p + hdr::kUpdateTime, s.updateTime);
        putU16(p + hdr::kHiFieldId, s.hiFieldId);
        putU16(p + hdr::kFieldNumbersOffset, std::uint16_t(numbersAt - hdr::kOffsetBase));
        // Zero records that there is no index name; subtracting the base unconditionally would
        // store a bogus offset.
        putU16(p + hdr::kIndexNameOffset, std::uint16_t(indexNameAt ? indexNameAt - hdr::kOffsetBase : 0));
        putU16(p + hdr::kCodePage, s.codePage);
        p[hdr::kMarker6C] = std::byte(1);
        p[hdr::kMarker6D] = std::byte(1);
        putU16(p + hdr::kSortOrderIdOffset, std::uint16_t(sortAt - hdr::kOffsetBase));
        putU16(p + hdr::kChangeCount4, s.changeCount4);
    }
    return v;
}

}  // namespace sw::pdx

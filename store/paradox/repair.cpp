// Checking and rebuilding a table family.
//
// verifyTable:
//  1. Header: parse the header of every file of the family (.DB, .PX, .MB, .Xnn/.XGn,
//     .Ynn/.YGn) on its own, so one damaged file does not hide the faults of another;
//     walk the .MB blocks; note files the family needs but lacks.
//  2. Indexes: open the table and run Table::verify() (chain, order, counts, free
//     list, PX tree, every maintained secondary index against the records); list the
//     indexes the engine could not use.
//  3. Data: read the .DB block by block without trusting chain or counts (DbScan
//     below) and check every field value and BLOB pointer. When the engine could not
//     open the table, the chain and counts are judged here instead.
//
// rebuildTable:
//  1. Finish or undo a rebuild a crash interrupted (recoverRebuild).
//  2. Read the .DB header, deriving the counts from the file when they are
//     impossible; read the definition of every secondary index from its X header.
//  3. Create the new family under <stem>_Rebuild with the same structure, and the
//     side tables when they do not exist yet.
//  4. In transactions of about 16 MB each: salvage every record of every block (the
//     chain first, then the blocks it no longer reaches) into the new table. In the
//     last one: records with an invalid field go to the problem table, records whose
//     key is taken to the key-violation table, both with their bytes as found; keep
//     the AutoInc counter and structure stamp; finally write the table's own name into
//     the new headers, which marks the new family as complete.
//  5. Checkpoint so every byte is in the files and flushed; drop side tables that
//     stayed empty.
//  6. Swap the families (swapFamilies below) and report what was kept and dropped.

#include "store/paradox/repair.h"

#include "store/paradox/bytes.h"
#include "store/paradox/codec.h"
#include "store/paradox/crypt.h"
#include "store/paradox/error.h"
#include "store/paradox/filenames.h"
#include "store/paradox/tableimpl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <unistd.h>

namespace sw::pdx {

namespace {

// Record faults listed one by one before the rest are only counted.
constexpr std::size_t kMaxListedRecords = 100;
constexpr const char kRebuildSuffix[] = "_Rebuild";
constexpr const char kReadySuffix[] = "_Ready";
constexpr const char kBackupSuffix[] = "_Backup";
constexpr const char kKeyViolSuffix[] = "_KEYVIOL";
constexpr const char kProblemSuffix[] = "_PROBLEM";
constexpr int kMaxSideTableNumber = 99;

using Kind = TableProblem::Kind;

// Extensions of the files that make up a table family (upper case). .VAL, .TV and
// .FAM belong to the table's name, not to its data, and are never moved.
bool isFamilyExt(const std::string &ext)
{
    if (ext == "DB" || ext == "PX" || ext == "MB")
        return true;
    return indexFileKind(ext, 'X') != IndexFileKind::None || indexFileKind(ext, 'Y') != IndexFileKind::None;
}

bool isSecondaryExt(const std::string &ext) { return indexFileKind(ext, 'X') != IndexFileKind::None; }

// The files of the family "stem" among a folder listing, .DB last.
std::vector<std::string> familyOf(const std::vector<std::string> &files, const std::string &stem)
{
    std::vector<std::string> out;
    for (const std::string &f : files)
        if (lower(stemOf(f)) == lower(stem) && isFamilyExt(extOf(f)) && extOf(f) != "DB")
            out.push_back(f);
    for (const std::string &f : files)
        if (lower(stemOf(f)) == lower(stem) && extOf(f) == "DB")
            out.push_back(f);
    return out;
}

std::string hexBytes(std::span<const std::byte> b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size() && i < 8; ++i) {
        if (i)
            s += ' ';
        s += digits[std::uint8_t(b[i]) >> 4];
        s += digits[std::uint8_t(b[i]) & 0x0F];
    }
    if (b.size() > 8)
        s += " ...";
    return s;
}

// Problems found so far, each sentence once.
class Findings
{
public:
    void add(Kind kind, const std::string &file, const std::string &message)
    {
        for (const TableProblem &p : m_problems)
            if (p.message == message)
                return;
        m_problems.push_back({kind, file, message});
    }
    bool mentions(const std::string &file) const
    {
        for (const TableProblem &p : m_problems)
            if (lower(p.file) == lower(file))
                return true;
        return false;
    }
    const std::vector<TableProblem> &problems() const { return m_problems; }
    std::vector<TableProblem> take() { return std::move(m_problems); }

private:
    std::vector<TableProblem> m_problems;
};

// The file a message of the engine is about: every message starts with "<file>: ".
std::string fileOfMessage(const std::string &message)
{
    const auto colon = message.find(": ");
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

Kind kindOfEngineMessage(const std::string &message)
{
    const std::string ext = extOf(fileOfMessage(message));
    if (ext == "MB")
        return Kind::Blob;
    if (ext == "PX" || (ext.size() == 3 && (ext[0] == 'X' || ext[0] == 'Y')))
        return Kind::Index;
    if (message.find("the header counts") != std::string::npos || message.find("the header names") != std::string::npos)
        return Kind::Count;
    return Kind::Chain;
}

class Progress
{
public:
    explicit Progress(const ProgressFn &fn) : m_fn(fn) {}
    ~Progress()
    {
        try {
            finish();
        } catch (...) {
        }
    }

    void start(RepairPhase phase)
    {
        finish();
        m_phase = phase;
        m_ran[std::size_t(phase)] = true;
        m_running = true;
        m_last = -1;
        report(0);
    }
    // Phases a call ended before reaching still go from 0 to 100, so every bar of
    // the window moves once per table.
    void complete(std::initializer_list<RepairPhase> phases)
    {
        for (RepairPhase phase : phases)
            if (!m_ran[std::size_t(phase)]) {
                start(phase);
                finish();
            }
        finish();
    }
    void at(std::uint64_t done, std::uint64_t total, int from = 0, int to = 100)
    {
        const std::uint64_t span = std::uint64_t(to - from);
        report(total == 0 ? to : from + int(std::min<std::uint64_t>(done, total) * span / total));
    }
    void finish()
    {
        if (m_running)
            report(100);
        m_running = false;
    }

private:
    void report(int percent)
    {
        if (!m_running || percent <= m_last)
            return;
        m_last = percent;
        if (m_fn)
            m_fn(m_phase, percent);
    }

    const ProgressFn &m_fn;
    RepairPhase m_phase = RepairPhase::Header;
    bool m_running = false;
    int m_last = -1;
    std::array<bool, 4> m_ran{};
};

// A file of the folder read through the Pager, so a committed change still in the
// log is seen like any other.
struct RawFile {
    std::string name;
    Pager::FileId id = -1;
    std::uint64_t size = 0;
};

RawFile openRaw(Pager &pager, const std::string &name)
{
    RawFile f;
    f.name = name;
    f.id = pager.openFile(name);
    f.size = pager.fileSize(f.id);
    return f;
}

std::vector<std::byte> readHead(Pager &pager, const RawFile &f)
{
    std::vector<std::byte> head(std::size_t(std::min<std::uint64_t>(f.size, 0xFFFF)));
    if (!head.empty())
        pager.read(f.id, 0, head);
    return head;
}

// The record bytes of a .DB read without trusting its chain or its counts: the chain
// is followed while it makes sense, then every block it did not reach is read in
// block order. Header counts the format makes impossible are replaced by what the
// file's length allows.
class DbScan
{
public:
    DbScan(Database::Impl &db, const std::string &dbName, Findings &out) : m_db(db), m_out(out)
    {
        m_file.name = dbName;
        try {
            m_usable = readHeader();
        } catch (const StorageError &e) {
            m_out.add(Kind::Unreadable, dbName, e.what());
        }
    }

    // The fields are known, so records can be read.
    bool usable() const { return m_usable; }
    bool derived() const { return m_derived; }
    const FileHeader &header() const { return m_h; }
    const std::string &name() const { return m_file.name; }
    const std::vector<Field> &fields() const { return m_fields; }
    const CodePage *codePage() const { return m_codePage.get(); }
    bool keyed() const { return m_h.keyFields > 0; }
    bool encryptedWithoutPassword() const { return m_h.encryptionKey() != 0 && m_key == 0; }
    std::uint32_t recordsLost() const { return m_lost; }
    bool hasBlobFields() const
    {
        return std::any_of(m_fields.begin(), m_fields.end(), [](const Field &f) { return isBlobType(f.type); });
    }

    void openBlobs(const std::string &mbName)
    {
        if (!hasBlobFields())
            return;
        if (mbName.empty()) {
            m_blobFault = "the BLOB file " + stemOf(m_file.name) + ".MB is missing";
            return;
        }
        try {
            m_mb = std::make_unique<BlobStore>(*m_db.ctx, m_db.pager->openFile(mbName), mbName);
            m_mb->load();
            m_mb->setEncryptionKey(m_key);
        } catch (const std::exception &e) {
            m_mb.reset();
            m_blobFault = e.what();
        }
    }

    // Decides the order blocks are read in. chainFaults: report what is wrong with the
    // chain and the counts (off when Table::verify already judged them).
    void plan(bool chainFaults)
    {
        m_order.clear();
        const int bs = m_h.blockSize();
        const std::uint64_t body = m_file.size > m_h.headerSize ? m_file.size - m_h.headerSize : 0;
        m_physical = int(std::min<std::uint64_t>((body + std::uint64_t(bs) - 1) / std::uint64_t(bs), kMaxBlockNumber));
        std::vector<char> visited(std::size_t(m_physical) + 1, 0);
        std::vector<std::byte> buf;
        auto chain = [&](const std::string &what) {
            if (chainFaults)
                m_out.add(Kind::Chain, m_file.name, m_file.name + ": " + what);
        };
        std::uint16_t b = m_h.firstBlock, prev = 0;
        bool clean = true, backLinkReported = false;
        int length = 0;
        while (b != 0) {
            if (b > m_physical) {
                chain("the block chain leads to block " + std::to_string(b) + ", past the end of the file"
                      + (prev ? " (after block " + std::to_string(prev) + ")" : std::string()));
                clean = false;
                break;
            }
            if (visited[b]) {
                chain("the block chain loops back to block " + std::to_string(b) + " after block " + std::to_string(prev));
                clean = false;
                break;
            }
            visited[b] = 1;
            std::size_t avail = 0;
            if (!readBlock(b, buf, avail, true)) {
                clean = false;
                break;
            }
            if (getU16(buf.data() + blk::kPrev) != prev && !backLinkReported) {
                chain("block " + std::to_string(b) + " links back to block " + std::to_string(getU16(buf.data() + blk::kPrev))
                      + " instead of block " + std::to_string(prev));
                backLinkReported = true;
                clean = false;
            }
            m_order.push_back(b);
            ++length;
            prev = b;
            b = getU16(buf.data() + blk::kNext);
        }
        for (int n = 1; n <= m_physical; ++n) {
            if (visited[std::size_t(n)])
                continue;
            std::size_t avail = 0;
            if (!readBlock(std::uint16_t(n), buf, avail, true))
                continue;
            const int count = countOf(buf);
            if (count > 0) {
                m_out.add(Kind::Chain, m_file.name, m_file.name + ": block " + std::to_string(n) + " holds "
                                                        + std::to_string(count) + " records but is not in the block chain");
                m_order.push_back(std::uint16_t(n));
            } else if (count < 0) {
                m_out.add(Kind::Chain, m_file.name, m_file.name + ": block " + std::to_string(n)
                                                        + " outside the chain has an impossible record count; its records cannot be read");
            }
        }
        if (chainFaults && clean && !m_derived) {
            if (length != m_h.usedBlocks)
                m_out.add(Kind::Count, m_file.name, m_file.name + ": the header counts " + std::to_string(m_h.usedBlocks)
                                                        + " blocks in use, the chain has " + std::to_string(length));
            if (prev != m_h.lastBlock)
                m_out.add(Kind::Count, m_file.name, m_file.name + ": the header names block " + std::to_string(m_h.lastBlock)
                                                        + " as last, the chain ends at " + std::to_string(prev));
        }
        m_checkCount = chainFaults && !m_derived;
    }

    std::size_t blocksPlanned() const { return m_order.size(); }

    // The bytes of a record forEachRecord showed, read again into buf.
    const std::byte *recordAt(std::uint16_t block, int slot, std::vector<std::byte> &buf)
    {
        std::size_t avail = 0;
        if (!readBlock(block, buf, avail, false))
            throw StorageError(m_file.name + ": block " + std::to_string(block) + " can no longer be read");
        return buf.data() + blk::kHeaderSize + std::size_t(slot) * m_h.recordSize;
    }

    // Calls fn for every readable record in planned order (with its block and its
    // place in the block); progress(done, total) after each block. Records of blocks
    // with an impossible count are reported and skipped.
    void forEachRecord(const std::function<void(const std::byte *record, std::uint16_t block, int slot)> &fn,
                       const std::function<void(std::size_t, std::size_t)> &progress)
    {
        std::vector<std::byte> buf;
        const std::size_t rs = m_h.recordSize;
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < m_order.size(); ++i) {
            const std::uint16_t b = m_order[i];
            std::size_t avail = 0;
            if (readBlock(b, buf, avail, false)) {
                const int count = countOf(buf);
                if (count < 0) {
                    m_out.add(Kind::Chain, m_file.name, m_file.name + ": block " + std::to_string(b) + " has an impossible record count (offset word "
                                                            + std::to_string(getS16(buf.data() + blk::kLastOffset)) + "); its records cannot be read");
                } else {
                    int whole = count;
                    if (avail < buf.size()) {
                        whole = std::min<int>(count, int((avail - blk::kHeaderSize) / rs));
                        if (whole < count) {
                            m_lost += std::uint32_t(count - whole);
                            m_out.add(Kind::Header, m_file.name, m_file.name + ": the file ends inside block " + std::to_string(b) + "; "
                                                                     + std::to_string(count - whole) + " of its records are cut off");
                        }
                    }
                    for (int r = 0; r < whole; ++r)
                        fn(buf.data() + blk::kHeaderSize + std::size_t(r) * rs, b, r);
                    total += std::uint32_t(count);
                }
            }
            if (progress)
                progress(i + 1, m_order.size());
        }
        if (m_checkCount && total != m_h.numRecords)
            m_out.add(Kind::Count, m_file.name, m_file.name + ": the header counts " + std::to_string(m_h.numRecords)
                                                    + " records, the blocks hold " + std::to_string(total));
    }

    // Why a non-BLOB field of a record holds no valid value; empty when it is sound.
    // A field is sound when decoding and encoding it again gives back its bytes, with
    // the differences the format allows: bytes after an Alpha text's end, a BCD blank
    // whose non-blank bit is clear, a negative zero. Runs for every field of every
    // record, so it judges in buffers on the stack.
    std::string fieldFault(const std::byte *record, int field) const
    {
        const Field &f = m_fields[std::size_t(field)];
        const std::span<const std::byte> in(record + f.offset, std::size_t(f.size));
        if (isAllZero(in))
            return {};
        if (f.type == FieldType::Bcd && !(std::uint8_t(in[0]) & 0x40))
            return {};
        std::size_t textEnd = in.size();
        if (f.type == FieldType::Alpha) {
            // Plain ASCII reads and writes back as the same bytes in every code page.
            bool ascii = true;
            for (textEnd = 0; textEnd < in.size() && in[textEnd] != std::byte{0}; ++textEnd)
                ascii = ascii && std::uint8_t(in[textEnd]) < 0x80;
            if (ascii)
                return {};
        }
        const Value v = decodeField(f.type, f.sizeByte, in, m_codePage.get());
        if (v.kind() == Value::Kind::Double || v.kind() == Value::Kind::Timestamp) {
            const double d = v.kind() == Value::Kind::Double ? v.toDouble() : v.timestampMs();
            if (std::isfinite(d))
                return {};
            return "field " + f.name + " holds no finite number (" + hexBytes(in) + ")";
        }
        // A field's size is one byte of its header.
        std::array<std::byte, 256> again;
        if (in.size() > again.size())
            return {};
        const std::span<std::byte> out(again.data(), in.size());
        try {
            encodeField(f.type, f.sizeByte, v, out, m_codePage.get(), f.name);
        } catch (const TableError &e) {
            return std::string(e.what()) + " (" + hexBytes(in) + ")";
        }
        // The text's bytes, then only NULs, where the field had anything after its end.
        const bool same = std::memcmp(out.data(), in.data(), textEnd) == 0
            && std::all_of(out.begin() + std::ptrdiff_t(textEnd), out.end(), [](std::byte b) { return b == std::byte{0}; });
        if (!same)
            return "field " + f.name + " holds bytes that are no valid " + std::string(fieldTypeName(f.type)) + " value ("
                + hexBytes(in) + ")";
        return {};
    }

    // The value of a BLOB field; fault says why it could not be read (the value is
    // then empty).
    std::vector<std::byte> blobValue(const std::byte *record, int field, std::string &fault)
    {
        fault.clear();
        const Field &f = m_fields[std::size_t(field)];
        const std::span<const std::byte> in(record + f.offset, std::size_t(f.size));
        if (isAllZero(in))
            return {};
        const std::size_t leader = in.size() - kBlobPointerSize;
        if (getU32(in.data() + leader) == 0) {
            const std::uint32_t length = getU32(in.data() + leader + 4);
            if (length > leader) {
                fault = "field " + f.name + " claims " + std::to_string(length) + " bytes but has no BLOB pointer";
                return {};
            }
            return {in.begin(), in.begin() + std::ptrdiff_t(length)};
        }
        if (!m_mb) {
            fault = "field " + f.name + " points into an unreadable BLOB file (" + m_blobFault + ")";
            return {};
        }
        try {
            return m_mb->read(in, f.name);
        } catch (const TableError &e) {
            fault = e.what();
        } catch (const StorageError &e) {
            fault = e.what();
        }
        return {};
    }

    // "the record with ID = 17" for keyed tables, "record 12" otherwise.
    std::string describe(const std::byte *record, std::uint32_t ordinal) const
    {
        if (!keyed())
            return "record " + std::to_string(ordinal);
        std::string out = "the record with ";
        for (int i = 0; i < m_h.keyFields && i < int(m_fields.size()); ++i) {
            const Field &f = m_fields[std::size_t(i)];
            if (i)
                out += ", ";
            const Value v = decodeField(f.type, f.sizeByte, std::span(record + f.offset, std::size_t(f.size)), m_codePage.get());
            out += f.name + " = " + (v.isNull() ? std::string("(blank)") : v.toText());
        }
        return out;
    }

private:
    bool readHeader()
    {
        Pager &pager = *m_db.pager;
        m_file = openRaw(pager, m_file.name);
        const std::vector<std::byte> head = readHead(pager, m_file);
        try {
            m_h = parseHeader(head, m_file.size, m_file.name);
        } catch (const TableError &e) {
            m_out.add(Kind::Header, m_file.name, e.what());
            if (!deriveCounts(head))
                return false;
        }
        if (!isDataFile(m_h.fileType)) {
            m_out.add(Kind::Header, m_file.name, m_file.name + ": not a table (file type " + std::to_string(int(m_h.fileType)) + ")");
            return false;
        }
        if ((m_h.fileType == FileType::KeyedDb) != (m_h.keyFields > 0)) {
            // One of the two words is wrong; the primary index, when it can be read,
            // says which. Without it the records are read as unkeyed, which loses none.
            const int fromIndex = keyFieldsOfIndex();
            m_out.add(Kind::Header, m_file.name, m_file.name + ": the file type and the number of key fields ("
                                                     + std::to_string(m_h.keyFields) + ") disagree");
            m_h.keyFields = std::uint16_t(fromIndex > 0 && fromIndex <= m_h.numFields ? fromIndex : 0);
        }
        if (const std::uint32_t key = m_h.encryptionKey()) {
            for (const std::string &pw : m_db.options.passwords)
                if (passwordChecksum(pw) == key)
                    m_key = key;
        }
        m_fields = fieldsOf(m_h);
        int cp = m_db.options.forcedCodePage;
        if (cp == 0)
            cp = m_h.codePage != 0 ? m_h.codePage : m_db.options.fallbackCodePage;
        try {
            m_codePage = std::make_unique<CodePage>(cp);
        } catch (const TableError &e) {
            // The sort order names its code page too; a damaged code-page word is
            // then no reason to give up on the text.
            const SortOrderInfo *so = findSortOrder(m_h.sortOrderId);
            m_out.add(Kind::Header, m_file.name, m_file.name + ": " + e.what());
            if (!so || so->codePage == 0 || so->codePage == cp)
                return false;
            m_codePage = std::make_unique<CodePage>(so->codePage);
        }
        return true;
    }

    // Replaces the counts of a header the parser refused by what the file's length
    // allows, and a damaged version byte by the two copies in the data header; the
    // field list must still parse.
    bool deriveCounts(const std::vector<std::byte> &head)
    {
        if (head.size() < hdr::kCommonEnd)
            return false;
        std::vector<std::byte> copy = head;
        std::byte *p = copy.data();
        if (levelOfVersion(getU8(p + hdr::kFileVersion)) == 0 && copy.size() >= hdr::kDataHeaderEnd) {
            const std::uint16_t stamp = getU16(p + hdr::kVersionStamp1);
            if (stamp == getU16(p + hdr::kVersionStamp2) && (stamp >> 8) == 1 && levelOfVersion(std::uint8_t(stamp)) >= 4)
                p[hdr::kFileVersion] = std::byte(stamp & 0xFF);
        }
        const std::uint16_t headerSize = getU16(p + hdr::kHeaderSize);
        const int blockKiB = getU8(p + hdr::kMaxTableSize);
        if (blockKiB < 1 || blockKiB > 32 || headerSize < hdr::kCommonEnd || headerSize > m_file.size)
            return false;
        const std::uint64_t bs = std::uint64_t(blockKiB) * 1024;
        const auto blocks = std::uint16_t(std::min<std::uint64_t>((m_file.size - headerSize) / bs, kMaxBlockNumber));
        auto clampBlock = [&](std::size_t at) {
            if (getU16(p + at) > blocks)
                putU16(p + at, 0);
        };
        if (getU16(p + hdr::kPrimaryKeyFields) > getU16(p + hdr::kNumFields)) {
            // The primary index holds exactly the key fields.
            const int fromIndex = keyFieldsOfIndex();
            if (fromIndex < 0 && FileType(getU8(p + hdr::kFileType)) != FileType::UnkeyedDb)
                return false;
            putU16(p + hdr::kPrimaryKeyFields, std::uint16_t(std::max(fromIndex, 0)));
        }
        putU32(p + hdr::kNumRecords, 0);
        putU16(p + hdr::kFileBlocks, blocks);
        putU16(p + hdr::kMaxBlocks, blocks);
        putU16(p + hdr::kUsedBlocks, std::min(getU16(p + hdr::kUsedBlocks), blocks));
        clampBlock(hdr::kFirstBlock);
        clampBlock(hdr::kLastBlock);
        clampBlock(hdr::kFirstFreeBlock);
        if (getU16(p + hdr::kFirstBlock) == 0 && blocks > 0)
            putU16(p + hdr::kFirstBlock, 1);
        try {
            m_h = parseHeader(copy, headerSize + std::uint64_t(blocks) * bs, m_file.name);
        } catch (const TableError &e) {
            m_out.add(Kind::Header, m_file.name, e.what());
            return false;
        }
        m_derived = true;
        return true;
    }

    // Key fields of the family's .PX; -1 when it cannot tell.
    int keyFieldsOfIndex()
    {
        const std::string px = m_db.findFile(stemOf(m_file.name) + ".PX");
        if (px.empty())
            return -1;
        try {
            const RawFile f = openRaw(*m_db.pager, px);
            const FileHeader h = parseHeader(readHead(*m_db.pager, f), f.size, px);
            return h.fileType == FileType::PrimaryIndex ? int(h.numFields) : -1;
        } catch (const std::exception &) {
            return -1;
        }
    }

    // Reads block n (zero-filled past the end of the file); false when nothing of it
    // can be read. controlOnly: only the control words are read (the rest of buf is
    // left as it was). The read fills buf, so only a cut-off block's tail is zeroed.
    bool readBlock(std::uint16_t n, std::vector<std::byte> &buf, std::size_t &avail, bool controlOnly)
    {
        const std::size_t bs = std::size_t(m_h.blockSize());
        buf.resize(bs);
        const std::uint64_t at = m_h.blockOffset(n);
        if (at + blk::kHeaderSize > m_file.size) {
            std::fill(buf.begin(), buf.end(), std::byte{0});
            return false;
        }
        avail = std::size_t(std::min<std::uint64_t>(bs, m_file.size - at));
        if (m_key != 0) {
            if (avail < bs)
                return false;
            m_db.pager->read(m_file.id, at, buf);
            decryptTableBlock(buf, m_key, n);
            return true;
        }
        const std::size_t wanted = controlOnly ? std::size_t(blk::kHeaderSize) : avail;
        m_db.pager->read(m_file.id, at, std::span(buf.data(), wanted));
        if (!controlOnly)
            std::fill(buf.begin() + std::ptrdiff_t(wanted), buf.end(), std::byte{0});
        return true;
    }

    // Records in a block image; -1 when its count word is impossible.
    int countOf(const std::vector<std::byte> &b) const
    {
        const int rs = m_h.recordSize;
        const int last = getS16(b.data() + blk::kLastOffset);
        if (last == -rs)
            return 0;
        if (last < 0 || last % rs != 0 || last + rs > m_h.blockSize() - int(blk::kHeaderSize))
            return -1;
        return last / rs + 1;
    }

    Database::Impl &m_db;
    Findings &m_out;
    RawFile m_file;
    FileHeader m_h;
    bool m_usable = false;
    bool m_derived = false;
    bool m_checkCount = false;
    std::uint32_t m_key = 0;
    std::vector<Field> m_fields;
    std::unique_ptr<CodePage> m_codePage;
    std::unique_ptr<BlobStore> m_mb;
    std::string m_blobFault;
    std::vector<std::uint16_t> m_order;
    int m_physical = 0;
    std::uint32_t m_lost = 0;
};

// The definition of a secondary index, read from its X header the way Table opens it:
// the fields after the index's own are exactly the primary-key fields it lacks.
std::optional<IndexDef> indexDefinition(const FileHeader &xh, const std::vector<Field> &fields, int keyFields,
                                        const std::string &fileName, std::string &why)
{
    const bool composite = isCompositeIndexFile(fileName);
    const int nx = xh.numFields;
    if (xh.fieldNumbers.size() != std::size_t(nx) || xh.fieldNames.size() != std::size_t(nx)) {
        why = "its header lists no field numbers";
        return std::nullopt;
    }
    const std::optional<IndexLayout> layout = maintainedIndexLayout(xh, fields, keyFields);
    const int m = layout ? layout->ownFields : 0;
    if (m <= 0) {
        why = "its fields do not match the table";
        return std::nullopt;
    }
    IndexDef def;
    bool anyDescending = false;
    for (int j = 0; j < m; ++j) {
        const int dbf = (xh.fieldNumbers[std::size_t(j)] & 0x7FFF) - 1;
        if (dbf < 0 || dbf >= int(fields.size()) || isBlobType(fields[std::size_t(dbf)].type)) {
            why = "it refers to field " + std::to_string(dbf + 1) + ", which it cannot index";
            return std::nullopt;
        }
        def.fields.push_back(fields[std::size_t(dbf)].name);
        anyDescending = anyDescending || (xh.fieldNumbers[std::size_t(j)] & kFieldNumberDescending);
    }
    def.descending = anyDescending || (xh.flags55 & kXFlagDescending);
    def.unique = xh.flags55 & kXFlagUnique;
    def.caseInsensitive = xh.flags55 & kXFlagCaseInsensitive;
    def.name = composite ? (xh.indexName.empty() ? stemOf(fileName) + "_" + extOf(fileName) : xh.indexName) : def.fields[0];
    return def;
}

// ---- verification ----

void checkBlobFile(Pager &pager, const RawFile &mb, bool encrypted, Findings &out)
{
    const std::string &n = mb.name;
    if (mb.size < mb::kUnit) {
        out.add(Kind::Blob, n, n + ": file too short for its header block (" + std::to_string(mb.size) + " bytes)");
        return;
    }
    std::byte head[3];
    pager.read(mb.id, 0, head);
    if (getU8(head) != mb::kTypeHeader) {
        out.add(Kind::Blob, n, n + ": the first block is not a BLOB file header");
        return;
    }
    if (mb.size % mb::kUnit != 0)
        out.add(Kind::Blob, n, n + ": its length of " + std::to_string(mb.size) + " bytes is not a multiple of 4096");
    if (encrypted)
        return;
    for (std::uint64_t at = mb::kUnit; at + mb::kUnit <= mb.size;) {
        pager.read(mb.id, at, head);
        const std::uint8_t type = getU8(head);
        const std::uint16_t units = type == mb::kTypeSuballocated ? 1 : getU16(head + mb::kUnits);
        if (type != mb::kTypeSingle && type != mb::kTypeSuballocated && type != mb::kTypeFree) {
            out.add(Kind::Blob, n, n + ": the block at " + std::to_string(at) + " has the unknown type " + std::to_string(type));
            return;
        }
        if (units == 0 || at + std::uint64_t(units) * mb::kUnit > mb.size) {
            out.add(Kind::Blob, n, n + ": the block at " + std::to_string(at) + " has an impossible length");
            return;
        }
        at += std::uint64_t(units) * mb::kUnit;
    }
}

// Header phase for every file but the .DB (which DbScan read).
void checkFamilyHeaders(Database::Impl &d, const std::vector<std::string> &family, const DbScan &scan, Findings &out,
                        Progress &progress)
{
    Pager &pager = *d.pager;
    const std::string stem = stemOf(scan.name());
    auto find = [&](const std::string &ext) -> std::string {
        for (const std::string &f : family)
            if (extOf(f) == ext)
                return f;
        return {};
    };
    for (std::size_t i = 0; i < family.size(); ++i) {
        progress.at(i, family.size());
        const std::string &name = family[i];
        const std::string ext = extOf(name);
        if (ext == "DB")
            continue;
        try {
            const RawFile f = openRaw(pager, name);
            if (ext == "MB") {
                checkBlobFile(pager, f, scan.usable() && scan.header().encryptionKey() != 0, out);
                continue;
            }
            FileHeader h;
            try {
                h = parseHeader(readHead(pager, f), f.size, name);
            } catch (const TableError &e) {
                out.add(ext[0] == 'X' || ext[0] == 'Y' || ext == "PX" ? Kind::Index : Kind::Header, name, e.what());
                continue;
            }
            if (ext == "PX") {
                bool matches = h.fileType == FileType::PrimaryIndex;
                if (scan.usable()) {
                    const FileHeader &dh = scan.header();
                    matches = matches && h.numFields == dh.keyFields;
                    for (int k = 0; matches && k < dh.keyFields; ++k)
                        matches = h.fields[std::size_t(k)].typeCode == dh.fields[std::size_t(k)].typeCode
                            && h.fields[std::size_t(k)].sizeByte == dh.fields[std::size_t(k)].sizeByte;
                }
                if (!matches)
                    out.add(Kind::Index, name, name + ": the primary index does not match the table's key");
            } else if (ext[0] == 'X') {
                if (!isXFile(h.fileType)) {
                    out.add(Kind::Index, name, name + ": not a secondary index file");
                } else if ((h.fileType == FileType::MaintainedX || h.fileType == FileType::MaintainedXG)
                           && find("Y" + ext.substr(1)).empty()) {
                    out.add(Kind::Missing, name, stem + ".Y" + ext.substr(1) + ": the tree file of the index " + name + " is missing");
                }
            } else if (ext[0] == 'Y') {
                if (!isTreeFile(h.fileType))
                    out.add(Kind::Index, name, name + ": not an index tree file");
            }
        } catch (const StorageError &e) {
            out.add(Kind::Unreadable, name, e.what());
        }
    }
    if (scan.usable()) {
        if (scan.keyed() && find("PX").empty())
            out.add(Kind::Missing, stem + ".PX", stem + ".PX: the primary index of " + scan.name() + " is missing");
        if (scan.hasBlobFields() && find("MB").empty())
            out.add(Kind::Missing, stem + ".MB", stem + ".MB: the BLOB file of " + scan.name() + " is missing");
    }
}

// A header whose names were overwritten still parses, and the records still read, but
// no program can find its fields by name any more: every name must be text of the
// table's code page (no control characters, nothing the code page cannot map), and
// no two names may be the same.
void checkFieldNames(const DbScan &scan, Findings &out)
{
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < scan.fields().size(); ++i) {
        const std::string &name = scan.fields()[i].name;
        const auto bytes = std::as_bytes(std::span(name.data(), name.size()));
        const bool control = std::any_of(name.begin(), name.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        });
        const bool unmapped = scan.codePage() && scan.codePage()->toUtf8(bytes).find("\xEF\xBF\xBD") != std::string::npos;
        const std::string where = scan.name() + ": field " + std::to_string(i + 1);
        if (name.empty() || control || unmapped)
            out.add(Kind::Header, scan.name(), where + " has a name that is not text of code page "
                                                   + std::to_string(scan.codePage() ? scan.codePage()->number() : 0)
                                                   + " (" + hexBytes(bytes) + ")");
        else if (std::find(seen.begin(), seen.end(), lower(name)) != seen.end())
            out.add(Kind::Header, scan.name(), where + " has the name " + name + " of an earlier field");
        seen.push_back(lower(name));
    }
}

void verifyInto(Database &db, std::string_view tableName, Progress &progress, Findings &out)
{
    Database::Impl &d = db.impl();
    progress.start(RepairPhase::Header);
    const std::string wanted = withExtension(tableName);
    const std::string dbName = d.findFile(wanted);
    if (dbName.empty()) {
        std::string hint;
        const std::string stem = stemOf(wanted);
        if (!d.findFile(stem + kReadySuffix + ".DB").empty() || !d.findFile(stem + kRebuildSuffix + ".DB").empty())
            hint = " (a rebuild of it was interrupted; rebuilding finishes it)";
        out.add(Kind::Missing, wanted, wanted + ": the table does not exist in " + d.folder.string() + hint);
        return;
    }
    const std::vector<std::string> family = familyOf(d.listFolder(), stemOf(dbName));
    DbScan scan(d, dbName, out);
    std::string mbName;
    for (const std::string &f : family)
        if (extOf(f) == "MB")
            mbName = f;
    checkFamilyHeaders(d, family, scan, out, progress);
    if (scan.usable())
        checkFieldNames(scan, out);

    progress.start(RepairPhase::Indexes);
    std::shared_ptr<Table> table;
    try {
        table = db.open(dbName);
    } catch (const TableError &e) {
        out.add(e.kind() == TableError::Kind::Password ? Kind::Unreadable : kindOfEngineMessage(e.what()),
                fileOfMessage(e.what()), e.what());
    } catch (const StorageError &e) {
        out.add(Kind::Unreadable, dbName, e.what());
    }
    if (table) {
        Table::Impl &t = table->impl();
        for (const Secondary &s : t.secondaries) {
            if (s.info.usable || out.mentions(s.info.fileName))
                continue;
            const bool maintained = !s.x || s.x->header().fileType == FileType::MaintainedX
                || s.x->header().fileType == FileType::MaintainedXG;
            if (maintained)
                out.add(Kind::Index, s.info.fileName, s.info.fileName + ": the index cannot be used ("
                                                          + (t.readOnlyReason.empty() ? std::string("damaged") : t.readOnlyReason) + ")");
        }
        try {
            for (const std::string &p : table->verify([&](std::uint64_t done, std::uint64_t total) { progress.at(done, total); }))
                out.add(kindOfEngineMessage(p), fileOfMessage(p), p);
        } catch (const TableError &e) {
            out.add(kindOfEngineMessage(e.what()), fileOfMessage(e.what()), e.what());
        }
    }

    progress.start(RepairPhase::Data);
    if (!scan.usable())
        return;
    if (scan.encryptedWithoutPassword()) {
        out.add(Kind::Unreadable, dbName, dbName + ": the table is password-protected; its records were not checked");
        return;
    }
    scan.openBlobs(mbName);
    scan.plan(!table);
    std::uint32_t ordinal = 0;
    std::size_t faulty = 0;
    scan.forEachRecord(
        [&](const std::byte *rec, std::uint16_t, int) {
            ++ordinal;
            std::vector<std::pair<Kind, std::string>> faults;
            for (int i = 0; i < int(scan.fields().size()); ++i) {
                std::string fault;
                if (isBlobType(scan.fields()[std::size_t(i)].type))
                    scan.blobValue(rec, i, fault);
                else
                    fault = scan.fieldFault(rec, i);
                if (!fault.empty())
                    faults.emplace_back(isBlobType(scan.fields()[std::size_t(i)].type) ? Kind::Blob : Kind::Value, fault);
            }
            if (faults.empty())
                return;
            if (++faulty > kMaxListedRecords)
                return;
            for (const auto &[kind, fault] : faults)
                out.add(kind, dbName, dbName + ": " + scan.describe(rec, ordinal) + ": " + fault);
        },
        [&](std::size_t done, std::size_t total) { progress.at(done, total); });
    if (faulty > kMaxListedRecords)
        out.add(Kind::Value, dbName, dbName + ": " + std::to_string(faulty - kMaxListedRecords)
                                          + " more records hold invalid values or BLOB pointers");
}

// ---- rebuilding ----

void syncPath(const std::filesystem::path &path, bool directory)
{
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        throw StorageError("Cannot open " + path.string() + " to flush it");
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        throw StorageError("Cannot flush " + path.string());
}

// The swap renames files under every Table object of the families it touches.
void ensureClosed(Database::Impl &d, const std::string &dbName)
{
    if (auto it = d.tables.find(lower(dbName)); it != d.tables.end() && !it->second.expired())
        throw TableError(TableError::Kind::Invalid, dbName + ": close the table before it is recovered or rebuilt");
}

// Makes the Pager let go of a file so it can be renamed or deleted: its committed
// pages are in the file (the caller checkpointed) and no cached block outlives it.
void forget(Database::Impl &d, const std::string &name)
{
    std::error_code ec;
    if (!std::filesystem::exists(d.folder / name, ec))
        return;
    const Pager::FileId id = d.pager->openFile(name);
    d.ctx->cache.eraseFile(id);
    d.pager->closeFile(id);
}

void renameFile(Database::Impl &d, const std::string &from, const std::string &to)
{
    std::error_code ec;
    std::filesystem::rename(d.folder / from, d.folder / to, ec);
    if (ec)
        throw StorageError("Cannot rename " + (d.folder / from).string() + " to " + to + ": " + ec.message());
}

void removeFile(Database::Impl &d, const std::string &name)
{
    std::error_code ec;
    std::filesystem::remove(d.folder / name, ec);
    if (ec)
        throw StorageError("Cannot delete " + (d.folder / name).string() + ": " + ec.message());
}

void removeFamily(Database::Impl &d, const std::string &stem)
{
    for (const std::string &f : familyOf(d.listFolder(), stem)) {
        forget(d, f);
        removeFile(d, f);
    }
}

// Moves every file of one family but its .DB to another stem, keeping extensions.
void moveFamilyFiles(Database::Impl &d, const std::string &from, const std::string &to)
{
    for (const std::string &f : familyOf(d.listFolder(), from)) {
        if (extOf(f) == "DB")
            continue;
        forget(d, f);
        forget(d, to + f.substr(from.size()));
        renameFile(d, f, to + f.substr(from.size()));
    }
}

// Swaps a complete new family (<stem>_Rebuild.*) in for the table's own. Each step
// is durable (the folder is flushed) before the next begins:
//  1. the previous backup family (<stem>_Backup.*) is deleted;
//  2. <stem>.DB becomes <stem>_Backup.DB: from here until step 6 the table is absent
//     under its own name, so no program ever opens a mixture of old and new files;
//  3. the rest of the old family becomes <stem>_Backup.*;
//  4. <stem>_Rebuild.DB becomes <stem>_Ready.DB, recording that no old file is left
//     under the table's name;
//  5. the rest of the new family takes the table's name;
//  6. <stem>_Ready.DB becomes <stem>.DB.
// A crash leaves the old family complete (under the table's name before step 2, as
// the backup after step 3) and the new family complete (under the working names
// before step 5, under the table's name after step 6). recoverRebuild tells the step
// from the files present and goes on from there: <stem>_Ready.DB means steps 5-6
// remain; a complete <stem>_Rebuild.DB with <stem>.DB present means all remain, with
// <stem>.DB absent steps 3-6. Callers checkpointed, so the log holds nothing that a
// later recovery could write into a renamed file.
void swapFamilies(Database::Impl &d, const std::string &stem, const std::string &dbExt, int fromStep)
{
    const std::string rebuild = stem + kRebuildSuffix, ready = stem + kReadySuffix, backup = stem + kBackupSuffix;
    const std::string dbName = stem + "." + dbExt;
    if (fromStep <= 1) {
        removeFamily(d, backup);
        syncPath(d.folder, true);
    }
    if (fromStep <= 2) {
        forget(d, dbName);
        renameFile(d, dbName, backup + "." + dbExt);
        syncPath(d.folder, true);
    }
    if (fromStep <= 3) {
        moveFamilyFiles(d, stem, backup);
        syncPath(d.folder, true);
    }
    if (fromStep <= 4) {
        const std::string built = d.findFile(rebuild + ".DB");
        if (built.empty())
            throw StorageError((d.folder / (rebuild + ".DB")).string() + ": the rebuilt table vanished during the swap");
        forget(d, built);
        renameFile(d, built, ready + ".DB");
        syncPath(d.folder, true);
    }
    if (fromStep <= 5) {
        moveFamilyFiles(d, rebuild, stem);
        syncPath(d.folder, true);
    }
    const std::string finished = d.findFile(ready + ".DB");
    if (finished.empty())
        throw StorageError((d.folder / (ready + ".DB")).string() + ": the rebuilt table vanished during the swap");
    forget(d, finished);
    renameFile(d, finished, dbName);
    syncPath(d.folder, true);
}

// Whether <stem>_Rebuild.DB is a finished new family: the last write of a rebuild
// gives its headers the table's own name.
bool rebuildComplete(Database::Impl &d, const std::string &builtDb, const std::string &stem)
{
    try {
        const RawFile f = openRaw(*d.pager, builtDb);
        const FileHeader h = parseHeader(readHead(*d.pager, f), f.size, builtDb);
        return lower(stemOf(h.tableName)) == lower(stem);
    } catch (const std::exception &) {
        return false;
    }
}

// Gives the headers of a file the table's name; the name sits after the field list
// (and the field-name pointers of files that carry names).
void writeTableName(EngineContext &ctx, BlockFile &file, const std::string &tableName)
{
    FileHeader &h = file.header();
    const std::size_t nf = h.numFields;
    const std::size_t at = (h.dataHeader ? hdr::kDataHeaderEnd : hdr::kCommonEnd) + 2 * nf + kNamePointerSize
        + (hasFieldNames(h.fileType) ? kNamePointerSize * nf : 0);
    const std::size_t length = std::size_t(tableNameLength(h.version));
    if (at + length > h.raw.size())
        return;
    std::vector<std::byte> bytes(length);
    std::memcpy(bytes.data(), tableName.data(), std::min(tableName.size(), length - 1));
    std::memcpy(h.raw.data() + at, bytes.data(), length);
    h.tableName = tableName.substr(0, length - 1);
    ctx.pager.write(file.id(), at, bytes);
}

bool sameFields(const Table &t, const std::vector<Field> &fields)
{
    if (t.fields().size() != fields.size() || t.keyed())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &a = t.fields()[i];
        if (lower(a.name) != lower(fields[i].name) || a.type != fields[i].type || a.sizeByte != fields[i].sizeByte)
            return false;
    }
    return t.writable();
}

// A side table for records the rebuild cannot keep: an existing one with the same
// fields, else a new one under the first free name.
std::shared_ptr<Table> sideTable(Database &db, const std::string &base, const TableDef &def,
                                 const std::vector<Field> &fields, bool &created)
{
    const std::string stem = stemOf(withExtension(base));
    for (int n = 1; n <= kMaxSideTableNumber; ++n) {
        const std::string name = n == 1 ? withExtension(base) : stem + std::to_string(n) + ".DB";
        if (!db.exists(name)) {
            std::shared_ptr<Table> t = db.create(name, def);
            created = true;
            return t;
        }
        try {
            std::shared_ptr<Table> t = db.open(name);
            if (sameFields(*t, fields))
                return t;
        } catch (const TableError &) {
        }
    }
    throw TableError(TableError::Kind::Invalid, base + ": no free name for a side table of the rebuild");
}

// Appends a record with its bytes as found to an unkeyed side table; BLOB values go
// to the side table's own .MB.
void appendRaw(Table &side, const std::byte *record, const std::vector<std::vector<std::byte>> &blobs)
{
    Table::Impl &t = side.impl();
    t.ensureFresh();
    t.requireWritable();
    std::vector<std::byte> rec(record, record + t.dbFile->recordSize());
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const Field &f = t.fields[i];
        if (!isBlobType(f.type))
            continue;
        std::byte *out = rec.data() + f.offset;
        std::memset(out, 0, std::size_t(f.size));
        const std::vector<std::byte> &value = blobs[i];
        if (value.empty())
            continue;
        const std::size_t leader = std::size_t(f.size) - kBlobPointerSize;
        std::memcpy(out, value.data(), std::min(leader, value.size()));
        if (value.size() <= leader) {
            putU32(out + leader + 4, std::uint32_t(value.size()));
        } else {
            const std::vector<std::byte> ptr = t.mb->store(value);
            std::memcpy(out + leader, ptr.data(), ptr.size());
        }
    }
    t.main->insert(rec.data(), nullptr);
    // A later rollback elsewhere makes every table reload its headers from the Pager.
    t.writeHeaders();
}

// Sentences for the summary: each once, the first hundred in full.
class Notes
{
public:
    explicit Notes(std::vector<std::string> &out) : m_out(out) {}
    void close()
    {
        if (m_more > 0)
            m_out.push_back(std::to_string(m_more) + " more records were moved or changed");
        m_more = 0;
    }
    void add(const std::string &s)
    {
        if (m_out.size() < kMaxListedRecords)
            m_out.push_back(s);
        else
            ++m_more;
    }

private:
    std::vector<std::string> &m_out;
    std::size_t m_more = 0;
};

struct Plan {
    TableDef def;
    std::vector<std::string> staleIndexFiles;  // non-maintained X/Y files, copied as they are
};

Plan planRebuild(Database::Impl &d, const DbScan &scan, const std::vector<std::string> &family, Notes &notes)
{
    const FileHeader &h = scan.header();
    const std::string &dbName = scan.name();
    auto refuse = [&](TableError::Kind kind, const std::string &why) { throw TableError(kind, dbName + ": " + why); };
    if (h.level() == 3)
        refuse(TableError::Kind::Unsupported, "Paradox 3 tables are not rebuilt; their copy could not be written at level 3");
    if (h.encryptionKey() != 0)
        refuse(TableError::Kind::ReadOnly, "password-protected tables are not rebuilt; the copy could not be encrypted");
    Plan plan;
    TableDef &def = plan.def;
    for (const Field &f : scan.fields()) {
        if (!isKnownFieldType(std::uint8_t(f.type)))
            refuse(TableError::Kind::Unsupported, "field " + f.name + " has the unknown type code "
                                                      + std::to_string(int(f.type)) + "; the table cannot be rebuilt");
        int size = 0;
        if (f.type == FieldType::Alpha || f.type == FieldType::Bytes || f.type == FieldType::Bcd)
            size = f.sizeByte;
        else if (isBlobType(f.type))
            size = int(f.sizeByte) - kBlobPointerSize;
        def.fields.push_back({f.name, f.type, size});
    }
    if (h.keyFields > 0) {
        IndexDef primary{"PrimaryIndex", {}, true, false, false, false};
        for (int k = 0; k < h.keyFields; ++k)
            primary.fields.push_back(scan.fields()[std::size_t(k)].name);
        def.indexes.push_back(primary);
    }
    def.level = h.level();
    def.blockSize = h.blockSize();
    if (def.blockSize != 1024 && def.blockSize != 2048 && def.blockSize != 4096 && def.blockSize != 16384
        && def.blockSize != 32768) {
        const int was = def.blockSize;
        def.blockSize = 0;
        notes.add(dbName + ": blocks of " + std::to_string(was) + " bytes cannot be written; the rebuilt table uses "
                  + std::to_string(chooseBlockSize(def)) + "-byte blocks");
    }
    def.codePage = scan.codePage()->number();
    def.sortOrder = h.sortOrderId.empty() && h.sortOrder == 0 ? std::string("ascii") : h.sortOrderId;
    if (!findSortOrder(def.sortOrder))
        refuse(TableError::Kind::Unsupported, "the sort order '" + def.sortOrder + "' is unknown; the table cannot be rebuilt");

    Pager &pager = *d.pager;
    std::vector<std::pair<std::string, IndexDef>> composite, single;
    for (const std::string &file : family) {
        const std::string ext = extOf(file);
        if (ext == "PX") {
            try {
                const RawFile f = openRaw(pager, file);
                const FileHeader ph = parseHeader(readHead(pager, f), f.size, file);
                if (ph.blockSize() == 1024 || ph.blockSize() == 2048 || ph.blockSize() == 4096)
                    def.indexBlockSize = ph.blockSize();
            } catch (const std::exception &) {
            }
            continue;
        }
        if (!isSecondaryExt(ext))
            continue;
        std::string why;
        std::optional<IndexDef> ix;
        try {
            const RawFile f = openRaw(pager, file);
            const FileHeader xh = parseHeader(readHead(pager, f), f.size, file);
            if (xh.fileType == FileType::NonMaintainedX || xh.fileType == FileType::NonMaintainedXG) {
                plan.staleIndexFiles.push_back(file);
                const std::string y = d.findFile(stemOf(file) + ".Y" + ext.substr(1));
                if (!y.empty())
                    plan.staleIndexFiles.push_back(y);
                continue;
            }
            if (!isXFile(xh.fileType))
                why = "it is not a secondary index file";
            else if (h.keyFields == 0)
                why = "a maintained index needs a primary key";
            else
                ix = indexDefinition(xh, scan.fields(), h.keyFields, file, why);
        } catch (const std::exception &e) {
            why = e.what();
            // A single-field index is named after its field's number, so its
            // definition survives a damaged header.
            const unsigned number = indexFileKind(ext, 'X') == IndexFileKind::Single ? unsigned(std::stoul(ext.substr(1), nullptr, 16)) : 0;
            if (number >= 1 && number <= scan.fields().size() && h.keyFields > 0
                && !isBlobType(scan.fields()[number - 1].type)) {
                const std::string &field = scan.fields()[number - 1].name;
                ix = IndexDef{field, {field}, false, false, false, false};
                notes.add(file + ": the header is unreadable (" + why + "); the index is rebuilt on field " + field
                          + " as its name says");
            }
        }
        if (!ix) {
            notes.add(file + ": the index is dropped because " + why);
            continue;
        }
        (isCompositeIndexFile(file) ? composite : single).emplace_back(upper(file), *ix);
    }
    // Composite indexes are numbered in the order given, so sorting by file name
    // keeps every XGn name.
    std::sort(composite.begin(), composite.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto *list : {&single, &composite})
        for (const auto &[file, ix] : *list)
            def.indexes.push_back(ix);
    return plan;
}

void copyFileDurably(const std::filesystem::path &from, const std::filesystem::path &to)
{
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        throw StorageError("Cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
    syncPath(to, false);
}

}  // namespace

std::vector<TableProblem> verifyTable(Database &db, std::string_view tableName, const ProgressFn &progress)
{
    Findings out;
    {
        Progress p(progress);
        try {
            verifyInto(db, tableName, p, out);
        } catch (const std::exception &e) {
            out.add(Kind::Unreadable, fileOfMessage(e.what()), e.what());
        }
        p.complete({RepairPhase::Header, RepairPhase::Indexes, RepairPhase::Data});
    }
    return out.take();
}

RecoveryAction recoverRebuild(Database &db, std::string_view tableName)
{
    Database::Impl &d = db.impl();
    if (db.inTransaction())
        throw TableError(TableError::Kind::Invalid, std::string(tableName) + ": recovery cannot run inside a transaction");
    const std::string wanted = withExtension(tableName);
    const std::string dbName = d.findFile(wanted);
    const std::string stem = dbName.empty() ? stemOf(wanted) : stemOf(dbName);
    const std::string dbExt = dbName.empty() ? std::string("DB") : dbName.substr(dbName.rfind('.') + 1);
    for (const char *suffix : {"", kBackupSuffix, kRebuildSuffix})
        ensureClosed(d, stem + suffix + "." + dbExt);
    const std::string ready = d.findFile(stem + kReadySuffix + ".DB");
    const std::string built = d.findFile(stem + kRebuildSuffix + ".DB");
    const bool strays = !familyOf(d.listFolder(), stem + kRebuildSuffix).empty();
    if (ready.empty() && !strays)
        return RecoveryAction::None;
    d.pager->checkpoint();
    if (!ready.empty()) {
        swapFamilies(d, stem, dbExt, 5);
        return RecoveryAction::Completed;
    }
    if (!built.empty() && rebuildComplete(d, built, stem)) {
        swapFamilies(d, stem, dbExt, dbName.empty() ? 3 : 1);
        return RecoveryAction::Completed;
    }
    if (dbName.empty())
        return RecoveryAction::None;  // never delete what may be the only copy left
    removeFamily(d, stem + kRebuildSuffix);
    syncPath(d.folder, true);
    return RecoveryAction::Discarded;
}

RebuildSummary rebuildTable(Database &db, std::string_view tableName, const ProgressFn &progressFn,
                            const RebuildOptions &options)
{
    Database::Impl &d = db.impl();
    Progress progress(progressFn);
    progress.start(RepairPhase::Rebuild);
    if (d.options.readOnly || d.pager->readOnly())
        throw TableError(TableError::Kind::ReadOnly, std::string(tableName) + ": the folder is open read-only");
    RebuildSummary summary;
    if (recoverRebuild(db, tableName) == RecoveryAction::Completed) {
        summary.resumedInterrupted = true;
        summary.backupTable = d.findFile(stemOf(withExtension(tableName)) + kBackupSuffix + ".DB");
        return summary;
    }
    const std::string dbName = d.findFile(withExtension(tableName));
    if (dbName.empty())
        throw TableError(TableError::Kind::NotFound, withExtension(tableName) + ": no such table in " + d.folder.string());
    const std::string stem = stemOf(dbName);
    const std::string rebuildName = stem + kRebuildSuffix + ".DB";
    const std::vector<std::string> family = familyOf(d.listFolder(), stem);
    Notes dropped(summary.dropped);

    Findings found;
    std::optional<DbScan> scan;
    scan.emplace(d, dbName, found);
    if (!scan->usable()) {
        std::string why = found.problems().empty() ? std::string("unreadable") : found.problems().front().message;
        throw TableError(TableError::Kind::Corrupt, dbName + ": the table cannot be rebuilt because its header no longer "
                                                             "says what its fields are (" + why + ")");
    }
    const Plan plan = planRebuild(d, *scan, family, dropped);
    std::string mbName;
    for (const std::string &f : family)
        if (extOf(f) == "MB")
            mbName = f;
    scan->openBlobs(mbName);
    scan->plan(true);
    const FileHeader oldHeader = scan->header();
    const std::vector<Field> fields = scan->fields();
    const bool hasAutoInc = std::any_of(fields.begin(), fields.end(), [](const Field &f) { return f.type == FieldType::AutoInc; });

    TableDef sideDef = plan.def;
    sideDef.indexes.clear();
    std::shared_ptr<Table> fresh, keyViol, problem;
    bool keyViolCreated = false, problemCreated = false;
    auto cleanUp = [&] {
        fresh.reset();
        keyViol.reset();
        problem.reset();
        try {
            if (db.inTransaction())
                db.rollback();
            d.pager->checkpoint();
            removeFamily(d, stem + kRebuildSuffix);
            if (keyViolCreated)
                removeFamily(d, stemOf(summary.keyViolTable));
            if (problemCreated)
                removeFamily(d, stemOf(summary.problemTable));
        } catch (...) {
        }
    };
    try {
        removeFamily(d, stem + kRebuildSuffix);
        fresh = db.create(rebuildName, plan.def);
        for (const std::string &f : plan.staleIndexFiles)
            copyFileDurably(d.folder / f, d.folder / (stem + kRebuildSuffix + f.substr(stem.size())));
        if (scan->keyed()) {
            keyViol = sideTable(db, options.keyViolTable.empty() ? stem + kKeyViolSuffix : options.keyViolTable, sideDef,
                                fields, keyViolCreated);
            summary.keyViolTable = keyViol->name();
        }
        problem = sideTable(db, options.problemTable.empty() ? stem + kProblemSuffix : options.problemTable, sideDef,
                            fields, problemCreated);
        summary.problemTable = problem->name();

        // The new table is committed in parts, so no commit grows with the table and
        // the log and memory stay bounded. It stays incomplete until its name is
        // written in the last part, so a failure or crash before that still discards
        // it. Records moved aside wait for the last part (by their place in the old
        // file, read again then): the side tables, which may hold records of earlier
        // rebuilds, change only when the rebuild succeeds.
        struct Aside {
            Table *side;
            std::uint16_t block;
            int slot;
        };
        std::vector<Aside> aside;
        Table::Impl &t = fresh->impl();
        db.begin();
        std::uint64_t partStart = t.familyBytes();
        std::uint32_t ordinal = 0;
        std::vector<std::vector<std::byte>> blobs(fields.size());
        scan->forEachRecord(
            [&](const std::byte *rec, std::uint16_t block, int slot) {
                ++ordinal;
                std::string fault, blobFaults;
                std::uint32_t blanked = 0;
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    blobs[i].clear();
                    if (isBlobType(fields[i].type)) {
                        std::string why;
                        blobs[i] = scan->blobValue(rec, int(i), why);
                        if (!why.empty()) {
                            blobFaults += "; field " + fields[i].name + " is left blank: " + why;
                            ++blanked;
                        }
                    } else if (fault.empty()) {
                        fault = scan->fieldFault(rec, int(i));
                    }
                }
                const std::string who = scan->describe(rec, ordinal);
                if (!fault.empty()) {
                    aside.push_back({problem.get(), block, slot});
                    ++summary.problemRecords;
                    dropped.add(dbName + ": " + who + " moved to " + problem->name() + ": " + fault + blobFaults);
                    return;
                }
                Row row;
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    const Field &f = fields[i];
                    if (isBlobType(f.type))
                        row.push_back(blobs[i].empty() ? Value() : Value::fromBlob(blobs[i]));
                    else
                        row.push_back(decodeField(f.type, f.sizeByte, std::span(rec + f.offset, std::size_t(f.size)),
                                                  scan->codePage()));
                }
                try {
                    fresh->insert(row, InsertOptions{true});
                } catch (const TableError &e) {
                    if (e.kind() != TableError::Kind::KeyViolation && e.kind() != TableError::Kind::Invalid)
                        throw;
                    Table &side = e.kind() == TableError::Kind::KeyViolation ? *keyViol : *problem;
                    aside.push_back({&side, block, slot});
                    ++(e.kind() == TableError::Kind::KeyViolation ? summary.keyViolations : summary.problemRecords);
                    const std::string reason = e.what();
                    dropped.add(dbName + ": " + who + " moved to " + side.name() + ": "
                                + reason.substr(reason.find(": ") == std::string::npos ? 0 : reason.find(": ") + 2) + blobFaults);
                    return;
                }
                ++summary.recordsKept;
                if (blanked > 0) {
                    summary.blobsBlanked += blanked;
                    dropped.add(dbName + ": " + who + " kept" + blobFaults);
                }
            },
            [&](std::size_t done, std::size_t total) {
                progress.at(done, total, 0, 90);
                if (t.familyBytes() + t.pendingBytes() - partStart >= options.partBytes) {
                    db.commit();
                    db.begin();
                    partStart = t.familyBytes();
                }
            });

        std::vector<std::byte> asideBlock;
        for (std::size_t n = 0; n < aside.size(); ++n) {
            const std::byte *rec = scan->recordAt(aside[n].block, aside[n].slot, asideBlock);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                blobs[i].clear();
                std::string why;
                if (isBlobType(fields[i].type))
                    blobs[i] = scan->blobValue(rec, int(i), why);
            }
            appendRaw(*aside[n].side, rec, blobs);
            progress.at(n + 1, aside.size(), 90, 91);
        }
        t.ensureFresh();
        FileHeader &th = t.dbFile->header();
        if (hasAutoInc && oldHeader.autoInc > th.autoInc && oldHeader.autoInc < 0x7FFFFFFFu)
            th.autoInc = oldHeader.autoInc;
        th.structureStamp = oldHeader.structureStamp;
        for (Secondary &s : t.secondaries) {
            s.x->header().autoInc = th.autoInc;
            s.x->header().structureStamp = oldHeader.structureStamp;
        }
        t.writeHeaders();
        for (Table *side : {keyViol.get(), problem.get()}) {
            if (!side || side->recordCount() == 0)
                continue;
            side->impl().ensureFresh();
            side->impl().bumpStamps();
            side->impl().writeHeaders();
        }
        // The last write: the table's own name in every header marks the new family
        // as complete for recoverRebuild.
        writeTableName(*d.ctx, *t.dbFile, dbName);
        if (t.pxFile)
            writeTableName(*d.ctx, *t.pxFile, dbName);
        for (Secondary &s : t.secondaries) {
            writeTableName(*d.ctx, *s.x, dbName);
            if (s.y)
                writeTableName(*d.ctx, *s.y, dbName);
        }
        db.commit();
    } catch (...) {
        cleanUp();
        throw;
    }
    progress.at(92, 100);

    summary.recordsLost = scan->recordsLost();
    for (const TableProblem &p : found.problems())
        summary.faults.push_back(p.message);
    dropped.close();
    scan.reset();
    fresh.reset();
    const bool keyViolEmpty = !keyViol || keyViol->recordCount() == 0;
    const bool problemEmpty = problem->recordCount() == 0;
    keyViol.reset();
    problem.reset();
    d.pager->checkpoint();
    if (keyViolEmpty) {
        if (keyViolCreated)
            removeFamily(d, stemOf(summary.keyViolTable));
        summary.keyViolTable.clear();
    }
    if (problemEmpty) {
        if (problemCreated)
            removeFamily(d, stemOf(summary.problemTable));
        summary.problemTable.clear();
    }
    for (const std::string &f : familyOf(d.listFolder(), stem + kRebuildSuffix)) {
        forget(d, f);
        syncPath(d.folder / f, false);
    }
    syncPath(d.folder, true);
    progress.at(95, 100);
    swapFamilies(d, stem, dbName.substr(dbName.rfind('.') + 1), 1);
    summary.backupTable = stem + kBackupSuffix + dbName.substr(dbName.rfind('.'));
    progress.finish();
    return summary;
}

}  // namespace sw::pdx

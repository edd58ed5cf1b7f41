// Checking a table family.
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

#include "paradox/repair.h"

#include "paradox/bytes.h"
#include "paradox/codec.h"
#include "paradox/crypt.h"
#include "paradox/error.h"
#include "paradox/tableimpl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace sw::pdx {

namespace {

// Record faults listed one by one before the rest are only counted.
constexpr std::size_t kMaxListedRecords = 100;

using Kind = TableProblem::Kind;

std::string lower(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string stemOf(const std::string &file)
{
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string extOf(const std::string &file)
{
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : upper(file.substr(dot + 1));
}

std::string withExtension(std::string_view name)
{
    std::string n(name);
    if (n.find('/') != std::string::npos)
        throw TableError(TableError::Kind::Invalid, "table names are file names without a folder: " + n);
    if (n.find('.') == std::string::npos)
        n += ".DB";
    return n;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Extensions of the files that make up a table family (upper case). .VAL, .TV and
// .FAM belong to the table's name, not to its data, and are never moved.
bool isFamilyExt(const std::string &ext)
{
    if (ext == "DB" || ext == "PX" || ext == "MB")
        return true;
    if (ext.size() != 3 || (ext[0] != 'X' && ext[0] != 'Y'))
        return false;
    return (isHex(ext[1]) && isHex(ext[2])) || (ext[1] == 'G' && std::isalnum(static_cast<unsigned char>(ext[2])));
}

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

    // Calls fn for every readable record in planned order; progress(done, total) after
    // each block. Records of blocks with an impossible count are reported and skipped.
    void forEachRecord(const std::function<void(const std::byte *record, std::uint16_t block)> &fn,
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
                        fn(buf.data() + blk::kHeaderSize + std::size_t(r) * rs, b);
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
    // whose non-blank bit is clear, a negative zero.
    std::string fieldFault(const std::byte *record, int field) const
    {
        const Field &f = m_fields[std::size_t(field)];
        const std::span<const std::byte> in(record + f.offset, std::size_t(f.size));
        if (isAllZero(in))
            return {};
        std::vector<std::byte> canonical(in.begin(), in.end());
        if (f.type == FieldType::Alpha) {
            const auto end = std::find(canonical.begin(), canonical.end(), std::byte{0});
            std::fill(end, canonical.end(), std::byte{0});
        }
        if (f.type == FieldType::Bcd && !(std::uint8_t(in[0]) & 0x40))
            return {};
        const Value v = decodeField(f.type, f.sizeByte, in, m_codePage.get());
        if (v.kind() == Value::Kind::Double || v.kind() == Value::Kind::Timestamp) {
            const double d = v.kind() == Value::Kind::Double ? v.toDouble() : v.timestampMs();
            if (std::isfinite(d))
                return {};
            return "field " + f.name + " holds no finite number (" + hexBytes(in) + ")";
        }
        std::vector<std::byte> again(in.size());
        try {
            encodeField(f.type, f.sizeByte, v, again, m_codePage.get(), f.name);
        } catch (const TableError &e) {
            return std::string(e.what()) + " (" + hexBytes(in) + ")";
        }
        if (again != canonical)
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
        int offset = 0;
        for (int i = 0; i < m_h.numFields; ++i) {
            Field f;
            f.name = i < int(m_h.fieldNames.size()) ? m_h.fieldNames[std::size_t(i)] : "Field" + std::to_string(i + 1);
            f.type = m_h.fields[std::size_t(i)].type();
            f.sizeByte = m_h.fields[std::size_t(i)].sizeByte;
            f.size = fieldByteSize(f.type, f.sizeByte);
            f.offset = offset;
            f.number = i + 1;
            offset += f.size;
            m_fields.push_back(f);
        }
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
    // can be read. controlOnly: only the control words are needed.
    bool readBlock(std::uint16_t n, std::vector<std::byte> &buf, std::size_t &avail, bool controlOnly)
    {
        const std::size_t bs = std::size_t(m_h.blockSize());
        buf.assign(bs, std::byte{0});
        const std::uint64_t at = m_h.blockOffset(n);
        if (at + blk::kHeaderSize > m_file.size)
            return false;
        avail = std::size_t(std::min<std::uint64_t>(bs, m_file.size - at));
        if (m_key != 0) {
            if (avail < bs)
                return false;
            m_db.pager->read(m_file.id, at, buf);
            decryptTableBlock(buf, m_key, n);
            return true;
        }
        m_db.pager->read(m_file.id, at, std::span(buf.data(), controlOnly ? std::size_t(blk::kHeaderSize) : avail));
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
        const std::uint16_t units = type == mb::kTypeSuballocated ? 1 : getU16(head + 1);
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

void verifyInto(Database &db, std::string_view tableName, Progress &progress, Findings &out)
{
    Database::Impl &d = db.impl();
    progress.start(RepairPhase::Header);
    const std::string wanted = withExtension(tableName);
    const std::string dbName = d.findFile(wanted);
    if (dbName.empty()) {
        out.add(Kind::Missing, wanted, wanted + ": the table does not exist in " + d.folder.string());
        return;
    }
    const std::vector<std::string> family = familyOf(d.listFolder(), stemOf(dbName));
    DbScan scan(d, dbName, out);
    std::string mbName;
    for (const std::string &f : family)
        if (extOf(f) == "MB")
            mbName = f;
    checkFamilyHeaders(d, family, scan, out, progress);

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
            for (const std::string &p : table->verify())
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
        [&](const std::byte *rec, std::uint16_t) {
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

}  // namespace sw::pdx

#pragma once

// Internal to the pager: the write-ahead log's on-disk format, and the writer and
// reader of its frames.

#include "store/paradox/checksum.h"
#include "store/paradox/pager.h"
#include "store/paradox/posixfile.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sw::pdx::wal {

// Log layout, all integers little-endian.
//
// Header (kLogHeaderSize bytes):
//   0  magic "SWPGLOG\n"
//   8  u32 format version: 4; logs of version 3 (no delta frames), 2 (commit entries
//      without the direct page) and 1 (XXH64 checksums) left by an earlier build are
//      still replayed
//  12  u32 page size
//  16  u64 salt, new at every reset so frames of an earlier generation never validate
//  24  u64 checksum of bytes 0..23; it also seeds the frame checksum chain
//
// Frame: a kFrameHeaderSize header, a body, then a u64 checksum over header and body
// seeded with the checksum of the frame before it (the header's for the first frame).
//   0  u32 kind (kPageFrame, kCommitFrame, kExtentFrame or kDeltaFrame)
//   4  u32 page and delta frame: length of the file name; commit frame: number of
//      entries; extent frame: zero
//   8  u32 body length
//  12  u32 zero
//  16  u64 page and delta frame: (first) page number; commit frame: commit sequence
//      number; extent: zero
//  24  u64 salt (must equal the header's)
// Page frame body: file name, then the page image (kPageSize bytes, zero past the
// file's logical size). Commit frame body, per file the commit changed: u32 name
// length, name, u64 logical size, u64 low-water size (the smallest size the file had
// during the transaction: content at or past it that no frame of the commit rewrites
// reads as zero bytes), and from version 3 u64 direct page (kNoDirectPage: none).
// A commit with a direct page wrote that page and every later one straight into the
// file, flushed before the commit frame: its frames for those pages are ignored, and
// the file's bytes from the page's start up to the logical size are its content.
// Extent frame body: u32 name length, name, u64 committed size. Written and flushed
// before a transaction first writes pages straight into a file past its committed
// size; a transaction cut off before its commit leaves the file to be cut back to it.
// One also follows a commit when a rollback could not cut a file back itself. When
// replay stops at damage, extent frames and direct commit entries found behind it
// still say how far to cut the files they name.
// Delta frame body (version 4): file name, u32 number of pages, then the ops of a page
// delta (below) over those consecutive pages. Only a commit's last frames are deltas,
// and only for pages whose committed image before the commit is itself in this log
// generation (a page frame or an earlier delta): a checkpoint cut short may have
// changed the file already, so the file is never the base. Replay rebuilds the images
// from that base, in log order.
// Page delta: ops in increasing, non-overlapping order of their target; bytes no op
// covers keep the base's. Op: u32 target offset, u32 length, u32 source offset into
// the base, or kLiteral and then `length` bytes.
constexpr std::array<char, 8> kLogMagic = {'S', 'W', 'P', 'G', 'L', 'O', 'G', '\n'};
constexpr std::uint32_t kLogVersion = 4;
constexpr std::uint32_t kLogVersionNoDelta = 3;
constexpr std::uint32_t kLogVersionNoDirect = 2;
constexpr std::uint32_t kLogVersionXxh64 = 1;
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 32;
constexpr std::size_t kChecksumSize = 8;
constexpr std::uint32_t kPageFrame = 1;
constexpr std::uint32_t kCommitFrame = 2;
constexpr std::uint32_t kExtentFrame = 3;
constexpr std::uint32_t kDeltaFrame = 4;
// Pages one delta frame may cover: the largest block and a page on either side.
constexpr std::uint32_t kMaxDeltaPages = 34;
constexpr std::uint32_t kLiteral = ~std::uint32_t(0);
constexpr std::uint64_t kNoDirectPage = ~std::uint64_t(0);
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxCommitBody = 64u << 20;
inline constexpr char kLogName[] = "swtables.wal";
// A log whose commits could not all be replayed is kept beside it as
// <prefix>YYYYMMDD-HHMMSS[-n]<suffix>.
inline constexpr char kDamagedLogPrefix[] = "swtables-damaged-";
inline constexpr char kDamagedLogSuffix[] = ".wal";
constexpr std::uint64_t kPage = Pager::kPageSize;

inline void put32(std::byte *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::byte(v >> (8 * i));
}

inline void put64(std::byte *p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = std::byte(v >> (8 * i));
}

inline std::uint32_t get32(const std::byte *p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint32_t>(p[i]);
    return v;
}

inline std::uint64_t get64(const std::byte *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint64_t>(p[i]);
    return v;
}


using ChecksumFn = std::uint64_t (*)(const std::byte *, std::size_t, std::uint64_t);

// The checksum of a log format version; null for versions this build cannot read.
ChecksumFn checksumOf(std::uint32_t version);

// A salt for a new log generation, different from the previous one.
std::uint64_t newSalt(std::uint64_t previous);

// A name the log may carry for a file of the folder: a plain file name, never the
// log's own.
bool validName(const std::string &name);

// Appends to `out` a page delta that turns `base` into `now` (both n bytes), and returns
// true, when it takes at most `limit` bytes; false (out then holds a partial delta, at
// most one op past the limit) when it would take more. It looks for stretches that moved (records shifted by an insert or
// a delete inside a block) as well as bytes that changed in place. `shift`: how far a
// stretch moved in this file's last delta (0: none known), tried first; updated.
bool encodeDelta(const std::byte *base, const std::byte *now, std::size_t n, std::size_t limit,
                 std::vector<std::byte> &out, std::size_t &shift);
// Fills `now` (n bytes) with `base` changed by the delta; false when the delta is not
// one for n bytes (out of order, out of bounds, cut short).
bool applyDelta(const std::byte *base, const std::byte *delta, std::size_t length, std::size_t n, std::byte *now);

// Frames being assembled for one append to the log; the checksum chain advances in
// `chain`. Headers, names, commit bodies and checksums go into a buffer; page images
// stay where they are and are written from there (one gathered write), which spares
// copying every image of a spill or commit.
class FrameWriter
{
public:
    // `pages`: how many page frames are expected (room is reserved for them).
    FrameWriter(std::vector<std::byte> &buf, std::uint64_t salt, std::uint64_t chain, std::size_t pages)
        : m_buf(buf), m_salt(salt), m_chain(chain)
    {
        m_pieces.reserve(2 * pages + 2);
    }

    // Returns the position of the page image from the start of these frames. The image
    // must stay unchanged until writeTo() has run.
    std::size_t addPage(const std::string &name, std::uint64_t page, const std::byte *image)
    {
        const std::size_t start = begin(kPageFrame, std::uint32_t(name.size()), page);
        append(reinterpret_cast<const std::byte *>(name.data()), name.size());
        put32(m_buf.data() + start + 8, std::uint32_t(name.size() + kPage));
        FrameSum sum(m_chain);
        sum.add(m_buf.data() + start, m_buf.size() - start);
        sum.add(image, kPage);
        closeBufferPiece();
        const std::size_t imagePos = m_piecesSize;
        m_pieces.push_back({image, 0, kPage});
        m_piecesSize += kPage;
        m_chain = sum.value();
        std::byte bytes[8];
        put64(bytes, m_chain);
        append(bytes, 8);
        return imagePos;
    }

    // A delta frame for `count` pages from `page` on; the delta is copied.
    void addDelta(const std::string &name, std::uint64_t page, std::uint32_t count, const std::byte *delta,
                  std::size_t length)
    {
        const std::size_t start = begin(kDeltaFrame, std::uint32_t(name.size()), page);
        append(reinterpret_cast<const std::byte *>(name.data()), name.size());
        std::byte num[4];
        put32(num, count);
        append(num, 4);
        append(delta, length);
        put32(m_buf.data() + start + 8, std::uint32_t(m_buf.size() - start - kFrameHeaderSize));
        m_chain = checksum(m_buf.data() + start, m_buf.size() - start, m_chain);
        std::byte sum[8];
        put64(sum, m_chain);
        append(sum, 8);
    }

    struct Entry
    {
        const std::string *name;
        std::uint64_t size;
        std::uint64_t lowWater;
        std::uint64_t directPage;
    };

    void addCommit(std::uint64_t sequence, const std::vector<Entry> &entries)
    {
        const std::size_t start = begin(kCommitFrame, std::uint32_t(entries.size()), sequence);
        for (const Entry &e : entries) {
            std::byte num[8];
            put32(num, std::uint32_t(e.name->size()));
            append(num, 4);
            append(reinterpret_cast<const std::byte *>(e.name->data()), e.name->size());
            put64(num, e.size);
            append(num, 8);
            put64(num, e.lowWater);
            append(num, 8);
            put64(num, e.directPage);
            append(num, 8);
        }
        const std::size_t bodyLength = m_buf.size() - start - kFrameHeaderSize;
        put32(m_buf.data() + start + 8, std::uint32_t(bodyLength));
        m_chain = checksum(m_buf.data() + start, m_buf.size() - start, m_chain);
        std::byte sum[8];
        put64(sum, m_chain);
        append(sum, 8);
    }

    void addExtent(const std::string &name, std::uint64_t size)
    {
        const std::size_t start = begin(kExtentFrame, 0, 0);
        std::byte num[8];
        put32(num, std::uint32_t(name.size()));
        append(num, 4);
        append(reinterpret_cast<const std::byte *>(name.data()), name.size());
        put64(num, size);
        append(num, 8);
        put32(m_buf.data() + start + 8, std::uint32_t(m_buf.size() - start - kFrameHeaderSize));
        m_chain = checksum(m_buf.data() + start, m_buf.size() - start, m_chain);
        std::byte sum[8];
        put64(sum, m_chain);
        append(sum, 8);
    }

    std::uint64_t chain() const { return m_chain; }
    std::uint64_t size() const { return m_piecesSize + (m_buf.size() - m_bufMark); }

    // Writes every frame at `offset`; false with errno set when the write failed.
    bool writeTo(int fd, std::uint64_t offset)
    {
        closeBufferPiece();
        std::vector<iovec> iov;
        iov.reserve(m_pieces.size());
        for (const Piece &piece : m_pieces) {
            const std::byte *p = piece.external ? piece.external : m_buf.data() + piece.offset;
            iov.push_back({const_cast<std::byte *>(p), piece.length});
        }
        return fileio::writeGatheredAt(fd, iov.data(), iov.size(), offset);
    }

private:
    struct Piece
    {
        const std::byte *external;  // a page image; null: bytes of the buffer
        std::size_t offset;         // in the buffer
        std::size_t length;
    };

    std::size_t begin(std::uint32_t kind, std::uint32_t count, std::uint64_t number)
    {
        const std::size_t start = m_buf.size();
        m_buf.resize(start + kFrameHeaderSize);
        std::byte *h = m_buf.data() + start;
        put32(h, kind);
        put32(h + 4, count);
        put32(h + 8, 0);
        put32(h + 12, 0);
        put64(h + 16, number);
        put64(h + 24, m_salt);
        return start;
    }

    void append(const std::byte *p, std::size_t n)
    {
        const std::size_t at = m_buf.size();
        m_buf.resize(at + n);
        std::memcpy(m_buf.data() + at, p, n);
    }

    // Ends the stretch of buffer bytes written since the last image.
    void closeBufferPiece()
    {
        if (m_buf.size() > m_bufMark) {
            m_pieces.push_back({nullptr, m_bufMark, m_buf.size() - m_bufMark});
            m_piecesSize += m_buf.size() - m_bufMark;
            m_bufMark = m_buf.size();
        }
    }

    std::vector<std::byte> &m_buf;
    std::uint64_t m_salt;
    std::uint64_t m_chain;
    std::vector<Piece> m_pieces;
    std::uint64_t m_piecesSize = 0;
    std::size_t m_bufMark = 0;
};

// Sequential reads of the log during recovery, a large chunk at a time.
class LogReader
{
public:
    LogReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    // False at the end of the log; raises on an I/O error.
    bool read(std::uint64_t pos, std::size_t n, std::byte *out, const std::filesystem::path &path)
    {
        if (pos > m_size || n > m_size - pos)
            return false;
        if (pos < m_start || pos + n > m_start + m_buf.size()) {
            m_buf.resize(std::max<std::size_t>(n, 1u << 20));
            const ssize_t r = fileio::readAt(m_fd, m_buf.data(), m_buf.size(), pos);
            if (r < 0)
                fileio::raise("Cannot read", path, errno);
            m_buf.resize(std::size_t(r));
            m_start = pos;
            if (m_buf.size() < n)
                return false;
        }
        std::memcpy(out, m_buf.data() + (pos - m_start), n);
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size;
    std::uint64_t m_start = 0;
    std::vector<std::byte> m_buf;
};

}  // namespace sw::pdx::wal

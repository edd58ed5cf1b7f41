#include "store/paradox/pager.h"

#include "store/paradox/logformat.h"
#include "store/paradox/pageruns.h"
#include "store/paradox/posixfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::pdx {

namespace {

using namespace wal;
using namespace fileio;

constexpr std::size_t kDefaultMemoryLimit = 32u << 20;
// Committed images kept in memory for pages whose newest frame is a delta, at most
// (past it a commit writes whole images, which need no memory).
constexpr std::size_t kMaxHeldBytes = 8u << 20;
// Stands for a held image where a log offset is expected (0 is the log's header).
constexpr std::uint64_t kHeldImage = 0;
constexpr std::size_t kKeptFrameBytes = 4u << 20;
constexpr std::uint64_t kWritebackStep = 1u << 20;
// Bytes a page frame adds around its image, for sizing the frame buffer (a guess: names
// are short; the buffer grows when they are not).
constexpr std::size_t kFrameOverhead = 64;
constexpr std::uint64_t kDefaultCheckpointLimit = 64u << 20;
// A log up to this many times the checkpoint limit keeps its length at a checkpoint.
constexpr std::uint64_t kKeptLogFactor = 2;

std::mutex &registryMutex()
{
    static std::mutex m;
    return m;
}

std::set<std::string> &lockedFolders()
{
    static std::set<std::string> folders;
    return folders;
}

// Released page buffers kept for the next ones: a transaction takes and returns
// thousands of them (its pages, savepoint copies), and recycling spares the allocator
// and the page faults of memory it hands back to the system between commits. Between
// transactions a few are kept; a transaction may keep as many as its memory limit
// holds, so that moving its pages to the log and filling memory again reuses them.
constexpr std::size_t kMaxSparePages = 4096;

struct SparePages
{
    SparePages() { buffers.reserve(kMaxSparePages); }
    SparePages(const SparePages &) = delete;
    SparePages &operator=(const SparePages &) = delete;
    ~SparePages() { trim(0); }

    // Raises how many buffers are kept; may throw, and then nothing changed.
    void allow(std::size_t count)
    {
        buffers.reserve(count);
        limit = std::max(limit, count);
    }

    void trim(std::size_t count) noexcept
    {
        while (buffers.size() > count) {
            delete[] buffers.back();
            buffers.pop_back();
        }
        limit = std::max(count, kMaxSparePages);
    }

    std::vector<std::byte *> buffers;
    // Never above the capacity reserved for buffers.
    std::size_t limit = kMaxSparePages;
};

struct BufferRelease
{
    std::size_t *counter = nullptr;
    SparePages *spare = nullptr;
    void operator()(std::byte *p) const noexcept
    {
        // The capacity was reserved up front, so keeping the buffer never allocates.
        if (spare && spare->buffers.size() < spare->limit)
            spare->buffers.push_back(p);
        else
            delete[] p;
        if (counter)
            *counter -= kPage;
    }
};
using PageBuffer = std::unique_ptr<std::byte[], BufferRelease>;

// A set of page numbers kept as stretches of consecutive pages.
class PageSet
{
public:
    bool empty() const { return m_runs.empty(); }

    bool contains(std::uint64_t page) const { return endOfRunAt(page) != 0; }

    // The end of the stretch that holds `page`, or 0 when none does.
    std::uint64_t endOfRunAt(std::uint64_t page) const
    {
        auto it = m_runs.upper_bound(page);
        if (it == m_runs.begin())
            return 0;
        --it;
        return page < it->second ? it->second : 0;
    }

    void insert(std::uint64_t first, std::uint64_t end)
    {
        if (first >= end)
            return;
        auto it = m_runs.upper_bound(first);
        if (it != m_runs.begin() && std::prev(it)->second >= first) {
            --it;
            first = it->first;
            end = std::max(end, it->second);
        }
        while (it != m_runs.end() && it->first <= end) {
            end = std::max(end, it->second);
            it = m_runs.erase(it);
        }
        m_runs[first] = end;
    }

    void erase(std::uint64_t first, std::uint64_t end)
    {
        if (first >= end)
            return;
        auto it = m_runs.upper_bound(first);
        if (it != m_runs.begin() && std::prev(it)->second > first) {
            --it;
            const std::uint64_t runEnd = it->second;
            if (it->first < first) {
                it->second = first;
                ++it;
            } else {
                it = m_runs.erase(it);
            }
            if (runEnd > end) {
                m_runs[end] = runEnd;
                return;
            }
        }
        while (it != m_runs.end() && it->first < end) {
            if (it->second > end) {
                const std::uint64_t runEnd = it->second;
                m_runs.erase(it);
                m_runs[end] = runEnd;
                return;
            }
            it = m_runs.erase(it);
        }
    }

    void clear() { m_runs.clear(); }

    // fn(first, end) for every stretch in page order.
    template <class Fn>
    void forEachRun(Fn &&fn) const
    {
        for (const auto &[first, end] : m_runs)
            fn(first, end);
    }

private:
    std::map<std::uint64_t, std::uint64_t> m_runs;  // first page -> one past the last
};

// The transaction's version of one page: an image in memory, or the offset of its image
// in the uncommitted part of the log, or (neither) the committed state. Pages a spill
// moved to the log are not kept here but in the file's spilled runs.
struct PageRef
{
    PageBuffer mem;
    std::uint64_t logOffset = 0;
    // Newest savepoint for which an undo record of this page already exists.
    std::uint64_t epoch = 0;
};

struct FileState
{
    using DirtyMap = std::unordered_map<std::uint64_t, PageRef>;
    static constexpr std::size_t kMaxSpareNodes = 256;
    static constexpr std::size_t kKeptBuckets = 1024;

    FileState() { spareNodes.reserve(kMaxSpareNodes); }
    FileState(const FileState &) = delete;
    FileState &operator=(const FileState &) = delete;
    ~FileState()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Whether a transaction may write pages past the committed size straight into the
    // file: the file holds exactly the committed bytes below it and nothing past it.
    bool mayWriteDirect() const
    {
        return writable && baseValid == committedSize && diskSize == committedSize && txnBaseValid >= committedSize;
    }

    bool direct() const { return directPage != kNoDirectPage; }
    bool isDirect(std::uint64_t page) const { return page >= directPage; }

    bool needsCheckpoint() const
    {
        return !committed.empty() || !held.empty() || diskSize != committedSize || baseValid != committedSize;
    }

    // Whether the log generation holds the page's committed image (held or in a frame).
    bool inLog(std::uint64_t page) const { return held.count(page) != 0 || committed.find(page) != 0; }

    // Forgets the committed images of every page from `page` on.
    void dropCommittedFrom(std::uint64_t page)
    {
        committed.eraseFrom(page);
        std::erase_if(held, [&](const auto &entry) { return entry.first >= page; });
    }

    // Forgets the held images of pages [first, end).
    void dropHeld(std::uint64_t first, std::uint64_t end)
    {
        if (held.empty())
            return;
        if (end - first > held.size()) {
            std::erase_if(held, [&](const auto &entry) { return entry.first >= first && entry.first < end; });
        } else {
            for (std::uint64_t page = first; page < end; ++page)
                held.erase(page);
        }
    }

    std::string name;
    std::filesystem::path path;
    int fd = -1;
    bool registered = false;
    bool writable = true;

    // Committed state. The file on disk holds valid bytes below baseValid only; past
    // it (up to committedSize) everything not in the log reads as zero.
    std::uint64_t diskSize = 0;
    std::uint64_t committedSize = 0;
    std::uint64_t baseValid = 0;
    PageRuns committed;
    // The committed image of each page whose newest committed frame is a delta: the log
    // holds no whole image of it to read back. A page is never in both.
    std::unordered_map<std::uint64_t, PageBuffer> held;
    // How far records moved in the file's last delta: its records' size, most likely.
    std::size_t deltaShift = 0;
    // Some commit in the log names the file; recovery would replay into whatever file
    // then carries this name.
    bool logged = false;

    // Transaction state. Committed content at or past txnBaseValid is hidden (the
    // transaction truncated below it); dirty images are zero past txnSize.
    bool touched = false;
    std::uint64_t txnSize = 0;
    std::uint64_t txnBaseValid = 0;
    std::uint64_t sizeEpoch = 0;
    DirtyMap dirty;
    // Pages a spill moved out of memory: the frame of the transaction's version of each
    // page that has no entry in `dirty`.
    PageRuns spilled;
    // The newest frame of each page in the uncommitted part of the log, whatever it
    // shows: recovery replays the newest frame of a page, so a commit first adds a frame
    // for every page whose newest one is not the transaction's version.
    PageRuns latest;
    // Pages wholly past the committed size are never seen by a committed state, so a
    // transaction that moves pages out of memory writes them straight into the file
    // instead of the log ("direct" pages, from directPage on), once an extent frame in
    // the log records the committed size to cut the file back to. onDisk: pages whose
    // transaction version is the file's content; diskWritten: every page written so.
    bool directDecided = false;
    bool extentLogged = false;
    std::uint64_t directPage = kNoDirectPage;
    PageSet onDisk;
    PageSet diskWritten;
    // Emptied nodes of pages an earlier transaction changed, for the next one: a commit
    // of one insert changes dozens of pages, and reusing their nodes spares allocating
    // and releasing one per page. The capacity is reserved, so keeping one never throws.
    std::vector<DirtyMap::node_type> spareNodes;

    // Removes an entry of `dirty`, keeping its node for the next insertDirty.
    void dropDirty(DirtyMap::iterator it)
    {
        if (spareNodes.size() < kMaxSpareNodes) {
            DirtyMap::node_type node = dirty.extract(it);
            node.mapped() = PageRef{};
            spareNodes.push_back(std::move(node));
        } else {
            dirty.erase(it);
        }
    }

    PageRef &insertDirty(std::uint64_t page, PageRef ref)
    {
        if (spareNodes.empty())
            return dirty.emplace(page, std::move(ref)).first->second;
        DirtyMap::node_type node = std::move(spareNodes.back());
        spareNodes.pop_back();
        node.key() = page;
        node.mapped() = std::move(ref);
        return dirty.insert(std::move(node)).position->second;
    }

    void resetTransaction()
    {
        while (!dirty.empty() && spareNodes.size() < kMaxSpareNodes) {
            DirtyMap::node_type node = dirty.extract(dirty.begin());
            node.mapped() = PageRef{};
            spareNodes.push_back(std::move(node));
        }
        dirty.clear();
        // clear() wipes the whole bucket array: after a large transaction every later
        // small commit would pay for it, so a large array is given back.
        if (dirty.bucket_count() > kKeptBuckets)
            DirtyMap().swap(dirty);
        spilled.clear();
        latest.clear();
        directDecided = extentLogged = false;
        directPage = kNoDirectPage;
        onDisk.clear();
        diskWritten.clear();
        touched = false;
        txnSize = committedSize;
        txnBaseValid = committedSize;
        sizeEpoch = 0;
    }
};

struct Undo
{
    enum class Kind { Page, Size, Spilled };
    Kind kind = Kind::Page;
    Pager::FileId file = 0;
    std::uint64_t page = 0;
    bool hadPage = false;
    PageRef prior;
    std::uint64_t size = 0;
    std::uint64_t baseValid = 0;
    std::uint64_t sizeEpoch = 0;
    // Kind::Spilled: the spilled runs a truncation dropped.
    std::vector<std::pair<std::uint64_t, PageRuns::Run>> runs;
};

struct SavepointMark
{
    Pager::Savepoint id;
    std::size_t undoSize;
};

// A delta frame read during recovery, waiting for its commit.
struct PendingDelta
{
    std::string name;
    std::uint64_t first = 0;
    std::uint32_t pages = 0;
    std::vector<std::byte> ops;
};
// Marks, among the newest frames of a transaction's pages, those a delta rebuilds.
constexpr std::uint64_t kDeltaImage = ~std::uint64_t(0);

// One file's entry in a commit frame.
struct CommitEntry
{
    std::string name;
    std::uint64_t size, lowWater;
    std::uint64_t directPage = kNoDirectPage;
};

// Reads the entries of a commit frame's body; false when they do not make sense.
bool parseCommit(std::uint32_t version, const std::byte *body, std::size_t length, std::uint32_t count,
                 std::vector<CommitEntry> &entries)
{
    const std::size_t fixed = version >= kLogVersionNoDelta ? 24u : 16u;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (length - at < 4)
            return false;
        const std::uint32_t nameLength = get32(body + at);
        at += 4;
        if (nameLength > kMaxNameLength || length - at < nameLength + fixed)
            return false;
        CommitEntry e;
        e.name.assign(reinterpret_cast<const char *>(body + at), nameLength);
        at += nameLength;
        e.size = get64(body + at);
        e.lowWater = get64(body + at + 8);
        if (fixed > 16)
            e.directPage = get64(body + at + 16);
        at += fixed;
        if (!validName(e.name) || e.lowWater > e.size
            || (e.directPage != kNoDirectPage && e.directPage > (e.size + kPage - 1) / kPage)
            || e.size > std::uint64_t(std::numeric_limits<off_t>::max()))
            return false;
        entries.push_back(std::move(e));
    }
    return at == length;
}

// Reads the body of an extent frame; false when it does not make sense.
bool parseExtent(const std::byte *body, std::size_t length, std::string &name, std::uint64_t &size)
{
    if (length < 12)
        return false;
    const std::uint32_t nameLength = get32(body);
    if (nameLength > kMaxNameLength || length != 12u + nameLength)
        return false;
    name.assign(reinterpret_cast<const char *>(body + 4), nameLength);
    size = get64(body + 4 + nameLength);
    return validName(name) && size <= std::uint64_t(std::numeric_limits<off_t>::max());
}

// Reads and checks the frame at `pos` of a log generation with this salt, its checksum
// seeded with `seed`. On success `frame` holds it and `sum` its checksum.
bool readFrame(LogReader &reader, std::uint64_t pos, std::uint64_t seed, std::uint64_t salt, ChecksumFn sumOf,
               const std::filesystem::path &path, std::vector<std::byte> &frame, std::uint64_t &sum)
{
    frame.resize(kFrameHeaderSize);
    if (!reader.read(pos, kFrameHeaderSize, frame.data(), path))
        return false;
    const std::uint32_t kind = get32(frame.data());
    const std::uint32_t count = get32(frame.data() + 4);
    const std::uint32_t bodyLength = get32(frame.data() + 8);
    if (get64(frame.data() + 24) != salt || get32(frame.data() + 12) != 0)
        return false;
    if (kind == kPageFrame) {
        if (count == 0 || count > kMaxNameLength || bodyLength != count + kPage)
            return false;
    } else if (kind == kDeltaFrame) {
        if (count == 0 || count > kMaxNameLength || bodyLength < count + 4 || bodyLength > kMaxCommitBody)
            return false;
    } else if (kind == kExtentFrame) {
        if (count != 0 || bodyLength > 12 + kMaxNameLength)
            return false;
    } else if (kind != kCommitFrame || bodyLength > kMaxCommitBody) {
        return false;
    }
    frame.resize(kFrameHeaderSize + bodyLength + kChecksumSize);
    if (!reader.read(pos + kFrameHeaderSize, bodyLength + kChecksumSize, frame.data() + kFrameHeaderSize, path))
        return false;
    sum = sumOf(frame.data(), kFrameHeaderSize + bodyLength, seed);
    return sum == get64(frame.data() + kFrameHeaderSize + bodyLength);
}

// Counts the whole commit frames of this log generation that lie past `from`, where
// the scan of the log stopped. A crash while a commit was being appended leaves
// nothing of the generation behind it (later bytes belong to earlier generations,
// whose salt differs), so any verified commit found there was committed before a
// frame in front of it was damaged. A frame's checksum is seeded with the stored
// checksum in the 8 bytes before it, so frames behind the damage can be checked
// without the ones before them. Page frames left over from a rolled-back transaction
// may verify too, but only commit frames are counted.
// Told about every whole frame found behind damage: kind, count, body and its length.
using BehindFn = std::function<void(std::uint32_t, std::uint32_t, const std::byte *, std::size_t)>;

std::uint32_t commitsAfter(LogReader &reader, std::uint64_t from, std::uint64_t size, std::uint64_t salt,
                           ChecksumFn sumOf, const std::filesystem::path &path, const BehindFn &behind)
{
    std::byte saltBytes[8];
    put64(saltBytes, salt);
    std::uint32_t commits = 0;
    std::vector<std::byte> chunk;
    std::vector<std::byte> frame;
    constexpr std::uint64_t kChunk = 1u << 20;
    std::uint64_t p = from + 1;
    while (p + kFrameHeaderSize <= size) {
        // The next place the generation's salt could sit in a frame header.
        const std::uint64_t n = std::min<std::uint64_t>(kChunk, size - (p + 24));
        if (n < 8)
            break;
        chunk.resize(std::size_t(n));
        if (!reader.read(p + 24, std::size_t(n), chunk.data(), path))
            break;
        const auto hit = std::search(chunk.begin(), chunk.end(), saltBytes, saltBytes + 8);
        if (hit == chunk.end()) {
            p += n - 7;
            continue;
        }
        const std::uint64_t candidate = p + std::uint64_t(hit - chunk.begin());
        p = candidate + 1;
        std::byte seedBytes[8];
        if (candidate < kLogHeaderSize + 8 || !reader.read(candidate - 8, 8, seedBytes, path))
            continue;
        // Follow the chain from a verified frame as far as it goes.
        std::uint64_t seed = get64(seedBytes);
        std::uint64_t q = candidate;
        std::uint64_t sum = 0;
        while (readFrame(reader, q, seed, salt, sumOf, path, frame, sum)) {
            if (get32(frame.data()) == kCommitFrame)
                ++commits;
            if (behind)
                behind(get32(frame.data()), get32(frame.data() + 4), frame.data() + kFrameHeaderSize,
                       std::size_t(get32(frame.data() + 8)));
            seed = sum;
            q += frame.size();
        }
        if (q != candidate)
            p = q + 1;
    }
    return commits;
}

struct LogScan
{
    std::uint32_t commits = 0;            // whole commits read in order from the start
    std::uint32_t unreplayedCommits = 0;  // whole commits behind damage
};

// Reads the frames of a log whose header is valid, in order, handing each to
// `frameFn(kind, count, page or sequence, position, body, body length)`; a false
// answer ends the scan as damage does, and that commit counts as not replayed.
template<typename FrameFn>
LogScan scanLog(LogReader &reader, std::uint64_t size, const std::byte *header, ChecksumFn sumOf,
                const std::filesystem::path &path, FrameFn &&frameFn, const BehindFn &behind = {})
{
    LogScan result;
    const std::uint64_t salt = get64(header + 16);
    std::uint64_t pos = kLogHeaderSize;
    std::uint64_t running = get64(header + 24);
    std::vector<std::byte> frame;
    bool refused = false;
    std::uint64_t sum = 0;
    while (readFrame(reader, pos, running, salt, sumOf, path, frame, sum)) {
        const std::uint32_t kind = get32(frame.data());
        if (!frameFn(kind, get32(frame.data() + 4), get64(frame.data() + 16), pos, frame.data() + kFrameHeaderSize,
                     std::size_t(get32(frame.data() + 8)))) {
            refused = true;
            break;
        }
        if (kind == kCommitFrame)
            ++result.commits;
        running = sum;
        pos += frame.size();
    }
    result.unreplayedCommits = (refused ? 1u : 0u) + commitsAfter(reader, pos, size, salt, sumOf, path, behind);
    return result;
}

} // namespace

struct Pager::Impl
{
    // Declared first so that they outlive every page buffer that releases into them.
    std::size_t memBytes = 0;
    std::size_t heldBytes = 0;
    SparePages sparePages;

    std::filesystem::path folder;
    std::filesystem::path logPath;
    std::string registryKey;
    SyncMode syncMode = SyncMode::Normal;
    bool readOnly = false;
    int dirFd = -1;
    int logFd = -1;
    std::size_t memoryLimit = kDefaultMemoryLimit;
    std::uint64_t checkpointLimit = kDefaultCheckpointLimit;

    std::uint64_t salt = 0;
    std::uint64_t logEnd = 0;
    std::uint64_t commitEnd = 0;
    // Log bytes before this have been handed to background writeback.
    std::uint64_t writebackMark = 0;
    std::uint64_t chain = 0;
    std::uint64_t chainAtCommit = 0;
    std::uint64_t commitSequence = 0;
    Pager::RecoveryReport recovery;

    std::vector<std::unique_ptr<FileState>> files;
    std::map<std::string, FileId> byName;

    int depth = 0;
    bool doomed = false;
    Pager::Observer *observer = nullptr;
    std::vector<SavepointMark> savepoints;
    std::vector<Undo> undo;
    Savepoint nextSavepoint = 1;
    // A commit wrote pages straight into files: the next chance checkpoints, so the
    // files are whole without the log and the log is emptied.
    bool checkpointSoon = false;
    std::vector<std::byte> frames;
    // Scratch of the deltas a commit writes, kept between commits.
    std::vector<std::byte> deltaBaseImages, deltaNewImages, deltaOps;

    ~Impl() { release(); }

    void release() noexcept
    {
        files.clear();
        if (logFd >= 0)
            ::close(logFd);
        logFd = -1;
        if (dirFd >= 0)
            ::close(dirFd);
        dirFd = -1;
        if (!registryKey.empty()) {
            std::lock_guard lock(registryMutex());
            lockedFolders().erase(registryKey);
            registryKey.clear();
        }
    }

    // The buffer frames are assembled in, emptied. It is kept from one commit to the
    // next so that commits do not allocate and fault in fresh memory each time; a large
    // one (left by a spill) is given back once smaller commits follow.
    std::vector<std::byte> &frameBuffer(std::size_t expected)
    {
        if (frames.capacity() > kKeptFrameBytes && expected <= kKeptFrameBytes)
            std::vector<std::byte>().swap(frames);
        frames.clear();
        // With room to spare: spills of a large transaction each ask for a little more
        // than the last, and growing the buffer every time would fault in fresh memory.
        if (expected > frames.capacity())
            frames.reserve(expected + expected / 4);
        return frames;
    }

    // The transaction's pages of a file by page number. Frames go to the log in this
    // order, so neighbouring pages of a file end up side by side in the log and a
    // checkpoint reads them back with a few large reads.
    static std::vector<std::pair<std::uint64_t, PageRef *>>
    inPageOrder(std::unordered_map<std::uint64_t, PageRef> &dirty)
    {
        std::vector<std::pair<std::uint64_t, PageRef *>> pages;
        pages.reserve(dirty.size());
        for (auto &[page, ref] : dirty)
            pages.emplace_back(page, &ref);
        std::sort(pages.begin(), pages.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        return pages;
    }

    struct LogCopy
    {
        std::uint64_t offset;  // of the page image in the log
        std::byte *out;
        std::size_t n;         // bytes from the start of the image
    };

    // Reads page images from the log; images that lie close together are fetched with
    // one read of the stretch that holds them.
    void readLogPages(std::vector<LogCopy> &copies, std::vector<std::byte> &scratch) const
    {
        constexpr std::uint64_t kMaxGap = 4096;
        constexpr std::uint64_t kMaxSpan = 1u << 20;
        std::sort(copies.begin(), copies.end(),
                  [](const LogCopy &a, const LogCopy &b) { return a.offset < b.offset; });
        for (std::size_t i = 0; i < copies.size();) {
            const std::uint64_t start = copies[i].offset;
            std::uint64_t end = start + copies[i].n;
            std::size_t j = i + 1;
            while (j < copies.size() && copies[j].offset >= end && copies[j].offset - end <= kMaxGap
                   && copies[j].offset + copies[j].n - start <= kMaxSpan) {
                end = copies[j].offset + copies[j].n;
                ++j;
            }
            if (j == i + 1) {
                readLogPage(start, copies[i].out, 0, copies[i].n);
            } else {
                scratch.resize(std::size_t(end - start));
                readLogPage(start, scratch.data(), 0, scratch.size());
                for (std::size_t k = i; k < j; ++k)
                    std::memcpy(copies[k].out, scratch.data() + (copies[k].offset - start), copies[k].n);
            }
            i = j;
        }
    }

    PageBuffer newBuffer()
    {
        std::byte *p = nullptr;
        if (sparePages.buffers.empty()) {
            p = new std::byte[kPage];
        } else {
            p = sparePages.buffers.back();
            sparePages.buffers.pop_back();
        }
        PageBuffer buf(p, BufferRelease{&memBytes, &sparePages});
        memBytes += kPage;
        return buf;
    }

    std::filesystem::path pathOf(const std::string &name) const { return folder / name; }

    FileState &file(FileId id) const
    {
        if (id < 0 || std::size_t(id) >= files.size() || !files[std::size_t(id)]
            || !files[std::size_t(id)]->registered)
            throw StorageError("Unknown file id " + std::to_string(id) + " in " + folder.string());
        return *files[std::size_t(id)];
    }

    void open(const std::filesystem::path &dir, SyncMode mode, OpenMode openMode)
    {
        folder = dir;
        logPath = folder / kLogName;
        syncMode = mode;

        dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            raise("Cannot open the folder", folder, errno);

        std::error_code ec;
        const std::string key = std::filesystem::canonical(folder, ec).string();
        if (ec)
            raise("Cannot resolve the folder", folder, ec.value());
        {
            std::lock_guard lock(registryMutex());
            if (!lockedFolders().insert(key).second)
                throw StorageError("The folder " + folder.string()
                                   + " is already open in this program");
            registryKey = key;
        }
        if (::flock(dirFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                throw StorageError("The folder " + folder.string()
                                   + " is in use by another process");
            raise("Cannot lock the folder", folder, errno);
        }

        readOnly = openMode == OpenMode::ReadOnly || ::faccessat(dirFd, ".", W_OK, AT_EACCESS) != 0;
        bool created = false;
        if (!readOnly) {
            logFd = ::openat(dirFd, kLogName, O_RDWR | O_CLOEXEC);
            if (logFd < 0 && errno == ENOENT) {
                logFd = ::openat(dirFd, kLogName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                created = logFd >= 0;
            }
            if (logFd < 0) {
                if (!isReadOnlyError(errno))
                    raise("Cannot open", logPath, errno);
                readOnly = true;
            }
        }
        if (readOnly) {
            logFd = ::openat(dirFd, kLogName, O_RDONLY | O_CLOEXEC);
            if (logFd < 0 && errno != ENOENT)
                raise("Cannot open", logPath, errno);
        }

        if (created) {
            resetLog();
            if (::fsync(dirFd) != 0)
                raise("Cannot flush the folder", folder, errno);
            return;
        }
        if (logFd >= 0)
            recover();
    }

    // Replays the committed frames a previous session left in the log into the files and
    // empties the log. A frame that fails its salt or checksum ends the scan: it and
    // everything after it were never part of a complete commit, unless whole commits
    // of the same generation follow the damage; those are counted, and the log is kept.
    void recover()
    {
        struct stat st {};
        if (::fstat(logFd, &st) != 0)
            raise("Cannot examine", logPath, errno);
        const std::uint64_t size = std::uint64_t(st.st_size);

        LogReader reader(logFd, size);
        std::byte header[kLogHeaderSize];
        const bool ours = reader.read(0, kLogHeaderSize, header, logPath)
            && std::memcmp(header, kLogMagic.data(), kLogMagic.size()) == 0;
        const std::uint32_t version = ours ? get32(header + 8) : 0;
        const ChecksumFn sumOf = checksumOf(version);
        // A version this build does not know cannot be checked, let alone replayed;
        // resetting it would throw away whatever a newer build committed there.
        if (ours && (!sumOf || get32(header + 12) != kPage))
            throw StorageError("The log " + logPath.string()
                               + " was written by an unsupported version");
        const bool headerValid = ours && get64(header + 24) == sumOf(header, 24, 0);

        bool anyCommit = false;
        bool anyExtent = false;
        // Per file, the smallest committed size that frames behind damage record for a
        // transaction writing pages straight into it: the file held at least its size at
        // the last replayed commit below that, and nothing above is part of that state.
        std::map<std::string, std::uint64_t> cutBehindDamage;
        const BehindFn behind = [&](std::uint32_t kind, std::uint32_t count, const std::byte *body,
                                    std::size_t bodyLength) {
            const auto note = [&](const std::string &name, std::uint64_t size) {
                auto [it, added] = cutBehindDamage.try_emplace(name, size);
                if (!added)
                    it->second = std::min(it->second, size);
            };
            std::string name;
            std::uint64_t committedSize = 0;
            std::vector<CommitEntry> entries;
            if (kind == kExtentFrame && parseExtent(body, bodyLength, name, committedSize)) {
                note(name, committedSize);
            } else if (kind == kCommitFrame && parseCommit(version, body, bodyLength, count, entries)) {
                // A commit that wrote pages straight into a file never cut it below the
                // size it started from.
                for (const CommitEntry &e : entries) {
                    if (e.directPage != kNoDirectPage)
                        note(e.name, e.lowWater);
                }
            }
        };
        if (headerValid) {
            salt = get64(header + 16);
            std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> pending;
            std::vector<PendingDelta> deltas;
            const LogScan scan = scanLog(reader, size, header, sumOf, logPath,
                [&](std::uint32_t kind, std::uint32_t count, std::uint64_t page, std::uint64_t pos,
                    const std::byte *body, std::size_t bodyLength) {
                    if (kind == kPageFrame) {
                        std::string name(reinterpret_cast<const char *>(body), count);
                        pending[{std::move(name), page}] = pos + kFrameHeaderSize + count;
                        return true;
                    }
                    if (kind == kDeltaFrame) {
                        PendingDelta d;
                        d.name.assign(reinterpret_cast<const char *>(body), count);
                        d.first = page;
                        d.pages = get32(body + count);
                        if (version < kLogVersion || !validName(d.name) || d.pages == 0 || d.pages > kMaxDeltaPages
                            || d.first > std::numeric_limits<std::uint64_t>::max() / kPage - d.pages)
                            return false;
                        d.ops.assign(body + count + 4, body + bodyLength);
                        for (std::uint32_t j = 0; j < d.pages; ++j)
                            pending[{d.name, d.first + j}] = kDeltaImage;
                        deltas.push_back(std::move(d));
                        return true;
                    }
                    if (kind == kExtentFrame) {
                        std::string name;
                        std::uint64_t committedSize = 0;
                        if (!parseExtent(body, bodyLength, name, committedSize))
                            return false;
                        // A file gone since has nothing left to cut back.
                        if (byName.count(name) != 0 || ::faccessat(dirFd, name.c_str(), F_OK, 0) == 0) {
                            replayExtent(recoveryFile(name), committedSize);
                            anyExtent = true;
                        }
                        return true;
                    }
                    if (!replayCommit(version, body, bodyLength, count, pending, deltas))
                        return false;
                    pending.clear();
                    deltas.clear();
                    anyCommit = true;
                    return true;
                }, behind);
            recovery.unreplayedCommits = scan.unreplayedCommits;
        }
        // A file the replayed commits changed is cut to their size by the checkpoint
        // below; one they never mention may still carry pages a transaction behind the
        // damage appended.
        for (const auto &[name, cut] : cutBehindDamage) {
            struct stat fst {};
            if (byName.count(name) != 0 || !validName(name) || ::fstatat(dirFd, name.c_str(), &fst, 0) != 0
                || std::uint64_t(fst.st_size) <= cut)
                continue;
            anyExtent = true;
            if (!readOnly)
                replayExtent(recoveryFile(name), cut);
        }

        // Commits that the damage cut off are evidence of work the merchant did: the log
        // is copied aside before anything resets it, so they can still be looked into.
        if (recovery.unreplayedCommits > 0 && !readOnly)
            keepDamagedLog(size);

        if (anyCommit || anyExtent) {
            if (readOnly)
                throw StorageError("The folder " + folder.string()
                                   + " holds changes to recover but is read-only");
            doCheckpoint();
            if (::fsync(dirFd) != 0)
                raise("Cannot flush the folder", folder, errno);
        } else if (!readOnly && (!headerValid || size != kLogHeaderSize || version != kLogVersion)) {
            resetLog();
        } else if (headerValid) {
            logEnd = commitEnd = writebackMark = kLogHeaderSize;
            chain = chainAtCommit = get64(header + 24);
        }
        files.clear();
        byName.clear();
    }

    // Copies the log to a new file beside it named with the date and time, readable by
    // the owner only; an existing copy is never overwritten. Raises StorageError when
    // the copy cannot be made, before anything has reset the log.
    void keepDamagedLog(std::uint64_t size)
    {
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        int out = -1;
        std::string name;
        for (int attempt = 1; out < 0; ++attempt) {
            name = std::string(kDamagedLogPrefix) + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "")
                + kDamagedLogSuffix;
            out = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out < 0 && (errno != EEXIST || attempt >= 1000))
                raise("Cannot keep the damaged log as", folder / name, errno);
        }
        const std::filesystem::path kept = folder / name;
        std::vector<std::byte> buffer(1u << 20);
        for (std::uint64_t at = 0; at < size;) {
            const ssize_t r = readAt(logFd, buffer.data(), std::size_t(std::min<std::uint64_t>(buffer.size(), size - at)), at);
            if (r <= 0 || !writeAt(out, buffer.data(), std::size_t(r), at)) {
                const int err = r == 0 ? EIO : errno;
                ::close(out);
                raise("Cannot keep the damaged log as", kept, err);
            }
            at += std::uint64_t(r);
        }
        const bool synced = ::fchmod(out, 0600) == 0 && syncData(out);
        const int err = errno;
        ::close(out);
        if (!synced)
            raise("Cannot keep the damaged log as", kept, err);
        if (::fsync(dirFd) != 0)
            raise("Cannot flush the folder", folder, errno);
        recovery.keptLog = kept;
    }

    // Applies one commit frame found during recovery to the in-memory page index.
    // Every delta of a commit is rebuilt from the committed images before the commit, as
    // the writer made it; a delta whose base is not in the log makes the commit unusable.
    bool replayCommit(std::uint32_t version, const std::byte *body, std::size_t length, std::uint32_t count,
                      const std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> &pending,
                      const std::vector<PendingDelta> &deltas)
    {
        std::vector<CommitEntry> entries;
        if (!parseCommit(version, body, length, count, entries))
            return false;

        struct Rebuilt
        {
            const std::string *name;
            std::uint64_t page;
            PageBuffer image;
        };
        std::vector<Rebuilt> rebuilt;
        for (const PendingDelta &d : deltas) {
            if (std::none_of(entries.begin(), entries.end(), [&](const CommitEntry &e) { return e.name == d.name; }))
                return false;
            const FileState &f = recoveryFile(d.name);
            const std::size_t n = std::size_t(d.pages) * kPage;
            deltaBaseImages.resize(n);
            deltaNewImages.resize(n);
            for (std::uint32_t j = 0; j < d.pages; ++j) {
                if (!readLogImage(f, d.first + j, deltaBaseImages.data() + std::size_t(j) * kPage))
                    return false;
            }
            if (!applyDelta(deltaBaseImages.data(), d.ops.data(), d.ops.size(), n, deltaNewImages.data()))
                return false;
            for (std::uint32_t j = 0; j < d.pages; ++j) {
                const auto it = pending.find({d.name, d.first + j});
                if (it == pending.end() || it->second != kDeltaImage)
                    continue;
                PageBuffer image = newBuffer();
                std::memcpy(image.get(), deltaNewImages.data() + std::size_t(j) * kPage, kPage);
                rebuilt.push_back({&d.name, d.first + j, std::move(image)});
            }
        }

        for (const CommitEntry &e : entries) {
            FileState &f = recoveryFile(e.name);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> latest;
            for (auto it = pending.lower_bound({e.name, 0});
                 it != pending.end() && it->first.first == e.name && it->first.second < e.directPage; ++it) {
                if (it->second != kDeltaImage)
                    latest.emplace_back(it->first.second, it->second);
            }
            applyCommit(f, e.size, e.lowWater, latest, e.directPage);
            for (Rebuilt &r : rebuilt) {
                if (*r.name == e.name && r.image && r.page < std::min(pagesBelow(e.size), e.directPage))
                    hold(f, r.page, std::move(r.image));
            }
        }
        return true;
    }

    // An extent frame found during recovery: the file's committed size when a
    // transaction started writing pages straight into it. Whatever lies on disk past it
    // is that transaction's (a commit after the frame makes it part of the file again).
    static void replayExtent(FileState &f, std::uint64_t committedSize)
    {
        f.dropCommittedFrom(pagesBelow(committedSize));
        f.committedSize = committedSize;
        f.baseValid = std::min(f.baseValid, committedSize);
        f.logged = true;
    }

    FileState &recoveryFile(const std::string &name)
    {
        if (auto it = byName.find(name); it != byName.end())
            return *files[std::size_t(it->second)];
        auto f = std::make_unique<FileState>();
        f->name = name;
        f->path = pathOf(name);
        if (!readOnly) {
            f->fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (f->fd < 0)
                raise("Cannot open", f->path, errno);
            struct stat st {};
            if (::fstat(f->fd, &st) != 0)
                raise("Cannot examine", f->path, errno);
            f->diskSize = f->committedSize = f->baseValid = std::uint64_t(st.st_size);
        }
        f->resetTransaction();
        byName[name] = FileId(files.size());
        files.push_back(std::move(f));
        return *files.back();
    }

    // Makes one commit part of the committed state: `latest` holds, per page, the offset
    // of the newest image the commit wrote.
    static void applyCommit(FileState &f, std::uint64_t size, std::uint64_t lowWater,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>> &latest,
                            std::uint64_t directPage)
    {
        PageRuns runs;
        for (const auto &[page, offset] : latest)
            runs.set(page, offset);
        applyCommit(f, size, lowWater, runs, directPage);
    }

    static std::uint64_t pagesBelow(std::uint64_t bytes) { return (bytes + kPage - 1) / kPage; }

    // With a direct page, the commit wrote that page and the later ones into the file
    // itself: the file's bytes there are its content, and frames for them do not count.
    // The writer only does that while the file holds exactly its committed bytes, so the
    // file is then valid up to the new size. (When the file no longer holds them, a later
    // commit cut it below the direct pages, and its low-water mark hides them anyway.)
    static void applyCommit(FileState &f, std::uint64_t size, std::uint64_t lowWater, PageRuns &latest,
                            std::uint64_t directPage)
    {
        const bool wholeOnDisk = directPage != kNoDirectPage && f.baseValid >= f.committedSize
            && lowWater >= f.committedSize && pagesBelow(f.committedSize) == directPage;
        // Every committed page starts below committedSize, so only a commit that cut the
        // file below it can leave pages to drop.
        if (lowWater < f.committedSize)
            f.dropCommittedFrom(pagesBelow(lowWater));
        latest.eraseFrom(std::min(pagesBelow(size), directPage));
        if (f.committed.empty() && f.held.empty()) {
            // The first commit of the file since a checkpoint (as a large one usually is):
            // its runs become the committed ones as they are, instead of being copied.
            f.committed = std::move(latest);
            latest.clear();
        } else {
            latest.forEachRun([&](std::uint64_t first, const PageRuns::Run &run) {
                f.committed.setRun(first, run);
                f.dropHeld(first, first + run.count);
            });
        }
        f.committedSize = size;
        f.baseValid = wholeOnDisk ? size : std::min(f.baseValid, lowWater);
        f.logged = true;
    }

    // Starts a new log generation. With keepFile the file keeps its length and the next
    // frames overwrite the old ones: their salt no longer matches, so recovery stops at
    // the first of them, and overwriting blocks the file already has is much cheaper
    // than freeing them and allocating them again at every checkpoint.
    void resetLog(bool keepFile = false)
    {
        salt = newSalt(salt);
        std::byte header[kLogHeaderSize] = {};
        std::memcpy(header, kLogMagic.data(), kLogMagic.size());
        put32(header + 8, kLogVersion);
        put32(header + 12, std::uint32_t(kPage));
        put64(header + 16, salt);
        put64(header + 24, checksum(header, 24, 0));
        if (!writeAt(logFd, header, kLogHeaderSize, 0))
            raise("Cannot write", logPath, errno);
        if (!keepFile && ::ftruncate(logFd, off_t(kLogHeaderSize)) != 0)
            raise("Cannot truncate", logPath, errno);
        // Durable before new frames follow: otherwise a power loss could bring back the
        // old header with some old frames, and replaying an older prefix of commits over
        // files that already hold later ones would mix the two.
        if (!syncData(logFd))
            raise("Cannot flush", logPath, errno);
        logEnd = commitEnd = writebackMark = kLogHeaderSize;
        chain = chainAtCommit = get64(header + 24);
    }

    // Appends frames at the end of the log. On failure nothing counts as written.
    void appendToLog(FrameWriter &frames)
    {
        if (!frames.writeTo(logFd, logEnd)) {
            const int err = errno;
            static_cast<void>(resizeFile(logFd, logEnd));
            raise("Cannot write", logPath, err);
        }
        // Once a stretch of log has gathered, have the system start writing it to the
        // disk in the background: the flush before the next checkpoint then finds most
        // of it written instead of stalling for all of it. Only a hint; nothing waits
        // for it and durability still rests on that flush (and on Full's).
        const std::uint64_t end = logEnd + frames.size();
        if (writebackMark > end)
            writebackMark = std::min(logEnd, writebackMark);
        if (syncMode == SyncMode::Normal && end - writebackMark >= kWritebackStep) {
            static_cast<void>(::sync_file_range(logFd, off_t(writebackMark), off_t(end - writebackMark),
                                                SYNC_FILE_RANGE_WRITE));
            writebackMark = end;
        }
    }

    void readLogPage(std::uint64_t offset, std::byte *out, std::size_t skip, std::size_t n) const
    {
        const ssize_t r = readAt(logFd, out, n, offset + skip);
        if (r < 0)
            raise("Cannot read", logPath, errno);
        if (std::size_t(r) != n)
            throw StorageError("The log " + logPath.string() + " is shorter than expected");
    }

    // Fills out with bytes [off, off + n) of the file as stored on disk, zero past `valid`.
    void readDisk(const FileState &f, std::uint64_t off, std::byte *out, std::size_t n,
                  std::uint64_t valid) const
    {
        std::size_t fromDisk = off < valid ? std::size_t(std::min<std::uint64_t>(n, valid - off)) : 0;
        if (fromDisk > 0) {
            const ssize_t r = readAt(f.fd, out, fromDisk, off);
            if (r < 0)
                raise("Cannot read", f.path, errno);
            if (std::size_t(r) != fromDisk)
                throw StorageError("The file " + f.path.string() + " is shorter than expected");
        }
        std::memset(out + fromDisk, 0, n - fromDisk);
    }

    // Bytes [skip, skip + n) of a page whose transaction version the file itself holds.
    void readDirect(const FileState &f, std::uint64_t page, std::size_t skip, std::byte *out, std::size_t n) const
    {
        readDisk(f, page * kPage + skip, out, n, std::numeric_limits<std::uint64_t>::max());
    }

    // The committed image of a page as this log generation holds it (the base of a delta);
    // false when the log does not hold it.
    bool readLogImage(const FileState &f, std::uint64_t page, std::byte *out) const
    {
        if (auto held = f.held.find(page); held != f.held.end())
            std::memcpy(out, held->second.get(), kPage);
        else if (const std::uint64_t offset = f.committed.find(page))
            readLogPage(offset, out, 0, kPage);
        else
            return false;
        return true;
    }

    // Bytes [skip, skip + n) of one page as the committed state shows it to the current
    // transaction (committed content at or past txnBaseValid hidden).
    void readCommittedPage(const FileState &f, std::uint64_t page, std::size_t skip, std::byte *out,
                           std::size_t n) const
    {
        const std::uint64_t off = page * kPage + skip;
        if (auto held = f.held.find(page); held != f.held.end()) {
            const std::uint64_t visible = f.txnBaseValid > off ? f.txnBaseValid - off : 0;
            const std::size_t fromMemory = std::size_t(std::min<std::uint64_t>(n, visible));
            std::memcpy(out, held->second.get() + skip, fromMemory);
            std::memset(out + fromMemory, 0, n - fromMemory);
        } else if (const std::uint64_t logOffset = f.committed.find(page)) {
            const std::uint64_t visible = f.txnBaseValid > off ? f.txnBaseValid - off : 0;
            const std::size_t fromLog = std::size_t(std::min<std::uint64_t>(n, visible));
            if (fromLog > 0)
                readLogPage(logOffset, out, skip, fromLog);
            std::memset(out + fromLog, 0, n - fromLog);
        } else {
            readDisk(f, off, out, n, std::min(f.baseValid, f.txnBaseValid));
        }
    }

    void read(const FileState &f, std::uint64_t offset, std::span<std::byte> out) const
    {
        if (offset > f.txnSize || out.size() > f.txnSize - offset)
            throw StorageError("Cannot read " + f.path.string() + ": " + std::to_string(out.size())
                               + " bytes at offset " + std::to_string(offset)
                               + " pass the end of the file (" + std::to_string(f.txnSize)
                               + " bytes)");
        if (out.empty())
            return;
        if (f.dirty.empty() && f.spilled.empty() && f.committed.empty() && f.held.empty() && f.onDisk.empty()) {
            readDisk(f, offset, out.data(), out.size(), std::min(f.baseValid, f.txnBaseValid));
            return;
        }
        // Walk the pages, gathering neighbouring pages that come from the file itself
        // into one read.
        const std::uint64_t end = offset + out.size();
        std::uint64_t runStart = 0;
        std::size_t runLength = 0;
        std::byte *runOut = nullptr;
        const auto flush = [&] {
            if (runLength > 0)
                readDisk(f, runStart, runOut, runLength, std::min(f.baseValid, f.txnBaseValid));
            runLength = 0;
        };
        for (std::uint64_t pos = offset; pos < end;) {
            const std::uint64_t page = pos / kPage;
            const std::size_t skip = std::size_t(pos % kPage);
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kPage - skip, end - pos));
            std::byte *dst = out.data() + (pos - offset);
            if (auto it = f.dirty.find(page); it != f.dirty.end()) {
                flush();
                if (it->second.mem)
                    std::memcpy(dst, it->second.mem.get() + skip, n);
                else if (it->second.logOffset != 0)
                    readLogPage(it->second.logOffset, dst, skip, n);
                else
                    readCommittedPage(f, page, skip, dst, n);
            } else if (const std::uint64_t spilled = f.spilled.find(page)) {
                flush();
                readLogPage(spilled, dst, skip, n);
            } else if (f.onDisk.contains(page)) {
                flush();
                readDirect(f, page, skip, dst, n);
            } else if (f.inLog(page)) {
                flush();
                readCommittedPage(f, page, skip, dst, n);
            } else {
                if (runLength == 0) {
                    runStart = pos;
                    runOut = dst;
                }
                runLength += n;
            }
            pos += n;
        }
        flush();
    }

    std::uint64_t currentEpoch() const { return savepoints.empty() ? 0 : savepoints.back().id; }

    void requireWritable(const FileState &f) const
    {
        if (readOnly || !f.writable)
            throw StorageError("Cannot change " + f.path.string() + ": it is read-only");
        if (depth == 0)
            throw StorageError("Cannot change " + f.path.string() + " outside a transaction");
        if (doomed)
            throw StorageError("Cannot change " + f.path.string()
                               + ": the transaction was rolled back at an inner level");
    }

    void noteSizeUndo(FileState &f, FileId id)
    {
        if (savepoints.empty() || f.sizeEpoch == currentEpoch())
            return;
        Undo u;
        u.kind = Undo::Kind::Size;
        u.file = id;
        u.size = f.txnSize;
        u.baseValid = f.txnBaseValid;
        u.sizeEpoch = f.sizeEpoch;
        undo.push_back(std::move(u));
        f.sizeEpoch = currentEpoch();
    }

    // Records how a page looked before its first change after the newest savepoint.
    // When the caller is about to overwrite the whole page (`whole`), the undo record
    // takes the current image itself and the page gets a fresh buffer, which spares
    // copying the image; statements in a large transaction rewrite many whole pages.
    // Everything that can fail happens before anything changes.
    void notePageUndo(FileId id, std::uint64_t page, PageRef *current, bool whole)
    {
        if (savepoints.empty() || (current && current->epoch == currentEpoch()))
            return;
        PageBuffer spare;
        if (current && current->mem)
            spare = newBuffer();
        Undo &u = undo.emplace_back();
        u.kind = Undo::Kind::Page;
        u.file = id;
        u.page = page;
        if (current) {
            u.hadPage = true;
            u.prior.logOffset = current->logOffset;
            u.prior.epoch = current->epoch;
            if (current->mem) {
                if (whole) {
                    u.prior.mem = std::move(current->mem);
                    current->mem = std::move(spare);
                } else {
                    std::memcpy(spare.get(), current->mem.get(), kPage);
                    u.prior.mem = std::move(spare);
                }
            }
            current->epoch = currentEpoch();
        }
    }

    // The page's image in memory, ready to change; `whole` skips loading its content.
    std::byte *pageForWrite(FileState &f, FileId id, std::uint64_t page, bool whole)
    {
        if (auto it = f.dirty.find(page); it != f.dirty.end()) {
            PageRef &ref = it->second;
            notePageUndo(id, page, &ref, whole);
            if (!ref.mem) {
                PageBuffer buf = newBuffer();
                if (!whole && ref.logOffset != 0)
                    readLogPage(ref.logOffset, buf.get(), 0, kPage);
                else if (!whole)
                    readCommittedPage(f, page, 0, buf.get(), kPage);
                ref.mem = std::move(buf);
            }
            return ref.mem.get();
        }
        PageBuffer buf = newBuffer();
        const std::uint64_t spilled = f.spilled.find(page);
        PageRef ref;
        const bool onDisk = f.onDisk.contains(page);
        if (onDisk) {
            // The file's bytes will be overwritten by a later move out of memory, so an
            // undo record keeps its own copy of them.
            if (savepoints.empty()) {
                if (!whole)
                    readDirect(f, page, 0, buf.get(), kPage);
            } else {
                PageRef earlier;
                earlier.mem = newBuffer();
                readDirect(f, page, 0, earlier.mem.get(), kPage);
                if (!whole)
                    std::memcpy(buf.get(), earlier.mem.get(), kPage);
                notePageUndo(id, page, &earlier, true);
            }
        } else {
            if (!whole && spilled != 0)
                readLogPage(spilled, buf.get(), 0, kPage);
            else if (!whole)
                readCommittedPage(f, page, 0, buf.get(), kPage);
            if (spilled != 0) {
                // The undo record keeps the spilled frame as the page's earlier version.
                PageRef earlier;
                earlier.logOffset = spilled;
                earlier.epoch = 0;
                notePageUndo(id, page, &earlier, whole);
            } else {
                notePageUndo(id, page, nullptr, whole);
            }
        }
        ref.mem = std::move(buf);
        ref.epoch = currentEpoch();
        std::byte *image = f.insertDirty(page, std::move(ref)).mem.get();
        // (The transaction's version in `dirty` comes first should this fail.)
        if (onDisk)
            f.onDisk.erase(page, page + 1);
        return image;
    }

    void write(FileId id, std::uint64_t offset, std::span<const std::byte> data)
    {
        FileState &f = file(id);
        requireWritable(f);
        if (data.empty())
            return;
        const std::uint64_t maxSize = std::uint64_t(std::numeric_limits<off_t>::max());
        if (offset > maxSize || data.size() > maxSize - offset)
            throw StorageError("Cannot write " + f.path.string() + ": offset "
                               + std::to_string(offset) + " is out of range");
        const std::uint64_t end = offset + data.size();
        for (std::uint64_t pos = offset; pos < end;) {
            const std::uint64_t page = pos / kPage;
            const std::size_t skip = std::size_t(pos % kPage);
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kPage - skip, end - pos));
            std::byte *image = pageForWrite(f, id, page, n == kPage);
            std::memcpy(image + skip, data.data() + (pos - offset), n);
            pos += n;
        }
        if (end > f.txnSize) {
            noteSizeUndo(f, id);
            f.txnSize = end;
        }
        f.touched = true;
        if (memBytes > memoryLimit)
            spill();
    }

    void truncate(FileId id, std::uint64_t size)
    {
        FileState &f = file(id);
        requireWritable(f);
        if (size > std::uint64_t(std::numeric_limits<off_t>::max()))
            throw StorageError("Cannot resize " + f.path.string() + " to " + std::to_string(size)
                               + " bytes: out of range");
        if (size == f.txnSize)
            return;
        if (size < f.txnSize) {
            if (size % kPage != 0) {
                std::byte *image = pageForWrite(f, id, size / kPage, false);
                std::memset(image + size % kPage, 0, kPage - size % kPage);
            }
            std::vector<std::uint64_t> dropped;
            for (const auto &[page, ref] : f.dirty) {
                if (page * kPage >= size)
                    dropped.push_back(page);
            }
            for (std::uint64_t page : dropped) {
                auto it = f.dirty.find(page);
                if (!savepoints.empty() && it->second.epoch != currentEpoch()) {
                    Undo u;
                    u.file = id;
                    u.page = page;
                    u.hadPage = true;
                    u.prior = std::move(it->second);
                    undo.push_back(std::move(u));
                }
                f.dirty.erase(it);
            }
            if (!f.spilled.empty()) {
                const std::uint64_t first = pagesBelow(size);
                if (!savepoints.empty()) {
                    Undo u;
                    u.kind = Undo::Kind::Spilled;
                    u.file = id;
                    f.spilled.forEachRun([&](std::uint64_t page, PageRuns::Run run) {
                        if (page < first) {
                            run.offset = run.at(first - page);
                            run.count -= first - page;
                            page = first;
                        }
                        u.runs.emplace_back(page, run);
                    }, first);
                    undo.push_back(std::move(u));
                }
                f.spilled.eraseFrom(first);
            }
            dropDirect(f, id, pagesBelow(size));
            noteSizeUndo(f, id);
            f.txnBaseValid = std::min(f.txnBaseValid, size);
            // Cut below the committed size, the file no longer holds exactly its committed
            // bytes below the direct pages; the rest of the transaction goes to the log.
            if (size < f.committedSize) {
                f.directDecided = true;
                f.directPage = kNoDirectPage;
            }
        } else {
            noteSizeUndo(f, id);
        }
        f.txnSize = size;
        f.touched = true;
    }

    // Forgets the direct pages from `first` on; a savepoint gets a copy of their bytes,
    // since the file's are overwritten when the pages are written again.
    void dropDirect(FileState &f, FileId id, std::uint64_t first)
    {
        if (f.onDisk.empty())
            return;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped;
        f.onDisk.forEachRun([&](std::uint64_t from, std::uint64_t end) {
            if (end > first)
                dropped.emplace_back(std::max(from, first), end);
        });
        if (dropped.empty())
            return;
        if (!savepoints.empty()) {
            for (const auto &[from, end] : dropped) {
                for (std::uint64_t page = from; page < end; ++page) {
                    Undo u;
                    u.file = id;
                    u.page = page;
                    u.hadPage = true;
                    u.prior.mem = newBuffer();
                    readDirect(f, page, 0, u.prior.mem.get(), kPage);
                    undo.push_back(std::move(u));
                    f.onDisk.erase(page, page + 1);
                    if (memBytes > memoryLimit)
                        spill();
                }
            }
        }
        f.onDisk.erase(first, std::numeric_limits<std::uint64_t>::max());
    }

    // Moves every page image the transaction holds in memory (its own and savepoint
    // copies) to the log as uncommitted frames. Frames only become part of the committed
    // state through a commit frame, which the commit places after fixing up any page
    // whose newest frame no longer shows the transaction's version. The transaction's
    // own pages leave `dirty` for the file's spilled runs, so what a large transaction
    // keeps per page does not grow with it.
    void spill()
    {
        struct Moved
        {
            PageRef *ref;  // null for the transaction's own version of the page
            FileId file;
            std::uint64_t page;
            std::size_t imagePos;
        };
        std::vector<Moved> moved;
        std::vector<std::byte> &buf = frameBuffer(memBytes / kPage * kFrameOverhead);
        FrameWriter writer(buf, salt, chain, memBytes / kPage);
        for (Undo &u : undo) {
            if (u.kind == Undo::Kind::Page && u.prior.mem) {
                const std::size_t pos = writer.addPage(file(u.file).name, u.page, u.prior.mem.get());
                moved.push_back({&u.prior, u.file, u.page, pos});
            }
        }
        // Pages for the files themselves, per file in page order.
        // The images stay in `dirty` until they are written.
        std::vector<std::pair<FileId, std::vector<std::pair<std::uint64_t, const std::byte *>>>> direct;
        std::vector<FileId> newlyDirect;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!files[i])
                continue;
            FileState &f = *files[i];
            const auto pages = inPageOrder(f.dirty);
            bool startsDirect = false;
            if (!f.directDecided && !pages.empty() && pages.back().first >= pagesBelow(f.committedSize)
                && pages.back().second->mem) {
                f.directDecided = true;
                if (f.mayWriteDirect() && !spilledPast(FileId(i), pagesBelow(f.committedSize))) {
                    writer.addExtent(f.name, f.committedSize);
                    newlyDirect.push_back(FileId(i));
                    startsDirect = true;
                }
            }
            const bool toFile = f.direct() || startsDirect;
            const std::uint64_t firstDirect = toFile ? pagesBelow(f.committedSize) : kNoDirectPage;
            std::vector<std::pair<std::uint64_t, const std::byte *>> own;
            for (const auto &[page, ref] : pages) {
                if (!ref->mem)
                    continue;
                if (page >= firstDirect) {
                    own.emplace_back(page, ref->mem.get());
                } else {
                    const std::size_t pos = writer.addPage(f.name, page, ref->mem.get());
                    moved.push_back({nullptr, FileId(i), page, pos});
                }
            }
            if (!own.empty())
                direct.emplace_back(FileId(i), std::move(own));
        }
        if (moved.empty() && newlyDirect.empty() && direct.empty())
            return;
        if (writer.size() > 0)
            appendToLog(writer);
        // The committed sizes are on the disk before any page past them is.
        if (!newlyDirect.empty() && !syncData(logFd))
            raise("Cannot flush", logPath, errno);
        // Neighbouring pages whose images follow each other at one distance go into the
        // runs as one run instead of one map update per page.
        RunGroup latest, spilledRun;
        for (const Moved &m : moved) {
            const std::uint64_t offset = logEnd + m.imagePos;
            FileState &f = *files[std::size_t(m.file)];
            latest.add(f.latest, m.file, m.page, offset);
            if (m.ref) {
                m.ref->logOffset = offset;
                m.ref->mem.reset();
            } else {
                spilledRun.add(f.spilled, m.file, m.page, offset);
                f.dropDirty(f.dirty.find(m.page));
            }
        }
        latest.flush();
        spilledRun.flush();
        logEnd += writer.size();
        chain = writer.chain();
        for (FileId id : newlyDirect) {
            FileState &f = *files[std::size_t(id)];
            f.extentLogged = true;
            f.directPage = pagesBelow(f.committedSize);
        }
        for (auto &[id, pages] : direct) {
            FileState &f = *files[std::size_t(id)];
            writeDirect(f, pages);
            for (const auto &[page, image] : pages)
                f.dropDirty(f.dirty.find(page));
            for (std::size_t i = 0; i < pages.size();) {
                std::size_t j = i + 1;
                while (j < pages.size() && pages[j].first == pages[j - 1].first + 1)
                    ++j;
                f.onDisk.insert(pages[i].first, pages[j - 1].first + 1);
                i = j;
            }
        }
    }

    // Whether a page from `first` on has a version in the log's spilled runs, now or
    // after a savepoint rollback. Such a file keeps using the log: its spilled runs
    // would hide direct pages, and the commit would not carry them into the file.
    bool spilledPast(FileId id, std::uint64_t first) const
    {
        const FileState &f = *files[std::size_t(id)];
        bool found = false;
        f.spilled.forEachRun([&](std::uint64_t page, const PageRuns::Run &run) {
            found = found || page + run.count > first;
        }, first);
        for (const Undo &u : undo) {
            if (u.kind != Undo::Kind::Spilled || u.file != id)
                continue;
            for (const auto &[page, run] : u.runs)
                found = found || page + run.count > first;
        }
        return found;
    }

    // Writes page images into the file at their places, neighbouring pages with one
    // write. `pages` is in page order; null images stand for zero pages.
    void writeDirect(FileState &f, const std::vector<std::pair<std::uint64_t, const std::byte *>> &pages)
    {
        static const std::byte zeros[kPage] = {};
        constexpr std::size_t kPagesPerWrite = 256;
        std::vector<iovec> iov;
        iov.reserve(kPagesPerWrite);
        for (std::size_t i = 0; i < pages.size();) {
            std::size_t j = i;
            iov.clear();
            while (j < pages.size() && j - i < kPagesPerWrite
                   && (j == i || pages[j].first == pages[j - 1].first + 1)) {
                const std::byte *image = pages[j].second ? pages[j].second : zeros;
                iov.push_back({const_cast<std::byte *>(image), kPage});
                ++j;
            }
            const std::uint64_t first = pages[i].first;
            const std::uint64_t end = pages[j - 1].first + 1;
            // Recorded first: after a failure the file may hold some of them.
            f.diskWritten.insert(first, end);
            if (!writeGatheredAt(f.fd, iov.data(), iov.size(), first * kPage))
                raise("Cannot write", f.path, errno);
            f.diskSize = std::max(f.diskSize, end * kPage);
            i = j;
        }
    }

    // Pages given to one file's runs in turn, gathered while each continues the last.
    struct RunGroup
    {
        PageRuns *runs = nullptr;
        FileId file = 0;
        std::uint64_t first = 0;
        PageRuns::Run run;

        void add(PageRuns &to, FileId id, std::uint64_t page, std::uint64_t offset)
        {
            if (runs == &to && file == id && page == first + run.count && offset > run.offset
                && (run.count == 1 || offset == run.at(run.count))) {
                if (run.count == 1)
                    run.stride = offset - run.offset;
                ++run.count;
                return;
            }
            flush();
            runs = &to;
            file = id;
            first = page;
            run = {1, offset, 0};
        }

        void flush()
        {
            if (runs && run.count > 0)
                runs->setRun(first, run);
            runs = nullptr;
            run = {};
        }
    };

    // The log frame that holds the transaction's version of a page (0: the committed
    // state), for a page without an image in memory.
    static std::uint64_t versionOffset(const FileState &f, std::uint64_t page)
    {
        if (auto it = f.dirty.find(page); it != f.dirty.end())
            return it->second.logOffset;
        return f.spilled.find(page);
    }

    // Whether a page may go into the log as part of a delta: it lies wholly inside the
    // file before and after the transaction, and its committed image is in this log
    // generation. The file never serves as a delta's base: a checkpoint cut short may
    // already have changed it.
    static bool deltaBase(const FileState &f, std::uint64_t page)
    {
        const std::uint64_t end = (page + 1) * kPage;
        return end <= f.committedSize && end <= f.txnBaseValid && end <= f.txnSize && !f.isDirect(page)
            && f.inLog(page);
    }

    // Adds a delta frame for pages[k, e) (consecutive, each with an image in memory and a
    // delta base) when it takes under three quarters of their images; false (nothing
    // added) when not.
    bool addDelta(FrameWriter &writer, FileState &f,
                  const std::vector<std::pair<std::uint64_t, PageRef *>> &pages, std::size_t k, std::size_t e)
    {
        const std::size_t n = (e - k) * kPage;
        const std::byte *base = nullptr;
        const std::byte *now = nullptr;
        const auto held = e - k == 1 ? f.held.find(pages[k].first) : f.held.end();
        if (held != f.held.end()) {
            // One page held in memory (the usual case: a header or a block changed again)
            // is compared where it is.
            base = held->second.get();
            now = pages[k].second->mem.get();
        } else {
            deltaBaseImages.resize(n);
            deltaNewImages.resize(n);
            for (std::size_t j = k; j < e; ++j) {
                readLogImage(f, pages[j].first, deltaBaseImages.data() + (j - k) * kPage);
                std::memcpy(deltaNewImages.data() + (j - k) * kPage, pages[j].second->mem.get(), kPage);
            }
            base = deltaBaseImages.data();
            now = deltaNewImages.data();
        }
        deltaOps.clear();
        if (!encodeDelta(base, now, n, n - n / 4, deltaOps, f.deltaShift))
            return false;
        writer.addDelta(f.name, pages[k].first, std::uint32_t(e - k), deltaOps.data(), deltaOps.size());
        return true;
    }

    // Makes `image` the committed image of a page, kept in memory.
    void hold(FileState &f, std::uint64_t page, PageBuffer image)
    {
        memBytes -= kPage;
        heldBytes += kPage;
        image.get_deleter().counter = &heldBytes;
        f.committed.erase(page);
        f.held.insert_or_assign(page, std::move(image));
    }

    void commitOutermost()
    {
        std::vector<FileId> changed;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const FileState *f = files[i].get();
            if (f && (f->touched || !f->dirty.empty() || !f->latest.empty()))
                changed.push_back(FileId(i));
        }
        if (changed.empty()) {
            endTransaction();
            return;
        }

        // Direct pages still in memory or in the log go into the files, and the files are
        // flushed, before the commit frame makes them part of the committed state. A
        // failure leaves the transaction as it was: its versions are still in `dirty`.
        bool anyDirect = false;
        for (FileId id : changed) {
            FileState &f = *files[std::size_t(id)];
            if (!f.direct())
                continue;
            anyDirect = true;
            writeDirectAtCommit(f);
        }

        // A page whose newest uncommitted frame is not the transaction's version (a
        // savepoint rollback or a truncation after a spill) gets one more frame with the
        // right image.
        struct Fixup
        {
            FileId file;
            std::uint64_t page;
            PageBuffer image;
        };
        std::vector<Fixup> fixups;
        const auto fixup = [&](FileId id, FileState &f, std::uint64_t page, std::uint64_t version) {
            PageBuffer image = newBuffer();
            if (version != 0)
                readLogPage(version, image.get(), 0, kPage);
            else
                readCommittedPage(f, page, 0, image.get(), kPage);
            fixups.push_back({id, page, std::move(image)});
        };
        for (FileId id : changed) {
            FileState &f = *files[std::size_t(id)];
            if (f.latest.empty())
                continue;
            const std::uint64_t end = std::min(pagesBelow(f.txnSize), f.directPage);
            for (const auto &[page, ref] : f.dirty) {
                const std::uint64_t newest = f.latest.find(page);
                if (!ref.mem && page < end && newest != 0 && newest != ref.logOffset)
                    fixup(id, f, page, ref.logOffset);
            }
            // Pages with an entry in `dirty` were seen to above; stretches where the
            // spilled runs match the newest frames are passed over whole.
            f.latest.forEachRun([&](std::uint64_t first, const PageRuns::Run &run) {
                for (std::uint64_t i = 0; i < run.count && first + i < end;) {
                    const std::uint64_t page = first + i;
                    std::uint64_t sFirst = 0;
                    PageRuns::Run sRun;
                    if (f.spilled.runAt(page, sFirst, sRun) && sRun.at(page - sFirst) == run.at(i)) {
                        const std::uint64_t same = std::min(run.count - i, sRun.count - (page - sFirst));
                        if (same == 1 || sRun.stride == run.stride) {
                            i += same;
                            continue;
                        }
                    }
                    if (f.dirty.count(page) == 0)
                        fixup(id, f, page, f.spilled.find(page));
                    ++i;
                }
            });
        }

        std::size_t pages = fixups.size();
        for (FileId id : changed)
            pages += files[std::size_t(id)]->dirty.size();
        std::vector<std::byte> &buf = frameBuffer(pages * kFrameOverhead + 4096);
        FrameWriter writer(buf, salt, chain, pages);
        // Where each image went, from the start of these frames.
        struct Written
        {
            FileId file;
            std::uint64_t page;
            std::size_t pos;
        };
        std::vector<Written> written;
        written.reserve(pages);
        for (const Fixup &fx : fixups)
            written.push_back({fx.file, fx.page,
                               writer.addPage(files[std::size_t(fx.file)]->name, fx.page, fx.image.get())});
        std::vector<FrameWriter::Entry> entries;
        // Pages that went as deltas; their images become held committed images.
        std::vector<std::pair<FileId, std::uint64_t>> asDelta;
        std::size_t heldAfter = heldBytes;
        for (FileId id : changed) {
            FileState &f = *files[std::size_t(id)];
            const auto pages = inPageOrder(f.dirty);
            for (std::size_t k = 0; k < pages.size();) {
                const auto [page, ref] = pages[k];
                if (!ref->mem || f.isDirect(page)) {
                    ++k;
                    continue;
                }
                // A stretch of neighbouring pages changed from images this log holds goes
                // as one delta when that is much smaller than the images themselves.
                std::size_t e = k;
                std::size_t newlyHeld = 0;
                while (e < pages.size() && e - k < kMaxDeltaPages && pages[e].first == page + (e - k)
                       && pages[e].second->mem && deltaBase(f, pages[e].first)) {
                    const std::size_t grows = f.held.count(pages[e].first) == 0 ? 1 : 0;
                    if (heldAfter + (newlyHeld + grows) * kPage > kMaxHeldBytes)
                        break;
                    newlyHeld += grows;
                    ++e;
                }
                if (e > k && addDelta(writer, f, pages, k, e)) {
                    for (std::size_t j = k; j < e; ++j)
                        asDelta.emplace_back(id, pages[j].first);
                    heldAfter += newlyHeld * kPage;
                    k = e;
                    continue;
                }
                for (e = std::max(e, k + 1); k < e; ++k) {
                    const std::uint64_t p = pages[k].first;
                    written.push_back({id, p, writer.addPage(f.name, p, pages[k].second->mem.get())});
                }
            }
            entries.push_back({&f.name, f.txnSize, f.txnBaseValid, f.directPage});
        }
        writer.addCommit(commitSequence + 1, entries);

        appendToLog(writer);
        if (syncMode == SyncMode::Full && !syncData(logFd)) {
            const int err = errno;
            static_cast<void>(resizeFile(logFd, logEnd));
            raise("Cannot flush", logPath, err);
        }

        // Per file, the newest frame of each page: spilled frames first, then this
        // commit's frames, which come later in the log.
        for (FileId id : changed) {
            FileState &f = *files[std::size_t(id)];
            // The commit is durable: what the transaction moved out of memory is found
            // through the newest frames now, and its own map can go before those become
            // the committed state.
            f.spilled.clear();
            for (const Written &w : written) {
                if (w.file == id)
                    f.latest.set(w.page, logEnd + w.pos);
            }
            applyCommit(f, f.txnSize, f.txnBaseValid, f.latest, f.directPage);
            // The file now holds what it should; nothing is left to cut back.
            if (f.direct())
                f.extentLogged = false;
        }
        for (const auto &[id, page] : asDelta) {
            FileState &f = *files[std::size_t(id)];
            hold(f, page, std::move(f.dirty.find(page)->second.mem));
        }
        checkpointSoon = checkpointSoon || anyDirect;
        ++commitSequence;
        logEnd += writer.size();
        commitEnd = logEnd;
        chain = chainAtCommit = writer.chain();
        endTransaction();
    }

    // The transaction's version of every direct page below its size, in the file.
    void writeDirectAtCommit(FileState &f)
    {
        const std::uint64_t end = pagesBelow(f.txnSize);
        std::vector<PageBuffer> fromLog;
        std::vector<std::pair<std::uint64_t, const std::byte *>> images;
        for (const auto &[page, ref] : inPageOrder(f.dirty)) {
            if (page < f.directPage || page >= end)
                continue;
            if (ref->mem) {
                images.emplace_back(page, ref->mem.get());
            } else if (ref->logOffset != 0) {
                PageBuffer buf = newBuffer();
                readLogPage(ref->logOffset, buf.get(), 0, kPage);
                images.emplace_back(page, buf.get());
                fromLog.push_back(std::move(buf));
            } else {
                images.emplace_back(page, nullptr);
            }
        }
        // Pages written before that the transaction no longer has a version of (a
        // savepoint or truncation dropped them) read as zero bytes.
        std::vector<std::pair<std::uint64_t, const std::byte *>> zeros;
        f.diskWritten.forEachRun([&](std::uint64_t first, std::uint64_t stop) {
            for (std::uint64_t page = first; page < std::min(stop, end);) {
                if (const std::uint64_t skip = f.onDisk.endOfRunAt(page)) {
                    page = skip;
                    continue;
                }
                if (f.dirty.count(page) == 0)
                    zeros.emplace_back(page, nullptr);
                ++page;
            }
        });
        images.insert(images.end(), zeros.begin(), zeros.end());
        std::sort(images.begin(), images.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        writeDirect(f, images);
        if (f.diskSize != f.txnSize) {
            if (!resizeFile(f.fd, f.txnSize))
                raise("Cannot resize", f.path, errno);
            f.diskSize = f.txnSize;
        }
        if (!syncData(f.fd))
            raise("Cannot flush", f.path, errno);
    }

    // Forgets the transaction's changes; the committed state is untouched. Pages a
    // transaction wrote into a file past its committed size are cut off first, while
    // the log still records the size to cut back to.
    void discardTransaction()
    {
        std::vector<const FileState *> stillLong;
        for (auto &f : files) {
            if (!f || !f->extentLogged || f->diskSize <= f->committedSize)
                continue;
            if (f->writable && resizeFile(f->fd, f->committedSize)) {
                if (syncMode == SyncMode::Full)
                    static_cast<void>(syncData(f->fd));
                f->diskSize = f->committedSize;
            } else {
                stillLong.push_back(f.get());
            }
        }
        for (auto &f : files) {
            if (f)
                f->resetTransaction();
        }
        undo.clear();
        savepoints.clear();
        if (logEnd != commitEnd) {
            // A failed truncation leaves frames that no commit frame follows: harmless.
            static_cast<void>(resizeFile(logFd, commitEnd));
            logEnd = commitEnd;
            chain = chainAtCommit;
        }
        if (!stillLong.empty())
            keepExtents(stillLong);
    }

    // A file that could not be cut back keeps pages past its committed size. The next
    // transaction's frames overwrite the extent frame that tells recovery to cut them
    // off, so a fresh one for each such file goes behind the last commit and stays there
    // until a checkpoint (which cuts the file itself) empties the log. Best effort: this
    // runs while rolling back, which does not fail.
    void keepExtents(const std::vector<const FileState *> &stillLong) noexcept
    {
        try {
            std::vector<std::byte> buf;
            FrameWriter writer(buf, salt, chain, 0);
            for (const FileState *f : stillLong)
                writer.addExtent(f->name, f->committedSize);
            if (!writer.writeTo(logFd, logEnd) || !syncData(logFd)) {
                static_cast<void>(resizeFile(logFd, logEnd));
                return;
            }
            logEnd += writer.size();
            commitEnd = logEnd;
            chain = chainAtCommit = writer.chain();
        } catch (...) {
        }
    }

    void endTransaction()
    {
        discardTransaction();
        depth = 0;
        doomed = false;
        sparePages.trim(kMaxSparePages);
    }

    void beginOutermost()
    {
        sparePages.allow(memoryLimit / kPage + kMaxSparePages);
    }

    void rollbackTo(Savepoint point)
    {
        auto mark = std::find_if(savepoints.begin(), savepoints.end(),
                                 [&](const SavepointMark &m) { return m.id == point; });
        if (mark == savepoints.end())
            throw StorageError("Unknown savepoint " + std::to_string(point) + " in "
                               + folder.string());
        while (undo.size() > mark->undoSize) {
            Undo u = std::move(undo.back());
            undo.pop_back();
            FileState &f = *files[std::size_t(u.file)];
            if (u.kind == Undo::Kind::Size) {
                f.txnSize = u.size;
                f.txnBaseValid = u.baseValid;
                f.sizeEpoch = u.sizeEpoch;
            } else if (u.kind == Undo::Kind::Spilled) {
                for (const auto &[first, run] : u.runs)
                    f.spilled.setRun(first, run);
            } else if (u.hadPage) {
                f.dirty[u.page] = std::move(u.prior);
                f.onDisk.erase(u.page, u.page + 1);
            } else {
                // The page had no version of the transaction's: whatever a spill since
                // made of it goes too.
                f.dirty.erase(u.page);
                f.spilled.erase(u.page);
                f.onDisk.erase(u.page, u.page + 1);
            }
        }
        savepoints.erase(mark + 1, savepoints.end());
    }

    void releaseSavepoint(Savepoint point)
    {
        auto mark = std::find_if(savepoints.begin(), savepoints.end(),
                                 [&](const SavepointMark &m) { return m.id == point; });
        if (mark == savepoints.end())
            throw StorageError("Unknown savepoint " + std::to_string(point) + " in "
                               + folder.string());
        savepoints.erase(mark, savepoints.end());
        if (savepoints.empty())
            undo.clear();
    }

    // Copies the committed state into the files and empties the log. A crash at any
    // point leaves the log intact until every file is flushed, so the next open simply
    // redoes the copy.
    void doCheckpoint(bool keepLogFile = false)
    {
        bool pending = commitEnd > kLogHeaderSize;
        for (const auto &f : files)
            pending = pending || (f && f->needsCheckpoint());
        if (!pending) {
            // Frames of earlier generations a kept file still carries are dead weight;
            // dropping them needs no flush, since none of them can ever validate.
            if (!keepLogFile && logEnd == kLogHeaderSize)
                static_cast<void>(resizeFile(logFd, kLogHeaderSize));
            return;
        }
        if (!syncData(logFd))
            raise("Cannot flush", logPath, errno);

        std::vector<std::byte> run;
        std::vector<std::byte> scratch;
        std::vector<LogCopy> copies;
        for (const auto &fp : files) {
            if (!fp)
                continue;
            FileState &f = *fp;
            if (!f.needsCheckpoint())
                continue;
            if (f.diskSize > f.baseValid) {
                if (::ftruncate(f.fd, off_t(f.baseValid)) != 0)
                    raise("Cannot truncate", f.path, errno);
                f.diskSize = f.baseValid;
            }
            // Up to 256 neighbouring pages at a time go to the file with one write.
            constexpr std::size_t kPagesPerWrite = 256;
            std::vector<std::pair<std::uint64_t, std::uint64_t>> pages;
            pages.reserve(kPagesPerWrite);
            const auto writePages = [&] {
                if (pages.empty())
                    return;
                const std::uint64_t start = pages.front().first * kPage;
                const std::uint64_t stop = std::min(pages.back().first * kPage + kPage, f.committedSize);
                run.resize(std::size_t(stop - start));
                copies.clear();
                for (const auto &[page, offset] : pages) {
                    const std::size_t at = std::size_t(page * kPage - start);
                    const std::size_t n = std::min<std::size_t>(kPage, run.size() - at);
                    if (offset == kHeldImage)
                        std::memcpy(run.data() + at, f.held.at(page).get(), n);
                    else
                        copies.push_back({offset, run.data() + at, n});
                }
                readLogPages(copies, scratch);
                if (!writeAt(f.fd, run.data(), run.size(), start))
                    raise("Cannot write", f.path, errno);
                f.diskSize = std::max(f.diskSize, stop);
                pages.clear();
            };
            const std::uint64_t end = pagesBelow(f.committedSize);
            const auto add = [&](std::uint64_t page, std::uint64_t offset) {
                if (!pages.empty() && (pages.size() == kPagesPerWrite || pages.back().first + 1 != page))
                    writePages();
                pages.emplace_back(page, offset);
            };
            // Held images and log images in page order (no page has both).
            std::vector<std::uint64_t> heldPages;
            heldPages.reserve(f.held.size());
            for (const auto &entry : f.held)
                heldPages.push_back(entry.first);
            std::sort(heldPages.begin(), heldPages.end());
            auto held = heldPages.begin();
            const auto addHeldBelow = [&](std::uint64_t page) {
                for (; held != heldPages.end() && *held < page; ++held) {
                    if (*held < end)
                        add(*held, kHeldImage);
                }
            };
            f.committed.forEachRun([&](std::uint64_t first, const PageRuns::Run &r) {
                for (std::uint64_t i = 0; i < r.count && first + i < end; ++i) {
                    addHeldBelow(first + i);
                    add(first + i, r.at(i));
                }
            });
            addHeldBelow(std::numeric_limits<std::uint64_t>::max());
            writePages();
            if (f.diskSize != f.committedSize) {
                if (::ftruncate(f.fd, off_t(f.committedSize)) != 0)
                    raise("Cannot resize", f.path, errno);
                f.diskSize = f.committedSize;
            }
            if (!syncData(f.fd))
                raise("Cannot flush", f.path, errno);
        }
        resetLog(keepLogFile);
        checkpointSoon = false;
        for (auto &f : files) {
            if (!f)
                continue;
            f->committed.clear();
            f->held.clear();
            f->logged = false;
            f->baseValid = f->committedSize;
            f->resetTransaction();
        }
    }

    void autoCheckpoint()
    {
        if (readOnly || depth > 0 || (logEnd <= checkpointLimit && !checkpointSoon))
            return;
        // The commit is already durable; a failed copy leaves everything readable through
        // the log and is retried after the next commit. A log that grew well past the
        // limit (a large transaction) is cut back to its header, so the disk does not
        // keep holding the transaction's size twice; one near the limit keeps its length,
        // since overwriting blocks the file has is cheaper than allocating them again.
        try {
            doCheckpoint(logEnd <= checkpointLimit * kKeptLogFactor && !checkpointSoon);
        } catch (const StorageError &) {
        }
    }
};

Pager::Pager(const std::filesystem::path &folder, SyncMode mode)
    : Pager(folder, mode, OpenMode::Normal)
{
}

Pager::Pager(const std::filesystem::path &folder, SyncMode mode, OpenMode openMode)
    : d(std::make_unique<Impl>())
{
    d->open(folder, mode, openMode);
}

Pager::~Pager()
{
    try {
        if (d->depth > 0)
            d->endTransaction();
        if (!d->readOnly)
            d->doCheckpoint();
    } catch (...) {
    }
}

const std::filesystem::path &Pager::folder() const { return d->folder; }

bool Pager::readOnly() const { return d->readOnly; }
const Pager::RecoveryReport &Pager::recovery() const { return d->recovery; }

Pager::LogInspection Pager::inspectLog(const std::filesystem::path &logFile)
{
    LogInspection result;
    const int fd = ::open(logFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return result;
        raise("Cannot open", logFile, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        raise("Cannot examine", logFile, errno);
    const std::uint64_t size = std::uint64_t(st.st_size);
    LogReader reader(fd, size);
    std::byte header[kLogHeaderSize];
    if (!reader.read(0, kLogHeaderSize, header, logFile)
        || std::memcmp(header, kLogMagic.data(), kLogMagic.size()) != 0)
        return result;
    const std::uint32_t version = get32(header + 8);
    const ChecksumFn sumOf = checksumOf(version);
    if (!sumOf || get32(header + 12) != kPage || get64(header + 24) != sumOf(header, 24, 0))
        return result;
    const LogScan scan = scanLog(reader, size, header, sumOf, logFile,
        [version](std::uint32_t kind, std::uint32_t count, std::uint64_t, std::uint64_t, const std::byte *body,
           std::size_t bodyLength) {
            std::vector<CommitEntry> entries;
            std::string name;
            std::uint64_t committedSize = 0;
            if (kind == kExtentFrame)
                return parseExtent(body, bodyLength, name, committedSize);
            return kind != kCommitFrame || parseCommit(version, body, bodyLength, count, entries);
        });
    result.commits = scan.commits;
    result.unreplayedCommits = scan.unreplayedCommits;
    return result;
}

std::filesystem::path Pager::logFile(const std::filesystem::path &folder) { return folder / kLogName; }

std::vector<std::filesystem::path> Pager::keptLogs(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kDamagedLogPrefix) && name.ends_with(kDamagedLogSuffix) && entry.is_regular_file(ec))
            kept.push_back(entry.path());
    }
    // By name, which starts with the date and time the copy was made.
    std::sort(kept.begin(), kept.end());
    return kept;
}

SyncMode Pager::syncMode() const { return d->syncMode; }

void Pager::setSyncMode(SyncMode mode) { d->syncMode = mode; }

Pager::FileId Pager::openFile(const std::string &name)
{
    if (auto it = d->byName.find(name); it != d->byName.end())
        return it->second;
    const std::filesystem::path path = d->pathOf(name);
    if (!validName(name))
        throw StorageError("Cannot open " + path.string() + ": not a plain file name of the folder");
    auto f = std::make_unique<FileState>();
    f->name = name;
    f->path = path;
    f->registered = true;
    f->writable = !d->readOnly;
    f->fd = ::openat(d->dirFd, name.c_str(), (d->readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (f->fd < 0 && !d->readOnly && isReadOnlyError(errno)) {
        f->writable = false;
        f->fd = ::openat(d->dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (f->fd < 0)
        raise("Cannot open", path, errno);
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) {
        const int err = errno;
        ::close(f->fd);
        raise("Cannot examine", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(f->fd);
        throw StorageError("Cannot open " + path.string() + ": not a regular file");
    }
    f->diskSize = f->committedSize = f->baseValid = std::uint64_t(st.st_size);
    f->resetTransaction();
    const FileId id = FileId(d->files.size());
    d->files.push_back(std::move(f));
    d->byName[name] = id;
    return id;
}

void Pager::closeFile(FileId file)
{
    FileState &f = d->file(file);
    if (d->depth > 0)
        throw StorageError("Cannot close " + f.path.string() + " while a transaction is open");
    if (f.logged || f.needsCheckpoint())
        d->doCheckpoint();
    d->byName.erase(f.name);
    d->files[std::size_t(file)].reset();
}

std::string Pager::fileName(FileId file) const { return d->file(file).name; }

std::uint64_t Pager::fileSize(FileId file) const { return d->file(file).txnSize; }

void Pager::read(FileId file, std::uint64_t offset, std::span<std::byte> out) const
{
    d->read(d->file(file), offset, out);
}

void Pager::write(FileId file, std::uint64_t offset, std::span<const std::byte> data)
{
    d->write(file, offset, data);
}

void Pager::truncate(FileId file, std::uint64_t size) { d->truncate(file, size); }

void Pager::begin()
{
    if (d->depth == 0)
        d->beginOutermost();
    ++d->depth;
}

void Pager::commit()
{
    if (d->depth == 0)
        throw StorageError("Cannot commit in " + d->folder.string() + ": no transaction is open");
    if (d->doomed)
        throw StorageError("Cannot commit in " + d->folder.string()
                           + ": the transaction was rolled back at an inner level");
    if (d->depth > 1) {
        --d->depth;
        return;
    }
    if (d->observer)
        d->observer->beforeCommit();
    d->commitOutermost();
    d->autoCheckpoint();
}

void Pager::rollback()
{
    if (d->depth == 0)
        throw StorageError("Cannot roll back in " + d->folder.string()
                           + ": no transaction is open");
    d->discardTransaction();
    --d->depth;
    d->doomed = d->depth > 0;
    if (d->observer)
        d->observer->rolledBack();
    if (d->depth == 0)
        d->sparePages.trim(kMaxSparePages);
}

bool Pager::inTransaction() const { return d->depth > 0; }

int Pager::transactionDepth() const { return d->depth; }

Pager::Savepoint Pager::savepoint()
{
    if (d->depth == 0)
        throw StorageError("Cannot take a savepoint in " + d->folder.string()
                           + ": no transaction is open");
    if (d->doomed)
        throw StorageError("Cannot take a savepoint in " + d->folder.string()
                           + ": the transaction was rolled back at an inner level");
    if (d->observer)
        d->observer->beforeSavepoint();
    const Savepoint id = d->nextSavepoint++;
    d->savepoints.push_back({id, d->undo.size()});
    return id;
}

void Pager::rollbackTo(Savepoint point)
{
    d->rollbackTo(point);
    if (d->observer)
        d->observer->rolledBack();
}

void Pager::releaseSavepoint(Savepoint point) { d->releaseSavepoint(point); }

void Pager::checkpoint()
{
    if (d->depth > 0)
        throw StorageError("Cannot checkpoint " + d->folder.string()
                           + " while a transaction is open");
    if (!d->readOnly)
        d->doCheckpoint();
}

void Pager::setObserver(Observer *observer) { d->observer = observer; }

void Pager::setMemoryLimit(std::size_t bytes) { d->memoryLimit = bytes; }
std::size_t Pager::memoryLimit() const { return d->memoryLimit; }

void Pager::setCheckpointLimit(std::uint64_t bytes) { d->checkpointLimit = bytes; }

} // namespace sw::pdx

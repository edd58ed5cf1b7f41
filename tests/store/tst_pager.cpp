#include "store/paradox/logformat.h"
#include "store/paradox/pager.h"
#include "tests/store/pager_crash_sequence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using sw::pdx::Pager;
using sw::pdx::StorageError;
using PagerAction = std::function<void(Pager &, Pager::FileId)>;
Q_DECLARE_METATYPE(PagerAction)
using DirectScript = std::function<void(Pager &, Pager::FileId, QByteArray &)>;
Q_DECLARE_METATYPE(DirectScript)
Q_DECLARE_METATYPE(sw::pdx::SyncMode)

namespace {

// Name of the log inside a pager's folder. Tests use it to measure, cut, damage or replace the log
// behind the pager's back.
constexpr const char *kLogName = "swtables.wal";

// Deterministic filler that depends on position as well as seed. Since 13 * i repeats modulo 256
// every 256 bytes, blocks at multiples of 256 would be identical without the i / 251 term, and
// data landing at the wrong offset could go unnoticed. With seed 1, byte 0 is 101 and byte 1 is
// 114.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed * 101 + i / 251) & 0xff);
    return bytes;
}

// Creates or wholly replaces a file. A failing check marks the test as failed but returns from
// this helper alone, so the caller carries on.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// An unreadable file gives the nine-byte text "<missing>" rather than an empty array, so that it
// can't pass for an empty file. The kill test also relies on that length differing from 8.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdString()); }

// Reads the file as the pager sees it now, including uncommitted changes of the open transaction,
// which may differ from the bytes on disk.
QByteArray readAll(Pager &pager, Pager::FileId id)
{
    QByteArray out(qsizetype(pager.fileSize(id)), Qt::Uninitialized);
    pager.read(id, 0, std::as_writable_bytes(std::span(out.data(), std::size_t(out.size()))));
    return out;
}

void put(Pager &pager, Pager::FileId id, std::uint64_t offset, const QByteArray &bytes)
{
    pager.write(id, offset, std::as_bytes(std::span(bytes.constData(), std::size_t(bytes.size()))));
}

// Same change on a plain byte array: writing past the end zero-fills the gap.
void put(QByteArray &model, qsizetype offset, const QByteArray &bytes)
{
    // Writing 3 bytes at 5000 into a 1500-byte array first resizes it to 5003, making bytes 1500
    // to 4999 zero. The resize must come before the replace, which then overwrites existing bytes
    // and leaves the length alone.
    if (model.size() < offset + bytes.size())
        model.resize(offset + bytes.size(), '\0');
    model.replace(offset, bytes.size(), bytes);
}

// Copies the folder's files as they are at this instant: what a process killed now
// would leave on disk.
QString snapshot(const QString &folder, QTemporaryDir &into)
{
    // The copy picks up what was written to the files even if it was not yet synced, so it
    // imitates a killed process and not a power loss. QFile::copy does not overwrite, so the
    // target folder must not already hold files of these names. The returned path is valid while
    // the caller keeps the temporary folder alive.
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files))
        QFile::copy(dir.filePath(name), into.filePath(name));
    return into.path();
}

// Returns the message of a StorageError, or an empty string when nothing was thrown, which then
// fails any check for expected text. Other exceptions pass through to the test.
QString errorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const StorageError &e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// In-memory counterpart of the pager for the kill test. applyCommit drives it through these
// methods, so their names and parameters have to match what that function calls.
struct CrashModel
{
    std::vector<std::vector<std::uint8_t>> files;
    // Full copies of the files, one per savepoint. The index into this vector is the savepoint's
    // handle.
    std::vector<std::vector<std::vector<std::uint8_t>>> saved;

    std::uint64_t size(int file) { return files[std::size_t(file)].size(); }
    void write(int file, std::uint64_t offset, const std::vector<std::uint8_t> &bytes)
    {
        auto &f = files[std::size_t(file)];
        // Grows with zeros when the write ends past the end, so a gap reads as zeros, the same
        // rule the pager is held to.
        if (f.size() < offset + bytes.size())
            f.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), f.begin() + std::ptrdiff_t(offset));
    }
    void truncate(int file, std::uint64_t size) { files[std::size_t(file)].resize(size, 0); }
    std::size_t savepoint()
    {
        saved.push_back(files);
        return saved.size() - 1;
    }
    // Keeps the saved copy, so the same point can be rolled back to again.
    void rollbackTo(std::size_t point) { files = saved[point]; }
    // Drops this savepoint and those taken after it while the current contents stay as they are.
    void release(std::size_t point) { saved.resize(point); }
};

// XXH64 written from its published definition, the checksum of logs left by builds
// before the current log format.
std::uint64_t xxh64(const QByteArray &data, std::uint64_t seed)
{
    constexpr std::uint64_t p1 = 11400714785074694791ULL, p2 = 14029467366897019727ULL,
                            p3 = 1609587929392839161ULL, p4 = 9650029242287828579ULL,
                            p5 = 2870177450012600261ULL;
    // The count must lie between 1 and 63: with 0 the right shift would be by 64, which is
    // undefined for a 64-bit value.
    const auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    const auto round = [&](std::uint64_t acc, std::uint64_t in) { return rotl(acc + in * p2, 31) * p1; };
    // Assembles the word from single bytes, lowest first, so the result does not depend on the
    // host's byte order or on alignment.
    const auto u64 = [&](qsizetype at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | std::uint8_t(data[at + i]);
        return v;
    };
    const qsizetype n = data.size();
    qsizetype at = 0;
    std::uint64_t h;
    // Inputs of 32 bytes or more go through four lanes, 8 bytes each per 32-byte stripe, and the
    // rest is handled below. For 47 bytes that is one stripe, one 8-byte word, one 4-byte word and
    // three single bytes.
    if (n >= 32) {
        // Sums and differences wrap modulo 2^64, which the algorithm counts on: with seed 0 the
        // last lane starts at the wrapped value of -p1.
        std::uint64_t v[4] = {seed + p1 + p2, seed + p2, seed, seed - p1};
        for (; at + 32 <= n; at += 32)
            for (int i = 0; i < 4; ++i)
                v[i] = round(v[i], u64(at + 8 * i));
        h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
        for (std::uint64_t lane : v)
            h = (h ^ round(0, lane)) * p1 + p4;
    } else {
        h = seed + p5;
    }
    // Uses the whole input length, not the remaining tail, and has to come before the tail is
    // mixed in.
    h += std::uint64_t(n);
    for (; at + 8 <= n; at += 8)
        h = rotl(h ^ round(0, u64(at)), 27) * p1 + p4;
    // Fewer than 8 bytes are left here, so there is at most one 4-byte word and an if is enough.
    if (at + 4 <= n) {
        std::uint64_t word = 0;
        for (int i = 3; i >= 0; --i)
            word = (word << 8) | std::uint8_t(data[at + i]);
        h = rotl(h ^ (word * p1), 23) * p2 + p3;
        at += 4;
    }
    for (; at < n; ++at)
        h = rotl(h ^ (std::uint8_t(data[at]) * p5), 11) * p1;
    // Final mixing, so that the last bytes taken in affect the whole result. The order of shifts
    // and multiplications is part of the definition.
    h = (h ^ (h >> 33)) * p2;
    h = (h ^ (h >> 29)) * p3;
    return h ^ (h >> 32);
}

// Writes 8 bytes in little-endian order: the value 0x0102 becomes 02 01 followed by six zeros. The
// array must already reach to at + 8.
void setU64(QByteArray &bytes, qsizetype at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

std::uint32_t u32At(const QByteArray &bytes, qsizetype at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(bytes[at + i]);
    return v;
}

// The frames of a log with every commit entry's direct page field (8 bytes after the
// low-water size) left out, as builds before direct pages wrote them. The checksums
// are left for the caller to redo.
QByteArray withoutDirectPages(const QByteArray &log)
{
    QByteArray out = log.left(32);
    qsizetype at = 32;
    while (at + 32 <= log.size()) {
        const std::uint32_t bodyLength = u32At(log, at + 8);
        if (at + 32 + qsizetype(bodyLength) + 8 > log.size())
            break;
        QByteArray header = log.mid(at, 32);
        QByteArray body = log.mid(at + 32, bodyLength);
        if (u32At(log, at) == 2) {
            QByteArray shorter;
            qsizetype e = 0;
            for (std::uint32_t n = u32At(log, at + 4); n > 0; --n) {
                const qsizetype nameLength = qsizetype(u32At(body, e));
                shorter += body.mid(e, 4 + nameLength + 16);
                e += 4 + nameLength + 24;
            }
            body = shorter;
            for (int i = 0; i < 4; ++i)
                header[8 + i] = char(std::uint32_t(body.size()) >> (8 * i));
        }
        out += header + body + QByteArray(8, '\0');
        at += 32 + qsizetype(bodyLength) + 8;
    }
    return out;
}

// The same log as an earlier build wrote it: version 1, every checksum XXH64 chained
// the same way (header bytes 0..23 seed the first frame; frames are a 32-byte header,
// the body whose length is at offset 8, and the checksum).
QByteArray asVersion1Log(QByteArray log)
{
    log = withoutDirectPages(log);
    log[8] = 1;
    log[9] = log[10] = log[11] = 0;
    std::uint64_t running = xxh64(log.left(24), 0);
    setU64(log, 24, running);
    qsizetype at = 32;
    while (at + 32 <= log.size()) {
        std::uint32_t bodyLength = 0;
        for (int i = 3; i >= 0; --i)
            bodyLength = (bodyLength << 8) | std::uint8_t(log[at + 8 + i]);
        const qsizetype checksumAt = at + 32 + qsizetype(bodyLength);
        if (checksumAt + 8 > log.size())
            break;
        running = xxh64(log.mid(at, checksumAt - at), running);
        setU64(log, checksumAt, running);
        at = checksumAt + 8;
    }
    return log;
}


// Runs `body` in a forked child, which ends by killing itself or with _exit(code).
// Returns the child's wait status.
int inChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Makes every later write past `bytes` of a file fail (EFBIG) instead of raising a
// signal, in this process only: a checkpoint that must grow a file fails.
void limitFileSize(rlim_t bytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

constexpr qsizetype kAppendStep = 10007;

// Appends `total` bytes in pieces to the file and the model, so a small memory limit
// moves most of them out of memory. Without a pager only the model changes.
void appendBoth(Pager *pager, Pager::FileId id, QByteArray &model, qsizetype total, int seed)
{
    for (qsizetype done = 0; done < total; done += kAppendStep) {
        const QByteArray chunk = pattern(std::min(kAppendStep, total - done), seed + int(done / kAppendStep));
        if (pager)
            put(*pager, id, std::uint64_t(model.size()), chunk);
        put(model, model.size(), chunk);
    }
}

// The frames of a log: per frame its start, kind and whole length.
struct LogFrame
{
    qsizetype at;
    std::uint32_t kind;
    qsizetype length;
};

std::vector<LogFrame> framesOf(const QByteArray &log)
{
    std::vector<LogFrame> frames;
    qsizetype at = 32;
    while (at + 32 <= log.size()) {
        const qsizetype length = 32 + qsizetype(u32At(log, at + 8)) + 8;
        if (at + length > log.size())
            break;
        frames.push_back({at, u32At(log, at), length});
        at += length;
    }
    return frames;
}

// What the files of the direct-page tests start with: a.db grows in large pieces; b.db
// is changed a little, once far past its end, which a checkpoint under a file size
// limit cannot write.
const QByteArray kOriginalA = pattern(3000, 41), kOriginalB = pattern(2500, 42);
constexpr std::uint64_t kFarPage = 4u << 20;
} // namespace

class TestPager : public QObject
{
    Q_OBJECT
private slots:
    void randomChangesMatchModel_data();
    void randomChangesMatchModel();
    void nestedCommitIsDurableOnlyAtOutermost();
    void rollbackAtDepthDoomsOuterLevels();
    void savepoints();
    void spilledTransaction_data();
    void spilledTransaction();
    void savepointRollbackAfterSpill();
    void largeCommitCutsTheLogBack();
    void oddSizedFilesStayExact_data();
    void oddSizedFilesStayExact();
    void tornLogShowsWholeCommits();
    void damagedLogIsKeptAndCounted();
    void version1LogIsReplayed();
    void closedFileCanBeReplaced();
    void folderIsLockedWhileOpen();
    void readOnlyOpen();
    void errorsNameTheFileAndFault_data();
    void errorsNameTheFileAndFault();
    void killedWriterLeavesOneCommittedState();
    void directPagesMatchModel_data();
    void directPagesMatchModel();
    void killedLargeAppendRecovers_data();
    void killedLargeAppendRecovers();
    void damagedLogAfterDirectCommitCutsTheFiles_data();
    void damagedLogAfterDirectCommitCutsTheFiles();
    void shiftedRecordsGoAsDeltas_data();
    void shiftedRecordsGoAsDeltas();
    void deltasRebuildTheirPages();
};

void TestPager::randomChangesMatchModel_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<qulonglong>("memoryLimit");
    QTest::addColumn<qulonglong>("checkpointLimit");
    QTest::addColumn<sw::pdx::SyncMode>("syncMode");

    // QTest checks the type of each value against its column, so the u and ull suffixes are needed
    // to give quint32 and qulonglong. This row's limits are far above a typical transaction,
    // whereas the rows with 4096 and 1024 bytes are exceeded by single writes of up to 40000
    // bytes.
    QTest::newRow("in memory") << 11u << 32ull * 1024 * 1024 << 64ull * 1024 * 1024
                               << sw::pdx::SyncMode::Normal;
    QTest::newRow("spilling") << 12u << 4096ull << 64ull * 1024 * 1024 << sw::pdx::SyncMode::Normal;
    // A 16 KiB checkpoint limit makes the log flow back into the files often, so later reads and
    // recoveries mix pages from both places.
    QTest::newRow("spilling, frequent checkpoints") << 13u << 4096ull << 16ull * 1024
                                                    << sw::pdx::SyncMode::Normal;
    QTest::newRow("spilling at every write") << 15u << 1024ull << 64ull * 1024 * 1024
                                             << sw::pdx::SyncMode::Normal;
    QTest::newRow("full sync, moderate limits") << 14u << 64ull * 1024 << 256ull * 1024
                                                << sw::pdx::SyncMode::Full;
}

// Drives a Pager with random nested transactions, savepoints, writes, truncations,
// reopenings and checkpoints and compares every file with a plain model after every
// step, including what a crash at that moment would leave (a copy of the folder).
void TestPager::randomChangesMatchModel()
{
    QFETCH(quint32, seed);
    QFETCH(qulonglong, memoryLimit);
    QFETCH(qulonglong, checkpointLimit);
    QFETCH(sw::pdx::SyncMode, syncMode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Initial sizes 0, 1500 and 3001 cover an empty file and files whose last page is only partly
    // filled.
    const QStringList names = {"empty.db", "odd.px", "three.mb"};
    std::vector<QByteArray> committed = {QByteArray(), pattern(1500, 1), pattern(3001, 2)};
    for (int i = 0; i < names.size(); ++i)
        putFile(dir.filePath(names[i]), committed[std::size_t(i)]);

    std::unique_ptr<Pager> pager;
    std::vector<Pager::FileId> ids;
    const auto open = [&] {
        // The old pager has to go first: it holds the lock on the folder, and constructing the new
        // one while it lives would be refused.
        pager.reset();
        pager = std::make_unique<Pager>(fsPath(dir.path()), syncMode);
        pager->setMemoryLimit(memoryLimit);
        pager->setCheckpointLimit(checkpointLimit);
        // File ids belong to one pager, so they are fetched anew after each reopening.
        ids.clear();
        for (const QString &name : names)
            ids.push_back(pager->openFile(name.toStdString()));
    };
    open();

    // The array current follows the open transaction, while committed changes with the outermost
    // commit alone and is what a crash copy must show.
    std::vector<QByteArray> current = committed;
    std::vector<std::pair<Pager::Savepoint, std::vector<QByteArray>>> savepoints;
    int depth = 0;
    // Set once a rollback happened below the outermost level. Until the remaining levels are
    // rolled back too, the pager must refuse writes and commits.
    bool doomed = false;
    // A fixed seed per row makes a failure repeatable. Adding or removing a draw anywhere in the
    // loop changes the steps that follow it.
    QRandomGenerator rng(seed);

    for (int step = 0; step < 700; ++step) {
        const int file = int(rng.bounded(3));
        const Pager::FileId id = ids[std::size_t(file)];
        QByteArray &model = current[std::size_t(file)];
        const int roll = int(rng.bounded(100));
        // Outside a transaction 85 of 100 rolls begin one. The others reopen the pager, run a
        // checkpoint or compare a crash copy, 5 each.
        if (depth == 0) {
            if (roll < 85) {
                pager->begin();
                depth = 1;
            } else if (roll < 90) {
                open();
            } else if (roll < 95) {
                pager->checkpoint();
            } else {
                // Declared before the pager that uses it, so the pager is destroyed and its files
                // are closed before the folder is deleted.
                QTemporaryDir copy;
                Pager recovered(fsPath(snapshot(dir.path(), copy)));
                for (int i = 0; i < names.size(); ++i)
                    QCOMPARE(readAll(recovered, recovered.openFile(names[i].toStdString())),
                             committed[std::size_t(i)]);
            }
        } else if (doomed) {
            if (roll < 30) {
                QVERIFY_THROWS_EXCEPTION(StorageError, put(*pager, id, 0, "x"));
            } else if (roll < 60) {
                QVERIFY_THROWS_EXCEPTION(StorageError, pager->commit());
            } else {
                pager->rollback();
                // Two levels left become one and the transaction stays doomed; one becomes zero
                // and the pager is usable again.
                doomed = --depth > 0;
            }
        } else if (roll < 45) {
            // The offset may lie up to 2999 bytes past the end, which leaves a gap to be filled
            // with zeros. About one write in ten may be up to 40000 bytes long, the others up to
            // 3000.
            const qsizetype offset = rng.bounded(int(model.size()) + 3000);
            const int length = 1 + int(rng.bounded(rng.bounded(10) == 0 ? 40000 : 3000));
            const QByteArray bytes = pattern(length, step);
            put(*pager, id, std::uint64_t(offset), bytes);
            put(model, offset, bytes);
        } else if (roll < 53) {
            // Above 200000 bytes the file is cut to less than 5000, which keeps the run fast.
            // Otherwise the new size may shrink or grow it: a 1500-byte file gets something from 0
            // to 4999.
            const qsizetype size = model.size() > 200000 ? rng.bounded(5000)
                                                         : rng.bounded(int(model.size()) * 2 + 2000);
            pager->truncate(id, std::uint64_t(size));
            model.resize(size, '\0');
        } else if (roll < 59) {
            savepoints.emplace_back(pager->savepoint(), current);
        } else if (roll < 65 && !savepoints.empty()) {
            const std::size_t at = rng.bounded(quint32(savepoints.size()));
            pager->rollbackTo(savepoints[at].first);
            current = savepoints[at].second;
            // Rolling back keeps the target savepoint and discards the later ones: with four
            // savepoints and at = 1, two remain.
            savepoints.resize(at + 1);
        } else if (roll < 68 && !savepoints.empty()) {
            const std::size_t at = rng.bounded(quint32(savepoints.size()));
            pager->releaseSavepoint(savepoints[at].first);
            // Releasing also discards the target itself, and the model's contents stay unchanged
            // because release undoes nothing.
            savepoints.resize(at);
        } else if (roll < 73 && depth < 4) {
            // Rolls 59 to 67 also arrive here while there is no savepoint. At depth 4 they fall
            // through to the commit below, so the depth does not exceed 4.
            pager->begin();
            ++depth;
        } else if (roll < 93) {
            pager->commit();
            // An inner commit leaves the expected crash state alone. Savepoints outlive it as well
            // and are dropped when the outermost level ends.
            if (--depth == 0) {
                committed = current;
                savepoints.clear();
            }
        } else if (roll < 97) {
            pager->rollback();
            // A rollback at any depth undoes the whole transaction, including changes made by the
            // outer levels, so the model returns to the last committed state.
            current = committed;
            savepoints.clear();
            doomed = --depth > 0;
        } else {
            QTemporaryDir copy;
            Pager recovered(fsPath(snapshot(dir.path(), copy)));
            for (int i = 0; i < names.size(); ++i)
                QCOMPARE(readAll(recovered, recovered.openFile(names[i].toStdString())),
                         committed[std::size_t(i)]);
        }
        // Checked after every step, also after refused operations: a write or commit that throws
        // must change neither the depth nor the contents.
        QCOMPARE(pager->transactionDepth(), depth);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            QCOMPARE(pager->fileSize(ids[i]), std::uint64_t(current[i].size()));
            QCOMPARE(readAll(*pager, ids[i]), current[i]);
        }
        // About one step in 25 also reads a random part, since whole-file reads alone would not
        // test ranges starting or ending within a page. The length may be 0: from 1495 in a
        // 1500-byte file it is 0 to 5.
        if (!rng.bounded(25) && !current[std::size_t(file)].isEmpty()) {
            const auto size = current[std::size_t(file)].size();
            const qsizetype from = rng.bounded(int(size));
            const qsizetype length = rng.bounded(int(size - from) + 1);
            QByteArray part(length, Qt::Uninitialized);
            pager->read(id, std::uint64_t(from), std::as_writable_bytes(std::span(part.data(), std::size_t(length))));
            QCOMPARE(part, current[std::size_t(file)].mid(from, length));
        }
    }
    // The loop may end inside a transaction, and one rollback closes one level. What was
    // uncommitted must not show up below.
    while (depth > 0) {
        pager->rollback();
        --depth;
    }
    // Closing has to bring the files themselves up to date, which is why the raw bytes are
    // compared here without a pager.
    pager.reset();
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(fileBytes(dir.filePath(names[i])), committed[std::size_t(i)]);
}

// Commits an inner level and takes a crash copy before and after the outer commit. The open pager
// shows the inner change at once, while the first copy must still recover the original file.
void TestPager::nestedCommitIsDurableOnlyAtOutermost()
{
    QTemporaryDir dir;
    const QByteArray original = pattern(1500, 3);
    putFile(dir.filePath("a.db"), original);
    Pager pager(fsPath(dir.path()));
    const auto id = pager.openFile("a.db");

    pager.begin();
    pager.begin();
    put(pager, id, 10, "inner");
    pager.commit();
    QCOMPARE(pager.transactionDepth(), 1);
    QVERIFY(pager.inTransaction());
    QVERIFY(readAll(pager, id).mid(10, 5) == "inner");
    {
        QTemporaryDir copy;
        Pager recovered(fsPath(snapshot(dir.path(), copy)));
        QCOMPARE(readAll(recovered, recovered.openFile("a.db")), original);
    }
    pager.commit();
    QVERIFY(!pager.inTransaction());
    QByteArray expected = original;
    put(expected, 10, "inner");
    QTemporaryDir copy;
    Pager recovered(fsPath(snapshot(dir.path(), copy)));
    QCOMPARE(readAll(recovered, recovered.openFile("a.db")), expected);
}

void TestPager::rollbackAtDepthDoomsOuterLevels()
{
    QTemporaryDir dir;
    const QByteArray original = pattern(3000, 4);
    putFile(dir.filePath("a.db"), original);
    Pager pager(fsPath(dir.path()));
    const auto id = pager.openFile("a.db");

    pager.begin();
    put(pager, id, 0, "outer");
    pager.begin();
    // Covers bytes 2990 to 3089 of a 3000-byte file, so the rollback has to restore the old length
    // as well as the contents.
    put(pager, id, 2990, QByteArray(100, 'y'));
    pager.rollback();
    QCOMPARE(pager.transactionDepth(), 1);
    // The word written by the outer level is gone too, although only the inner level was rolled
    // back.
    QCOMPARE(readAll(pager, id), original);
    QVERIFY_THROWS_EXCEPTION(StorageError, put(pager, id, 0, "again"));
    QVERIFY_THROWS_EXCEPTION(StorageError, pager.commit());
    // The refused commit has not closed the level, so the caller still owes one rollback.
    QCOMPARE(pager.transactionDepth(), 1);
    pager.rollback();
    QCOMPARE(pager.transactionDepth(), 0);

    pager.begin();
    put(pager, id, 0, "fresh");
    pager.commit();
    QByteArray expected = original;
    put(expected, 0, "fresh");
    QCOMPARE(readAll(pager, id), expected);
}

void TestPager::savepoints()
{
    QTemporaryDir dir;
    const QByteArray original = pattern(2500, 5);
    putFile(dir.filePath("a.db"), original);
    Pager pager(fsPath(dir.path()));
    const auto id = pager.openFile("a.db");

    pager.begin();
    put(pager, id, 0, "AAAA");
    QByteArray atFirst = original;
    put(atFirst, 0, "AAAA");
    const auto first = pager.savepoint();
    put(pager, id, 0, "BBBB");
    // The 2500-byte file grows to 4993 bytes with zeros from 2500 to 4989, so going back to the
    // first savepoint also has to shrink it.
    put(pager, id, 4990, "end");
    QByteArray atSecond = atFirst;
    put(atSecond, 0, "BBBB");
    put(atSecond, 4990, "end");
    const auto second = pager.savepoint();
    pager.truncate(id, 100);
    put(pager, id, 0, "CCCC");

    pager.rollbackTo(second);
    QCOMPARE(readAll(pager, id), atSecond);
    pager.rollbackTo(first);
    QCOMPARE(readAll(pager, id), atFirst);
    // Going back to the first savepoint discarded the second, so its handle must be refused rather
    // than bring back the undone state.
    QVERIFY_THROWS_EXCEPTION(StorageError, pager.rollbackTo(second));

    pager.truncate(id, 1030);
    // The same savepoint is used a second time, this time after a truncation instead of writes.
    pager.rollbackTo(first);
    QCOMPARE(readAll(pager, id), atFirst);
    // Releasing keeps the contents, ends the use of the handle and leaves the transaction open for
    // the commit below.
    pager.releaseSavepoint(first);
    QVERIFY_THROWS_EXCEPTION(StorageError, pager.rollbackTo(first));
    QCOMPARE(pager.transactionDepth(), 1);
    pager.commit();

    QTemporaryDir copy;
    Pager recovered(fsPath(snapshot(dir.path(), copy)));
    QCOMPARE(readAll(recovered, recovered.openFile("a.db")), atFirst);
}

void TestPager::spilledTransaction_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("rolled back") << false;
    QTest::newRow("committed") << true;
}

// A transaction far larger than the memory limit moves its pages to the log before
// committing; rollback drops them from the log again.
void TestPager::spilledTransaction()
{
    QFETCH(bool, commit);
    QTemporaryDir dir;
    const QByteArray originalA = pattern(5000, 6), originalB = pattern(777, 7);
    putFile(dir.filePath("a.db"), originalA);
    putFile(dir.filePath("b.px"), originalB);
    const QString log = dir.filePath(kLogName);
    QByteArray expectedA = originalA, expectedB = originalB;
    {
        Pager pager(fsPath(dir.path()));
        pager.setMemoryLimit(16 * 1024);
        const auto a = pager.openFile("a.db"), b = pager.openFile("b.px");
        const qint64 logBefore = QFileInfo(log).size();
        pager.begin();
        for (int i = 0; i < 100; ++i) {
            const QByteArray chunk = pattern(10007, i);
            put(pager, i % 2 ? a : b, std::uint64_t(i / 2) * 10007 + 3, chunk);
            put(i % 2 ? expectedA : expectedB, i / 2 * 10007 + 3, chunk);
        }
        pager.truncate(b, 123457);
        expectedB.resize(123457);
        // The pages left memory: into the log, or (past the committed ends) into the files.
        QVERIFY(QFileInfo(log).size() + QFileInfo(dir.filePath("a.db")).size()
                    + QFileInfo(dir.filePath("b.px")).size() > 400 * 1024);
        QCOMPARE(readAll(pager, a), expectedA);
        QCOMPARE(readAll(pager, b), expectedB);
        if (commit) {
            pager.commit();
            QTemporaryDir copy;
            Pager recovered(fsPath(snapshot(dir.path(), copy)));
            QCOMPARE(readAll(recovered, recovered.openFile("a.db")), expectedA);
            QCOMPARE(readAll(recovered, recovered.openFile("b.px")), expectedB);
        } else {
            pager.rollback();
            QCOMPARE(QFileInfo(log).size(), logBefore);
            expectedA = originalA;
            expectedB = originalB;
            QCOMPARE(fileBytes(dir.filePath("a.db")), expectedA);
            QCOMPARE(fileBytes(dir.filePath("b.px")), expectedB);
            QCOMPARE(readAll(pager, a), expectedA);
            QCOMPARE(readAll(pager, b), expectedB);
        }
    }
    QCOMPARE(fileBytes(dir.filePath("a.db")), expectedA);
    QCOMPARE(fileBytes(dir.filePath("b.px")), expectedB);
}

// A commit far past the checkpoint limit is copied into the files and the log is cut
// back to its header, so the disk does not hold the transaction twice afterwards.
void TestPager::largeCommitCutsTheLogBack()
{
    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), pattern(4096, 1));
    const QString log = dir.filePath(kLogName);
    QByteArray expected = pattern(4096, 1);
    {
        Pager pager(fsPath(dir.path()));
        pager.setMemoryLimit(16 * 1024);
        pager.setCheckpointLimit(64 * 1024);
        const auto a = pager.openFile("a.db");
        pager.begin();
        for (int i = 0; i < 100; ++i) {
            const QByteArray chunk = pattern(10007, i);
            put(pager, a, std::uint64_t(i) * 10007, chunk);
            put(expected, i * 10007, chunk);
        }
        QVERIFY(QFileInfo(log).size() + QFileInfo(dir.filePath("a.db")).size() > 512 * 1024);
        pager.commit();
        QCOMPARE(QFileInfo(log).size(), qint64(32));
        QCOMPARE(fileBytes(dir.filePath("a.db")), expected);
        QCOMPARE(readAll(pager, a), expected);
    }
    QCOMPARE(fileBytes(dir.filePath("a.db")), expected);
}

// Pages whose newest frame in the log is a version a savepoint rollback undid must come
// back as the restored version after commit and after recovery.
void TestPager::savepointRollbackAfterSpill()
{
    QTemporaryDir dir;
    const QByteArray original = pattern(80 * 1024, 8);
    putFile(dir.filePath("a.db"), original);
    Pager pager(fsPath(dir.path()));
    // Less than the ten pages filled below, so versions from before and after the savepoint can
    // both end up in the log.
    pager.setMemoryLimit(4 * 1024);
    const auto id = pager.openFile("a.db");
    const auto fill = [&](std::uint64_t page, char c) {
        put(pager, id, page * Pager::kPageSize, QByteArray(Pager::kPageSize, c));
    };

    pager.begin();
    QByteArray expected = original;
    for (std::uint64_t page = 0; page < 10; ++page) {
        fill(page, 'a');
        put(expected, qsizetype(page * Pager::kPageSize), QByteArray(Pager::kPageSize, 'a'));
    }
    const auto point = pager.savepoint();
    // Page 0 gets a newer version than the savepoint holds, and page 50 is touched for the first
    // time since the transaction began. The rollback has to undo both kinds.
    fill(0, 'b');
    fill(50, 'b');
    // Cuts off pages that the savepoint still needs. The writes to pages 20 to 29 then grow the
    // file again, so the rollback has to restore length and contents together.
    pager.truncate(id, 5 * Pager::kPageSize + 10);
    for (std::uint64_t page = 20; page < 30; ++page)
        fill(page, 'c');
    pager.rollbackTo(point);
    QCOMPARE(readAll(pager, id), expected);
    pager.commit();
    QCOMPARE(readAll(pager, id), expected);

    QTemporaryDir copy;
    Pager recovered(fsPath(snapshot(dir.path(), copy)));
    QCOMPARE(readAll(recovered, recovered.openFile("a.db")), expected);
}

void TestPager::oddSizedFilesStayExact_data()
{
    QTest::addColumn<int>("initialSize");
    QTest::addColumn<QString>("script");

    // w offset length: write; t size: truncate; c: commit and begin again.
    QTest::newRow("write inside the partial last page") << 1500 << "w 1400 50";
    // 1490 + 10 is exactly 1500, so the size must not change. The next row ends at 790 and adds 13
    // bytes to the 777.
    QTest::newRow("write ending exactly at the old end") << 1500 << "w 1490 10";
    QTest::newRow("extend by a few bytes") << 777 << "w 770 20";
    QTest::newRow("extend with a gap") << 1500 << "w 5000 3";
    QTest::newRow("shrink to an odd size") << 3001 << "t 1025";
    // The write ends at 2910, and bytes 1025 to 2899 must read as zeros, not as the old contents
    // that the shrink cut off.
    QTest::newRow("shrink then grow, one commit") << 3001 << "t 1025; w 2900 10";
    QTest::newRow("shrink then grow, two commits") << 3001 << "t 1025; c; t 4000";
    QTest::newRow("logged page hidden by a shrink stays zero when regrown")
        << 3001 << "w 2500 10; c; t 1025; c; t 4000";
    QTest::newRow("grow by truncate") << 1500 << "t 2049";
    // Ends with 101 bytes: 100 zeros and the one written.
    QTest::newRow("shrink to zero and refill") << 1500 << "t 0; c; w 100 1";
    QTest::newRow("empty file grows") << 0 << "w 0 1";
}

void TestPager::oddSizedFilesStayExact()
{
    QFETCH(int, initialSize);
    QFETCH(QString, script);
    QTemporaryDir dir;
    QByteArray expected = pattern(initialSize, 9);
    putFile(dir.filePath("t.db"), expected);
    {
        Pager pager(fsPath(dir.path()));
        const auto id = pager.openFile("t.db");
        pager.begin();
        int step = 0;
        // Commands are separated by semicolons and their parts by spaces. A command must not be
        // blank, because its first part is read unchecked, and a first part other than w or t is
        // treated as a commit.
        for (const QString &command : script.split(';', Qt::SkipEmptyParts)) {
            const QStringList parts = command.split(' ', Qt::SkipEmptyParts);
            if (parts[0] == "w") {
                // The counter gives every write its own pattern, so bytes of an earlier write
                // cannot pass for those of a later one.
                const QByteArray bytes = pattern(parts[2].toInt(), 100 + step++);
                put(pager, id, parts[1].toULongLong(), bytes);
                put(expected, parts[1].toLongLong(), bytes);
            } else if (parts[0] == "t") {
                pager.truncate(id, parts[1].toULongLong());
                expected.resize(parts[1].toLongLong(), '\0');
            } else {
                pager.commit();
                // Begins again at once, so the commit after the loop has an open transaction
                // whatever the script ends with.
                pager.begin();
            }
        }
        pager.commit();
        QCOMPARE(pager.fileSize(id), std::uint64_t(expected.size()));
        QCOMPARE(readAll(pager, id), expected);
        QTemporaryDir copy;
        const QString crashed = snapshot(dir.path(), copy);
        {
            Pager recovered(fsPath(crashed));
            QCOMPARE(readAll(recovered, recovered.openFile("t.db")), expected);
        }
        // Read after the recovering pager has closed, so the recovered size and contents must have
        // reached the file itself.
        QCOMPARE(fileBytes(QDir(crashed).filePath("t.db")), expected);
        pager.checkpoint();
        QCOMPARE(fileBytes(dir.filePath("t.db")), expected);
    }
    QCOMPARE(fileBytes(dir.filePath("t.db")), expected);
}

// Cuts or damages the log of a folder with several commits at many places: every
// opening must show the files as they were after some whole prefix of the commits.
void TestPager::tornLogShowsWholeCommits()
{
    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), pattern(1500, 10));
    putFile(dir.filePath("b.db"), pattern(2200, 11));
    // Entry n holds both files after n commits, and entry 0 the initial ones. Files a and b are
    // compared as a pair, so a new a beside an old b matches no entry.
    std::vector<std::pair<QByteArray, QByteArray>> states;
    QTemporaryDir crashed;
    {
        Pager pager(fsPath(dir.path()));
        const auto a = pager.openFile("a.db"), b = pager.openFile("b.db");
        states.emplace_back(readAll(pager, a), readAll(pager, b));
        for (int n = 1; n <= 4; ++n) {
            pager.begin();
            put(pager, a, std::uint64_t(n) * 700, pattern(900, 20 + n));
            // The size of b switches between about 1100 and 3500 bytes, so the commits shrink and
            // grow it in turn.
            pager.truncate(b, n % 2 ? 1100 + std::uint64_t(n) : 3500);
            put(pager, b, 0, pattern(50, n));
            pager.commit();
            states.emplace_back(readAll(pager, a), readAll(pager, b));
        }
        // Taken while the pager is open, because closing it would move the commits into the files
        // and leave no log to cut.
        snapshot(dir.path(), crashed);
    }
    const QByteArray log = fileBytes(crashed.filePath(kLogName));
    QVERIFY(log.size() > 4 * 1024);

    std::uint32_t unreplayed = 0;
    QStringList kept;
    // Opens a fresh copy of the crashed folder with the given log and returns the index of the
    // matching state, or -1 for a mixture. The copy is needed because opening replays the log into
    // the files. It also sets unreplayed and kept, which are valid until the next call.
    const auto stateAfter = [&](const QByteArray &logBytes) -> int {
        QTemporaryDir trial;
        snapshot(crashed.path(), trial);
        putFile(trial.filePath(kLogName), logBytes);
        Pager pager(fsPath(trial.path()));
        unreplayed = pager.recovery().unreplayedCommits;
        kept = QDir(trial.path()).entryList({QStringLiteral("swtables-damaged-*.wal")}, QDir::Files);
        const std::pair<QByteArray, QByteArray> seen(readAll(pager, pager.openFile("a.db")),
                                                     readAll(pager, pager.openFile("b.db")));
        const auto it = std::find(states.begin(), states.end(), seen);
        return it == states.end() ? -1 : int(it - states.begin());
    };
    // Cut points spread over the whole log, each landing at a different place in a frame.
    // A log cut short is what a crash leaves: no commit is lost and nothing is kept.
    const qsizetype step = log.size() / 40 + 1;
    int previous = 0;
    for (qsizetype cut = 0; cut <= log.size(); cut += step) {
        const int state = stateAfter(log.left(cut));
        // More log must not show an earlier state than less log did. Starting previous at 0 also
        // makes a mixture, reported as -1, fail.
        QVERIFY2(state >= previous, qPrintable(QString("cut at %1 gives state %2").arg(cut).arg(state)));
        QCOMPARE(unreplayed, 0u);
        QVERIFY(kept.isEmpty());
        previous = state;
    }
    QCOMPARE(stateAfter(log), 4);
    // One missing byte leaves the last commit incomplete, so it must disappear as a whole.
    QCOMPARE(stateAfter(log.left(log.size() - 1)), 3);
    // Offset 40 lies behind the 32-byte file header, within the first frame, so the file header is
    // not hit here.
    for (qsizetype at = 40; at < log.size(); at += 3 * step) {
        QByteArray damaged = log;
        damaged[at] = char(damaged[at] ^ 0x20);
        const int state = stateAfter(damaged);
        QVERIFY2(state >= 0, qPrintable(QString("damage at %1").arg(at)));
        // Whatever the damage hit, the commits behind it are counted (a damaged commit
        // frame's own checksum can hide that one commit) and the log is kept.
        QVERIFY2(int(unreplayed) <= 4 - state && int(unreplayed) >= 3 - state,
                 qPrintable(QString("damage at %1: state %2, %3 not replayed").arg(at).arg(state).arg(unreplayed)));
        // A copy is kept exactly when commits were left behind. If three of four commits are
        // replayed, the count may be 0 or 1 and the copy must follow it.
        QCOMPARE(kept.size(), unreplayed > 0 ? 1 : 0);
    }
}

// A byte flipped in the page image of the second of four commits: the first is
// replayed, the three behind the damage are reported, and the log is kept aside for
// the owner only, byte for byte, without ever replacing an earlier copy.
void TestPager::damagedLogIsKeptAndCounted()
{
    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), pattern(5000, 3));
    QByteArray afterFirst;
    QTemporaryDir crashed;
    {
        Pager pager(fsPath(dir.path()));
        const auto a = pager.openFile("a.db");
        for (int n = 1; n <= 4; ++n) {
            pager.begin();
            // Eight characters repeated 80 times give 640 bytes at n * 1024. The last run ends at
            // 4736, within the 5000 bytes, so the file's size stays the same.
            put(pager, a, std::uint64_t(n) * 1024, QByteArray("commit ").append(char('0' + n)).repeated(80));
            pager.commit();
            if (n == 1)
                afterFirst = readAll(pager, a);
        }
        snapshot(dir.path(), crashed);
    }
    QByteArray log = fileBytes(crashed.filePath(kLogName));
    // Eight repeats in a row occur in the page image logged by the second commit, so the damage
    // hits page contents and not a frame header.
    const qsizetype at = log.indexOf(QByteArray("commit 2").repeated(8));
    QVERIFY(at > 0);
    // Offset 10 is the third letter of the second repeat, so an m becomes an l.
    log[at + 10] = char(log[at + 10] ^ 0x01);

    const QStringList filter{QStringLiteral("swtables-damaged-*.wal")};
    // The second round puts the same damaged log back. Its copy must get a name of its own beside
    // the first one.
    for (int round = 1; round <= 2; ++round) {
        putFile(crashed.filePath(kLogName), log);
        // Opening in the previous round replayed the first commit into the file, so the original
        // contents have to be restored as well.
        putFile(crashed.filePath("a.db"), pattern(5000, 3));
        // Looking changes nothing and finds what opening will find.
        const Pager::LogInspection seen = Pager::inspectLog(Pager::logFile(fsPath(crashed.path())));
        QCOMPARE(seen.commits, 1u);
        QCOMPARE(seen.unreplayedCommits, 3u);
        QCOMPARE(fileBytes(crashed.filePath(kLogName)), log);
        {
            Pager pager(fsPath(crashed.path()));
            QCOMPARE(pager.recovery().unreplayedCommits, 3u);
            const QString keptPath = QString::fromStdString(pager.recovery().keptLog.string());
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link.
            QCOMPARE(QFileInfo(keptPath).dir().canonicalPath(), QDir(crashed.path()).canonicalPath());
            QCOMPARE(fileBytes(keptPath), log);
            // The mask covers the owner, user, group and other bits. Qt reports the current user's
            // rights as separate user bits, so they are expected too, while any group or other
            // right fails the check.
            QCOMPARE(QFileInfo(keptPath).permissions() & 0x7777,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
            QCOMPARE(readAll(pager, pager.openFile("a.db")), afterFirst);
        }
        QCOMPARE(QDir(crashed.path()).entryList(filter, QDir::Files).size(), round);
        // The damage is not reported again: the live log starts afresh.
        Pager again(fsPath(crashed.path()));
        QCOMPARE(again.recovery().unreplayedCommits, 0u);
        QVERIFY(again.recovery().keptLog.empty());
    }
    const auto kept = Pager::keptLogs(fsPath(crashed.path()));
    QCOMPARE(kept.size(), std::size_t(2));
    for (const auto &path : kept) {
        QCOMPARE(fileBytes(QString::fromStdString(path.string())), log);
        QCOMPARE(Pager::inspectLog(path).unreplayedCommits, 3u);
    }
    const Pager::LogInspection fresh = Pager::inspectLog(Pager::logFile(fsPath(crashed.path())));
    QCOMPARE(fresh.commits + fresh.unreplayedCommits, 0u);
}

void TestPager::version1LogIsReplayed()
{
    QCOMPARE(xxh64("", 0), 0xEF46DB3751D8E999ULL);
    QCOMPARE(xxh64("abc", 0), 0x44BC2CF5AD770999ULL);

    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), pattern(3000, 7));
    QTemporaryDir crashed;
    QByteArray committed;
    {
        Pager pager(fsPath(dir.path()));
        const auto a = pager.openFile("a.db");
        // Each commit on pages of its own, with bytes no delta could shorten, so that no
        // frame is a delta (which version 1 logs do not have).
        QRandomGenerator rng(30);
        for (int n = 1; n <= 3; ++n) {
            QByteArray bytes(2500, Qt::Uninitialized);
            for (char &ch : bytes)
                ch = char(rng.bounded(256));
            pager.begin();
            put(pager, a, std::uint64_t(n) * 8192, bytes);
            pager.commit();
        }
        committed = readAll(pager, a);
        snapshot(dir.path(), crashed);
    }
    const QByteArray log = fileBytes(crashed.filePath(kLogName));
    const QByteArray beforeReplay = fileBytes(crashed.filePath("a.db"));
    QVERIFY(beforeReplay != committed);  // the changes are only in the log

    // A damaged version 1 log replays nothing it cannot check.
    QTemporaryDir damaged;
    putFile(damaged.filePath("a.db"), beforeReplay);
    QByteArray broken = asVersion1Log(log);
    broken[48] = char(broken[48] ^ 1);
    putFile(damaged.filePath(kLogName), broken);
    {
        Pager pager(fsPath(damaged.path()));
        QCOMPARE(readAll(pager, pager.openFile("a.db")), beforeReplay);
    }

    putFile(crashed.filePath(kLogName), asVersion1Log(log));
    {
        Pager recovered(fsPath(crashed.path()));
        QCOMPARE(readAll(recovered, recovered.openFile("a.db")), committed);
    }
    QCOMPARE(fileBytes(crashed.filePath("a.db")), committed);
    // The next log is written in the current format.
    QCOMPARE(fileBytes(crashed.filePath(kLogName)).at(8), char(4));
}

// The engine rebuilds a table by writing a new file and renaming it over the old one
// after closing it: nothing the log still holds may land in the new file.
void TestPager::closedFileCanBeReplaced()
{
    QTemporaryDir dir;
    const QByteArray original = pattern(5 * Pager::kPageSize, 14), replacement = pattern(9000, 15);
    putFile(dir.filePath("a.db"), original);
    putFile(dir.filePath("b.db"), original);
    Pager pager(fsPath(dir.path()));
    const auto a = pager.openFile("a.db"), b = pager.openFile("b.db");
    pager.begin();
    put(pager, a, 6000, "grown");
    put(pager, b, 0, "other");
    pager.commit();
    pager.begin();
    // A second commit sets the length of a, so both written contents and a size change for that
    // file are behind the pager when it is closed.
    pager.truncate(a, 5 * Pager::kPageSize);
    pager.commit();

    // Closing is allowed because no transaction is open. From here on the pager must treat this
    // name as a file it knows nothing about.
    pager.closeFile(a);
    putFile(dir.filePath("a.db"), replacement);
    QTemporaryDir copy;
    {
        Pager recovered(fsPath(snapshot(dir.path(), copy)));
        // Recovery on the copy must still show the change to b, which stayed open, while the check
        // below demands that a keeps its new bytes.
        QCOMPARE(readAll(recovered, recovered.openFile("b.db")).left(5), QByteArray("other"));
    }
    QCOMPARE(fileBytes(copy.filePath("a.db")), replacement);
    QCOMPARE(readAll(pager, pager.openFile("a.db")), replacement);
}

void TestPager::folderIsLockedWhileOpen()
{
    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), "x");
    {
        Pager pager(fsPath(dir.path()));
        // The same folder under another spelling must still be recognised within one process. The
        // message then says it is already open, unlike the one for a lock held by another process
        // below.
        const QString again = errorText([&] { Pager second(fsPath(dir.path() + "/./")); });
        QVERIFY2(again.contains(dir.path()) && again.contains("already open"), qPrintable(again));
    }

    QProcess holder;
    holder.start(QStringLiteral(PAGER_CRASH_CHILD), {"hold", dir.path()});
    // Waiting for the child's line makes sure it holds the folder before this process tries to
    // open it.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
    const QString busy = errorText([&] { Pager pager(fsPath(dir.path())); });
    QVERIFY2(busy == "The folder " + dir.path() + " is in use by another process", qPrintable(busy));
    // Closing the child's standard input is its signal to exit, and the folder must then open
    // again.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);
    Pager pager(fsPath(dir.path()));
    QCOMPARE(readAll(pager, pager.openFile("a.db")), QByteArray("x"));
}

void TestPager::readOnlyOpen()
{
    QTemporaryDir dir;
    const QByteArray original = pattern(1500, 12);
    putFile(dir.filePath("a.db"), original);
    {
        Pager pager(fsPath(dir.path()), sw::pdx::SyncMode::Normal, Pager::OpenMode::ReadOnly);
        QVERIFY(pager.readOnly());
        // A read-only pager must not create a log, not even an empty one.
        QVERIFY(!QFileInfo::exists(dir.filePath(kLogName)));
        const auto id = pager.openFile("a.db");
        QCOMPARE(readAll(pager, id), original);
        // Opening a transaction is allowed in read-only mode; the write inside it is what gets
        // refused.
        pager.begin();
        const QString text = errorText([&] { put(pager, id, 0, "x"); });
        QVERIFY2(text.contains(dir.filePath("a.db")) && text.contains("read-only"), qPrintable(text));
        pager.rollback();
    }

    QTemporaryDir crashed;
    {
        Pager pager(fsPath(dir.path()));
        const auto id = pager.openFile("a.db");
        pager.begin();
        put(pager, id, 0, "changed");
        pager.commit();
        snapshot(dir.path(), crashed);
    }
    // The committed change is still in the log, and a read-only pager can't replay it into the
    // file. It has to refuse rather than show the old contents.
    const QString text = errorText([&] {
        Pager pager(fsPath(crashed.path()), sw::pdx::SyncMode::Normal, Pager::OpenMode::ReadOnly);
    });
    QVERIFY2(text.contains(crashed.path()) && text.contains("read-only"), qPrintable(text));
    QCOMPARE(fileBytes(crashed.filePath("a.db")), original);

    if (::geteuid() != 0) {
        Pager recovered(fsPath(crashed.path()));
        QVERIFY(!recovered.readOnly());
    }
    // Without write permission a pager opened in the default mode must fall back to read-only.
    // Root is not held back by permission bits, so that check is skipped for root.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    if (::geteuid() != 0) {
        Pager pager(fsPath(dir.path()));
        QVERIFY(pager.readOnly());
        QCOMPARE(readAll(pager, pager.openFile("a.db")).left(7), QByteArray("changed"));
    }
    // Restores write permission, without which the temporary folder could not be removed.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestPager::errorsNameTheFileAndFault_data()
{
    QTest::addColumn<PagerAction>("action");
    QTest::addColumn<QString>("expected");

    QTest::newRow("read past the end")
        << PagerAction([](Pager &p, Pager::FileId id) {
               std::byte buf[10];
               // 1495 + 10 is 1505, five bytes past the end, and the message must give offset,
               // length and file size.
               p.read(id, 1495, buf);
           })
        << "a.db: 10 bytes at offset 1495 pass the end of the file (1500 bytes)";
    QTest::newRow("write outside a transaction")
        << PagerAction([](Pager &p, Pager::FileId id) { put(p, id, 0, "x"); })
        << "a.db outside a transaction";
    QTest::newRow("truncate outside a transaction")
        << PagerAction([](Pager &p, Pager::FileId id) { p.truncate(id, 1); })
        << "a.db outside a transaction";
    QTest::newRow("missing file")
        << PagerAction([](Pager &p, Pager::FileId) { p.openFile("nope.db"); })
        << "nope.db: No such file or directory";
    QTest::newRow("name leaving the folder")
        << PagerAction([](Pager &p, Pager::FileId) { p.openFile("../a.db"); })
        << "not a plain file name";
    QTest::newRow("the log itself")
        << PagerAction([](Pager &p, Pager::FileId) { p.openFile(kLogName); })
        << "not a plain file name";
    // One file is open, so an id seven higher was not handed out by this pager.
    QTest::newRow("unknown file id")
        << PagerAction([](Pager &p, Pager::FileId id) { p.fileSize(id + 7); }) << "Unknown file id";
    QTest::newRow("commit without a transaction")
        << PagerAction([](Pager &p, Pager::FileId) { p.commit(); }) << "no transaction is open";
    QTest::newRow("savepoint without a transaction")
        << PagerAction([](Pager &p, Pager::FileId) { p.savepoint(); }) << "no transaction is open";
    // The exception leaves the transaction open, so the pager is later destroyed inside it. The
    // final comparison checks that this leaves the file unchanged.
    QTest::newRow("close inside a transaction")
        << PagerAction([](Pager &p, Pager::FileId id) {
               p.begin();
               p.closeFile(id);
           })
        << "a.db while a transaction is open";
    QTest::newRow("checkpoint inside a transaction")
        << PagerAction([](Pager &p, Pager::FileId) {
               p.begin();
               p.checkpoint();
           })
        << "while a transaction is open";
}

void TestPager::errorsNameTheFileAndFault()
{
    QFETCH(PagerAction, action);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QByteArray original = pattern(1500, 13);
    putFile(dir.filePath("a.db"), original);
    {
        Pager pager(fsPath(dir.path()));
        const auto id = pager.openFile("a.db");
        const QString text = errorText([&] { action(pager, id); });
        // The folder's path is required beside the expected text. If the action throws nothing,
        // the text is empty and the check fails.
        QVERIFY2(text.contains(dir.path()) && text.contains(expected), qPrintable(text));
        // A refused operation must leave the pager usable and its view of the file unchanged.
        QCOMPARE(readAll(pager, id), original);
    }
    QCOMPARE(fileBytes(dir.filePath("a.db")), original);
}

// Kills a process committing a deterministic chain of changes at random moments
// (including during checkpoints, with a small checkpoint limit) and
// checks that the folder then shows exactly the state of the last commit it reported
// or of the one after it, never a mixture.
void TestPager::killedWriterLeavesOneCommittedState()
{
    using namespace sw::crashtest;
    QTemporaryDir dir;
    CrashModel model;
    for (int i = 0; i < kFileCount; ++i) {
        model.files.push_back(initialContent(i));
        const auto &bytes = model.files.back();
        putFile(dir.filePath(fileName(i)),
                QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    }
    const QString record = dir.filePath("record.bin");
    // Number of the last commit the child reported. Any length other than 8 counts as nothing
    // recorded, which covers the "<missing>" text and a file caught while being written.
    const auto recorded = [&]() -> std::uint64_t {
        const QByteArray bytes = fileBytes(record);
        return bytes.size() == 8 ? stampOf(reinterpret_cast<const std::uint8_t *>(bytes.constData())) : 0;
    };
    // Number of commits applied to the model so far. It follows what was found on disk, which can
    // be one ahead of what the child recorded.
    std::uint64_t modelCommit = 0;
    std::uint64_t highest = 0;
    int progressed = 0;
    QRandomGenerator rng(2024);

    for (int round = 0; round < 60; ++round) {
        const std::uint64_t before = recorded();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(PAGER_CRASH_CHILD), {"run", dir.path(), record});
        QVERIFY(child.waitForStarted(10000));
        // Most rounds kill once the child is committing, whatever the machine's speed;
        // the others may also hit its start-up.
        if (round % 4 != 0) {
            // Polls about once a millisecond until the record changes, giving up after roughly ten
            // seconds.
            for (int waited = 0; recorded() == before && waited < 10000; ++waited)
                QTest::qSleep(1);
        }
        QTest::qSleep(int(rng.bounded(60)));
        // A child that ended by itself failed or ran out of work, and the kill below would then
        // test nothing.
        QCOMPARE(child.state(), QProcess::Running);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        const std::uint64_t reported = recorded();
        // Opening replays the log the killed child left. The pager lives until the end of the
        // round, which frees the folder for the next child.
        Pager pager(fsPath(dir.path()));
        std::vector<QByteArray> seen;
        for (int i = 0; i < kFileCount; ++i)
            seen.push_back(readAll(pager, pager.openFile(fileName(i))));
        // A child killed before it recorded anything continued from the state the last
        // round found.
        const std::uint64_t known = std::max(reported, modelCommit);
        // The first file begins with the number of the commit that last changed the folder.
        const std::uint64_t stamp = stampOf(reinterpret_cast<const std::uint8_t *>(seen[0].constData()));
        // The child records a commit after making it, so a kill in between leaves the folder one
        // ahead: with 41 known, 41 and 42 are both right.
        QVERIFY2(stamp == known || stamp == known + 1,
                 qPrintable(QString("known %1, found %2").arg(known).arg(stamp)));
        // Catches up commit by commit, since each change builds on the result of the one before.
        // The model can then be compared with all files in full.
        while (modelCommit < stamp)
            applyCommit(model, ++modelCommit);
        for (int i = 0; i < kFileCount; ++i) {
            const auto &bytes = model.files[std::size_t(i)];
            QCOMPARE(seen[std::size_t(i)],
                     QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
        }
        if (stamp > highest)
            ++progressed;
        highest = std::max(highest, stamp);
    }
    // Three rounds in four, 45 of 60, wait for a new commit before killing and so should raise the
    // number. The other 15 may be killed during start-up and need not.
    QVERIFY2(progressed >= 45, qPrintable(QString("only %1 rounds made progress").arg(progressed)));
    qInfo("%llu commits survived 60 kills", static_cast<unsigned long long>(highest));
}

// Transactions that grow a file far past the memory limit write the grown pages into the
// file itself; savepoints, truncations and rollbacks over them must still show exactly
// the model, in the transaction, after it, in the file, and after recovery.
void TestPager::directPagesMatchModel_data()
{
    QTest::addColumn<DirectScript>("script");
    QTest::addColumn<bool>("commit");
    const DirectScript append = [](Pager &p, Pager::FileId a, QByteArray &m) { appendBoth(&p, a, m, 400 * 1024, 1); };
    QTest::newRow("append, roll back") << append << false;
    QTest::newRow("append, commit") << append << true;
    const DirectScript savepoint = [](Pager &p, Pager::FileId a, QByteArray &m) {
        appendBoth(&p, a, m, 300 * 1024, 2);
        const QByteArray atSavepoint = m;
        const auto point = p.savepoint();
        // A page already in the file, changed and dropped, then more pages appended.
        const QByteArray change = pattern(5000, 3);
        put(p, a, 100 * 1024 + 11, change);
        put(m, 100 * 1024 + 11, change);
        appendBoth(&p, a, m, 200 * 1024, 4);
        p.truncate(a, 350 * 1024);
        m.resize(350 * 1024);
        put(p, a, 200 * 1024, change);
        put(m, 200 * 1024, change);
        QCOMPARE(readAll(p, a), m);
        p.rollbackTo(point);
        m = atSavepoint;
        QCOMPARE(readAll(p, a), m);
        put(p, a, 150 * 1024 + 5, change);
        put(m, 150 * 1024 + 5, change);
    };
    QTest::newRow("savepoint over written pages, commit") << savepoint << true;
    QTest::newRow("savepoint over written pages, roll back") << savepoint << false;
    QTest::newRow("savepoint at the start, rolled back after appending")
        << DirectScript([](Pager &p, Pager::FileId a, QByteArray &m) {
               const QByteArray before = m;
               const auto point = p.savepoint();
               appendBoth(&p, a, m, 300 * 1024, 5);
               p.rollbackTo(point);
               m = before;
               QCOMPARE(readAll(p, a), m);
               appendBoth(&p, a, m, 50 * 1024, 6);
           })
        << true;
    QTest::newRow("cut inside the written pages, grown past them again")
        << DirectScript([](Pager &p, Pager::FileId a, QByteArray &m) {
               appendBoth(&p, a, m, 300 * 1024, 7);
               p.truncate(a, 120 * 1024 + 3);
               m.resize(120 * 1024 + 3);
               put(p, a, 260 * 1024, pattern(3000, 8));
               put(m, 260 * 1024, pattern(3000, 8));
           })
        << true;
    // A page past the committed end reaches the log before the file is first written
    // directly (a savepoint copy moved out of memory, brought back by the rollback,
    // leaves the newest page without an image in memory): it must still be committed.
    QTest::newRow("appended page in the log before direct writes")
        << DirectScript([](Pager &p, Pager::FileId a, QByteArray &m) {
               const auto churn = [&](int rounds, std::initializer_list<int> pages) {
                   for (int r = 0; r < rounds; ++r) {
                       p.savepoint();
                       for (int page : pages) {
                           const QByteArray bytes = pattern(100, r * 7 + page);
                           put(p, a, std::uint64_t(page) * 1024 + 7, bytes);
                           put(m, page * 1024 + 7, bytes);
                       }
                   }
               };
               put(p, a, 10 * 1024, pattern(1024, 11));
               put(m, 10 * 1024, pattern(1024, 11));
               const QByteArray before = m;
               const auto point = p.savepoint();
               p.truncate(a, std::uint64_t(kOriginalA.size()));
               churn(12, {0, 1, 2});
               p.rollbackTo(point);
               m = before;
               put(p, a, 5 * 1024, pattern(1024, 12));
               put(m, 5 * 1024, pattern(1024, 12));
               churn(12, {0, 1, 2, 5});
               churn(12, {0, 1, 2});
               appendBoth(&p, a, m, 100 * 1024, 13);
           })
        << true;
    QTest::newRow("cut below the committed size after appending")
        << DirectScript([](Pager &p, Pager::FileId a, QByteArray &m) {
               appendBoth(&p, a, m, 300 * 1024, 9);
               p.truncate(a, 1000);
               m.resize(1000);
               appendBoth(&p, a, m, 100 * 1024, 10);
           })
        << true;
}

void TestPager::directPagesMatchModel()
{
    QFETCH(DirectScript, script);
    QFETCH(bool, commit);
    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), kOriginalA);
    QByteArray model = kOriginalA;
    {
        Pager pager(fsPath(dir.path()));
        pager.setMemoryLimit(16 * 1024);
        const auto a = pager.openFile("a.db");
        pager.begin();
        script(pager, a, model);
        QCOMPARE(readAll(pager, a), model);
        if (commit) {
            pager.commit();
        } else {
            pager.rollback();
            model = kOriginalA;
            // Nothing of the transaction is left in the file.
            QCOMPARE(fileBytes(dir.filePath("a.db")), model);
        }
        QCOMPARE(readAll(pager, a), model);
        QTemporaryDir copy;
        Pager recovered(fsPath(snapshot(dir.path(), copy)));
        QCOMPARE(readAll(recovered, recovered.openFile("a.db")), model);
    }
    QCOMPARE(fileBytes(dir.filePath("a.db")), model);
}

// A process killed while a transaction appends far more than its memory limit holds,
// before its commit, after its commit but before the files were checkpointed, and after
// both: opening shows exactly the committed state, the log is emptied and no file
// keeps a byte past it.
void TestPager::killedLargeAppendRecovers_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("failCheckpoint");
    QTest::newRow("before its commit") << false << false;
    QTest::newRow("before its commit, behind a commit still in the log") << false << true;
    QTest::newRow("after its commit, before the checkpoint") << true << true;
    QTest::newRow("after its commit") << true << false;
}

void TestPager::killedLargeAppendRecovers()
{
    QFETCH(bool, commit);
    QFETCH(bool, failCheckpoint);
    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), kOriginalA);
    putFile(dir.filePath("b.db"), kOriginalB);
    QByteArray expectedA = kOriginalA, expectedB = kOriginalB;
    const QString log = dir.filePath(kLogName);
    const int status = inChild([&] {
        Pager pager(fsPath(dir.path()));
        pager.setMemoryLimit(64 * 1024);
        const auto a = pager.openFile("a.db"), b = pager.openFile("b.db");
        QByteArray modelA = kOriginalA, modelB = kOriginalB;
        if (failCheckpoint) {
            pager.begin();
            put(pager, b, kFarPage, pattern(100, 43));
            pager.commit();
            limitFileSize(2u << 20);
        }
        pager.begin();
        put(pager, a, 10, pattern(500, 44));
        appendBoth(&pager, a, modelA, 1u << 20, 45);
        // The appended pages went into the file.
        if (QFileInfo(dir.filePath("a.db")).size() < (512 << 10))
            return 5;
        if (!commit)
            ::kill(::getpid(), SIGKILL);
        pager.commit();
        // The checkpoint after the commit failed, or it emptied the log, as the row wants.
        if ((QFileInfo(log).size() > 32) != failCheckpoint)
            return 3;
        ::kill(::getpid(), SIGKILL);
        return 4;
    });
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, qPrintable(QString::number(status)));
    if (failCheckpoint)
        put(expectedB, kFarPage, pattern(100, 43));
    if (commit) {
        put(expectedA, 10, pattern(500, 44));
        appendBoth(nullptr, 0, expectedA, 1u << 20, 45);
    }
    {
        Pager pager(fsPath(dir.path()));
        QCOMPARE(pager.recovery().unreplayedCommits, 0u);
        QCOMPARE(QFileInfo(log).size(), qint64(32));
        QCOMPARE(readAll(pager, pager.openFile("a.db")), expectedA);
        QCOMPARE(readAll(pager, pager.openFile("b.db")), expectedB);
        QCOMPARE(fileBytes(dir.filePath("a.db")), expectedA);
    }
    QCOMPARE(fileBytes(dir.filePath("a.db")), expectedA);
    QCOMPARE(fileBytes(dir.filePath("b.db")), expectedB);
}

// A log damaged in the middle while it still holds a commit that wrote pages straight
// into a file: the commits behind the damage are not replayed, so the file must not
// keep those pages either, and the damage is reported and the log kept as for any other.
void TestPager::damagedLogAfterDirectCommitCutsTheFiles_data()
{
    QTest::addColumn<int>("damagedFrame");  // 0: the first frame; 1: the extent frame; 2: the one after it
    QTest::addColumn<bool>("firstCommitKept");
    QTest::addColumn<std::uint32_t>("unreplayed");
    QTest::newRow("before every commit") << 0 << false << 2u;
    QTest::newRow("the extent frame") << 1 << true << 1u;
    QTest::newRow("behind the extent frame") << 2 << true << 1u;
}

void TestPager::damagedLogAfterDirectCommitCutsTheFiles()
{
    QFETCH(int, damagedFrame);
    QFETCH(bool, firstCommitKept);
    QFETCH(std::uint32_t, unreplayed);
    QTemporaryDir dir;
    putFile(dir.filePath("a.db"), kOriginalA);
    putFile(dir.filePath("b.db"), kOriginalB);
    const QString log = dir.filePath(kLogName);
    // Two commits whose checkpoint fails, so the log still holds both: one through the
    // log, one that grew a.db by writing into it.
    const int status = inChild([&] {
        Pager pager(fsPath(dir.path()));
        pager.setMemoryLimit(64 * 1024);
        // b.db first: the failing checkpoint stops at it before it copies anything to a.db.
        const auto b = pager.openFile("b.db"), a = pager.openFile("a.db");
        pager.begin();
        put(pager, b, kFarPage, pattern(100, 43));
        pager.commit();
        limitFileSize(2u << 20);
        QByteArray model = kOriginalA;
        pager.begin();
        put(pager, a, 10, pattern(500, 44));
        appendBoth(&pager, a, model, 1u << 20, 45);
        pager.commit();
        return QFileInfo(log).size() > 32 && QFileInfo(dir.filePath("a.db")).size() > (1 << 20) ? 0 : 3;
    });
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));

    QByteArray bytes = fileBytes(log);
    const std::vector<LogFrame> frames = framesOf(bytes);
    const auto extent = std::find_if(frames.begin(), frames.end(), [](const LogFrame &f) { return f.kind == 3; });
    QVERIFY(extent != frames.end() && extent + 1 != frames.end());
    QCOMPARE(frames.back().kind, std::uint32_t(2));
    const LogFrame &hit = damagedFrame == 0 ? frames.front() : damagedFrame == 1 ? *extent : *(extent + 1);
    bytes[hit.at + 33] = char(bytes[hit.at + 33] ^ 0x04);
    putFile(log, bytes);

    QByteArray expectedB = kOriginalB;
    if (firstCommitKept)
        put(expectedB, kFarPage, pattern(100, 43));
    {
        Pager pager(fsPath(dir.path()));
        QCOMPARE(pager.recovery().unreplayedCommits, unreplayed);
        QVERIFY(!pager.recovery().keptLog.empty());
        QCOMPARE(fileBytes(QString::fromStdString(pager.recovery().keptLog.string())), bytes);
        QCOMPARE(readAll(pager, pager.openFile("a.db")), kOriginalA);
        QCOMPARE(readAll(pager, pager.openFile("b.db")), expectedB);
    }
    QCOMPARE(fileBytes(dir.filePath("a.db")), kOriginalA);
    QCOMPARE(fileBytes(dir.filePath("b.db")), expectedB);
}

// Random pages changed the ways blocks change (records put in and taken out, bytes
// changed in place, a page cleared or rewritten whole): applying the delta made of each
// change gives the changed pages back exactly, a shift costs far less than the pages,
// and a delta that is cut short or points out of bounds is refused.
void TestPager::deltasRebuildTheirPages()
{
    using namespace sw::pdx::wal;
    QRandomGenerator rng(77);
    // Bytes without the period of pattern(), so that records found moved really moved.
    const auto bytes = [&](qsizetype size) {
        QByteArray out(size, Qt::Uninitialized);
        for (char &ch : out)
            ch = char(rng.bounded(256));
        return out;
    };
    std::size_t shiftBytes = 0, shiftCases = 0;
    for (int c = 0; c < 3000; ++c) {
        const qsizetype n = qsizetype(1 + rng.bounded(34)) * 1024;
        const int record = 8 + int(rng.bounded(2000));
        QByteArray base = bytes(n);
        for (qsizetype at = rng.bounded(int(n)); at < n; at += 1 + rng.bounded(300))
            base[at] = '\0';  // padding and free space
        QByteArray now = base;
        const qsizetype pos = rng.bounded(int(n));
        const int kind = int(rng.bounded(6));
        if (kind == 0) {
            now.insert(pos, bytes(record));
            now.truncate(n);
        } else if (kind == 1) {
            now.remove(pos, record);
            now.append(QByteArray(n - now.size(), '\0'));
        } else if (kind == 2) {
            const qsizetype length = std::min<qsizetype>(1 + rng.bounded(40), n - pos);
            now.replace(pos, length, bytes(length));
        } else if (kind == 3) {
            now.fill('\0');
        } else if (kind == 4) {
            now = bytes(n);
        }  // 5: unchanged
        QCOMPARE(now.size(), n);
        std::vector<std::byte> delta;
        std::size_t shift = rng.bounded(2) ? std::size_t(record) : 0;
        const auto *b = reinterpret_cast<const std::byte *>(base.constData());
        const auto *w = reinterpret_cast<const std::byte *>(now.constData());
        QVERIFY(encodeDelta(b, w, std::size_t(n), 2 * std::size_t(n), delta, shift));
        QByteArray rebuilt(n, Qt::Uninitialized);
        auto *r = reinterpret_cast<std::byte *>(rebuilt.data());
        QVERIFY(applyDelta(b, delta.data(), delta.size(), std::size_t(n), r));
        QVERIFY2(rebuilt == now, qPrintable(QString("case %1, kind %2").arg(c).arg(kind)));
        if (kind < 2 && n - pos > 4096) {
            shiftBytes += delta.size();
            ++shiftCases;
        }
        if (kind == 4) {
            // Rewritten whole: no delta within half the pages' size.
            std::vector<std::byte> small;
            std::size_t none = 0;
            QVERIFY(!encodeDelta(b, w, std::size_t(n), std::size_t(n) / 2, small, none));
        }
        if (delta.size() > 12) {
            // Cut inside its first op, or pointing past the pages: refused.
            QVERIFY(!applyDelta(b, delta.data(), 1 + rng.bounded(11), std::size_t(n), r));
            std::vector<std::byte> bad = delta;
            put32(bad.data(), std::uint32_t(n));
            QVERIFY(!applyDelta(b, bad.data(), bad.size(), std::size_t(n), r));
        }
    }
    // A record put in or taken out with several KiB behind it: a few dozen bytes of ops
    // plus the record, where the pages behind it took kilobytes.
    QVERIFY2(shiftCases > 100 && shiftBytes / shiftCases < 1200,
             qPrintable(QString("%1 bytes on average").arg(shiftBytes / std::max<std::size_t>(1, shiftCases))));
}

// Provides main with an event loop application but no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPager)
#include "tst_pager.moc"

void TestPager::shiftedRecordsGoAsDeltas_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<qulonglong>("checkpointLimit");
    QTest::newRow("one log generation") << 21u << 64ull * 1024 * 1024;
    QTest::newRow("checkpoints in between") << 22u << 96ull * 1024;
}

// Small commits that do what index maintenance does to a 16 KiB block (a record put in
// or taken out in the middle shifts the records behind it; a few bytes changed in
// place) go into the log as deltas from the images it already holds. Recovery rebuilds
// them: the state a crash leaves after any commit, and after a log cut short anywhere,
// is one of the committed states, the newest the log holds whole.
void TestPager::shiftedRecordsGoAsDeltas()
{
    QFETCH(quint32, seed);
    QFETCH(qulonglong, checkpointLimit);
    constexpr qsizetype kBlock = 16 * 1024, kRecord = 40, kBlocks = 4;
    QTemporaryDir dir;
    QByteArray model = pattern(kBlocks * kBlock + 700, 5);
    putFile(dir.filePath("x.db"), model);
    std::vector<QByteArray> states{model};
    QRandomGenerator rng(seed);
    QTemporaryDir crashed;
    {
        Pager pager(fsPath(dir.path()));
        pager.setCheckpointLimit(checkpointLimit);
        const Pager::FileId x = pager.openFile("x.db");
        for (int n = 0; n < 150; ++n) {
            const qsizetype block = rng.bounded(int(kBlocks)) * kBlock;
            const qsizetype slot = 1 + rng.bounded(int(kBlock / kRecord) - 2);
            QByteArray changed = model.mid(block, kBlock);
            const int roll = int(rng.bounded(3));
            if (roll == 0) {  // insert: the tail moves up one record, the last falls off
                changed.insert(slot * kRecord, pattern(kRecord, 100 + n));
                changed.truncate(kBlock);
            } else if (roll == 1) {  // delete: the tail moves down, zeros fill the end
                changed.remove(slot * kRecord, kRecord);
                changed.append(QByteArray(kRecord, '\0'));
            } else {
                changed.replace(slot * kRecord + 3, 6, pattern(6, 200 + n));
            }
            changed.replace(0, 2, pattern(2, n));  // the block's header changes too
            pager.begin();
            put(pager, x, std::uint64_t(block), changed);
            put(model, block, changed);
            pager.commit();
            states.push_back(model);
            QCOMPARE(readAll(pager, x), model);
            if (n % 25 == 24) {
                QTemporaryDir copy;
                Pager recovered(fsPath(snapshot(dir.path(), copy)));
                QCOMPARE(readAll(recovered, recovered.openFile("x.db")), model);
            }
        }
        snapshot(dir.path(), crashed);
    }
    const QByteArray log = fileBytes(crashed.filePath(kLogName));
    const std::vector<LogFrame> frames = framesOf(log);
    const auto deltas = std::count_if(frames.begin(), frames.end(), [](const LogFrame &f) { return f.kind == 4; });
    if (checkpointLimit > 1024 * 1024) {
        // After each block's first commit, a change takes a delta of a few hundred bytes
        // where the images of the pages behind the change took up to 17 KiB.
        QVERIFY2(deltas > 100, qPrintable(QString::number(deltas)));
        QVERIFY2(log.size() < 150 * 2048, qPrintable(QString::number(log.size())));
    }

    const auto stateAfter = [&](const QByteArray &logBytes) -> int {
        QTemporaryDir trial;
        snapshot(crashed.path(), trial);
        putFile(trial.filePath(kLogName), logBytes);
        Pager pager(fsPath(trial.path()));
        if (pager.recovery().unreplayedCommits != 0)
            return -2;
        const QByteArray seen = readAll(pager, pager.openFile("x.db"));
        const auto it = std::find(states.begin(), states.end(), seen);
        return it == states.end() ? -1 : int(it - states.begin());
    };
    QCOMPARE(stateAfter(log), int(states.size()) - 1);
    // Cuts inside and between the frames of the log's last generation.
    int previous = -1;
    const qsizetype step = log.size() / 30 + 1;
    for (qsizetype cut = 0; cut <= log.size(); cut += step) {
        const int state = stateAfter(log.left(cut));
        QVERIFY2(state >= 0 && state >= previous, qPrintable(QString("cut at %1 gives state %2").arg(cut).arg(state)));
        previous = state;
    }
}

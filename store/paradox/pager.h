#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sw::pdx {

// Raised for every I/O failure, a folder held by another process, a write outside a
// transaction or to a read-only folder. The text names the file and the fault.
class StorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How much a commit does to survive more than a process crash.
enum class SyncMode {
    // A commit appends its pages to the log with one write. Survives kill -9 at any
    // instant; a power loss may drop the last commits but never leaves half of one,
    // because log frames are checksummed and only whole commits are replayed.
    Normal,
    // Additionally flushes the log to the disk at every commit: survives power loss.
    Full,
};

// Transactional, crash-safe byte access to the files of one folder (a table family
// and its neighbours). Changes are written as checksummed frames to a write-ahead log
// in the folder ("swtables.wal"); the table files themselves are only changed by a
// checkpoint, which copies committed pages into them. Opening a Pager replays the
// committed frames a crashed process left behind and ignores a half-written tail, so
// after a kill at any instant every file shows exactly the last committed state.
//
// A Pager holds an exclusive lock on its folder for its lifetime: a second Pager on the
// same folder, in this process or another, fails with StorageError. A folder that
// cannot be written opens read-only when no log needs replaying; every write then
// raises StorageError.
//
// Not thread-safe; one thread uses it.
class Pager
{
public:
    using FileId = int;
    static constexpr std::size_t kPageSize = 1024;

    // Normal opens read-write, or read-only when the folder cannot be written.
    // ReadOnly never writes to the folder (for inspection); it fails like a read-only
    // folder when the log holds committed changes that still need replaying.
    enum class OpenMode { Normal, ReadOnly };

    explicit Pager(const std::filesystem::path &folder, SyncMode mode = SyncMode::Normal);
    Pager(const std::filesystem::path &folder, SyncMode mode, OpenMode openMode);
    // Checkpoints (best effort) and releases the lock. An open transaction is rolled back.
    ~Pager();
    Pager(const Pager &) = delete;
    Pager &operator=(const Pager &) = delete;

    const std::filesystem::path &folder() const;
    bool readOnly() const;

    // What opening found in the log a previous session left behind. A log damaged in
    // the middle is replayed up to the damage; the commits behind it cannot be trusted
    // and are not replayed. Their number is reported here, and the log is first copied
    // aside (owner-only, named with the date, never overwritten) so they are not lost.
    // A log only cut short by a crash loses no commit and reports nothing.
    struct RecoveryReport {
        std::uint32_t unreplayedCommits = 0;
        std::filesystem::path keptLog;  // empty when nothing was kept (or read-only)
    };
    const RecoveryReport &recovery() const;

    // What a log file holds, read without replaying or changing anything: the whole
    // commits readable from its start, and the whole commits behind damage. Works on a
    // kept copy and on the live log of a folder no Pager has open. A missing file, or
    // one that is not a log, holds nothing. Raises StorageError when it cannot be read.
    struct LogInspection {
        std::uint32_t commits = 0;
        std::uint32_t unreplayedCommits = 0;
    };
    static LogInspection inspectLog(const std::filesystem::path &logFile);
    // The folder's live log, and the damaged logs kept in it (by name: date and time).
    static std::filesystem::path logFile(const std::filesystem::path &folder);
    static std::vector<std::filesystem::path> keptLogs(const std::filesystem::path &folder);
    SyncMode syncMode() const;
    void setSyncMode(SyncMode mode);

    // Registers an existing file of the folder by its exact on-disk name. Opening the
    // same name twice returns the same id. Raises StorageError when it does not exist.
    FileId openFile(const std::string &name);
    // Drops the registration; pending committed pages of the file are checkpointed
    // first, so afterwards the log holds nothing for it and the file may be replaced or
    // deleted. Not allowed while a transaction is open.
    void closeFile(FileId file);
    std::string fileName(FileId file) const;

    // Logical size: the committed size, or the size this transaction gave the file.
    std::uint64_t fileSize(FileId file) const;
    // Reads what the current transaction sees. Reading past the logical end raises.
    void read(FileId file, std::uint64_t offset, std::span<std::byte> out) const;
    // Writes inside the open transaction; writing past the end extends the file (a gap
    // reads as zero bytes).
    void write(FileId file, std::uint64_t offset, std::span<const std::byte> data);
    void truncate(FileId file, std::uint64_t size);

    // Transactions nest: only the outermost commit makes the changes durable. A
    // rollback at any depth undoes the whole transaction; the outer levels must then
    // roll back too (their commit raises StorageError). A commit that fails leaves
    // nothing of the transaction durable and keeps it open: roll it back or retry.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;
    int transactionDepth() const;

    // Savepoints inside a transaction: rollbackTo undoes every write made after the
    // savepoint was taken and keeps the transaction open. Used for statement atomicity.
    using Savepoint = std::uint64_t;
    Savepoint savepoint();
    void rollbackTo(Savepoint point);
    void releaseSavepoint(Savepoint point);

    // Told about transaction boundaries by the layer above, which may defer work within a
    // transaction: it finishes that work before the outermost commit writes anything
    // (an exception from beforeCommit fails the commit, which stays open) and before a
    // savepoint is taken, and drops it when the transaction or a savepoint rolls back.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void beforeCommit() = 0;
        virtual void beforeSavepoint() = 0;
        virtual void rolledBack() noexcept = 0;
    };
    // Null: nobody is told. The observer must outlive the Pager or be removed first.
    void setObserver(Observer *observer);

    // Copies committed pages into the files, flushes them and empties the log. Runs by
    // itself when the log grows past its limit and no transaction is open.
    void checkpoint();

    // Bytes of changed pages a transaction keeps in memory before it moves them to the
    // log (still uncommitted), so a large import does not need its whole size in RAM.
    void setMemoryLimit(std::size_t bytes);
    std::size_t memoryLimit() const;
    // Log size past which a commit that closes the outermost transaction checkpoints.
    void setCheckpointLimit(std::uint64_t bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sw::pdx

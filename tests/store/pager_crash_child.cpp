// Helper for tst_pager.
//   pager_crash_child run <folder> <record file>
//     Commits the crash sequence forever, continuing after the commit number stamped in
//     the first file, and after each commit returns stores that number (8 bytes,
//     flushed) in the record file. The test kills it at random moments.
//   pager_crash_child hold <folder>
//     Opens a Pager on the folder, prints "ready" and keeps it open until stdin closes.

#include "store/paradox/pager.h"
#include "tests/store/pager_crash_sequence.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

using sw::pdx::Pager;

struct PagerTarget
{
    Pager &pager;
    Pager::FileId ids[sw::crashtest::kFileCount];

    std::uint64_t size(int file) { return pager.fileSize(ids[file]); }
    void write(int file, std::uint64_t offset, const std::vector<std::uint8_t> &bytes)
    {
        pager.write(ids[file], offset, std::as_bytes(std::span(bytes)));
    }
    void truncate(int file, std::uint64_t size) { pager.truncate(ids[file], size); }
    Pager::Savepoint savepoint() { return pager.savepoint(); }
    void rollbackTo(Pager::Savepoint point) { pager.rollbackTo(point); }
    void release(Pager::Savepoint point) { pager.releaseSavepoint(point); }
};

int run(const char *folder, const char *recordPath)
{
    Pager pager(folder);
    // Small limits so that spilling and checkpoints happen within a few commits.
    pager.setMemoryLimit(64 * 1024);
    pager.setCheckpointLimit(200 * 1024);
    PagerTarget target{pager, {}};
    for (int i = 0; i < sw::crashtest::kFileCount; ++i)
        target.ids[i] = pager.openFile(sw::crashtest::fileName(i));

    std::uint8_t stamp[8];
    pager.read(target.ids[0], 0, std::as_writable_bytes(std::span(stamp)));
    std::uint64_t n = sw::crashtest::stampOf(stamp);

    const int record = ::open(recordPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (record < 0) {
        std::perror(recordPath);
        return 2;
    }
    for (;;) {
        ++n;
        pager.begin();
        sw::crashtest::applyCommit(target, n);
        pager.commit();
        for (int i = 0; i < 8; ++i)
            stamp[i] = std::uint8_t(n >> (8 * i));
        if (::pwrite(record, stamp, sizeof stamp, 0) != ssize_t(sizeof stamp) || ::fdatasync(record) != 0) {
            std::perror(recordPath);
            return 2;
        }
    }
}

int hold(const char *folder)
{
    Pager pager(folder);
    std::cout << "ready" << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "run") == 0)
            return run(argv[2], argv[3]);
        if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
            return hold(argv[2]);
    } catch (const sw::pdx::StorageError &e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cerr << "usage: pager_crash_child run <folder> <record file> | hold <folder>\n";
    return 2;
}

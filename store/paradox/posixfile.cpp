/*
 * Each transfer loops until the whole request is done, because one system call may move fewer
 * bytes than asked. Offsets are passed explicitly, so the descriptor's own file position is
 * neither used nor moved. The helpers report failure through errno, which must be picked up before
 * another call overwrites it; raise() takes it as a plain argument.
 */
#include "store/paradox/posixfile.h"

#include "store/paradox/pager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace sw::pdx::fileio {

void raise(const std::string &action, const std::filesystem::path &path, int err)
{
    throw StorageError(action + " " + path.string() + ": " + std::strerror(err));
}

ssize_t readAt(int fd, std::byte *buf, std::size_t n, std::uint64_t off)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, n - done, off_t(off + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero means end of file: the short count is returned and the rest of buf stays untouched.
        if (r == 0)
            break;
        done += std::size_t(r);
    }
    return ssize_t(done);
}

bool writeAt(int fd, const std::byte *buf, std::size_t n, std::uint64_t off)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, buf + done, n - done, off_t(off + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A zero-byte write sets no errno and would loop forever, so it is turned into EIO.
        if (r == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(r);
    }
    return true;
}

bool writeGatheredAt(int fd, iovec *iov, std::size_t count, std::uint64_t offset)
{
    std::size_t at = 0;
    while (at < count) {
        // pwritev rejects more than IOV_MAX pieces in one call.
        const int n = int(std::min<std::size_t>(count - at, IOV_MAX));
        const ssize_t r = ::pwritev(fd, iov + at, n, off_t(offset));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;
            return false;
        }
        offset += std::uint64_t(r);
        // Steps past what was written. With pieces of 24 and 1024 bytes and r = 100, the first is
        // used up and the second resumes 76 bytes in, with 948 left.
        for (std::size_t left = std::size_t(r); left > 0;) {
            if (left >= iov[at].iov_len) {
                left -= iov[at].iov_len;
                ++at;
            } else {
                iov[at].iov_base = static_cast<char *>(iov[at].iov_base) + left;
                iov[at].iov_len -= left;
                left = 0;
            }
        }
    }
    return true;
}

bool syncData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool resizeFile(int fd, std::uint64_t size) { return ::ftruncate(fd, off_t(size)) == 0; }

bool isReadOnlyError(int err) { return err == EROFS || err == EACCES || err == EPERM; }

}  // namespace sw::pdx::fileio

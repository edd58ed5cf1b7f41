#pragma once

// Internal to the pager: whole-buffer POSIX file I/O that retries interrupted calls and
// short transfers, and the one way its failures become StorageError.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/types.h>
#include <sys/uio.h>

namespace sw::pdx::fileio {

// Raises StorageError "<action> <path>: <strerror(err)>".
[[noreturn]] void raise(const std::string &action, const std::filesystem::path &path, int err);

// Reads up to n bytes; fewer only at the end of the file. Returns -1 with errno set.
ssize_t readAt(int fd, std::byte *buf, std::size_t n, std::uint64_t off);

// Writes all n bytes or returns false with errno set.
bool writeAt(int fd, const std::byte *buf, std::size_t n, std::uint64_t off);

// Writes all pieces one after the other from `off` (as few calls as IOV_MAX allows), or
// returns false with errno set. The pieces' pointers and lengths are consumed.
bool writeGatheredAt(int fd, iovec *pieces, std::size_t count, std::uint64_t off);

// fdatasync, retried when interrupted; false with errno set.
bool syncData(int fd);

// For paths where a failure changes nothing that matters, e.g. dropping frames that no
// commit frame follows.
bool resizeFile(int fd, std::uint64_t size);

// An error that means "this may only be read", not a fault.
bool isReadOnlyError(int err);

}  // namespace sw::pdx::fileio

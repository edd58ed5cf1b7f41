#include "store/paradox/logformat.h"

#include <random>

#include <sys/random.h>

namespace sw::pdx::wal {

ChecksumFn checksumOf(std::uint32_t version)
{
    if (version == kLogVersion || version == kLogVersionNoDirect)
        return checksum;
    if (version == kLogVersionXxh64)
        return checksumXxh64;
    return nullptr;
}

std::uint64_t newSalt(std::uint64_t previous)
{
    std::uint64_t salt = 0;
    if (::getrandom(&salt, sizeof salt, 0) != ssize_t(sizeof salt)) {
        std::random_device rd;
        salt = (std::uint64_t(rd()) << 32) ^ rd();
    }
    return salt == previous ? salt + 1 : salt;
}

bool validName(const std::string &name)
{
    return !name.empty() && name.size() <= kMaxNameLength && name != "." && name != ".."
        && name != kLogName && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

}  // namespace sw::pdx::wal

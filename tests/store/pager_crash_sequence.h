#pragma once

#include "tests/store/testrandom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The deterministic chain of commits the crash child runs against a Pager and the test
// replays against an in-memory model. Commit n depends only on n and the state commit
// n - 1 left, so both sides arrive at the same bytes.
namespace sw::crashtest {

constexpr int kFileCount = 3;
inline const char *fileName(int file)
{
    static const char *const names[kFileCount] = {"alpha.db", "beta.px", "gamma.mb"};
    return names[file];
}

// Odd sizes on purpose: old tables are not made of whole pages.
inline std::vector<std::uint8_t> initialContent(int file)
{
    static const std::size_t sizes[kFileCount] = {1500, 3001, 777};
    std::vector<std::uint8_t> bytes(sizes[file]);
    for (std::size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7 + std::size_t(file));
    return bytes;
}

// Every file starts with the number of the commit that wrote it last.
inline std::uint64_t stampOf(const std::uint8_t *bytes)
{
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | bytes[i];
    return n;
}

using Random = sw::test::Random;

// Target offers size(file), write(file, offset, bytes), truncate(file, size),
// savepoint(), rollbackTo(point) and release(point).
template<typename Target>
void applyCommit(Target &target, std::uint64_t n)
{
    Random rng{n};
    std::vector<std::uint8_t> bytes;
    for (int file = 0; file < kFileCount; ++file) {
        const std::uint64_t op = rng.below(8);
        const std::uint64_t size = target.size(file);
        if (op == 0 && size > 64)
            target.truncate(file, 16 + rng.below(size - 16));
        else if (op == 1)
            target.truncate(file, size + 1 + rng.below(3000));
        if (target.size(file) > 150000)
            target.truncate(file, 16 + rng.below(5000));
        const std::uint64_t writes = 1 + rng.below(4);
        for (std::uint64_t w = 0; w < writes; ++w) {
            const std::uint64_t offset = rng.below(target.size(file) + 2000);
            bytes.resize(1 + rng.below(op == 2 ? 40000 : 3000));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = std::uint8_t(n * 31 + std::uint64_t(file) * 7 + w + i);
            target.write(file, offset, bytes);
        }
        bytes.resize(8);
        for (int i = 0; i < 8; ++i)
            bytes[std::size_t(i)] = std::uint8_t(n >> (8 * i));
        target.write(file, 0, bytes);
    }
    if (rng.below(4) == 0) {
        const auto point = target.savepoint();
        bytes.assign(20000, std::uint8_t(0xEE));
        target.write(1, 100, bytes);
        target.truncate(2, 20);
        target.rollbackTo(point);
        target.release(point);
    }
}

} // namespace sw::crashtest

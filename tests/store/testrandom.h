#pragma once

#include <cstddef>
#include <cstdint>

namespace sw::test {

// SplitMix64: the same sequence for a seed on every machine and standard library (the
// standard distributions differ), so a failing seed replays anywhere.
struct Random
{
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    template <class T, std::size_t N>
    T from(const T (&values)[N])
    {
        return values[below(N)];
    }
};

} // namespace sw::test

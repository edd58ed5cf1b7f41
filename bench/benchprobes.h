#pragma once

// What the orders benchmarks share besides the rows: measurements made in a fresh child
// process of the benchmark program (so the heap and caches of building the data sets do
// not count), the process's own memory and I/O counters, and the random INV sequence
// every seek benchmark follows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sw::bench {

// Command-line switches that turn the benchmark program into a probe.
inline constexpr const char *kSqliteOpenProbe = "--open-probe";
inline constexpr const char *kEngineOpenProbe = "--engine-open-probe";

// Runs this program again with `args` and returns what it printed; empty when it could
// not be started or failed.
std::string runProbe(const std::vector<std::string> &args);

// Peak resident set (VmHWM) of this process in KiB; 0 when /proc is unavailable.
long peakRssKiB();
// Starts a new peak: VmHWM drops to the current resident set. False when the kernel
// does not allow it.
bool resetPeakRss();
// Bytes this process has read through read()/pread() so far (rchar); 0 when unknown.
std::uint64_t bytesRead();

// The INV of the next random seek (1..rows).
inline constexpr std::uint64_t kSeekSeed = 0x5EEC;
inline std::int64_t nextSeekInv(std::uint64_t &state, std::size_t rows)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::int64_t>((state >> 33) % rows) + 1;
}

int runSqliteOpenProbe(const char *path);
int runEngineOpenProbe(int argc, char **argv);

} // namespace sw::bench

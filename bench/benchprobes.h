#pragma once

// What the orders benchmarks share besides the rows: measurements made in a fresh child
// process of the benchmark program (so the heap and caches of building the data sets do
// not count), the process's own memory and I/O counters, and the random INV sequence
// every seek benchmark follows.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace benchmark {
class State;
}

namespace sw::bench {

struct Elapsed;

// Command-line switches that turn the benchmark program into a probe.
inline constexpr const char *kSqliteOpenProbe = "--open-probe";
inline constexpr const char *kEngineOpenProbe = "--engine-open-probe";
// A one-transaction import of N rows into a fresh table, for its peak memory: in the
// benchmark's own process the heap left by earlier benchmarks hides what it takes.
// Prints "rssStartKiB rssPeakKiB".
inline constexpr const char *kSqliteImportProbe = "--import-probe";
inline constexpr const char *kEngineImportProbe = "--engine-import-probe";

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
// Bytes this process has handed to write()/pwrite() and the like so far (wchar): what a
// transaction writes to its log and files, whether or not it reached the disk yet.
std::uint64_t bytesWritten();

// The INV of the next random seek (1..rows).
inline constexpr std::uint64_t kSeekSeed = 0x5EEC;
inline std::int64_t nextSeekInv(std::uint64_t &state, std::size_t rows)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::int64_t>((state >> 33) % rows) + 1;
}

// The q-quantile (0..1) of per-operation times in seconds, in microseconds; reorders
// the times. 0 for none.
double quantileUs(std::vector<double> &seconds, double q);

// The largest value a size function returns while this object lives, sampled on its own
// thread every millisecond: the disk a transaction takes at its peak, which the size
// after its commit does not show.
class PeakSampler
{
public:
    explicit PeakSampler(std::function<std::uint64_t()> size);
    ~PeakSampler();
    PeakSampler(const PeakSampler &) = delete;
    PeakSampler &operator=(const PeakSampler &) = delete;
    // Stops sampling (after one last sample) and returns the peak.
    std::uint64_t stop();

private:
    std::function<std::uint64_t()> m_size;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_peak{0};
    std::thread m_thread;
};

// What the UPDATE benchmarks change, as the Orders View's mark does: every order in
// one state moves to another and gets a new LASTMARKED time (ms since 1970 UTC).
inline constexpr const char *kMarkFromState = "Shipped";
inline constexpr const char *kMarkToState = "Complete";
inline constexpr std::int64_t kMarkedAtMs = 1'700'000'000'000;

// The counters of an UPDATE benchmark, the same for the engine and SQLite: the run's
// wall and CPU time, the rows changed, the peak memory above the start, the bytes
// written (log and files together, as SQLite's WAL and checkpoint are counted).
void reportUpdate(benchmark::State &state, const Elapsed &spent, std::size_t changed, long peakAboveStartKiB,
                  std::uint64_t written);

int runSqliteOpenProbe(const char *path);
int runEngineOpenProbe(int argc, char **argv);
int runSqliteImportProbe(const char *rows);
int runEngineImportProbe(const char *rows);
// Runs an import probe and returns the peak memory it added in MiB; -1 when it failed.
double probeImportPeakMiB(const char *probe, std::size_t rows);

} // namespace sw::bench

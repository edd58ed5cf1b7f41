/*
 * Reruns the benchmark program as a child process and turns its printed figures into results, and
 * reads this process's memory and I/O counters from /proc. An import probe's two numbers travel
 * from the child's stdout through a pipe to runProbe, and probeImportPeakMiB parses them. The
 * remaining helpers fill benchmark counters, pick quantiles and sample a changing size on a second
 * thread.
 */
#include "bench/benchprobes.h"

#include "bench/benchclock.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace sw::bench {

std::string runProbe(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string self = "bench_orders";
    // execv takes mutable, null-terminated strings, so argv points into self and copies; both must
    // stay unchanged until the fork.
    argv.push_back(self.data());
    std::vector<std::string> copies = args;
    for (std::string &arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now, otherwise read would never report end of file.
    // Draining the pipe before waitpid keeps a child with much output from blocking on a full
    // pipe.
    std::string output;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return output;
}

namespace {

long statusField(const char *path, const std::string &prefix)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The prefix must start the line; strtol then skips the blanks and stops at the unit, so
        // "VmHWM:   5120 kB" gives 5120.
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

} // namespace

long peakRssKiB() { return statusField("/proc/self/status", "VmHWM:"); }

bool resetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // A refused write shows in the stream state only once the buffer is flushed.
    clear.flush();
    return bool(clear);
}

std::uint64_t bytesRead() { return static_cast<std::uint64_t>(statusField("/proc/self/io", "rchar:")); }
std::uint64_t bytesWritten() { return static_cast<std::uint64_t>(statusField("/proc/self/io", "wchar:")); }

double probeImportPeakMiB(const char *probe, std::size_t rows)
{
    const std::string output = runProbe({probe, std::to_string(rows)});
    long start = 0, peak = 0;
    // A failed probe returns empty text, which ends here as -1. Output "20480 51200" gives 30 MiB.
    if (std::sscanf(output.c_str(), "%ld %ld", &start, &peak) != 2)
        return -1;
    return static_cast<double>(peak - start) / 1024.0;
}

void reportUpdate(benchmark::State &state, const Elapsed &spent, std::size_t changed, long peakAboveStartKiB,
                  std::uint64_t written)
{
    const auto runs = static_cast<double>(state.iterations());
    // Only the times are averaged over the iterations; the other counters are reported as passed
    // in.
    state.counters["ms_total"] = spent.wall * 1e3 / runs;
    state.counters["cpu_ms_total"] = spent.cpu * 1e3 / runs;
    state.counters["updated"] = static_cast<double>(changed);
    state.counters["peak_rss_MiB"] = static_cast<double>(peakAboveStartKiB) / 1024.0;
    state.counters["written_MiB"] = static_cast<double>(written) / (1024.0 * 1024.0);
}

double quantileUs(std::vector<double> &seconds, double q)
{
    if (seconds.empty())
        return 0;
    // With 10 times, q = 0.5 picks index 5, and q = 1 is clamped from 10 to 9.
    const auto at = std::min(seconds.size() - 1, static_cast<std::size_t>(q * static_cast<double>(seconds.size())));
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(at), seconds.end());
    return seconds[at] * 1e6;
}

PeakSampler::PeakSampler(std::function<std::uint64_t()> size) : m_size(std::move(size))
{
    m_thread = std::thread([this] {
        while (!m_stop.load(std::memory_order_relaxed)) {
            const std::uint64_t now = m_size();
            // Load then store is enough because no other thread writes m_peak before the join.
            if (now > m_peak.load(std::memory_order_relaxed))
                m_peak.store(now, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

PeakSampler::~PeakSampler() { stop(); }

std::uint64_t PeakSampler::stop()
{
    // A repeated call, such as the destructor's, finds no joinable thread and returns the stored
    // peak. The last sample follows the join, so m_size never runs on two threads at once.
    if (m_thread.joinable()) {
        m_stop = true;
        m_thread.join();
        m_peak = std::max(m_peak.load(), m_size());
    }
    return m_peak;
}

} // namespace sw::bench

#pragma once

// Wall and CPU time of the timed stretches of a benchmark. The machines that run these
// benchmarks are shared, so wall time alone says little: the CPU time of this thread
// shows the work done whatever else the machine was busy with.

#include <chrono>
#include <ctime>

namespace sw::bench {

struct Elapsed
{
    double wall = 0; // seconds
    double cpu = 0;  // seconds of this thread's CPU

    Elapsed &operator+=(const Elapsed &other)
    {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

inline double threadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class Stopwatch
{
public:
    Stopwatch() : m_wall(std::chrono::steady_clock::now()), m_cpu(threadCpuSeconds()) {}

    Elapsed elapsed() const
    {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count(),
                threadCpuSeconds() - m_cpu};
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu;
};

} // namespace sw::bench

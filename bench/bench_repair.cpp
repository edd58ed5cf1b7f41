// The repair utility's pass over a large folder: verify and rebuild each of the
// eighteen tables in the repair list's order, through the same table-utility calls the
// run makes (session restart, verify, descriptor count and fill, rebuild), over 100,000
// orders, 30,000 customers and 50,000 sent letters (their bodies in the memo file).
// Goal: under 30 s for the whole pass, with progress reported at least every second
// (counter max_gap_ms: the longest time between two reports, so the bars never stall).
// The folder is built once per run in a temporary folder (its wall and CPU time are
// printed, not measured). The machine may be shared: counter cpu_s is the process's CPU
// time for the pass, beside the wall time.

#include "repair/repairtexts.h"
#include "repair/tbdeutil.h"
#include "tests/support/standardfolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

QString g_folder;

double cpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void buildFolder()
{
    const Clock::time_point wallStart = Clock::now();
    const double cpuStart = cpuSeconds();
    char pattern[] = "/tmp/sw-bench-repair-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    g_folder = QString::fromLocal8Bit(pattern);
    sw::testsupport::FolderContents contents;
    contents.orders = 100'000;
    contents.customers = 30'000;
    contents.letters = 50'000;
    sw::testsupport::makeStandardFolder(std::filesystem::path(pattern), contents);
    std::fprintf(stderr, "fixture: %.1f s wall, %.1f s CPU\n",
                 std::chrono::duration<double>(Clock::now() - wallStart).count(), cpuSeconds() - cpuStart);
}

void BM_RepairPass(benchmark::State &state)
{
    using namespace sw::repair;
    if (g_folder.isEmpty())
        buildFolder();
    double maxGapMs = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        TBDEUtil util;
        util.TUInit();
        Clock::time_point last = Clock::now();
        auto tick = [&] {
            const Clock::time_point now = Clock::now();
            maxGapMs = std::max(maxGapMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        };
        for (const char *name : kDatabaseNames) {
            const QString path = g_folder + QLatin1Char('/') + QString::fromLatin1(name);
            tick();
            if (util.TUExit() != kTuOk || util.TUInit() != kTuOk)
                state.SkipWithError("session");
            util.registerCallback([&](sw::pdx::RepairPhase, int) { tick(); });
            int level = 0;
            if (util.TUVerifyTable(path, kDriverName, kVerifyTable, level) != kTuOk || level != 0)
                state.SkipWithError(qPrintable(QStringLiteral("verify %1: %2").arg(path, util.errorText())));
            CRTblDescCount counts;
            if (util.TUGetCRTblDescCount(path, counts) != kTuOk)
                state.SkipWithError("count");
            CRTblDesc descriptor;
            descriptor.tableName = path.toStdString();
            descriptor.fields.resize(counts.fields);
            descriptor.indexes.resize(counts.indexes);
            if (util.TUFillCRTblDesc(descriptor, path) != kTuOk
                || util.TURebuildTable(path, kDriverName, kBackupTable, kKeyViolTable, kProblemTable, descriptor) != kTuOk)
                state.SkipWithError(qPrintable(QStringLiteral("rebuild %1: %2").arg(path, util.errorText())));
            util.unregisterCallback();
            tick();
        }
        util.TUExit();
        cpu += cpuSeconds() - cpuStart;
    }
    state.counters["max_gap_ms"] = maxGapMs;
    state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_RepairPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_folder.isEmpty())
        QDir(g_folder).removeRecursively();
    return 0;
}

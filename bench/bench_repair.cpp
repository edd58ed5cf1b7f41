// The repair utility's pass over a large folder: verify and rebuild each of the
// eighteen tables in the repair list's order, through the same table-utility calls the
// run makes (session restart, verify, descriptor count and fill, rebuild), over 100,000
// orders, 30,000 customers and 50,000 sent letters (their bodies in the memo file).
// Goal: under 30 s for the whole pass, with progress reported at least every second
// (counter max_gap_ms: the longest time between two reports, so the bars never stall).
// The machine may be shared: counter cpu_s is the process's CPU time for the pass,
// beside the wall time.
//
// Before the pass the run's verified backup of the folder is made and timed (counter
// backup_s; not part of the pass). After it, stderr lists each table's verify and
// rebuild times and the five longest gaps between progress reports with where they
// fell.
//
// Options (before Google Benchmark's own):
//   --fixture=DIR  keep the built folder in DIR and reuse it on later runs (built there
//                  when DIR holds no folder of this scale); each run works on a copy
//   --scale=F      multiply the three record counts by F (e.g. 0.1 for a quick look)

#include "repair/databackup.h"
#include "repair/repairtexts.h"
#include "repair/tbdeutil.h"
#include "tests/support/standardfolder.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string g_fixture;   // --fixture: where the built folder is kept
double g_scale = 1.0;    // --scale
QString g_folder;        // the folder the pass works on
QString g_workRoot;      // temporary folder holding g_folder and the backup

double cpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

sw::testsupport::FolderContents contents()
{
    sw::testsupport::FolderContents c;
    c.orders = std::max(1, int(100'000 * g_scale));
    c.customers = std::max(1, int(30'000 * g_scale));
    c.letters = std::max(1, int(50'000 * g_scale));
    return c;
}

// What a kept fixture was built for; a folder without it (or another one) is rebuilt.
std::string fixtureStamp(const sw::testsupport::FolderContents &c)
{
    return std::to_string(c.orders) + " " + std::to_string(c.customers) + " " + std::to_string(c.letters) + "\n";
}

void buildFolder(const fs::path &folder)
{
    const Clock::time_point wallStart = Clock::now();
    const double cpuStart = cpuSeconds();
    sw::testsupport::makeStandardFolder(folder, contents());
    std::fprintf(stderr, "fixture: %.1f s wall, %.1f s CPU\n",
                 std::chrono::duration<double>(Clock::now() - wallStart).count(), cpuSeconds() - cpuStart);
}

void prepareFolder()
{
    char pattern[] = "/tmp/sw-bench-repair-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    g_workRoot = QString::fromLocal8Bit(pattern);
    const fs::path work = fs::path(pattern) / "data";
    g_folder = QString::fromStdString(work.string());
    if (g_fixture.empty()) {
        fs::create_directory(work);
        buildFolder(work);
        return;
    }
    const fs::path kept(g_fixture);
    const fs::path stampFile = kept / ".bench-fixture";
    const std::string wanted = fixtureStamp(contents());
    std::string have;
    if (std::ifstream in(stampFile); in)
        std::getline(in, have, '\0');
    if (have != wanted) {
        fs::remove_all(kept);
        fs::create_directories(kept);
        buildFolder(kept);
        std::ofstream(stampFile) << wanted;
    } else {
        std::fprintf(stderr, "fixture: reused %s\n", kept.c_str());
    }
    fs::create_directory(work);
    for (const fs::directory_entry &e : fs::directory_iterator(kept))
        if (e.path().filename() != ".bench-fixture")
            fs::copy(e.path(), work / e.path().filename(), fs::copy_options::recursive);
}

struct Gap {
    double ms = 0;
    std::string where;
};

const char *phaseName(sw::pdx::RepairPhase phase)
{
    switch (phase) {
    case sw::pdx::RepairPhase::Header: return "Header";
    case sw::pdx::RepairPhase::Indexes: return "Indexes";
    case sw::pdx::RepairPhase::Data: return "Data";
    case sw::pdx::RepairPhase::Rebuild: return "Rebuild";
    }
    return "?";
}

void BM_RepairPass(benchmark::State &state)
{
    using namespace sw::repair;
    if (g_folder.isEmpty())
        prepareFolder();
    {
        const Clock::time_point start = Clock::now();
        const BackupResult backup = backupDataFolder(g_folder, QDateTime::currentDateTime(), g_workRoot);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!backup.ok) {
            state.SkipWithError(qPrintable(QStringLiteral("backup: %1").arg(backup.error)));
            return;
        }
        std::fprintf(stderr, "backup: %.2f s for %d files, %.1f MB\n", seconds, backup.files,
                     double(backup.bytes) / (1 << 20));
        state.counters["backup_s"] = seconds;
        QDir(backup.folder).removeRecursively();
    }
    std::vector<Gap> gaps;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        TBDEUtil util;
        util.TUInit();
        Clock::time_point last = Clock::now();
        std::string where = "start";
        auto tick = [&](const std::string &at) {
            const Clock::time_point now = Clock::now();
            gaps.push_back({std::chrono::duration<double, std::milli>(now - last).count(), where + " .. " + at});
            last = now;
            where = at;
        };
        std::fprintf(stderr, "%-24s %9s %9s\n", "table", "verify s", "rebuild s");
        for (const char *name : kDatabaseNames) {
            const QString path = g_folder + QLatin1Char('/') + QString::fromLatin1(name);
            tick(std::string(name) + " begins");
            const Clock::time_point tableStart = Clock::now();
            if (util.TUExit() != kTuOk || util.TUInit() != kTuOk)
                state.SkipWithError("session");
            util.registerCallback([&](sw::pdx::RepairPhase phase, int percent) {
                tick(std::string(name) + " " + phaseName(phase) + " " + std::to_string(percent) + "%");
            });
            int level = 0;
            if (util.TUVerifyTable(path, kDriverName, kVerifyTable, level) != kTuOk || level != 0)
                state.SkipWithError(qPrintable(QStringLiteral("verify %1: %2").arg(path, util.errorText())));
            const Clock::time_point verified = Clock::now();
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
            tick(std::string(name) + " ends");
            std::fprintf(stderr, "%-24s %9.2f %9.2f\n", name,
                         std::chrono::duration<double>(verified - tableStart).count(),
                         std::chrono::duration<double>(Clock::now() - verified).count());
        }
        util.TUExit();
        cpu += cpuSeconds() - cpuStart;
    }
    std::sort(gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.ms > b.ms; });
    std::fprintf(stderr, "longest gaps between progress reports:\n");
    for (std::size_t i = 0; i < gaps.size() && i < 5; ++i)
        std::fprintf(stderr, "  %8.1f ms  %s\n", gaps[i].ms, gaps[i].where.c_str());
    state.counters["max_gap_ms"] = gaps.empty() ? 0 : gaps.front().ms;
    state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_RepairPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Takes this benchmark's own options out of argv, leaving Google Benchmark's.
void takeOptions(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fixture=", 10) == 0)
            g_fixture = argv[i] + 10;
        else if (std::strncmp(argv[i], "--scale=", 8) == 0)
            g_scale = std::strtod(argv[i] + 8, nullptr);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!(g_scale > 0))
        g_scale = 1.0;
}

} // namespace

int main(int argc, char **argv)
{
    takeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_workRoot.isEmpty())
        QDir(g_workRoot).removeRecursively();
    return 0;
}

// One program for every orders benchmark, so a single run measures SQLite, pxlib and our
// engine under the same machine load. With a probe switch it measures one thing in a
// fresh process instead (see benchprobes.h).

#include "bench/benchprobes.h"

#include <benchmark/benchmark.h>

#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], sw::bench::kSqliteOpenProbe) == 0)
        return sw::bench::runSqliteOpenProbe(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], sw::bench::kEngineOpenProbe) == 0)
        return sw::bench::runEngineOpenProbe(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], sw::bench::kSqliteImportProbe) == 0)
        return sw::bench::runSqliteImportProbe(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], sw::bench::kEngineImportProbe) == 0)
        return sw::bench::runEngineImportProbe(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

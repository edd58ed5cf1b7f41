// Our table engine on the orders table (the standard definition: primary key INV and the
// four secondary indexes MODS, CUSTOMER, ORDERDATE and INVDATE), on the same rows and
// with the same work per step as the SQLite benchmarks beside it:
//   - inserts one order per commit, and an import of all orders in one transaction;
//   - seeks by a random INV reading every field of the order found;
//   - a full scan comparing ORDERSTATE with a text;
//   - opening a table of 1,000,000 orders and reading the newest 50 (INVDATE order),
//     timed here and, for memory and bytes read, in a fresh child process.
// Tables that only get read are built once per machine in a cache folder (the build
// folder's bench-data, or $SW_BENCH_DATA) and reused while their stamp matches.

#include "bench/benchclock.h"
#include "bench/benchprobes.h"
#include "bench/engineorders.h"
#include "bench/ordersdata.h"

#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef SW_BENCH_DATA_DIR
#define SW_BENCH_DATA_DIR "bench-data"
#endif

namespace {

namespace pdx = sw::pdx;
using sw::bench::Elapsed;
using sw::bench::OrderRecord;
using sw::bench::OrdersGenerator;
using sw::bench::OrderValue;
using sw::bench::Stopwatch;

constexpr std::size_t kChunkRows = 1000;
constexpr int kSeeksPerIteration = 1000;
constexpr int kFirstRows = 50;
// Commits while building a cached table: small enough that the log checkpoints along
// the way instead of holding the whole table.
constexpr std::size_t kBuildRowsPerCommit = 10'000;
// Part of every cached table's stamp: raise it when the way the tables are built
// changes, so stale copies are rebuilt.
constexpr int kDatasetLayout = 1;

const pdx::TableDef &ordersDefinition()
{
    const sw::StandardTable *table = sw::findStandardTable("orders");
    if (!table)
        throw std::runtime_error("orders is not a standard table");
    return table->definition;
}

// The generator's fields must be the table's, in the same order, or every figure below
// compares different work.
void checkFieldOrder(const pdx::Table &table)
{
    const auto &expected = sw::bench::ordersFields();
    const auto &fields = table.fields();
    if (fields.size() != expected.size())
        throw std::runtime_error("orders has " + std::to_string(fields.size()) + " fields, the generator "
                                 + std::to_string(expected.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != expected[i].name)
            throw std::runtime_error("orders field " + std::to_string(i + 1) + " is " + fields[i].name + ", the generator's "
                                     + std::string(expected[i].name));
    }
}

void fillRow(pdx::Row &row, const OrderRecord &record)
{
    row.resize(sw::bench::kOrdersFieldCount);
    for (int i = 0; i < sw::bench::kOrdersFieldCount; ++i)
        row[std::size_t(i)] = sw::bench::engineValue(sw::bench::orderValue(record, i));
}

// Inserts `rows` generated orders, each in its own commit or all in one transaction, and
// returns the time spent converting them to rows and in the engine; generating them (in
// chunks, between the timed stretches) is not counted.
Elapsed insertOrders(pdx::Database &db, pdx::Table &table, std::size_t rows, bool oneTransaction)
{
    OrdersGenerator generator;
    std::vector<OrderRecord> chunk;
    chunk.reserve(kChunkRows);
    pdx::Row row;
    Elapsed spent;
    if (oneTransaction) {
        const Stopwatch watch;
        db.begin();
        spent += watch.elapsed();
    }
    for (std::size_t done = 0; done < rows;) {
        chunk.clear();
        for (std::size_t i = 0; i < kChunkRows && done + i < rows; ++i)
            chunk.push_back(generator.next());
        const Stopwatch watch;
        for (const OrderRecord &record : chunk) {
            fillRow(row, record);
            table.insert(row);
        }
        spent += watch.elapsed();
        done += chunk.size();
    }
    if (oneTransaction) {
        const Stopwatch watch;
        db.commit();
        spent += watch.elapsed();
    }
    return spent;
}

// Reads every field of a record the way a dataset shows a row, so that decoding values is
// part of what is timed (as the SQLite benchmarks fetch every column).
std::size_t touchRecord(pdx::Table &table, const pdx::Record &record)
{
    std::size_t bytes = 0;
    const int fields = int(table.fields().size());
    for (int i = 0; i < fields; ++i) {
        const pdx::Value value = table.value(record, i);
        switch (value.kind()) {
        case pdx::Value::Kind::Text: bytes += value.text().size(); break;
        case pdx::Value::Kind::Integer: bytes += std::size_t(value.toInt() & 1); break;
        case pdx::Value::Kind::Double:
        case pdx::Value::Kind::Timestamp: bytes += value.toDouble() > 0 ? 1 : 0; break;
        default: break;
        }
    }
    return bytes;
}

// Also called on the disk sampler's thread while the engine creates and removes files,
// so a file that vanishes between listing and asking counts as nothing.
std::uint64_t folderBytes(const std::filesystem::path &folder)
{
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::uintmax_t size = entry.file_size(ec);
        if (!ec)
            total += size;
    }
    return total;
}

std::filesystem::path dataRoot()
{
    if (const char *configured = std::getenv("SW_BENCH_DATA"); configured && *configured)
        return configured;
    return SW_BENCH_DATA_DIR;
}

std::string datasetStamp(std::size_t rows)
{
    std::ostringstream stamp;
    stamp << "orders rows=" << rows << " seed=" << std::hex << OrdersGenerator::kDefaultSeed << std::dec
          << " customers=" << OrdersGenerator::kDefaultCustomers << " layout=" << kDatasetLayout << "\n";
    return stamp.str();
}

constexpr const char kStampFile[] = "dataset.txt";

bool cachedTableValid(const std::filesystem::path &folder, std::size_t rows)
{
    std::ifstream in(folder / kStampFile);
    std::stringstream stamp;
    stamp << in.rdbuf();
    if (!in || stamp.str() != datasetStamp(rows))
        return false;
    try {
        pdx::Database db(folder);
        const std::shared_ptr<pdx::Table> table = db.open("orders");
        checkFieldOrder(*table);
        return table->recordCount() == rows && table->indexes().size() == 4 && table->writable();
    } catch (const std::exception &) {
        return false;
    }
}

// The folder holding a table of `rows` generated orders, built on first use and kept for
// later runs. Built beside its final name and renamed when complete, so an interrupted
// build is never taken for a finished one.
std::filesystem::path engineOrders(std::size_t rows)
{
    static std::map<std::size_t, std::filesystem::path> checked;
    if (auto found = checked.find(rows); found != checked.end())
        return found->second;
    const std::filesystem::path folder = dataRoot() / ("orders-" + std::to_string(rows));
    if (!cachedTableValid(folder, rows)) {
        const std::filesystem::path building = dataRoot() / ("orders-" + std::to_string(rows) + ".building");
        std::filesystem::remove_all(building);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(building);
        {
            pdx::Database db(building);
            const std::shared_ptr<pdx::Table> table = db.create("orders.DB", ordersDefinition());
            checkFieldOrder(*table);
            OrdersGenerator generator;
            pdx::Row row;
            for (std::size_t done = 0; done < rows;) {
                db.begin();
                for (std::size_t i = 0; i < kBuildRowsPerCommit && done < rows; ++i, ++done) {
                    fillRow(row, generator.next());
                    table->insert(row);
                }
                db.commit();
            }
        }
        std::ofstream(building / kStampFile) << datasetStamp(rows);
        std::filesystem::rename(building, folder);
    }
    return checked.emplace(rows, folder).first->second;
}

// A temporary folder for tables that benchmarks create and throw away; removed at exit.
class Scratch
{
public:
    static const std::filesystem::path &folder()
    {
        static Scratch scratch;
        return scratch.m_folder;
    }

    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "shopwarden-engine-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_folder = pattern;
    }

    std::filesystem::path m_folder;
};

std::filesystem::path freshFolder(const std::string &name)
{
    const std::filesystem::path folder = Scratch::folder() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// What the shop's window does on start: open the folder and the table and show the
// newest invoices (INVDATE order). Returns the INVs read, newest first.
std::vector<std::int64_t> openAndReadFirst50(const std::filesystem::path &folder)
{
    pdx::Database db(folder);
    const std::shared_ptr<pdx::Table> table = db.open("orders");
    const std::unique_ptr<pdx::Cursor> cursor = table->cursor(pdx::Order::byIndex("INVDATE"));
    std::vector<std::int64_t> invs;
    std::size_t bytes = 0;
    for (bool more = cursor->first(); more && invs.size() < kFirstRows; more = cursor->next()) {
        bytes += touchRecord(*table, cursor->record());
        invs.push_back(cursor->value(0).toInt());
    }
    benchmark::DoNotOptimize(bytes);
    return invs;
}

// Reads the folder's files once, so that they are in the page cache as SQLite's database,
// built in this process, is: seeks and scans then compare the engines, not the disk.
void warmPageCache(const std::filesystem::path &folder)
{
    std::vector<char> buffer(1 << 20);
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        }
    }
}

// Drops the folder's files from the page cache, so the next read comes from the disk.
void evictFromPageCache(const std::filesystem::path &folder)
{
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

struct OpenProbe
{
    long rssStartKiB = 0;
    long rssPeakKiB = 0;
    double readKiB = 0;
    double wallMs = 0;
    double cpuMs = 0;
    bool ok = false;
};

OpenProbe probeOpen(const std::filesystem::path &folder, bool cold)
{
    OpenProbe probe;
    const std::string output =
        sw::bench::runProbe({sw::bench::kEngineOpenProbe, folder.string(), cold ? "cold" : "warm"});
    probe.ok = std::sscanf(output.c_str(), "%ld %ld %lf %lf %lf", &probe.rssStartKiB, &probe.rssPeakKiB, &probe.readKiB,
                           &probe.wallMs, &probe.cpuMs)
        == 5;
    return probe;
}

void BM_EngineInsertAutocommit(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    Elapsed spent;
    std::uint64_t written = 0;
    try {
        for (auto _ : state) {
            const std::filesystem::path folder = freshFolder("insert-autocommit");
            pdx::Database db(folder);
            const std::shared_ptr<pdx::Table> table = db.create("orders.DB", ordersDefinition());
            const std::uint64_t writtenStart = sw::bench::bytesWritten();
            const Elapsed elapsed = insertOrders(db, *table, rows, false);
            written += sw::bench::bytesWritten() - writtenStart;
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
            if (table->recordCount() != rows)
                state.SkipWithError("not every order was inserted");
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    const double perRow = 1e6 / static_cast<double>(rows * state.iterations());
    state.counters["us_per_row"] = spent.wall * perRow;
    state.counters["cpu_us_per_row"] = spent.cpu * perRow;
    state.counters["written_KiB_per_row"] = static_cast<double>(written) / 1024.0 / static_cast<double>(rows * state.iterations());
}

void BM_EngineBatchImport(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    Elapsed spent;
    long peakAboveStartKiB = 0;
    std::uintmax_t logBytes = 0, diskBytes = 0, diskPeak = 0;
    try {
        for (auto _ : state) {
            const std::filesystem::path folder = freshFolder("batch-import");
            sw::bench::resetPeakRss();
            const long rssStart = sw::bench::peakRssKiB();
            sw::bench::PeakSampler disk([&folder] { return folderBytes(folder); });
            pdx::Database db(folder);
            const std::shared_ptr<pdx::Table> table = db.create("orders.DB", ordersDefinition());
            const Elapsed elapsed = insertOrders(db, *table, rows, true);
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
            diskPeak = std::max<std::uintmax_t>(diskPeak, disk.stop());
            peakAboveStartKiB = std::max(peakAboveStartKiB, sw::bench::peakRssKiB() - rssStart);
            logBytes = std::filesystem::file_size(folder / "swtables.wal");
            diskBytes = folderBytes(folder);
            if (table->recordCount() != rows)
                state.SkipWithError("not every order was imported");
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    const double perRow = 1e6 / static_cast<double>(rows * state.iterations());
    state.counters["us_per_row"] = spent.wall * perRow;
    state.counters["cpu_us_per_row"] = spent.cpu * perRow;
    state.counters["ms_total"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
    state.counters["cpu_ms_total"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
    // Peak memory of the process above what it held before the import; the log's size
    // and the folder's total size right after the commit.
    state.counters["peak_rss_MiB"] = static_cast<double>(peakAboveStartKiB) / 1024.0;
    state.counters["log_MiB_after_commit"] = static_cast<double>(logBytes) / (1024.0 * 1024.0);
    state.counters["disk_MiB_after_commit"] = static_cast<double>(diskBytes) / (1024.0 * 1024.0);
    state.counters["disk_peak_MiB"] = static_cast<double>(diskPeak) / (1024.0 * 1024.0);
    state.counters["probe_peak_rss_MiB"] = sw::bench::probeImportPeakMiB(sw::bench::kEngineImportProbe, rows);
}

void BM_EngineSeekByInv(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        const std::filesystem::path folder = engineOrders(rows);
        warmPageCache(folder);
        pdx::Database db(folder);
        const std::shared_ptr<pdx::Table> table = db.open("orders");
        std::uint64_t random = sw::bench::kSeekSeed;
        pdx::Row key(1);
        pdx::Record record;
        Elapsed spent;
        std::size_t found = 0;
        std::vector<double> perSeekTimes;
        for (auto _ : state) {
            const Stopwatch watch;
            for (int i = 0; i < kSeeksPerIteration; ++i) {
                const auto start = std::chrono::steady_clock::now();
                key[0] = pdx::Value::fromInt(sw::bench::nextSeekInv(random, rows));
                if (table->find(key, record)) {
                    benchmark::DoNotOptimize(touchRecord(*table, record));
                    ++found;
                }
                perSeekTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            const Elapsed elapsed = watch.elapsed();
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
        }
        if (found != static_cast<std::size_t>(state.iterations()) * kSeeksPerIteration)
            state.SkipWithError("a seek found no order");
        const double perSeek = 1e6 / static_cast<double>(state.iterations() * kSeeksPerIteration);
        state.counters["us_per_seek"] = spent.wall * perSeek;
        state.counters["cpu_us_per_seek"] = spent.cpu * perSeek;
        state.counters["p50_us"] = sw::bench::quantileUs(perSeekTimes, 0.50);
        state.counters["p99_us"] = sw::bench::quantileUs(perSeekTimes, 0.99);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_EngineScanCompare(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        const std::filesystem::path folder = engineOrders(rows);
        warmPageCache(folder);
        pdx::Database db(folder);
        const std::shared_ptr<pdx::Table> table = db.open("orders");
        const int orderState = table->requireField("ORDERSTATE");
        const std::string wanted = table->encodeText("New");
        std::size_t matches = 0;
        std::size_t seen = 0;
        Elapsed spent;
        for (auto _ : state) {
            matches = 0;
            const Stopwatch watch;
            table->scan([&](std::span<const std::byte> record) {
                if (table->alphaEquals(record, orderState, wanted, false))
                    ++matches;
                ++seen;
                return true;
            });
            const Elapsed elapsed = watch.elapsed();
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
        }
        if (seen != rows * static_cast<std::size_t>(state.iterations()))
            state.SkipWithError("the scan missed orders");
        state.counters["ms_per_scan"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
        state.counters["cpu_ms_per_scan"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
        state.counters["us_per_row"] = spent.wall * 1e6 / static_cast<double>(seen);
        state.counters["new_orders"] = static_cast<double>(matches);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_EngineOpenFirst50(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        const std::filesystem::path folder = engineOrders(rows);
        Elapsed spent;
        for (auto _ : state) {
            const Stopwatch watch;
            const std::vector<std::int64_t> invs = openAndReadFirst50(folder);
            const Elapsed elapsed = watch.elapsed();
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
            if (invs.size() != kFirstRows || invs.front() != std::int64_t(rows) || invs.back() != std::int64_t(rows) - kFirstRows + 1)
                state.SkipWithError("the newest 50 orders were not read in INVDATE order");
        }
        state.counters["ms_per_open"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
        state.counters["cpu_ms_per_open"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
        const OpenProbe cold = probeOpen(folder, true);
        const OpenProbe warm = probeOpen(folder, false);
        if (!cold.ok || !warm.ok) {
            state.SkipWithError("the open probe failed");
            return;
        }
        state.counters["probe_cold_ms"] = cold.wallMs;
        state.counters["probe_warm_ms"] = warm.wallMs;
        state.counters["probe_warm_cpu_ms"] = warm.cpuMs;
        state.counters["probe_rss_delta_KiB"] = static_cast<double>(warm.rssPeakKiB - warm.rssStartKiB);
        state.counters["probe_read_KiB"] = warm.readKiB;
        state.counters["table_MiB"] = static_cast<double>(folderBytes(folder)) / (1024.0 * 1024.0);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// Marks every order in one state, as the Orders View does, in one transaction: a cursor
// in primary-key order compares each order's state and changes the state and
// LASTMARKED of those in it (only those two fields, as SQLite's UPDATE rewrites a row
// without decoding the columns it keeps). The table is a fresh copy of the cached one each time (copied outside the
// timing, and read once so it is in the page cache as SQLite's copy is).
void BM_EngineUpdateShipped(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        const std::filesystem::path source = engineOrders(rows);
        Elapsed spent;
        std::size_t changed = 0;
        std::uint64_t written = 0;
        long peakAboveStartKiB = 0;
        for (auto _ : state) {
            const std::filesystem::path folder = freshFolder("update-shipped");
            for (const auto &entry : std::filesystem::directory_iterator(source))
                std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
            warmPageCache(folder);
            sw::bench::resetPeakRss();
            const long rssStart = sw::bench::peakRssKiB();
            pdx::Database db(folder);
            const std::shared_ptr<pdx::Table> table = db.open("orders");
            const int orderState = table->requireField("ORDERSTATE");
            const int lastMarked = table->requireField("LASTMARKED");
            const std::string from = table->encodeText(sw::bench::kMarkFromState);
            const pdx::Value to = pdx::Value::fromText(sw::bench::kMarkToState);
            OrderValue marked;
            marked.kind = OrderValue::Kind::Timestamp;
            marked.integer = sw::bench::kMarkedAtMs;
            const pdx::Value markedAt = sw::bench::engineValue(marked);
            const pdx::FieldChanges changes{{orderState, to}, {lastMarked, markedAt}};
            changed = 0;
            const std::uint64_t writtenStart = sw::bench::bytesWritten();
            const Stopwatch watch;
            db.begin();
            const std::unique_ptr<pdx::Cursor> cursor = table->cursor();
            for (bool more = cursor->first(); more; more = cursor->next()) {
                if (!table->alphaEquals(cursor->record().bytes, orderState, from, false))
                    continue;
                cursor->update(changes);
                ++changed;
            }
            db.commit();
            const Elapsed elapsed = watch.elapsed();
            written = sw::bench::bytesWritten() - writtenStart;
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
            peakAboveStartKiB = std::max(peakAboveStartKiB, sw::bench::peakRssKiB() - rssStart);
            if (table->recordCount() != rows)
                state.SkipWithError("the update lost orders");
        }
        sw::bench::reportUpdate(state, spent, changed, peakAboveStartKiB, written);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

int sw::bench::runEngineImportProbe(const char *rowsText)
{
    const auto rows = static_cast<std::size_t>(std::strtoull(rowsText, nullptr, 10));
    try {
        const std::filesystem::path folder = freshFolder("import-probe");
        resetPeakRss();
        const long rssStart = peakRssKiB();
        {
            pdx::Database db(folder);
            const std::shared_ptr<pdx::Table> table = db.create("orders.DB", ordersDefinition());
            insertOrders(db, *table, rows, true);
        }
        std::printf("%ld %ld\n", rssStart, peakRssKiB());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// In a fresh process: the peak memory the open adds, the bytes it reads, and its time,
// from a cold page cache when asked. Prints "rssStartKiB rssPeakKiB readKiB wallMs cpuMs".
int sw::bench::runEngineOpenProbe(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path folder = argv[0];
    if (std::string(argv[1]) == "cold")
        evictFromPageCache(folder);
    resetPeakRss();
    const long rssStart = peakRssKiB();
    const std::uint64_t readStart = bytesRead();
    const Stopwatch watch;
    try {
        if (openAndReadFirst50(folder).size() != kFirstRows)
            return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const Elapsed elapsed = watch.elapsed();
    const double readKiB = double(bytesRead() - readStart) / 1024.0;
    const long rssPeak = peakRssKiB();
    std::printf("%ld %ld %.1f %.3f %.3f\n", rssStart, rssPeak, readKiB, elapsed.wall * 1e3, elapsed.cpu * 1e3);
    return 0;
}

BENCHMARK(BM_EngineInsertAutocommit)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineBatchImport)->Arg(100'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineBatchImport)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSeekByInv)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineScanCompare)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineOpenFirst50)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUpdateShipped)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

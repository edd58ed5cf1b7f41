// The Orders View's daily path through the dataset layer on 100,000 orders (the
// standard orders table): switch the case-insensitive ORDERSTATE filter to another
// state and read the first 50 rows in INVDATE order (goal: under 50 ms), and scroll a
// whole filtered view to its end by record number, as a grid does.
// The table is built once per run in a temporary folder through the engine.

#include "bench/engineorders.h"
#include "bench/ordersdata.h"

#include "store/dataset/dataset.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace pdx = sw::pdx;
using sw::bench::OrderValue;

constexpr int kOrders = 100'000;
constexpr int kRowsPerCommit = 10'000;

std::filesystem::path g_folder;

const std::array<const char *, 7> kStates = {"new", "PAYMENT RECEIVED", "Status Pending", "partially shipped",
                                             "Shipped", "complete", "VOID"};

// Built with its own engine Database, released before the datasets open the folder
// (one engine Database per folder per process).
void build(const std::filesystem::path &folder)
{
    pdx::Database db(folder);
    auto orders = db.create("orders.DB", sw::findStandardTable("orders")->definition);
    sw::bench::OrdersGenerator generator;
    pdx::Row row(sw::bench::kOrdersFieldCount);
    for (int done = 0; done < kOrders;) {
        db.begin();
        for (int i = 0; i < kRowsPerCommit && done < kOrders; ++i, ++done) {
            const sw::bench::OrderRecord record = generator.next();
            for (int c = 0; c < sw::bench::kOrdersFieldCount; ++c)
                row[std::size_t(c)] = sw::bench::engineValue(sw::bench::orderValue(record, c));
            orders->insert(row);
        }
        db.commit();
    }
}

void openOrders(sw::store::Table &orders)
{
    orders.setDatabaseName(QString::fromStdString(g_folder.string()));
    orders.setTableName(QStringLiteral("orders.DB"));
    orders.setIndexName(QStringLiteral("INVDATE"));
    orders.setFilterIgnoreCase(true);
    orders.setFilter(QStringLiteral("ORDERSTATE='New'"));
    orders.setFiltered(true);
    orders.open();
}

void BM_DatasetSwitchFilterFirst50(benchmark::State &state)
{
    sw::store::Table orders;
    openOrders(orders);
    std::size_t next = 0;
    for (auto _ : state) {
        const QString filter = QStringLiteral("ORDERSTATE='%1'").arg(QString::fromLatin1(kStates[next++ % kStates.size()]));
        orders.setFilter(filter);
        orders.first();
        int rows = 0;
        for (; rows < 50 && !orders.eof(); ++rows) {
            benchmark::DoNotOptimize(orders.fieldByName(QStringLiteral("INV"))->asInteger());
            benchmark::DoNotOptimize(orders.fieldByName(QStringLiteral("NAME"))->asString());
            orders.next();
        }
        if (rows == 0)
            state.SkipWithError("a state shows no orders");
    }
}

void BM_DatasetScrollToEnd(benchmark::State &state)
{
    sw::store::Table orders;
    openOrders(orders);
    for (auto _ : state) {
        orders.setFilter(QStringLiteral("ORDERSTATE='complete'"));
        const int count = orders.recordCount();
        if (!orders.setRecNo(count))
            state.SkipWithError("cannot reach the last row");
        benchmark::DoNotOptimize(orders.fieldByName(QStringLiteral("INV"))->asInteger());
        orders.setFilter(QStringLiteral("ORDERSTATE='shipped'"));
    }
}

}  // namespace

BENCHMARK(BM_DatasetSwitchFilterFirst50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetScrollToEnd)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    char pattern[] = "/tmp/sw-bench-dataset-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    g_folder = pattern;
    build(g_folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
    return 0;
}

// Local SQL over the orders table (the standard definition, 100,000 generated orders):
//   - "SELECT MAX(INV) as MAXINVOICE FROM orders.db", compiled and run each time as the
//     window that asks for the next invoice number does (goal: under 5 ms);
//   - an UPDATE of one order's ORDERSTATE by INV, compiled and run each time, every
//     run one committed change (goal: under 5 ms);
//   - a customer's purchase total through the CUSTOMER index, for comparison.
// The table is built once per run in a temporary folder through the engine.

#include "bench/engineorders.h"
#include "bench/ordersdata.h"

#include "store/dataset/sqlengine.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace pdx = sw::pdx;
using sw::bench::OrderValue;

constexpr int kOrders = 100'000;
constexpr int kRowsPerCommit = 10'000;

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<pdx::Database> db;
    std::unique_ptr<sw::store::SqlEngine> engine;
};

Fixture *g_fixture = nullptr;

void build(Fixture &f)
{
    char pattern[] = "/tmp/sw-bench-sql-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    f.folder = pattern;
    f.db = std::make_unique<pdx::Database>(f.folder);
    auto orders = f.db->create("orders.DB", sw::findStandardTable("orders")->definition);
    sw::bench::OrdersGenerator generator;
    pdx::Row row(sw::bench::kOrdersFieldCount);
    for (int done = 0; done < kOrders;) {
        f.db->begin();
        for (int i = 0; i < kRowsPerCommit && done < kOrders; ++i, ++done) {
            const sw::bench::OrderRecord record = generator.next();
            for (int c = 0; c < sw::bench::kOrdersFieldCount; ++c)
                row[std::size_t(c)] = sw::bench::engineValue(sw::bench::orderValue(record, c));
            orders->insert(row);
        }
        f.db->commit();
    }
    f.engine = std::make_unique<sw::store::SqlEngine>(*f.db);
}

std::int64_t nextInv(std::uint64_t &state)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return std::int64_t((state >> 33) % kOrders) + 1;
}

void BM_SqlMaxInv(benchmark::State &state)
{
    for (auto _ : state) {
        auto s = g_fixture->engine->prepare("SELECT MAX(INV) as MAXINVOICE FROM orders.db");
        s->open();
        if (s->value(0).toLongLong() != kOrders)
            state.SkipWithError("wrong MAX(INV)");
        benchmark::DoNotOptimize(s->value(0));
    }
}

void BM_SqlUpdateOneOrder(benchmark::State &state)
{
    std::uint64_t seed = 0x5EEC;
    int n = 0;
    for (auto _ : state) {
        auto s = g_fixture->engine->prepare("UPDATE orders.db SET ORDERSTATE = :S WHERE INV = :INV");
        s->bind("S", ++n % 2 ? QStringLiteral("Shipped") : QStringLiteral("Pending"));
        s->bind("INV", qlonglong(nextInv(seed)));
        if (s->execute() != 1)
            state.SkipWithError("the update changed no order");
    }
}

void BM_SqlCustomerTotal(benchmark::State &state)
{
    std::uint64_t seed = 0xC057;
    for (auto _ : state) {
        auto s = g_fixture->engine->prepare("SELECT SUM(TOTAL) as TOTALSALES  from orders.db WHERE CUSTID=:MYID");
        s->bind("MYID", qlonglong(nextInv(seed) % sw::bench::OrdersGenerator::kDefaultCustomers + 1));
        s->open();
        benchmark::DoNotOptimize(s->value(0));
    }
}

}  // namespace

BENCHMARK(BM_SqlMaxInv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlUpdateOneOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlCustomerTotal)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Fixture fixture;
    build(fixture);
    g_fixture = &fixture;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture = nullptr;
    fixture.engine.reset();
    fixture.db.reset();
    std::error_code ec;
    std::filesystem::remove_all(fixture.folder, ec);
    return 0;
}

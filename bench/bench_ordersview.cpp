// The Orders View's commands on 100,000 orders through the real data module, the view
// logic and the grid's model (what the window shows is the model's first screen of 50
// rows). Goals: opening the view, a state switch and a mark under 50 ms each; Mark ALL
// on 10,000 orders under 1 s; scrolling to the end of a 10,000-order state view (the
// model's last screen and the grid moving there) under 100 ms. The model offers a long
// view's first rows without counting it; sending the grid to the end counts it.
//
// Every tenth order is in each of New, Payment Received, Shipped, Void and Status
// Pending, and half of them are Complete. The folder is built once per run in a
// temporary folder through the engine.

#include "bench/engineorders.h"
#include "bench/ordersdata.h"

#include "common/recordingprompts.h"
#include "orders/orderscore.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "tests/support/fakemaindatahost.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace pdx = sw::pdx;

constexpr int kOrders = 100'000;
constexpr int kRowsPerCommit = 10'000;
constexpr int kScreenRows = 50;
constexpr int kStateColumn = 32;  // ORDERSTATE in record order

const std::array<const char *, 10> kStateOfDigit = {"New",      "Payment Received", "Shipped",  "Complete",
                                                    "Complete", "Complete",         "Complete", "Complete",
                                                    "Void",     "Status Pending"};

std::filesystem::path g_folder;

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
            row[kStateColumn] = pdx::Value::fromText(kStateOfDigit[std::size_t(done % 10)]);
            orders->insert(row);
        }
        db.commit();
    }
}

// The data module sees the Orders View as the active window.
struct DataHost : sw::test::FakeMainDataHost
{
    DataHost() { ordersActive = true; }
};

class ViewHost : public sw::orders::OrdersHost
{
public:
    void enableMainCommands(bool) override {}
    void setWaitCursor(bool) override {}
};

// The desk with the Orders View open on the "New" list, as the window builds it.
struct Desk
{
    sw::RecordingPrompts prompts;
    DataHost dataHost;
    ViewHost viewHost;
    sw::store::TMainDataMod data{prompts, dataHost};
    std::unique_ptr<sw::orders::OrdersCore> core;
    sw::store::DatasetModel model;

    Desk() { open(); }

    void open()
    {
        const QString folder = QString::fromStdString(g_folder.string());
        if (!data.OpenDatabase(folder))
            std::abort();
        core = std::make_unique<sw::orders::OrdersCore>(data, prompts, viewHost, folder, folder);
        core->openView();
        model.setDataSource(data.ORDERSSOURCE);
        model.setColumns({{"INV", "Invoice"},        {"CUSTID", "Customer"},    {"IDATE", "Date"},
                          {"TOTAL", "Total"},        {"LASTMARKED", "Last Marked"}, {"ORDERSTATE", "Order Status"},
                          {"METHOD", "Method"},      {"NAME", "Name"},          {"COMPANY", "Company"},
                          {"EMAIL", "E-mail"}});
        model.setReadOnly(true);
    }

    // What the grid paints: the rows of one screen from `first`.
    void paint(int first = 0)
    {
        const int rows = model.rowCount();
        for (int r = first; r < rows && r < first + kScreenRows; ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
    }
};

void BM_OrdersViewOpen(benchmark::State &state)
{
    Desk desk;
    for (auto _ : state) {
        desk.model.setDataSource(nullptr);
        desk.data.CloseDatabase();
        desk.open();
        desk.data.ORDERSSOURCEDataChange();
        desk.paint();
    }
}

void BM_OrdersViewStateSwitch(benchmark::State &state)
{
    Desk desk;
    const QStringList views = {"Payment Received", "Shipped", "Void", "Status Pending", "New", "Complete"};
    std::size_t next = 0;
    for (auto _ : state) {
        desk.core->selectView(views[qsizetype(next++ % std::size_t(views.size()))]);
        desk.paint();
    }
}

// Marks the current order of the "New" list and back again from the "Void" list, each
// with its question answered, as the merchant does it from the menu.
void BM_OrdersViewMark(benchmark::State &state)
{
    Desk desk;
    bool toVoid = true;
    for (auto _ : state) {
        desk.prompts.answerQuestion(true);
        if (!desk.core->markOrder(toVoid ? QStringLiteral("Void") : QStringLiteral("New")))
            state.SkipWithError("the mark did not happen");
        desk.paint();
        state.PauseTiming();
        desk.core->selectView(toVoid ? QStringLiteral("Void") : QStringLiteral("New"));
        toVoid = !toVoid;
        desk.prompts.clear();
        state.ResumeTiming();
    }
}

void BM_OrdersViewMarkAll10000(benchmark::State &state)
{
    Desk desk;
    desk.core->selectView(QStringLiteral("Shipped"));
    bool forth = true;
    for (auto _ : state) {
        desk.prompts.answerQuestion(true);
        const int changed = desk.core->markAll(forth ? QStringLiteral("Partially Shipped") : QStringLiteral("Shipped"));
        if (changed != kOrders / 10)
            state.SkipWithError("Mark ALL did not change 10,000 orders");
        desk.paint();
        state.PauseTiming();
        desk.core->selectView(forth ? QStringLiteral("Partially Shipped") : QStringLiteral("Shipped"));
        forth = !forth;
        desk.prompts.clear();
        state.ResumeTiming();
    }
    // The next benchmark finds 10,000 orders "Shipped" again.
    if (!forth) {
        desk.prompts.answerQuestion(true);
        desk.core->markAll(QStringLiteral("Shipped"));
    }
}

void BM_OrdersViewScrollToEnd10000(benchmark::State &state)
{
    Desk desk;
    for (auto _ : state) {
        state.PauseTiming();
        desk.core->selectView(QStringLiteral("Payment Received"));
        desk.core->selectView(QStringLiteral("Shipped"));
        desk.paint();
        state.ResumeTiming();
        // What the grid does when sent to the end: the rows past the first ones.
        if (desk.model.canFetchMore({}))
            desk.model.fetchMore({});
        const int rows = desk.model.rowCount();
        if (rows != kOrders / 10)
            state.SkipWithError("the view does not hold 10,000 orders");
        desk.paint(rows - kScreenRows);
        desk.model.moveToRow(rows - 1);
    }
}

} // namespace

BENCHMARK(BM_OrdersViewOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersViewStateSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersViewMark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersViewMarkAll10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersViewScrollToEnd10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    char pattern[] = "/tmp/sw-bench-ordersview-XXXXXX";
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

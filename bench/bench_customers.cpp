// The customer windows at scale, on 30,000 customers (a third of them subscribed) and
// 100,000 orders: a search of the Customers View until its first screen of rows can be
// painted (goal: under 100 ms), one customer's purchase history with its figures as the
// pop-up opens it (goal: under 20 ms), and a mailing to the 10,000 subscribed customers
// written into the OutBox (goal: under 3 s). The folder is built once per run in a
// temporary folder through the engine.

#include "common/prompts.h"
#include "customers/customerdetail.h"
#include "customers/customerssearch.h"
#include "customers/mailinglist.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "tests/support/fakemaindatahost.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>

namespace {

namespace pdx = sw::pdx;

constexpr int kCustomers = 30'000;
constexpr int kOrders = 100'000;
constexpr int kRowsPerCommit = 10'000;
// Rows of a first screen of the grid.
constexpr int kScreenRows = 40;

QString g_folder;

class SilentPrompts : public sw::Prompts
{
public:
    void notice(const QString &) override {}
    bool question(const QString &) override { return true; }
    void warning(const QString &) override {}
    void error(const QString &) override {}
    QString openFileName(const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &) override { return {}; }
    void showHelp(int) override {}
};

// The tables, empty, then the customers, the orders and one template.
void buildFolder(const std::filesystem::path &folder)
{
    pdx::Database db(folder);
    for (const sw::StandardTable &t : sw::standardTables())
        db.create(t.fileName, t.definition);

    static const char *const cities[] = {"New York", "Springfield", "YORKTOWN", "Boston", "Dover",
                                         "Ely", "Cork", "Paris", "Austin", "Denver"};
    auto customers = db.open("customers.db");
    auto field = [&](const std::shared_ptr<pdx::Table> &t, const char *name) {
        return std::size_t(t->requireField(name));
    };
    for (int n = 0; n < kCustomers;) {
        db.begin();
        for (int i = 0; i < kRowsPerCommit && n < kCustomers; ++i, ++n) {
            pdx::Row row(customers->fields().size());
            const std::string id = std::to_string(n + 1);
            row[field(customers, "CUSTID")] = pdx::Value::fromInt(n + 1);
            row[field(customers, "NAME")] = pdx::Value::fromText("Customer " + id);
            row[field(customers, "EMAIL")] = pdx::Value::fromText("customer" + id + "@example.com");
            row[field(customers, "STREET")] = pdx::Value::fromText(id + " Main Street");
            row[field(customers, "CITY")] = pdx::Value::fromText(cities[n % 10]);
            row[field(customers, "SUBSCRIBE")] = pdx::Value::fromBool(n % 3 == 0);
            customers->insert(row);
        }
        db.commit();
    }
    auto orders = db.open("orders.DB");
    for (int n = 0; n < kOrders;) {
        db.begin();
        for (int i = 0; i < kRowsPerCommit && n < kOrders; ++i, ++n) {
            pdx::Row row(orders->fields().size());
            row[field(orders, "INV")] = pdx::Value::fromInt(1000 + n);
            row[field(orders, "CUSTID")] = pdx::Value::fromInt(n % kCustomers + 1);
            row[field(orders, "NAME")] = pdx::Value::fromText("Customer " + std::to_string(n % kCustomers + 1));
            row[field(orders, "TOTAL")] = pdx::Value::fromDouble(10.0 + n % 90);
            row[field(orders, "ORDERSTATE")] = pdx::Value::fromText("New");
            orders->insert(row);
        }
        db.commit();
    }
    auto letters = db.open("form_letters.DB");
    pdx::Row letter(letters->fields().size());
    letter[field(letters, "DOCNAME")] = pdx::Value::fromText("Spring sale");
    letter[field(letters, "FROM")] = pdx::Value::fromText("\"Shop\" <info@shop.example>");
    letter[field(letters, "DOCBODY")] = pdx::Value::fromText(
        "Dear %ts_name%,\r\n\r\nour spring sale starts on Monday. Customers in %ts_city% get free shipping.\r\n\r\n"
        "Your customer number: %ts_customer_id%\r\n");
    letters->insert(letter);
}

struct Desk
{
    SilentPrompts prompts;
    sw::test::FakeMainDataHost host;
    sw::store::TMainDataMod data{prompts, host};
    Desk()
    {
        host.customersActive = true;
        data.OpenDatabase(g_folder);
    }
};

// A search on the billing city, then the first screen of rows as the grid reads them.
void BM_SearchFirstScreen(benchmark::State &state)
{
    Desk desk;
    sw::customers::CustomersSearch search(*desk.data.MainCustomersView);
    for (auto _ : state) {
        search.searchField(QStringLiteral("CITY"), QStringLiteral("york"));
        for (int row = 1; row <= kScreenRows; ++row)
            benchmark::DoNotOptimize(desk.data.MainCustomersView->recordValues(row));
    }
    state.counters["rows"] = desk.data.MainCustomersView->recordCount();
}
BENCHMARK(BM_SearchFirstScreen)->Unit(benchmark::kMillisecond);

// The pop-up's history and sum for one customer, then its figures.
void BM_PurchaseHistory(benchmark::State &state)
{
    int next = 0;
    for (auto _ : state) {
        auto detail = sw::customers::CustomerDetail::forCustomer(g_folder, (next++ * 7919) % kCustomers + 1);
        detail->open();
        benchmark::DoNotOptimize(detail->figures());
        detail->close();
    }
}
BENCHMARK(BM_PurchaseHistory)->Unit(benchmark::kMillisecond);

// Every customer listed, a third subscribed: 10,000 letters into the OutBox. The letters
// are deleted again between runs, outside the timing.
void BM_MailingTo10kSubscribers(benchmark::State &state)
{
    Desk desk;
    sw::customers::CustomersSearch(*desk.data.MainCustomersView).showAll();
    sw::customers::MailingListBuilder builder(desk.data, desk.prompts, g_folder, QStringLiteral("info@shop.example"));
    int written = 0;
    for (auto _ : state) {
        written = builder
                      .build(*desk.data.MainCustomersView, desk.data.MainCustomersViewSource, QStringLiteral("Spring sale"),
                             QStringLiteral("Spring"))
                      .written;
        state.PauseTiming();
        sw::store::Query wipe;
        wipe.setDatabaseName(g_folder);
        wipe.setSql(QStringLiteral("DELETE FROM outbox.DB"));
        wipe.execSql();
        state.ResumeTiming();
    }
    state.counters["letters"] = written;
}
BENCHMARK(BM_MailingTo10kSubscribers)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.path();
    buildFolder(std::filesystem::path(dir.path().toStdString()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

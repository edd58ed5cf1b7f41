// Letters at scale: expanding a 1 MB template body that holds 10,000 tags for one order
// (goal: under 50 ms), and opening and filtering the OutBox and Sent Items windows'
// tables on 50,000 letters each (goal: under 100 ms). The letter tables are built once
// per run in a temporary folder through the engine.

#include "mail/lettertext.h"
#include "mail/outbox.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"

#include "common/prompts.h"
#include "tests/support/fakemaindatahost.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>

namespace {

namespace pdx = sw::pdx;

constexpr int kLetters = 50'000;
constexpr int kRowsPerCommit = 10'000;
// Ten message types and 500 recipients, so a filter keeps a tenth or 0.2 % of the rows.
constexpr int kTypes = 10;
constexpr int kRecipients = 500;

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

using NoHost = sw::test::FakeMainDataHost;

void buildLetters(pdx::Database &db, const char *table, const char *definition)
{
    auto letters = db.create(table, sw::findStandardTable(definition)->definition);
    // Bodies short enough to stay in the record: the windows read a body only for the
    // current row, and building 100,000 memo blocks would only slow the set-up.
    const std::string body = "Hello.";
    for (int done = 0; done < kLetters;) {
        db.begin();
        for (int i = 0; i < kRowsPerCommit && done < kLetters; ++i, ++done) {
            pdx::Row row{pdx::Value::null(),
                         pdx::Value::fromTimestamp(1.7e12 + done * 60000.0),
                         pdx::Value::fromText("TYPE" + std::to_string(done % kTypes)),
                         pdx::Value::fromText("Letter " + std::to_string(done)),
                         pdx::Value::fromText("customer" + std::to_string(done % kRecipients) + "@example.com"),
                         pdx::Value::fromText("\"Shop\" <info@shop.example>"),
                         pdx::Value::fromText(body)};
            letters->insert(row);
        }
        db.commit();
    }
}

QString templateBody()
{
    // 10,000 tags spread over 1 MB of text, every kind the expansion replaces.
    static const char *const tags[] = {"%ts_name%",        "%ts_city%",          "%TS_INVOICE_NUMBER%",
                                       "%order_total%",    "%ts_customer_id%",   "%ts_shipping_info_structure%",
                                       "%ts_affiliate_id%", "%ts_coupon_code%"};
    QString body;
    body.reserve(1 << 20);
    const QString filler(95, QLatin1Char('a'));
    for (int i = 0; i < 10'000; ++i)
        body += filler + QLatin1String(tags[i % 8]) + QStringLiteral("\r\n");
    while (body.size() < (1 << 20))
        body += filler;
    return body;
}

void BM_ExpandTemplate1MB10kTags(benchmark::State &state)
{
    const QString body = templateBody();
    sw::mail::LetterRecord record;
    record.name = QStringLiteral("Ann Lee");
    record.city = QStringLiteral("Springfield");
    record.customerId = QStringLiteral("77");
    record.order = sw::mail::LetterRecord::OrderPart{QStringLiteral("2/3/26 2:05 PM"), QStringLiteral("1001"),
                                                     QStringLiteral("1,234.50"), QStringLiteral("Credit Card"),
                                                     QStringLiteral("SAVE10")};
    for (auto _ : state)
        benchmark::DoNotOptimize(sw::mail::expandTemplate(body, record));
    state.counters["bytes"] = double(body.size() * 2);
}
BENCHMARK(BM_ExpandTemplate1MB10kTags)->Unit(benchmark::kMillisecond);

// The OutBox window's open, then its type filter and its recipient filter, each with
// the count that enables the tool bar.
void BM_OutBoxOpenAndFilter(benchmark::State &state)
{
    SilentPrompts prompts;
    NoHost host;
    sw::store::TMainDataMod data(prompts, host);
    for (auto _ : state) {
        sw::mail::OutBoxCore outbox(data, prompts, g_folder);
        if (!outbox.open())
            state.SkipWithError("no letters");
        outbox.table().last();
        outbox.filterOnType();
        benchmark::DoNotOptimize(outbox.hasLetters());
        outbox.removeFilter();
        outbox.filterOnRecipient();
        benchmark::DoNotOptimize(outbox.table().recordCount());
        outbox.close();
    }
}
BENCHMARK(BM_OutBoxOpenAndFilter)->Unit(benchmark::kMillisecond);

// Sent Items opened filtered on one recipient, as the customer windows open it.
void BM_SentItemsOpenFilteredOnRecipient(benchmark::State &state)
{
    SilentPrompts prompts;
    int next = 0;
    for (auto _ : state) {
        sw::mail::SentItemsCore sent(prompts, g_folder);
        const QString address = QStringLiteral("customer%1@example.com").arg(next++ % kRecipients);
        if (!sent.openFilteredOn(address))
            state.SkipWithError("no letters for the address");
        benchmark::DoNotOptimize(sent.table().recordCount());
        sent.close();
    }
}
BENCHMARK(BM_SentItemsOpenFilteredOnRecipient)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.path();
    {
        pdx::Database db(std::filesystem::path(dir.path().toStdString()));
        buildLetters(db, "outbox.DB", "outbox");
        buildLetters(db, "sentitems.DB", "sentitems");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

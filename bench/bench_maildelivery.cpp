// OutBox delivery at scale: 1,000 letters sent to a local SMTP server (aiosmtpd on
// 127.0.0.1) over one connection, each moved to Sent Items (goal: under 10 s). The
// counter max_gap_ms is the longest the caller's event loop went without running during
// the run, which is what a window would feel (goal: well under a tenth of a second).

#include "mail/delivery.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include "common/recordingprompts.h"
#include "tests/support/fakemaindatahost.h"
#include "tests/support/smtpserverfixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Sets how many letters fillOutBox writes and how many run() must report as sent; one constant
// keeps the set-up and the check in step.
constexpr int kLetters = 1000;

// Writes the letters through the data module's OUTBOX table and closes it, so the benchmark can
// then open the same folder with a Table of its own.
void fillOutBox(const QString &folder)
{
    sw::RecordingPrompts prompts;
    sw::test::FakeMainDataHost host;
    sw::store::TMainDataMod data(prompts, host);
    data.OpenDatabase(folder);
    sw::store::Table &outbox = *data.OUTBOX;
    outbox.open();
    for (int i = 0; i < kLetters; ++i) {
        outbox.append();
        // Every letter gets its own second: letter 0 is dated 09:00:00 and letter 999, 999 seconds
        // later, 09:16:39.
        outbox.fieldByName(QStringLiteral("IDATE"))->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(i));
        outbox.fieldByName(QStringLiteral("TYPE"))->setString(QStringLiteral("Shipping"));
        outbox.fieldByName(QStringLiteral("TO"))->setString(QStringLiteral("customer%1@example.test").arg(i));
        outbox.fieldByName(QStringLiteral("FROM"))->setString(QStringLiteral("\"Shop\" <info@shop.test>"));
        outbox.fieldByName(QStringLiteral("SUBJECT"))->setString(QStringLiteral("Notice Of Shipment %1").arg(i));
        outbox.fieldByName(QStringLiteral("BODY"))
            ->setString(QStringLiteral("Dear customer,\r\n\r\nYour order %1 has shipped.\r\n\r\nWith Regards,\r\n").arg(i));
        outbox.post();
    }
    outbox.close();
}

void BM_SendOutBox1000(benchmark::State &state)
{
    // One server serves the whole benchmark and is started before the loop, so its start-up time
    // is never measured.
    sw::test::SmtpServerFixture server;
    if (!server.start()) {
        state.SkipWithError(server.errorString().toUtf8().constData());
        return;
    }
    double maxGap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        fillOutBox(dir.path());
        sw::store::Table outbox;
        outbox.setDatabaseName(dir.path());
        outbox.setTableName(QString::fromLatin1(sw::mail::kOutBoxTable));
        outbox.setIndexFieldNames(QStringLiteral("ID;IDATE;TYPE"));
        outbox.open();
        // The list is taken while the table is open in the index order set above. The table is
        // closed before delivery, so this handle does not stay open on the folder that run() works
        // in.
        const auto letters = sw::mail::lettersShownIn(outbox);
        outbox.close();
        sw::mail::SmtpAccount account;
        account.host = QStringLiteral("127.0.0.1");
        account.port = server.port();
        sw::mail::OutBoxDelivery delivery(dir.path(), account);
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setInterval(5);
        // Each tick measures the milliseconds since the previous one. An idle loop gives about 5;
        // if something blocks it for 80 ms, the late tick reads about 80 and becomes the maximum.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            maxGap = std::max(maxGap, double(sinceTick.restart()));
        });
        state.ResumeTiming();

        // The clock must start before the timer, because the first timeout calls restart() on it
        // and that needs a running QElapsedTimer.
        sinceTick.start();
        tick.start();
        const auto result = delivery.run(letters);
        tick.stop();

        state.PauseTiming();
        if (result.sent != kLetters)
            state.SkipWithError(result.error.toUtf8().constData());
        state.ResumeTiming();
    }
    state.counters["letters"] = kLetters;
    state.counters["max_gap_ms"] = maxGap;
}
// Wall time is the measure because sending over SMTP is largely waiting, which CPU time would not
// show.
BENCHMARK(BM_SendOutBox1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("SW_TEST_SOURCE_DIR", SW_SOURCE_DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

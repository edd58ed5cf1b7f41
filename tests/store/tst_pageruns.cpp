// The pager's map from pages to their images in the log, against a plain map of pages.

#include "store/paradox/pageruns.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>

using sw::pdx::PageRuns;

namespace {

using Model = std::map<std::uint64_t, std::uint64_t>;

void setRun(Model &model, std::uint64_t first, const PageRuns::Run &run)
{
    for (std::uint64_t i = 0; i < run.count; ++i)
        model[first + i] = run.at(i);
}

// Every page the runs cover, expanded; the runs must come in page order without overlap.
Model expand(const PageRuns &runs, std::uint64_t from = 0)
{
    Model out;
    std::uint64_t end = 0;
    bool first = true;
    runs.forEachRun(
        [&](std::uint64_t page, const PageRuns::Run &run) {
            if (!first && page < end)
                throw std::logic_error("runs overlap or are out of order");
            first = false;
            end = page + run.count;
            for (std::uint64_t i = 0; i < run.count; ++i)
                out[page + i] = run.at(i);
        },
        from);
    return out;
}

std::size_t runCount(const PageRuns &runs)
{
    std::size_t n = 0;
    runs.forEachRun([&](std::uint64_t, const PageRuns::Run &) { ++n; });
    return n;
}

} // namespace

class TestPageRuns : public QObject
{
    Q_OBJECT

private slots:
    void randomChangesMatchModel_data();
    void randomChangesMatchModel();
    void pagesInStepJoinOneRun();
    void scatteredPagesInOrder();
};

void TestPageRuns::randomChangesMatchModel_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("pages");
    // A few pages: runs overlap and cut each other all the time. Dense: over a thousand
    // short runs in several chunks, which long runs replace across chunk bounds. Many:
    // thousands of scattered runs, so chunks split and empty out.
    QTest::newRow("few pages") << 1u << 300;
    QTest::newRow("dense, many chunks") << 3u << 3000;
    QTest::newRow("many pages") << 2u << 200000;
}

void TestPageRuns::randomChangesMatchModel()
{
    QFETCH(quint32, seed);
    QFETCH(int, pages);
    QRandomGenerator rng(seed);
    PageRuns runs;
    Model model;
    std::uint64_t offset = 32;
    std::size_t most = 0;
    for (int step = 0; step < 12000; ++step) {
        const std::uint64_t page = rng.bounded(pages);
        const int roll = int(rng.bounded(1000));
        if (roll < 100) {
            const std::uint64_t count = rng.bounded(4) == 0 ? 1 + rng.bounded(400) : 1 + rng.bounded(6);
            const std::uint64_t stride = rng.bounded(3) == 0 ? 1065 : 1024 + rng.bounded(3000);
            const PageRuns::Run run{count, offset, stride};
            offset += count * stride + rng.bounded(5000);
            runs.setRun(page, run);
            setRun(model, page, run);
        } else if (roll < 700) {
            // Mostly pages that do not continue their neighbour's spacing: a run each.
            const std::uint64_t at = rng.bounded(2) ? offset + 1065 * rng.bounded(4) : 32 + rng.bounded(1u << 30);
            runs.set(page, at);
            model[page] = at;
            offset += 1065;
        } else if (roll < 990) {
            runs.erase(page);
            model.erase(page);
        } else if (roll < 999) {
            const std::uint64_t from = pages - rng.bounded(std::max(1, pages / 8));
            runs.eraseFrom(from);
            model.erase(model.lower_bound(from), model.end());
        } else {
            runs.clear();
            model.clear();
        }
        if (step % 500 == 0)
            most = std::max(most, runCount(runs));
        QCOMPARE(runs.empty(), model.empty());
        for (int probe = 0; probe < 8; ++probe) {
            const std::uint64_t p = rng.bounded(pages + 10);
            const auto it = model.find(p);
            QCOMPARE(runs.find(p), it == model.end() ? 0 : it->second);
            std::uint64_t first = 0;
            PageRuns::Run run;
            QCOMPARE(runs.runAt(p, first, run), it != model.end());
            if (it != model.end()) {
                QVERIFY(first <= p && p < first + run.count);
                QCOMPARE(run.at(p - first), it->second);
            }
        }
        if (step % 97 == 0) {
            QCOMPARE(expand(runs), model);
            const std::uint64_t from = rng.bounded(pages);
            Model tail = expand(runs, from);
            // From the run that holds `from` (or the next) on.
            for (auto it = model.begin(); it != model.end(); ++it) {
                if (it->first >= from)
                    QCOMPARE(tail.count(it->first), std::size_t(1));
            }
        }
    }
    QCOMPARE(expand(runs), model);
    // Enough runs for several chunks of them.
    QVERIFY2(most > 600 || pages < 1000, qPrintable(QString::number(most)));
}

// Pages written in page order at a fixed distance in the log, as a spill writes them,
// take one run however many there are; a page changed in the middle splits it in three.
void TestPageRuns::pagesInStepJoinOneRun()
{
    PageRuns runs;
    for (std::uint64_t p = 0; p < 100000; ++p)
        runs.set(1000 + p, 32 + p * 1065);
    QCOMPARE(runCount(runs), std::size_t(1));
    QCOMPARE(runs.find(1000 + 77777), 32 + 77777ull * 1065);
    runs.set(50000, 7);
    QCOMPARE(runCount(runs), std::size_t(3));
    QCOMPARE(runs.find(50000), 7ull);
    QCOMPARE(runs.find(50001), 32 + 49001ull * 1065);
    runs.eraseFrom(1000);
    QVERIFY(runs.empty());
}

// Scattered pages arriving in page order (a scan changing every third record) take a
// run each in chunks that fill up; a run laid over thousands of them, and cuts inside
// it, leave exactly what a plain map of pages holds.
void TestPageRuns::scatteredPagesInOrder()
{
    PageRuns runs;
    Model model;
    for (std::uint64_t p = 0; p < 10000; ++p) {
        const std::uint64_t offset = 32 + (p * 7919 % 10007) * 1065;
        runs.set(p * 3, offset);
        model[p * 3] = offset;
    }
    QCOMPARE(runCount(runs), std::size_t(10000));
    QCOMPARE(expand(runs), model);
    const PageRuns::Run over{18000, 50'000'000, 1065};
    runs.setRun(3001, over);
    setRun(model, 3001, over);
    for (std::uint64_t p : {3001ull, 3002ull, 12345ull, 21000ull, 21001ull, 29997ull}) {
        runs.erase(p);
        model.erase(p);
    }
    QCOMPARE(expand(runs), model);
    runs.eraseFrom(25000);
    model.erase(model.lower_bound(25000), model.end());
    QCOMPARE(expand(runs), model);
    QCOMPARE(runs.find(24999), model.count(24999) ? model[24999] : 0);
}

QTEST_APPLESS_MAIN(TestPageRuns)
#include "tst_pageruns.moc"

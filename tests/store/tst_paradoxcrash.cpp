#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/repair.h"
#include "store/paradox/table.h"
#include "tests/store/paradox_crash_workload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace sw::crashtest::engine;
using sw::pdx::Database;
using sw::pdx::Order;
using sw::pdx::Row;
using sw::pdx::Table;
using sw::pdx::Value;

namespace {

const char *const kOrderIndexes[] = {"MODS", "CUSTOMER", "ORDERDATE", "INVDATE"};

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdString()); }

// Long texts are compared by length and hash so a difference stays readable.
std::string render(const Value &v)
{
    std::string text = v.toText();
    if (text.size() > 40) {
        std::uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : text)
            h = (h ^ c) * 1099511628211ULL;
        text = text.substr(0, 12) + "... (" + std::to_string(text.size()) + " bytes, hash " + std::to_string(h) + ")";
    }
    return std::to_string(int(v.kind())) + ":" + text;
}

std::string render(const Row &row)
{
    std::string out;
    for (const Value &v : row)
        out += render(v) + "|";
    return out;
}

// Everything a user of the tables can see: every record of each table in primary
// (or chain) order, and the invoice numbers in each secondary order of orders.
struct Content
{
    std::vector<std::string> orders;
    std::vector<std::string> letters;
    std::vector<std::string> accounts;
    std::vector<std::vector<std::string>> orderIndexes;
};

std::vector<std::string> rowsOf(Table &table)
{
    std::vector<std::string> rows;
    auto c = table.cursor();
    while (c->next())
        rows.push_back(render(table.row(c->record())));
    return rows;
}

Content contentOf(Database &db)
{
    Content content;
    auto orders = db.open(kOrders);
    content.orders = rowsOf(*orders);
    content.letters = rowsOf(*db.open(kLetters));
    content.accounts = rowsOf(*db.open(kAccounts));
    const int inv = orders->requireField("INV");
    for (const char *index : kOrderIndexes) {
        std::vector<std::string> invoices;
        auto c = orders->cursor(Order::byIndex(index));
        while (c->next())
            invoices.push_back(c->value(inv).toText());
        content.orderIndexes.push_back(invoices);
    }
    return content;
}

Content contentOf(const Model &m)
{
    Content content;
    std::vector<std::pair<std::int32_t, const OrderRecord *>> orders;
    for (const auto &[inv, o] : m.orders) {
        content.orders.push_back(render(orderRow(inv, o)));
        orders.emplace_back(inv, &o);
    }
    for (const auto &[name, l] : m.letters)
        content.letters.push_back(render(letterRow(name, l)));
    for (const AccountRecord &a : m.accounts)
        content.accounts.push_back(render(accountRow(a)));

    // The secondary orders: own fields as declared, ties broken by the primary key
    // in ascending order.
    using Entry = std::pair<std::int32_t, const OrderRecord *>;
    const std::function<bool(const Entry &, const Entry &)> orderings[] = {
        [](const Entry &a, const Entry &b) {
            return a.second->marked != b.second->marked ? a.second->marked > b.second->marked : a.first < b.first;
        },
        [](const Entry &a, const Entry &b) {
            return a.second->custid != b.second->custid ? a.second->custid < b.second->custid : a.first < b.first;
        },
        [](const Entry &a, const Entry &b) {
            return a.second->idate != b.second->idate ? a.second->idate < b.second->idate : a.first < b.first;
        },
        [](const Entry &a, const Entry &b) { return a.first > b.first; },
    };
    for (const auto &less : orderings) {
        std::vector<Entry> sorted = orders;
        std::stable_sort(sorted.begin(), sorted.end(), less);
        std::vector<std::string> invoices;
        for (const Entry &e : sorted)
            invoices.push_back(std::to_string(e.first));
        content.orderIndexes.push_back(invoices);
    }
    return content;
}

QString firstDifference(const char *what, const std::vector<std::string> &seen, const std::vector<std::string> &expected)
{
    for (std::size_t i = 0; i < std::max(seen.size(), expected.size()); ++i) {
        const std::string s = i < seen.size() ? seen[i] : "<none>";
        const std::string e = i < expected.size() ? expected[i] : "<none>";
        if (s != e)
            return QString("%1 (%2 records, expected %3), first difference at %4:\n  found    %5\n  expected %6\n")
                .arg(what)
                .arg(seen.size())
                .arg(expected.size())
                .arg(i)
                .arg(QString::fromStdString(s), QString::fromStdString(e));
    }
    return {};
}

QString differences(const Content &seen, const Content &expected)
{
    QString out = firstDifference("orders", seen.orders, expected.orders)
        + firstDifference("form_letters", seen.letters, expected.letters)
        + firstDifference("merchantaccounts", seen.accounts, expected.accounts);
    for (std::size_t i = 0; i < std::size(kOrderIndexes); ++i)
        out += firstDifference(kOrderIndexes[i], seen.orderIndexes[i], expected.orderIndexes[i]);
    return out;
}

// What the repair verification (headers, chain, counts, indexes, values, BLOB
// pointers) and the engine's structural check find wrong with a table, one per line.
QString problemsOf(Database &db, const char *name)
{
    QString text;
    for (const sw::pdx::TableProblem &p : sw::pdx::verifyTable(db, name))
        text += QString::fromStdString(p.message) + "\n";
    for (const std::string &p : db.open(name)->verify())
        text += QString::fromStdString(p) + "\n";
    return text;
}

// Memory-backed when the system has it: the child's flushes and checkpoints then cost
// little, so each round gets through hundreds of operations and the kills land in the
// engine's work rather than in waits for the disk. A kill leaves the same files either
// way, because the page cache outlives the process.
QString scratchBase()
{
    const QFileInfo shm("/dev/shm");
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

std::uint64_t lastRecorded(const QString &path, std::uint64_t otherwise)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 8)
        return otherwise;
    f.seek((f.size() / 8 - 1) * 8);
    const QByteArray bytes = f.read(8);
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    return n;
}

}  // namespace

class TestParadoxCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedWriterKeepsWholeOperations();
    void killedLargeImportRecovers_data();
    void killedLargeImportRecovers();
};

// A child runs the workload (single posts and transactions on orders with its four
// indexes, a memo table and an unkeyed table) and is killed at random moments, also
// while it recovers the log the previous kill left and while it checkpoints. Each
// time, a copy of the folder as the kill left it must open, pass the repair
// verification (headers, chain, counts, indexes, values, BLOB pointers) and the
// engine's structural check, and hold exactly the model's content after the last operation the child
// reported, or after the one following it (killed between its commit and the
// report). The next child continues in the original folder, so every round starts
// with a recovery.
void TestParadoxCrash::killedWriterKeepsWholeOperations()
{
    constexpr std::uint64_t kSeed = 7;
    constexpr int kRounds = 50;
    QTemporaryDir root(scratchBase() + "/tst_paradoxcrash-XXXXXX");
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkdir("tables"));
    const QString folder = root.filePath("tables");
    const QString record = root.filePath("record.bin");
    {
        Database db(fsPath(folder));
        db.create(kOrders, ordersDefinition());
        db.create(kLetters, lettersDefinition());
        db.create(kAccounts, accountsDefinition());
    }

    Model model;
    NoTarget replay;
    std::uint64_t modelAt = 0;
    std::uint64_t verified = 0;
    int afterReport = 0;
    int progressed = 0;
    QRandomGenerator rng(20240611);
    for (int round = 0; round < kRounds; ++round) {
        QFile::remove(record);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(PARADOX_CRASH_CHILD),
                    {folder, record, QString::number(kSeed), QString::number(verified)});
        QVERIFY(child.waitForStarted(10000));
        QTest::qSleep(int(rng.bounded(400)));
        QVERIFY2(child.state() == QProcess::Running,
                 qPrintable(QString("round %1: the child exited with %2").arg(round).arg(child.exitCode())));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        const std::uint64_t reported = lastRecorded(record, verified);
        QVERIFY2(reported >= verified, "the record file went backwards");
        if (reported > verified)
            ++progressed;

        // Checked on a copy: the original keeps its log for the next child to recover.
        QTemporaryDir image(scratchBase() + "/tst_paradoxcrash-image-XXXXXX");
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(folder).filePath(name), image.filePath(name)));
        Database db(fsPath(image.path()));
        for (const char *name : {kOrders, kLetters, kAccounts}) {
            const QString text = problemsOf(db, name);
            QVERIFY2(text.isEmpty(), qPrintable(QString("round %1, after operation %2: %3").arg(round).arg(reported).arg(text)));
        }
        const Content seen = contentOf(db);
        while (modelAt < reported)
            runOperation(model, replay, kSeed, ++modelAt);
        QString atReported = differences(seen, contentOf(model));
        if (atReported.isEmpty()) {
            verified = reported;
            continue;
        }
        runOperation(model, replay, kSeed, ++modelAt);
        const QString atNext = differences(seen, contentOf(model));
        QVERIFY2(atNext.isEmpty(), qPrintable(QString("round %1: the tables match neither operation %2 nor %3.\n"
                                                      "Against %2:\n%4Against %3:\n%5")
                                                  .arg(round)
                                                  .arg(reported)
                                                  .arg(reported + 1)
                                                  .arg(atReported, atNext)));
        verified = reported + 1;
        ++afterReport;
    }
    QVERIFY2(progressed > kRounds / 2, qPrintable(QString("only %1 rounds made progress").arg(progressed)));
    qInfo("%llu operations survived %d kills (%d between a commit and its report)",
          static_cast<unsigned long long>(verified), kRounds, afterReport);
}

// The order of a large import, the same in the child that imports it and in the model.
OrderRecord importedOrder(std::int32_t inv)
{
    OrderRecord o;
    o.custid = 1 + inv % 97;
    o.nameTag = std::uint32_t(inv) * 3u;
    o.notesLength = std::uint32_t(inv % 7) * 40u;
    o.idate = 44000.0 + inv % 365;
    o.totalCents = inv * 137;
    o.state = std::uint32_t(inv);
    o.marked = 44500.0 + inv % 50;
    return o;
}

void TestParadoxCrash::killedLargeImportRecovers_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("before its commit") << false;
    QTest::newRow("after its commit") << true;
}

// An import of many orders in one transaction, far past the engine's memory limit, in a
// process killed before or after its commit: the tables open sound with exactly the
// orders committed, and the log is emptied.
void TestParadoxCrash::killedLargeImportRecovers()
{
    QFETCH(bool, commit);
    constexpr std::int32_t kKept = 20, kImported = 3000;
    QTemporaryDir dir;
    const QString folder = dir.path();
    Model model;
    {
        Database db(fsPath(folder));
        auto orders = db.create(kOrders, ordersDefinition());
        db.create(kLetters, lettersDefinition());
        db.create(kAccounts, accountsDefinition());
        for (std::int32_t inv = 1; inv <= kKept; ++inv) {
            orders->insert(orderRow(inv, importedOrder(inv)));
            model.orders[inv] = importedOrder(inv);
        }
    }
    const qint64 ordersBefore = QFileInfo(QDir(folder).filePath(kOrders)).size();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 3;
        try {
            Database db(fsPath(folder));
            db.pager().setMemoryLimit(256 * 1024);
            auto orders = db.open(kOrders);
            db.begin();
            for (std::int32_t inv = kKept + 1; inv <= kKept + kImported; ++inv)
                orders->insert(orderRow(inv, importedOrder(inv)));
            // The import went into the table's files, not only into the log.
            if (QFileInfo(QDir(folder).filePath(kOrders)).size() < ordersBefore + (1 << 20))
                ::_exit(4);
            if (commit)
                db.commit();
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, qPrintable(QString::number(status)));
    if (commit) {
        for (std::int32_t inv = kKept + 1; inv <= kKept + kImported; ++inv)
            model.orders[inv] = importedOrder(inv);
    }

    Database db(fsPath(folder));
    QCOMPARE(QFileInfo(QDir(folder).filePath("swtables.wal")).size(), qint64(32));
    for (const char *name : {kOrders, kLetters, kAccounts}) {
        const QString text = problemsOf(db, name);
        QVERIFY2(text.isEmpty(), qPrintable(text));
    }
    QCOMPARE(db.open(kOrders)->recordCount(), std::uint64_t(model.orders.size()));
    const QString diff = differences(contentOf(db), contentOf(model));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (!commit)
        QCOMPARE(QFileInfo(QDir(folder).filePath(kOrders)).size(), ordersBefore);
}

QTEST_GUILESS_MAIN(TestParadoxCrash)
#include "tst_paradoxcrash.moc"

// The yardsticks for the orders table: SQLite for inserts, seeks, scans and opening,
// and pxlib for a Paradox full scan. They run in the same program as our engine's
// benchmarks (bench_orders_engine.cpp) so one run compares all three on the same
// machine load. Data sets are built once per process in a temporary folder, outside
// every timing; each benchmark times only the database calls (manual time) and reports
// the CPU time of those stretches beside the wall time.

#include "bench/benchclock.h"
#include "bench/benchprobes.h"
#include "bench/ordersdata.h"
#include "tests/store/pxlib/pxlibbridge.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sw::bench::Elapsed;
using sw::bench::OrderRecord;
using sw::bench::OrdersGenerator;
using sw::bench::OrderValue;
using sw::bench::Stopwatch;

// Rows are generated this many at a time between timed stretches. The chunk bounds how many
// records are held in memory, and the clock is read once per chunk instead of once per row:
// 100,000 rows give 100 timed stretches.
constexpr std::size_t kChunkRows = 1000;
constexpr int kSeeksPerIteration = 1000;
// Zero-based position of ORDERSTATE in a SELECT * row. It has to match the field's place in
// ordersFields(), because createSchema makes the columns in that order; a shifted field would make
// BM_SqliteScanCompare compare another column without any error.
constexpr int kOrderStateColumn = 32;

// Derives from std::runtime_error, so the benchmarks' catch of std::exception turns a failed
// database call into a skipped benchmark with its message.
class SqliteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Owns one connection, hence no copying: two owners would close the same handle twice. Statements
// on it must be finalized first, since sqlite3_close refuses to close while one is left; declaring
// each Statement after its Db gives that order.
class Db
{
public:
    explicit Db(const std::filesystem::path &path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and that handle carries
            // the message and still has to be closed. The text is copied first because it belongs
            // to the connection. A null handle means SQLite could not allocate one.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw SqliteError("cannot open " + path.string() + ": " + message);
        }
        // In WAL mode commits go to a "-wal" file beside the database, with a "-shm" index, which
        // is why the size and removal helpers below handle three files.
        exec("PRAGMA journal_mode=WAL");
        // With WAL, NORMAL syncs at checkpoints and not at each commit, so the autocommit
        // benchmark does not pay for a disk sync per row.
        exec("PRAGMA synchronous=NORMAL");
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    sqlite3 *get() const { return m_db; }

    void exec(const std::string &sql)
    {
        // SQLite allocates this message, so it is copied into a string and released with
        // sqlite3_free before the throw.
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw SqliteError(sql + ": " + message);
        }
    }

private:
    sqlite3 *m_db = nullptr;
};

// Owns one prepared statement and finalizes it on leaving scope. When preparing fails, SQLite
// leaves the handle null, so throwing from the constructor leaks nothing.
class Statement
{
public:
    Statement(const Db &db, const std::string &sql)
    {
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK)
            throw SqliteError(sql + ": " + sqlite3_errmsg(db.get()));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

void createSchema(Db &db)
{
    std::string sql = "CREATE TABLE orders (";
    for (const sw::bench::OrdersField &field : sw::bench::ordersFields()) {
        // Type 'I' becomes INTEGER, '$' becomes REAL and the rest TEXT, timestamps included, since
        // bindOrder writes those as text. The trailing comma lets the PRIMARY KEY clause follow
        // directly.
        sql += std::string(field.name) + (field.type == 'I' ? " INTEGER" : field.type == '$' ? " REAL" : " TEXT") + ", ";
    }
    sql += "PRIMARY KEY (INV))";
    db.exec(sql);
    // The four secondary indexes of orders.DB, in the order they are created there.
    db.exec("CREATE INDEX MODS ON orders (LASTMARKED DESC)");
    db.exec("CREATE INDEX CUSTOMER ON orders (CUSTID)");
    db.exec("CREATE INDEX ORDERDATE ON orders (IDATE)");
    // Has the same column order and directions as the ORDER BY in openAndReadFirst50, so SQLite
    // can take the newest 50 rows from an index without sorting the table.
    db.exec("CREATE INDEX INVDATE ON orders (INV DESC, IDATE DESC)");
}

// Builds one placeholder per field; three fields would give "VALUES (?, ?, ?)". No columns are
// named, so the values must be bound in ordersFields() order.
std::string insertSql()
{
    std::string sql = "INSERT INTO orders VALUES (";
    for (int i = 0; i < sw::bench::kOrdersFieldCount; ++i)
        sql += i == 0 ? "?" : ", ?";
    return sql + ")";
}

// Binds a value or NULL to each parameter, so nothing from the previous row survives and the
// bindings need no clearing between rows. SQLite numbers parameters from 1, hence i + 1.
void bindOrder(sqlite3_stmt *stmt, const OrderRecord &record)
{
    for (int i = 0; i < sw::bench::kOrdersFieldCount; ++i) {
        const OrderValue value = sw::bench::orderValue(record, i);
        switch (value.kind) {
        case OrderValue::Kind::Blank: sqlite3_bind_null(stmt, i + 1); break;
        case OrderValue::Kind::Integer: sqlite3_bind_int64(stmt, i + 1, value.integer); break;
        case OrderValue::Kind::Money: sqlite3_bind_double(stmt, i + 1, value.money); break;
        case OrderValue::Kind::Text:
            // SQLITE_STATIC makes no copy, so the bytes must stay valid until the statement is
            // stepped. They have to belong to the record, not to value, which ends with this loop
            // pass; insertOrders keeps the record in its chunk until after the step.
            sqlite3_bind_text(stmt, i + 1, value.text.data(), static_cast<int>(value.text.size()), SQLITE_STATIC);
            break;
        case OrderValue::Kind::Timestamp: {
            const std::string text = sw::bench::isoText(value.integer);
            // The formatted text dies at the end of this case, before the step, so SQLite must
            // take its own copy.
            sqlite3_bind_text(stmt, i + 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
}

// Inserts `rows` generated orders and returns the time spent in SQLite; generating
// the rows (in chunks, between the timed stretches) is not counted.
Elapsed insertOrders(Db &db, std::size_t rows, bool oneTransaction)
{
    OrdersGenerator generator;
    // Prepared once and outside the timed stretches, then reused for all rows.
    Statement insert(db, insertSql());
    std::vector<OrderRecord> chunk;
    chunk.reserve(kChunkRows);
    Elapsed spent;
    // Without this BEGIN, each insert commits on its own as its step finishes. If a later insert
    // throws, closing the connection rolls the open transaction back.
    if (oneTransaction) {
        const Stopwatch watch;
        db.exec("BEGIN");
        spent += watch.elapsed();
    }
    for (std::size_t done = 0; done < rows;) {
        chunk.clear();
        // The second condition cuts the last chunk short: 2,500 rows come as 1,000, 1,000 and 500.
        for (std::size_t i = 0; i < kChunkRows && done + i < rows; ++i)
            chunk.push_back(generator.next());
        // Starts after the chunk is filled. The stretch covers binding, stepping and resetting,
        // including the conversion of values in bindOrder.
        const Stopwatch watch;
        for (const OrderRecord &record : chunk) {
            bindOrder(insert.get(), record);
            if (sqlite3_step(insert.get()) != SQLITE_DONE)
                throw SqliteError(std::string("insert: ") + sqlite3_errmsg(db.get()));
            // A statement must be reset before new values can be bound; without it the next
            // bindings would be refused.
            sqlite3_reset(insert.get());
        }
        spent += watch.elapsed();
        done += chunk.size();
    }
    // The commit is timed too, because writing to the log may be put off until then.
    if (oneTransaction) {
        const Stopwatch watch;
        db.exec("COMMIT");
        spent += watch.elapsed();
    }
    return spent;
}

// Reads every column of the current row the way a dataset would, so that the work of
// fetching values is part of what is timed.
std::size_t touchRow(sqlite3_stmt *stmt)
{
    // The sum is not a true byte count: an integer adds its lowest bit and a positive float adds
    // 1. It exists so that the result depends on the values read and the reads cannot be optimized
    // away.
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c) & 1); break;
        case SQLITE_FLOAT: bytes += sqlite3_column_double(stmt, c) > 0 ? 1 : 0; break;
        case SQLITE_TEXT:
            // Called before sqlite3_column_bytes so that the length is that of the UTF-8 text just
            // fetched.
            sqlite3_column_text(stmt, c);
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
            break;
        default: break;
        }
    }
    return bytes;
}

// The database with its log and shared-memory index; a file not there counts as nothing.
std::uint64_t databaseBytes(const std::filesystem::path &path)
{
    std::uint64_t total = 0;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        // The error_code form reports a missing file without throwing. That matters in
        // BM_SqliteBatchImport, where the sampler is set up before the database files exist.
        const std::uintmax_t size = std::filesystem::file_size(path.string() + suffix, ec);
        if (!ec)
            total += size;
    }
    return total;
}

// Removes the database together with its log and index, so a new database never starts beside an
// old log. A missing file is no error, which lets callers run this before the first pass. The
// connection should be closed by then, as it is at the end of each loop pass.
void removeDatabase(const std::filesystem::path &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
}

// The temporary folder with the data sets; each is built on first use and kept for
// the rest of the process, and the folder is removed at exit.
class Workspace
{
public:
    // The folder is made on the first call and the destructor runs at normal process exit.
    static Workspace &instance()
    {
        static Workspace workspace;
        return workspace;
    }

    // Only composes a path: nothing is created or recorded in m_built, so callers delete leftovers
    // themselves.
    std::filesystem::path scratch(const std::string &name) const { return m_folder / name; }

    // The returned reference stays valid while other sets are added, because a std::map does not
    // move its elements on insertion.
    const std::filesystem::path &sqliteOrders(std::size_t rows)
    {
        const std::string key = "sqlite-" + std::to_string(rows);
        auto found = m_built.find(key);
        if (found != m_built.end())
            return found->second;
        const std::filesystem::path path = m_folder / ("orders-" + std::to_string(rows) + ".sqlite");
        {
            Db db(path);
            createSchema(db);
            insertOrders(db, rows, true);
            // Moves the whole log into the main file and empties it. BM_SqliteUpdateShipped copies
            // the main file alone, and db_MiB measures it alone, so rows left in the log would be
            // missing from both.
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        return m_built.emplace(key, path).first->second;
    }

    const std::filesystem::path &pxlibOrders(std::size_t rows, int blockSizeKiB)
    {
        const std::string key = "pxlib-" + std::to_string(rows) + "-" + std::to_string(blockSizeKiB);
        auto found = m_built.find(key);
        if (found != m_built.end())
            return found->second;
        // The file is called orders.DB for each variant, so each combination of row count and
        // block size gets its own folder, such as pxlib-100000-4.
        const std::filesystem::path folder = m_folder / key;
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / "orders.DB";
        pxbridge::Table layout;
        for (const sw::bench::OrdersField &field : sw::bench::ordersFields())
            layout.fields.push_back({std::string(field.name), field.type, field.size});
        layout.primaryKeyFields = 1;
        layout.codePage = 1252;
        layout.blockSizeKiB = blockSizeKiB;
        pxbridge::Writer writer(path, layout);
        OrdersGenerator generator;
        // One row buffer serves all records. The switch below assigns each cell, blanks included,
        // so no value carries over from the record before.
        pxbridge::Row row(sw::bench::kOrdersFieldCount);
        for (std::size_t n = 0; n < rows; ++n) {
            const OrderRecord record = generator.next();
            for (int i = 0; i < sw::bench::kOrdersFieldCount; ++i) {
                const OrderValue value = sw::bench::orderValue(record, i);
                pxbridge::Value &cell = row[static_cast<std::size_t>(i)];
                switch (value.kind) {
                case OrderValue::Kind::Blank: cell = std::monostate{}; break;
                case OrderValue::Kind::Integer: cell = value.integer; break;
                case OrderValue::Kind::Money: cell = value.money; break;
                // Copied into the cell, because the row outlives the record that the text came
                // from.
                case OrderValue::Kind::Text: cell = std::string(value.text); break;
                case OrderValue::Kind::Timestamp: {
                    const sw::bench::DateTime t = sw::bench::toDateTime(value.integer);
                    cell = pxbridge::Timestamp{{t.year, t.month, t.day}, {t.hour, t.minute, t.second, 0}};
                    break;
                }
                }
            }
            writer.append(row);
        }
        // Finishing comes before the path is recorded, so a write that throws leaves no entry that
        // later calls would take for a complete data set.
        writer.finish();
        return m_built.emplace(key, path).first->second;
    }

    ~Workspace()
    {
        // Taking an error code keeps remove_all from throwing out of a destructor, which would end
        // the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    Workspace()
    {
        // mkdtemp needs the six X's at the very end and overwrites them in place, so pattern holds
        // the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "shopwarden-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_folder = pattern;
    }

    std::filesystem::path m_folder;
    // Finished data sets by key, for example "sqlite-100000"; an entry is added only once its
    // build has succeeded.
    std::map<std::string, std::filesystem::path> m_built;
};

// What the shop's window does on start: open the database and show the newest
// invoices (INVDATE order). Returns the number of rows read.
int openAndReadFirst50(const std::filesystem::path &path)
{
    Db db(path);
    Statement query(db, "SELECT * FROM orders ORDER BY INV DESC, IDATE DESC LIMIT 50");
    int rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        bytes += touchRow(query.get());
        ++rows;
    }
    benchmark::DoNotOptimize(bytes);
    return rows;
}

// Runs openAndReadFirst50 in a fresh process of this program, so its peak memory is
// not that of the process that built the data sets. Returns {before, after} in KiB.
std::pair<long, long> probeOpenMemory(const std::filesystem::path &path)
{
    const std::string output = sw::bench::runProbe({sw::bench::kSqliteOpenProbe, path.string()});
    long before = 0;
    long after = 0;
    // Output other than two numbers gives zeros, so a failed probe shows as 0 in the counters and
    // does not stop the benchmark.
    if (std::sscanf(output.c_str(), "%ld %ld", &before, &after) != 2)
        return {0, 0};
    return {before, after};
}

// Asks SQLite how it would run the query without running it. Column 3 of each result row holds the
// readable step, and several steps are joined with "; ".
std::string queryPlan(const std::filesystem::path &path, const std::string &sql)
{
    Db db(path);
    Statement plan(db, "EXPLAIN QUERY PLAN " + sql);
    std::string text;
    while (sqlite3_step(plan.get()) == SQLITE_ROW) {
        if (!text.empty())
            text += "; ";
        text += reinterpret_cast<const char *>(sqlite3_column_text(plan.get(), 3));
    }
    return text;
}

void BM_SqliteInsertAutocommit(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path path = Workspace::instance().scratch("insert-autocommit.sqlite");
    Elapsed spent;
    std::uint64_t written = 0;
    try {
        for (auto _ : state) {
            removeDatabase(path);
            Db db(path);
            createSchema(db);
            // Read after the schema is made, so only what the inserts write is counted.
            const std::uint64_t writtenStart = sw::bench::bytesWritten();
            const Elapsed elapsed = insertOrders(db, rows, false);
            written += sw::bench::bytesWritten() - writtenStart;
            // UseManualTime makes the library report this value, in seconds, in place of its own
            // measurement of the loop.
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    removeDatabase(path);
    // Turns total seconds into microseconds per row: 2 s for one pass of 100,000 rows is 2 * 1e6 /
    // 100,000 = 20.
    const double perRow = 1e6 / static_cast<double>(rows * state.iterations());
    state.counters["us_per_row"] = spent.wall * perRow;
    state.counters["cpu_us_per_row"] = spent.cpu * perRow;
    state.counters["written_KiB_per_row"] = static_cast<double>(written) / 1024.0 / static_cast<double>(rows * state.iterations());
}

void BM_SqliteBatchImport(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path path = Workspace::instance().scratch("batch-import.sqlite");
    Elapsed spent;
    long peakAboveStartKiB = 0;
    std::uintmax_t walBytes = 0, diskBytes = 0, diskPeak = 0;
    try {
        for (auto _ : state) {
            removeDatabase(path);
            // Reset and read before the database is opened, so SQLite's cache and the chunk of
            // generated records both count towards the peak.
            sw::bench::resetPeakRss();
            const long rssStart = sw::bench::peakRssKiB();
            sw::bench::PeakSampler disk([&path] { return databaseBytes(path); });
            Db db(path);
            createSchema(db);
            const Elapsed elapsed = insertOrders(db, rows, true);
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
            // The sampler stops while the database is still open, so the log is at its size from
            // the import. The largest peak of all passes is kept.
            diskPeak = std::max<std::uintmax_t>(diskPeak, disk.stop());
            peakAboveStartKiB = std::max(peakAboveStartKiB, sw::bench::peakRssKiB() - rssStart);
            // Must be read before db goes out of scope: closing the last connection checkpoints
            // the log and deletes it, and this form of file_size throws on a missing file.
            walBytes = std::filesystem::file_size(path.string() + "-wal");
            diskBytes = std::filesystem::file_size(path) + walBytes;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    removeDatabase(path);
    const double perRow = 1e6 / static_cast<double>(rows * state.iterations());
    state.counters["us_per_row"] = spent.wall * perRow;
    state.counters["cpu_us_per_row"] = spent.cpu * perRow;
    state.counters["ms_total"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
    state.counters["cpu_ms_total"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
    // Peak memory of the process above what it held before the import; the log's size
    // and the files' total size right after the commit.
    state.counters["peak_rss_MiB"] = static_cast<double>(peakAboveStartKiB) / 1024.0;
    state.counters["log_MiB_after_commit"] = static_cast<double>(walBytes) / (1024.0 * 1024.0);
    state.counters["disk_MiB_after_commit"] = static_cast<double>(diskBytes) / (1024.0 * 1024.0);
    state.counters["disk_peak_MiB"] = static_cast<double>(diskPeak) / (1024.0 * 1024.0);
    // Repeats the import through the probe, after the timed passes, giving a memory figure to set
    // beside the one measured in this process.
    state.counters["probe_peak_rss_MiB"] = sw::bench::probeImportPeakMiB(sw::bench::kSqliteImportProbe, rows);
}

void BM_SqliteSeekByInv(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        // The data set is built here on first use, before the loop, so its cost stays out of the
        // timing.
        Db db(Workspace::instance().sqliteOrders(rows));
        Statement seek(db, "SELECT * FROM orders WHERE INV = ?");
        // Set afresh on each call. Google Benchmark may call the function several times while it
        // settles the number of iterations, and each call then starts from the same seed.
        std::uint64_t random = sw::bench::kSeekSeed;
        Elapsed spent;
        std::size_t found = 0;
        std::vector<double> perSeekTimes;
        for (auto _ : state) {
            const Stopwatch watch;
            for (int i = 0; i < kSeeksPerIteration; ++i) {
                // Times one seek for the percentiles. The outer watch also covers storing these
                // samples, so the average in us_per_seek includes a little work that the
                // percentiles do not.
                const auto start = std::chrono::steady_clock::now();
                sqlite3_bind_int64(seek.get(), 1, sw::bench::nextSeekInv(random, rows));
                while (sqlite3_step(seek.get()) == SQLITE_ROW) {
                    benchmark::DoNotOptimize(touchRow(seek.get()));
                    ++found;
                }
                sqlite3_reset(seek.get());
                perSeekTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            const Elapsed elapsed = watch.elapsed();
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
        }
        // Each seek must find exactly one row: 5 iterations have to give 5,000. Misses would make
        // the seeks look faster than they are.
        if (found != static_cast<std::size_t>(state.iterations()) * kSeeksPerIteration)
            state.SkipWithError("a seek found no row");
        const double perSeek = 1e6 / static_cast<double>(state.iterations() * kSeeksPerIteration);
        state.counters["us_per_seek"] = spent.wall * perSeek;
        state.counters["cpu_us_per_seek"] = spent.cpu * perSeek;
        state.counters["p50_us"] = sw::bench::quantileUs(perSeekTimes, 0.50);
        state.counters["p99_us"] = sw::bench::quantileUs(perSeekTimes, 0.99);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_SqliteCountNew(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        Db db(Workspace::instance().sqliteOrders(rows));
        // No index made in createSchema covers ORDERSTATE, so SQLite reads through the rows. The
        // filter runs inside SQLite and only the count comes back, unlike BM_SqliteScanCompare,
        // which fetches every value.
        Statement count(db, "SELECT count(*) FROM orders WHERE ORDERSTATE = 'New'");
        std::int64_t matches = 0;
        Elapsed spent;
        for (auto _ : state) {
            const Stopwatch watch;
            if (sqlite3_step(count.get()) == SQLITE_ROW)
                matches = sqlite3_column_int64(count.get(), 0);
            // Resetting makes the next step run the count again from the start.
            sqlite3_reset(count.get());
            const Elapsed elapsed = watch.elapsed();
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
        }
        state.counters["ms_per_scan"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
        state.counters["cpu_ms_per_scan"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
        state.counters["new_orders"] = static_cast<double>(matches);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_SqliteScanCompare(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        Db db(Workspace::instance().sqliteOrders(rows));
        Statement scan(db, "SELECT * FROM orders");
        std::size_t matches = 0;
        std::size_t seen = 0;
        Elapsed spent;
        for (auto _ : state) {
            // Cleared per pass so that new_orders is the count of one scan, while seen adds up
            // over all passes as the divisor for us_per_row.
            matches = 0;
            const Stopwatch watch;
            while (sqlite3_step(scan.get()) == SQLITE_ROW) {
                benchmark::DoNotOptimize(touchRow(scan.get()));
                const auto *stateText = sqlite3_column_text(scan.get(), kOrderStateColumn);
                // A NULL column comes back as a null pointer, which strcmp must not be given.
                if (stateText && std::strcmp(reinterpret_cast<const char *>(stateText), "New") == 0)
                    ++matches;
                ++seen;
            }
            sqlite3_reset(scan.get());
            const Elapsed elapsed = watch.elapsed();
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
        }
        state.counters["ms_per_scan"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
        state.counters["cpu_ms_per_scan"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
        state.counters["us_per_row"] = spent.wall * 1e6 / static_cast<double>(seen);
        state.counters["new_orders"] = static_cast<double>(matches);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_SqliteOpenFirst50(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    try {
        const std::filesystem::path &path = Workspace::instance().sqliteOrders(rows);
        Elapsed spent;
        for (auto _ : state) {
            const Stopwatch watch;
            const int read = openAndReadFirst50(path);
            const Elapsed elapsed = watch.elapsed();
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
            if (read != 50)
                state.SkipWithError("fewer than 50 rows");
        }
        state.counters["ms_per_open"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
        state.counters["cpu_ms_per_open"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
        // Runs after the loop, so starting the other process is not timed.
        const auto [before, after] = probeOpenMemory(path);
        state.counters["probe_rss_start_KiB"] = static_cast<double>(before);
        state.counters["probe_rss_peak_KiB"] = static_cast<double>(after);
        state.counters["db_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
        // The label shows which index or scan SQLite chose, so a change of plan is visible beside
        // the times.
        state.SetLabel(queryPlan(path, "SELECT * FROM orders ORDER BY INV DESC, IDATE DESC LIMIT 50"));
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// The same marking as the engine's benchmark: one statement in one transaction, on a
// fresh copy of the built database (copied outside the timing; SQLite's own page cache
// starts empty as the engine's does).
void BM_SqliteUpdateShipped(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path copy = Workspace::instance().scratch("update-shipped.sqlite");
    try {
        const std::filesystem::path &source = Workspace::instance().sqliteOrders(rows);
        Elapsed spent;
        int changed = 0;
        std::uint64_t written = 0;
        long peakAboveStartKiB = 0;
        for (auto _ : state) {
            // Needed on each pass, because copy_file fails when the target exists and an old log
            // must not sit beside the new copy.
            removeDatabase(copy);
            std::filesystem::copy_file(source, copy);
            sw::bench::resetPeakRss();
            const long rssStart = sw::bench::peakRssKiB();
            Db db(copy);
            // LASTMARKED is indexed by MODS, so each changed row costs an index update as well as
            // the row itself.
            Statement update(db, "UPDATE orders SET ORDERSTATE = ?, LASTMARKED = ? WHERE ORDERSTATE = ?");
            const std::string markedAt = sw::bench::isoText(sw::bench::kMarkedAtMs);
            sqlite3_bind_text(update.get(), 1, sw::bench::kMarkToState, -1, SQLITE_STATIC);
            // Bound without a copy, so markedAt has to stay alive until the step below has
            // finished.
            sqlite3_bind_text(update.get(), 2, markedAt.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(update.get(), 3, sw::bench::kMarkFromState, -1, SQLITE_STATIC);
            const std::uint64_t writtenStart = sw::bench::bytesWritten();
            const Stopwatch watch;
            db.exec("BEGIN");
            if (sqlite3_step(update.get()) != SQLITE_DONE)
                throw SqliteError(std::string("update: ") + sqlite3_errmsg(db.get()));
            // Rows changed by the UPDATE that has just completed. Like written, it holds the last
            // pass only, while spent adds up; the registration below runs a single pass.
            changed = sqlite3_changes(db.get());
            db.exec("COMMIT");
            const Elapsed elapsed = watch.elapsed();
            written = sw::bench::bytesWritten() - writtenStart;
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
            peakAboveStartKiB = std::max(peakAboveStartKiB, sw::bench::peakRssKiB() - rssStart);
        }
        sw::bench::reportUpdate(state, spent, std::size_t(changed), peakAboveStartKiB, written);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
    removeDatabase(copy);
}

void BM_PxlibFullScan(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    // The second benchmark argument picks the Paradox block size, and with it a separate data set
    // in the workspace.
    const auto blockSizeKiB = static_cast<int>(state.range(1));
    try {
        const std::filesystem::path &path = Workspace::instance().pxlibOrders(rows, blockSizeKiB);
        Elapsed spent;
        pxbridge::ScanResult result;
        for (auto _ : state) {
            const Stopwatch watch;
            // Takes a path and not an open table, so opening the file is timed along with the
            // scan.
            result = pxbridge::scanWithPxlib(path, "ORDERSTATE", "New");
            const Elapsed elapsed = watch.elapsed();
            benchmark::DoNotOptimize(result.checksum);
            state.SetIterationTime(elapsed.wall);
            spent += elapsed;
        }
        // Checks the last scan only; a short read would make the time per record meaningless.
        if (result.records != rows)
            state.SkipWithError("pxlib did not read every record");
        state.counters["us_per_record"] = spent.wall * 1e6 / static_cast<double>(rows * state.iterations());
        state.counters["ms_per_scan"] = spent.wall * 1e3 / static_cast<double>(state.iterations());
        state.counters["cpu_ms_per_scan"] = spent.cpu * 1e3 / static_cast<double>(state.iterations());
        state.counters["new_orders"] = static_cast<double>(result.matches);
        state.counters["db_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

// One fixed pass, because 100,000 separate commits are too many to repeat while the library looks
// for a stable iteration count.
BENCHMARK(BM_SqliteInsertAutocommit)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBatchImport)->Arg(100'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBatchImport)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSeekByInv)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCountNew)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScanCompare)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOpenFirst50)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteUpdateShipped)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxlibFullScan)
    ->Args({100'000, 4})
    ->Args({100'000, 16})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The child side of the import measurement. It prints the peak before and after as two numbers on
// one line; errors go to stderr with exit code 1. Text that is not a number is read as 0 rows.
int sw::bench::runSqliteImportProbe(const char *rowsText)
{
    const auto rows = static_cast<std::size_t>(std::strtoull(rowsText, nullptr, 10));
    try {
        const std::filesystem::path path = Workspace::instance().scratch("import-probe.sqlite");
        resetPeakRss();
        const long rssStart = peakRssKiB();
        {
            // The inner scope closes the database before the second reading, so the checkpoint
            // done on closing counts towards the peak.
            Db db(path);
            createSchema(db);
            insertOrders(db, rows, true);
        }
        std::printf("%ld %ld\n", rssStart, peakRssKiB());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

int sw::bench::runSqliteOpenProbe(const char *path)
{
    // The starting figure is the peak since the process began. The output has the "before after"
    // form that probeOpenMemory parses.
    const long before = peakRssKiB();
    openAndReadFirst50(path);
    std::printf("%ld %ld\n", before, peakRssKiB());
    return 0;
}

// Fuzz target for the table reader: the input is a table family (see fuzzarchive.h),
// written into a scratch folder, checked by the repair verification, read the way
// the program reads a table, changed when it reads as sound, and rebuilt when the
// verification found faults. Damaged input may only end in TableError or
// StorageError. Findings: a crash, a hang, a sanitizer report, any other exception,
// a cursor that returns more records than the file can hold, verifyTable raising,
// and a rebuilt table that verifyTable still faults.

#include "tests/store/fuzz/fuzzarchive.h"

#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/repair.h"
#include "store/paradox/table.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using sw::pdx::Cursor;
using sw::pdx::Database;
using sw::pdx::DatabaseOptions;
using sw::pdx::Order;
using sw::pdx::Row;
using sw::pdx::StorageError;
using sw::pdx::Table;
using sw::pdx::TableError;

// The password the seed corpus encrypts its encrypted table with.
constexpr const char *kPassword = "fuzz";

// One scratch folder per process, in memory when the system offers it.
const std::filesystem::path &scratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec))
            base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "fuzz_paradox_read-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

[[noreturn]] void finding(const std::string &what)
{
    std::fprintf(stderr, "fuzz_paradox_read: %s\n", what.c_str());
    std::abort();
}

template <class F>
void guarded(F &&f)
{
    try {
        f();
    } catch (const TableError &) {
    } catch (const StorageError &) {
    }
}

// Walks an order both ways reading every field; returns the first row seen.
void walk(Table &table, const Order &order, std::size_t maxRecords, Row *firstRow)
{
    std::unique_ptr<Cursor> c = table.cursor(order);
    const int fields = int(table.fields().size());
    std::size_t n = 0;
    while (c->next()) {
        if (++n > maxRecords)
            finding("a cursor returned more records than " + table.name() + " can hold");
        for (int f = 0; f < fields; ++f)
            c->value(f);
        if (firstRow && n == 1)
            *firstRow = table.row(c->record());
    }
    n = 0;
    if (c->last()) {
        do {
            if (++n > maxRecords)
                finding("a cursor walking backwards returned more records than " + table.name() + " can hold");
        } while (c->prior());
    }
}

void readTable(Database &db, std::uint64_t dbSize)
{
    std::shared_ptr<Table> t = db.open(std::string(sw::fuzz::kTableStem));

    std::size_t recordSize = 0;
    for (const auto &f : t->fields())
        recordSize += std::size_t(f.size);
    const std::size_t maxRecords = recordSize ? dbSize / recordSize + 1 : dbSize + 1;
    t->keyed();
    t->keyFieldCount();
    guarded([&] { t->recordCount(); });
    t->level();
    t->codePage();
    t->sortOrderId();
    t->blockSize();
    guarded([&] { t->lastAutoInc(); });
    t->encrypted();

    Row first;
    guarded([&] { walk(*t, Order::primary(), maxRecords, &first); });
    for (const sw::pdx::IndexInfo &index : t->indexes())
        guarded([&] { walk(*t, Order::byIndex(index.name), maxRecords, nullptr); });
    guarded([&] {
        std::size_t n = 0;
        t->scan([&](std::span<const std::byte>) {
            if (++n > maxRecords)
                finding("a scan returned more records than " + t->name() + " can hold");
            return true;
        });
    });
    if (t->keyed() && !first.empty()) {
        guarded([&] {
            const Row key(first.begin(), first.begin() + std::min<std::ptrdiff_t>(t->keyFieldCount(), first.size()));
            t->cursor()->seek(key, sw::pdx::SeekMode::Nearest);
            sw::pdx::Record r;
            t->find(key, r);
        });
    }
    std::vector<std::string> problems;
    guarded([&] { problems = t->verify(); });

    // A table that reads as sound must also take changes: each one either works or
    // ends in an error, and leaves something that can still be read.
    if (!t->writable() || !problems.empty() || first.empty())
        return;
    guarded([&] { t->insert(first); });
    guarded([&] {
        std::unique_ptr<Cursor> c = t->cursor();
        if (c->first()) {
            c->update(t->row(c->record()));
            c->remove();
        }
    });
    guarded([&] { t->verify(); });
}

std::string firstProblem(const std::vector<sw::pdx::TableProblem> &problems)
{
    return problems.empty() ? std::string() : problems.front().message;
}

// verifyTable promises to report, never to raise.
std::vector<sw::pdx::TableProblem> verifyFamily(Database &db)
{
    try {
        return sw::pdx::verifyTable(db, sw::fuzz::kTableStem);
    } catch (const std::exception &e) {
        finding(std::string("verifyTable raised: ") + e.what());
    }
}

void rebuildFamily(Database &db)
{
    const sw::pdx::RebuildSummary summary = sw::pdx::rebuildTable(db, sw::fuzz::kTableStem);
    if (summary.resumedInterrupted)
        return;
    std::vector<sw::pdx::TableProblem> after = sw::pdx::verifyTable(db, sw::fuzz::kTableStem);
    // A rebuild keeps the field names it found (it cannot know the right ones), so a
    // name that is not text, or a repeated one, is still reported afterwards by design.
    std::erase_if(after, [](const sw::pdx::TableProblem &p) {
        return p.message.find(" has a name that is not text of code page ") != std::string::npos
            || p.message.find(" of an earlier field") != std::string::npos;
    });
    if (!after.empty())
        finding("the rebuilt table is still faulty: " + firstProblem(after));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::filesystem::path &folder = scratchFolder();
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove(entry.path(), ec);

    const sw::fuzz::Family family = sw::fuzz::unpackFamily(data, size);
    std::uint64_t dbSize = 0;
    for (const auto &[extension, bytes] : family) {
        std::ofstream out(folder / (std::string(sw::fuzz::kTableStem) + "." + extension), std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        if (extension == "DB")
            dbSize = bytes.size();
    }
    // One Database for the whole input: the table is released before the rebuild,
    // which refuses a table that is open.
    guarded([&] {
        DatabaseOptions options;
        options.passwords = {kPassword};
        Database db(folder, options);
        const std::vector<sw::pdx::TableProblem> problems = verifyFamily(db);
        guarded([&] { readTable(db, dbSize); });
        if (!problems.empty())
            guarded([&] { rebuildFamily(db); });
    });
    return 0;
}

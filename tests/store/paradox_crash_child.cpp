// Helper for tst_paradoxcrash.
//   paradox_crash_child <folder> <record file> <seed> <done>
//     Opens the tables in <folder> (whose content is the workload's state after
//     operation <done>) and runs operations <done> + 1, <done> + 2, ... forever. After
//     each operation returns it appends the operation number (8 bytes, little-endian)
//     to the record file and flushes it. The test kills it at random moments.
// Exit status 3 means the engine broke the workload's expectations (the message says
// how); the test reports it.

#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/table.h"
#include "tests/store/paradox_crash_workload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace sw::crashtest::engine;
using sw::pdx::Cursor;
using sw::pdx::Database;
using sw::pdx::Table;
using sw::pdx::TableError;
using sw::pdx::Value;

struct Broken : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct EngineTarget
{
    Database &db;
    std::shared_ptr<Table> orders = db.open(kOrders);
    std::shared_ptr<Table> letters = db.open(kLetters);
    std::shared_ptr<Table> accounts = db.open(kAccounts);

    void begin() { db.begin(); }
    void commit() { db.commit(); }
    void rollback() { db.rollback(); }

    std::unique_ptr<Cursor> at(Table &t, const Value &key)
    {
        auto c = t.cursor();
        if (!c->seek({key}))
            throw Broken(t.name() + ": the record " + key.toText() + " is missing");
        return c;
    }
    std::unique_ptr<Cursor> atPosition(std::size_t position)
    {
        auto c = accounts->cursor();
        bool on = c->first();
        for (std::size_t i = 0; on && i < position; ++i)
            on = c->next();
        if (!on)
            throw Broken("merchantaccounts: no record at position " + std::to_string(position));
        return c;
    }

    void insertOrder(std::int32_t inv, const OrderRecord &o) { orders->insert(orderRow(inv, o)); }
    // Both ways of changing a record: through the cursor and by bookmark.
    void updateOrder(std::int32_t inv, std::int32_t newInv, const OrderRecord &o)
    {
        auto c = at(*orders, Value::fromInt(inv));
        if (inv % 2)
            c->update(orderRow(newInv, o));
        else
            orders->update(c->bookmark(), orderRow(newInv, o));
    }
    void removeOrder(std::int32_t inv)
    {
        auto c = at(*orders, Value::fromInt(inv));
        if (inv % 2)
            c->remove();
        else
            orders->remove(c->bookmark());
    }
    void insertDuplicateOrder(std::int32_t inv, const OrderRecord &o)
    {
        try {
            orders->insert(orderRow(inv, o));
        } catch (const TableError &e) {
            if (e.kind() == TableError::Kind::KeyViolation)
                return;
            throw;
        }
        throw Broken("orders: a second record with INV " + std::to_string(inv) + " was accepted");
    }
    void insertLetter(const std::string &name, const LetterRecord &l) { letters->insert(letterRow(name, l)); }
    void updateLetter(const std::string &name, const std::string &newName, const LetterRecord &l)
    {
        at(*letters, Value::fromText(name))->update(letterRow(newName, l));
    }
    void removeLetter(const std::string &name) { at(*letters, Value::fromText(name))->remove(); }
    void insertAccount(const AccountRecord &a) { accounts->insert(accountRow(a)); }
    void updateAccount(std::size_t position, const AccountRecord &a) { atPosition(position)->update(accountRow(a)); }
    void removeAccount(std::size_t position) { atPosition(position)->remove(); }
};

int run(const char *folder, const char *recordPath, std::uint64_t seed, std::uint64_t done)
{
    Model model;
    NoTarget replay;
    for (std::uint64_t n = 1; n <= done; ++n)
        runOperation(model, replay, seed, n);

    const int record = ::open(recordPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (record < 0) {
        std::perror(recordPath);
        return 2;
    }
    Database db(folder);
    // Small limits so that transactions spill and checkpoints run every few dozen
    // operations: kills then land inside both.
    db.pager().setMemoryLimit(48 * 1024);
    db.pager().setCheckpointLimit(160 * 1024);
    EngineTarget target{db};
    for (std::uint64_t n = done + 1;; ++n) {
        runOperation(model, target, seed, n);
        unsigned char stamp[8];
        for (int i = 0; i < 8; ++i)
            stamp[i] = static_cast<unsigned char>(n >> (8 * i));
        if (::write(record, stamp, sizeof stamp) != ssize_t(sizeof stamp) || ::fdatasync(record) != 0) {
            std::perror(recordPath);
            return 2;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::cerr << "usage: paradox_crash_child <folder> <record file> <seed> <done>\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
    } catch (const std::exception &e) {
        std::cerr << "paradox_crash_child: " << e.what() << '\n';
        return 3;
    }
}

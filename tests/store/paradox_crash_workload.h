#pragma once

// The deterministic workload the engine crash child runs against real tables and the
// crash test replays in memory. Operation n depends only on the seed, n and the model
// state operation n - 1 left, so the child (which drives the engine and keeps the
// model beside it) and the test (which keeps only the model) agree on every record
// after any number of operations.
//
// Tables: orders (with its four secondary indexes), form_letters (memo values from a
// few bytes to tens of KiB, so BLOB blocks of both kinds are allocated, freed and
// reused and the .MB grows) and merchantaccounts (unkeyed, duplicates allowed). Small
// data blocks make splits and merges happen within a few dozen records.

#include "store/paradox/tabledef.h"
#include "store/paradox/value.h"
#include "store/schema/tabledefs.h"
#include "tests/store/testrandom.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sw::crashtest::engine {

constexpr const char *kOrders = "orders.DB";
constexpr const char *kLetters = "form_letters.DB";
constexpr const char *kAccounts = "merchantaccounts.DB";

using Random = sw::test::Random;

inline pdx::TableDef standardDefinition(const char *name, int blockSize)
{
    pdx::TableDef def = findStandardTable(name)->definition;
    def.blockSize = blockSize;
    def.indexBlockSize = 1024;
    def.expectedRecords = 0;
    return def;
}

// Orders get two records per 4 KiB block; letters two per 1 KiB block.
inline pdx::TableDef ordersDefinition() { return standardDefinition(kOrders, 4096); }
inline pdx::TableDef lettersDefinition() { return standardDefinition(kLetters, 1024); }
inline pdx::TableDef accountsDefinition() { return standardDefinition(kAccounts, 1024); }

inline int fieldOf(const pdx::TableDef &def, const char *name)
{
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        if (def.fields[i].name == name)
            return int(i);
    throw std::logic_error(std::string("no field ") + name);
}

// Letters and digits only: the engine stores Alpha and Memo text verbatim, and a
// model free of blanks never depends on how trailing spaces are kept.
inline std::string filler(std::uint32_t length, std::uint32_t tag)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(length, 'x');
    for (std::uint32_t i = 0; i < length; ++i)
        s[i] = kAlphabet[(tag * 7u + i * 13u + i / 97u) % 62u];
    return s;
}

inline pdx::Value textOrNull(std::uint32_t length, std::uint32_t tag)
{
    return length == 0 ? pdx::Value() : pdx::Value::fromText(filler(length, tag));
}

struct OrderRecord
{
    std::int32_t custid = 0;
    std::uint32_t nameTag = 0;
    std::uint32_t notesLength = 0;
    double idate = 0;
    std::int64_t totalCents = 0;
    std::uint32_t state = 0;
    double marked = 0;
};

struct LetterRecord
{
    std::uint32_t bodyLength = 0;  // 0: no memo
    std::uint32_t bodyTag = 0;
    std::uint32_t fromTag = 0;     // 0: blank
};

struct AccountRecord
{
    std::uint32_t account = 0;
    std::uint32_t phone = 0;
    std::uint32_t commentsLength = 0;
};

inline const char *orderState(std::uint32_t n)
{
    static const char *const states[] = {"New", "Paid", "Shipped", "Cancelled", "OnHold"};
    return states[n % 5];
}

inline pdx::Row orderRow(std::int32_t inv, const OrderRecord &o)
{
    static const pdx::TableDef def = ordersDefinition();
    static const int fInv = fieldOf(def, "INV"), fCust = fieldOf(def, "CUSTID"), fEmail = fieldOf(def, "EMAIL"),
                     fName = fieldOf(def, "NAME"), fCity = fieldOf(def, "CITY"), fNotes = fieldOf(def, "NOTES"),
                     fDate = fieldOf(def, "IDATE"), fTotal = fieldOf(def, "TOTAL"),
                     fState = fieldOf(def, "ORDERSTATE"), fMarked = fieldOf(def, "LASTMARKED");
    pdx::Row row(def.fields.size());
    row[std::size_t(fInv)] = pdx::Value::fromInt(inv);
    row[std::size_t(fCust)] = pdx::Value::fromInt(o.custid);
    row[std::size_t(fEmail)] = pdx::Value::fromText("c" + std::to_string(o.custid) + "@example.com");
    row[std::size_t(fName)] = pdx::Value::fromText("Customer" + std::to_string(o.nameTag));
    row[std::size_t(fCity)] = textOrNull(o.nameTag % 40, o.nameTag);
    row[std::size_t(fNotes)] = textOrNull(o.notesLength, o.nameTag + 1);
    row[std::size_t(fDate)] = pdx::Value::fromTimestamp(o.idate);
    row[std::size_t(fTotal)] = pdx::Value::fromDouble(double(o.totalCents) / 100.0);
    row[std::size_t(fState)] = pdx::Value::fromText(orderState(o.state));
    row[std::size_t(fMarked)] = pdx::Value::fromTimestamp(o.marked);
    return row;
}

inline pdx::Row letterRow(const std::string &name, const LetterRecord &l)
{
    return {pdx::Value::fromText(name), textOrNull(l.bodyLength, l.bodyTag),
            l.fromTag ? pdx::Value::fromText("sender" + std::to_string(l.fromTag) + "@example.com") : pdx::Value()};
}

inline pdx::Row accountRow(const AccountRecord &a)
{
    return {pdx::Value::fromText("acct" + std::to_string(a.account)), pdx::Value::fromText(std::to_string(a.phone)),
            pdx::Value::fromText("M" + std::to_string(a.account * 7919u)), textOrNull(a.commentsLength, a.account)};
}

// The tables' content as the operations leave it. Counters are part of the state so
// that new keys come out the same on both sides.
struct Model
{
    std::map<std::int32_t, OrderRecord> orders;
    std::map<std::string, LetterRecord> letters;
    std::vector<AccountRecord> accounts;
};

// Target: begin(), commit(), rollback(), insertOrder(inv, rec), updateOrder(oldInv,
// newInv, rec), removeOrder(inv), insertDuplicateOrder(inv, rec) (must be refused
// with a key violation and change nothing), insertLetter(name, rec),
// updateLetter(oldName, newName, rec), removeLetter(name), insertAccount(rec),
// updateAccount(position, rec), removeAccount(position).
struct NoTarget
{
    void begin() {}
    void commit() {}
    void rollback() {}
    void insertOrder(std::int32_t, const OrderRecord &) {}
    void updateOrder(std::int32_t, std::int32_t, const OrderRecord &) {}
    void removeOrder(std::int32_t) {}
    void insertDuplicateOrder(std::int32_t, const OrderRecord &) {}
    void insertLetter(const std::string &, const LetterRecord &) {}
    void updateLetter(const std::string &, const std::string &, const LetterRecord &) {}
    void removeLetter(const std::string &) {}
    void insertAccount(const AccountRecord &) {}
    void updateAccount(std::size_t, const AccountRecord &) {}
    void removeAccount(std::size_t) {}
};

namespace detail {

inline OrderRecord newOrder(Random &rng, std::uint64_t n)
{
    OrderRecord o;
    o.custid = std::int32_t(1 + rng.below(60));
    o.nameTag = std::uint32_t(rng.below(100000));
    o.notesLength = std::uint32_t(rng.below(4) == 0 ? 0 : rng.below(256));
    o.idate = 63.8e12 + double(n) * 60000.0 + double(rng.below(1000)) * 1000.0;
    o.totalCents = std::int64_t(rng.below(10000000));
    o.state = std::uint32_t(rng.below(5));
    o.marked = 63.9e12 + double(rng.below(50000)) * 1000.0;
    return o;
}

// Memo sizes across every storage form: none, inside the leader, sub-allocated,
// and single blocks of one to ten 4 KiB units.
inline LetterRecord newLetter(Random &rng)
{
    LetterRecord l;
    const std::uint64_t kind = rng.below(10);
    if (kind == 0)
        l.bodyLength = 0;
    else if (kind < 3)
        l.bodyLength = std::uint32_t(1 + rng.below(10));
    else if (kind < 7)
        l.bodyLength = std::uint32_t(11 + rng.below(2038));
    else
        l.bodyLength = std::uint32_t(2049 + rng.below(38000));
    l.bodyTag = std::uint32_t(rng.below(1000000));
    l.fromTag = std::uint32_t(rng.below(3) == 0 ? 0 : 1 + rng.below(500));
    return l;
}

inline std::string letterName(std::uint64_t n) { return "doc" + std::to_string(n); }

template <class Map>
typename Map::iterator pick(Map &map, Random &rng)
{
    return std::next(map.begin(), std::ptrdiff_t(rng.below(map.size())));
}

inline std::int32_t unusedInvoice(const Model &m, Random &rng)
{
    for (;;) {
        const auto inv = std::int32_t(1 + rng.below(20000));
        if (!m.orders.count(inv))
            return inv;
    }
}

inline std::string unusedLetter(const Model &m, Random &rng)
{
    for (;;) {
        std::string name = letterName(rng.below(100000));
        if (!m.letters.count(name))
            return name;
    }
}

// How likely an insert is, so that each table hovers around a size.
inline bool wantInsert(Random &rng, std::size_t size, std::size_t low, std::size_t high)
{
    if (size == 0)
        return true;
    const std::uint64_t percent = size < low ? 70 : size > high ? 15 : 40;
    return rng.below(100) < percent;
}

template <class Target>
void orderChange(Model &m, Target &target, Random &rng, std::uint64_t n)
{
    if (wantInsert(rng, m.orders.size(), 60, 200)) {
        const std::int32_t inv = unusedInvoice(m, rng);
        const OrderRecord o = newOrder(rng, n);
        target.insertOrder(inv, o);
        m.orders[inv] = o;
        return;
    }
    auto it = pick(m.orders, rng);
    const std::int32_t inv = it->first;
    const std::uint64_t what = rng.below(10);
    if (what < 5) {
        OrderRecord o = it->second;
        o.state = std::uint32_t(rng.below(5));
        o.marked = 63.9e12 + double(rng.below(50000)) * 1000.0;
        o.notesLength = std::uint32_t(rng.below(256));
        if (rng.below(3) == 0)
            o.custid = std::int32_t(1 + rng.below(60));
        target.updateOrder(inv, inv, o);
        it->second = o;
    } else if (what < 7) {
        const std::int32_t newInv = unusedInvoice(m, rng);
        OrderRecord o = it->second;
        o.totalCents += 1;
        target.updateOrder(inv, newInv, o);
        m.orders.erase(it);
        m.orders[newInv] = o;
    } else {
        target.removeOrder(inv);
        m.orders.erase(it);
    }
}

template <class Target>
void letterChange(Model &m, Target &target, Random &rng)
{
    if (wantInsert(rng, m.letters.size(), 15, 50)) {
        const std::string name = unusedLetter(m, rng);
        const LetterRecord l = newLetter(rng);
        target.insertLetter(name, l);
        m.letters[name] = l;
        return;
    }
    auto it = pick(m.letters, rng);
    const std::string name = it->first;
    const std::uint64_t what = rng.below(10);
    if (what < 5) {
        LetterRecord l = newLetter(rng);
        if (rng.below(4) == 0)
            l.bodyLength = it->second.bodyLength, l.bodyTag = it->second.bodyTag;
        target.updateLetter(name, name, l);
        it->second = l;
    } else if (what < 7) {
        const std::string newName = unusedLetter(m, rng);
        const LetterRecord l = it->second;
        target.updateLetter(name, newName, l);
        m.letters.erase(it);
        m.letters[newName] = l;
    } else {
        target.removeLetter(name);
        m.letters.erase(it);
    }
}

template <class Target>
void accountChange(Model &m, Target &target, Random &rng)
{
    AccountRecord a;
    a.account = std::uint32_t(rng.below(8));  // few values: identical records occur
    a.phone = std::uint32_t(5550000 + rng.below(3));
    a.commentsLength = std::uint32_t(rng.below(3) == 0 ? 0 : rng.below(51));
    if (wantInsert(rng, m.accounts.size(), 10, 40)) {
        target.insertAccount(a);
        m.accounts.push_back(a);
        return;
    }
    const std::size_t at = std::size_t(rng.below(m.accounts.size()));
    if (rng.below(2) == 0) {
        target.updateAccount(at, a);
        m.accounts[at] = a;
    } else {
        target.removeAccount(at);
        m.accounts.erase(m.accounts.begin() + std::ptrdiff_t(at));
    }
}

template <class Target>
void oneChange(Model &m, Target &target, Random &rng, std::uint64_t n)
{
    const std::uint64_t table = rng.below(10);
    if (table < 5)
        orderChange(m, target, rng, n);
    else if (table < 8)
        letterChange(m, target, rng);
    else
        accountChange(m, target, rng);
}

}  // namespace detail

// Runs operation n: mostly a single post; otherwise a transaction of 5 to 20 changes
// that commits, or rolls back, or meets a refused change (a duplicate key) that must
// undo only itself. A single post may also be a refused one.
template <class Target>
void runOperation(Model &m, Target &target, std::uint64_t seed, std::uint64_t n)
{
    Random rng{seed * 0x100000001B3ULL ^ (n * 0x2545F4914F6CDD1DULL)};
    const std::uint64_t kind = rng.below(100);
    if (kind < 65) {
        if (rng.below(25) == 0 && !m.orders.empty()) {
            auto it = detail::pick(m.orders, rng);
            target.insertDuplicateOrder(it->first, detail::newOrder(rng, n));
            return;
        }
        detail::oneChange(m, target, rng, n);
        return;
    }
    const bool rollback = kind >= 90;
    const Model before = rollback ? m : Model();
    target.begin();
    const std::uint64_t count = 5 + rng.below(16);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (rng.below(10) == 0 && !m.orders.empty()) {
            auto it = detail::pick(m.orders, rng);
            target.insertDuplicateOrder(it->first, detail::newOrder(rng, n));
            continue;
        }
        detail::oneChange(m, target, rng, n);
    }
    if (rollback) {
        target.rollback();
        m = before;
    } else {
        target.commit();
    }
}

}  // namespace sw::crashtest::engine

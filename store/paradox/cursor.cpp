/*
 * Walks the records of one table in primary, chain or secondary-index order while the table may
 * change underneath. A position is a block and slot in the tree of the chosen order, and loading
 * it copies out the order key and the table record. Moves first bring the table up to date, then
 * compare a stamp with the table's change stamp; if they differ, the place is found again from the
 * saved key or ordinal. Updates and removals go through the table by bookmark, after which the
 * cursor settles on the changed record or on a neighbour. Table::cursor at the end picks the order
 * and creates the cursor.
 */
#include "store/paradox/cursor.h"

#include "store/paradox/codec.h"
#include "store/paradox/error.h"
#include "store/paradox/tableimpl.h"

#include <cctype>
#include <cstring>

namespace sw::pdx {

// pos and orderKey belong to the tree of the chosen order, while rec holds the table record even
// when an index is walked. pos may be used as it stands only while stamp equals t.changeStamp.
struct Cursor::Impl {
    std::shared_ptr<Table> table;
    Table::Impl &t;
    int secondary = -1;  // index into t.secondaries, -1 for the primary order
    Pos pos;
    bool bof = true;
    bool eof = false;
    bool displaced = false;  // the record vanished; pos is on its follower
    Record rec;
    std::vector<std::byte> orderKey;  // the current record's key in this order
    std::uint32_t ordinal = 0;        // unkeyed order: place in the chain
    std::uint64_t stamp = 0;

    Impl(std::shared_ptr<Table> tab, int sec) : table(std::move(tab)), t(table->impl()), secondary(sec) {}

    // An index order needs the index entries a transaction let wait.
    void fresh()
    {
        t.ensureFresh();
        if (secondary >= 0)
            t.flushPending();
    }

    BTree &tree() { return secondary < 0 ? *t.main : *t.secondaries[std::size_t(secondary)].tree; }
    const KeySpec *keySpec() { return tree().keySpec(); }
    // Without a key the whole record serves as orderKey, so resync can look for it by content.
    int keySize() { return keySpec() ? keySpec()->size : t.dbFile->recordSize(); }

    // Leaves exactly one of bof and eof set; first() and last() set bof as well when there is
    // nothing to load.
    void clear(bool atEnd)
    {
        pos = {};
        rec.bytes.clear();
        orderKey.clear();
        displaced = false;
        eof = atEnd;
        bof = !atEnd;
    }

    // Loads the record at pos (for an index order: the table record it refers to).
    bool load(const Pos &p)
    {
        // An invalid position changes nothing, so callers decide what the cursor becomes.
        if (!p.valid()) {
            return false;
        }
        pos = p;
        BlockPtr hold;
        const std::byte *r = tree().at(p, hold);
        orderKey.assign(r, r + keySize());
        if (secondary < 0) {
            rec.bytes.assign(r, r + t.dbFile->recordSize());
        } else {
            fetchFromIndex(r);
        }
        bof = eof = displaced = false;
        stamp = t.changeStamp;
        return true;
    }

    void fetchFromIndex(const std::byte *x)
    {
        // An index record holds the fields listed in xToDb, then a Short with the block hint. The
        // primary-key fields among them are copied to their offsets in a table record, so that
        // pk.compare can set the result against real records.
        const Secondary &s = t.secondaries[std::size_t(secondary)];
        std::vector<std::byte> key(std::size_t(t.dbFile->recordSize()));
        std::size_t off = 0;
        for (int dbf : s.xToDb) {
            const Field &f = t.fields[std::size_t(dbf)];
            if (dbf < int(t.pk.parts.size()))
                std::memcpy(key.data() + f.offset, x + off, std::size_t(f.size));
            off += std::size_t(f.size);
        }
        // The cast back to unsigned restores block numbers above 32767: block 40000 is stored as
        // the Short -25536.
        const auto hint = std::uint16_t(decodeShort(x + off));
        // The block hint is checked, never trusted: fall back to the primary index.
        if (hint != 0 && hint <= t.dbFile->header().fileBlocks) {
            BlockPtr blk = t.dbFile->block(hint);
            const int n = t.dbFile->count(*blk, hint);
            const std::size_t rs = std::size_t(t.dbFile->recordSize());
            // Finds the first record in the hinted block whose key is not below the wanted one.
            // With a stale hint the equality test after the loop fails and the primary lookup
            // takes over.
            int lo = 0, hi = n;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (t.pk.compare(blk->data() + blk::kHeaderSize + std::size_t(mid) * rs, key.data()) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < n && t.pk.compare(blk->data() + blk::kHeaderSize + std::size_t(lo) * rs, key.data()) == 0) {
                const std::byte *r = blk->data() + blk::kHeaderSize + std::size_t(lo) * rs;
                rec.bytes.assign(r, r + rs);
                return;
            }
        }
        const Pos p = t.main->find(key.data());
        if (!p.valid())
            t.fail(TableError::Kind::Corrupt, "the index " + s.info.name + " refers to a record that does not exist; rebuild it");
        BlockPtr hold;
        const std::byte *r = t.main->at(p, hold);
        rec.bytes.assign(r, r + t.dbFile->recordSize());
    }

    // Finds the place again after a change made elsewhere.
    void resync()
    {
        fresh();
        // An equal stamp means nothing has moved since the last load, so the search is skipped.
        if (stamp == t.changeStamp || !pos.valid())
            return;
        stamp = t.changeStamp;
        if (keySpec()) {
            // Yields the record itself or, if it is gone, its follower. Without a follower pos
            // becomes invalid and displaced stays set, which next() and prior() tell apart from an
            // ordinary end.
            const Pos p = tree().lowerBound(orderKey.data(), -1);
            if (!p.valid()) {
                pos = {};
                displaced = true;
                return;
            }
            BlockPtr hold;
            const std::byte *r = tree().at(p, hold);
            const bool same = keySpec()->compare(r, orderKey.data()) == 0;
            // load() overwrites orderKey and clears displaced, so both are put right afterwards.
            // Keeping the vanished key matters: if 20 of 10, 20, 30 is erased, pos goes to 30, but
            // a 25 inserted later is still found as the follower of 20.
            const std::vector<std::byte> keep = orderKey;
            load(p);
            displaced = !same;
            if (!same)
                orderKey = keep;
            return;
        }
        // With no key to search by, the full record bytes and the ordinal together identify the
        // record.
        Bookmark b;
        b.key = orderKey;
        b.ordinal = ordinal;
        const Pos p = t.locate(b);
        if (p.valid()) {
            load(p);
            return;
        }
        // Gone: stand on whatever now holds its place in the chain.
        Pos q = tree().first();
        // Takes ordinal steps from the start; q turns invalid if the chain is now too short.
        for (std::uint32_t i = 0; q.valid() && i < ordinal; ++i)
            if (!tree().next(q))
                q = {};
        if (q.valid()) {
            load(q);
            displaced = true;
        } else {
            pos = {};
            displaced = true;
        }
    }

    std::uint32_t ordinalOf(const Pos &p)
    {
        if (keySpec())
            return 0;
        return t.bookmarkAt(p).ordinal;
    }
};

Cursor::Cursor(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Cursor::~Cursor() = default;

Table &Cursor::table() { return *d->table; }

bool Cursor::first()
{
    d->fresh();
    const Pos p = d->tree().first();
    if (!d->load(p)) {
        d->clear(true);
        d->bof = true;
        return false;
    }
    d->ordinal = 0;
    return true;
}

bool Cursor::last()
{
    d->fresh();
    const Pos p = d->tree().last();
    if (!d->load(p)) {
        d->clear(true);
        d->bof = true;
        return false;
    }
    // Ordinals count from 0, so the last of 5 records has 4; keyed orders do not track them from
    // here.
    d->ordinal = d->keySpec() ? 0 : d->t.dbFile->header().numRecords - 1;
    return true;
}

bool Cursor::next()
{
    // A cursor that has not moved yet, or that found the table empty, starts at the first record.
    if (d->bof && !d->pos.valid())
        return first();
    if (d->eof)
        return false;
    d->resync();
    // The record vanished and pos is already on its follower, so stepping again would skip one:
    // with 20 erased from 10, 20, 30, next() must stop at 30.
    if (d->displaced) {
        if (!d->pos.valid()) {
            d->clear(true);
            return false;
        }
        d->displaced = false;
        return true;
    }
    Pos p = d->pos;
    if (!d->tree().next(p)) {
        d->clear(true);
        return false;
    }
    d->load(p);
    ++d->ordinal;
    return true;
}

bool Cursor::prior()
{
    if (d->eof && !d->pos.valid())
        return last();
    if (d->bof)
        return false;
    d->resync();
    Pos p = d->pos;
    // The vanished record had no follower, so the present last record is the one before it. If
    // there is a follower, stepping back from it gives the right record without a special case.
    if (!p.valid()) {
        return last();
    }
    if (!d->tree().prev(p)) {
        d->clear(false);
        return false;
    }
    d->load(p);
    // Keyed orders may hold 0 here after last(), and an unsigned decrement would wrap.
    if (d->ordinal > 0)
        --d->ordinal;
    return true;
}

bool Cursor::eof() const { return d->eof; }
bool Cursor::bof() const { return d->bof; }
bool Cursor::hasRecord() const { return d->pos.valid() && !d->rec.bytes.empty(); }

bool Cursor::seek(const Row &keyValues, SeekMode mode)
{
    d->fresh();
    const KeySpec *keySpec = d->keySpec();
    if (!keySpec)
        d->t.fail(TableError::Kind::Invalid, "an unkeyed table cannot be searched by key");
    // Only the first `parts` key parts are filled in and compared, so one value on a three-part
    // key finds the first record that carries it.
    std::vector<std::byte> key(std::size_t(keySpec->size), std::byte{0});
    int parts = 0;
    if (d->secondary < 0) {
        const std::vector<std::byte> k = d->t.keyFromValues(keyValues, int(keySpec->parts.size()));
        std::memcpy(key.data(), k.data(), key.size());
        parts = int(std::min(keyValues.size(), keySpec->parts.size()));
    } else {
        const Secondary &s = d->t.secondaries[std::size_t(d->secondary)];
        parts = int(std::min<std::size_t>(keyValues.size(), s.xToDb.size()));
        for (int j = 0; j < parts; ++j) {
            const Field &f = d->t.fields[std::size_t(s.xToDb[std::size_t(j)])];
            const KeyPart &p = keySpec->parts[std::size_t(j)];
            encodeField(f.type, f.sizeByte, keyValues[std::size_t(j)], std::span(key.data() + p.offset, p.size),
                        d->t.codePage.get(), f.name);
        }
    }
    const Pos p = d->tree().lowerBound(key.data(), parts);
    if (!p.valid()) {
        d->clear(true);
        return false;
    }
    BlockPtr hold;
    const std::byte *r = d->tree().at(p, hold);
    const bool exact = keySpec->compare(r, key.data(), parts) == 0;
    // A failed exact search still moves the cursor to the next higher record: with keys 10 and 30,
    // seeking 20 loads 30 and returns false, while another mode returns true.
    if (mode == SeekMode::Exact && !exact) {
        d->load(p);
        return false;
    }
    d->load(p);
    return true;
}

const Record &Cursor::record() const
{
    if (!hasRecord())
        d->t.fail(TableError::Kind::NotFound, "the cursor is not on a record");
    return d->rec;
}

Value Cursor::value(int field)
{
    // Resyncing first means that after the record was erased elsewhere the value comes from its
    // follower, or record() raises NotFound if there is none.
    d->resync();
    return d->table->value(record(), field);
}

Value Cursor::value(std::string_view fieldName) { return value(d->table->requireField(fieldName)); }

Bookmark Cursor::bookmark() const
{
    if (!hasRecord())
        return {};
    Bookmark b;
    // The primary key comes from the table record even in an index order, so a bookmark can be
    // used by cursors of other orders on the same table.
    if (d->t.main->keySpec()) {
        b.key.assign(d->rec.bytes.begin(), d->rec.bytes.begin() + d->t.pk.size);
    } else {
        b.key = d->rec.bytes;
        b.ordinal = d->ordinal;
    }
    return b;
}

bool Cursor::gotoBookmark(const Bookmark &bookmark)
{
    d->fresh();
    // A failed lookup returns before any load and leaves the cursor where it was.
    const Pos p = d->t.locate(bookmark);
    if (!p.valid())
        return false;
    if (d->secondary < 0) {
        d->load(p);
        d->ordinal = bookmark.ordinal;
        if (!d->keySpec())
            d->ordinal = d->ordinalOf(p);
        return true;
    }
    BlockPtr hold;
    const std::byte *r = d->t.main->at(p, hold);
    const Secondary &s = d->t.secondaries[std::size_t(d->secondary)];
    // The position found is in the table, not in the index. The index record that belongs to this
    // table record is built again and searched for to get the position in this order.
    const std::vector<std::byte> x = d->t.xRecord(s, r, p.block);
    const Pos xp = s.tree->find(x.data());
    if (!xp.valid())
        d->t.fail(TableError::Kind::Corrupt, "the index " + s.info.name + " lacks a record of the table; rebuild it");
    d->load(xp);
    return true;
}

// In primary-key order a change that keeps the key leaves the record where it is: the
// cursor hands its place to the update and stays there, instead of both looking the
// record up by key again. `keepsKey(bookmark)` tells whether the change keeps the key;
// `change(bookmark, hint)` runs it.
template <class KeepsKey, class Change>
void Cursor::changeHere(KeepsKey &&keepsKey, Change &&change)
{
    const Bookmark b = bookmark();
    if (!b.valid())
        d->t.fail(TableError::Kind::NotFound, "the cursor is not on a record");
    d->fresh();
    // The raw block and slot may be handed on only if the stamp shows them current, hence the
    // refresh first. Otherwise an empty Pos is passed, which means no hint.
    const bool inPlace = d->secondary < 0 && d->keySpec() && d->pos.valid() && d->stamp == d->t.changeStamp
        && keepsKey(b);
    const Pos at = d->pos;
    const Bookmark nb = change(b, inPlace ? at : Pos{});
    // The key at the old place is checked against the returned bookmark; on a mismatch the record
    // is looked up by bookmark instead.
    if (inPlace && d->load(at) && nb.key.size() <= d->rec.bytes.size()
        && std::equal(nb.key.begin(), nb.key.end(), d->rec.bytes.begin()))
        return;
    gotoBookmark(nb);
}

void Cursor::update(const Row &row)
{
    changeHere([&](const Bookmark &at) { return !d->t.primaryKeyChanges(at, row); },
               [&](const Bookmark &at, const Pos &hint) { return d->t.update(at, row, hint); });
}

void Cursor::update(const FieldChanges &changes)
{
    changeHere([&](const Bookmark &) { return !d->t.touchesKey(changes); },
               [&](const Bookmark &at, const Pos &hint) { return d->t.update(at, changes, hint); });
}

void Cursor::remove()
{
    const Bookmark b = bookmark();
    if (!b.valid())
        d->t.fail(TableError::Kind::NotFound, "the cursor is not on a record");
    d->table->remove(b);
    // The removal is handled like one made elsewhere, which puts pos on the follower.
    d->resync();
    if (d->pos.valid()) {
        // The follower becomes the current record, so next() moves past it instead of stopping on
        // it as it does after a removal made elsewhere.
        d->displaced = false;
        return;
    }
    // With no follower the cursor falls back to the new last record. If the table is now empty,
    // only eof remains set.
    if (!last())
        d->clear(true);
}

bool Cursor::refresh()
{
    if (!d->pos.valid())
        return false;
    // Makes resync() search again even though the stamp matched. If the record is gone the result
    // is false, and displaced stays set so that next() stops on the follower.
    d->stamp = 0;
    d->resync();
    if (!d->pos.valid())
        return false;
    if (!d->displaced)
        d->load(d->pos);
    return !d->displaced;
}

}  // namespace sw::pdx

namespace sw::pdx {

std::unique_ptr<Cursor> Table::cursor(const Order &order)
{
    d->ensureFresh();
    auto lower = [](std::string_view s) {
        std::string r(s);
        // The cast to unsigned char is needed because std::tolower is undefined for negative char
        // values.
        for (char &c : r)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return r;
    };
    int sec = -1;
    if (order.kind == Order::Kind::Index) {
        for (std::size_t i = 0; i < d->secondaries.size(); ++i)
            if (lower(d->secondaries[i].info.name) == lower(order.index))
                sec = int(i);
        // An empty name or "primaryindex" in any case leaves sec at -1, the primary order.
        if (sec < 0 && lower(order.index) != "primaryindex" && !order.index.empty())
            d->fail(TableError::Kind::NotFound,
                    "no index named " + order.index
                        + (d->cutFault.empty() ? std::string() : " (" + d->cutFault + "; its indexes are not used)"));
    } else if (order.kind == Order::Kind::Fields) {
        std::vector<int> wanted;
        for (const std::string &n : order.fields)
            wanted.push_back(requireField(n));
        // The primary order serves only the complete key in table order: with two key fields, {0,
        // 1} matches, while {0} or {1, 0} needs a secondary index.
        bool primary = keyed() && wanted.size() == std::size_t(keyFieldCount());
        for (std::size_t i = 0; primary && i < wanted.size(); ++i)
            primary = wanted[i] == int(i);
        if (!primary) {
            for (std::size_t i = 0; i < d->secondaries.size() && sec < 0; ++i)
                if (d->secondaries[i].info.fields == wanted && d->secondaries[i].info.usable)
                    sec = int(i);
            if (sec < 0) {
                std::string list;
                for (const std::string &n : order.fields)
                    list += (list.empty() ? "" : ";") + n;
                d->fail(TableError::Kind::NotFound, "no index on the fields " + list);
            }
        }
    }
    // Only a choice by name can get here with an unusable index, since the search by fields passes
    // over those.
    if (sec >= 0 && !d->secondaries[std::size_t(sec)].info.usable)
        d->fail(TableError::Kind::Unsupported, "the index " + d->secondaries[std::size_t(sec)].info.name
                                                   + " is not maintained or cannot be read; rebuild it");
    // The cursor shares ownership of the table, so the table outlives it. It starts at bof without
    // a record until the first move.
    return std::make_unique<Cursor>(std::make_unique<Cursor::Impl>(shared_from_this(), sec));
}

}  // namespace sw::pdx

/*
 * Opens a table with its key index, BLOB file and secondary indexes, and reads, changes and checks
 * it as one unit. open() builds a tree over the data file and one per maintained index, and notes
 * in readOnlyReason why changes may be barred. Inserts, updates and removals run through mutate(),
 * which wraps them in a transaction or savepoint, stamps the headers and undoes a failed change.
 * Inside a caller's transaction, entries of non-unique indexes and headers wait in memory;
 * flushPending() merges the entries into the trees, and must run before any step that looks an
 * entry up to take it out.
 */
#include "store/paradox/table.h"

#include "store/paradox/bytes.h"
#include "store/paradox/codec.h"
#include "store/paradox/crypt.h"
#include "store/paradox/cursor.h"
#include "store/paradox/error.h"
#include "store/paradox/filenames.h"
#include "store/paradox/tableimpl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <numeric>
#include <optional>

namespace sw::pdx {

namespace {

// Counts a stamp one step up within 1 to 255: 254 gives 255, and 255 wraps to 0, which is turned
// into 1.
std::uint8_t nextStamp(std::uint8_t v)
{
    // A zero index stamp is rejected by the BDE; step over it.
    v = std::uint8_t(v + 1);
    return v == 0 ? 1 : v;
}

// Bytes of index entries a table lets wait inside a transaction before it puts them
// into its indexes.
constexpr std::size_t kPendingIndexBytes = 8u << 20;

}  // namespace

// The stem is taken from the member, because fileName has been moved from by then. This relies on
// name being declared before stem in the class.
Table::Impl::Impl(Database::Impl &database, std::string fileName)
    : db(database), ctx(*database.ctx), name(std::move(fileName)), stem(stemOf(name))
{
}

// A destructor must not throw, so both the final flush and the rollback after a failed one swallow
// their exceptions. The failure then shows to the caller only as a transaction that has been
// rolled back.
Table::Impl::~Impl()
{
    if (!hasPending() && !hasDeferredHeaders())
        return;
    // Released inside a transaction: its waiting index entries and stamps still belong
    // to it.
    try {
        flushPending();
        writeDeferredHeaders();
    } catch (...) {
        // The indexes would miss records: the transaction must not commit.
        try {
            ctx.pager.rollback();
        } catch (...) {
        }
    }
}

// pendingMoves need no test of their own: movedHint() adds a move only while the same index has
// entries in pending, so moves do not wait alone.
bool Table::Impl::hasPending() const
{
    for (const Secondary &s : secondaries) {
        if (!s.pending.empty() || !s.pendingErases.empty())
            return true;
    }
    return false;
}

// Asked before an insert, which may shift records between blocks. The merge in flushPending()
// keeps the block numbers of waiting entries as they are and is right only if no record moved
// while erases waited.
bool Table::Impl::hasPendingErases() const
{
    for (const Secondary &s : secondaries) {
        if (!s.pendingErases.empty())
            return true;
    }
    return false;
}

// Counts all three lists, since each holds whole index entries. insert() and update() compare the
// sum over all indexes, not that of a single one, with kPendingIndexBytes.
std::size_t Table::Impl::pendingBytes() const
{
    std::size_t bytes = 0;
    for (const Secondary &s : secondaries)
        bytes += s.pending.size() + s.pendingMoves.size() + s.pendingErases.size();
    return bytes;
}

// Forgets the waiting entries without touching the trees, so it is right only once they are in the
// indexes or the transaction they belong to is gone.
void Table::Impl::discardPending() noexcept
{
    for (Secondary &s : secondaries) {
        s.pending.clear();
        s.pendingMoves.clear();
        s.pendingErases.clear();
    }
}

namespace {

// A key of at most 16 bytes whose parts all order by their bytes (numbers, dates, Alpha
// compared byte by byte) orders as one 128-bit number: the parts' bytes in key order,
// inverted for a descending part. Sorting those numbers is several times faster than
// comparing keys part by part, and waiting index entries are sorted by the million.
bool packsIntoNumber(const KeySpec &key)
{
    // The limit is on the sum of the part sizes: parts of 4 and 12 bytes make 16 and still pack,
    // parts of 4 and 13 make 17 and are compared part by part instead. An Alpha part that ignores
    // case or follows a dictionary order is refused, because its raw bytes do not sort the way the
    // key does.
    int bytes = 0;
    for (const KeyPart &p : key.parts) {
        if (p.type == FieldType::Alpha && (p.caseInsensitive || key.collation != Collation::Binary))
            return false;
        bytes += p.size;
    }
    return bytes <= 16;
}

// The first key byte ends up highest, so earlier parts decide first. With a one-byte ascending
// part and a one-byte descending one, the bytes 01 02 give 0x01FD and 01 03 give 0x01FC, so the
// record with the larger second part sorts first. A key under 16 bytes leaves the top bytes zero
// in all records alike, which does not affect the order.
unsigned __int128 packedKey(const KeySpec &key, const std::byte *record)
{
    unsigned __int128 v = 0;
    for (const KeyPart &p : key.parts) {
        const std::uint8_t flip = p.descending ? 0xFF : 0x00;
        for (std::size_t i = 0; i < p.size; ++i)
            v = (v << 8) | (std::uint8_t(record[p.offset + i]) ^ flip);
    }
    return v;
}

// Indexes of the `xs`-byte records in `data`, sorted by key.
std::vector<std::uint32_t> sortedOrder(const std::vector<std::byte> &data, std::size_t xs, const KeySpec &key)
{
    // Both branches return positions rather than moved records, so the caller's buffer stays
    // untouched. std::sort is not stable: entries with equal keys come out in no fixed order,
    // which is acceptable because flushPending() cancels equal keys or reports them.
    if (packsIntoNumber(key)) {
        struct Packed
        {
            unsigned __int128 key;
            std::uint32_t index;
        };
        std::vector<Packed> packed(data.size() / xs);
        for (std::size_t i = 0; i < packed.size(); ++i)
            packed[i] = {packedKey(key, data.data() + i * xs), std::uint32_t(i)};
        std::sort(packed.begin(), packed.end(), [](const Packed &a, const Packed &b) { return a.key < b.key; });
        std::vector<std::uint32_t> order(packed.size());
        for (std::size_t i = 0; i < packed.size(); ++i)
            order[i] = packed[i].index;
        return order;
    }
    std::vector<std::uint32_t> order(data.size() / xs);
    std::iota(order.begin(), order.end(), 0u);
    const std::byte *base = data.data();
    // Sorts the four-byte positions and reads the entries in place, which saves moving whole
    // entries at each swap.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return key.compare(base + std::size_t(a) * xs, base + std::size_t(b) * xs) < 0;
    });
    return order;
}

} // namespace

// Puts the waiting entries of all indexes into their trees under one savepoint: sort, correct the
// blocks of moved records, cancel what was put in and taken out again, then erase and insert in
// key order. It works on copies, so if a step fails the trees go back to the savepoint and the
// waiting lists are still as they were. Does nothing when nothing waits.
void Table::Impl::flushPending()
{
    if (!hasPending())
        return;
    ensureFresh();
    Pager &pager = ctx.pager;
    // The counter is raised only around the savepoint call and lowered on both ways out; an
    // exception that skipped the decrement would leave it raised for good.
    ++db.quiet;
    Pager::Savepoint sp = 0;
    try {
        sp = pager.savepoint();
    } catch (...) {
        --db.quiet;
        throw;
    }
    --db.quiet;
    try {
        for (Secondary &s : secondaries) {
            if (s.pending.empty() && s.pendingErases.empty())
                continue;
            // An entry is the key followed by the two-byte number of the block that holds the
            // record. Whole entries are appended to the lists, so dividing a list's size by xs
            // gives its count.
            const std::size_t xs = std::size_t(s.x->recordSize());
            std::size_t n = s.pending.size() / xs;
            const KeySpec &key = *s.keySpec;
            const std::vector<std::uint32_t> order = sortedOrder(s.pending, xs, key);
            const std::byte *base = s.pending.data();
            std::vector<std::byte> sorted(s.pending.size());
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(sorted.data() + i * xs, base + std::size_t(order[i]) * xs, xs);
            // Records that moved while they waited: their entries get the new block.
            for (std::size_t m = 0; m < s.pendingMoves.size(); m += xs) {
                const std::byte *moved = s.pendingMoves.data() + m;
                std::size_t lo = 0, hi = n;
                while (lo < hi) {
                    const std::size_t mid = (lo + hi) / 2;
                    if (key.compare(sorted.data() + mid * xs, moved) < 0)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                // movedHint() notes a move without checking that the entry really waits, so a
                // record that is neither in the tree nor in the waiting list is noticed here.
                if (lo == n || key.compare(sorted.data() + lo * xs, moved) != 0)
                    fail(TableError::Kind::Corrupt, "the index " + s.info.name + " lacks a record of the table; rebuild it");
                // Copies only what follows the key, the two bytes of the block number. The key
                // stays as it is, so the sorted order holds.
                std::memcpy(sorted.data() + lo * xs + std::size_t(key.size), moved + key.size, xs - std::size_t(key.size));
            }
            std::vector<std::byte> erases;
            if (!s.pendingErases.empty()) {
                // An entry an update took out again after another put it in (a record
                // changed twice) cancels: what is left goes in or out of the index once.
                // No table record moved while erases waited, so the block numbers of
                // the entries kept are right.
                const std::vector<std::uint32_t> eraseOrder = sortedOrder(s.pendingErases, xs, key);
                erases.reserve(s.pendingErases.size());
                std::size_t in = 0, kept = 0;
                // Walks both sorted lists together and pairs one waiting entry with one erase of
                // the same key. A record changed from A to B to C leaves erases A, B and entries
                // B, C: B cancels, the tree loses A and gains C. Changed from A to B to A, both
                // pairs cancel and the tree is left alone. kept trails in, so entries are shifted
                // down within the same buffer.
                for (const std::uint32_t e : eraseOrder) {
                    const std::byte *gone = s.pendingErases.data() + std::size_t(e) * xs;
                    while (in < n && key.compare(sorted.data() + in * xs, gone) < 0) {
                        // memmove, because source and target are the same entry as long as nothing
                        // has been cancelled.
                        std::memmove(sorted.data() + kept * xs, sorted.data() + in * xs, xs);
                        ++in;
                        ++kept;
                    }
                    if (in < n && key.compare(sorted.data() + in * xs, gone) == 0) {
                        ++in;
                        continue;
                    }
                    erases.insert(erases.end(), gone, gone + xs);
                }
                // Entries that sort after the last erase have no partner and are all kept.
                for (; in < n; ++in, ++kept)
                    std::memmove(sorted.data() + kept * xs, sorted.data() + in * xs, xs);
                n = kept;
            }
            // The key of an entry holds the indexed fields and the remaining fields of the primary
            // key, so two equal neighbours would stand for the same record. Sorting has put equal
            // keys side by side, so comparing neighbours is enough.
            for (std::size_t i = 1; i < n; ++i) {
                if (key.compare(sorted.data() + (i - 1) * xs, sorted.data() + i * xs) == 0)
                    fail(TableError::Kind::Corrupt, "the index " + s.info.name + " got one record twice");
            }
            // The same test for the erases. Equal keys left over here mean that more entries were
            // taken out than one record can have in the index.
            for (std::size_t i = xs; i < erases.size(); i += xs) {
                if (key.compare(erases.data() + i - xs, erases.data() + i) == 0)
                    fail(TableError::Kind::Corrupt, "the index " + s.info.name + " lost one record twice");
            }
            // After the merge no key is on both lists. n can be 0 here, when every waiting entry
            // was cancelled.
            if (!erases.empty())
                s.tree->eraseSorted(erases.data(), erases.size() / xs);
            s.tree->insertSorted(sorted.data(), n);
        }
        writeHeaders();
        pager.releaseSavepoint(sp);
    } catch (...) {
        // The blocks and headers in memory show the half-done merge, so the caches are dropped
        // after the rollback. A failure of the rollback itself is swallowed so that the caller
        // gets the first error.
        ++db.quiet;
        try {
            pager.rollbackTo(sp);
            pager.releaseSavepoint(sp);
        } catch (...) {
        }
        --db.quiet;
        db.dropCaches();
        throw;
    }
    // Only now, with the savepoint released, are the entries sure to be in the trees. Clearing
    // them earlier would lose them when a later step fails.
    discardPending();
    ++changeStamp;
}

// Throws in every case, and callers depend on that: they go on after a failed check without a
// return of their own.
void Table::Impl::fail(TableError::Kind kind, const std::string &what) const
{
    throw TableError(kind, name + ": " + what);
}

// Loads the family in order of dependence: the .DB header gives the fields, code page and key,
// which the .PX and the secondary indexes are then checked against. A fault in the .DB header
// throws. A damaged or missing .PX, .MB or index leaves the table open but read-only, and
// readOnlyReason tells why.
void Table::Impl::open()
{
    Pager &pager = ctx.pager;
    dbFile = std::make_unique<BlockFile>(ctx, pager.openFile(name), name);
    // A .DB cut short still shows the records before the cut (read-only, see below).
    dbFile->setAllowShort(true);
    dbFile->load();
    const FileHeader &h = dbFile->header();
    if (!isDataFile(h.fileType))
        fail(TableError::Kind::Corrupt, "not a table (file type " + std::to_string(int(h.fileType)) + ")");
    // File type and key count must agree, because the rest of the class takes a table for keyed or
    // unkeyed by one of them and sizes its key by the other.
    const bool keyedTable = h.fileType == FileType::KeyedDb;
    if (keyedTable && h.keyFields == 0)
        fail(TableError::Kind::Corrupt, "keyed table without key fields");
    if (!keyedTable && h.keyFields != 0)
        fail(TableError::Kind::Corrupt, "unkeyed table with key fields");

    // Zero means no password. Otherwise one of the configured passwords must have the checksum
    // that the header stores, and that number becomes the key for the data blocks and later for
    // the BLOB file.
    if (const std::uint32_t key = h.encryptionKey()) {
        bool found = false;
        for (const std::string &pw : db.options.passwords)
            if (passwordChecksum(pw) == key)
                found = true;
        if (!found)
            throw TableError(TableError::Kind::Password,
                             name + ": the table is password-protected; no matching password was given");
        dbFile->setEncryptionKey(key);
        encrypted = true;
    }

    fields = fieldsOf(h);

    // A forced code page wins, then the one in the header. Only when both are absent does a named
    // fallback encoding apply, and after it the numbered fallback. With the named encoding
    // cpNumber stays 0, and that is what the key comparisons are given.
    int cpNumber = db.options.forcedCodePage;
    if (cpNumber == 0 && h.codePage == 0 && !db.options.fallbackEncoding.empty()) {
        codePage = std::make_unique<CodePage>(db.options.fallbackEncoding);
    } else {
        if (cpNumber == 0)
            cpNumber = h.codePage != 0 ? h.codePage : db.options.fallbackCodePage;
        codePage = std::make_unique<CodePage>(cpNumber);
    }
    sortOrderId = h.sortOrderId;
    if (sortOrderId.empty() && h.sortOrder == 0)
        sortOrderId = "ascii";
    // A sort order that is not in the list is treated like a byte order, so keys are then compared
    // byte by byte.
    const SortOrderInfo *so = findSortOrder(sortOrderId);
    const Collation collation = (so && !so->byteOrder) ? Collation::Dictionary : Collation::Binary;

    pk.collation = collation;
    pk.setCodePage(cpNumber);
    // The primary key is the first keyFields fields, so its parts have the same offsets in a
    // record as in a bare key. With fields of 4 and 10 bytes the parts lie at 0 and 4 and pk.size
    // is 14. Bookmarks and searches use this: the first pk.size bytes of a record are its key, and
    // a whole record can be passed where a key is wanted.
    for (int i = 0; i < h.keyFields; ++i) {
        const Field &f = fields[std::size_t(i)];
        pk.parts.push_back({std::uint16_t(f.offset), std::uint16_t(f.size), f.type, false, false});
        pk.size += f.size;
    }

    // The later of these three reasons replaces an earlier one. The steps below fill in a reason
    // only where none is set yet, except for a table that is cut short, which overrides whatever
    // stands there.
    if (h.level() == 3)
        readOnlyReason = "Paradox 3 tables are read-only in this program";
    if (encrypted)
        readOnlyReason = "encrypted tables are read-only in this program";
    if (pager.readOnly() || db.options.readOnly)
        readOnlyReason = "the folder is open read-only";

    const std::vector<std::string> files = db.listFolder();
    // Finds a file of this table by extension and returns its name as the folder lists it, or an
    // empty string when there is none. The listed spelling matters when the file is opened.
    auto family = [&](const std::string &ext) -> std::string {
        for (const std::string &f : files)
            if (sameName(f, stem + "." + ext))
                return f;
        return {};
    };

    // The blocks past the cut are gone, so the indexes point at records that are not
    // there: the table is read in stored order, as without its indexes, and never changed.
    const bool cut = dbFile->cutShort();
    if (cut) {
        cutFault = name + " is cut short: the header counts " + std::to_string(h.fileBlocks) + " blocks but only "
                   + std::to_string(dbFile->presentBlocks()) + " are wholly in the file";
    }

    if (keyedTable && !cut) {
        const std::string px = family("PX");
        if (!px.empty()) {
            // A damaged primary index (cut short, another table's) hides no record: the
            // table opens read-only and is read in physical order, as without a .PX.
            try {
                pxFile = std::make_unique<BlockFile>(ctx, pager.openFile(px), px);
                pxFile->load();
                const FileHeader &ph = pxFile->header();
                // The index must have exactly the table's key fields with the same types and
                // sizes. Another table's .PX could be readable in itself and still send searches
                // to the wrong blocks.
                bool matches = ph.fileType == FileType::PrimaryIndex && ph.numFields == h.keyFields;
                for (int i = 0; matches && i < h.keyFields; ++i)
                    matches = ph.fields[std::size_t(i)].typeCode == h.fields[std::size_t(i)].typeCode
                        && ph.fields[std::size_t(i)].sizeByte == h.fields[std::size_t(i)].sizeByte;
                if (!matches)
                    fail(TableError::Kind::Corrupt, "the primary index " + px + " does not match the table's key");
                if (ph.encryption1 != 0)
                    pxFile->setEncryptionKey(ph.encryption1);
            } catch (const TableError &e) {
                // Only damage is tolerated. Other kinds of table error pass through, since reading
                // around them would hide their cause.
                if (e.kind() != TableError::Kind::Corrupt)
                    throw;
                // Without the file the tree below is built as for a missing .PX. The fault is kept
                // in ignoredIndexFault so that verify() can still report it.
                pxFile.reset();
                ignoredIndexFault = e.what();
                warnings.push_back(std::string("the primary index is damaged and was ignored (") + e.what()
                                   + "); records are read in the order they are stored; rebuild the table");
                if (readOnlyReason.empty())
                    readOnlyReason = warnings.back();
            }
        } else {
            warnings.push_back("the primary index " + stem + ".PX is missing; rebuild the table");
            if (readOnlyReason.empty())
                readOnlyReason = warnings.back();
        }
    }
    // A null key spec marks the tree as unkeyed, and the rest of the class asks main->keySpec() to
    // tell the two kinds apart. A keyed table without a usable .PX still has its key spec.
    main = std::make_unique<BTree>(*dbFile, pxFile.get(), keyedTable ? &pk : nullptr);
    if (cut) {
        // Counts what can really be read by walking the blocks. If the header says 1000 records
        // and the walk finds 640, the warning speaks of 360 skipped. If the walk finds more than
        // the header says, the number is 0 instead of wrapping below zero.
        std::uint32_t readable = 0;
        try {
            main->forEachBlock([&](const std::byte *, int count, std::uint16_t) {
                readable += std::uint32_t(count);
                return true;
            }, true);
        } catch (const TableError &) {
            // A chain damaged before the cut as well: what was counted is what a cursor reads.
        }
        cutRecords = readable;
        const std::uint32_t stored = h.numRecords;
        const std::uint32_t skipped = stored > readable ? stored - readable : 0;
        warnings.push_back(cutFault + "; " + std::to_string(skipped) + " of its " + std::to_string(stored)
                           + " records lie past the cut and are skipped; rebuild the table");
        readOnlyReason = warnings.back();
        cutFault += "; " + std::to_string(skipped) + " records lie past the cut";
    }

    const bool hasBlobs = std::any_of(fields.begin(), fields.end(), [](const Field &f) { return isBlobType(f.type); });
    // Without the .MB the table still opens. Values short enough to lie in the record itself can
    // still be read; decode() fails only for a field that points into the file.
    if (hasBlobs) {
        const std::string mbName = family("MB");
        if (!mbName.empty()) {
            mb = std::make_unique<BlobStore>(ctx, pager.openFile(mbName), mbName);
            mb->load();
            mb->setEncryptionKey(dbFile->encryptionKey());
        } else {
            warnings.push_back("the BLOB file " + stem + ".MB is missing; memo values are unavailable");
            if (readOnlyReason.empty())
                readOnlyReason = warnings.back();
        }
    }

    // Secondary indexes: <stem>.Xnn (hex field number) and <stem>.XGn beside the table.
    for (const std::string &f : files) {
        // For a table that is cut short no index is loaded at all, so indexes() is empty for it.
        if (cut || !sameName(stemOf(f), stem))
            continue;
        const std::string ext = extOf(f);
        const IndexFileKind kind = indexFileKind(ext, 'X');
        if (kind == IndexFileKind::None)
            continue;
        const bool composite = kind == IndexFileKind::Composite;
        Secondary s;
        s.info.fileName = f;
        // The file name stands in as the index name until the header has been read, so a damaged
        // index is still listed under a name.
        s.info.name = f;
        try {
            s.x = std::make_unique<BlockFile>(ctx, pager.openFile(f), f);
            s.x->load();
            const FileHeader &xh = s.x->header();
            if (!isXFile(xh.fileType))
                throw TableError(TableError::Kind::Corrupt, f + ": not a secondary index file");
            s.info.maintained = xh.fileType == FileType::MaintainedX || xh.fileType == FileType::MaintainedXG;
            s.info.unique = xh.flags55 & kXFlagUnique;
            s.info.caseInsensitive = xh.flags55 & kXFlagCaseInsensitive;
            const int nx = xh.numFields;
            if (xh.fieldNumbers.size() != std::size_t(nx) || xh.fieldNames.size() != std::size_t(nx))
                throw TableError(TableError::Kind::Unsupported, f + ": index without field numbers");
            int m = 0;
            // An index that is not maintained gets only its description, with no key spec and no
            // tree, so changes to the table do not follow into it. For a maintained one the layout
            // also tells which table field each of its columns comes from.
            if (!s.info.maintained) {
                m = nx - 3;
            } else if (std::optional<IndexLayout> layout = maintainedIndexLayout(xh, fields, h.keyFields)) {
                m = layout->ownFields;
                s.xToDb = std::move(layout->xToDb);
            }
            if (m <= 0)
                throw TableError(TableError::Kind::Corrupt, f + ": its fields do not match the table");
            s.indexFields = m;
            bool anyDesc = false;
            for (int j = 0; j < m; ++j) {
                // The low 15 bits are a field number counted from 1, so 3 means fields[2]. A zero
                // gives -1 and is refused along with numbers past the last field.
                const int dbf = (xh.fieldNumbers[std::size_t(j)] & 0x7FFF) - 1;
                if (dbf < 0 || dbf >= int(fields.size()))
                    throw TableError(TableError::Kind::Corrupt, f + ": refers to field " + std::to_string(dbf + 1)
                                                                    + " the table does not have");
                s.info.fields.push_back(dbf);
                anyDesc = anyDesc || (xh.fieldNumbers[std::size_t(j)] & kFieldNumberDescending);
            }
            s.info.descending = anyDesc || (xh.flags55 & kXFlagDescending);
            s.info.name = composite ? (xh.indexName.empty() ? f : xh.indexName) : fields[std::size_t(s.info.fields[0])].name;
            if (s.info.maintained) {
                s.keySpec = std::make_unique<KeySpec>();
                s.keySpec->collation = collation;
                s.keySpec->setCodePage(cpNumber);
                int off = 0;
                // The last column of the index is the block number and is no part of the key,
                // hence nx - 1. Types and sizes must equal the table's, because xRecord() copies
                // the field bytes over unchanged.
                for (int j = 0; j < nx - 1; ++j) {
                    const Field &df = fields[std::size_t(s.xToDb[std::size_t(j)])];
                    const FieldInfo &xf = xh.fields[std::size_t(j)];
                    if (xf.typeCode != std::uint8_t(df.type) || xf.sizeByte != df.sizeByte)
                        throw TableError(TableError::Kind::Corrupt, f + ": field " + df.name + " differs from the table's");
                    KeyPart p{std::uint16_t(off), std::uint16_t(df.size), df.type, false, false};
                    if (j < m) {
                        // The descending flag of the whole index counts only if no single field is
                        // marked. As soon as one field carries the mark, the unmarked ones ascend.
                        // The primary key fields added after the first m ascend in both cases and
                        // respect case.
                        p.descending = (xh.fieldNumbers[std::size_t(j)] & kFieldNumberDescending)
                            || (!anyDesc && (xh.flags55 & kXFlagDescending));
                        p.caseInsensitive = s.info.caseInsensitive && df.type == FieldType::Alpha;
                    }
                    s.keySpec->parts.push_back(p);
                    off += df.size;
                }
                s.keySpec->size = off;
                // The key and a two-byte block number must fill the entry exactly: an indexed
                // field of 10 bytes and a primary key of 4 make an entry of 16. flushPending() and
                // movedHint() write the block number right behind the key and depend on this.
                if (off + 2 != xh.recordSize)
                    throw TableError(TableError::Kind::Corrupt, f + ": record size does not match its fields");
                // The tree file has the same extension with Y for X, so X05 goes with Y05. Its
                // entries have the key columns without the block number, hence nx - 1 fields.
                const std::string yName = family("Y" + ext.substr(1));
                if (!yName.empty()) {
                    s.y = std::make_unique<BlockFile>(ctx, pager.openFile(yName), yName);
                    s.y->load();
                    const FileHeader &yh = s.y->header();
                    if (!isTreeFile(yh.fileType) || yh.numFields != nx - 1)
                        throw TableError(TableError::Kind::Corrupt, yName + ": does not match " + f);
                }
                // The tree is given the objects themselves, not the pointers that own them, so
                // their addresses stay the same when s is moved into the vector below.
                s.tree = std::make_unique<BTree>(*s.x, s.y.get(), s.keySpec.get());
                s.info.usable = true;
                // The index stays usable for reading without its .Y file, but the table may no
                // longer be changed.
                if (!s.y && readOnlyReason.empty())
                    readOnlyReason = "the index file " + stem + ".Y" + ext.substr(1) + " is missing; rebuild the indexes";
            }
        } catch (const TableError &e) {
            // A damaged index does not hide the table, but the table must not be
            // changed while one of its indexes cannot follow.
            s.info.usable = false;
            s.tree.reset();
            if (readOnlyReason.empty())
                readOnlyReason = std::string("an index cannot be used (") + e.what() + "); rebuild the indexes";
        }
        // The description is copied before s is moved away. Both lists grow together, so an index
        // has the same position in infos and in secondaries.
        infos.push_back(s.info);
        secondaries.push_back(std::move(s));
    }
    // The headers just loaded belong to this state. ensureFresh() reloads them once the context
    // has moved on to another epoch.
    epoch = ctx.epoch;
}

// Tests the file pointers rather than info.usable: an index found to be damaged after it was
// opened still counts with its size. A .PX that was ignored does not count, since its file object
// is gone.
std::uint64_t Table::Impl::familyBytes() const
{
    const Pager &pager = ctx.pager;
    std::uint64_t bytes = pager.fileSize(dbFile->id());
    if (pxFile)
        bytes += pager.fileSize(pxFile->id());
    if (mb)
        bytes += pager.fileSize(mb->id());
    for (const Secondary &s : secondaries) {
        if (s.x)
            bytes += pager.fileSize(s.x->id());
        if (s.y)
            bytes += pager.fileSize(s.y->id());
    }
    return bytes;
}

// Reloads the headers when the shared epoch has moved on since they were read. It has to run
// before a position is looked up or a header changed, or the code would work from old counts and
// roots. Unusable indexes are skipped, as their files may not have been opened. The higher
// changeStamp marks the reload as a change.
void Table::Impl::ensureFresh()
{
    if (epoch == ctx.epoch)
        return;
    dbFile->load();
    if (pxFile)
        pxFile->load();
    if (mb)
        mb->load();
    for (Secondary &s : secondaries) {
        if (!s.info.usable)
            continue;
        s.x->load();
        if (s.y)
            s.y->load();
    }
    epoch = ctx.epoch;
    ++changeStamp;
}

void Table::Impl::requireWritable() const
{
    if (!readOnlyReason.empty())
        fail(TableError::Kind::ReadOnly, readOnlyReason);
}

// Turns the stored bytes of one field into a value. A BLOB field is a leader followed by a
// pointer, and all zero bytes mean blank. If the first four bytes of the pointer are zero, the
// value lies in the leader and the next four give its length: with a leader of 10 bytes, a length
// of 7 takes the first 7 and a length of 12 is reported as corrupt. Otherwise the value is read
// from the .MB.
Value Table::Impl::decode(const std::byte *record, int field)
{
    const Field &f = fields[std::size_t(field)];
    const std::span<const std::byte> bytes(record + f.offset, std::size_t(f.size));
    if (!isBlobType(f.type))
        return decodeField(f.type, f.sizeByte, bytes, codePage.get());
    if (isAllZero(bytes))
        return {};
    std::vector<std::byte> data;
    const std::size_t leader = bytes.size() - kBlobPointerSize;
    if (getU32(bytes.data() + leader) == 0) {
        const std::uint32_t length = getU32(bytes.data() + leader + 4);
        if (length > leader)
            fail(TableError::Kind::Corrupt, "field " + f.name + " claims " + std::to_string(length)
                                                + " bytes but has no BLOB pointer");
        data.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
    } else {
        if (!mb)
            fail(TableError::Kind::Corrupt, "field " + f.name + " points into the missing BLOB file");
        data = mb->read(bytes, f.name);
    }
    // Only plain memos become text, and an empty one counts as blank. Other BLOB types are handed
    // on as raw bytes.
    if (f.type == FieldType::Memo)
        return data.empty() ? Value() : Value::fromText(codePage->toUtf8(data));
    return Value::fromBlob(std::move(data));
}

// Builds a buffer of full record size with the values at their record offsets and zeros elsewhere,
// because the tree searches take the key in the form of a record. Values beyond maxParts are
// ignored.
std::vector<std::byte> Table::Impl::keyFromValues(const Row &values, int maxParts) const
{
    std::vector<std::byte> key(std::size_t(dbFile->recordSize()));
    const int n = std::min<int>(int(values.size()), maxParts);
    for (int i = 0; i < n; ++i) {
        const Field &f = fields[std::size_t(i)];
        encodeField(f.type, f.sizeByte, values[std::size_t(i)], std::span(key.data() + f.offset, std::size_t(f.size)),
                    codePage.get(), f.name);
    }
    return key;
}

// Builds the index entry of a record: its fields in index order, then the block number. With a
// 10-byte indexed field and a 4-byte primary key, the block number lands at offset 14. Callers
// that only search pass block 0, since the key comparison ends before it.
std::vector<std::byte> Table::Impl::xRecord(const Secondary &s, const std::byte *record, std::uint16_t block) const
{
    std::vector<std::byte> x(std::size_t(s.x->recordSize()));
    std::size_t off = 0;
    for (int dbf : s.xToDb) {
        const Field &f = fields[std::size_t(dbf)];
        std::memcpy(x.data() + off, record + f.offset, std::size_t(f.size));
        off += std::size_t(f.size);
    }
    encodeShort(std::int16_t(block), x.data() + off);
    return x;
}

std::string Table::Impl::describeKey(const std::byte *record, int parts) const
{
    std::string out;
    for (int i = 0; i < parts; ++i) {
        const Field &f = fields[std::size_t(i)];
        if (i)
            out += ", ";
        Value v = isBlobType(f.type) ? Value() : decodeField(f.type, f.sizeByte,
                                                             std::span(record + f.offset, std::size_t(f.size)),
                                                             codePage.get());
        out += f.name + " = " + (v.isNull() ? std::string("(blank)") : v.toText());
    }
    return out;
}

template <class F>
auto Table::Impl::mutate(F &&f) -> decltype(f())
{
    // Runs one change so that it happens wholly or not at all. With no transaction open it makes
    // its own and commits it; inside a caller's transaction it uses a savepoint, so a failed
    // change leaves the earlier ones in place. Freshness and write permission are checked first,
    // before there is anything to undo.
    ensureFresh();
    requireWritable();
    Pager &pager = ctx.pager;
    const bool outer = !pager.inTransaction();
    Pager::Savepoint sp = 0;
    // Index entries this change lets wait, to take back when it fails.
    struct Waiting
    {
        std::size_t pending, moves, erases;
    };
    std::vector<Waiting> waiting;
    if (outer) {
        pager.begin();
    } else {
        ++db.quiet;
        try {
            sp = pager.savepoint();
        } catch (...) {
            --db.quiet;
            throw;
        }
        --db.quiet;
        // Sizes are enough to restore the lists, because a change only appends to them; cutting
        // them back removes exactly what it added.
        waiting.reserve(secondaries.size());
        for (const Secondary &s : secondaries)
            waiting.push_back({s.pending.size(), s.pendingMoves.size(), s.pendingErases.size()});
    }
    // Index entries may wait only inside a caller's transaction. A change that commits on its own
    // must have all of its entries in the trees by then.
    batching = !outer;
    // A failed change inside a transaction must leave the headers as the changes kept
    // before it left them, written or waiting.
    struct Kept
    {
        FileHeader::Counters counters;
        bool deferred;
    };
    std::vector<Kept> kept;
    if (!outer)
        forEachHeaderFile([&kept](BlockFile &file) { kept.push_back({file.header().counters(), file.headerDeferred()}); });
    try {
        // The change itself, then the stamps, then the headers. In this order the headers written
        // carry the final record counts, AutoInc value and stamps.
        auto result = f();
        batching = false;
        bumpStamps();
        // Inside a transaction the headers are written once before the commit or the
        // next savepoint instead of after every change.
        writeHeaders(!outer);
        if (outer)
            pager.commit();
        else
            pager.releaseSavepoint(sp);
        ++changeStamp;
        ++ctx.changes;
        return result;
    } catch (...) {
        batching = false;
        ++db.quiet;
        try {
            if (outer) {
                pager.rollback();
            } else {
                pager.rollbackTo(sp);
                pager.releaseSavepoint(sp);
            }
        } catch (...) {
        }
        --db.quiet;
        // For a change that ran in its own transaction both waiting and kept are empty, so these
        // two loops restore nothing. In the nested case the second one relies on
        // forEachHeaderFile() visiting the files in the same order as when the counters were
        // saved.
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            secondaries[i].pending.resize(waiting[i].pending);
            secondaries[i].pendingMoves.resize(waiting[i].moves);
            secondaries[i].pendingErases.resize(waiting[i].erases);
        }
        std::size_t i = 0;
        forEachHeaderFile([&](BlockFile &file) {
            if (i < kept.size()) {
                file.header().setCounters(kept[i].counters);
                file.setHeaderDeferred(kept[i].deferred);
            }
            ++i;
        });
        db.dropCaches();
        throw;
    }
}

// Encodes a whole row. Fields past the end of a short row are encoded as blank, also in an update,
// where they overwrite what was stored. encodeChanges() is the way to leave other fields alone.
std::vector<std::byte> Table::Impl::encodeRow(const Row &row, const std::byte *old, bool inserting,
                                              const InsertOptions &opt)
{
    if (row.size() > fields.size())
        fail(TableError::Kind::Invalid, "the row has " + std::to_string(row.size()) + " values for "
                                            + std::to_string(fields.size()) + " fields");
    std::vector<std::byte> rec(std::size_t(dbFile->recordSize()));
    const Value missing;
    for (std::size_t i = 0; i < fields.size(); ++i)
        encodeValue(i, i < row.size() ? row[i] : missing, old, rec.data(), inserting, opt);
    return rec;
}

// Starts from a copy of the old record, so fields that are not named keep their bytes, including
// the pointers of BLOBs that are not touched.
std::vector<std::byte> Table::Impl::encodeChanges(const std::byte *old, const FieldChanges &changes)
{
    std::vector<std::byte> rec(old, old + dbFile->recordSize());
    for (const FieldChange &c : changes) {
        if (c.field < 0 || std::size_t(c.field) >= fields.size())
            fail(TableError::Kind::Invalid, "no field " + std::to_string(c.field) + " to change");
        encodeValue(std::size_t(c.field), c.value, old, rec.data(), false, {});
    }
    return rec;
}

// Goes by the fields named, not by their values: naming a key field with its present value counts
// as well. That costs an early flush and nothing else. An unkeyed table has no key fields here.
bool Table::Impl::touchesKey(const FieldChanges &changes) const
{
    const int keyFields = main->keySpec() ? int(pk.parts.size()) : 0;
    return std::any_of(changes.begin(), changes.end(), [&](const FieldChange &c) { return c.field < keyFields; });
}

// Encodes one value into its place in rec. It can have effects beyond the record: it advances the
// AutoInc counter in the header and stores or frees BLOBs in the .MB. It therefore has to run
// inside mutate(), which takes these back when the change fails.
void Table::Impl::encodeValue(std::size_t i, const Value &v, const std::byte *old, std::byte *rec, bool inserting,
                              const InsertOptions &opt)
{
    FileHeader &h = dbFile->header();
    const Field &f = fields[i];
    std::byte *out = rec + f.offset;
    if (f.type == FieldType::AutoInc && inserting) {
        std::int64_t n = 0;
        // A supplied number is kept and pulls the counter up if it is larger. With the counter at
        // 7, a kept 12 moves it to 12 and the next record gets 13, while a kept 5 leaves it at 7.
        // A blank value takes the next number even with keepAutoInc set.
        if (opt.keepAutoInc && !v.isNull()) {
            encodeField(f.type, f.sizeByte, v, std::span(out, std::size_t(f.size)), codePage.get(), f.name);
            n = decodeLong(out);
            if (n > 0 && std::uint32_t(n) > h.autoInc)
                h.autoInc = std::uint32_t(n);
            return;
        }
        // The field is a signed 32-bit number, so 2147483647 is the last one given out; counting
        // on would store a negative value.
        if (h.autoInc >= 0x7FFFFFFFu)
            fail(TableError::Kind::Full, "no AutoInc values left");
        n = ++h.autoInc;
        encodeLong(std::int32_t(n), out);
        return;
    }
    if (!isBlobType(f.type)) {
        encodeField(f.type, f.sizeByte, v, std::span(out, std::size_t(f.size)), codePage.get(), f.name);
        return;
    }
    // Text for a plain memo is converted to the table's code page. Raw bytes are stored as they
    // come, and other values by their text. The comparison and the length checks below work on
    // these final bytes.
    std::string data;
    if (!v.isNull())
        data = f.type == FieldType::Memo && v.kind() != Value::Kind::Blob && v.kind() != Value::Kind::Bytes
            ? codePage->fromUtf8(v.toText())
            : (v.kind() == Value::Kind::Blob || v.kind() == Value::Kind::Bytes ? v.text() : v.toText());
    const std::size_t leader = std::size_t(f.size) - kBlobPointerSize;
    if (old) {
        const std::span<const std::byte> oldField(old + f.offset, std::size_t(f.size));
        const Value before = decode(old, int(i));
        const std::string oldData = before.isNull() ? std::string()
            : (before.kind() == Value::Kind::Text ? codePage->fromUtf8(before.text()) : before.text());
        // An unchanged value keeps its old field bytes and thus its place in the .MB, so saving a
        // row without touching its memo does not rewrite the memo.
        if (oldData == data) {
            std::memcpy(out, oldField.data(), oldField.size());
            return;
        }
        // The old value is freed before the new one is stored. If a later step fails, the
        // transaction or savepoint in mutate() brings it back.
        if (mb)
            mb->release(oldField);
    }
    std::memset(out, 0, std::size_t(f.size));
    if (data.empty())
        return;
    const auto *bytes = reinterpret_cast<const std::byte *>(data.data());
    // With a leader of 10 bytes, a value of 7 lies wholly in the record: the start of the pointer
    // stays zero and the length goes behind it, which is how decode() recognises it. A value of 25
    // bytes goes to the .MB in full, and the leader repeats its first 10.
    std::memcpy(out, bytes, std::min(leader, data.size()));
    if (data.size() <= leader) {
        putU32(out + leader + 4, std::uint32_t(data.size()));
        return;
    }
    if (!mb)
        fail(TableError::Kind::ReadOnly, "the BLOB file is missing");
    const std::vector<std::byte> ptr = mb->store(std::span(bytes, data.size()));
    std::memcpy(out + leader, ptr.data(), ptr.size());
}

// Finds the record a bookmark stands for, or returns an invalid position when it is gone. For a
// keyed table the bookmark may hold the bare key or a whole record; only the first pk.size bytes
// are used. The length check catches a bookmark taken from a table with other sizes.
Pos Table::Impl::locate(const Bookmark &at)
{
    if (!at.valid())
        fail(TableError::Kind::NotFound, "no record is selected");
    if (main->keySpec()) {
        if (at.key.size() != std::size_t(dbFile->recordSize()) && at.key.size() != std::size_t(pk.size))
            fail(TableError::Kind::Invalid, "the bookmark belongs to another table");
        std::vector<std::byte> key(std::size_t(dbFile->recordSize()));
        std::memcpy(key.data(), at.key.data(), std::size_t(pk.size));
        return main->find(key.data());
    }
    if (at.key.size() != std::size_t(dbFile->recordSize()))
        fail(TableError::Kind::Invalid, "the bookmark belongs to another table");
    // Unkeyed: the identical record nearest to the remembered place.
    Pos best;
    std::int64_t bestDistance = -1;
    std::uint32_t ordinal = 0;
    const std::size_t rs = std::size_t(dbFile->recordSize());
    main->forEachBlock([&](const std::byte *records, int n, std::uint16_t b) {
        for (int i = 0; i < n; ++i, ++ordinal) {
            if (std::memcmp(records + std::size_t(i) * rs, at.key.data(), rs) != 0)
                continue;
            // Identical records are told apart only by distance. If they stand at places 3 and 9
            // and the bookmark remembers 7, the one at 9 is taken. On a tie the earlier one stays.
            // An exact hit ends the walk, as nothing can be nearer.
            const std::int64_t d = std::llabs(std::int64_t(ordinal) - std::int64_t(at.ordinal));
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = {b, i};
            }
        }
        return bestDistance != 0;
    });
    return best;
}

// For a keyed table the key alone is enough. Otherwise the whole record is kept with its place in
// the table, found by counting through the blocks before it: after two blocks of 20 records, slot
// 4 gives 44. On a large unkeyed table this walk is paid after each insert and update.
Bookmark Table::Impl::bookmarkAt(const Pos &pos)
{
    BlockPtr hold;
    const std::byte *rec = main->at(pos, hold);
    Bookmark b;
    if (main->keySpec()) {
        b.key.assign(rec, rec + pk.size);
        return b;
    }
    b.key.assign(rec, rec + dbFile->recordSize());
    std::uint32_t ordinal = 0;
    main->forEachBlock([&](const std::byte *, int n, std::uint16_t blk) {
        if (blk == pos.block) {
            ordinal += std::uint32_t(pos.slot);
            return false;
        }
        ordinal += std::uint32_t(n);
        return true;
    });
    b.ordinal = ordinal;
    return b;
}

// Looks in the unique indexes for another record with the same indexed values. Only the trees are
// searched, which is enough because entries of unique indexes do not wait in memory. ignorePk is
// the old record during an update and null for an insert, where any match is a violation.
void Table::Impl::checkUnique(const std::byte *record, const std::byte *ignorePk)
{
    for (Secondary &s : secondaries) {
        if (!s.info.usable || !s.info.unique)
            continue;
        const std::vector<std::byte> x = xRecord(s, record, 0);
        // Searches by the indexed fields alone, without the primary key columns behind them, so it
        // lands on the first entry with these values whichever record it belongs to.
        Pos p = s.tree->lowerBound(x.data(), s.indexFields);
        while (p.valid()) {
            BlockPtr hold;
            const std::byte *found = s.tree->at(p, hold);
            if (s.keySpec->compare(found, x.data(), s.indexFields) != 0)
                break;
            // Same index value: allowed only for the record being changed.
            bool self = false;
            if (ignorePk) {
                self = true;
                std::size_t off = 0;
                for (std::size_t j = 0; j < s.xToDb.size(); ++j) {
                    const Field &f = fields[std::size_t(s.xToDb[j])];
                    // Key fields come first in the table, so a field number below the number of
                    // key parts marks a column of the primary key. Only those columns decide
                    // whether the entry belongs to the record being changed.
                    if (s.xToDb[j] < int(pk.parts.size())
                        && std::memcmp(found + off, ignorePk + f.offset, std::size_t(f.size)) != 0)
                        self = false;
                    off += std::size_t(f.size);
                }
            }
            if (!self)
                fail(TableError::Kind::KeyViolation, "key violation in the unique index " + s.info.name);
            if (!s.tree->next(p))
                break;
        }
    }
}

// Returns the callback for the data tree to call when a record goes to another block. Index
// entries carry the block number, so without this they would lead to the wrong block. The key does
// not change, so the two bytes are overwritten in place and the index needs no reordering. The
// callback captures this and must not outlive the table.
MoveFn Table::Impl::movedHint()
{
    return [this](const std::byte *record, std::uint16_t block) {
        for (Secondary &s : secondaries) {
            if (!s.info.usable)
                continue;
            const std::vector<std::byte> x = xRecord(s, record, block);
            const Pos p = s.tree->find(x.data());
            if (!p.valid() && !s.pending.empty()) {
                // Its entry is still waiting; it is corrected when it goes in.
                s.pendingMoves.insert(s.pendingMoves.end(), x.begin(), x.end());
                continue;
            }
            if (!p.valid())
                fail(TableError::Kind::Corrupt, "the index " + s.info.name + " lacks a record of the table; rebuild it");
            s.tree->overwrite(p, std::size_t(s.keySpec->size), x.data() + s.keySpec->size, 2);
        }
    };
}

// Adds the record to all usable indexes. Even when deferring is allowed, a unique index gets its
// entry at once, or checkUnique() would miss a duplicate inserted earlier in the same transaction.
void Table::Impl::indexInsert(const std::byte *record, std::uint16_t block, bool deferred)
{
    for (Secondary &s : secondaries) {
        if (!s.info.usable)
            continue;
        const std::vector<std::byte> x = xRecord(s, record, block);
        if (deferred && !s.info.unique)
            s.pending.insert(s.pending.end(), x.begin(), x.end());
        else
            s.tree->insert(x.data(), nullptr);
    }
}

// Takes the record's entries out of the trees. It does not look at entries that still wait, so the
// callers of update() and remove() paths that end here flush first; an entry not found is
// therefore reported as damage.
void Table::Impl::indexErase(const std::byte *record)
{
    for (Secondary &s : secondaries) {
        if (!s.info.usable)
            continue;
        const std::vector<std::byte> x = xRecord(s, record, 0);
        const Pos p = s.tree->find(x.data());
        if (!p.valid())
            fail(TableError::Kind::Corrupt, "the index " + s.info.name + " lacks a record of the table; rebuild it");
        s.tree->erase(p, nullptr);
    }
}

void Table::Impl::releaseBlobs(const std::byte *record)
{
    if (!mb)
        return;
    for (const Field &f : fields)
        if (isBlobType(f.type))
            mb->release(std::span(record + f.offset, std::size_t(f.size)));
}

// Advances the change counters and times of the whole family together. It runs after the change
// itself, so the AutoInc value copied into the indexes is the final one.
void Table::Impl::bumpStamps()
{
    const auto now = std::uint32_t(std::time(nullptr));
    FileHeader &h = dbFile->header();
    h.changeCount1 = std::uint8_t(h.changeCount1 + 1);
    h.updateTime = now;
    std::uint8_t pxStamp = 0;
    if (pxFile) {
        FileHeader &ph = pxFile->header();
        // The DB counter and the PX stamp move together so their difference stays.
        ph.indexStamp = nextStamp(ph.indexStamp);
        // With both counters at 255, the index stamp steps over zero to 1 while the table's
        // counter wraps to 0; setting that to 1 keeps the two equal.
        if (ph.indexStamp == 1 && h.changeCount1 == 0)
            h.changeCount1 = 1;
        pxStamp = ph.indexStamp;
    }
    for (Secondary &s : secondaries) {
        if (!s.info.usable)
            continue;
        FileHeader &xh = s.x->header();
        xh.changeCount1 = std::uint8_t(xh.changeCount1 + 1);
        xh.updateTime = now;
        xh.autoInc = h.autoInc;
        // The indexes keep a copy of the primary index's stamp, so it has to be advanced before
        // this loop. Without a .PX the old copy stays.
        if (pxFile)
            xh.primaryStampCopy = pxStamp;
        if (s.y)
            s.y->header().indexStamp = nextStamp(s.y->header().indexStamp);
    }
}

void Table::Impl::writeHeaders(bool defer)
{
    forEachHeaderFile([defer](BlockFile &f) {
        if (defer)
            f.writeHeaderOrDefer();
        else
            f.writeHeader();
    });
}

// Visits all header files even after a hit, as the visitor has no way to stop early; any keeps the
// first positive answer.
bool Table::Impl::hasDeferredHeaders()
{
    bool any = false;
    forEachHeaderFile([&any](BlockFile &f) { any = any || f.headerDeferred(); });
    return any;
}

void Table::Impl::writeDeferredHeaders()
{
    forEachHeaderFile([](BlockFile &f) { f.writeDeferredHeader(); });
}

// Clears only the marks; nothing is written, and the header values in memory stay as they are.
void Table::Impl::dropDeferredHeaders() noexcept
{
    forEachHeaderFile([](BlockFile &f) { f.setHeaderDeferred(false); });
}

// The row is encoded first because its key may contain an AutoInc number that exists only
// afterwards. Both duplicate checks come before the trees are changed. The data tree goes before
// the indexes, since their entries need the block the record ended up in.
Bookmark Table::Impl::doInsert(const Row &row, const InsertOptions &opt)
{
    const std::vector<std::byte> rec = encodeRow(row, nullptr, true, opt);
    if (main->keySpec()) {
        if (main->find(rec.data()).valid())
            fail(TableError::Kind::KeyViolation, "key violation: a record with " + describeKey(rec.data(), int(pk.parts.size()))
                                                     + " already exists");
    }
    checkUnique(rec.data(), nullptr);
    const Pos p = main->insert(rec.data(), movedHint());
    indexInsert(rec.data(), p.block, batching);
    return bookmarkAt(p);
}

// Tells whether an update will move the record. A row too short to hold the whole key, or a
// bookmark too short to compare with, counts as a change: the wrong guess in this direction only
// costs a flush.
bool Table::Impl::primaryKeyChanges(const Bookmark &at, const Row &row) const
{
    if (!main->keySpec())
        return false;
    const int parts = int(pk.parts.size());
    if (int(row.size()) < parts || at.key.size() < std::size_t(pk.size))
        return true;
    const std::vector<std::byte> key = keyFromValues(row, parts);
    return pk.compare(key.data(), at.key.data(), parts) != 0;
}

// Tries the position a cursor remembers before searching. The hint is trusted only if its block
// and slot exist and the key bytes there are those of the bookmark; otherwise, and for unkeyed
// tables, the normal search runs.
Pos Table::Impl::locateNear(const Bookmark &at, const Pos &hint)
{
    if (hint.valid() && main->keySpec() && at.key.size() >= std::size_t(pk.size) && hint.slot >= 0
        && hint.block <= dbFile->header().fileBlocks) {
        const BlockPtr blk = dbFile->block(hint.block);
        const std::size_t rs = std::size_t(dbFile->recordSize());
        if (hint.slot < dbFile->count(*blk, hint.block)
            && std::memcmp(blk->data() + blk::kHeaderSize + std::size_t(hint.slot) * rs, at.key.data(), std::size_t(pk.size)) == 0)
            return hint;
    }
    return locate(at);
}

namespace {

// The first place in [from, to) where a and b differ, or `to`.
std::size_t firstDifference(const std::byte *a, const std::byte *b, std::size_t from, std::size_t to)
{
    // The common length is counted from the starting offset, so it is added back. From 4 to 36
    // with 10 equal bytes the result is 14, and with no difference it is 36.
    return from + commonPrefix(a + from, b + from, to - from);
}

} // namespace

// Changes one record. If its primary key changes, the record is taken out and inserted again at
// its new place; otherwise it stays in its block and only changed bytes and changed index entries
// are written. encode receives the old record and returns the new one, which lets whole rows and
// single fields share this path.
Bookmark Table::Impl::doUpdate(const Bookmark &at, const std::function<std::vector<std::byte>(const std::byte *)> &encode,
                               const Pos &hint)
{
    const Pos p = locateNear(at, hint);
    if (!p.valid())
        fail(TableError::Kind::NotFound, "the record to change no longer exists");
    BlockPtr hold;
    const std::byte *cur = main->at(p, hold);
    // A copy, because the block itself is overwritten below while the old bytes are still being
    // compared.
    const std::vector<std::byte> old(cur, cur + dbFile->recordSize());
    std::vector<std::byte> rec = encode(old.data());
    const bool keyChanged = main->keySpec() && pk.compare(old.data(), rec.data()) != 0;
    if (keyChanged && main->find(rec.data()).valid())
        fail(TableError::Kind::KeyViolation, "key violation: a record with " + describeKey(rec.data(), int(pk.parts.size()))
                                                 + " already exists");
    checkUnique(rec.data(), old.data());
    if (keyChanged) {
        // The index entries go first, while the old record still tells what they look like. The
        // new entries can be built only after the insert has given the record its block.
        indexErase(old.data());
        main->erase(locate(at), movedHint());
        const Pos np = main->insert(rec.data(), movedHint());
        indexInsert(rec.data(), np.block);
        return bookmarkAt(np);
    }
    for (Secondary &s : secondaries) {
        if (!s.info.usable)
            continue;
        const std::vector<std::byte> ox = xRecord(s, old.data(), p.block);
        const std::vector<std::byte> nx = xRecord(s, rec.data(), p.block);
        // Compares the key part only. An index whose fields did not change is left alone, so an
        // update of other fields costs it no tree access.
        if (std::memcmp(ox.data(), nx.data(), std::size_t(s.keySpec->size)) == 0)
            continue;
        // Both halves wait together, and flushPending() cancels what several updates of one record
        // put in and took out again. Unique indexes take the direct way below, so that
        // checkUnique() sees the new value at once.
        if (batching && !s.info.unique) {
            s.pendingErases.insert(s.pendingErases.end(), ox.begin(), ox.end());
            s.pending.insert(s.pending.end(), nx.begin(), nx.end());
            continue;
        }
        const Pos xp = s.tree->find(ox.data());
        if (!xp.valid())
            fail(TableError::Kind::Corrupt, "the index " + s.info.name + " lacks a record of the table; rebuild it");
        s.tree->erase(xp, nullptr);
        s.tree->insert(nx.data(), nullptr);
    }
    // Only the stretches that changed are written: a change of a field or two then marks
    // the one page of the block that holds them changed, instead of every page the
    // record spans (a 1.5 KiB order spans two or three), which the log must then carry.
    constexpr std::size_t kJoinGap = 32;
    const std::size_t n = rec.size();
    // Finds stretches of changed bytes and joins those with fewer than 32 equal bytes between
    // them. With changes at 10, 30 and 100, the search from 11 reaches to 43 and finds 30; the
    // next one from 31 to 63 finds nothing, so bytes 10 to 30 are written in one piece and 100 on
    // its own. Identical records write nothing.
    for (std::size_t i = firstDifference(rec.data(), old.data(), 0, n); i < n;) {
        std::size_t end = i + 1;
        for (;;) {
            const std::size_t window = std::min(n, end + kJoinGap);
            const std::size_t next = firstDifference(rec.data(), old.data(), end, window);
            if (next == window)
                break;
            end = next + 1;
        }
        main->overwrite(p, i, rec.data() + i, end - i);
        i = firstDifference(rec.data(), old.data(), end, n);
    }
    return bookmarkAt(p);
}

// The record is copied first, since its index entries and BLOBs are found from its bytes. The
// indexes and the .MB are other files, so p still points at the record when it is erased last.
// That erase may move neighbours, whose entries the callback corrects.
void Table::Impl::doRemove(const Bookmark &at)
{
    const Pos p = locate(at);
    if (!p.valid())
        fail(TableError::Kind::NotFound, "the record to delete no longer exists");
    BlockPtr hold;
    const std::byte *cur = main->at(p, hold);
    const std::vector<std::byte> old(cur, cur + dbFile->recordSize());
    indexErase(old.data());
    releaseBlobs(old.data());
    main->erase(p, movedHint());
}

// ---- Table ----

Table::Table(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs it to delete the object.
// Waiting entries are then settled by the destructor of Impl.
Table::~Table() = default;

const std::string &Table::name() const { return d->name; }
const std::vector<Field> &Table::fields() const { return d->fields; }

// Returns the position counted from 0, or -1 when no field has the name; requireField() raises an
// error instead.
int Table::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < d->fields.size(); ++i)
        if (sameName(d->fields[i].name, name))
            return int(i);
    return -1;
}

int Table::requireField(std::string_view name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        d->fail(TableError::Kind::NotFound, "no field named " + std::string(name));
    return i;
}

bool Table::keyed() const { return d->main->keySpec() != nullptr; }
int Table::keyFieldCount() const { return int(d->pk.parts.size()); }
const std::vector<IndexInfo> &Table::indexes() const { return d->infos; }

// For a table cut short, gives the number counted at opening, because the header still includes
// the records past the cut.
std::uint32_t Table::recordCount()
{
    d->ensureFresh();
    if (d->cutRecords)
        return *d->cutRecords;
    return d->dbFile->header().numRecords;
}

int Table::level() const { return d->dbFile->header().level(); }
int Table::codePage() const { return d->codePage->number(); }
std::string Table::sortOrderId() const { return d->sortOrderId; }
int Table::blockSize() const { return d->dbFile->blockSize(); }

// The number given out last, not the next one: the counter is raised before it is stored in a
// record.
std::uint32_t Table::lastAutoInc()
{
    d->ensureFresh();
    return d->dbFile->header().autoInc;
}

bool Table::encrypted() const { return d->encrypted; }
bool Table::writable() const { return d->readOnlyReason.empty(); }
const std::vector<std::string> &Table::warnings() const { return d->warnings; }

// The size check catches records of another table before the field offsets are applied to them.
// The headers are refreshed because a BLOB is read from the .MB only now, which may be long after
// the record was read.
Value Table::value(const Record &record, int field)
{
    if (field < 0 || field >= int(d->fields.size()))
        d->fail(TableError::Kind::NotFound, "no field number " + std::to_string(field + 1));
    if (record.bytes.size() != std::size_t(d->dbFile->recordSize()))
        d->fail(TableError::Kind::Invalid, "the record does not belong to this table");
    d->ensureFresh();
    return d->decode(record.bytes.data(), field);
}

Row Table::row(const Record &record)
{
    Row r;
    r.reserve(d->fields.size());
    for (std::size_t i = 0; i < d->fields.size(); ++i)
        r.push_back(value(record, int(i)));
    return r;
}

Bookmark Table::insert(const Row &row, const InsertOptions &options)
{
    // An insert may move records to other blocks; index entries taken out by updates
    // must not wait across that (see Secondary::pendingErases).
    if (d->pendingBytes() >= kPendingIndexBytes || d->hasPendingErases())
        d->flushPending();
    // The flush comes before mutate() sets its savepoint, so a failed insert does not undo it.
    return d->mutate([&] { return d->doInsert(row, options); });
}

Bookmark Table::update(const Bookmark &at, const Row &row) { return d->update(at, row); }
Bookmark Table::update(const Bookmark &at, const FieldChanges &changes) { return d->update(at, changes); }

Bookmark Table::Impl::update(const Bookmark &at, const Row &row, const Pos &hint)
{
    // A change of the primary key moves the record and takes its index entries out at
    // once, so they must all be in; other changes let theirs wait. A hint comes only
    // from a cursor that found the key unchanged, so it is not compared again.
    if (pendingBytes() >= kPendingIndexBytes || (!hint.valid() && primaryKeyChanges(at, row)))
        flushPending();
    // The row form blanks the fields that the row leaves out, while the field form below keeps
    // them.
    return mutate([&] {
        return doUpdate(at, [&](const std::byte *old) { return encodeRow(row, old, false, {}); }, hint);
    });
}

Bookmark Table::Impl::update(const Bookmark &at, const FieldChanges &changes, const Pos &hint)
{
    if (pendingBytes() >= kPendingIndexBytes || (!hint.valid() && touchesKey(changes)))
        flushPending();
    return mutate([&] {
        return doUpdate(at, [&](const std::byte *old) { return encodeChanges(old, changes); }, hint);
    });
}

void Table::remove(const Bookmark &at)
{
    // Flushes without a size check, because indexErase() finds only entries that are already in
    // the trees. The lambda returns 0 because mutate() stores the result of the change and cannot
    // take void.
    d->flushPending();
    d->mutate([&] {
        d->doRemove(at);
        return 0;
    });
}

// Looks a record up by its key or by the leading fields of it. The search lands on the first
// record not below the given values, and the comparison then tells whether it matches or merely
// follows. With part of the key given, this is the first record that has it.
bool Table::find(const Row &keyValues, Record &out)
{
    d->ensureFresh();
    if (!keyed())
        d->fail(TableError::Kind::Invalid, "the table has no primary key");
    const std::vector<std::byte> key = d->keyFromValues(keyValues, keyFieldCount());
    const Pos p = d->main->lowerBound(key.data(), int(std::min<std::size_t>(keyValues.size(), d->pk.parts.size())));
    if (!p.valid())
        return false;
    BlockPtr hold;
    const std::byte *rec = d->main->at(p, hold);
    if (d->pk.compare(rec, key.data(), int(keyValues.size())) != 0)
        return false;
    out.bytes.assign(rec, rec + d->dbFile->recordSize());
    return true;
}

bool Table::read(const Bookmark &at, Record &out)
{
    d->ensureFresh();
    const Pos p = d->locate(at);
    if (!p.valid())
        return false;
    BlockPtr hold;
    const std::byte *rec = d->main->at(p, hold);
    out.bytes.assign(rec, rec + d->dbFile->recordSize());
    return true;
}

// Hands the records over block by block until fn returns false. The span points into the block
// being walked, so fn has to copy what it wants to keep.
void Table::scan(const std::function<bool(std::span<const std::byte>)> &fn)
{
    d->ensureFresh();
    const std::size_t rs = std::size_t(d->dbFile->recordSize());
    d->main->forEachBlock(
        [&](const std::byte *records, int n, std::uint16_t) {
            for (int i = 0; i < n; ++i)
                if (!fn(std::span(records + std::size_t(i) * rs, rs)))
                    return false;
            return true;
        },
        true);
}

std::string Table::encodeText(std::string_view utf8) const { return d->codePage->fromUtf8(utf8); }

// Compares without decoding; encoded must come from encodeText(). A text shorter than the field
// matches only if a zero byte follows it there: in a 5-byte field holding "ab", the text "ab"
// matches and "a" does not. A text that fills the field has no byte behind it to check, and a
// longer one cannot match.
bool Table::alphaEquals(std::span<const std::byte> record, int field, std::string_view encoded, bool ignoreCase) const
{
    const Field &f = d->fields[std::size_t(field)];
    const std::byte *v = record.data() + f.offset;
    if (encoded.size() > std::size_t(f.size))
        return false;
    if (encoded.size() < std::size_t(f.size) && v[encoded.size()] != std::byte{0})
        return false;
    const auto *e = reinterpret_cast<const std::byte *>(encoded.data());
    if (!ignoreCase)
        return std::memcmp(v, e, encoded.size()) == 0;
    return d->pk.foldedEqual(v, e, encoded.size());
}

// Checks the data tree, then the usable indexes against it. Waiting entries go in first, or the
// indexes would seem to lack records. Faults that open() read around are added from its notes,
// since the files concerned were left out.
std::vector<std::string> Table::verify(const std::function<void(std::uint64_t, std::uint64_t)> &progress)
{
    d->ensureFresh();
    d->flushPending();
    std::vector<std::string> problems;
    // Data blocks of the table once, those of each index twice (its tree, its entries).
    std::uint64_t total = d->dbFile->header().usedBlocks, done = 0;
    for (const Secondary &s : d->secondaries)
        if (s.info.usable)
            total += 2 * std::uint64_t(s.x->header().usedBlocks);
    const std::function<void()> blockDone = [&] {
        if (progress)
            progress(++done, total);
    };
    if (!d->ignoredIndexFault.empty())
        problems.push_back(d->ignoredIndexFault);
    if (!d->cutFault.empty())
        problems.push_back(d->cutFault);
    d->main->verify(problems, blockDone);
    for (Secondary &s : d->secondaries) {
        if (!s.info.usable)
            continue;
        const std::size_t before = problems.size();
        s.tree->verify(problems, blockDone);
        // The entries of an index are compared with the records only if its own structure holds;
        // in a broken tree the comparison would just repeat the same damage.
        if (problems.size() != before)
            continue;
        if (s.x->header().numRecords != d->dbFile->header().numRecords)
            problems.push_back(s.x->name() + ": holds " + std::to_string(s.x->header().numRecords) + " entries for "
                               + std::to_string(d->dbFile->header().numRecords) + " records");
        const std::size_t xs = std::size_t(s.x->recordSize());
        try {
            s.tree->forEachBlock([&](const std::byte *records, int n, std::uint16_t) {
                for (int i = 0; i < n; ++i) {
                    const std::byte *x = records + std::size_t(i) * xs;
                    // An entry contains all fields of the primary key, so putting its columns back
                    // at their record offsets gives a key the data tree can find. The entry
                    // expected for that record is then built afresh and compared in full,
                    // including the block number.
                    std::vector<std::byte> key(std::size_t(d->dbFile->recordSize()));
                    std::size_t off = 0;
                    for (int dbf : s.xToDb) {
                        const Field &f = d->fields[std::size_t(dbf)];
                        std::memcpy(key.data() + f.offset, x + off, std::size_t(f.size));
                        off += std::size_t(f.size);
                    }
                    const Pos p = d->main->find(key.data());
                    if (!p.valid()) {
                        problems.push_back(s.x->name() + ": an entry refers to a missing record");
                        return false;
                    }
                    BlockPtr hold;
                    const std::vector<std::byte> expect = d->xRecord(s, d->main->at(p, hold), p.block);
                    if (std::memcmp(expect.data(), x, xs) != 0) {
                        problems.push_back(s.x->name() + ": an entry disagrees with its record or block");
                        return false;
                    }
                }
                blockDone();
                return true;
            });
        } catch (const TableError &e) {
            problems.push_back(e.what());
        }
    }
    return problems;
}

// Works out which columns of a maintained index are its own fields and which are primary key
// fields added behind them. Returns nothing if no split fits, which open() reports as damage.
std::optional<IndexLayout> maintainedIndexLayout(const FileHeader &xh, const std::vector<Field> &fields, int keyFields)
{
    const int nx = xh.numFields;
    if (xh.fieldNumbers.size() != std::size_t(nx) || xh.fieldNames.size() != std::size_t(nx))
        return std::nullopt;
    // Tries the largest number of own fields first. For an index on field 3 of a table keyed on
    // fields 1 and 2, nx is 4: with one own field, two key fields are missing, just as many as
    // remain before the block number. If the names in those places agree, the columns map to table
    // positions 2, 0 and 1.
    for (int cand = nx - 1; cand >= 1; --cand) {
        std::vector<int> missing;
        for (int k = 0; k < keyFields; ++k) {
            bool in = false;
            for (int j = 0; j < cand; ++j)
                in = in || (xh.fieldNumbers[std::size_t(j)] & 0x7FFF) == k + 1;
            if (!in)
                missing.push_back(k);
        }
        if (int(missing.size()) != nx - 1 - cand)
            continue;
        bool ok = true;
        // The added columns are checked by name, and they must follow in the order of the table's
        // key.
        for (std::size_t t = 0; t < missing.size() && ok; ++t)
            ok = missing[t] < int(fields.size())
                && sameName(xh.fieldNames[std::size_t(cand) + t], fields[std::size_t(missing[t])].name);
        if (!ok)
            continue;
        IndexLayout layout;
        layout.ownFields = cand;
        for (int j = 0; j < cand; ++j)
            layout.xToDb.push_back((xh.fieldNumbers[std::size_t(j)] & 0x7FFF) - 1);
        layout.xToDb.insert(layout.xToDb.end(), missing.begin(), missing.end());
        return layout;
    }
    return std::nullopt;
}

// Derives the field list from a header. Fields lie in a record without gaps, so the offsets are
// running sums: sizes 4, 10 and 8 give offsets 0, 4 and 14. number counts from 1, as in the index
// headers, while positions in the list count from 0.
std::vector<Field> fieldsOf(const FileHeader &h)
{
    std::vector<Field> fields;
    fields.reserve(std::size_t(h.numFields));
    int offset = 0;
    for (int i = 0; i < h.numFields; ++i) {
        Field f;
        // A damaged name list must not hide the field: it gets a made-up name.
        f.name = i < int(h.fieldNames.size()) ? h.fieldNames[std::size_t(i)] : "Field" + std::to_string(i + 1);
        f.type = h.fields[std::size_t(i)].type();
        f.sizeByte = h.fields[std::size_t(i)].sizeByte;
        f.size = fieldByteSize(f.type, f.sizeByte);
        f.offset = offset;
        f.number = i + 1;
        offset += f.size;
        fields.push_back(f);
    }
    return fields;
}

}  // namespace sw::pdx

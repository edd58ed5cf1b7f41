/*
 * Opens, creates and changes the tables of one folder, with one Pager, one block cache and one
 * list of open tables shared by them all. Opening finds the file without regard to case and hands
 * out a shared Table that the list holds only weakly. Creating checks a definition, builds the
 * headers in memory and then writes the files. The Impl is also the Pager's observer: changes the
 * tables still hold back are written before a commit or savepoint and thrown away on a rollback,
 * after which the caches are dropped. Cache and Pager limits are set again when a table opens and
 * after an outermost commit.
 */
#include "store/paradox/database.h"

#include "store/paradox/blobstore.h"
#include "store/paradox/bytes.h"
#include "store/paradox/engineconfig.h"
#include "store/paradox/error.h"
#include "store/paradox/filenames.h"
#include "store/paradox/header.h"
#include "store/paradox/tableimpl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <set>
#include <unistd.h>

namespace sw::pdx {

namespace {

// Guards g_folders, since Databases for different folders may be opened and closed on different
// threads.
std::mutex g_foldersMutex;
// Folders open in this process, as the path strings the constructor resolved. An entry is added
// before the Pager exists and removed after it is gone.
std::set<std::string> g_folders;

// Being noreturn, it can end sizeByteOf() and the field lookup in create() without a value to
// return there.
[[noreturn]] void invalid(const std::string &table, const std::string &what)
{
    throw TableError(TableError::Kind::Invalid, table + ": " + what);
}

// Gives the size byte a header stores for a field, which is not always its width in the record:
// for BCD it is the number of decimals, and fieldByteSize() turns it into bytes. Memo and BLOB
// types store the leader plus the BLOB pointer, so a memo of size 10 gives 10 + kBlobPointerSize.
// Types of fixed width ignore f.size.
int sizeByteOf(const FieldDef &f, const std::string &table)
{
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
        if (f.size < 1 || f.size > kMaxAlphaSize)
            invalid(table, "field " + f.name + " needs a size of 1 to 255");
        return f.size;
    case FieldType::Memo:
        if (f.size < 1 || f.size > kMaxMemoLeader)
            invalid(table, "memo field " + f.name + " needs a size of 1 to 240");
        return f.size + kBlobPointerSize;
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        if (f.size < 0 || f.size > kMaxMemoLeader)
            invalid(table, "field " + f.name + " needs a size of 0 to 240");
        return f.size + kBlobPointerSize;
    case FieldType::Bcd:
        if (f.size < 0 || f.size > kMaxBcdDecimals)
            invalid(table, "BCD field " + f.name + " needs 0 to 32 decimals");
        return f.size;
    case FieldType::Short:
        return 2;
    case FieldType::Logical:
        return 1;
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::AutoInc:
        return 4;
    case FieldType::Number:
    case FieldType::Money:
    case FieldType::Timestamp:
        return 8;
    }
    invalid(table, "field " + f.name + " has an unknown type");
}

// Writes the bytes to a temporary file in the same folder, flushes it and renames it into place,
// so the final name never shows a half-written file. The rename itself is made durable by
// syncFolder(), which the caller runs once after the last file.
void writeFileDurably(const std::filesystem::path &folder, const std::string &name, const std::vector<std::byte> &bytes)
{
    const std::filesystem::path tmp = folder / (".~" + name + ".tmp");
    const std::filesystem::path dst = folder / name;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StorageError("cannot create " + tmp.string());
    std::size_t done = 0;
    // write() may take fewer bytes than asked for, so the loop goes on from what is done.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            throw StorageError("cannot write " + tmp.string());
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        throw StorageError("cannot flush " + tmp.string());
    }
    // The flush has to come before the rename; otherwise a crash could leave the final name on a
    // file whose contents never reached the disk.
    if (::rename(tmp.c_str(), dst.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw StorageError("cannot rename " + tmp.string() + " to " + dst.string());
    }
}

// Flushes the folder's own entries, which fsync on a file does not cover, so that finished renames
// survive a power loss. Best effort: errors are not reported.
void syncFolder(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// ---- TableDef helpers ----

int recordSizeOf(const TableDef &def)
{
    // Adds up the stored widths of the fields. A field that sizeByteOf() refuses makes the whole
    // result 0, which chooseBlockSize() passes on as "no block size"; the name "table" only fills
    // an error message that is dropped here.
    int size = 0;
    for (const FieldDef &f : def.fields) {
        try {
            size += fieldByteSize(f.type, std::uint8_t(sizeByteOf(f, "table")));
        } catch (const TableError &) {
            return 0;
        }
    }
    return size;
}

// Records a chosen block holds at least (when the largest block allows): a scan and an
// insert cost something per block, and blocks of two or three large records made a
// table created with a small hint scan several times slower than one with full blocks.
constexpr int kMinRecordsPerBlock = 8;

// Picks the data block size, or 0 when none can hold a record. A size given in the definition is
// kept if one record fits. Otherwise the smallest size wins that holds kMinRecordsPerBlock records
// per block and the expected number of records within kMaxBlockNumber blocks. With 300-byte
// records a 2048 block holds at most 6, too few, so 4096 is tried next.
int chooseBlockSize(const TableDef &def)
{
    const int rs = recordSizeOf(def);
    if (rs <= 0)
        return 0;
    auto fits = [&](int bs) { return (bs - int(blk::kHeaderSize)) / rs >= 1; };
    if (def.blockSize != 0)
        return fits(def.blockSize) ? def.blockSize : 0;
    for (int bs : {2048, 4096, 16384, 32768}) {
        if (!fits(bs))
            continue;
        // The largest size is exempt, as there is nothing bigger to move on to: records of 5000
        // bytes get 32768 although at most 6 fit.
        if ((bs - int(blk::kHeaderSize)) / rs < kMinRecordsPerBlock && bs != 32768)
            continue;
        // Computed in 64 bits, because block count times records per block can exceed an int.
        const std::uint64_t capacity = std::uint64_t(kMaxBlockNumber) * std::uint64_t((bs - int(blk::kHeaderSize)) / rs);
        if (capacity >= def.expectedRecords)
            return bs;
    }
    // Reached when even the largest block cannot hold expectedRecords. That number is only a hint,
    // so the table still gets the largest block if one record fits.
    return fits(32768) ? 32768 : 0;
}

// ---- Database::Impl ----

std::vector<std::string> Database::Impl::listFolder() const
{
    // Regular files only, sorted by name, so that findFile() gives the same answer whatever order
    // the file system lists them in. A folder that cannot be read gives an empty list instead of
    // an exception.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the name as it is spelled on disk, or an empty string. An exact match is looked for
// first, because a case-sensitive file system can hold both "orders.DB" and "ORDERS.DB"; only then
// does the first match without regard to case count.
std::string Database::Impl::findFile(std::string_view name) const
{
    const std::vector<std::string> names = listFolder();
    for (const std::string &n : names)
        if (n == name)
            return n;
    for (const std::string &n : names)
        if (lower(n) == lower(name))
            return n;
    return {};
}

// Clears the shared blocks and advances the epoch. Callers use it whenever memory may no longer
// agree with the files, for headers as well as blocks.
void Database::Impl::dropCaches()
{
    ctx->cache.clear();
    ++ctx->epoch;
}

// Runs while the transaction can still take writes. Each table that is still alive first flushes
// its pending changes and then writes its deferred headers, so the headers follow the changes they
// belong to. The locked pointer keeps the table alive during both calls.
void Database::Impl::beforeCommit()
{
    for (const auto &[name, weak] : tables) {
        if (const std::shared_ptr<Table> table = weak.lock()) {
            table->impl().flushPending();
            table->impl().writeDeferredHeaders();
        }
    }
}

// Work from before a savepoint must be in the Pager by the time the savepoint is taken:
// rolledBack() discards pending work as a whole and could not tell older changes from newer ones.
// A nonzero quiet skips this.
void Database::Impl::beforeSavepoint()
{
    if (quiet == 0)
        beforeCommit();
}

// The counterpart of beforeCommit(): what the tables hold back is discarded, not written, since it
// belongs to the undone changes. Tables already released need nothing.
void Database::Impl::rolledBack() noexcept
{
    if (quiet != 0)
        return;
    for (const auto &[name, weak] : tables) {
        if (const std::shared_ptr<Table> table = weak.lock()) {
            table->impl().discardPending();
            table->impl().dropDeferredHeaders();
        }
    }
    // Cached blocks and headers may show what was undone.
    dropCaches();
}

// Divides the working budget between the block cache and the Pager. With cacheBytes 0 the cache
// gets half the size of the open tables' files, within its limits. Tables of 40 MiB give a 20 MiB
// cache and leave the Pager 8 MiB; tables of 10 MiB give the 8 MiB floor and leave it 20 MiB. A
// fixed cacheBytes keeps the cache as it is and only the Pager's part is worked out.
void Database::Impl::sizeCache()
{
    if (options.cacheBytes == 0) {
        std::uint64_t bytes = 0;
        for (const auto &[name, weak] : tables) {
            if (const std::shared_ptr<Table> table = weak.lock())
                bytes += table->impl().familyBytes();
        }
        ctx->cache.setBudget(
            std::size_t(std::clamp<std::uint64_t>(bytes / kAutoCacheShare, kAutoCacheFloor, kAutoCacheCeiling)));
    }
    // A limit other than the one last set here was put on the Pager directly by a caller, and it
    // is left alone from then on.
    if (pager->memoryLimit() != pagerLimitSet)
        return;
    pagerLimitSet = pagerMemoryFor(ctx->cache.budget());
    pager->setMemoryLimit(pagerLimitSet);
}

// ---- Database ----

Database::Database(const std::filesystem::path &folder, DatabaseOptions options) : d(std::make_unique<Impl>())
{
    std::error_code ec;
    // Resolves links and relative parts, so that two spellings of one folder meet in g_folders as
    // the same string.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    d->folder = ec ? folder : canonical;
    d->options = std::move(options);
    {
        // The lock ends with this block, because the catch below takes the same non-recursive
        // mutex. The throw for a folder already open stays outside the try, so it cannot erase the
        // entry of the Database that owns it.
        std::lock_guard<std::mutex> lock(g_foldersMutex);
        if (!g_folders.insert(d->folder.string()).second)
            throw StorageError(d->folder.string() + ": the folder is already open in this program");
    }
    try {
        d->pager = std::make_unique<Pager>(d->folder, d->options.sync,
                                           d->options.readOnly ? Pager::OpenMode::ReadOnly : Pager::OpenMode::Normal);
        d->ctx = std::make_unique<EngineContext>(EngineContext{*d->pager, BlockCache(d->options.cacheBytes != 0 ? d->options.cacheBytes : kAutoCacheFloor)});
        d->pager->setObserver(d.get());
        // Must come before sizeCache(), which adjusts the Pager only while its limit equals
        // pagerLimitSet. Recording the starting limit marks it as not set by a caller.
        d->pagerLimitSet = d->pager->memoryLimit();
        d->sizeCache();
        // LOCAL SHARE (engineconfig.h): outside readers of the files see every commit.
        if (localShareEnabled())
            d->pager->setCheckpointLimit(0);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the folder is given free here
        // for a later attempt.
        std::lock_guard<std::mutex> lock(g_foldersMutex);
        g_folders.erase(d->folder.string());
        throw;
    }
}

Database::~Database()
{
    // The order matters. The observer goes first, so that closing the Pager cannot call back into
    // this object. The context refers to the Pager and is destroyed before it. The folder is given
    // free last, when the Pager has let go of it, so a new Database cannot meet the old one there.
    d->pager->setObserver(nullptr);
    d->tables.clear();
    d->ctx.reset();
    d->pager.reset();
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_folders.erase(d->folder.string());
}

const std::filesystem::path &Database::folder() const { return d->folder; }
Pager &Database::pager() { return *d->pager; }

bool Database::exists(std::string_view tableName) const
{
    return !d->findFile(withExtension(tableName)).empty();
}

// While any caller still holds a table, opening it again returns the same object, so all users
// share its state. The list is keyed by the lower-case disk name and keeps weak pointers: it does
// not keep a table open, and an expired entry is replaced by the next open.
std::shared_ptr<Table> Database::open(std::string_view tableName)
{
    const std::string wanted = withExtension(tableName);
    const std::string onDisk = d->findFile(wanted);
    if (onDisk.empty())
        throw TableError(TableError::Kind::NotFound, wanted + ": no such table in " + d->folder.string());
    auto it = d->tables.find(lower(onDisk));
    if (it != d->tables.end())
        if (std::shared_ptr<Table> t = it->second.lock())
            return t;
    auto impl = std::make_unique<Table::Impl>(*d, onDisk);
    // Reads the table before it is listed, so a table that fails to open leaves no entry behind.
    impl->open();
    auto table = std::make_shared<Table>(std::move(impl));
    d->tables[lower(onDisk)] = table;
    d->sizeCache();
    return table;
}

// Makes all checks of the definition and builds the headers in memory before anything is written,
// so a refused definition leaves no file. The headers describe an empty table; the files are then
// written and opened like those of an existing one.
std::shared_ptr<Table> Database::create(std::string_view tableName, const TableDef &def)
{
    const std::string dbName = withExtension(tableName);
    const std::string stem = stemOf(dbName);
    // The files are written directly and not through the Pager, so a rollback could not take them
    // back.
    if (d->pager->inTransaction())
        invalid(dbName, "tables cannot be created inside a transaction");
    if (d->pager->readOnly() || d->options.readOnly)
        throw TableError(TableError::Kind::ReadOnly, dbName + ": the folder is open read-only");
    if (def.fields.empty())
        invalid(dbName, "a table needs at least one field");

    // Fields.
    std::vector<FieldInfo> infos;
    std::vector<std::string> names;
    int level = def.level == 0 ? 7 : def.level;
    if (level != 4 && level != 5 && level != 7)
        invalid(dbName, "tables are created at level 4, 5 or 7");
    std::set<std::string> seen;
    std::vector<int> sizes;
    bool hasBlob = false;
    for (const FieldDef &f : def.fields) {
        if (f.name.empty() || f.name.size() > std::size_t(kMaxFieldNameLength))
            invalid(dbName, "field name '" + f.name + "' must have 1 to 25 characters");
        if (!seen.insert(lower(f.name)).second)
            invalid(dbName, "field name " + f.name + " appears twice");
        // infos keeps the size byte for the header, while sizes keeps the width in the record; the
        // two differ for BCD fields, for example.
        const int sb = sizeByteOf(f, dbName);
        infos.push_back({std::uint8_t(f.type), std::uint8_t(sb)});
        names.push_back(f.name);
        sizes.push_back(fieldByteSize(f.type, std::uint8_t(sb)));
        hasBlob = hasBlob || isBlobType(f.type);
        if (minimumLevelFor(f.type) > level)
            invalid(dbName, "field " + f.name + " needs table level " + std::to_string(minimumLevelFor(f.type)));
    }
    // Turns a field name into its position from 0, ignoring case, and raises Invalid for an
    // unknown name, so callers need not check the result.
    auto fieldNo = [&](const std::string &n) {
        for (std::size_t i = 0; i < def.fields.size(); ++i)
            if (lower(def.fields[i].name) == lower(n))
                return int(i);
        invalid(dbName, "an index names the unknown field " + n);
    };

    // Indexes.
    const IndexDef *primary = nullptr;
    std::vector<const IndexDef *> secondaries;
    for (const IndexDef &ix : def.indexes) {
        if (ix.fields.empty())
            invalid(dbName, "index " + ix.name + " has no fields");
        for (const std::string &n : ix.fields)
            if (isBlobType(def.fields[std::size_t(fieldNo(n))].type))
                invalid(dbName, "index " + ix.name + " cannot use the BLOB field " + n);
        if (ix.primary) {
            if (primary)
                invalid(dbName, "a table has at most one primary index");
            primary = &ix;
            // The header stores only how many key fields there are, so they have to be the first
            // ones. In a table (A, B, C) a key of A, B passes, while B alone or B, A is refused.
            for (std::size_t i = 0; i < ix.fields.size(); ++i)
                if (fieldNo(ix.fields[i]) != int(i))
                    invalid(dbName, "the primary index must use the leading fields in order");
        } else {
            secondaries.push_back(&ix);
            // Raises the level these indexes need. With def.level 0 it is 7 already; with an
            // explicit 4 or 5 the check after the loop sees the difference and refuses the
            // definition.
            if (ix.descending || ix.unique)
                level = std::max(level, 7);
        }
    }
    if (!secondaries.empty() && !primary)
        invalid(dbName, "secondary indexes need a primary key");
    if (secondaries.size() > 36)
        invalid(dbName, "too many secondary indexes");
    const int keyFields = primary ? int(primary->fields.size()) : 0;
    if (def.level != 0 && level > def.level)
        invalid(dbName, "descending or unique indexes need table level 7");

    const int rs = std::accumulate(sizes.begin(), sizes.end(), 0);
    const int blockSize = chooseBlockSize(def);
    if (blockSize == 0 || (blockSize != 1024 && blockSize != 2048 && blockSize != 4096 && blockSize != 16384
                           && blockSize != 32768))
        invalid(dbName, "no valid block size holds a record of " + std::to_string(rs) + " bytes");
    const int indexBlock = def.indexBlockSize;
    if (indexBlock != 1024 && indexBlock != 2048 && indexBlock != 4096)
        invalid(dbName, "index block size must be 1024, 2048 or 4096");
    const SortOrderInfo *so = findSortOrder(def.sortOrder);
    if (!so)
        invalid(dbName, "unknown sort order " + def.sortOrder);

    // A finished file held in memory until all checks have passed.
    struct Planned {
        std::string name;
        std::vector<std::byte> bytes;
    };
    std::vector<Planned> files;
    const auto now = std::uint32_t(std::time(nullptr));

    HeaderSpec dbSpec;
    dbSpec.fileType = primary ? FileType::KeyedDb : FileType::UnkeyedDb;
    dbSpec.level = level;
    dbSpec.blockKiB = blockSize / 1024;
    dbSpec.fields = infos;
    dbSpec.fieldNames = names;
    for (std::size_t i = 0; i < infos.size(); ++i)
        dbSpec.fieldNumbers.push_back(std::uint16_t(i + 1));
    dbSpec.keyFields = std::uint16_t(keyFields);
    dbSpec.tableName = dbName;
    dbSpec.sortOrderId = def.sortOrder;
    dbSpec.sortOrderCode = so->code;
    dbSpec.codePage = std::uint16_t(def.codePage);
    // One above the highest field number in use: 5 fields give 6.
    dbSpec.hiFieldId = std::uint16_t(infos.size() + 1);
    dbSpec.changeCount1 = 1;
    dbSpec.structureStamp = 1;
    dbSpec.changeCount4 = 1;
    dbSpec.updateTime = now;
    const std::vector<std::byte> dbBytes = buildHeader(dbSpec);

    if (primary) {
        HeaderSpec px;
        px.fileType = FileType::PrimaryIndex;
        px.level = level;
        px.blockKiB = indexBlock / 1024;
        px.fields.assign(infos.begin(), infos.begin() + keyFields);
        px.tableName = dbName;
        px.sortOrderCode = so->code;
        px.indexStamp = 1;
        px.unknown12 = 7;
        files.push_back({stem + ".PX", buildHeader(px)});
    }

    // Counts only the composite indexes, so single-field ones do not use up a number of the
    // composite suffixes.
    int composite = 0;
    for (const IndexDef *ix : secondaries) {
        std::vector<int> own;
        for (const std::string &n : ix->fields)
            own.push_back(fieldNo(n));
        // An index record holds the indexed fields, then the primary key fields not among them,
        // then "Blk Num". With fields (Id, Line, City), key Id, Line and an index on City, all is
        // 2, 0, 1 and the record is City, Id, Line, Blk Num. The added key keeps records with the
        // same City apart.
        std::vector<int> all = own;
        for (int k = 0; k < keyFields; ++k)
            if (std::find(own.begin(), own.end(), k) == own.end())
                all.push_back(k);
        // A plain index on one field that bears the field's name needs no name of its own in the
        // header. Any option or a different name makes it a composite file, even with one field.
        const bool single = own.size() == 1 && !ix->caseInsensitive && !ix->descending && !ix->unique
            && lower(ix->name) == lower(def.fields[std::size_t(own[0])].name);
        HeaderSpec x;
        x.fileType = single ? FileType::MaintainedX : FileType::MaintainedXG;
        x.level = level;
        x.blockKiB = blockSize / 1024;
        int maxField = 0;
        for (int f : all) {
            x.fields.push_back(infos[std::size_t(f)]);
            x.fieldNames.push_back(names[std::size_t(f)]);
            maxField = std::max(maxField, f + 1);
        }
        x.fields.push_back({std::uint8_t(FieldType::Short), 2});
        x.fieldNames.push_back("Blk Num");
        // Only the indexed fields carry their number in the table, with the descending bit where
        // asked; the rest carry their position in the index record. The example with City gives 3,
        // 2, 3, 4.
        for (std::size_t j = 0; j < all.size() + 1; ++j) {
            if (j < own.size())
                x.fieldNumbers.push_back(std::uint16_t((own[j] + 1) | (ix->descending ? kFieldNumberDescending : 0)));
            else
                x.fieldNumbers.push_back(std::uint16_t(j + 1));
        }
        // All fields but "Blk Num" form the key.
        x.keyFields = std::uint16_t(all.size());
        x.tableName = dbName;
        x.sortOrderId = def.sortOrder;
        x.sortOrderCode = so->code;
        x.codePage = std::uint16_t(def.codePage);
        x.indexName = single ? std::string() : ix->name;
        x.indexFieldNumber = std::uint8_t(own[0] + 1);
        x.flags55 = std::uint8_t((ix->caseInsensitive ? kXFlagCaseInsensitive : 0)
                                 | (ix->descending ? kXFlagDescending : 0) | (ix->unique ? kXFlagUnique : 0));
        x.hiFieldId = std::uint16_t(maxField + 1);
        x.indexStamp = kXIndexStamp;
        x.changeCount1 = 1;
        x.structureStamp = 1;
        x.primaryStampCopy = 1;
        x.updateTime = now;
        HeaderSpec y;
        y.fileType = single ? FileType::SingleFieldY : FileType::CompositeY;
        y.level = level;
        y.blockKiB = indexBlock / 1024;
        // The Y file indexes the X file by its key, so it takes the same fields without the final
        // "Blk Num".
        y.fields.assign(x.fields.begin(), x.fields.end() - 1);
        y.tableName = dbName;
        y.sortOrderCode = so->code;
        y.indexStamp = 1;
        y.unknown12 = 7;
        const std::string ext = single ? singleIndexSuffix(own[0] + 1) : compositeIndexSuffix(composite++);
        files.push_back({stem + ".X" + ext, buildHeader(x)});
        files.push_back({stem + ".Y" + ext, buildHeader(y)});
    }
    if (hasBlob)
        files.push_back({stem + ".MB", BlobStore::emptyFile()});
    files.push_back({dbName, dbBytes});

    // Refuse to mix with leftovers of another table of the same name.
    for (const std::string &existing : d->listFolder()) {
        if (lower(stemOf(existing)) != lower(stem))
            continue;
        const std::string ext = extOf(existing);
        // A file without an extension passes: ext[0] of an empty std::string is the null
        // character.
        if (ext == "DB" || ext == "PX" || ext == "MB" || ((ext[0] == 'X' || ext[0] == 'Y') && ext.size() == 3))
            invalid(dbName, "the file " + existing + " already exists");
    }
    // Index files first and the .DB last: a table exists only once its .DB does.
    for (const Planned &p : files)
        writeFileDurably(d->folder, p.name, p.bytes);
    syncFolder(d->folder);
    // Goes through open(), so the new table is read back from disk and enters the list like any
    // other.
    return open(dbName);
}

// Changes the headers on disk inside a transaction or savepoint first, and the names the open
// table holds in memory only after that has succeeded. Records are not touched.
void Database::renameField(std::string_view tableName, std::string_view oldName, std::string_view newName)
{
    std::shared_ptr<Table> table = open(tableName);
    Table::Impl &t = table->impl();
    t.ensureFresh();
    t.requireWritable();
    const int field = table->requireField(oldName);
    const std::string newN(newName);
    if (newN.empty() || newN.size() > std::size_t(kMaxFieldNameLength))
        t.fail(TableError::Kind::Invalid, "field name '" + newN + "' must have 1 to 25 characters");
    // A match on the field itself is allowed, so a change of case alone, such as "City" to "CITY",
    // works.
    const int clash = table->fieldIndex(newName);
    if (clash >= 0 && clash != field)
        t.fail(TableError::Kind::Invalid, "a field named " + newN + " already exists");
    // Taken as a copy in its stored spelling: the headers are compared exactly, while the caller's
    // oldName may differ in case, and the entry in t.fields is overwritten at the end.
    const std::string oldN = t.fields[std::size_t(field)].name;

    // Rebuild a header with the new name: everything before the names is kept, the
    // names, field numbers, sort order (and XG index name) are laid out again.
    auto rewrite = [&](BlockFile &file) {
        FileHeader &h = file.header();
        bool changed = false;
        std::vector<std::string> fieldNames = h.fieldNames;
        for (std::string &n : fieldNames)
            if (n == oldN) {
                n = newN;
                changed = true;
            }
        // An index that does not carry the field is left as it is, with no write and no new change
        // count.
        if (!changed)
            return;
        const std::size_t start = h.dataHeader ? hdr::kDataHeaderEnd : hdr::kCommonEnd;
        // The names come after two bytes per field for type and size, one pointer for the table
        // name, one pointer per field and the table name area, whose length depends on the file
        // version.
        const std::size_t namesAt = start + 2 * std::size_t(h.numFields) + kNamePointerSize
            + kNamePointerSize * std::size_t(h.numFields) + std::size_t(tableNameLength(h.version));
        std::vector<std::byte> raw(h.raw.begin(), h.raw.begin() + std::ptrdiff_t(namesAt));
        auto append = [&](const std::string &s) {
            const auto *p = reinterpret_cast<const std::byte *>(s.c_str());
            // The extra byte is the terminating null, which the header keeps after each string.
            raw.insert(raw.end(), p, p + s.size() + 1);
        };
        for (const std::string &n : fieldNames)
            append(n);
        std::size_t numbersAt = 0, sortAt = 0, nameAt = 0;
        if (h.dataHeader) {
            numbersAt = raw.size();
            for (std::uint16_t v : h.fieldNumbers) {
                std::byte w[2];
                putU16(w, v);
                raw.insert(raw.end(), w, w + 2);
            }
            sortAt = raw.size();
            append(h.sortOrderId);
            if (!h.indexName.empty()) {
                nameAt = raw.size();
                append(h.indexName);
            }
        }
        const std::size_t real = raw.size();
        // The blocks follow the header at headerSize, so the header cannot grow. A shorter result
        // is filled up with zeros to the same size.
        if (real > h.headerSize)
            t.fail(TableError::Kind::Invalid, "the new field name does not fit the header of " + file.name());
        raw.resize(h.headerSize);
        putU16(raw.data() + hdr::kRealHeaderSize, std::uint16_t(real));
        if (h.dataHeader) {
            // What follows the names has moved if the new name has another length, so its offsets
            // are stored again, relative to kOffsetBase. An offset of 0 stands for no index name.
            putU16(raw.data() + hdr::kFieldNumbersOffset, std::uint16_t(numbersAt - hdr::kOffsetBase));
            putU16(raw.data() + hdr::kSortOrderIdOffset, std::uint16_t(sortAt - hdr::kOffsetBase));
            putU16(raw.data() + hdr::kIndexNameOffset, std::uint16_t(nameAt ? nameAt - hdr::kOffsetBase : 0));
        }
        h.raw = raw;
        h.fieldNames = fieldNames;
        h.changeCount1 = std::uint8_t(h.changeCount1 + 1);
        // Has to run after h.raw is replaced and before the write, because h.raw is what goes to
        // the file.
        h.storeCounters();
        d->pager->write(file.id(), 0, h.raw);
    };

    // Inside a caller's transaction a savepoint is used, so that a failure undoes the rename alone
    // and leaves the caller's earlier changes in place.
    const bool outer = !d->pager->inTransaction();
    Pager::Savepoint sp = 0;
    if (outer)
        d->pager->begin();
    else
        sp = d->pager->savepoint();
    try {
        rewrite(*t.dbFile);
        for (Secondary &s : t.secondaries)
            if (s.x)
                rewrite(*s.x);
        if (outer)
            d->pager->commit();
        else
            d->pager->releaseSavepoint(sp);
    } catch (...) {
        // A second failure while undoing is swallowed, so that the caller gets the first error,
        // the one that explains what went wrong.
        try {
            if (outer) {
                d->pager->rollback();
            } else {
                d->pager->rollbackTo(sp);
                d->pager->releaseSavepoint(sp);
            }
        } catch (...) {
        }
        // rewrite() changes the headers in memory before the commit, so they may now show a name
        // that was undone.
        d->dropCaches();
        throw;
    }
    t.fields[std::size_t(field)].name = newN;
    // An index kept in a single-field file is named after its field and follows the rename; a
    // composite index has a name of its own and keeps it, even when it equals the old field name.
    for (IndexInfo &info : t.infos)
        if (info.name == oldN && !isCompositeIndexFile(info.fileName))
            info.name = newN;
    for (Secondary &s : t.secondaries)
        if (s.info.name == oldN && !isCompositeIndexFile(s.info.fileName))
            s.info.name = newN;
    ++t.changeStamp;
}

void Database::begin() { d->pager->begin(); }

// A failed commit leaves it unclear which cached blocks match the files, so they are dropped
// before the error is passed on. The limits are worked out again only once no transaction is left
// open, not after a nested commit.
void Database::commit()
{
    try {
        d->pager->commit();
    } catch (...) {
        d->dropCaches();
        throw;
    }
    // A large import grows the tables; the cache follows once it is durable.
    if (!d->pager->inTransaction())
        d->sizeCache();
}

void Database::rollback()
{
    d->pager->rollback();
    // Drops the caches here too, because rolledBack() returns early while quiet is nonzero.
    d->dropCaches();
}

bool Database::inTransaction() const { return d->pager->inTransaction(); }

void Database::addPassword(std::string password) { d->options.passwords.push_back(std::move(password)); }

}  // namespace sw::pdx

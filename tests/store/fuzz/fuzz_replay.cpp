// Runs the table-reader fuzz target without libFuzzer, so every build exercises the
// reader on damaged input.
//
//   fuzz_replay                         Qt Test: every corpus file, then a fixed set of
//                                       deterministic mutations of it
//   fuzz_replay --run <file>...         feeds the given inputs (a libFuzzer finding)
//   fuzz_replay --mutation <corpus file> <n> <out>
//                                       writes mutation n of a corpus file, to
//                                       reproduce a failure the test reported
//   fuzz_replay --make-corpus <folder>  builds the seed corpus through the engine

#include "tests/store/fuzz/fuzzarchive.h"

#include "store/paradox/bytes.h"
#include "store/paradox/codec.h"
#include "store/paradox/crypt.h"
#include "store/paradox/database.h"
#include "store/paradox/header.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "tests/store/testrandom.h"

#include <QtTest>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

using sw::fuzz::Bytes;
using sw::fuzz::Family;
namespace pdx = sw::pdx;

// Mutation n depends on the seed and n, not on this count, so raising it adds new cases and keeps
// the numbers of the old ones.
constexpr int kMutationsPerFile = 600;

using Random = sw::test::Random;

Bytes readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeFile(const std::filesystem::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// ---- Mutations ----
//
// Each mutation damages one file of the family the way real damage and the engine's
// own checks meet: header words, block links and tree pointers set out of range,
// truncations at and near block boundaries, blocks copied over others, files lost.

std::uint16_t word(const Bytes &f, std::size_t at) { return at + 2 <= f.size() ? std::uint16_t(f[at] | f[at + 1] << 8) : 0; }

// Writes the low width bytes of v, lowest first, and drops what would fall past the end, so the
// file never grows. 0x10000 with width 2 therefore writes two zero bytes.
void putWord(Bytes &f, std::size_t at, std::uint32_t v, int width)
{
    for (int i = 0; i < width && at + std::size_t(i) < f.size(); ++i)
        f[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Where the blocks of one file lie, as its own bytes claim. A file damaged in an earlier round may
// claim blocks it does not have, so offsets must still be checked against the real size. With
// blockSize or fileBlocks at zero the link and copy mutations do nothing.
struct Layout
{
    std::size_t headerSize = 0;
    std::size_t blockSize = 0;
    std::uint16_t fileBlocks = 0;
    // Blocks count from 1, so block must not be 0. With a 2048-byte header and 1024-byte blocks,
    // block 3 starts at 2048 + 2 * 1024 = 4096.
    std::size_t blockOffset(std::uint16_t block) const { return headerSize + std::size_t(block - 1) * blockSize; }
};

Layout layoutOf(const std::string &extension, const Bytes &f)
{
    Layout l;
    if (extension == "MB") {
        l.headerSize = sw::pdx::mb::kUnit;
        l.blockSize = sw::pdx::mb::kUnit;
        l.fileBlocks = std::uint16_t(f.size() > l.headerSize ? (f.size() - l.headerSize) / l.blockSize : 0);
        return l;
    }
    // The other files describe themselves: the header holds the block size in KiB and the block
    // count as a word. A file that ends too early gives 0 for each.
    l.headerSize = word(f, sw::pdx::hdr::kHeaderSize);
    l.blockSize = f.size() > sw::pdx::hdr::kMaxTableSize ? std::size_t(f[sw::pdx::hdr::kMaxTableSize]) * 1024 : 0;
    l.fileBlocks = word(f, sw::pdx::hdr::kFileBlocks);
    return l;
}

std::uint32_t interesting(Random &rng, const Layout &l)
{
    const std::uint32_t values[] = {0,      1,      2,      0x7F,   0x80,   0xFF,       0x100,      0x7FFF,
                                    0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // Case 0 aims at the edge of the block range: with 5 blocks it gives 5, 6 or 7, the last valid
    // number and two past it. Cases 2 and 3 take a boundary value from the table; putWord later
    // cuts it to the width being written.
    switch (rng.below(4)) {
    case 0:
        return std::uint32_t(l.fileBlocks) + std::uint32_t(rng.below(3));
    case 1:
        return std::uint32_t(rng.next());
    default:
        return rng.from(values);
    }
}

// Damages one randomly picked file of the family in place. The layout is taken before the change,
// and the order of the rng draws is part of each mutation's identity: adding or moving a draw
// changes what the existing numbers produce.
void mutateOnce(Family &family, Random &rng)
{
    using namespace sw::pdx;
    if (family.empty())
        return;
    auto it = std::next(family.begin(), std::ptrdiff_t(rng.below(family.size())));
    const std::string extension = it->first;
    Bytes &f = it->second;
    const Layout l = layoutOf(extension, f);
    const std::size_t size = f.size();
    auto anywhere = [&] { return std::size_t(rng.below(size)); };
    // Treats at least 0x80 bytes as the header, so a header size damaged to 0 still leaves a range
    // to pick from, and stops at the end of a shorter file.
    auto inHeader = [&] { return std::size_t(rng.below(std::min<std::size_t>(size, std::max<std::size_t>(l.headerSize, 0x80)))); };

    // The three lists group header offsets by the width that cases 2, 3 and 4 write: one, two and
    // four bytes. kNumRecords is in the last two, so it can be hit in its low half or whole.
    static const std::size_t headerBytes[] = {
        hdr::kFileType,      hdr::kMaxTableSize, hdr::kModifiedFlags1, hdr::kIndexFieldNumber, hdr::kIndexLevels,
        hdr::kSortOrder,     hdr::kModifiedFlags2, hdr::kIndexStamp,   hdr::kChangeCount1,     hdr::kStructureStamp,
        hdr::kPrimaryStampCopy, hdr::kWriteProtected, hdr::kFileVersion, hdr::kAuxPasswords,   hdr::kFlags55,
        hdr::kMarker56,      hdr::kMarker6C,     hdr::kMarker6D};
    static const std::size_t headerWords[] = {
        hdr::kRecordSize,  hdr::kHeaderSize,  hdr::kNumRecords,    hdr::kUsedBlocks,   hdr::kFileBlocks,
        hdr::kFirstBlock,  hdr::kLastBlock,   hdr::kUnknown12,     hdr::kIndexRoot,    hdr::kNumFields,
        hdr::kPrimaryKeyFields, hdr::kMaxBlocks, hdr::kFirstFreeBlock, hdr::kRealHeaderSize, hdr::kVersionStamp1,
        hdr::kHiFieldId,   hdr::kFieldNumbersOffset, hdr::kIndexNameOffset, hdr::kCodePage, hdr::kSortOrderIdOffset};
    static const std::size_t headerLongs[] = {hdr::kNumRecords, hdr::kEncryption1, hdr::kAutoInc, hdr::kEncryption2};

    switch (rng.below(12)) {
    case 0:  // bit flips, mostly in the header
        for (std::uint64_t i = 0, n = 1 + rng.below(4); i < n && size; ++i) {
            const std::size_t at = rng.below(2) ? inHeader() : anywhere();
            f[at] ^= std::uint8_t(1u << rng.below(8));
        }
        break;
    case 1: {  // truncation, often at or next to a block boundary
        std::size_t to = anywhere();
        if (rng.below(2) && l.blockSize && l.fileBlocks) {
            const auto block = std::uint16_t(1 + rng.below(l.fileBlocks));
            // Lands one byte before, at, or one byte after a block's start: 3071, 3072 or 3073 for
            // block 2 with a 2048-byte header and 1024-byte blocks.
            to = l.blockOffset(block) + std::size_t(rng.below(3)) - 1;
        } else if (rng.below(3) == 0) {
            to = rng.below(2) ? l.headerSize : 0;
        }
        // The header may claim blocks past the end, and offset 0 minus 1 wraps to a huge value.
        // The min then leaves the file at its full size, since this case must not grow it.
        f.resize(std::min(to, size));
        break;
    }
    case 2:
        if (size)
            putWord(f, rng.from(headerBytes), std::uint32_t(rng.below(2) ? rng.next() : interesting(rng, l)), 1);
        break;
    case 3:
        putWord(f, rng.from(headerWords), interesting(rng, l), 2);
        break;
    case 4:
        putWord(f, rng.from(headerLongs), interesting(rng, l), 4);
        break;
    case 5:  // block links and counts
        if (l.fileBlocks && l.blockSize) {
            const auto block = std::uint16_t(1 + rng.below(l.fileBlocks));
            const std::size_t at = l.blockOffset(block);
            // In .MB blocks the offset moves by single bytes and the width varies; in the other
            // files one of the block's first three words is hit, at 0, 2 or 4.
            if (extension == "MB")
                putWord(f, at + rng.below(3), interesting(rng, l), rng.below(2) ? 1 : 2);
            else
                putWord(f, at + 2 * rng.below(3), interesting(rng, l), 2);
        }
        break;
    case 6:  // a word inside a block: tree child pointers, counts, BLOB pointers
        if (size > l.headerSize + 4) {
            // The offset need not be aligned and ends at size - 3, so a two-byte write fits and a
            // four-byte one may lose its last byte to putWord.
            const std::size_t at = l.headerSize + rng.below(size - l.headerSize - 2);
            putWord(f, at, interesting(rng, l), rng.below(2) ? 2 : 4);
        }
        break;
    case 7:  // one block copied over another: chains that loop or cross
        if (l.fileBlocks >= 2 && l.blockSize) {
            const auto from = std::uint16_t(1 + rng.below(l.fileBlocks)), to = std::uint16_t(1 + rng.below(l.fileBlocks));
            const std::size_t a = l.blockOffset(from), b = l.blockOffset(to);
            // The block count and size come from the header, so both blocks are checked against
            // the real size. The links at a block's start are copied along, and memmove allows
            // source and target to be the same block.
            if (a + l.blockSize <= size && b + l.blockSize <= size)
                std::memmove(f.data() + b, f.data() + a, l.blockSize);
        }
        break;
    case 8:  // field descriptors, names and the sort order
        if (size > 0x58) {
            const std::size_t at = 0x58 + rng.below(std::min<std::size_t>(size, std::max<std::size_t>(l.headerSize, 0x59)) - 0x58);
            f[at] = std::uint8_t(rng.below(3) == 0 ? 0 : rng.next());
        }
        break;
    case 9:  // a run of bytes anywhere
        if (size) {
            const std::size_t at = anywhere();
            const std::uint8_t fill[] = {0x00, 0xFF, 0x20, 0x80};
            const std::uint8_t v = rng.below(2) ? rng.from(fill) : std::uint8_t(rng.next());
            for (std::size_t i = at, end = std::min(size, at + 1 + rng.below(32)); i < end; ++i)
                f[i] = v;
        }
        break;
    case 10:  // a file lost, emptied, or replaced by a sibling
        // The .DB is never erased, but it can be emptied or replaced. After an erase the iterator
        // and f are no longer valid, so nothing may use them before the break.
        if (extension != "DB" && rng.below(2)) {
            family.erase(it);
        } else if (rng.below(2)) {
            f.clear();
        } else {
            // The bytes change and the extension stays, so the reader can meet one kind of file
            // under the name of another. The pick may be the same file, which changes nothing.
            const auto other = std::next(family.begin(), std::ptrdiff_t(rng.below(family.size())));
            f = other->second;
        }
        break;
    default:  // extra bytes past the end
        f.resize(size + 1 + rng.below(2 * std::max<std::size_t>(l.blockSize, 16)), std::uint8_t(rng.below(2) ? 0 : rng.next()));
        break;
    }
}

// Builds mutation n of a corpus file. The seed's bytes and n alone set the generator, so a failure
// report needs just the file and the number for --mutation to write the input out. Renaming a
// corpus file keeps its mutations; changing its content replaces them.
Bytes mutation(const Bytes &seed, std::uint64_t n)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint8_t c : seed)
        h = (h ^ c) * 1099511628211ULL;
    // The odd multiplier spreads n over 64 bits, so neighbouring numbers start the generator from
    // very different values; n = 0 uses the hash itself.
    Random rng{h ^ (n * 0x9E3779B97F4A7C15ULL)};
    Family family = sw::fuzz::unpackFamily(seed.data(), seed.size());
    // About three in four mutations make one change; the rest make two to four, each on the result
    // of the one before.
    const std::uint64_t rounds = rng.below(4) == 0 ? 2 + rng.below(3) : 1;
    for (std::uint64_t i = 0; i < rounds; ++i)
        mutateOnce(family, rng);
    return sw::fuzz::packFamily(family);
}

// ---- Seed corpus ----

using pdx::FieldType;
using pdx::Value;

Family familyIn(const std::filesystem::path &folder)
{
    Family family;
    for (const char *extension : sw::fuzz::kFamilyExtensions) {
        const std::filesystem::path p = folder / (std::string(sw::fuzz::kTableStem) + "." + extension);
        if (std::filesystem::exists(p))
            family[extension] = readFile(p);
    }
    return family;
}

// Counts up from the given character and starts over after 26, without staying inside the
// alphabet: from 'k', position 16 is '{'.
std::string letters(std::size_t n, char from)
{
    std::string s(n, from);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char(from + i % 26);
    return s;
}

// Builds one table through the engine in a fresh folder and returns its files.
template <class Fill>
Family engineTable(const pdx::TableDef &def, Fill &&fill)
{
    QTemporaryDir dir;
    const std::filesystem::path folder(dir.path().toStdString());
    {
        // The inner block closes the table and then the database before familyIn reads the files.
        // The folder itself is deleted when the function returns.
        pdx::Database db(folder);
        auto t = db.create(std::string(sw::fuzz::kTableStem), def);
        fill(*t);
    }
    return familyIn(folder);
}

pdx::IndexDef primaryOn(std::vector<std::string> fields) { return {"PrimaryIndex", std::move(fields), true, true, false, false}; }

// Each key becomes a corpus file name, and makeCorpus also looks up "unkeyed" by name. The replay
// reads the files on disk, so a change here shows once --make-corpus has written them again.
std::map<std::string, Family> seedFamilies()
{
    std::map<std::string, Family> seeds;

    // Keyed, with a single-field index (.X02), two composite ones (.XG0 descending,
    // .XG1 unique) and memos inline, sub-allocated and in a block of their own.
    {
        pdx::TableDef def;
        def.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 16}, {"WHEN", FieldType::Timestamp, 0},
                      {"AMOUNT", FieldType::Money, 0}, {"BODY", FieldType::Memo, 5}};
        def.indexes = {primaryOn({"ID"}), {"NAME", {"NAME"}, false, false, false, false},
                       {"NEWEST", {"WHEN"}, false, false, true, true}, {"BYAMOUNT", {"AMOUNT", "NAME"}, false, true, false, false}};
        def.blockSize = 1024;
        def.indexBlockSize = 1024;
        seeds["keyed-indexes-memo"] = engineTable(def, [](pdx::Table &t) {
            // 101 is prime, so the 24 IDs differ and arrive out of order: 0, 37, 74, 10 and so on.
            // The names repeat every nine rows, which gives the NAME index duplicates.
            for (int i = 0; i < 24; ++i) {
                // Row 7 must be tested first, as 7 % 3 would give it the short memo. The other
                // rows cycle through no memo, 4 letters and 40 + i letters, so row 5 gets 45.
                const std::size_t memo = i == 7 ? 3000 : i % 3 == 0 ? 0 : i % 3 == 1 ? 4 : 40 + std::size_t(i);
                t.insert({Value::fromInt((i * 37) % 101), Value::fromText("n" + std::to_string(i % 9)),
                          Value::fromTimestamp(63.8e12 + i * 60000.0), Value::fromDouble(i * 1.25),
                          memo ? Value::fromText(letters(memo, 'a')) : Value()});
            }
        });
    }
    // The orders structure with its four secondary indexes.
    {
        pdx::TableDef def = sw::findStandardTable("orders")->definition;
        def.blockSize = 4096;
        def.indexBlockSize = 1024;
        def.expectedRecords = 0;
        seeds["orders"] = engineTable(def, [](pdx::Table &t) {
            // Reused for each record: the six fields named below are overwritten, and the rest
            // keep their empty value.
            pdx::Row row(t.fields().size());
            for (int i = 0; i < 4; ++i) {
                row[std::size_t(t.requireField("INV"))] = Value::fromInt(1000 + i);
                row[std::size_t(t.requireField("CUSTID"))] = Value::fromInt(i % 2);
                row[std::size_t(t.requireField("NAME"))] = Value::fromText("Customer " + std::to_string(i));
                row[std::size_t(t.requireField("IDATE"))] = Value::fromTimestamp(63.8e12 + i * 1000.0);
                row[std::size_t(t.requireField("LASTMARKED"))] = Value::fromTimestamp(63.9e12 - i * 1000.0);
                row[std::size_t(t.requireField("TOTAL"))] = Value::fromDouble(10.5 * i);
                t.insert(row);
            }
        });
    }
    // Unkeyed, with identical records.
    {
        pdx::TableDef def = sw::findStandardTable("merchantaccounts")->definition;
        def.blockSize = 1024;
        seeds["unkeyed"] = engineTable(def, [](pdx::Table &t) {
            // Rows repeat every four: 0, 4 and 8 are identical, so each distinct record is stored
            // three times.
            for (int i = 0; i < 12; ++i)
                t.insert({Value::fromText("acct" + std::to_string(i % 4)), Value::fromText("555"), Value(),
                          i % 2 ? Value::fromText("c") : Value()});
        });
    }
    // Wide Alpha keys: a primary index two levels deep.
    {
        pdx::TableDef def = sw::findStandardTable("form_letters")->definition;
        def.blockSize = 1024;
        def.indexBlockSize = 1024;
        seeds["two-level-primary"] = engineTable(def, [](pdx::Table &t) {
            // 7 and 24 share no factor, so each key comes once but out of order: doc0, doc7,
            // doc14, doc21, doc4.
            for (int i = 0; i < 24; ++i)
                t.insert({Value::fromText("doc" + std::to_string((i * 7) % 24)), i % 4 ? Value::fromText(letters(3 + i, 'A')) : Value(),
                          Value()});
        });
    }
    // One field of every type the engine writes.
    {
        pdx::TableDef def;
        def.fields = {{"ID", FieldType::AutoInc, 0}, {"A", FieldType::Alpha, 10},  {"D", FieldType::Date, 0},
                      {"S", FieldType::Short, 0},    {"L", FieldType::Long, 0},    {"M", FieldType::Money, 0},
                      {"N", FieldType::Number, 0},   {"B", FieldType::Logical, 0}, {"MEMO", FieldType::Memo, 5},
                      {"BLOB", FieldType::Blob, 0},  {"FMT", FieldType::FmtMemo, 4}, {"GRAPH", FieldType::Graphic, 0},
                      {"OLE", FieldType::Ole, 0},    {"T", FieldType::Time, 0},    {"TS", FieldType::Timestamp, 0},
                      {"BCD", FieldType::Bcd, 2},    {"BYTES", FieldType::Bytes, 6}};
        def.indexes = {primaryOn({"ID"})};
        def.blockSize = 1024;
        seeds["all-types"] = engineTable(def, [](pdx::Table &t) {
            for (int i = 0; i < 4; ++i) {
                // Row 0 gets zero-length content and later rows grow, here by 20 bytes a row: 0,
                // 20, 40, 60.
                std::vector<std::byte> blob(std::size_t(i * 20), std::byte(i));
                t.insert({Value(), Value::fromText("a" + std::to_string(i)), Value::fromDate(738000 + i), Value::fromInt(-i),
                          Value::fromInt(i * 100000), Value::fromDouble(i * 0.5), Value::fromDouble(-i * 1e10),
                          Value::fromBool(i % 2), Value::fromText(letters(std::size_t(i * 9), 'k')), Value::fromBlob(blob),
                          Value::fromText(letters(std::size_t(i * 5), 'f')), Value::fromBlob(blob), Value(),
                          Value::fromTime(i * 3600000), Value::fromTimestamp(63.8e12 + i), Value::fromBcd(std::to_string(i) + ".25"),
                          Value::fromBytes({std::byte(i), std::byte(0xFF)})});
            }
        });
    }
    // Level 4 with a memo.
    {
        pdx::TableDef def;
        def.level = 4;
        def.fields = {{"NAME", FieldType::Alpha, 20}, {"N", FieldType::Short, 0}, {"TEXT", FieldType::Memo, 10}};
        def.indexes = {primaryOn({"NAME"})};
        def.blockSize = 1024;
        seeds["level4"] = engineTable(def, [](pdx::Table &t) {
            t.insert({Value::fromText("b"), Value::fromInt(2), Value::fromText(std::string(500, 'x'))});
            t.insert({Value::fromText("a"), Value::fromInt(1), Value::fromText("short")});
        });
    }
    // Empty, with a secondary index.
    {
        pdx::TableDef def;
        def.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 8}};
        def.indexes = {primaryOn({"ID"}), {"BYNAME", {"NAME"}, false, false, false, true}};
        def.blockSize = 1024;
        def.indexBlockSize = 1024;
        seeds["empty"] = engineTable(def, [](pdx::Table &) {});
    }
    // Encrypted with the password the fuzz target offers (data blocks scrambled).
    {
        pdx::TableDef def;
        def.fields = {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 12}};
        def.indexes = {primaryOn({"ID"})};
        def.blockSize = 1024;
        Family family = engineTable(def, [](pdx::Table &t) {
            for (int i = 0; i < 30; ++i)
                t.insert({Value::fromInt(i), Value::fromText("row " + std::to_string(i))});
        });
        Bytes &db = family["DB"];
        auto *p = reinterpret_cast<std::byte *>(db.data());
        // Must match the password the fuzz target gives Database, as the key for the blocks and
        // the one stored in the header both come from it.
        const std::uint32_t key = pdx::passwordChecksum("fuzz");
        const std::size_t headerSize = pdx::getU16(p + pdx::hdr::kHeaderSize);
        const std::uint16_t blocks = pdx::getU16(p + pdx::hdr::kFileBlocks);
        // The engine wrote the blocks unencrypted, so they are encrypted in place, each with its
        // own number counted from 1. The literal 1024 must match blockSize above.
        for (std::uint16_t n = 1; n <= blocks; ++n)
            pdx::encryptTableBlock(std::span(p + headerSize + (n - 1) * 1024u, 1024), key, n);
        pdx::putU32(p + pdx::hdr::kEncryption2, key);
        seeds["encrypted"] = family;
    }
    // Level 3 (no data header, code page 437), written by hand as the engine never
    // creates one.
    {
        pdx::HeaderSpec layout;
        layout.fileType = pdx::FileType::UnkeyedDb;
        layout.level = 3;
        layout.blockKiB = 1;
        layout.fields = {{std::uint8_t(FieldType::Alpha), 10}, {std::uint8_t(FieldType::Short), 2}};
        layout.fieldNames = {"CITY", "N"};
        layout.tableName = "FZ.DB";
        layout.sortOrderCode = 0;
        std::vector<std::byte> file = pdx::buildHeader(layout);
        std::vector<std::byte> block(1024);
        // A record is 10 + 2 = 12 bytes and records start at byte 6, so the second begins at 18.
        // The value stored is 12, the offset of the last record from the first.
        pdx::putU16(block.data() + pdx::blk::kLastOffset, 12);
        // 0x81 is ü in code page 437. The block starts out zero-filled, which pads the rest of the
        // field.
        std::memcpy(block.data() + 6, "Z\x81rich", 6);
        pdx::encodeShort(1, block.data() + 6 + 10);
        std::memcpy(block.data() + 18, "Bern", 4);
        pdx::encodeShort(2, block.data() + 18 + 10);
        file.insert(file.end(), block.begin(), block.end());
        // The header is built before the data, so the record count and block numbers are filled in
        // afterwards: two records in block 1, which is first and last at once.
        pdx::putU32(file.data() + pdx::hdr::kNumRecords, 2);
        for (std::size_t at : {pdx::hdr::kUsedBlocks, pdx::hdr::kFileBlocks, pdx::hdr::kFirstBlock, pdx::hdr::kLastBlock})
            pdx::putU16(file.data() + at, 1);
        const auto *b = reinterpret_cast<const std::uint8_t *>(file.data());
        seeds["level3"]["DB"] = Bytes(b, b + file.size());
    }
    return seeds;
}

// Writes nine archives and one bare .DB, ten files against the eight corpusAndMutations_data asks
// for. It stops at the first failed write and leaves the files already made.
int makeCorpus(const std::filesystem::path &folder)
{
    std::filesystem::create_directories(folder);
    for (const auto &[name, family] : seedFamilies()) {
        if (!writeFile(folder / (name + ".pdxf"), sw::fuzz::packFamily(family)))
            return 1;
        std::cout << name << ".pdxf\n";
    }
    // One input without the archive magic: a lone .DB.
    const Family unkeyed = seedFamilies()["unkeyed"];
    return writeFile(folder / "lone-db.DB", unkeyed.at("DB")) ? 0 : 1;
}

// ---- Replay ----

// What is running, for the report when it crashes: Qt Test names the test row, this
// names the mutation.
char g_current[512];

// Copied into a fixed buffer before each input, so the crash report needs no allocation. Longer
// text is cut to 511 characters.
void setCurrent(const std::string &text) { std::snprintf(g_current, sizeof g_current, "%s", text.c_str()); }

// Called from a signal handler, so it uses write on plain buffers instead of streams or stdio,
// which could hang or fail after a crash.
void tellCurrent()
{
    static const char prefix[] = "fuzz_replay: failed on ";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    n = ::write(STDERR_FILENO, g_current, std::strlen(g_current));
    n = ::write(STDERR_FILENO, "\n", 1);
}

struct sigaction g_previous[32];

// Names the running input, then puts the earlier handler back and raises the signal again, so that
// handler or the default action still deals with the crash. Without the restore the signal would
// keep coming back here.
void onFatalSignal(int sig)
{
    tellCurrent();
    ::sigaction(sig, &g_previous[sig], nullptr);
    ::raise(sig);
}

void feed(const Bytes &input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

QString corpusFolder() { return QStringLiteral(FUZZ_CORPUS_DIR); }

}  // namespace

class TestFuzzReplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void corpusAndMutations_data();
    void corpusAndMutations();
};

void TestFuzzReplay::initTestCase()
{
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction action = {};
        action.sa_handler = onFatalSignal;
        ::sigaction(sig, &action, &g_previous[sig]);
    }
    // An exception that nothing catches ends here. The abort then raises SIGABRT, whose handler
    // names the input a second time.
    std::set_terminate([] {
        tellCurrent();
        std::abort();
    });
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer can end the process without one of these signals, so its reports need their
    // own hook.
    __sanitizer_set_death_callback(tellCurrent);
#endif
}

void TestFuzzReplay::corpusAndMutations_data()
{
    QTest::addColumn<QString>("file");
    const QDir dir(corpusFolder());
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    // Without this check a missing folder would give no rows and nothing would be replayed.
    QVERIFY2(names.size() >= 8, qPrintable("the seed corpus in " + dir.path() + " is missing"));
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

// Every corpus file, then kMutationsPerFile mutations of it. Passing means nothing
// crashed, hung or threw anything but the engine's errors. A failure names the
// mutation; "fuzz_replay --mutation <file> <n> <out>" writes it out.
void TestFuzzReplay::corpusAndMutations()
{
    QFETCH(QString, file);
    const Bytes seed = readFile(file.toStdString());
    QVERIFY(!seed.empty());
    // Set before each feed, since a crash leaves no later chance to name the input.
    setCurrent(file.toStdString() + " as it is");
    feed(seed);
    for (int n = 0; n < kMutationsPerFile; ++n) {
        setCurrent(file.toStdString() + " mutation " + std::to_string(n));
        feed(mutation(seed, std::uint64_t(n)));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--make-corpus" && argc == 3)
        return makeCorpus(argv[2]);
    if (mode == "--run" && argc >= 3) {
        for (int i = 2; i < argc; ++i) {
            // Printed first, so after a crash the last name shown is the input that caused it.
            std::cerr << "running " << argv[i] << '\n';
            feed(readFile(argv[i]));
        }
        return 0;
    }
    if (mode == "--mutation" && argc == 5)
        return writeFile(argv[4], mutation(readFile(argv[2]), std::strtoull(argv[3], nullptr, 10))) ? 0 : 1;
    TestFuzzReplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "fuzz_replay.moc"

#pragma once

// Checking and rebuilding a table family, for the repair utility.
//
// verifyTable() reads everything and writes nothing; it works on tables the engine
// refuses to open. rebuildTable() salvages every record it can read into a fresh
// family of the same structure and swaps it in crash-safely; what it cannot keep goes
// to side tables beside the table, and the old family stays as a backup.
//
// Working tables, per table because every table of a folder is rebuilt in turn and
// each has its own fields (for the table "orders.DB"):
//
// | File family             | Holds                                                        |
// |-------------------------|--------------------------------------------------------------|
// | orders_Backup.*         | the family as it was before the last rebuild (one per table;  |
// |                         | the next rebuild of the table replaces it)                    |
// | orders_KEYVIOL.DB (+MB) | records whose primary key or unique index value was taken by  |
// |                         | an earlier record; unkeyed, same fields; appended to          |
// | orders_PROBLEM.DB (+MB) | records with a field that holds no valid value; unkeyed, same |
// |                         | fields, bytes as found; appended to                           |
// | orders_Rebuild.*        | the new family while it is built (gone after the swap)        |
// | orders_Ready.DB         | the new .DB while the swap runs (gone after the swap)         |
//
// The side tables are created only when a record goes there.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sw::pdx {

class Database;

// The repair window has one bar per phase.
enum class RepairPhase { Header, Indexes, Data, Rebuild };

// percent is 0-100 within the phase. Every phase a call runs is reported from 0 and
// ends at 100 (also when the call finds the table too damaged to go on); within a
// phase the percentage never goes down. Called on the caller's thread.
using ProgressFn = std::function<void(RepairPhase phase, int percent)>;

struct TableProblem {
    enum class Kind {
        Missing,     // a file of the family is missing
        Header,      // a header cannot be read, contradicts itself or the file's size
        Chain,       // the data block chain is broken, loops, or holds an impossible block
        Count,       // a header count disagrees with what the blocks hold
        Index,       // the primary or a secondary index is damaged or disagrees with the records
        Value,       // a field holds bytes that are no valid value of its type
        Blob,        // a BLOB pointer leads outside the .MB, or the .MB is damaged
        Unreadable,  // something could not be checked (password, I/O error)
    };
    Kind kind = Kind::Header;
    std::string file;     // the file the fault was found in, as named on disk
    std::string message;  // a sentence for a person, naming the file and the fault
};

// Checks the header of every file of the family, the block chain, the record count,
// the primary and every maintained secondary index, every field value and every BLOB
// pointer. Returns the faults found, empty for a sound table. Never writes, never
// raises (an unreadable file is a problem like any other) and stops listing record
// faults after the first hundred records (the rest are counted in one more problem).
std::vector<TableProblem> verifyTable(Database &db, std::string_view tableName, const ProgressFn &progress = {});

struct RebuildOptions {
    // Names of the side tables; empty: "<stem>_KEYVIOL.DB" and "<stem>_PROBLEM.DB". A
    // name shared by several tables (e.g. "KEYVIOL.DB") collects the records of each
    // table whose fields match it; a table whose fields differ uses the name with the
    // first free number appended ("KEYVIOL2.DB").
    std::string keyViolTable;
    std::string problemTable;
    // Changes (bytes of the new family's files and of its waiting index entries) after
    // which the rebuild commits what it built so far and goes on in a new transaction.
    std::uint64_t partBytes = 16u << 20;
};

struct RebuildSummary {
    std::uint32_t recordsKept = 0;     // records in the rebuilt table
    std::uint32_t keyViolations = 0;   // records moved to keyViolTable
    std::uint32_t problemRecords = 0;  // records moved to problemTable
    std::uint32_t blobsBlanked = 0;    // BLOB values lost from records that were kept
    std::uint32_t recordsLost = 0;     // records known to be gone (unreadable blocks, cut-off files)
    std::string backupTable;           // the old family's .DB now, e.g. "orders_Backup.DB"
    std::string keyViolTable;          // empty when no record went there
    std::string problemTable;          // empty when no record went there
    // One sentence per record moved, BLOB value blanked or index dropped, with the
    // reason; after a hundred, one sentence counts the rest.
    std::vector<std::string> dropped;
    // The faults of the old family the rebuild read around (broken chain, impossible
    // counts, a cut-off file), as verifyTable words them.
    std::vector<std::string> faults;
    // The call found the swap of an earlier, interrupted rebuild and finished it
    // instead of rebuilding again (the counts above are then 0).
    bool resumedInterrupted = false;
};

// Rebuilds the table: a new family with the same fields, primary key, maintained
// secondary indexes (names and options), level, block size, code page, sort order,
// structure stamp and AutoInc counter, holding every readable record in key order
// with every index built afresh. Records are read from the data blocks themselves
// (the chain where it holds, then every other block), so a broken chain, a header
// with impossible counts, a cut-off file or damaged .PX/.X/.Y files lose nothing
// that is still in a block. A record whose BLOB value cannot be read is kept with
// that field blank (the rest of the record is sound and other tables refer to its
// key); the loss is listed in the summary.
//
// The new family is committed in parts (RebuildOptions::partBytes) and marked complete
// only by the last one, which also holds the records moved to the side tables: a
// failure or a crash before it leaves every file of the folder as it was (the new
// family is deleted, at the latest by the next recoverRebuild).
//
// Finishes an interrupted earlier rebuild first (see recoverRebuild). Raises
// TableError, with the table unchanged, when the table is open through this Database,
// a transaction is open, the table is encrypted or level 3 (the copy could not be
// written the same way), or its header no longer says what its fields are;
// StorageError for I/O failures, after which the old family is intact.
RebuildSummary rebuildTable(Database &db, std::string_view tableName, const ProgressFn &progress = {},
                            const RebuildOptions &options = {});

enum class RecoveryAction {
    None,       // no interrupted rebuild of this table was found
    Discarded,  // an unfinished new family was removed; the old one never changed
    Completed,  // a finished new family was swapped in; the old one is the backup
};

// Looks for the traces a crash during rebuildTable can leave and finishes or undoes
// that rebuild, so the table is whole again under its own name. Call it before
// checking that a table exists: in the middle of a swap the table's .DB is briefly
// absent. Not allowed inside a transaction or while the table is open.
RecoveryAction recoverRebuild(Database &db, std::string_view tableName);

}  // namespace sw::pdx

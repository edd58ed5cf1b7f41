#pragma once

// Checking a table family, for the repair utility. verifyTable() reads everything
// and writes nothing; it works on tables the engine refuses to open.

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

}  // namespace sw::pdx

#pragma once

#include <stdexcept>
#include <string>

namespace sw::pdx {

// Every failure of the table engine except raw I/O (which the Pager reports as
// StorageError) is a TableError. what() is a complete sentence for a person: it names
// the file or table and the fault. kind() lets callers react without parsing text.
class TableError : public std::runtime_error
{
public:
    enum class Kind {
        Corrupt,       // the files contradict the format or each other
        KeyViolation,  // a primary or unique key already exists
        NotFound,      // no such table, field, index or record
        ReadOnly,      // the table cannot be written (level 3, encrypted, read-only folder)
        Unsupported,   // a valid file using something this engine does not handle
        Invalid,       // the caller's request is impossible (bad definition, bad value)
        Password,      // the table is encrypted and no matching password was given
        Full,          // the table reached the 65,535-block limit of the format
    };
    TableError(Kind kind, const std::string &message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

}  // namespace sw::pdx

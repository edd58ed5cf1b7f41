#pragma once

// Names of the files of a table family. The folder may hold them in any letter case
// (tables copied from Windows), so every comparison ignores case, and an extension is
// compared in upper case.
//
//   T.DB    the table             T.PX   its primary index     T.MB  its BLOBs
//   T.Xnn   a single-field secondary index on field nn (two hex digits, 1-based),
//   T.Ynn   with its index of blocks
//   T.XGn   a composite, case-insensitive, descending or unique index, n = 0-9 then A-Z
//   T.YGn   (the n-th such index of the table), with its index of blocks

#include "store/paradox/error.h"

#include <cctype>
#include <string>
#include <string_view>

namespace sw::pdx {

inline std::string lower(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

inline std::string upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

inline bool sameName(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// The name without its last extension.
inline std::string stemOf(std::string_view file)
{
    const auto dot = file.rfind('.');
    return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

// The last extension in upper case, without the dot; empty when there is none.
inline std::string extOf(std::string_view file)
{
    const auto dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string() : upper(file.substr(dot + 1));
}

// A table name as its .DB file name: ".DB" is added when it has no extension. A name
// with a folder in it is refused, so a table name can never reach outside the folder.
inline std::string withExtension(std::string_view name)
{
    std::string n(name);
    if (n.find('/') != std::string::npos)
        throw TableError(TableError::Kind::Invalid, "table names are file names without a folder: " + n);
    if (n.find('.') == std::string::npos)
        n += ".DB";
    return n;
}

enum class IndexFileKind { None, Single, Composite };

// What an extension (any case) names: a single-field index file (Xnn, Ynn), a composite
// one (XGn, YGn), or neither. `letter` is 'X' for the index, 'Y' for its block index.
inline IndexFileKind indexFileKind(std::string_view ext, char letter)
{
    if (ext.size() != 3 || std::toupper(static_cast<unsigned char>(ext[0])) != letter)
        return IndexFileKind::None;
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (hex(ext[1]) && hex(ext[2]))
        return IndexFileKind::Single;
    if (std::toupper(static_cast<unsigned char>(ext[1])) == 'G' && std::isalnum(static_cast<unsigned char>(ext[2])))
        return IndexFileKind::Composite;
    return IndexFileKind::None;
}

// True for a file name whose extension is a composite index's (XGn or YGn).
inline bool isCompositeIndexFile(std::string_view file)
{
    const std::string ext = extOf(file);
    return !ext.empty() && indexFileKind(ext, ext[0]) == IndexFileKind::Composite;
}

// The part after X or Y: the field number (1-based) in two hex digits for a
// single-field index, "G" and the index's ordinal (0-9, then A-Z) for a composite one.
inline std::string singleIndexSuffix(int fieldNumber)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(fieldNumber >> 4) & 0xF], kDigits[fieldNumber & 0xF]};
}

inline std::string compositeIndexSuffix(int ordinal)
{
    return {'G', ordinal < 10 ? char('0' + ordinal) : char('A' + ordinal - 10)};
}

}  // namespace sw::pdx

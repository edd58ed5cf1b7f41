/*
 * Answers questions about field types, file versions and sort orders from fixed tables and
 * switches. The letter, name and level lookups share one type table through info(), and each picks
 * its own fallback for a code the table lacks. The functions keep no changing state, and the
 * pointers they return refer to static data, so callers neither free them nor need to copy them.
 */
#include "store/paradox/format.h"

#include <array>
#include <cctype>

namespace sw::pdx {

namespace {

struct TypeInfo {
    // The letter is stored in upper case, as fieldTypeFromLetter folds its argument before
    // comparing. The level is the lowest table level that accepts the type.
    FieldType type;
    char letter;
    std::string_view name;
    int level;
};

// The array size must match the number of rows: a spare slot would be zero-filled and make code 0
// pass as a known type.
constexpr std::array<TypeInfo, 17> kTypes{{
    {FieldType::Alpha, 'A', "Alpha", 4},
    {FieldType::Date, 'D', "Date", 4},
    {FieldType::Short, 'S', "Short", 4},
    {FieldType::Long, 'I', "Long", 5},
    {FieldType::Money, '$', "Money", 4},
    {FieldType::Number, 'N', "Number", 4},
    {FieldType::Logical, 'L', "Logical", 5},
    {FieldType::Memo, 'M', "Memo", 4},
    {FieldType::Blob, 'B', "Binary", 4},
    {FieldType::FmtMemo, 'F', "Formatted memo", 4},
    {FieldType::Ole, 'O', "OLE", 4},
    {FieldType::Graphic, 'G', "Graphic", 4},
    {FieldType::Time, 'T', "Time", 5},
    {FieldType::Timestamp, '@', "Timestamp", 5},
    {FieldType::AutoInc, '+', "AutoInc", 5},
    {FieldType::Bcd, '#', "BCD", 5},
    {FieldType::Bytes, 'Y', "Bytes", 5},
}};

const TypeInfo *info(FieldType type)
{
    for (const auto &t : kTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

// Drivers whose names, codes and code pages are documented. byteOrder marks the
// 'ascii' family, whose collation is the byte value; the others are approximated
// (see FORMAT.md).
constexpr std::array<SortOrderInfo, 12> kSortOrders{{
    {"ascii", 0x00, 437, true},
    {"intl", 0xB7, 437, false},
    {"intl850", 0x54, 850, false},
    {"nordan", 0x82, 865, false},
    {"nordan40", 0xE6, 865, false},
    {"swedfin", 0xF0, 437, false},
    {"DBWINUS0", 0x4C, 1252, true},
    {"DBWINWE0", 0x40, 1252, false},
    {"ANSIINTL", 0x62, 1252, false},
    {"ANSII850", 0x11, 1252, false},
    {"BLROM800", 0x14, 0, true},
    {"china", 0x03, 936, true},
}};

}  // namespace

char fieldTypeLetter(FieldType type)
{
    const TypeInfo *t = info(type);
    return t ? t->letter : '?';
}

std::optional<FieldType> fieldTypeFromLetter(char letter)
{
    const char up = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto &t : kTypes)
        if (t.letter == up)
            return t.type;
    return std::nullopt;
}

std::string_view fieldTypeName(FieldType type)
{
    const TypeInfo *t = info(type);
    return t ? t->name : std::string_view("unknown");
}

// The cast is valid for every byte because the enum has a fixed underlying type; codes without an
// enumerator simply match no row.
bool isKnownFieldType(std::uint8_t code) { return info(FieldType(code)) != nullptr; }

bool isBlobType(FieldType type)
{
    switch (type) {
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        return true;
    default:
        return false;
    }
}

int minimumLevelFor(FieldType type)
{
    const TypeInfo *t = info(type);
    // An unknown type asks for the highest level.
    return t ? t->level : 7;
}

int fieldByteSize(FieldType type, std::uint8_t sizeByte)
{
    switch (type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
        return sizeByte >= 1 ? sizeByte : 0;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoInc:
        return sizeByte == 4 ? 4 : 0;
    case FieldType::Short:
        return sizeByte == 2 ? 2 : 0;
    case FieldType::Money:
    case FieldType::Number:
    case FieldType::Timestamp:
        return sizeByte == 8 ? 8 : 0;
    case FieldType::Logical:
        return sizeByte == 1 ? 1 : 0;
    case FieldType::Bcd:
        // For BCD the size byte holds the number of decimals, not a width: 4 gives 17 bytes, 33
        // gives 0.
        return sizeByte <= kMaxBcdDecimals ? kBcdByteSize : 0;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        // The size byte counts the 10-byte pointer plus the leader kept in the record, so 10 to
        // 250 is accepted: 30 means a 20-byte leader, while 9 and 251 give 0.
        return sizeByte >= kBlobPointerSize && sizeByte <= kBlobPointerSize + kMaxMemoLeader ? sizeByte : 0;
    default:
        // An unknown type keeps its declared width so the rest of the record stays readable.
        return sizeByte;
    }
}

// Several versions share a level: 0x05 to 0x09 are level 4, 0x0A and 0x0B level 5.
int levelOfVersion(std::uint8_t version)
{
    if (version == kVersion30 || version == kVersion35)
        return 3;
    if (version >= kVersion4First && version <= kVersion4)
        return 4;
    if (version >= kVersion5First && version <= kVersion5)
        return 5;
    if (version == kVersion7)
        return 7;
    return 0;
}

// Picks the newest version of a level, so a round trip can change the byte: 0x03 is level 3, which
// comes back as 0x04. Any level other than 3, 4 or 5 gives the level 7 version, including the 0
// that levelOfVersion returns for an unknown one.
std::uint8_t versionOfLevel(int level)
{
    switch (level) {
    case 3:
        return kVersion35;
    case 4:
        return kVersion4;
    case 5:
        return kVersion5;
    default:
        return kVersion7;
    }
}

// The match is exact, letter case included: "ascii" is found, "ASCII" gives null.
const SortOrderInfo *findSortOrder(std::string_view id)
{
    for (const auto &s : kSortOrders)
        if (s.id == id)
            return &s;
    return nullptr;
}

}  // namespace sw::pdx

#pragma once

#include <variant>

class QString;

namespace sw {

struct Settings;

// How a key's value is written to sw.ini besides its type: numbers as money or as rates,
// strings in clear or sealed.
enum class SettingForm { Plain, Money, Rate, Secret };

using SettingMember = std::variant<bool Settings::*, int Settings::*, double Settings::*, QString Settings::*>;

// One row of the key table: where a member of Settings lives in sw.ini and how it is
// written. The table itself, with every key in file order, is in settings.cpp.
struct SettingKey
{
    const char *section;
    const char *name;
    SettingMember member;
    SettingForm form = SettingForm::Plain;
};

// The key table's row of `member`; nullptr for a member that has no key of its own.
const SettingKey *findSettingKey(const SettingMember &member);

} // namespace sw

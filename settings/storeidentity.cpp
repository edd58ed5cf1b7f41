/*
 * Declares the fields of the company, colour and web document dialogs on an edit buffer, and
 * answers the small questions their forms ask. The declare functions settle which settings take
 * part and in what order. Colours are plain integers, cut to 24 bits so that they can be compared
 * with the named table.
 */
#include "settings/storeidentity.h"

#include "config/settings.h"
#include "config/settingsbuffer.h"

#include <array>

namespace sw::settings {

namespace {

// The hex digits read blue, green, red: Maroon 0x000080 has red 128, Navy 0x800000 has blue 128.
constexpr std::array kColours{
    NamedColour{"Black", 0x000000},   NamedColour{"Maroon", 0x000080}, NamedColour{"Green", 0x008000},
    NamedColour{"Olive", 0x008080},   NamedColour{"Navy", 0x800000},   NamedColour{"Purple", 0x800080},
    NamedColour{"Teal", 0x808000},    NamedColour{"Gray", 0x808080},   NamedColour{"Silver", 0xC0C0C0},
    NamedColour{"Red", 0x0000FF},     NamedColour{"Lime", 0x00FF00},   NamedColour{"Yellow", 0x00FFFF},
    NamedColour{"Blue", 0xFF0000},    NamedColour{"Fuchsia", 0xFF00FF}, NamedColour{"Aqua", 0xFFFF00},
    NamedColour{"White", 0xFFFFFF},
};

} // namespace

void declareCompanyInfo(SettingsBuffer &buffer)
{
    for (QString Settings::*member :
         {&Settings::CompanyName, &Settings::CompanyStreet, &Settings::CompanyCity, &Settings::CompanyState,
          &Settings::CompanyZip, &Settings::CompanyPhone, &Settings::TollFree, &Settings::WEbMasterEmail,
          &Settings::OrderEmail, &Settings::BillingMail, &Settings::infoMail})
        buffer.text(member);
}

std::span<const NamedColour> namedColours()
{
    return kColours;
}

std::optional<QString> colourName(int value)
{
    // Compares the whole integer, so a value with bits above the lowest 24 finds no name unless
    // pageColour() has cut it first.
    for (const NamedColour &colour : kColours) {
        if (colour.value == value)
            return QString::fromLatin1(colour.name);
    }
    return std::nullopt;
}

int pageColour(int value)
{
    // Drops the top byte: -1 becomes 0xFFFFFF, which is White.
    return value & 0xFFFFFF;
}

void declarePageColours(SettingsBuffer &buffer)
{
    for (int Settings::*member :
         {&Settings::BGColor, &Settings::TextColor, &Settings::LinkColor, &Settings::ALinkColor, &Settings::VlinkColor}) {
        SettingField &colour = buffer.whole(member);
        // The cut value goes back into the field, so the form works with the same colour that it
        // shows.
        colour.setWhole(pageColour(colour.whole()));
    }
    buffer.text(&Settings::BGImagePath);
}

void declareWebDocuments(SettingsBuffer &buffer)
{
    buffer.text(&Settings::CGIBINLocation);
    buffer.check(&Settings::UseSSL);
    buffer.text(&Settings::SSLCGIBINLocation);
    buffer.check(&Settings::SSLOnly);
    buffer.text(&Settings::Home_page);
    buffer.text(&Settings::store_entrance);
    buffer.text(&Settings::policies_page);
}

bool sslFieldsEnabled(const SettingsBuffer &buffer)
{
    return buffer.field(&Settings::UseSSL).isChecked();
}

bool asksOnSecureOnly(bool ticked, const Settings &committed)
{
    // Depends on the committed flag, so unticking and ticking again asks nothing when Secure ONLY
    // was already stored.
    return ticked && !committed.SSLOnly;
}

} // namespace sw::settings

#include "settings/storeidentity.h"

#include "config/settings.h"

#include <array>

namespace sw::settings {

namespace {

constexpr std::array kColours{
    NamedColour{"Black", 0x000000},   NamedColour{"Maroon", 0x000080}, NamedColour{"Green", 0x008000},
    NamedColour{"Olive", 0x008080},   NamedColour{"Navy", 0x800000},   NamedColour{"Purple", 0x800080},
    NamedColour{"Teal", 0x808000},    NamedColour{"Gray", 0x808080},   NamedColour{"Silver", 0xC0C0C0},
    NamedColour{"Red", 0x0000FF},     NamedColour{"Lime", 0x00FF00},   NamedColour{"Yellow", 0x00FFFF},
    NamedColour{"Blue", 0xFF0000},    NamedColour{"Fuchsia", 0xFF00FF}, NamedColour{"Aqua", 0xFFFF00},
    NamedColour{"White", 0xFFFFFF},
};

} // namespace

CompanyInfo CompanyInfo::load(const Settings &s)
{
    return {s.CompanyName, s.CompanyStreet, s.CompanyCity, s.CompanyState, s.CompanyZip, s.CompanyPhone,
            s.TollFree,    s.WEbMasterEmail, s.OrderEmail, s.BillingMail, s.infoMail};
}

void CompanyInfo::store(Settings &s) const
{
    s.CompanyName = CompanyName;
    s.CompanyStreet = CompanyStreet;
    s.CompanyCity = CompanyCity;
    s.CompanyState = CompanyState;
    s.CompanyZip = CompanyZip;
    s.CompanyPhone = CompanyPhone;
    s.TollFree = TollFree;
    s.WEbMasterEmail = WEbMasterEmail;
    s.OrderEmail = OrderEmail;
    s.BillingMail = BillingMail;
    s.infoMail = infoMail;
}

std::span<const NamedColour> namedColours()
{
    return kColours;
}

std::optional<QString> colourName(int value)
{
    for (const NamedColour &colour : kColours) {
        if (colour.value == value)
            return QString::fromLatin1(colour.name);
    }
    return std::nullopt;
}

int pageColour(int value)
{
    return value & 0xFFFFFF;
}

PageColours PageColours::load(const Settings &s)
{
    return {pageColour(s.BGColor),    pageColour(s.TextColor), pageColour(s.LinkColor),
            pageColour(s.ALinkColor), pageColour(s.VlinkColor), s.BGImagePath};
}

void PageColours::store(Settings &s) const
{
    s.BGColor = BGColor;
    s.TextColor = TextColor;
    s.LinkColor = LinkColor;
    s.ALinkColor = ALinkColor;
    s.VlinkColor = VlinkColor;
    s.BGImagePath = BGImagePath;
}

WebDocuments WebDocuments::load(const Settings &s)
{
    return {s.CGIBINLocation, s.UseSSL, s.SSLCGIBINLocation, s.SSLOnly, s.Home_page, s.store_entrance,
            s.policies_page};
}

bool WebDocuments::asksOnSecureOnly(bool ticked, const Settings &settings)
{
    return ticked && !settings.SSLOnly;
}

void WebDocuments::store(Settings &s) const
{
    s.CGIBINLocation = CGIBINLocation;
    s.UseSSL = UseSSL;
    s.SSLCGIBINLocation = SSLCGIBINLocation;
    s.SSLOnly = SSLOnly;
    s.Home_page = Home_page;
    s.store_entrance = store_entrance;
    s.policies_page = policies_page;
}

} // namespace sw::settings

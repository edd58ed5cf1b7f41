#pragma once

#include <QString>

#include <optional>
#include <span>

namespace sw {
struct Settings;
}

namespace sw::settings {

// Company Information: every field stored as typed.
struct CompanyInfo
{
    QString CompanyName;
    QString CompanyStreet;
    QString CompanyCity;
    QString CompanyState;
    QString CompanyZip;
    QString CompanyPhone;
    QString TollFree;
    QString WEbMasterEmail;
    QString OrderEmail;
    QString BillingMail;
    QString infoMail;

    static CompanyInfo load(const Settings &settings);
    void store(Settings &settings) const;
};

// One of the sixteen colours a colour picker offers by name; `value` is a Windows colour
// value (red in the lowest byte, then green, then blue).
struct NamedColour
{
    const char *name;
    int value;
};
std::span<const NamedColour> namedColours();
inline constexpr char kCustomColourName[] = "Custom";
// The name of a colour value among the sixteen, or nothing (a custom colour).
std::optional<QString> colourName(int value);
// A colour setting as the site gets it: only red, green and blue count, so a value a
// hand-edited sw.ini gives that is not a colour (a negative number, a system colour)
// shows as the colour the site would be sent.
int pageColour(int value);

inline constexpr char kBackgroundImageNotice[] =
    "Background images may cause security problems in a secure area if you do not have your own digital "
    "certificate; it is recommended that you leave this blank.";

// Colors and Appearance.
struct PageColours
{
    int BGColor = 0;
    int TextColor = 0;
    int LinkColor = 0;
    int ALinkColor = 0;
    int VlinkColor = 0;
    QString BGImagePath;

    static PageColours load(const Settings &settings);
    void store(Settings &settings) const;
};

inline constexpr int kSecureOnlyHelpTopic = 61;
inline constexpr char kSecureOnlyQuestion[] =
    "Some shoppers on your web site may not be able to checkout online. Click \"Yes\" for more information; "
    "click \"No\" to continue what you are doing. ";

// Web Documents: the cart's scripts, SSL and the three page addresses.
struct WebDocuments
{
    QString CGIBINLocation;
    bool UseSSL = true;
    QString SSLCGIBINLocation;
    bool SSLOnly = false;
    QString Home_page;
    QString store_entrance;
    QString policies_page;

    static WebDocuments load(const Settings &settings);
    // The SSL address and the Secure ONLY box follow the SSL box.
    bool sslFieldsEnabled() const { return UseSSL; }
    // Ticking Secure ONLY asks kSecureOnlyQuestion only while the stored flag is off.
    static bool asksOnSecureOnly(bool ticked, const Settings &settings);
    void store(Settings &settings) const;
};

} // namespace sw::settings

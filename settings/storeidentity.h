#pragma once

#include <QString>

#include <optional>
#include <span>

namespace sw {
class SettingsBuffer;
struct Settings;
}

namespace sw::settings {

// Company Information: the store's name, address, phones and e-mail addresses, every
// field stored as typed, in this order.
void declareCompanyInfo(SettingsBuffer &buffer);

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

// Colors and Appearance: the five page colours (each shown as the colour the site would
// be sent, see pageColour) and the background image.
void declarePageColours(SettingsBuffer &buffer);

inline constexpr int kSecureOnlyHelpTopic = 61;
inline constexpr char kSecureOnlyQuestion[] =
    "Some shoppers on your web site may not be able to checkout online. Click \"Yes\" for more information; "
    "click \"No\" to continue what you are doing. ";

// Web Documents: the cart's scripts, SSL and Secure ONLY, and the three page addresses,
// stored as typed.
void declareWebDocuments(SettingsBuffer &buffer);
// The SSL address and the Secure ONLY box follow the SSL box.
bool sslFieldsEnabled(const SettingsBuffer &buffer);
// Ticking Secure ONLY asks kSecureOnlyQuestion only while the stored flag is off.
bool asksOnSecureOnly(bool ticked, const Settings &committed);

} // namespace sw::settings

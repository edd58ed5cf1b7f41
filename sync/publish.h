#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace sw {
struct Settings;
}

namespace sw::store {
class Dataset;
class TMainDataMod;
}

namespace sw::sync {

class SessionLog;

// "1" for true, "0" for false: how the cart script reads a switch.
QString FlagText(bool value);

// A Windows colour value (red in the lowest byte, then green, then blue; the high byte
// is ignored) as an HTML colour "#RRGGBB" in upper-case hexadecimal.
QString HtmlColor(int colour);

// One table string of the configuration: "&" + name + "=" + UrlEncode(records), where
// each row gives its `fields` joined by "^" followed by `terminator`. Fields named in
// `flagFields` are sent as FlagText; money columns with at least two decimals (more
// only where the stored amount has them); every other field as the data layer's text.
//
// Logs `progressText` with type "Function" first when it is not empty. Opens the
// dataset, walks it from the first row to the last and closes it again on every path,
// whether or not it was open before. When opening or reading fails, logs `errorText`
// with type `errorType` and returns an empty array, so the table is left out of the
// body altogether.
QByteArray BuildTableString(store::Dataset &table, const QString &name, const QStringList &fields,
                            const QStringList &flagFields, const QString &terminator, const QString &progressText,
                            const QString &errorText, const QString &errorType, SessionLog &log);

// The configuration text the genconfigs request carries after its command: the card
// types from dataFolder/ccitems.txt (none when the file is missing), the configuration
// pairs from `settings`, then the seven table strings of the data module's settings
// tables (each table is closed afterwards). `betweenTables` runs after each table
// string, so the caller can let pending window events run. Contains the shipping
// services' passwords in clear: never log it.
QByteArray BuildConfigurationText(const Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                                  SessionLog &log, const std::function<void()> &betweenTables = {});

// The row terminator of the table string `name` ("taxstring", …); empty when `name` is
// not one of the table strings.
QString TableStringTerminator(const QString &name);

// Whether the configuration pair `name` ("CONFIG_ups_password") carries a protected value
// (a password or key of an outside service), which must never be shown or kept in clear.
bool IsProtectedPair(const QString &name);

// The whole request body: the site password, the genconfigs command and the
// configuration text. Contains the site password: never log it.
QByteArray PublishBody(const QString &password, const QByteArray &configuration);

} // namespace sw::sync

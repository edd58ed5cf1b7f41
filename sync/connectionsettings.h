#pragma once

#include <QString>

namespace sw {
struct Settings;
}

namespace sw::sync {

// Shown every time the merchant clicks into the Hello box.
inline constexpr char kHelloNotice[] =
    "This field should be left blank in almost all cases. This is for advanced usage only. "
    "If you are not sure what to put in this field, then leave it empty.";

inline constexpr int kMinSmtpPort = 0;
inline constexpr int kMaxSmtpPort = 25000;

// The edit buffer of the Net Connection Settings: the address of the cart script, the
// certificate rule and the outgoing mail server. Front ends copy to and from it; only
// apply() reaches Settings and sw.ini.
struct ConnectionSettings
{
    QString OrvaneManagerURL;
    bool IGNORE_INVALID_CERT = false;
    QString SMTPServer;
    // As a spin box holds it; applyTo() stores it rounded to a whole number.
    double SMTPPORT = 25;
    QString SMTPhello;

    static ConnectionSettings load(const Settings &settings);

    // Copies the values into `settings`. The address and the hello text are stored as
    // typed, unchecked (a wrong address fails at the next session).
    void applyTo(Settings &settings) const;

    // applyTo() followed by SaveSettings into `dataFolder`. Returns false when sw.ini
    // could not be written; `settings` then holds the new values all the same.
    bool apply(Settings &settings, const QString &dataFolder) const;

    friend bool operator==(const ConnectionSettings &, const ConnectionSettings &) = default;
};

// A port as stored in SMTPPORT: rounded half away from zero and kept within
// kMinSmtpPort..kMaxSmtpPort; a value that is not a number gives kMinSmtpPort.
int RoundedSmtpPort(double value);

// The sentence shown when sw.ini could not be written after a dialog's OK.
QString SettingsNotSavedText(const QString &dataFolder);

} // namespace sw::sync

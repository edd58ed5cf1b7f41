#include "sync/connectionsettings.h"

#include "config/settings.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace sw::sync {

ConnectionSettings ConnectionSettings::load(const Settings &settings)
{
    ConnectionSettings values;
    values.OrvaneManagerURL = settings.OrvaneManagerURL;
    values.IGNORE_INVALID_CERT = settings.IGNORE_INVALID_CERT;
    values.SMTPServer = settings.SMTPServer;
    values.SMTPPORT = settings.SMTPPORT;
    values.SMTPhello = settings.SMTPhello;
    return values;
}

void ConnectionSettings::applyTo(Settings &settings) const
{
    settings.OrvaneManagerURL = OrvaneManagerURL;
    settings.IGNORE_INVALID_CERT = IGNORE_INVALID_CERT;
    settings.SMTPServer = SMTPServer;
    settings.SMTPPORT = RoundedSmtpPort(SMTPPORT);
    settings.SMTPhello = SMTPhello;
}

bool ConnectionSettings::apply(Settings &settings, const QString &dataFolder) const
{
    applyTo(settings);
    return SaveSettings(settings, dataFolder);
}

int RoundedSmtpPort(double value)
{
    if (std::isnan(value))
        return kMinSmtpPort;
    const double clamped = std::clamp(value, double(kMinSmtpPort), double(kMaxSmtpPort));
    return int(std::lround(clamped));
}

QString SettingsNotSavedText(const QString &dataFolder)
{
    return QStringLiteral("The settings could not be saved to %1 in the data folder %2. "
                          "They are used until Shopwarden is closed. Check that the folder "
                          "exists and can be written, then open the dialog and press OK again.")
        .arg(QLatin1String(kSettingsFileName), QDir::toNativeSeparators(dataFolder));
}

} // namespace sw::sync

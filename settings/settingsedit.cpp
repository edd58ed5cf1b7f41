/*
 * Converts typed numbers and saves edited settings.
 */
#include "settings/settingsedit.h"

#include "config/settings.h"

#include <QDir>
#include <QLocale>

#include <cmath>

namespace sw::settings {

std::optional<double> readNumber(const QString &text)
{
    QLocale locale;
    // Group separators are refused, so with an English locale "1,234" is no number instead of
    // 1234.
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString percentToFraction(const QString &text)
{
    const std::optional<double> value = readNumber(text);
    // Text that is no number, and values up to 1, come back unchanged: 1 stays 1, while 5 becomes
    // 0.05.
    if (!value || *value <= 1.0)
        return text;
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(*value / 100.0, 'g', 15);
}

bool commitSettings(Settings &settings, const Settings &changed, const QString &dataFolder)
{
    // The caller's settings change after the save has succeeded, so memory and file still agree
    // when it fails.
    if (!SaveSettings(changed, dataFolder))
        return false;
    settings = changed;
    return true;
}

QString settingsNotSavedText(const QString &dataFolder)
{
    return QStringLiteral("The settings could not be saved to %1 in the data folder %2, so nothing was "
                          "changed. Check that the folder exists and can be written, then press OK again, "
                          "or Cancel to leave the settings as they were.")
        .arg(QLatin1String(kSettingsFileName), QDir::toNativeSeparators(dataFolder));
}

} // namespace sw::settings

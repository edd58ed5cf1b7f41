#pragma once

#include <QString>

#include <optional>

namespace sw {
struct Settings;
}

namespace sw::settings {

// A number as the merchant types it in the system's format (the default QLocale's
// decimal separator, no group separators, blanks around it allowed); nothing when the
// text is not a finite number.
std::optional<double> readNumber(const QString &text);

// A percentage field's text where the dialog turns whole percentages into fractions:
// a number above 1 is replaced by the number divided by 100 (15 becomes 0.15, 150
// becomes 1.5); every other text stays as typed. The new text is in the system format.
QString percentToFraction(const QString &text);

// Saves `changed` into dataFolder/sw.ini and only then makes it the program's
// `settings`, so a file that cannot be written leaves both the file and the values in
// use as they were. Returns false in that case.
bool commitSettings(Settings &settings, const Settings &changed, const QString &dataFolder);

// The sentence shown when sw.ini could not be written after a dialog's OK; nothing was
// changed and the dialog stays open.
QString settingsNotSavedText(const QString &dataFolder);

} // namespace sw::settings

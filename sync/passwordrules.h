#pragma once

#include <QString>

namespace sw::sync {

// The shortest site password the cart script accepts.
inline constexpr int kMinPasswordLength = 5;

inline constexpr char kPasswordRulesText[] =
    "Password must be letters and numbers only and must be at least 5 characters. "
    "Your password is case sensitive.";

// A character a site password may hold: the ASCII digits and letters and the
// underscore. Editing keys such as backspace are the widget's business, not a character.
bool isPasswordCharacter(QChar c);

// Whether a new password typed twice may be sent: both at least kMinPasswordLength
// characters and equal, case included.
bool passwordsConfirm(const QString &np1, const QString &np2);

// Whether a whole text is a password the dialog would have let through: every character
// a password character and at least kMinPasswordLength of them.
bool isAcceptablePassword(const QString &text);

} // namespace sw::sync

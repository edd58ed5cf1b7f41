/*
 * Decides by length, character set and exact equality whether a site password is acceptable.
 */
#include "sync/passwordrules.h"

#include <algorithm>

namespace sw::sync {

bool isPasswordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // Explicit ASCII ranges are used because QChar::isLetterOrNumber() would also accept letters
    // such as é.
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool passwordsConfirm(const QString &np1, const QString &np2)
{
    return np1.size() >= kMinPasswordLength && np2.size() >= kMinPasswordLength
           && QString::compare(np1, np2, Qt::CaseSensitive) == 0;
}

bool isAcceptablePassword(const QString &text)
{
    return text.size() >= kMinPasswordLength && std::all_of(text.begin(), text.end(), isPasswordCharacter);
}

} // namespace sw::sync

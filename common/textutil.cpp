/*
 * Replaces text regardless of ASCII case and encodes text for URLs. The replacement searches a
 * lowered shadow copy and applies each edit to both strings, so a position found in one is valid
 * in the other.
 */
#include "common/textutil.h"

namespace sw {

namespace {

// Changes one code unit into one, so the length stays the same; full Unicode lowering can lengthen
// a string and shift positions.
QChar lowerAsciiOnly(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

QString lowerAsciiOnly(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        c = lowerAsciiOnly(c);
    return out;
}

} // namespace

QString ReplaceAllNoCase(const QString &search, const QString &source, const QString &replacement)
{
    if (search.isEmpty())
        return source;

    // The shadow is the source lowered (A-Z only); replaced stretches become capital
    // X characters in the shadow, and a capital X never matches the lowered key.
    QString result = source;
    QString shadow = lowerAsciiOnly(source);
    const QString key = lowerAsciiOnly(search);
    const QString mask(replacement.size(), QLatin1Char('X'));

    qsizetype from = 0;
    for (;;) {
        const qsizetype at = shadow.indexOf(key, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        result.replace(at, search.size(), replacement);
        shadow.replace(at, search.size(), mask);
        // Continues behind the inserted text: "a" replaced by "aa" in "bAb" gives "baab" and goes
        // on at 3, so the loop ends.
        from = at + mask.size();
    }
    return result;
}

QByteArray UrlEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // A plain char may be negative for bytes above 127, which would break the table index
        // below.
        const auto b = static_cast<unsigned char>(ch);
        if (b == ' ') {
            out.append('+');
        } else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            out.append(char(b));
        } else {
            // "é" is the bytes C3 A9 in UTF-8 and becomes "%C3%A9".
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

} // namespace sw

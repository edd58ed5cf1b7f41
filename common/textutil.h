#pragma once

#include <QByteArray>
#include <QString>

namespace sw {

// Replaces every occurrence of `search` in `source` by `replacement`, ignoring the case
// of the letters A to Z only (every other character must match exactly). Text inserted
// by a replacement is never searched again, even where it contains `search`. An empty
// `search` returns `source` unchanged.
QString ReplaceAllNoCase(const QString &search, const QString &source, const QString &replacement);

// Form-URL encoding, byte by byte over the UTF-8 form of `text`: a space becomes "+",
// A-Z, a-z and 0-9 stay, every other byte becomes "%" and two upper-case hex digits.
QByteArray UrlEncode(const QString &text);

} // namespace sw

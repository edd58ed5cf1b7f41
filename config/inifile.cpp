/*
 * Reads an INI file into a list of lines, edits single lines and writes the list back. load
 * decodes the bytes and remembers the line ending and the UTF-8 mark that save puts back. value
 * and setValue both locate their line through find, so they agree on which of several duplicates
 * counts. sectionName and equalsSign decide what a line is, and nothing parsed is stored, so the
 * lines are the only state to keep consistent.
 */
#include "config/inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace sw {

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kUtf16LeMark("\xFF\xFE");
const QByteArray kUtf16BeMark("\xFE\xFF");

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five bytes it leaves
// undefined map to the same code points, as Windows itself does.
QString fromWindows1252(QByteArrayView bytes)
{
    // Indexed by the byte minus 0x80: byte 0x80 gives entry 0, the euro sign U+20AC.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(high[b - 0x80]) : QChar(char16_t(b)));
    }
    return out;
}

// Sets the flag for a UTF-8 mark only, so a UTF-16 file is later saved as UTF-8 without a mark.
QString decode(QByteArrayView bytes, bool *byteOrderMark)
{
    *byteOrderMark = false;
    if (bytes.startsWith(kUtf16LeMark))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.sliced(2));
    if (bytes.startsWith(kUtf16BeMark))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.sliced(2));
    if (bytes.startsWith(kUtf8Mark)) {
        *byteOrderMark = true;
        bytes = bytes.sliced(3);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // A Windows-1252 text with accented letters is rarely valid UTF-8: a lone 0xE9 before a plain
    // letter is an error, and the bytes are then read again as Windows-1252.
    return utf8.hasError() ? fromWindows1252(bytes) : text;
}

std::optional<QString> sectionName(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(u']');
    // The length leaves out both brackets: in "[AB]" the closing one is at 3, so 2 characters are
    // taken. Without a closing bracket, -1 takes the rest of the line.
    return trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

// The position of the '=' of a key line; -1 for comments, headers and other lines.
qsizetype equalsSign(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'['))
        return -1;
    // Searched in the untrimmed line, because callers cut that same line at the returned position.
    const qsizetype at = line.indexOf(u'=');
    if (at < 0 || QStringView(line).left(at).trimmed().isEmpty())
        return -1;
    return at;
}

} // namespace

IniFile::LoadStatus IniFile::load(const QString &fileName)
{
    // Reset first, so an object that is loaded twice keeps nothing of the first file when the
    // second load fails.
    m_lines.clear();
    m_lineEnd = QStringLiteral("\r\n");
    m_byteOrderMark = false;

    QFile file(fileName);
    if (!file.exists())
        return LoadStatus::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return LoadStatus::Unreadable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return LoadStatus::Unreadable;

    const QString text = decode(bytes, &m_byteOrderMark);
    // A single CRLF is enough to choose CRLF, so a file with mixed endings is saved with CRLF
    // throughout.
    if (!text.contains(QLatin1String("\r\n")) && text.contains(u'\n'))
        m_lineEnd = QStringLiteral("\n");
    m_lines = text.split(u'\n');
    for (QString &line : m_lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // The break that ends the last line leaves an empty piece after the split: "a\nb\n" gives "a",
    // "b" and "". Since text() ends each line with a break, keeping the piece would add a blank
    // line at every save.
    if (!m_lines.isEmpty() && m_lines.constLast().isEmpty())
        m_lines.removeLast();
    return LoadStatus::Loaded;
}

QString IniFile::text() const
{
    QString out;
    for (const QString &line : m_lines)
        out += line + m_lineEnd;
    return out;
}

bool IniFile::save(const QString &fileName) const
{
    // Returning before commit discards the temporary file and leaves the target untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Settings files hold the store's configuration and its sealed secrets: owner-only
    // whatever the umask, and also when an older copy was readable by others.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QByteArray bytes = m_byteOrderMark ? kUtf8Mark : QByteArray();
    bytes += text().toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

IniFile::Span IniFile::find(QStringView section, QStringView key) const
{
    Span span;
    bool inSection = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        if (const std::optional<QString> name = sectionName(line)) {
            // The next header ends the search, even one with the same name, so only the first
            // matching section is used.
            if (inSection)
                break;
            inSection = name->compare(section, Qt::CaseInsensitive) == 0;
            // The header stands in for the last key, so a section without keys gets its first one
            // directly below the header.
            if (inSection)
                span.header = span.lastKey = i;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = equalsSign(line);
        if (eq < 0)
            continue;
        // Moves on past the wanted key too. With [MAINC] at 0, A=1 at 1 and a blank line at 2, a
        // new key goes in at 2, before the blank line.
        span.lastKey = i;
        if (span.key < 0 && QStringView(line).left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            span.key = i;
    }
    return span;
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const Span span = find(section, key);
    if (span.key < 0)
        return std::nullopt;
    const QString &line = m_lines.at(span.key);
    return line.mid(equalsSign(line) + 1).trimmed().left(kMaxValueLength);
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    QString oneLine = value;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');

    const Span span = find(section, key);
    if (span.key >= 0) {
        QString &line = m_lines[span.key];
        // Blanks around the key are dropped: "Key = old" becomes "Key=new".
        line = line.left(equalsSign(line)).trimmed() + u'=' + oneLine;
    } else if (span.header >= 0) {
        m_lines.insert(span.lastKey + 1, key + u'=' + oneLine);
    } else {
        m_lines.append(u'[' + section + u']');
        m_lines.append(key + u'=' + oneLine);
    }
}

} // namespace sw

/*
 * Takes apart the replies of the cart script and converts the values inside them, working on plain
 * bytes and strings and keeping no state but a line reader's position. A session logs the response
 * line first, checks with notScriptReply that the script answered at all, then reads the action
 * word and cuts sections out by their markers. Sections can go on to the line reader and
 * SplitFields, and single fields to the number and date parsers. Unusable input comes back as an
 * empty or missing value, not as an exception, so the caller decides what it means.
 */
#include "sync/siteprotocol.h"

#include "sync/sessionlog.h"

#include <QRegularExpression>

namespace sw::sync {

namespace {

const QByteArray kResponseMarker = "OrvaneResponse:";
const QByteArray kActionMarker = "OrvaneAction:";

// The limit for what counts as blank at the ends of a text; trimmedView applies the same one to
// bytes, so both ways of trimming agree.
bool isTrimmed(QChar c) { return c.unicode() <= 0x20; }

} // namespace

QString trimmedText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

// A view, so trimming a section of a large reply copies it once, not twice.
QByteArrayView trimmedView(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
    // negative there, pass as blanks and be cut off the ends.
    while (begin < end && static_cast<unsigned char>(bytes[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(bytes[end - 1]) <= 0x20)
        --end;
    return bytes.sliced(begin, end - begin);
}

} // namespace

QByteArray trimmedBytes(const QByteArray &bytes)
{
    return trimmedView(bytes).toByteArray();
}

void LogSiteResponse(const QByteArray &reply, SessionLog &log)
{
    const qsizetype marker = reply.indexOf(kResponseMarker);
    if (marker < 0) {
        log.AddLogEntry(QStringLiteral("Orvane"), QStringLiteral("No response received from shopwarden.cgi!"));
        return;
    }
    const qsizetype begin = marker + kResponseMarker.size();
    const qsizetype lineFeed = reply.indexOf('\n', begin);
    QString line = lineFeed < 0 ? QStringLiteral("NULL")
                                : trimmedText(QString::fromUtf8(QByteArrayView(reply).sliced(begin, lineFeed + 1 - begin)));
    if (!line.contains(QLatin1String("::"))) {
        log.AddLogEntry(QStringLiteral("Orvane"), line);
        return;
    }
    qsizetype separator;
    // Each pass logs the text before the first separator and drops it together with the two
    // colons. "A::B" gives a row for A here and leaves B for the check after the loop; "A::"
    // leaves nothing, so no empty last row is logged.
    while ((separator = line.indexOf(QLatin1String("::"))) >= 0) {
        log.AddLogEntry(QStringLiteral("Orvane"), line.left(separator));
        line.remove(0, separator + 2);
    }
    if (!line.trimmed().isEmpty())
        log.AddLogEntry(QStringLiteral("Orvane"), line);
}

QString notScriptReply(const QByteArray &reply, int statusCode)
{
    // Status 0 is let through, so that the content alone decides when the status is not known.
    if (statusCode != 0 && (statusCode < 200 || statusCode > 299))
        return QStringLiteral("HTTP status %1").arg(statusCode);
    const qsizetype marker = reply.indexOf(kResponseMarker);
    const qsizetype lineFeed = marker < 0 ? -1 : reply.indexOf('\n', marker);
    if (lineFeed < 0)
        return reply.isEmpty() ? QStringLiteral("an empty reply") : QStringLiteral("no response line");
    // Looks at the whole reply up to the line feed, not just at the response line, so a NUL ahead
    // of the marker counts too.
    if (QByteArrayView(reply).first(lineFeed).contains('\0'))
        return QStringLiteral("a binary reply");
    return {};
}

// An empty result stands for a missing marker, a missing line feed and an empty word alike;
// callers that compare it with known words find no match in all three cases.
QString ReadSiteAction(const QByteArray &reply)
{
    const qsizetype marker = reply.indexOf(kActionMarker);
    if (marker < 0)
        return {};
    const qsizetype begin = marker + kActionMarker.size();
    const qsizetype lineFeed = reply.indexOf('\n', begin);
    if (lineFeed < 0)
        return {};
    return trimmedText(QString::fromUtf8(reply.mid(begin, lineFeed + 1 - begin)));
}

QByteArray ExtractSection(const QByteArray &text, const QByteArray &start, const QByteArray &end)
{
    return extractSectionView(text, start, end).toByteArray();
}

// Both markers are searched from the beginning of the text, so an end marker that first appears
// ahead of the start marker makes the result empty even if another one follows. The view is valid
// only as long as the bytes of `text` are.
QByteArrayView extractSectionView(QByteArrayView text, QByteArrayView start, QByteArrayView end)
{
    const qsizetype startAt = text.indexOf(start);
    const qsizetype endAt = text.indexOf(end);
    if (startAt < 0 || endAt < 0 || startAt > endAt)
        return {};
    // In "xS|ab|E" with the markers "S|" and "|E", startAt is 1, begin is 3 and endAt is 5, which
    // leaves "ab".
    const qsizetype begin = startAt + start.size();
    // Start and end may overlap ("A|B" searched as "A|" and "|B"): nothing lies between.
    if (endAt < begin)
        return {};
    return trimmedView(text.sliced(begin, endAt - begin));
}

QStringList SplitFields(const QString &text, QChar separator)
{
    // split would return the whole text as one piece here; the empty list lets a caller tell a
    // text without separators from one that has them.
    if (!text.contains(separator))
        return {};
    return text.split(separator);
}

QStringList sectionLines(const QByteArray &section)
{
    QStringList lines;
    SectionLineReader reader(section);
    for (QString line; reader.next(&line);)
        lines.append(line);
    return lines;
}

// Continues at m_at, which stands at the start of the next line. "a\r\nb\n\nc" yields a, b, an
// empty line and c. A line ending at the very end of the section adds no empty line, since m_at
// has then reached the size.
bool SectionLineReader::next(QString *line)
{
    const qsizetype size = m_section.size();
    if (m_at >= size)
        return false;
    qsizetype end = m_at;
    while (end < size && m_section[end] != '\r' && m_section[end] != '\n')
        ++end;
    *line = QString::fromUtf8(m_section.sliced(m_at, end - m_at));
    // Checking the carriage return first makes "\r\n" one ending, while "\n\r" counts as two.
    if (end < size && m_section[end] == '\r')
        ++end;
    if (end < size && m_section[end] == '\n')
        ++end;
    m_at = end;
    return true;
}

std::optional<qint32> strictWholeNumber(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?[0-9]+)\\s*$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = match.captured(1).toLongLong(&ok);
    // The detour through 64 bits lets the range be checked before narrowing: 2147483648 converts
    // but is refused here, and a number too long even for 64 bits leaves ok false.
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

// The result does not tell a 0 that was sent from a text that could not be read; strictWholeNumber
// does.
qint32 lenientWholeNumber(const QString &text)
{
    return strictWholeNumber(text).value_or(0);
}

std::optional<double> parseSiteDecimal(const QString &text, const QLocale &locale)
{
    QLocale reader = locale;
    reader.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = reader.toDouble(trimmedText(text), &ok);
    // Infinity and NaN are refused even when the conversion reports success.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int expandTwoDigitYear(int year, const QDate &today)
{
    // Starts in the current century and moves by one if needed, so the result lies from 50 years
    // back to 49 ahead. In 2024 that is 1974 to 2073: 73 stays 2073, 74 becomes 2074 and then
    // 1974. In 2060, 5 becomes 2005 and then 2105.
    int full = today.year() / 100 * 100 + year;
    if (full < today.year() - 50)
        full += 100;
    else if (full > today.year() + 49)
        full -= 100;
    return full;
}

namespace {

struct Token
{
    QString text;
    bool number = false;
};

// Separators only end a run and are dropped, and a change between digits and letters also starts a
// new token: "12.Mar 2024 5pm" gives 12, Mar, 2024, 5 and pm.
QList<Token> tokens(const QString &text)
{
    QList<Token> result;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isDigit()) {
            qsizetype j = i;
            while (j < text.size() && text[j].isDigit())
                ++j;
            result.append({text.mid(i, j - i), true});
            i = j;
        } else if (text[i].isLetter()) {
            qsizetype j = i;
            while (j < text.size() && text[j].isLetter())
                ++j;
            result.append({text.mid(i, j - i), false});
            i = j;
        } else {
            ++i;
        }
    }
    return result;
}

// The order of day ('d'), month ('M') and year ('y') in the locale's short date format.
QString dateOrder(const QLocale &locale)
{
    // Only the first appearance of each letter outside quotes counts, so "yyyy-MM-dd" gives "yMd"
    // and the letters of quoted words are ignored. A format that lacks one of the three falls back
    // to "dMy".
    QString order;
    bool quoted = false;
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'))
                 && !order.contains(c))
            order.append(c);
    }
    return order.size() == 3 ? order : QStringLiteral("dMy");
}

// Tries the given locale before the C locale, so English month names are understood as well. Dots
// and case are ignored on both sides. An unknown name gives 0, which makes the date invalid in
// parse.
int monthFromName(const QString &name, const QLocale &locale)
{
    auto clean = [](QString text) { return text.remove(QLatin1Char('.')).toCaseFolded(); };
    const QString wanted = clean(name);
    for (const QLocale &l : {locale, QLocale::c()})
        for (int month = 1; month <= 12; ++month)
            for (auto format : {QLocale::LongFormat, QLocale::ShortFormat})
                if (clean(l.monthName(month, format)) == wanted || clean(l.standaloneMonthName(month, format)) == wanted)
                    return month;
    return 0;
}

struct Parsed
{
    QDate date;
    std::optional<QTime> time;
};

std::optional<Parsed> parse(const QString &text, const QLocale &locale, const QDate &today)
{
    const QList<Token> parts = tokens(text);
    if (parts.size() < 3)
        return std::nullopt;
    const QString order = dateOrder(locale);
    int day = 0, month = 0, year = -1;
    // dateOrder returns three different letters, so day, month and year are each set once and the
    // starting values do not survive a completed loop.
    for (int i = 0; i < 3; ++i) {
        const Token &token = parts[i];
        const QChar what = order[i];
        if (what == QLatin1Char('M') && !token.number) {
            month = monthFromName(token.text, locale);
            continue;
        }
        if (!token.number || token.text.size() > 4)
            return std::nullopt;
        const int value = token.text.toInt();
        if (what == QLatin1Char('d'))
            day = value;
        else if (what == QLatin1Char('M'))
            month = value;
        else
            year = token.text.size() <= 2 ? expandTwoDigitYear(value, today) : value;
    }
    // This check also catches a month of 0 and days such as 31 in a short month.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    Parsed result{date, std::nullopt};
    if (parts.size() == 3)
        return result;

    QList<int> numbers;
    qsizetype i = 3;
    // Takes hours, minutes, seconds and milliseconds at most; a fifth number is left over and
    // refused below.
    for (; i < parts.size() && parts[i].number && numbers.size() < 4; ++i) {
        if (parts[i].text.size() > 3)
            return std::nullopt;
        numbers.append(parts[i].text.toInt());
    }
    if (numbers.size() < 2)
        return std::nullopt;
    int hour = numbers[0];
    if (i < parts.size()) {
        const QString marker = parts[i].text.toCaseFolded();
        const bool am = marker == locale.amText().toCaseFolded() || marker == QLatin1String("am");
        const bool pm = marker == locale.pmText().toCaseFolded() || marker == QLatin1String("pm");
        if ((!am && !pm) || hour < 1 || hour > 12)
            return std::nullopt;
        // The remainder turns 12 into 0 first: 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes
        // 15.
        hour = hour % 12 + (pm ? 12 : 0);
        ++i;
    }
    // A leftover token, such as a word after the AM/PM marker, refuses the whole text rather than
    // being ignored.
    if (i != parts.size())
        return std::nullopt;
    const QTime time(hour, numbers[1], numbers.value(2, 0), numbers.value(3, 0));
    if (!time.isValid())
        return std::nullopt;
    result.time = time;
    return result;
}

} // namespace

std::optional<QDateTime> parseSiteDateTime(const QString &text, const QLocale &locale, const QDate &today)
{
    const auto parsed = parse(text, locale, today);
    if (!parsed)
        return std::nullopt;
    // A date without a time is read as midnight, in local time.
    return QDateTime(parsed->date, parsed->time.value_or(QTime(0, 0)));
}

std::optional<QDate> parseSiteDate(const QString &text, const QLocale &locale, const QDate &today)
{
    const auto parsed = parse(text, locale, today);
    // A text that also carries a time is refused, not shortened to its date.
    if (!parsed || parsed->time)
        return std::nullopt;
    return parsed->date;
}

} // namespace sw::sync

#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace sw::sync {

class SessionLog;

// The reply envelope of the cart script and the conversions of the values it sends.
// Replies are kept as the bytes received; the markers are ASCII and texts are read as
// UTF-8 (a byte that is not UTF-8 reads as U+FFFD and never stops the reading).

// Removes blanks and control characters (everything up to U+0020) at both ends.
QString trimmedText(const QString &text);
QByteArray trimmedBytes(const QByteArray &bytes);

// Logs the reply's response line: "No response received from shopwarden.cgi!" when the
// reply carries no "OrvaneResponse:", "NULL" when no line feed follows it, else each
// message of the line (separated by "::") as its own "Orvane" row.
void LogSiteResponse(const QByteArray &reply, SessionLog &log);

// Why `reply`, received with HTTP status `statusCode` (0: unknown), is not an answer of
// the cart script, or empty when it is one. An answer has a 2xx status, a response line
// ("OrvaneResponse:" and a line feed) and no NUL byte before the end of that line.
QString notScriptReply(const QByteArray &reply, int statusCode);

// The word after the first "OrvaneAction:" up to its line feed, trimmed; empty when
// there is no such marker or no line feed follows it.
QString ReadSiteAction(const QByteArray &reply);

// The text between the first `start` and the first `end`, trimmed; empty when either
// is missing or the first `start` lies after the first `end`.
QByteArray ExtractSection(const QByteArray &text, const QByteArray &start, const QByteArray &end);
// ExtractSection without the copy: a view into `text`.
QByteArrayView extractSectionView(QByteArrayView text, QByteArrayView start, QByteArrayView end);

// The pieces between separators, the last piece included (it may be empty); an empty
// list when the separator does not occur at all. Pieces are not trimmed.
QStringList SplitFields(const QString &text, QChar separator);

// The lines of a section: a line ends at a carriage return, a line feed or both.
QStringList sectionLines(const QByteArray &section);

// sectionLines one line at a time, without holding the whole list: `section` must
// outlive the reader.
class SectionLineReader
{
public:
    explicit SectionLineReader(QByteArrayView section) : m_section(section) {}
    // The next line, decoded from UTF-8; false after the last one.
    bool next(QString *line);

private:
    QByteArrayView m_section;
    qsizetype m_at = 0;
};

// Whole numbers as the site sends them: optional blanks, an optional sign, decimal
// digits, within the 32-bit range of the tables' Long fields.
std::optional<qint32> strictWholeNumber(const QString &text);
// As above, 0 when the text is not a whole number.
qint32 lenientWholeNumber(const QString &text);

// A decimal number in `locale`'s decimal separator; group separators are refused,
// because "1,234" in a locale whose decimal separator is "," is one and a quarter.
std::optional<double> parseSiteDecimal(const QString &text, const QLocale &locale);

// A date in `locale`'s short date format (day, month and year in that format's order,
// any separators; the month may also be written as a name), optionally followed by a
// time as hours and minutes with optional seconds and an optional AM/PM marker. A
// two-digit year is read within fifty years of `today` (24 is 2024, not 1924).
std::optional<QDateTime> parseSiteDateTime(const QString &text, const QLocale &locale,
                                           const QDate &today = QDate::currentDate());
std::optional<QDate> parseSiteDate(const QString &text, const QLocale &locale,
                                   const QDate &today = QDate::currentDate());

// The year a two-digit year stands for: the one within fifty years of `today`.
int expandTwoDigitYear(int year, const QDate &today);

} // namespace sw::sync

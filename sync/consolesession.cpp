/*
 * Prints the session's log rows to standard output and its messages to standard error, which lets
 * a caller separate the two streams. Messages pass through oneLine() first, so each takes one
 * line.
 */
#include "sync/consolesession.h"

#include "sync/eventlog.h"

#include <QRegularExpression>

namespace sw::sync {

namespace {

// Flushes after every line so that a program reading through a pipe sees it at once.
void writeLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

QString oneLine(const QString &text)
{
    // CR LF stands first in the pattern, so the pair becomes one "\n" and not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return QString(text).replace(breaks, QStringLiteral("\\n"));
}

void ConsolePrompts::notice(const QString &text) { writeLine(stderr, oneLine(text)); }

bool ConsolePrompts::question(const QString &text)
{
    writeLine(stderr, oneLine(text));
    return false;
}

void ConsolePrompts::warning(const QString &text) { writeLine(stderr, oneLine(text)); }

void ConsolePrompts::error(const QString &text) { writeLine(stderr, oneLine(text)); }

void ConsoleFrontEnd::addLogRow(const LogRow &row)
{
    writeLine(stdout, row.type + QLatin1Char('\t') + oneLine(row.message));
}

} // namespace sw::sync

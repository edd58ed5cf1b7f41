/*
 * Checks the fields of a letter and turns them into the bytes of a mail message. The calls have an
 * order: messageProblem must have returned empty text for the same fields before composeMessage
 * runs, because composeMessage uses both parsed mailboxes without testing them. It brings the body
 * to UTF-8 with CR LF line ends, chooses a transfer encoding by looking at those bytes, and then
 * writes headers and body. Header text outside printable ASCII becomes encoded words. Nothing is
 * shared between calls, but every message gets a new random Message-ID, so composing a letter
 * twice gives different bytes.
 */
#include "mail/mailmessage.h"

#include "mail/lettertext.h"

#include <QLocale>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

namespace sw::mail {

namespace {

// Limits of the mail standards, counted without the CR LF; the one for quoted-printable includes
// the "=" of a soft line break.
constexpr int kMaxEncodedWord = 75;
constexpr int kMaxQpLine = 76;
constexpr int kMaxPlainLine = 998;

// Accepts 0x21 to 0x7e less the characters with a meaning of their own in an address header. As
// nothing outside ASCII passes, toLatin1 on a checked address loses nothing.
bool isAddressChar(QChar c)
{
    const char16_t u = c.unicode();
    return u > 0x20 && u < 0x7f && u != u'<' && u != u'>' && u != u'(' && u != u')' && u != u',' && u != u';'
        && u != u':' && u != u'\\' && u != u'"' && u != u'[' && u != u']';
}

bool isAddress(const QString &text)
{
    // Position -1 (no "@") and 0 (nothing before it) are refused together; the other two tests
    // demand a single "@" with something after it.
    const qsizetype at = text.indexOf(u'@');
    if (at <= 0 || at != text.lastIndexOf(u'@') || at == text.size() - 1)
        return false;
    return std::all_of(text.begin(), text.end(), isAddressChar);
}

bool isPrintableAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// A display name as a header shows it: plain words as they are, quoted when they hold
// special characters, an encoded word when outside ASCII.
QByteArray displayName(const QString &name)
{
    if (!isPrintableAscii(name))
        return encodeHeaderText(name);
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return specials.contains(c); }))
        return name.toLatin1();
    QString quoted = name;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled too. A name a"b becomes "a\"b".
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray mailboxHeader(const Mailbox &box)
{
    if (box.name.isEmpty())
        return box.address.toLatin1();
    return displayName(box.name) + " <" + box.address.toLatin1() + '>';
}

// The C locale gives the English day and month names a mail header needs, whatever language the
// user has set.
QByteArray dateHeader(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    // The sign is written separately because division and remainder of a negative offset would
    // both be negative. An offset of -12600 seconds is -210 minutes: 210 / 60 is 3 and 210 % 60 is
    // 30, giving "-0330".
    const int magnitude = std::abs(offset);
    return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1()
        + (offset < 0 ? '-' : '+') + QByteArray::number(magnitude / 60).rightJustified(2, '0')
        + QByteArray::number(magnitude % 60).rightJustified(2, '0');
}

// Tells whether the body can travel as 7bit. It expects CR LF line ends: a CR or LF standing alone
// counts as a control character and fails. A line of 998 characters passes, one of 999 does not;
// an empty body is plain.
bool isPlainBody(const QByteArray &crlfBody)
{
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < crlfBody.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(crlfBody[i]);
        if (c == '\r' && i + 1 < crlfBody.size() && crlfBody[i + 1] == '\n') {
            ++i;
            lineLength = 0;
            continue;
        }
        if (c >= 0x7f || (c < 0x20 && c != '\t'))
            return false;
        if (++lineLength > kMaxPlainLine)
            return false;
    }
    return true;
}

} // namespace

std::optional<Mailbox> parseMailbox(const QString &text)
{
    const QString trimmed = text.trimmed();
    Mailbox box;
    // The last "<" opens the address, so a display name may itself contain one. Without any "<"
    // the whole text is taken as the address.
    const qsizetype open = trimmed.lastIndexOf(u'<');
    if (open >= 0) {
        if (!trimmed.endsWith(u'>'))
            return std::nullopt;
        box.address = trimmed.mid(open + 1, trimmed.size() - open - 2).trimmed();
        QString name = trimmed.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
            name = name.mid(1, name.size() - 2);
            name.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        }
        box.name = name;
    } else {
        box.address = trimmed;
    }
    // Only the name needs the line break test, since isAddressChar already refuses CR and LF.
    if (!isAddress(box.address) || hasLineBreak(box.name))
        return std::nullopt;
    return box;
}

// Returns the sentence for the first problem found, or empty text when the letter can be composed.
QString messageProblem(const MessageFields &fields)
{
    const struct
    {
        const char *label;
        const QString &value;
    } headers[] = {{"From", fields.from}, {"To", fields.to}, {"Subject", fields.subject}};
    // Tested on the raw text before parseMailbox, which trims and so would not notice a break at
    // the end. The To is simplified in the sentence because it may be the field holding the break.
    for (const auto &header : headers) {
        if (hasLineBreak(header.value))
            return QStringLiteral("The letter to %1 cannot be sent: its %2 holds a line break. "
                                  "Edit the letter and write the %2 on one line.")
                .arg(fields.to.simplified(), QString::fromLatin1(header.label));
    }
    if (!parseMailbox(fields.from))
        return QStringLiteral("The letter to %1 cannot be sent: its From \"%2\" is not an e-mail address.")
            .arg(fields.to, fields.from);
    if (!parseMailbox(fields.to))
        return QStringLiteral("The letter \"%1\" cannot be sent: its To \"%2\" is not an e-mail address.")
            .arg(fields.subject, fields.to);
    return {};
}

QByteArray normalisedBody(const QString &body)
{
    QByteArray text = body.toUtf8();
    // CR LF must be reduced before single CRs, or each pair would turn into two line ends. Text
    // with CR LF, CR and LF mixed comes out with CR LF throughout; an empty body stays empty.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    if (!text.isEmpty() && !text.endsWith('\n'))
        text.append('\n');
    text.replace("\n", "\r\n");
    return text;
}

QByteArray encodeHeaderText(const QString &text)
{
    if (isPrintableAscii(text))
        return text.toLatin1();
    // Whole characters per word, so no word ends inside a UTF-8 sequence; 45 bytes make
    // 60 base64 characters, which with "=?UTF-8?B?" and "?=" stays within 75.
    constexpr qsizetype kBytesPerWord = 45;
    // The 12 is the "=?UTF-8?B?" and "?=" around the base64 text. 45 bytes give 60 + 12 = 72; 48
    // would give 76, one too many.
    static_assert(12 + (kBytesPerWord + 2) / 3 * 4 <= kMaxEncodedWord);
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one step, as either half converted alone would not give
        // valid UTF-8 for the character.
        const qsizetype step = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = text.mid(i, step).toUtf8();
        // A piece has at most 4 bytes, so the chunk written here is never empty. With 23 letters
        // of 2 bytes, 22 (44 bytes) fill the first word and the last goes into a second.
        if (chunk.size() + piece.size() > kBytesPerWord) {
            words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
            chunk.clear();
        }
        chunk += piece;
        i += step;
    }
    if (!chunk.isEmpty())
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    // The blank after CR LF makes the next line a continuation of the same header; readers drop
    // the space between neighbouring encoded words, so the text joins up again.
    return words.join("\r\n ");
}

QByteArray quotedPrintable(const QByteArray &crlfText)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(crlfText.size() * 3 / 2);
    const QList<QByteArray> lines = crlfText.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        if (line.endsWith('\r'))
            line.chop(1);
        // Text that ends with a line end splits into one empty piece more; writing it would add a
        // blank line.
        if (n == lines.size() - 1 && line.isEmpty())
            break; // after the last line end
        qsizetype width = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            // A blank or tab at the end of a line is encoded, because mail systems may strip it on
            // the way.
            const bool last = i == line.size() - 1;
            QByteArray token;
            // A dot opening a line is encoded too, so no line of the data can look like
            // its end whatever the transport does.
            const bool plain = (c >= 33 && c <= 126 && c != '=' && !(c == '.' && i == 0))
                || ((c == ' ' || c == '\t') && !last);
            if (plain)
                token = QByteArray(1, char(c));
            else
                token = QByteArray("=") + hex[c >> 4] + hex[c & 15];
            // Leaves one column for the "=" of the soft break. A 3-character token still fits at
            // width 72 (75 in all), but at 73 it moves to the next line. Tokens are added whole,
            // so an escape such as "=C3" is not cut in two.
            if (width + token.size() > kMaxQpLine - 1) {
                out += "=\r\n";
                width = 0;
            }
            out += token;
            width += token.size();
        }
        out += "\r\n";
    }
    return out;
}

QByteArray composeMessage(const MessageFields &fields, const QDateTime &date)
{
    // Dereferencing an empty result is undefined behaviour, hence the need for messageProblem
    // beforehand.
    const Mailbox from = *parseMailbox(fields.from);
    const Mailbox to = *parseMailbox(fields.to);
    const QByteArray body = normalisedBody(fields.body);
    // Decided once and used twice: the encoding named in the header must be the one the body is
    // written in.
    const bool plain = isPlainBody(body);
    const QByteArray domain = from.address.section(u'@', 1).toLatin1();

    QByteArray message;
    message += "Date: " + dateHeader(date) + "\r\n";
    message += "From: " + mailboxHeader(from) + "\r\n";
    message += "To: " + mailboxHeader(to) + "\r\n";
    message += "Subject: " + encodeHeaderText(fields.subject) + "\r\n";
    message += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain + ">\r\n";
    message += "MIME-Version: 1.0\r\n";
    // A mailing's letter ends with its unsubscribe line; mail programs then offer the
    // reader an unsubscribe button that writes to the same address.
    if (const auto address = mailingUnsubscribeAddress(fields.body))
        message += "List-Unsubscribe: " + listUnsubscribeHeader(*address).toLatin1() + "\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += QByteArray("Content-Transfer-Encoding: ") + (plain ? "7bit" : "quoted-printable") + "\r\n";
    // The empty line ends the headers, so further headers must be added above it.
    message += "\r\n";
    message += plain ? body : quotedPrintable(body);
    return message;
}

} // namespace sw::mail

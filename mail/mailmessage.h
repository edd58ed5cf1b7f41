#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace sw::mail {

// One mailbox as a letter's From or To names it: "Shop" <info@shop.test>, Shop
// <info@shop.test> or info@shop.test.
struct Mailbox
{
    QString name;    // display name, unquoted; may be empty
    QString address; // the bare address, ASCII
};

// Reads a mailbox; nullopt when the text holds no single usable address (no "@", blanks
// or control characters inside the address, characters outside ASCII in it).
std::optional<Mailbox> parseMailbox(const QString &text);

// What a letter is made of before it becomes a message.
struct MessageFields
{
    QString from;
    QString to;
    QString subject;
    QString body;
};

// Why a letter cannot be sent as written, in a sentence for the merchant; empty when it
// can. A line break inside From, To or Subject would let the text add headers of its own,
// so it is refused rather than cleaned up silently.
QString messageProblem(const MessageFields &fields);

// The message as it travels: Date, From, To, Subject, Message-ID, MIME-Version, for a
// mailing's letter List-Unsubscribe, and a plain-text UTF-8 body. Header texts outside ASCII are encoded words; the body's line
// ends (CR LF, lone LF, lone CR) all become CR LF, and the body is sent as 7bit when it is
// plain ASCII with short lines, as quoted-printable otherwise (which every server
// accepts). The messageProblem() of `fields` must be empty.
QByteArray composeMessage(const MessageFields &fields, const QDateTime &date);

// The body with every line end as CR LF, ending with one.
QByteArray normalisedBody(const QString &body);
// An encoded word (RFC 2047, UTF-8, base64) for text outside printable ASCII, folded
// into pieces of at most 75 characters; printable ASCII text is returned unchanged.
QByteArray encodeHeaderText(const QString &text);
QByteArray quotedPrintable(const QByteArray &crlfText);

} // namespace sw::mail

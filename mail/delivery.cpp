/*
 * Copies the letters out of an open OutBox table and sends them one by one over a single SMTP
 * connection, moving each to Sent Items once it is accepted. The copies are plain values, so a run
 * does not depend on the table's cursor and finds each row again by its ID. A run checks all
 * letters, then connects, then sends and moves; a failure in the first two stages returns with
 * nothing sent, one in the last ends the loop but keeps the count.
 */
#include "mail/delivery.h"

#include "mail/mailmessage.h"
#include "store/dataset/dataset.h"

#include <QDateTime>

namespace sw::mail {

// A closed table gives an empty list and is not opened here. An open one has its cursor moved by
// the walk.
QList<OutBoxLetter> lettersShownIn(store::Table &outbox)
{
    QList<OutBoxLetter> letters;
    if (!outbox.isActive())
        return letters;
    for (bool more = outbox.first(); more && !outbox.eof(); more = outbox.next()) {
        OutBoxLetter item;
        item.id = outbox.fieldByName(QStringLiteral("ID"))->asInteger();
        item.letter.date = outbox.fieldByName(QStringLiteral("IDATE"))->asDateTime();
        item.letter.type = outbox.fieldByName(QStringLiteral("TYPE"))->asString();
        item.letter.subject = outbox.fieldByName(QStringLiteral("SUBJECT"))->asString();
        item.letter.to = outbox.fieldByName(QStringLiteral("TO"))->asString();
        item.letter.from = outbox.fieldByName(QStringLiteral("FROM"))->asString();
        item.letter.body = outbox.fieldByName(QStringLiteral("BODY"))->asString();
        letters.append(item);
    }
    outbox.first();
    return letters;
}

OutBoxDelivery::OutBoxDelivery(const QString &folder, const SmtpAccount &account, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_account(account)
{
    connect(&m_client, &SmtpClient::trail, this, [this](SmtpClient::Direction, const QString &line) { emit trail(line); });
}

OutBoxDelivery::Result OutBoxDelivery::run(const QList<OutBoxLetter> &letters)
{
    Result result;
    QList<MessageFields> fields;
    for (const OutBoxLetter &item : letters) {
        const MessageFields message{item.letter.from, item.letter.to, item.letter.subject, item.letter.body};
        const QString problem = messageProblem(message);
        if (!problem.isEmpty())
            return {Outcome::LetterInvalid, 0, problem, {}};
        // Appended in step with `letters`, so index i means the same letter in both lists during
        // sending.
        fields.append(message);
    }
    emit progress(0, int(letters.size()));
    try {
        m_client.connectTo(m_account);
    } catch (const SmtpError &e) {
        emit trail(e.text());
        return {Outcome::ConnectionFailed, 0, QString::fromLatin1(kConnectionErrorMessage), e.text()};
    }
    for (qsizetype i = 0; i < letters.size(); ++i) {
        try {
            // Dereferenced without a test: this relies on messageProblem having passed the same
            // fields above.
            const Mailbox from = *parseMailbox(fields[i].from);
            const Mailbox to = *parseMailbox(fields[i].to);
            m_client.send({from.address, to.address, composeMessage(fields[i], QDateTime::currentDateTime())});
        } catch (const SmtpError &e) {
            // The old count is read before `result` is overwritten. If the third of five letters
            // is refused, `sent` stays 2 and the last two are not tried.
            result = {Outcome::Stopped, result.sent,
                      QStringLiteral("The letter to %1 was not sent: %2").arg(letters[i].letter.to, e.text()), {}};
            break;
        }
        try {
            // A letter already gone from the OutBox (deleted meanwhile) has nothing to move.
            moveToSentItems(m_folder, letters[i].id);
        } catch (const std::exception &e) {
            result = {Outcome::Stopped, result.sent,
                      QStringLiteral("The letter to %1 was sent but could not be moved to Sent Items; it stays in "
                                     "the OutBox: %2")
                          .arg(letters[i].letter.to, QString::fromUtf8(e.what())), {}};
            break;
        }
        // Reached only after both steps, so a letter that was accepted but could not be moved is
        // not counted.
        ++result.sent;
        emit progress(result.sent, int(letters.size()));
    }
    // Both breaks lead here, so a stopped run also closes the connection.
    m_client.disconnect();
    return result;
}

} // namespace sw::mail

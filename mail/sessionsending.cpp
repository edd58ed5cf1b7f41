/*
 * Delivers the waiting letters without a window and turns the outcome into an exit code. The
 * letters are first read into a list and the table is closed; OutBoxDelivery then works through
 * that list while the protocol lines go to `trail`. A failure to read the OutBox ends the run
 * before any connection is made.
 */
#include "mail/sessionsending.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "mail/delivery.h"
#include "store/dataset/dataset.h"

namespace sw::mail {

int sendOutBoxFromCommandLine(const QString &dataFolder, const Settings &settings, Prompts &prompts, std::FILE *trail)
{
    QList<OutBoxLetter> letters;
    try {
        store::Table outbox;
        outbox.setDatabaseName(dataFolder);
        outbox.setTableName(QString::fromLatin1(kOutBoxTable));
        // ID leads the index, so the list is read in ID order.
        outbox.setIndexFieldNames(QStringLiteral("ID;IDATE;TYPE"));
        outbox.open();
        letters = lettersShownIn(outbox);
        outbox.close();
    } catch (const std::exception &e) {
        prompts.error(QString::fromUtf8(e.what()));
        return MailStopped;
    }
    OutBoxDelivery delivery(dataFolder, SmtpAccount::fromSettings(settings));
    QObject::connect(&delivery.client(), &SmtpClient::trail, &delivery,
                     [trail](SmtpClient::Direction direction, const QString &line) {
                         const char *label = direction == SmtpClient::Direction::Sent       ? "Sent"
                                             : direction == SmtpClient::Direction::Received ? "Received"
                                                                                             : "Info";
                         std::fprintf(trail, "%s\t%s\n", label, line.toUtf8().constData());
                         // Flushed after each line, so a reader of the trail can follow the
                         // session while it runs and an aborted run keeps what was written.
                         std::fflush(trail);
                     });
    const OutBoxDelivery::Result result = delivery.run(letters);
    std::fprintf(trail, "Info\t%d of %d letters sent\n", result.sent, int(letters.size()));
    std::fflush(trail);
    switch (result.outcome) {
    case OutBoxDelivery::Outcome::AllSent:
        return MessagesSent;
    case OutBoxDelivery::Outcome::ConnectionFailed:
        prompts.error(result.error + QStringLiteral(" (") + result.reason + u')');
        return MailConnectionFailed;
    case OutBoxDelivery::Outcome::LetterInvalid:
        prompts.error(result.error);
        return MailLetterInvalid;
    case OutBoxDelivery::Outcome::Stopped:
        prompts.error(result.error);
        return MailStopped;
    }
    // Reached only by an outcome the switch doesn't name, which is then reported as a stop and not
    // as success.
    return MailStopped;
}

} // namespace sw::mail

/*
 * Sends one letter to each address of a list over a single SMTP connection, always working on the
 * first entry. An address leaves the list when its message has been sent or refused for good, so
 * what remains is the work still to do. run() blocks its caller but processes events between
 * addresses and during pauses, which is how requestAbort() gets through. The abort flag and the
 * pointer to the current pause loop are shared between those methods.
 */
#include "mail/bulkmail.h"

#include "mail/mailmessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace sw::mail {

BulkMailer::BulkMailer(QObject *parent)
    : QObject(parent)
{
    connect(&m_client, &SmtpClient::trail, this, [this](SmtpClient::Direction, const QString &line) { emit trail(line); });
}

BulkMailer::~BulkMailer() = default;

void BulkMailer::setAddresses(const QStringList &addresses)
{
    m_addresses = addresses;
    emit addressesChanged();
}

bool BulkMailer::canSend() const
{
    return !from.isEmpty() && !subject.isEmpty() && !m_addresses.isEmpty() && !text.isEmpty();
}

bool BulkMailer::loadList(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The list %1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    QStringList addresses;
    // Files with CRLF line ends work too, since trimming removes the leftover CR: "a\r\n\r\nb"
    // splits into "a\r", "\r" and "b" and gives two addresses.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QString address = QString::fromUtf8(line).trimmed();
        if (!address.isEmpty())
            addresses << address;
    }
    // Set before setAddresses(), whose signal may lead a receiver to ask for listFile(). A file
    // that cannot be opened leaves the old list and name in place.
    m_listFile = path;
    setAddresses(addresses);
    return true;
}

QString BulkMailer::refusedFileFor(const QString &listFile)
{
    return listFile + QStringLiteral(".refused");
}

void BulkMailer::requestAbort()
{
    m_abort = true;
    // The pointer is set only during a pause; quitting the loop ends the wait at once instead of
    // after up to 15 seconds.
    if (m_pauseLoop)
        m_pauseLoop->quit();
}

bool BulkMailer::pause(int milliseconds)
{
    QEventLoop loop;
    // The loop is the timer's context object, so after an early quit the pending shot is dropped
    // along with it.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    m_pauseLoop = &loop;
    loop.exec();
    m_pauseLoop = nullptr;
    return !m_abort;
}

void BulkMailer::refuseFirst(const QString &reply)
{
    // Needs a non-empty list; run() calls this only for the address it is working on.
    const QString address = m_addresses.takeFirst();
    m_refused.append({address, reply});
    if (!m_listFile.isEmpty()) {
        // Kept beside the list so the merchant can clean the list up later; a failed
        // write loses nothing the window does not show.
        QFile file(refusedFileFor(m_listFile));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(address.toUtf8() + '\t' + reply.simplified().toUtf8() + '\n');
    }
    emit addressesChanged();
    emit refusedChanged();
}

BulkMailer::Result BulkMailer::run()
{
    Result result;
    // Checks the parts common to all messages, with a placeholder as the recipient; the real
    // addresses are checked one by one in the loop. The placeholder is taken out of the error text
    // again.
    QString problem = messageProblem({from, QStringLiteral("list@example.invalid"), subject, text});
    if (!problem.isEmpty())
        return {Outcome::Invalid, 0, problem.replace(QStringLiteral("The letter to list@example.invalid"),
                                                     QStringLiteral("The letter"))};
    const Mailbox sender = *parseMailbox(from);
    m_running = true;
    m_abort = false;
    // Taken once, because the list shrinks as the run goes on.
    const int total = int(m_addresses.size());
    int done = 0;
    emit progress(0, total);
    try {
        m_client.connectTo(m_account);
    } catch (const SmtpError &e) {
        emit trail(e.text());
        m_running = false;
        return {Outcome::ConnectionFailed, 0, QString::fromLatin1(kBulkConnectionErrorMessage)};
    }

    while (!m_addresses.isEmpty()) {
        QCoreApplication::processEvents();
        if (m_abort) {
            result.outcome = Outcome::Aborted;
            break;
        }
        const QString address = m_addresses.first();
        if (!parseMailbox(address)) {
            refuseFirst(QStringLiteral("not an e-mail address"));
            emit progress(++done, total);
            continue;
        }
        bool next = false;
        // With the default pauses an address gets four tries: attempts 0, 1 and 2 are followed by
        // 2, 5 and 15 seconds of waiting, and a temporary failure of attempt 3 gives Deferred.
        // With no pauses set, the first one does.
        for (int attempt = 0; !next; ++attempt) {
            try {
                m_client.send({sender.address, parseMailbox(address)->address,
                               composeMessage({from, address, subject, text}, QDateTime::currentDateTime())});
                // Only after send() has returned, so an address whose sending failed is still
                // first in the list.
                m_addresses.removeFirst();
                ++result.sent;
                emit addressesChanged();
                next = true;
            } catch (const SmtpError &e) {
                if (e.kind() == SmtpError::Kind::Permanent) {
                    refuseFirst(e.text());
                    next = true;
                } else if (attempt < m_pauses.size()) {
                    emit trail(QStringLiteral("%1 not accepted for now (%2); trying again").arg(address, e.text()));
                    if (!pause(m_pauses[attempt])) {
                        result.outcome = Outcome::Aborted;
                        break;
                    }
                } else {
                    result.outcome = Outcome::Deferred;
                    result.error = QStringLiteral("The mail server did not accept %1 for now: %2\n\nThe address stays "
                                                  "first in the list; send again later to go on from there.")
                                       .arg(address, e.text());
                    break;
                }
            }
        }
        // `next` is still false only after an abort or a deferral; the outcome is already set, and
        // the address is not counted as done.
        if (!next)
            break;
        emit progress(++done, total);
    }
    m_client.disconnect();
    m_running = false;
    return result;
}

} // namespace sw::mail

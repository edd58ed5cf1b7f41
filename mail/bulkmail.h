#pragma once

#include "mail/smtpclient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QEventLoop;

namespace sw::mail {

inline constexpr char kBulkConnectionErrorMessage[] =
    "Error in Internet connection, be sure you are signed on and your settings are correct.";

// An address the server will never accept, with the server's reply.
struct RefusedAddress
{
    QString address;
    QString reply;
};

// Bulk Mail without its window: one letter (From, Subject, text) to every address of a
// list, one message per address, over one connection. The list always holds exactly the
// addresses not yet dealt with, so a run that was aborted or stopped continues where it
// ended. A temporary refusal (4xx, or the connection dropped) is tried again a few times
// after growing pauses; an address the server refuses for good (5xx) moves to the
// Refused list, with the server's reply, and the run goes on with the next. Nothing is
// written into the OutBox or Sent Items.
class BulkMailer : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Finished,         // the list is empty
        Aborted,          // the merchant asked to stop; the rest stays in the list
        Invalid,          // From or Subject cannot be sent as written; nothing sent
        ConnectionFailed, // no connection; nothing sent
        Deferred,         // the first address kept being refused for now; it stays first
    };
    struct Result
    {
        Outcome outcome = Outcome::Finished;
        int sent = 0;
        QString error;
    };

    explicit BulkMailer(QObject *parent = nullptr);
    ~BulkMailer() override;

    void setAccount(const SmtpAccount &account) { m_account = account; }

    QString from;
    QString subject;
    QString text;

    const QStringList &addresses() const { return m_addresses; }
    void setAddresses(const QStringList &addresses);
    const QList<RefusedAddress> &refused() const { return m_refused; }

    // "Send Messages Now": From, Subject, text and at least one address.
    bool canSend() const;

    // Replaces the list with the file's lines, one address per line (blank lines and
    // blanks around an address are dropped). False, with `error`, when it cannot be read.
    bool loadList(const QString &path, QString *error);
    QString listFile() const { return m_listFile; }
    // Where the refused addresses of a list are kept: beside it, with ".refused" added.
    // Each line is the address, a tab and the server's reply.
    static QString refusedFileFor(const QString &listFile);

    // The pauses before each new try of a temporary refusal, in milliseconds.
    void setRetryPauses(const QList<int> &pauses) { m_pauses = pauses; }

    Result run();
    bool isRunning() const { return m_running; }
    // Stops the run before the next address (or during a pause).
    void requestAbort();

    SmtpClient &client() { return m_client; }

signals:
    void trail(const QString &line);
    void progress(int done, int total);
    void addressesChanged();
    void refusedChanged();

private:
    void refuseFirst(const QString &reply);
    bool pause(int milliseconds);

    SmtpAccount m_account;
    SmtpClient m_client;
    QStringList m_addresses;
    QList<RefusedAddress> m_refused;
    QString m_listFile;
    QList<int> m_pauses{2000, 5000, 15000};
    bool m_running = false;
    bool m_abort = false;
    QEventLoop *m_pauseLoop = nullptr;
};

} // namespace sw::mail

#pragma once

#include "mail/outbox.h"
#include "mail/smtpclient.h"

#include <QList>
#include <QObject>
#include <QString>

namespace sw::store {
class Table;
}

namespace sw::mail {

inline constexpr char kConnectionErrorMessage[] =
    "Connection Error! Be sure you are signed on and your \"Net Connection Settings\" are correct.";
inline constexpr char kOutBoxEmptyMessage[] = "OutBox is empty!";

// One OutBox letter to deliver: its row's ID and what it says.
struct OutBoxLetter
{
    qint64 id = 0;
    Letter letter;
};

// The letters a table of outbox.DB shows (with its filter), in its order; the table is
// left on its first row.
QList<OutBoxLetter> lettersShownIn(store::Table &outbox);

// "Send Messages" without its window: every letter over one connection, each moved to
// Sent Items (one engine transaction) right after the server accepted it. A letter is
// therefore always in exactly one of the two tables; a failure between the server's
// acceptance and that commit can at worst send the letter once more, never lose it.
class OutBoxDelivery : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        AllSent,          // every letter was accepted and moved
        LetterInvalid,    // a letter cannot be sent as written; nothing was sent
        ConnectionFailed, // no connection; nothing was sent
        Stopped,          // the run ended at a letter the server refused (or the move failed)
    };
    struct Result
    {
        Outcome outcome = Outcome::AllSent;
        int sent = 0;
        QString error;  // the sentence for the merchant when not AllSent
        QString reason; // for ConnectionFailed: what the client or the server said
    };

    OutBoxDelivery(const QString &folder, const SmtpAccount &account, QObject *parent = nullptr);

    // Checks every letter before connecting, then sends them in order. Always disconnects.
    Result run(const QList<OutBoxLetter> &letters);

    SmtpClient &client() { return m_client; }

signals:
    // The server's latest protocol line (or the client's), for the status bar.
    void trail(const QString &line);
    void progress(int sent, int total);

private:
    QString m_folder;
    SmtpAccount m_account;
    SmtpClient m_client;
};

} // namespace sw::mail

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

namespace sw {
struct Settings;
}

namespace sw::mail {

// Where and how letters are handed over: the merchant's outgoing mail server.
struct SmtpAccount
{
    QString host;
    int port = 25;
    // The name announced in EHLO/HELO; empty keeps the client's own (the machine's name).
    QString hello;
    // Use STARTTLS when the server offers it. With a user name the password never travels
    // in clear: the connection then fails when the server offers no STARTTLS.
    bool startTls = true;
    QString user;
    QString password;
    // A file of authorities trusted besides the system's (tests point it at their own).
    QString extraAuthorities;
    // Longest wait for the connection, and for any one reply of the server.
    int connectSeconds = 30;
    int replySeconds = 120;

    static SmtpAccount fromSettings(const Settings &settings);
};

// A failed connection or a refused message. `code` is the server's reply code (0 when
// the server never answered: not reachable, connection dropped, certificate refused).
class SmtpError : public std::runtime_error
{
public:
    enum class Kind {
        Connection, // no usable connection (includes a reply code of 0)
        Temporary,  // 4xx: try again later
        Permanent,  // 5xx: this message or address will never be accepted
    };
    SmtpError(Kind kind, int code, const QString &text);
    Kind kind() const { return m_kind; }
    int code() const { return m_code; }
    // The server's reply line or a sentence saying what went wrong.
    QString text() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
    int m_code;
};

// One message as it travels: the envelope sender and recipient (bare addresses) and the
// complete content, headers and body, lines ending in CR LF.
struct Envelope
{
    QString from;
    QString recipient;
    QByteArray content;
};

// The SMTP client of mail delivery, over libcurl. One connection per run: connectTo()
// exchanges the greeting (and STARTTLS and AUTH when configured), every send() reuses
// that connection, disconnect() says QUIT. Each call blocks its caller until the server
// answered (a send returns only after the server's reply to the end of data), but the
// work runs on a thread of its own while the caller's event loop keeps running, so a
// window repaints and its buttons can be clicked meanwhile. The protocol trail arrives
// on the caller's thread through queued signals, in order, before the call returns.
// Credentials never appear in the trail.
class SmtpClient : public QObject
{
    Q_OBJECT
public:
    enum class Direction { Info, Sent, Received };
    Q_ENUM(Direction)

    explicit SmtpClient(QObject *parent = nullptr);
    ~SmtpClient() override;

    // Throws SmtpError (always of kind Connection) when the server cannot be reached or
    // refuses the greeting, TLS or the login.
    void connectTo(const SmtpAccount &account);
    // Throws SmtpError; the kind tells whether trying again later may help.
    void send(const Envelope &envelope);
    // Closes the connection; harmless when none is open.
    void disconnect();
    bool isConnected() const;

signals:
    void trail(sw::mail::SmtpClient::Direction direction, const QString &text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sw::mail

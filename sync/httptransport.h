#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace sw::sync {

// A transfer that did not end with a complete reply: no connection, host not found,
// refused, time-out, certificate refused, connection cut before the reply ended.
// what() is a sentence for the merchant that says which of these happened.
class TransportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The HTTP(S) client of the site session. post() blocks its caller until the transfer has
// ended, failed or timed out, and keeps dispatching the GUI thread's events meanwhile, so
// windows repaint; the transfer, status and header signals are emitted on the thread that
// called post(). An HTTP error status (404, 500) is a reply like any other: its body is
// delivered and post() returns normally.
//
// Fixed behaviour: Accept "text/html", no cookies, no cache, HTTP/1.1, a time-out of 120
// seconds unless changed (it counts from the last byte that moved, so a long reply that
// keeps arriving is not cut). Besides, a request as a whole may last 15 minutes unless
// changed, so a server trickling a byte now and then cannot hold the session forever,
// and a reply body larger than 256 MB unless changed is refused (its announced length
// is checked as soon as the headers arrive). The body is written to the reply file as it
// arrives and not kept in memory here. abort() stops a running request. Redirects are not followed: a 3xx reply is delivered like
// any other, so the password in the body never travels to an address the merchant did
// not enter. Certificates are checked against the system's trusted authorities plus
// those given to setCaCertificates(); with setIgnoreInvalidCertificate(true) only a
// certificate issued for another host name and an expired certificate are let through,
// every other fault (self-signed, unknown issuer, revoked, ...) still refuses the
// transfer.
class HttpTransport : public QObject
{
    Q_OBJECT
public:
    // The bytes of the reply body read from the network layer at a time.
    static constexpr qsizetype kBodyBufferBytes = 256 * 1024;

    explicit HttpTransport(QObject *parent = nullptr);
    ~HttpTransport() override;

    void setIgnoreInvalidCertificate(bool ignore);
    bool ignoreInvalidCertificate() const;
    void setUserAgent(const QString &userAgent);
    QString userAgent() const;
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const;
    // The longest a request may last from the start of post(), reply included.
    void setOverallLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds overallLimit() const;
    // The largest reply body accepted, in bytes.
    void setMaxReplyBytes(qint64 bytes);
    qint64 maxReplyBytes() const;
    // Offered only when the server asks for HTTP authentication; an empty user name
    // offers nothing.
    void setAuthentication(const QString &user, const QString &password);
    // Authorities trusted in addition to the system's.
    void setCaCertificates(const QList<QSslCertificate> &certificates);

    // Back to the idle state: drops the request headers set for the last request and
    // closes the connections kept open, so the next request connects afresh.
    void reset();

    // POSTs `body` to `url` with the given content type and writes the reply body to
    // `replyFile` (written as it arrives, and put in place of the old file once the reply
    // is complete; after a failed transfer the old file stays). Throws TransportError
    // when the transfer failed, when the reply file cannot be written, when `url` is not
    // an http or https address, and when a post() of this transport is already under
    // way. Must be called on the transport's thread, and the transport must outlive the
    // call (a transport destroyed meanwhile makes post() throw without touching it).
    void post(const QString &url, const QByteArray &body, const QString &contentType,
              const QString &replyFile);

    // The status code and reason phrase of the last reply (0 and empty before any).
    int lastStatusCode() const;

    // Stops the running post(), which then throws TransportError saying the request was
    // stopped; the old reply file stays. Does nothing when no request runs.
    void abort();
    bool running() const;

signals:
    // A piece of the reply body arrived; `totalBytes` counts the body bytes so far. The
    // piece's bytes are valid only while the signal is delivered (a direct connection):
    // they are the transport's reading buffer, reused for the next piece.
    void transfer(qint64 totalBytes, const QByteArray &chunk);
    // A step of the transfer ("Connecting to 127.0.0.1...", "HTTP/1.1 200 OK", ...).
    // `code` is the HTTP status code for the status line and 0 for every other step.
    void status(int code, const QString &description);
    // One reply header, as received.
    void header(const QString &name, const QString &value);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sw::sync

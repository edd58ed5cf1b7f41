/*
 * Sends one POST at a time through Qt's network manager and streams the reply into a file, while
 * the caller waits in a local event loop. post() keeps the loop, the reply and the failure texts
 * as locals and lends Private pointers to them, which is how abort(), the overall timer and the
 * destructor reach a running request. Signal handlers write the body and note why a transfer was
 * stopped; after the loop, post() clears the pointers and either commits the file or throws
 * TransportError. Events run meanwhile, so setters can be called mid-request; those that clear
 * Qt's caches do so only when idle.
 */
#include "sync/httptransport.h"

#include <QAuthenticator>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace sw::sync {

namespace {

// The session must not carry state from one request to the next, and a cookie set by the
// site would do exactly that; the requests also ask Qt not to consult any jar.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
};

// Qt's own error texts sometimes end with a full stop and sometimes not.
QString megabytesText(qint64 bytes)
{
    // An exact multiple is shown in megabytes: 268435456 gives "256 MB", while 1500000 gives
    // "1500000 bytes".
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Strips every trailing stop, because the callers place the text inside a sentence that brings its
// own punctuation.
QString withoutFullStop(QString text)
{
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString replyFileFailure(const QSaveFile &file)
{
    return QStringLiteral("The reply could not be written to %1: %2.")
        .arg(QDir::toNativeSeparators(file.fileName()), withoutFullStop(file.errorString()));
}

// The complete list of faults that the ignore setting forgives; post() asks this for each error,
// and one fault outside the list refuses the certificate.
bool isLetThrough(const QSslError &error)
{
    return error.error() == QSslError::HostNameMismatch
        || error.error() == QSslError::CertificateExpired;
}

// Gives a phrase that fits after a colon, without capital or full stop. Several codes share one
// phrase on purpose, and certificateRefused() relies on equal texts to merge them.
QString certificateFault(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::HostNameMismatch:
        return QStringLiteral("the certificate is not issued for this host name");
    case QSslError::CertificateExpired:
        return QStringLiteral("the certificate has expired");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("the certificate is not valid yet");
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("the certificate is self-signed");
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("the certificate is not issued by a trusted authority");
    case QSslError::CertificateRevoked:
        return QStringLiteral("the certificate has been revoked");
    case QSslError::CertificateSignatureFailed:
    case QSslError::CertificateRejected:
    case QSslError::InvalidCaCertificate:
        return QStringLiteral("the certificate's signature is not valid");
    case QSslError::NoPeerCertificate:
        return QStringLiteral("the site sent no certificate");
    default: {
        QString text = withoutFullStop(error.errorString());
        // Qt's text starts with a capital, which would look wrong mid-sentence; an empty text has
        // no first character to change.
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text;
    }
    }
}

QString certificateRefused(const QList<QSslError> &errors)
{
    QStringList faults;
    for (const QSslError &error : errors) {
        const QString fault = certificateFault(error);
        // One broken chain is often reported as several errors, for example a missing local issuer
        // and an unverifiable first certificate; both map to the same phrase, which is then named
        // once.
        if (!faults.contains(fault))
            faults << fault;
    }
    return QStringLiteral("The site's certificate was refused: %1.").arg(faults.join(u"; "));
}

// Whole seconds are shown without decimals, others with one: 120000 ms gives "120 seconds" and
// 1500 ms gives "1.5 seconds".
QString secondsText(std::chrono::milliseconds timeout)
{
    const qint64 ms = timeout.count();
    if (ms == 1000)
        return QStringLiteral("1 second");
    if (ms % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 seconds").arg(double(ms) / 1000.0, 0, 'f', 1);
}

QString durationText(std::chrono::milliseconds limit)
{
    const qint64 ms = limit.count();
    // Minutes are used from two upwards and only when exact, so the plural always fits: 900000 ms
    // gives "15 minutes", 90000 ms falls through to "90 seconds".
    if (ms >= 120000 && ms % 60000 == 0)
        return QStringLiteral("%1 minutes").arg(ms / 60000);
    return secondsText(limit);
}

// Qt turns an HTTP error status into a QNetworkReply error; those replies are complete
// answers of the site, not failed transfers.
bool isHttpStatusError(QNetworkReply *reply)
{
    // Without a status code no answer arrived, so the error is one of the transfer itself.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int error = reply->error();
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

} // namespace

// The settings, which outlast a request, and the pointers into the running post(), which do not.
struct HttpTransport::Private
{
    QNetworkAccessManager manager;
    bool ignoreInvalidCertificate = false;
    QString userAgent;
    std::chrono::milliseconds timeout{120000};
    std::chrono::milliseconds overallLimit{15 * 60 * 1000};
    qint64 maxReplyBytes = qint64(256) * 1024 * 1024;
    QString user;
    QString password;
    QList<QSslCertificate> caCertificates;
    // Stays 0 from the start of a request until its status line has been seen.
    int lastStatusCode = 0;

    // Set only while post() runs; the destructor uses them to end that call safely.
    bool running = false;
    // These point at locals of post() or at its reply, so they must be null again before post()
    // returns or throws.
    QEventLoop *loop = nullptr;
    QNetworkReply *reply = nullptr;
    bool *destroyed = nullptr;
    // Why the running request was aborted from here; empty for Qt's own time-out.
    QString *abortReason = nullptr;

    // Ends the running request with a reason for the merchant. The first reason wins, so an
    // abort() after the overall limit has struck does not replace the limit's text, and a call
    // with no request running does nothing.
    void stop(const QString &reason)
    {
        if (!reply || !abortReason || !abortReason->isEmpty())
            return;
        *abortReason = reason;
        // The reason is stored before this call because abort() can deliver the reply's finished
        // signal at once.
        reply->abort();
    }
};

HttpTransport::HttpTransport(QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    // The manager takes ownership of the jar, so it is not deleted here.
    d->manager.setCookieJar(new NoCookieJar(&d->manager));
    d->manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(&d->manager, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                // Offered once per request: when the site refuses these credentials the
                // 401 reply is delivered instead of asking again with the same ones.
                if (reply != d->reply || d->user.isEmpty()
                    || reply->property("sw_authOffered").toBool())
                    return;
                // The mark sits on the reply object, so it vanishes with the request and the next
                // one may offer the credentials again.
                reply->setProperty("sw_authOffered", true);
                authenticator->setUser(d->user);
                authenticator->setPassword(d->password);
            });
}

HttpTransport::~HttpTransport()
{
    // The transport can be destroyed by an event that post()'s loop dispatches. The flag is a
    // local of post() and so outlives this object; the reply is disconnected before the loop is
    // told to quit, so its later signals reach no handler that uses the dead transport.
    if (d->running) {
        *d->destroyed = true;
        if (d->reply)
            d->reply->disconnect();
        d->loop->quit();
    }
}

void HttpTransport::setIgnoreInvalidCertificate(bool ignore)
{
    if (d->ignoreInvalidCertificate == ignore)
        return;
    d->ignoreInvalidCertificate = ignore;
    // A kept-open connection was accepted under the old rule and would not be checked
    // again.
    if (!d->running)
        d->manager.clearConnectionCache();
}

bool HttpTransport::ignoreInvalidCertificate() const
{
    return d->ignoreInvalidCertificate;
}

void HttpTransport::setUserAgent(const QString &userAgent)
{
    d->userAgent = userAgent;
}

QString HttpTransport::userAgent() const
{
    return d->userAgent;
}

void HttpTransport::setTimeout(std::chrono::milliseconds timeout)
{
    // At least 1 ms, since Qt takes a transfer time-out of 0 as no time-out at all.
    d->timeout = std::max(timeout, std::chrono::milliseconds(1));
}

std::chrono::milliseconds HttpTransport::timeout() const
{
    return d->timeout;
}

void HttpTransport::setOverallLimit(std::chrono::milliseconds limit)
{
    // Kept positive because a zero or negative interval is no usable limit for the timer in
    // post().
    d->overallLimit = std::max(limit, std::chrono::milliseconds(1));
}

std::chrono::milliseconds HttpTransport::overallLimit() const
{
    return d->overallLimit;
}

void HttpTransport::setMaxReplyBytes(qint64 bytes)
{
    d->maxReplyBytes = std::max<qint64>(bytes, 1);
}

qint64 HttpTransport::maxReplyBytes() const
{
    return d->maxReplyBytes;
}

void HttpTransport::abort()
{
    d->stop(QStringLiteral("The request to the site was stopped before it ended."));
}

bool HttpTransport::running() const
{
    return d->running;
}

void HttpTransport::setAuthentication(const QString &user, const QString &password)
{
    if (d->user == user && d->password == password)
        return;
    d->user = user;
    d->password = password;
    // Qt remembers accepted credentials and would keep sending the old ones.
    if (!d->running)
        d->manager.clearAccessCache();
}

// Replaces the earlier extra list instead of adding to it. Idle connections are closed so that the
// next request makes a new handshake against the new list.
void HttpTransport::setCaCertificates(const QList<QSslCertificate> &certificates)
{
    d->caCertificates = certificates;
    if (!d->running)
        d->manager.clearConnectionCache();
}

// Closes idle connections only; credentials, limits, certificates and the last status code stay as
// they are.
void HttpTransport::reset()
{
    if (!d->running)
        d->manager.clearConnectionCache();
}

int HttpTransport::lastStatusCode() const
{
    return d->lastStatusCode;
}

void HttpTransport::post(const QString &url, const QByteArray &body, const QString &contentType,
                         const QString &replyFile)
{
    // The event loop below lets a click or timer call post() again. A nested request would
    // overwrite the pointers in Private that belong to the outer one.
    if (d->running)
        throw TransportError("A request to the site is already under way.");

    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != u"http" && scheme != u"https")) {
        throw TransportError(
            QStringLiteral("The site address \"%1\" is not a valid http or https address.")
                .arg(url)
                .toStdString());
    }
    const QString host = address.host();

    // Opened before anything is sent, so an unwritable path fails without the site having acted on
    // the request. QSaveFile writes to a temporary file and discards it unless commit() is
    // reached, so each throw below leaves the old reply in place.
    QSaveFile file(replyFile);
    // Replies carry shoppers' passwords and card numbers: readable by the merchant only.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw TransportError(replyFileFailure(file).toStdString());
    }

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Accept", "text/html");
    request.setHeader(QNetworkRequest::UserAgentHeader, d->userAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Keeps the exchange on HTTP/1.1, which the status text reported below names as a fixed
    // string.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // This limit restarts whenever bytes move; the overall timer further down does not. Qt takes
    // an int, so larger values are capped.
    request.setTransferTimeout(int(std::min<qint64>(d->timeout.count(), INT_MAX)));
    if (scheme == u"https") {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // A configuration given its own list stops loading the system's authorities on
        // demand, so the system list is added here explicitly.
        if (!d->caCertificates.isEmpty())
            ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + d->caCertificates);
        // A resumed session skips the certificate check that a change of the rule needs.
        ssl.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
        request.setSslConfiguration(ssl);
    }

    // Cleared so that a request failing before any answer does not show the code of the previous
    // one.
    d->lastStatusCode = 0;
    emit status(0, QStringLiteral("Connecting to %1...").arg(host));

    QEventLoop loop;
    bool destroyed = false;
    qint64 received = 0;
    QString writeFailure;
    QString abortReason;
    QList<QSslError> refusedCertificate;
    bool headersReported = false;

    // From here to the loop no events are dispatched, so the handlers are all connected before the
    // reply can signal anything.
    QNetworkReply *reply = d->manager.post(request, body);
    // Reading as the data arrives keeps a large reply from being buffered whole here
    // besides the reply buffer of the session.
    reply->setReadBufferSize(kBodyBufferBytes);
    d->running = true;
    d->loop = &loop;
    d->reply = reply;
    d->destroyed = &destroyed;
    d->abortReason = &abortReason;

    QTimer overall;
    overall.setSingleShot(true);
    overall.setTimerType(Qt::CoarseTimer);
    // Runs from before the connection is made until the loop ends, whatever traffic there is. The
    // stored reason is what later tells this stop from Qt's own time-out.
    connect(&overall, &QTimer::timeout, this, [&] {
        d->stop(QStringLiteral("The site's reply did not end within %1; the request was stopped.")
                    .arg(durationText(d->overallLimit)));
    });
    overall.start(int(std::min<qint64>(d->overallLimit.count(), INT_MAX)));
    const QString tooLarge = QStringLiteral("The site's reply is larger than %1, the most accepted; the request was "
                                            "stopped.")
                                 .arg(megabytesText(d->maxReplyBytes));

    // The body goes through this one buffer into the file: a reply that arrives faster
    // than it is read piles up in the network layer, and reading it whole would copy all
    // of it into one more array.
    QByteArray buffer(kBodyBufferBytes, Qt::Uninitialized);
    // Drains what the reply holds, piece by piece, into the file. It is called for each arrival
    // and once more after the loop, and it stops as soon as a failure has been noted.
    const auto readBody = [&] {
        while (writeFailure.isEmpty() && abortReason.isEmpty()) {
            const qint64 size = reply->read(buffer.data(), buffer.size());
            if (size <= 0)
                return;
            // Tested before writing, so the piece that crosses the limit is neither stored nor
            // announced. With a limit of 10 and 8 bytes received, 2 more are accepted but 3 make
            // 11 and stop the request.
            if (received + size > d->maxReplyBytes) {
                d->stop(tooLarge);
                return;
            }
            if (file.write(buffer.constData(), size) != size) {
                writeFailure = replyFileFailure(file);
                // Aborted directly, not through stop(), because the text is kept in writeFailure,
                // which post() looks at first.
                reply->abort();
                return;
            }
            received += size;
            emit transfer(received, QByteArray::fromRawData(buffer.constData(), size));
        }
    };

    connect(reply, &QNetworkReply::encrypted, this, [&] {
        emit status(0, QStringLiteral("Secure connection established."));
    });
    connect(reply, &QNetworkReply::requestSent, this, [&] {
        emit status(0, QStringLiteral("Request sent, waiting for the reply..."));
    });
    connect(reply, &QNetworkReply::sslErrors, this, [&](const QList<QSslError> &errors) {
        // Every error must be forgivable: an expired certificate alone passes with the setting on,
        // but an expired and self-signed one is refused. Doing nothing here makes Qt fail the
        // handshake, and the saved errors then supply the message.
        if (d->ignoreInvalidCertificate && std::all_of(errors.begin(), errors.end(), isLetThrough))
            reply->ignoreSslErrors(errors);
        else
            refusedCertificate = errors;
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [&] {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The signal can come more than once for a reply; the flag keeps the status line and
        // headers from being reported again.
        if (headersReported || !code.isValid())
            return;
        headersReported = true;
        d->lastStatusCode = code.toInt();
        const QString reason =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        emit status(d->lastStatusCode,
                    QStringLiteral("HTTP/1.1 %1 %2").arg(d->lastStatusCode).arg(reason).trimmed());
        for (const auto &[name, value] : reply->rawHeaderPairs())
            emit header(QString::fromLatin1(name), QString::fromLatin1(value));
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit ends the request before the body is read. A reply
        // that announces none is caught by the count in readBody.
        if (length.isValid() && length.toLongLong() > d->maxReplyBytes) {
            d->stop(tooLarge);
            return;
        }
        emit status(0, QStringLiteral("Receiving response..."));
    });
    connect(reply, &QNetworkReply::readyRead, this, readBody);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // Blocks here while events go on being handled, until the reply finishes, is aborted, or the
    // destructor quits the loop.
    loop.exec();

    // The transport and its Private are gone in this case, so only locals may be used; this test
    // has to stay ahead of everything that touches d.
    if (destroyed)
        throw TransportError("The transfer was stopped before it ended.");

    overall.stop();
    // The handlers capture locals of this call by reference, so none may run once post() has left.
    reply->disconnect(this);
    // The reply can finish with bytes still unread in its buffer. They are fetched before the
    // failure texts are tested, since this last read can itself hit the size limit or a write
    // error.
    if (reply->isOpen() && writeFailure.isEmpty() && abortReason.isEmpty())
        readBody();
    d->running = false;
    d->loop = nullptr;
    d->reply = nullptr;
    d->destroyed = nullptr;
    d->abortReason = nullptr;
    // Hands the reply to the event loop for deletion on every way out below. Deletion is deferred,
    // so the reply can still be asked for its error and headers here.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
        reply, [](QNetworkReply *r) { r->deleteLater(); });

    // Both texts are tested before Qt's error, because an abort from here shows up there only as a
    // cancelled operation.
    if (!writeFailure.isEmpty())
        throw TransportError(writeFailure.toStdString());
    if (!abortReason.isEmpty())
        throw TransportError(abortReason.toStdString());

    const QNetworkReply::NetworkError error = reply->error();
    // A 404 or 500 with its body counts as success here and is committed like a 200.
    if (error == QNetworkReply::NoError || isHttpStatusError(reply)) {
        // Qt reports a reply cut short of its announced length as a closed connection;
        // this check keeps that promise even if a layer below lets it pass.
        // (A compressed reply announces its compressed length, so it is not compared.)
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // With 1000 bytes announced and 600 received the reply is refused, and the uncommitted
        // file is dropped.
        if (length.isValid() && !reply->hasRawHeader("Content-Encoding")
            && received < length.toLongLong())
            throw TransportError("The site closed the connection before the reply was complete.");
        // Only now does the new reply take the place of the old file; "Request complete." is sent
        // after that, so a listener can already open it.
        if (!file.commit()) {
            throw TransportError(replyFileFailure(file).toStdString());
        }
        emit status(0, QStringLiteral("Request complete."));
        return;
    }

    // The explicit port of the address, or the default of its scheme when it names none.
    const int port = address.port(scheme == u"https" ? 443 : 80);
    QString message;
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        message = QStringLiteral("The site's host name %1 could not be found.").arg(host);
        break;
    case QNetworkReply::ConnectionRefusedError:
        message = QStringLiteral("The site %1 refused the connection on port %2.").arg(host).arg(port);
        break;
    case QNetworkReply::OperationCanceledError:
        // The aborts of this class are handled above, so a cancelled reply is Qt's
        // transfer time-out.
        message = QStringLiteral("The site did not answer within %1.").arg(secondsText(d->timeout));
        break;
    case QNetworkReply::TimeoutError:
        message = QStringLiteral("The connection to the site %1 timed out.").arg(host);
        break;
    case QNetworkReply::SslHandshakeFailedError:
        // The list is filled only when sslErrors was refused; a handshake that failed for another
        // reason, such as no common protocol, has to use Qt's text.
        message = refusedCertificate.isEmpty()
            ? QStringLiteral("A secure connection to the site %1 could not be established: %2.")
                  .arg(host, withoutFullStop(reply->errorString()))
            : certificateRefused(refusedCertificate);
        break;
    case QNetworkReply::RemoteHostClosedError:
        // Headers or body bytes prove that the site had begun to answer, so the reply was cut
        // short; without either, it never answered.
        message = received > 0 || headersReported
            ? QStringLiteral("The site closed the connection before the reply was complete.")
            : QStringLiteral("The site %1 closed the connection without answering.").arg(host);
        break;
    case QNetworkReply::ProtocolUnknownError:
        message = QStringLiteral("The site address \"%1\" is not a valid http or https address.").arg(url);
        break;
    default:
        message = QStringLiteral("The transfer from the site %1 failed: %2.").arg(host, withoutFullStop(reply->errorString()));
        break;
    }
    throw TransportError(message.toStdString());
}

} // namespace sw::sync

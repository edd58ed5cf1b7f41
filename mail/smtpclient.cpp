/*
 * Sends letters over SMTP with libcurl on a worker thread of its own, while the caller waits in a
 * local event loop. Each public call hands its work to Private through runOnWorker(), which brings
 * the result or the exception back. connectTo() opens the connection and keeps it in `handle`;
 * send() needs that handle and reuses it for letter after letter until disconnect(). Protocol
 * lines travel back as queued trail() signals.
 */
#include "mail/smtpclient.h"

#include "config/settings.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

namespace sw::mail {

// Host and greeting name lose blanks at their ends. User and password are taken as they are, since
// a blank may belong to them. Fields not set here keep SmtpAccount's defaults.
SmtpAccount SmtpAccount::fromSettings(const Settings &settings)
{
    SmtpAccount account;
    account.host = settings.SMTPServer.trimmed();
    account.port = settings.SMTPPORT;
    account.hello = settings.SMTPhello.trimmed();
    account.startTls = settings.SMTPStartTLS;
    account.user = settings.SMTPUser;
    account.password = settings.SMTPPassword;
    return account;
}

SmtpError::SmtpError(Kind kind, int code, const QString &text)
    : std::runtime_error(text.toStdString())
    , m_kind(kind)
    , m_code(code)
{
}

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    // libcurl's global setup belongs to the process, not to a client. call_once keeps two clients'
    // worker threads from running it at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name or address as it may stand in an smtp:// address.
bool isPlainHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    // The range leaves out blanks, control characters and everything outside ASCII. The listed
    // characters would end the host part of the address or change its meaning: after a "/" the
    // rest would be read as the path.
    return std::all_of(host.begin(), host.end(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'/' && c != u'@' && c != u'?' && c != u'#'
            && c != u'%';
    });
}

bool isPlainHello(const QString &hello)
{
    // An empty name passes, because all_of is true for an empty range; connectTo() relies on that.
    return std::all_of(hello.begin(), hello.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

} // namespace

struct SmtpClient::Private
{
    SmtpClient *q = nullptr;
    QThread thread;
    QObject *context = nullptr; // lives on `thread`; the work runs through it

    // Touched only on the worker thread while a call runs.
    CURL *handle = nullptr;
    // libcurl keeps a pointer to this list instead of a copy, so it has to live as long as the
    // handle may use it.
    curl_slist *recipients = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Beginnings of lines whose end hasn't arrived yet, one for each direction.
    QByteArray partialIn;
    QByteArray partialOut;
    QString failureReply; // the first refusal (4xx or 5xx) of the running call
    bool masking = false; // between AUTH and the server's final answer to it
    QByteArray upload;
    qsizetype uploadOffset = 0;

    void post(Direction direction, const QString &text)
    {
        // Called on the worker thread. The signal is queued to the thread q lives in, so slots
        // connected to trail() don't run on the worker. The text is captured by value because the
        // call returns before the signal is sent.
        QPointer<SmtpClient> target(q);
        QMetaObject::invokeMethod(
            q,
            [target, direction, text] {
                if (target)
                    emit target->trail(direction, text);
            },
            Qt::QueuedConnection);
    }

    void lineOut(const QByteArray &line)
    {
        QString text = QString::fromLatin1(line);
        // Credentials are kept out of the trail. "AUTH PLAIN abc" has two blanks and becomes "AUTH
        // PLAIN ****"; "AUTH LOGIN" has one and stays as it is. Lines sent after it appear as
        // "****" until lineIn() ends the masking.
        if (text.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive)) {
            masking = true;
            const QString mechanism = text.section(u' ', 1, 1);
            text = QStringLiteral("AUTH ") + mechanism + (text.count(u' ') > 1 ? QStringLiteral(" ****") : QString());
        } else if (masking) {
            text = QStringLiteral("****");
        }
        post(Direction::Sent, text);
    }

    void lineIn(const QByteArray &line)
    {
        const QString text = QString::fromUtf8(line);
        // The last line of a reply ("550 ...", not "550-...") that refuses something; the
        // QUIT that follows a refusal must not hide it.
        if (failureReply.isEmpty() && text.size() >= 3 && (text[0] == u'4' || text[0] == u'5')
            && (text.size() == 3 || text[3] == u' '))
            failureReply = text;
        // 334 asks for the next part of the login, so the line sent after it is still secret.
        // Another reply, such as 235 or 535, ends the exchange.
        if (masking && !text.startsWith(QLatin1String("334")))
            masking = false;
        post(Direction::Received, text);
    }

    static void splitLines(QByteArray &partial, const char *data, size_t size, const std::function<void(const QByteArray &)> &each)
    {
        // The data may stop in the middle of a line. "250 O" followed by "K\r\n" gives one call
        // with "250 OK"; the unfinished rest waits in `partial` for the next piece.
        partial.append(data, qsizetype(size));
        qsizetype end;
        while ((end = partial.indexOf('\n')) >= 0) {
            QByteArray line = partial.left(end);
            partial.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            each(line);
        }
    }

    static int debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *self = static_cast<Private *>(user);
        // Only commands and replies reach the trail. The letter's content and TLS data come with
        // other types and are passed over.
        if (type == CURLINFO_HEADER_IN)
            splitLines(self->partialIn, data, size, [self](const QByteArray &l) { self->lineIn(l); });
        else if (type == CURLINFO_HEADER_OUT)
            splitLines(self->partialOut, data, size, [self](const QByteArray &l) { self->lineOut(l); });
        return 0;
    }

    // Claiming all bytes as written matters: a smaller count makes libcurl break off the transfer.
    static size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

    static size_t readCallback(char *buffer, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Private *>(user);
        const qsizetype room = qsizetype(size * count);
        const qsizetype left = self->upload.size() - self->uploadOffset;
        // Hands out at most what fits and continues at uploadOffset next time. With room for 16384
        // bytes, a letter of 40000 goes out as 16384, 16384 and 7232; the following 0 tells
        // libcurl that it is complete.
        const qsizetype n = std::min(room, left);
        if (n > 0)
            std::memcpy(buffer, self->upload.constData() + self->uploadOffset, size_t(n));
        self->uploadOffset += n;
        return size_t(n);
    }

    SmtpError errorFrom(CURLcode rc, bool connecting) const
    {
        // The server's own words are preferred to libcurl's general text. While sending, "550 No
        // such user" gives Permanent with code 550 and "451 Try later" gives Temporary. While
        // connecting, a refusal such as 535 keeps its code but is of kind Connection, as is a
        // failure without any reply.
        long code = failureReply.left(3).toLong();
        const bool refused = !failureReply.isEmpty();
        QString text;
        if (refused) {
            text = failureReply;
        } else {
            text = QString::fromUtf8(curl_easy_strerror(rc));
            if (errorBuffer[0])
                text += QStringLiteral(" (") + QString::fromUtf8(errorBuffer) + u')';
            code = 0;
        }
        SmtpError::Kind kind = SmtpError::Kind::Connection;
        if (!connecting && refused)
            kind = code >= 500 ? SmtpError::Kind::Permanent : SmtpError::Kind::Temporary;
        return SmtpError(kind, int(code), text);
    }

    void beginCall()
    {
        // Clears what the previous call left, or a refusal of the last letter would be reported as
        // the reason for this one's failure.
        errorBuffer[0] = '\0';
        failureReply.clear();
        partialIn.clear();
        partialOut.clear();
    }

    void closeHandle()
    {
        // The handle goes first because it still points to the recipients, and its QUIT still runs
        // debugCallback(), which uses this object. The pointers are reset, so calling this again
        // does nothing.
        if (handle) {
            // Says QUIT on the open connection; the trail shows it.
            curl_easy_cleanup(handle);
            handle = nullptr;
        }
        if (recipients) {
            curl_slist_free_all(recipients);
            recipients = nullptr;
        }
        masking = false;
    }

    void connectTo(const SmtpAccount &account)
    {
        // Connecting again first ends the old connection, also when the new account is then
        // refused by the checks below.
        closeHandle();
        if (!isPlainHost(account.host))
            throw SmtpError(SmtpError::Kind::Connection, 0,
                            QStringLiteral("The mail server's name \"%1\" is not a host name.").arg(account.host));
        if (account.port < 1 || account.port > 65535)
            throw SmtpError(SmtpError::Kind::Connection, 0,
                            QStringLiteral("The mail server's port %1 is not a port number.").arg(account.port));
        if (!isPlainHello(account.hello))
            throw SmtpError(SmtpError::Kind::Connection, 0,
                            QStringLiteral("The greeting name \"%1\" may hold only letters, digits and punctuation.")
                                .arg(account.hello));
        initCurlOnce();
        handle = curl_easy_init();
        if (!handle)
            throw SmtpError(SmtpError::Kind::Connection, 0, QStringLiteral("The mail client could not start."));
        beginCall();
        // The address's path is the greeting name; without one the client announces the
        // machine's own name.
        const QByteArray url = "smtp://" + account.host.toUtf8() + ':' + QByteArray::number(account.port) + '/'
            + QUrl::toPercentEncoding(account.hello);
        // libcurl copies the string options, so `url` and the temporaries below may go out of
        // scope while the handle lives on.
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        // This buffer isn't copied. libcurl writes into it during later calls too, so it is a
        // member and not a local.
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        // Signals concern the whole process, so libcurl mustn't use them for timeouts on a worker
        // thread.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Without verbose mode libcurl doesn't call the debug function, and both the trail and
        // failureReply would stay empty.
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &Private::debugCallback);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Private::discard);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Private::readCallback);
        curl_easy_setopt(handle, CURLOPT_READDATA, this);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(account.connectSeconds));
        curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(account.replySeconds));
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp");
        // Certificates are always checked: name and chain.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!account.extraAuthorities.isEmpty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, account.extraAuthorities.toLocal8Bit().constData());
        long useSsl = CURLUSESSL_NONE;
        // TRY goes on without encryption when the server offers no STARTTLS. With a user name ALL
        // is used, so the connection fails before the login would travel in plain text.
        if (account.startTls)
            useSsl = account.user.isEmpty() ? CURLUSESSL_TRY : CURLUSESSL_ALL;
        curl_easy_setopt(handle, CURLOPT_USE_SSL, useSsl);
        if (!account.user.isEmpty()) {
            curl_easy_setopt(handle, CURLOPT_USERNAME, account.user.toUtf8().constData());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, account.password.toUtf8().constData());
        }
        // The greeting, STARTTLS and AUTH happen on connecting; NOOP is the one command
        // that asks nothing more of the server.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "NOOP");
        post(Direction::Info, QStringLiteral("Connecting to %1:%2").arg(account.host).arg(account.port));
        const CURLcode rc = curl_easy_perform(handle);
        if (rc != CURLE_OK) {
            SmtpError error = errorFrom(rc, true);
            // After a failed connect no handle is left, so isConnected() answers false and send()
            // refuses.
            closeHandle();
            throw error;
        }
        // Takes NOOP back, so it doesn't carry over into the transfers that send() makes on the
        // same handle.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    }

    void send(const Envelope &envelope)
    {
        if (!handle)
            throw SmtpError(SmtpError::Kind::Connection, 0, QStringLiteral("Not connected to the mail server."));
        beginCall();
        // The previous letter's list is freed only now, since the handle pointed to it until this
        // call.
        if (recipients) {
            curl_slist_free_all(recipients);
            recipients = nullptr;
        }
        const QByteArray from = '<' + envelope.from.toUtf8() + '>';
        const QByteArray to = '<' + envelope.recipient.toUtf8() + '>';
        // The list copies the string, so `to` may be a local although the list outlives this call.
        recipients = curl_slist_append(nullptr, to.constData());
        upload = envelope.content;
        uploadOffset = 0;
        curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.constData());
        curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.size()));
        const CURLcode rc = curl_easy_perform(handle);
        // The content is released after success and failure alike. The handle stays open even when
        // a letter is refused, so the caller decides whether to go on or disconnect.
        upload.clear();
        if (rc != CURLE_OK)
            throw errorFrom(rc, false);
    }
};

SmtpClient::SmtpClient(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    // Created without a parent, because Qt doesn't move an object that has one to another thread.
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->context, &QObject::deleteLater);
    d->thread.start();
}

SmtpClient::~SmtpClient()
{
    // The handle is closed on the thread that uses it. The blocking call keeps Private alive until
    // that is done, and the thread must have ended before its QThread member is destroyed.
    QMetaObject::invokeMethod(d->context, [p = d.get()] { p->closeHandle(); }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

namespace {

// Runs `work` on the client's thread and waits for it while the caller's events run.
template<typename Work>
void runOnWorker(QObject *context, QObject *receiver, Work work)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context,
        [&, receiver] {
            // An exception mustn't escape into the worker's event loop. It is stored here and
            // thrown again in the calling thread.
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Queued behind the trail lines the work posted, so they arrive first.
            QMetaObject::invokeMethod(
                receiver,
                [&] {
                    done = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // The loop may be ended by something else, such as the application quitting. The queued
    // functions refer to this function's locals, so it mustn't return before `done` is set.
    while (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void SmtpClient::connectTo(const SmtpAccount &account)
{
    // The caller's events run during the wait, so their handlers may find this client in the
    // middle of a call.
    runOnWorker(d->context, this, [this, account] { d->connectTo(account); });
}

void SmtpClient::send(const Envelope &envelope)
{
    runOnWorker(d->context, this, [this, envelope] { d->send(envelope); });
}

void SmtpClient::disconnect()
{
    // Does nothing without a connection. Otherwise the QUIT lines reach trail() before this
    // returns.
    runOnWorker(d->context, this, [this] { d->closeHandle(); });
}

bool SmtpClient::isConnected() const
{
    bool connected = false;
    // Asked on the worker, since `handle` belongs to it; the question waits behind running work,
    // and calling this from the worker itself would deadlock. True means that a handle is held,
    // not that the server still keeps the connection open.
    QMetaObject::invokeMethod(d->context, [&] { connected = d->handle != nullptr; }, Qt::BlockingQueuedConnection);
    return connected;
}

} // namespace sw::mail

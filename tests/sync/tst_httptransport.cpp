/*
 * Checks HttpTransport over local sockets: the requests it sends, its signals, the reply file and
 * the text of its errors. Replies come from the cart server where the script's behaviour matters
 * and from RawHttpPeer where the exact bytes sent do. post() returns only when the transfer has
 * ended, so signal handlers are connected before it, and failureOf() turns its exception into a
 * text to compare. init() makes a new transport for each test row, but the cart keeps its state
 * between tests, so tests restore the delays they set and look at the newest request or compare
 * counts.
 */
#include "sync/httptransport.h"
#include "tests/sync/cartserverfixture.h"

#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using sw::sync::HttpTransport;
using sw::sync::TransportError;
using sw::test::CartServerFixture;

namespace {

using namespace std::chrono_literals;

const QString formType = QStringLiteral("application/x-www-form-urlencoded");
const QString userAgent = QStringLiteral("Orvane Shopwarden Version 1.2.3.4");

QByteArray requestBody(const QByteArray &command, const QByteArray &password = "secret1")
{
    QByteArray encoded = command;
    encoded.replace('_', "%5F");
    return "crypt%5Fkeeper=" + password + "&command=" + encoded;
}

// The TransportError text of `post`, or an empty string when it returned normally.
QString failureOf(const std::function<void()> &post)
{
    // Other exception types pass through and fail the test, so only errors reported as
    // TransportError are compared as text.
    try {
        post();
    } catch (const TransportError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The marker text keeps a file that cannot be opened apart from an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Puts a known reply in place so that a test can tell whether a failed request touched it. A
// failed QVERIFY returns only from this helper: the test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A peer on a local port that records each raw request exactly as the client put it on
// the wire and answers it with `answer(request)`, closing the connection after each
// answer. The cart server's script sees its request only through the CGI environment,
// which hides the request line and the header names as sent.
class RawHttpPeer : public QObject
{
public:
    // Must be set before a request arrives, because calling an empty std::function throws.
    std::function<QByteArray(const QByteArray &)> answer;
    QList<QByteArray> requests;

    // With no port given the system picks a free one, so url() is usable only after this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/cgi-bin/shopwarden.cgi").arg(m_server.serverPort());
    }

    RawHttpPeer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time. The server is the parent of its sockets; deleteLater frees each one at its
            // disconnect instead of at the end of the test.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
    }

private:
    void readFrom(QTcpSocket *socket)
    {
        // TCP may deliver a request in any number of parts, so the bytes are collected for each
        // socket until the request is complete.
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        const qsizetype headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        // Splitting at "\n" leaves a "\r" on each line, which trimmed() removes. 15 is the length
        // of "content-length:"; without that header the length stays 0 and the request ends with
        // its head.
        for (const QByteArray &line : pending.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 counts the "\r\n\r\n" after the head: with the head ending at 200 and 50 body
        // bytes, the request is complete at 254 bytes.
        if (pending.size() < headEnd + 4 + length)
            return;
        // The copy has to be taken before the entry is removed, since `pending` refers to that
        // entry.
        const QByteArray request = pending.left(headEnd + 4 + length);
        m_pending.remove(socket);
        requests << request;
        socket->write(answer(request));
        // Closes once the answer has been written out, so the client needs a new connection for
        // its next request.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// Each line in `headers` must end with its own "\r\n", because the "\r\n" that follows it closes
// the head. "Connection: close" announces what the peer does after each answer.
QByteArray httpReply(const QByteArray &statusLine, const QByteArray &headers, const QByteArray &body)
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: text/html\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// Compares names without regard to case and returns the first match. A missing header gives an
// empty array, the same as an empty one; the cookie check relies on this.
QByteArray headerValue(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.left(request.indexOf("\r\n\r\n")).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

class TestHttpTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void replyArrivesInPiecesAndFillsTheReplyFile();
    void httpErrorStatusIsDeliveredAsAReply_data();
    void httpErrorStatusIsDeliveredAsAReply();
    void requestCarriesTheFixedHeadersAndNoCookies();
    void httpAuthenticationIsOfferedOnce_data();
    void httpAuthenticationIsOfferedOnce();
    void httpsWithTrustedAuthority();
    void certificateRule_data();
    void certificateRule();
    void failedTransfers_data();
    void failedTransfers();
    void unwritableReplyFileSendsNothing();
    void secondPostWhileOneRunsIsRefused();
    void transportDestroyedDuringPost();
    void tricklingReplyIsCutByTheOverallLimit();
    void oversizeReplyIsRefused_data();
    void oversizeReplyIsRefused();

private:
    // The tests share this path, so a file from an earlier test may still be there. Those that
    // need to know the old content write it first with writeFile().
    QString replyPath() const { return m_folder.filePath(QStringLiteral("~g1.tmp")); }

    QTemporaryDir m_folder;
    std::unique_ptr<CartServerFixture> m_server;
    std::unique_ptr<HttpTransport> m_transport;
};

void TestHttpTransport::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_server = std::make_unique<CartServerFixture>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    QVERIFY2(m_server->adminOk({"init", "--password", "secret1"}), qPrintable(m_server->errorString()));
}

// A new transport for each row keeps the limits, credentials and certificate setting of one test
// out of the next. The shared server's authority is trusted from the start.
void TestHttpTransport::init()
{
    m_transport = std::make_unique<HttpTransport>();
    m_transport->setUserAgent(userAgent);
    m_transport->setCaCertificates(m_server->caCertificates());
}

void TestHttpTransport::replyArrivesInPiecesAndFillsTheReplyFile()
{
    QVERIFY(m_server->adminOk({"seed", "--orders", "30"}));
    QVERIFY(m_server->adminOk({"set", "chunk_delay_ms", "20"}));
    // Runs even when a QVERIFY below returns early, so that the delay does not slow later tests on
    // the shared cart.
    auto restoreDelay = qScopeGuard([this] { m_server->adminOk({"set", "chunk_delay_ms", "0"}); });

    QList<qint64> counts;
    QByteArray chunks;
    QStringList steps;
    QList<QPair<QString, QString>> headers;
    connect(m_transport.get(), &HttpTransport::transfer, this, [&](qint64 total, const QByteArray &chunk) {
        counts << total;
        chunks += chunk;
    });
    connect(m_transport.get(), &HttpTransport::status, this,
            [&](int, const QString &description) { steps << description; });
    connect(m_transport.get(), &HttpTransport::header, this,
            [&](const QString &name, const QString &value) { headers.append({name, value}); });

    const QByteArray body = requestBody("get_new_stuff");
    m_transport->post(m_server->httpUrl(), body, formType, replyPath());

    QVERIFY2(counts.size() >= 3, qPrintable(QString::number(counts.size())));
    // The first argument of transfer is a running total, so it must grow with each signal and end
    // at the sum of the chunk sizes.
    for (qsizetype i = 1; i < counts.size(); ++i)
        QVERIFY(counts[i] > counts[i - 1]);
    QCOMPARE(counts.last(), qint64(chunks.size()));
    QVERIFY(chunks.contains("OrvaneAction: DataSuccess"));
    QCOMPARE(readFile(replyPath()), chunks);

    QCOMPARE(m_transport->lastStatusCode(), 200);
    QCOMPARE(steps.first(), QStringLiteral("Connecting to 127.0.0.1..."));
    QVERIFY(steps.contains(QStringLiteral("HTTP/1.1 200 OK")));
    QCOMPARE(steps.last(), QStringLiteral("Request complete."));
    const auto server = std::find_if(headers.begin(), headers.end(),
                                     [](const auto &h) { return h.first == u"Server"; });
    // Has to come before server->second is read, since end() must not be dereferenced.
    QVERIFY(server != headers.end());
    QCOMPARE(server->second, QStringLiteral("lighttpd (Shopwarden reference cart)"));

    QCOMPARE(m_server->requests("get_new_stuff").last(), body);
}

void TestHttpTransport::httpErrorStatusIsDeliveredAsAReply_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("statusLine");
    QTest::newRow("404") << 404 << "HTTP/1.1 404 Not Found";
    QTest::newRow("500") << 500 << "HTTP/1.1 500 Internal Server Error";
}

void TestHttpTransport::httpErrorStatusIsDeliveredAsAReply()
{
    QFETCH(int, code);
    QFETCH(QString, statusLine);
    const QByteArray page = "<html><body>The shop is resting.</body></html>";
    QVERIFY(m_server->adminOk({"script", "probe", "--status", QString::number(code), "--body", page}));
    QSignalSpy steps(m_transport.get(), &HttpTransport::status);

    // A 404 or 500 is not a failure for post(): it throws nothing, and the page goes to the reply
    // file like any other reply.
    const QString failure = failureOf([&] {
        m_transport->post(m_server->httpUrl(), requestBody("probe"), formType, replyPath());
    });

    QCOMPARE(failure, QString());
    QCOMPARE(m_transport->lastStatusCode(), code);
    QCOMPARE(readFile(replyPath()), page);
    // The status line is looked up by the code in the signal's first argument, because the signal
    // reports other steps of the request as well.
    const auto codes = std::find_if(steps.begin(), steps.end(),
                                    [&](const QList<QVariant> &args) { return args[0].toInt() == code; });
    QVERIFY(codes != steps.end());
    QCOMPARE(codes->at(1).toString(), statusLine);
}

void TestHttpTransport::requestCarriesTheFixedHeadersAndNoCookies()
{
    RawHttpPeer peer;
    QVERIFY(peer.listen());
    peer.answer = [](const QByteArray &) {
        return httpReply("200 OK", "Set-Cookie: cart=abc123; Path=/\r\n", "OrvaneResponse: hello\n");
    };

    const QByteArray body = requestBody("poll_server");
    // The first answer sets a cookie, so only the second request can show that the transport does
    // not send it back.
    m_transport->post(peer.url(), body, formType, replyPath());
    m_transport->post(peer.url(), body, formType, replyPath());

    QCOMPARE(peer.requests.size(), 2);
    for (const QByteArray &request : std::as_const(peer.requests)) {
        QVERIFY2(request.startsWith("POST /cgi-bin/shopwarden.cgi HTTP/1.1\r\n"), request.constData());
        QCOMPARE(headerValue(request, "Content-Type"), formType.toLatin1());
        QCOMPARE(headerValue(request, "Accept"), QByteArray("text/html"));
        QCOMPARE(headerValue(request, "User-Agent"), userAgent.toLatin1());
        QCOMPARE(headerValue(request, "Cookie"), QByteArray());
        QVERIFY(request.endsWith("\r\n\r\n" + body));
    }
    // Both replies went to the same path. A single line here shows that the second replaced the
    // first instead of being added to it.
    QCOMPARE(readFile(replyPath()), QByteArray("OrvaneResponse: hello\n"));
}

// The first request goes out without credentials and gets a 401. With a user set, the transport
// tries once more, which makes two requests whether the password is right or wrong; without a user
// it stops after the first.
void TestHttpTransport::httpAuthenticationIsOfferedOnce_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("requestsSent");
    QTest::addColumn<int>("statusCode");
    QTest::newRow("accepted") << "merchant" << "door" << 2 << 200;
    QTest::newRow("refused once, then the 401 page") << "merchant" << "wrong" << 2 << 401;
    QTest::newRow("no user configured") << "" << "" << 1 << 401;
}

void TestHttpTransport::httpAuthenticationIsOfferedOnce()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, requestsSent);
    QFETCH(int, statusCode);
    RawHttpPeer peer;
    QVERIFY(peer.listen());
    const QByteArray expected = "Basic " + QByteArray("merchant:door").toBase64();
    peer.answer = [&](const QByteArray &request) {
        if (headerValue(request, "Authorization") == expected)
            return httpReply("200 OK", {}, "OrvaneResponse: welcome\n");
        return httpReply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"cart\"\r\n",
                         "<html>Authorization required</html>");
    };
    m_transport->setAuthentication(user, password);

    m_transport->post(peer.url(), requestBody("poll_server"), formType, replyPath());

    QCOMPARE(peer.requests.size(), requestsSent);
    QCOMPARE(m_transport->lastStatusCode(), statusCode);
    // When the second request is accepted, nothing of the first 401 page may remain in the file.
    QCOMPARE(readFile(replyPath()), statusCode == 200 ? QByteArray("OrvaneResponse: welcome\n")
                                                      : QByteArray("<html>Authorization required</html>"));
}

void TestHttpTransport::httpsWithTrustedAuthority()
{
    QStringList steps;
    connect(m_transport.get(), &HttpTransport::status, this,
            [&](int, const QString &description) { steps << description; });

    m_transport->post(m_server->httpsUrl(), requestBody("poll_server"), formType, replyPath());

    QCOMPARE(m_transport->lastStatusCode(), 200);
    QVERIFY(steps.contains(QStringLiteral("Secure connection established.")));
    QVERIFY(readFile(replyPath()).contains("OrvaneResponse:"));
}

// Ignoring invalid certificates forgives a wrong host name and an expired date, but a self-signed
// certificate is refused with the setting on or off.
void TestHttpTransport::certificateRule_data()
{
    QTest::addColumn<QString>("certificateHost");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<bool>("selfSigned");
    QTest::addColumn<bool>("ignoreInvalid");
    QTest::addColumn<QString>("failure");

    const QString mismatch = QStringLiteral(
        "The site's certificate was refused: the certificate is not issued for this host name.");
    const QString expiredText = QStringLiteral("The site's certificate was refused: the certificate has expired.");
    const QString selfSignedText =
        QStringLiteral("The site's certificate was refused: the certificate is self-signed.");
    QTest::newRow("other host, checked") << "other.example" << false << false << false << mismatch;
    QTest::newRow("other host, ignored") << "other.example" << false << false << true << QString();
    QTest::newRow("expired, checked") << "127.0.0.1" << true << false << false << expiredText;
    QTest::newRow("expired, ignored") << "127.0.0.1" << true << false << true << QString();
    QTest::newRow("self-signed, checked") << "127.0.0.1" << false << true << false << selfSignedText;
    QTest::newRow("self-signed, still refused") << "127.0.0.1" << false << true << true << selfSignedText;
}

void TestHttpTransport::certificateRule()
{
    QFETCH(QString, certificateHost);
    QFETCH(bool, expired);
    QFETCH(bool, selfSigned);
    QFETCH(bool, ignoreInvalid);
    QFETCH(QString, failure);
    CartServerFixture::Options options;
    options.certificateHost = certificateHost;
    options.expiredCertificate = expired;
    options.selfSignedCertificate = selfSigned;
    CartServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // This server has its own state and authority, so the password and certificates set up for the
    // shared one do not apply here. The password is for the rows in which the request gets
    // through.
    QVERIFY(server.adminOk({"init", "--password", "secret1"}));
    m_transport->setCaCertificates(server.caCertificates());
    m_transport->setIgnoreInvalidCertificate(ignoreInvalid);
    writeFile(replyPath(), "previous reply");

    const QString actual = failureOf([&] {
        m_transport->post(server.httpsUrl(), requestBody("poll_server"), formType, replyPath());
    });

    QCOMPARE(actual, failure);
    if (failure.isEmpty()) {
        QVERIFY(readFile(replyPath()).contains("OrvaneResponse:"));
    } else {
        // The password in the body never reaches a peer whose certificate was refused.
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(readFile(replyPath()), QByteArray("previous reply"));
    }
}

void TestHttpTransport::failedTransfers_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("adminCommand");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("failure");

    // Binds a free port to learn its number and closes it again at the end of the block, so that a
    // connection to it is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    QTest::newRow("connection refused")
        << QStringLiteral("http://127.0.0.1:%1/cgi-bin/shopwarden.cgi").arg(closedPort) << QStringList() << 120000
        << QStringLiteral("The site 127.0.0.1 refused the connection on port %1.").arg(closedPort);
    // The top-level domain .invalid is reserved and does not resolve.
    QTest::newRow("host not found") << "http://nonexistent.invalid/cgi-bin/shopwarden.cgi" << QStringList()
                                    << 120000
                                    << "The site's host name nonexistent.invalid could not be found.";
    // The script stays silent for 20 seconds against a limit of 2000 ms, which the message gives
    // as 2 seconds. The other rows use 120000 ms so that the limit plays no part in them.
    QTest::newRow("no answer in time") << m_server->httpUrl() << QStringList{"hang", "probe", "--seconds", "20"}
                                       << 2000 << "The site did not answer within 2 seconds.";
    QTest::newRow("cut off") << m_server->httpUrl()
                             << QStringList{"script", "probe", "--body", "OrvaneResponse: half\nSTARTOrvane", "--cut"}
                             << 120000 << "The site closed the connection before the reply was complete.";
    QTest::newRow("unsupported scheme")
        << "ftp://127.0.0.1/shopwarden.cgi" << QStringList() << 120000
        << "The site address \"ftp://127.0.0.1/shopwarden.cgi\" is not a valid http or https address.";
    QTest::newRow("no address") << "" << QStringList() << 120000
                                << "The site address \"\" is not a valid http or https address.";
}

void TestHttpTransport::failedTransfers()
{
    QFETCH(QString, url);
    QFETCH(QStringList, adminCommand);
    QFETCH(int, timeoutMs);
    QFETCH(QString, failure);
    // Run here and not in the data function, which builds every row before the first one runs; the
    // canned answers for "probe" would otherwise all be set up at once.
    if (!adminCommand.isEmpty())
        QVERIFY2(m_server->adminOk(adminCommand), qPrintable(m_server->errorString()));
    m_transport->setTimeout(std::chrono::milliseconds(timeoutMs));
    writeFile(replyPath(), "previous reply");

    const QString actual = failureOf([&] { m_transport->post(url, requestBody("probe"), formType, replyPath()); });

    QCOMPARE(actual, failure);
    QCOMPARE(readFile(replyPath()), QByteArray("previous reply"));
}

void TestHttpTransport::unwritableReplyFileSendsNothing()
{
    // An earlier test has posted "probe" too and the cart keeps its record, so the count is
    // compared with the one taken before the call.
    const qsizetype before = m_server->requests("probe").size();
    // The folder is not created, so the file cannot be opened. The unchanged count then shows that
    // the transport finds this out before it sends the password.
    const QString path = m_folder.filePath(QStringLiteral("missing-folder/~g1.tmp"));

    const QString actual = failureOf([&] {
        m_transport->post(m_server->httpUrl(), requestBody("probe"), formType, path);
    });

    QVERIFY2(actual.startsWith(QStringLiteral("The reply could not be written to %1: ").arg(path)), qPrintable(actual));
    QCOMPARE(m_server->requests("probe").size(), before);
}

void TestHttpTransport::secondPostWhileOneRunsIsRefused()
{
    QString nested;
    bool timerRan = false;
    // Fires inside the outer post(), which runs an event loop while it waits. The nested call must
    // be refused without disturbing the first, which still ends with 200.
    QTimer::singleShot(0, this, [&] {
        timerRan = true;
        nested = failureOf([&] {
            m_transport->post(m_server->httpUrl(), requestBody("poll_server"), formType, replyPath());
        });
    });

    m_transport->post(m_server->httpUrl(), requestBody("poll_server"), formType, replyPath());

    QVERIFY(timerRan);
    QCOMPARE(nested, QStringLiteral("A request to the site is already under way."));
    QCOMPARE(m_transport->lastStatusCode(), 200);
}

void TestHttpTransport::transportDestroyedDuringPost()
{
    QVERIFY(m_server->adminOk({"hang", "probe", "--seconds", "20"}));
    // The timer deletes the object, so the unique_ptr has to give it up first; otherwise the next
    // init() would delete it a second time. m_transport is null from here until then.
    HttpTransport *transport = m_transport.release();
    // Strikes 200 ms into a wait of 20 seconds, so the object disappears while its own post() is
    // still running. That call must still end with an exception and leave the reply file alone.
    QTimer::singleShot(200, this, [transport] { delete transport; });
    writeFile(replyPath(), "previous reply");

    const QString actual = failureOf([&] {
        transport->post(m_server->httpUrl(), requestBody("probe"), formType, replyPath());
    });

    QCOMPARE(actual, QStringLiteral("The transfer was stopped before it ended."));
    QCOMPARE(readFile(replyPath()), QByteArray("previous reply"));
}


void TestHttpTransport::tricklingReplyIsCutByTheOverallLimit()
{
    // Every 4 KiB piece arrives well within the silence limit, but the whole reply would
    // take minutes.
    QVERIFY(m_server->adminOk({"seed", "--orders", "40"}));
    QVERIFY(m_server->adminOk({"set", "chunk_delay_ms", "1500"}));
    auto restoreDelay = qScopeGuard([this] { m_server->adminOk({"set", "chunk_delay_ms", "0"}); });
    writeFile(replyPath(), "old reply");
    // A pause of 1.5 seconds between pieces stays far below the 30 seconds of silence allowed, so
    // only the overall limit of 2 seconds can stop this transfer.
    m_transport->setTimeout(30s);
    m_transport->setOverallLimit(2s);
    qint64 received = 0;
    connect(m_transport.get(), &HttpTransport::transfer, this, [&](qint64 total, const QByteArray &) { received = total; });

    const QString failure =
        failureOf([&] { m_transport->post(m_server->httpUrl(), requestBody("get_new_stuff"), formType, replyPath()); });
    QCOMPARE(failure, QStringLiteral("The site's reply did not end within 2 seconds; the request was stopped."));
    // Shows that the reply had begun, so the limit also applies to a site that is still sending.
    QVERIFY(received > 0);
    QCOMPARE(readFile(replyPath()), QByteArray("old reply"));
    QVERIFY(!m_transport->running());
}

// A reply can prove too large in two ways: by the count of bytes as they arrive, or by the length
// in its headers before any of the body is taken.
void TestHttpTransport::oversizeReplyIsRefused_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("streamed without a length") << false;
    QTest::newRow("announced length") << true;
}

void TestHttpTransport::oversizeReplyIsRefused()
{
    QFETCH(bool, announced);
    // The canned body has only 600 bytes, less than the limit of 1000, but --cut announces more
    // than it sends, so the refusal can come only from the announced length. The seeded reply
    // announces none and has to be counted.
    if (announced)
        QVERIFY(m_server->adminOk({"script", "get_new_stuff", "--body", QString(600, QLatin1Char('x')), "--cut"}));
    else
        QVERIFY(m_server->adminOk({"seed", "--orders", "20"}));
    writeFile(replyPath(), "old reply");
    m_transport->setMaxReplyBytes(1000);
    qint64 received = 0;
    connect(m_transport.get(), &HttpTransport::transfer, this, [&](qint64 total, const QByteArray &) { received = total; });

    const QString failure =
        failureOf([&] { m_transport->post(m_server->httpUrl(), requestBody("get_new_stuff"), formType, replyPath()); });
    QCOMPARE(failure,
             QStringLiteral("The site's reply is larger than 1000 bytes, the most accepted; the request was stopped."));
    // The chunk that would pass the limit is not reported either, so a listener sees no more than
    // 1000 bytes.
    QVERIFY(received <= 1000);
    if (announced)
        QCOMPARE(received, qint64(0)); // refused on its headers
    QCOMPARE(readFile(replyPath()), QByteArray("old reply"));
}

QTEST_GUILESS_MAIN(TestHttpTransport)
#include "tst_httptransport.moc"

/*
 * Runs the reference cart script behind a real web server and compares its replies with the exact
 * words, fields and bytes expected. A test prepares the cart with the fixture's admin commands,
 * sends a form body with post(), which blocks in a local event loop until the reply ends, and
 * takes the answer apart with action(), section() and dataLines(). The tests share one server,
 * whose state init() resets before each test row. Certificate settings are given when a fixture is
 * built, so certificateOptions() starts a server of its own for each row.
 */
#include "tests/sync/cartserverfixture.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <memory>

using sw::test::CartServerFixture;

namespace {

const QByteArray sitePassword = "secret1";

struct Reply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray server;
    int pieces = 0; // readyRead signals: how many parts the body arrived in
    QList<QSslError::SslError> sslErrors;
};

// Sends one form request and waits for its end. The network manager is local, so no open
// connection, cookie or TLS session is carried over from an earlier call. `authorities` are added
// to the default ones; with an empty list only the defaults are trusted.
Reply post(const QString &url, const QByteArray &body, const QList<QSslCertificate> &authorities = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Milliseconds without progress before Qt aborts the request. The abort also leads to
    // finished(), so the loop below ends even when the server stays silent.
    request.setTransferTimeout(30000);
    if (!authorities.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(authorities);
        request.setSslConfiguration(ssl);
    }
    Reply result;
    QNetworkReply *reply = manager.post(request, body);
    // Only records the faults. Without a call to ignoreSslErrors() Qt ends the handshake with
    // SslHandshakeFailedError, which the certificate tests look for.
    QObject::connect(reply, &QNetworkReply::sslErrors, [&](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            result.sslErrors << error.error();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        ++result.pieces;
        result.body += reply->readAll();
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    result.body += reply->readAll();
    result.error = reply->error();
    // Without an HTTP response, as after a refused handshake, the attribute is invalid and toInt()
    // gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.server = reply->rawHeader("Server");
    reply->deleteLater();
    return result;
}

// A request as the desk program builds it: the encoded password pair, the command pair
// with "_" sent as %5F, then `fields` as they stand.
QByteArray requestBody(const QByteArray &command, const QByteArray &fields = {},
                       const QByteArray &password = sitePassword)
{
    QByteArray encoded = command;
    encoded.replace('_', "%5F");
    return "crypt%5Fkeeper=" + password + "&command=" + encoded + fields;
}

// The word after the first action label, up to the end of its line: "OrvaneAction: NO_NEED\n"
// gives "NO_NEED". A reply without the label gives an empty array.
QByteArray action(const QByteArray &reply)
{
    const qsizetype at = reply.indexOf("OrvaneAction:");
    if (at < 0)
        return {};
    const qsizetype end = reply.indexOf('\n', at);
    // 13 is the length of "OrvaneAction:". When no line break follows, -1 makes mid() take the
    // rest of the reply.
    return reply.mid(at + 13, end < 0 ? -1 : end - at - 13).trimmed();
}

// Text between the first `start` and the first `end`, without the markers and outer white space. A
// missing marker, or an `end` that comes first, gives an empty array, so a broken frame shows up
// in the callers as missing data.
QByteArray section(const QByteArray &reply, const QByteArray &start, const QByteArray &end)
{
    const qsizetype from = reply.indexOf(start);
    const qsizetype to = reply.indexOf(end);
    if (from < 0 || to < from)
        return {};
    return reply.mid(from + start.size(), to - from - start.size()).trimmed();
}

// The lines of one named block. section() trims the line break before the end marker, so four
// orders give four entries and no empty fifth. An empty block is handled apart because splitting
// an empty array gives one empty entry, which would count as a line.
QList<QByteArray> dataLines(const QByteArray &reply, const QByteArray &name)
{
    const QByteArray text = section(reply, "STARTOrvaneResponse|" + name + ':', "ENDOrvaneResponse|" + name + ':');
    return text.isEmpty() ? QList<QByteArray>{} : text.split('\n');
}

} // namespace

class TestCartServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void wrongPasswordIsRefused_data();
    void wrongPasswordIsRefused();
    void retrievalLocksSendsAndCleansUp();
    void datesAndTotalsInTheDesksFormat_data();
    void datesAndTotalsInTheDesksFormat();
    void emergencyUnlock_data();
    void emergencyUnlock();
    void passwordChange_data();
    void passwordChange();
    void scriptedReplyServedOnceVerbatim();
    void genconfigsBodyStoredByteForByte();
    void httpsWithTrustedAuthority();
    void certificateOptions_data();
    void certificateOptions();

private:
    std::unique_ptr<CartServerFixture> m_server;
};

void TestCartServer::initTestCase()
{
    m_server = std::make_unique<CartServerFixture>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

// One server for the whole run; every test starts from an empty state.
void TestCartServer::init()
{
    QVERIFY2(m_server->adminOk({"init", "--reset", "--password", QString::fromLatin1(sitePassword)}),
             qPrintable(m_server->errorString()));
}

void TestCartServer::cleanupTestCase()
{
    m_server.reset();
}

// The rows vary the password and the way it is sent: "Secret1" differs from the real one only in
// case and comes with a plain underscore in the field name, and changepass sends an empty
// password.
void TestCartServer::wrongPasswordIsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("check_data_integrity") << requestBody("check_data_integrity", "&hacc=0&hinv=0", "wrong");
    QTest::newRow("get_new_stuff") << requestBody("get_new_stuff", {}, "wrong");
    QTest::newRow("poll_server") << QByteArray("crypt_keeper=Secret1&command=poll%5Fserver");
    QTest::newRow("changepass") << requestBody("changepass", "&newpass=other99", "");
    QTest::newRow("genconfigs") << QByteArray("crypt%5Fkeeper=x&command=genconfigs=&cccard=Visa&");
}

void TestCartServer::wrongPasswordIsRefused()
{
    QFETCH(QByteArray, body);
    const Reply reply = post(m_server->httpUrl(), body);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(action(reply.body), QByteArray("PASS_INVALID"));
    // For the changepass row this shows that the refused request did not store other99.
    QVERIFY(m_server->adminOk({"check-password", QString::fromLatin1(sitePassword)}));
}

// Walks through one whole retrieval: the integrity check locks the site, get_new_stuff sends the
// data, and clean_up_invoice unlocks the site and leaves nothing more to fetch. The same check is
// repeated along the way, so its changing answer shows each state from outside.
void TestCartServer::retrievalLocksSendsAndCleansUp()
{
    const QString url = m_server->httpUrl();
    const QByteArray check = requestBody("check_data_integrity", "&hacc=502&hinv=0");
    QCOMPARE(action(post(url, check).body), QByteArray("NO_NEED"));

    QVERIFY(m_server->adminOk({"seed", "--orders", "4", "--accounts", "3", "--notes", "2"}));
    const Reply locked = post(url, check);
    QVERIFY(action(locked.body) != "NO_NEED" && action(locked.body) != "LOCKERROR");
    // Seeded shoppers are numbered from 501; the desk already holds numbers up to hacc.
    const QList<QByteArray> entries
        = section(locked.body, "DATAINTSTARTOrvaneResponse|", "|DATAINTENDOrvaneResponse").split('|');
    // Accounts 501 to 503 exist and the request says hacc=502, so only 501 and 502 are listed.
    // Each entry ends in its own "|" and the end marker begins with another, so "501^..|502^..|"
    // splits into three parts, the last one empty.
    QCOMPARE(entries.value(0).split('^').value(0), QByteArray("501"));
    QCOMPARE(entries.value(1).split('^').value(0), QByteArray("502"));
    QVERIFY(entries.value(1).split('^').value(1).contains('@'));
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries.last().isEmpty());
    QCOMPARE(action(post(url, check).body), QByteArray("LOCKERROR"));

    const Reply data = post(url, requestBody("get_new_stuff"));
    QCOMPARE(action(data.body), QByteArray("DataSuccess"));
    const QList<QByteArray> orders = dataLines(data.body, "Orders");
    QCOMPARE(orders.size(), 4);
    for (const QByteArray &line : orders)
        QCOMPARE(line.split('|').size(), 33);
    const QList<QByteArray> accounts = dataLines(data.body, "Accounts");
    QCOMPARE(accounts.size(), 3);
    QCOMPARE(accounts.first().split('|').size(), 21);
    QCOMPARE(dataLines(data.body, "Notes").size(), 2);
    QCOMPARE(dataLines(data.body, "Notes").first().split('|').size(), 3);
    QCOMPARE(dataLines(data.body, "InvMarks").first().split('|').size(), 2);
    QCOMPARE(dataLines(data.body, "InvoiceStatus").first().split('|').size(), 2);
    const QByteArray pages = section(data.body, "STARTOrvaneResponse|HTML:", "ENDOrvaneResponse|HTML:");
    QCOMPARE(pages.count("OrvaneBeginInvoice|"), 4);
    // The first page must belong to the first order line, whose first field is the order number.
    QVERIFY(pages.startsWith("OrvaneBeginInvoice|" + orders.first().split('|').first() + "<!--END--><html>"));

    const Reply cleaned = post(url, requestBody("clean_up_invoice"));
    QCOMPARE(action(cleaned.body), QByteArray("UNLOCKED!"));
    QVERIFY(cleaned.body.startsWith("OrvaneResponse: Site cleaned up and unlocked.::\n"));
    QCOMPARE(action(post(url, check).body), QByteArray("NO_NEED"));
    // The check was posted four times: before seeding, to lock, while locked and after the
    // clean-up. The one answered with LOCKERROR is recorded too.
    QCOMPARE(m_server->requests("check_data_integrity").size(), 4);
    QCOMPARE(m_server->requests("check_data_integrity").last(), check);
}

// The script rewrites the stored date and total for the desk. By default 14:05:09 becomes 02:05:09
// PM with the month first; the German row puts the day first, keeps the 24-hour clock and turns
// 1234.50 into 1234,50.
void TestCartServer::datesAndTotalsInTheDesksFormat_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QByteArray>("wireDate");
    QTest::addColumn<QByteArray>("wireTotal");

    QTest::newRow("defaults") << QStringList{} << "2024-03-01 14:05:09" << "1234.50"
                              << QByteArray("03/01/24 02:05:09 PM") << QByteArray("1234.50");
    QTest::newRow("German desk") << QStringList{"--date-format", "%d.%m.%y %H:%M:%S", "--decimal-point", ","}
                                 << "2024-03-01 14:05:09" << "1234.50" << QByteArray("01.03.24 14:05:09")
                                 << QByteArray("1234,50");
    QTest::newRow("malformed values pass as they are")
        << QStringList{"--decimal-point", ","} << "yesterday" << "12.3.4" << QByteArray("yesterday")
        << QByteArray("12.3.4");
}

void TestCartServer::datesAndTotalsInTheDesksFormat()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, date);
    QFETCH(QString, total);
    QFETCH(QByteArray, wireDate);
    QFETCH(QByteArray, wireTotal);

    // Without --reset this adds the row's settings to the state that init() has just emptied.
    QVERIFY(m_server->adminOk(QStringList{"init", "--password", QString::fromLatin1(sitePassword)} + settings));
    const QJsonObject order{{"INV", "77"}, {"NAME", "Ann | Bee"}, {"IDATE", date}, {"TOTAL", total}};
    QCOMPARE(m_server->admin({"add-order", QString::fromUtf8(QJsonDocument(order).toJson())}), QByteArray("77\n"));

    const QList<QByteArray> orders = dataLines(post(m_server->httpUrl(), requestBody("get_new_stuff")).body, "Orders");
    QCOMPARE(orders.size(), 1);
    const QList<QByteArray> fields = orders.first().split('|');
    // The "|" inside the name is sent as it stands and splits the line further.
    QCOMPARE(fields.size(), 34);
    QCOMPARE(fields.at(22), wireDate);
    QCOMPARE(fields.at(23), wireTotal);
}

// The four combinations of lock and manual-unlock setting. The setting matters only while the site
// is locked: it then keeps the lock in place, where a plain lock is removed. An unlocked site
// gives the same answer either way.
void TestCartServer::emergencyUnlock_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("manualUnlock");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("lockedAfter");

    QTest::newRow("not locked") << false << false << QByteArray("NOLOCKSTOP") << false;
    QTest::newRow("not locked, manual unlock set") << false << true << QByteArray("NOLOCKSTOP") << false;
    QTest::newRow("locked, manual unlock set") << true << true << QByteArray("MANUALUNLOCK") << true;
    QTest::newRow("locked") << true << false << QByteArray("WASUNLOCK") << false;
}

void TestCartServer::emergencyUnlock()
{
    QFETCH(bool, locked);
    QFETCH(bool, manualUnlock);
    QFETCH(QByteArray, word);
    QFETCH(bool, lockedAfter);

    QVERIFY(m_server->adminOk({"set-lock", locked ? "on" : "off"}));
    QVERIFY(m_server->adminOk({"set-manual-unlock", manualUnlock ? "on" : "off"}));
    const Reply reply = post(m_server->httpUrl(), requestBody("emergency_unlock"));
    QCOMPARE(action(reply.body), word);
    QVERIFY(reply.body.startsWith("OrvaneResponse: "));
    // The reply word alone does not show what happened to the lock, so the stored state is read as
    // well.
    const QJsonObject state = QJsonDocument::fromJson(m_server->admin({"show"})).object();
    QCOMPARE(state.value("locked").toBool(), lockedAfter);
}

// The rows sit at the edges of the rule: five characters are accepted and four are not, and an
// underscore is allowed while a hyphen is not.
void TestCartServer::passwordChange_data()
{
    QTest::addColumn<QByteArray>("newPassword");
    QTest::addColumn<bool>("changed");

    QTest::newRow("letters, digits, underscore") << QByteArray("New_pass9") << true;
    QTest::newRow("five characters") << QByteArray("abcde") << true;
    QTest::newRow("four characters") << QByteArray("abcd") << false;
    QTest::newRow("hyphen") << QByteArray("abc-def") << false;
}

void TestCartServer::passwordChange()
{
    QFETCH(QByteArray, newPassword);
    QFETCH(bool, changed);

    const Reply reply = post(m_server->httpUrl(), requestBody("changepass", "&newpass=" + newPassword));
    QCOMPARE(action(reply.body) == "PASSCHANGED", changed);
    // A refused change must leave the old password working, so the check uses whichever one should
    // now be stored.
    const QString expected = QString::fromLatin1(changed ? newPassword : sitePassword);
    QVERIFY(m_server->adminOk({"check-password", expected}));
}

void TestCartServer::scriptedReplyServedOnceVerbatim()
{
    // The line break, the separators and the control byte show that a canned body is passed on
    // unaltered.
    const QByteArray page = "<html><body><h1>500 Internal Server Error</h1>\r\n|^\x01</body></html>";
    QVERIFY(m_server->adminOk({"script", "get_new_stuff", "--status", "500", "--body", QString::fromLatin1(page)}));
    const Reply scripted = post(m_server->httpUrl(), requestBody("get_new_stuff"));
    QCOMPARE(scripted.status, 500);
    QCOMPARE(scripted.body, page);

    const Reply normal = post(m_server->httpUrl(), requestBody("get_new_stuff"));
    QCOMPARE(normal.status, 200);
    QCOMPARE(action(normal.body), QByteArray("DataSuccess"));

    QVERIFY(m_server->adminOk({"script", "get_new_stuff", "--body", "OrvaneResponse: half\nSTARTOrvane", "--cut"}));
    const Reply cut = post(m_server->httpUrl(), requestBody("get_new_stuff"));
    QVERIFY2(cut.error != QNetworkReply::NoError, "a reply shorter than its Content-Length is a failed transfer");
}

void TestCartServer::genconfigsBodyStoredByteForByte()
{
    // Parsing this body and building it again could drop the empty "&&" pair or split the
    // unencoded address at its "&". The two bytes appended below are not valid UTF-8, so decoding
    // the body to text could not preserve them either.
    QByteArray body = "crypt%5Fkeeper=" + sitePassword
                      + "&command=genconfigs=&cccard=Visa&CONFIG_body=%3CBODY%3E&CONFIG_policies_page="
                        "http://shop.example/p?a=1&b=2&CONFIG_codfee=6%2E00&&taxstring=&gifts_data=";
    body.append("\xe9\xff", 2);
    const Reply reply = post(m_server->httpUrl(), body);
    QCOMPARE(action(reply.body), QByteArray("CONFIGURED"));
    QCOMPARE(m_server->admin({"genconfigs"}), body);
    QCOMPARE(m_server->requests("genconfigs"), QList<QByteArray>{body});
}

void TestCartServer::httpsWithTrustedAuthority()
{
    QVERIFY(m_server->adminOk({"seed", "--orders", "40", "--notes", "0"}));
    // Spreads the reply over time. Without the delay it could arrive in a single readyRead even
    // from a script that streams, and the check on pieces would fail.
    QVERIFY(m_server->adminOk({"set", "chunk_delay_ms", "20"}));
    const Reply reply = post(m_server->httpsUrl(), requestBody("get_new_stuff"), m_server->caCertificates());
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(action(reply.body), QByteArray("DataSuccess"));
    QCOMPARE(dataLines(reply.body, "Orders").size(), 40);
    QVERIFY(!reply.server.trimmed().isEmpty());
    QVERIFY2(reply.pieces > 1, "the reply is streamed, not held back until the script ends");

    // The same server without its authority must be refused, which shows that the first request
    // passed because of the certificate list and not because nothing was checked.
    const Reply untrusted = post(m_server->httpsUrl(), requestBody("poll_server"));
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
}

void TestCartServer::certificateOptions_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<bool>("selfSigned");
    QTest::addColumn<QSslError::SslError>("fault");

    QTest::newRow("issued to another host") << "shop.example.test" << false << false
                                            << QSslError::HostNameMismatch;
    QTest::newRow("expired") << "127.0.0.1" << true << false << QSslError::CertificateExpired;
    QTest::newRow("self-signed") << "127.0.0.1" << false << true << QSslError::SelfSignedCertificate;
}

void TestCartServer::certificateOptions()
{
    QFETCH(QString, host);
    QFETCH(bool, expired);
    QFETCH(bool, selfSigned);
    QFETCH(QSslError::SslError, fault);

    CartServerFixture::Options options;
    options.certificateHost = host;
    options.expiredCertificate = expired;
    options.selfSignedCertificate = selfSigned;
    CartServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // No password was set on this server: the handshake has to fail before a request can reach the
    // script.
    const Reply reply = post(server.httpsUrl(), requestBody("poll_server"), server.caCertificates());
    QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(reply.sslErrors, QList<QSslError::SslError>{fault});
}

// Creates a QCoreApplication, so the tests need no display. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCartServer)

#include "tst_cartserver.moc"

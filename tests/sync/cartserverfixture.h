#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace sw::test {

// The reference cart script (tools/cartserver) running under lighttpd on 127.0.0.1 for
// one test: its own temporary folder, its own state file, a certificate authority and an
// HTTPS certificate made at start. The scripts are found through SW_TEST_SOURCE_DIR,
// which ctest sets to the source folder.
//
// The state starts empty and without a site password; a test sets one with
// admin({"init", "--password", ...}) before it posts anything but a wrong password.
class CartServerFixture
{
public:
    struct Options
    {
        QString certificateHost = QStringLiteral("127.0.0.1"); // name the HTTPS certificate is issued to
        bool expiredCertificate = false;
        bool selfSignedCertificate = false;
    };

    CartServerFixture();
    explicit CartServerFixture(const Options &options);
    // Stops lighttpd and every script it runs, and removes the temporary folder.
    ~CartServerFixture();

    CartServerFixture(const CartServerFixture &) = delete;
    CartServerFixture &operator=(const CartServerFixture &) = delete;

    // False, with errorString(), when the server could not be started.
    bool start();
    QString errorString() const;
    QString httpUrl() const;  // http://127.0.0.1:P/cgi-bin/shopwarden.cgi
    QString httpsUrl() const; // https://127.0.0.1:Q/cgi-bin/shopwarden.cgi
    // The authority that issued the server certificate (not the issuer of a self-signed one).
    QList<QSslCertificate> caCertificates() const;

    // Runs `shopwarden.cgi admin --state <this server's state> args...` and returns its
    // standard output. A non-zero exit returns an empty array and sets errorString().
    QByteArray admin(const QStringList &args);
    // admin(), and whether it exited with 0.
    bool adminOk(const QStringList &args);
    // Raw bodies of the requests received, oldest first; only `command`'s when given.
    QList<QByteArray> requests(const QString &command = {});

private:
    QByteArray runAdmin(const QStringList &args, bool *ok);
    void stop();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_server;
    QString m_statePath;
    QString m_error;
    QString m_httpUrl;
    QString m_httpsUrl;
    QList<QSslCertificate> m_caCertificates;
};

} // namespace sw::test

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace sw::test {

// A real SMTP server (tools/mailserver/serve, aiosmtpd) on 127.0.0.1 for one test, on a
// free port, keeping every message it accepts in a temporary folder. The script is found
// through SW_TEST_SOURCE_DIR, which ctest sets to the source folder.
class SmtpServerFixture
{
public:
    struct Options
    {
        bool tls = false;             // require STARTTLS (a test authority is made)
        QString login;                // "user:password": require AUTH
        QStringList refuseTemporarily; // "address" (always) or "address:times", answered 450
        QStringList refusePermanently; // answered 550 user unknown
        int dropAfter = -1;           // answer message dropAfter+1 with 421 and hang up, once
    };

    // One accepted message, as the server decoded it.
    struct Message
    {
        QString mailFrom;
        QStringList recipients;
        QString hello;
        int connection = 0; // counts the connections that carried a message, from 1
        bool tls = false;
        QString login;
        QString subject; // headers after decoding encoded words
        QString from;
        QString to;
        QString date;
        QString messageId;
        QString contentType;
        QByteArray body; // after the transfer encoding was undone
        QByteArray raw;  // as received
    };

    SmtpServerFixture();
    explicit SmtpServerFixture(const Options &options);
    ~SmtpServerFixture();
    SmtpServerFixture(const SmtpServerFixture &) = delete;
    SmtpServerFixture &operator=(const SmtpServerFixture &) = delete;

    // False, with errorString(), when the server could not be started.
    bool start();
    QString errorString() const;
    int port() const { return m_port; }
    // The test authority's certificate file (empty without tls).
    QString authorityFile() const { return m_authority; }
    // The accepted messages, oldest first.
    QList<Message> messages() const;

    // A port on 127.0.0.1 where nothing listens (for "server absent").
    static int unusedPort();

private:
    void stop();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
    QString m_authority;
    QString m_error;
};

} // namespace sw::test

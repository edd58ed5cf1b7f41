/*
 * Runs a mail server script as a child process and reads back the messages it has stored. start()
 * turns the options into command line arguments, launches the script and waits for a READY line on
 * its output, from which it takes the port and the certificate path. The server writes into a
 * temporary folder that messages() reads, so the two sides share nothing but files. stop() ends
 * the server and removes that folder, so messages have to be read before the fixture is stopped,
 * restarted or destroyed.
 */
#include "tests/support/smtpserverfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace sw::test {

namespace {

const QString python = QStringLiteral("/usr/bin/python3");
// Spent up to twice in one start(): once waiting for the process to run, once waiting for its
// READY line.
constexpr int startTimeoutMs = 20000;
constexpr int stopTimeoutMs = 15000;

// For "READY port=2525 ca=-" the key "port" gives "2525". A key that is not there gives an empty
// string, and a value cannot contain a blank, since blanks separate the words.
QString readyField(const QString &line, const QString &key)
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.startsWith(prefix))
            return word.mid(prefix.size());
    }
    return {};
}

} // namespace

SmtpServerFixture::SmtpServerFixture()
    : SmtpServerFixture(Options{})
{
}

SmtpServerFixture::SmtpServerFixture(const Options &options)
    : m_options(options)
{
}

SmtpServerFixture::~SmtpServerFixture()
{
    stop();
}

// Stopping first lets a test call this again: the new server gets a fresh folder, and the messages
// of the previous run are gone.
bool SmtpServerFixture::start()
{
    stop();
    const QString source = qEnvironmentVariable("SW_TEST_SOURCE_DIR");
    const QString serve = QDir(source).filePath(QStringLiteral("tools/mailserver/serve"));
    if (source.isEmpty() || !QFileInfo::exists(serve)) {
        m_error = QStringLiteral("no mail server launcher (SW_TEST_SOURCE_DIR=%1)").arg(source);
        return false;
    }
    m_folder = std::make_unique<QTemporaryDir>();
    QStringList arguments{serve, QStringLiteral("--folder"), m_folder->filePath(QStringLiteral("received"))};
    if (m_options.tls)
        arguments << QStringLiteral("--tls");
    if (!m_options.login.isEmpty())
        arguments << QStringLiteral("--auth") << m_options.login;
    for (const QString &address : m_options.refuseTemporarily)
        arguments << QStringLiteral("--refuse-temp") << address;
    for (const QString &address : m_options.refusePermanently)
        arguments << QStringLiteral("--refuse-perm") << address;
    // Zero is a real setting (the very first message is dropped), so only a negative number leaves
    // the argument out.
    if (m_options.dropAfter >= 0)
        arguments << QStringLiteral("--drop-after") << QString::number(m_options.dropAfter);

    m_server = std::make_unique<QProcess>();
    m_server->setProgram(python);
    m_server->setArguments(arguments);
    // Runs in the child before the script starts. setsid makes the child the leader of a new
    // process group whose id equals its process id, which is what lets stop() signal the launcher
    // and its children together.
    m_server->setChildProcessModifier([] { ::setsid(); });
    m_server->start();
    if (!m_server->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(serve, m_server->errorString());
        m_server.reset();
        return false;
    }
    QDeadlineTimer deadline(startTimeoutMs);
    QString ready;
    while (ready.isEmpty()) {
        // Takes the complete lines that have arrived and passes over those that are not the READY
        // line.
        while (m_server->canReadLine()) {
            const QString line = QString::fromUtf8(m_server->readLine()).trimmed();
            if (line.startsWith(QLatin1String("READY "))) {
                ready = line;
                break;
            }
        }
        if (!ready.isEmpty())
            break;
        // Checked after the output was read, so a READY line that is already there still counts.
        // The error text must be fetched before stop(), which destroys the process object.
        if (m_server->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("the mail server did not start: ")
                + QString::fromUtf8(m_server->readAllStandardError()).trimmed();
            stop();
            return false;
        }
        // Waits in short steps, so that an ended server or a passed deadline is noticed soon.
        m_server->waitForReadyRead(250);
    }
    // A missing or unreadable port becomes 0, which makes start() return false.
    m_port = readyField(ready, QStringLiteral("port")).toInt();
    const QString ca = readyField(ready, QStringLiteral("ca"));
    // The server writes "-" when it has no certificate file to name.
    m_authority = ca == QLatin1String("-") ? QString() : ca;
    return m_port > 0;
}

// Asks the whole group to end with SIGTERM and, if the launcher is still running after the
// timeout, kills it. The folder goes last, when the server has had its time to finish writing.
// m_error is left alone, so start() can stop a failed server and still report why.
void SmtpServerFixture::stop()
{
    if (m_server) {
        const qint64 group = m_server->processId();
        if (group > 0 && m_server->state() != QProcess::NotRunning) {
            ::kill(-pid_t(group), SIGTERM);
            if (!m_server->waitForFinished(stopTimeoutMs))
                ::kill(-pid_t(group), SIGKILL);
        }
        m_server->waitForFinished(stopTimeoutMs);
        m_server.reset();
    }
    m_folder.reset();
    m_port = 0;
}

QString SmtpServerFixture::errorString() const
{
    return m_error;
}

// Each message is a pair of files with one base name, such as "1.eml" for the raw bytes and
// "1.json" for the decoded parts. Sorting by file name gives the order of the list.
QList<SmtpServerFixture::Message> SmtpServerFixture::messages() const
{
    QList<Message> list;
    if (!m_folder)
        return list;
    QDir folder(m_folder->filePath(QStringLiteral("received")));
    const QStringList names = folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile raw(folder.filePath(name));
        QFile json(folder.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".json")));
        // A message counts only when both of its files can be opened; otherwise it is left out
        // without an error.
        if (!raw.open(QIODevice::ReadOnly) || !json.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
        Message m;
        m.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue &v : o.value(QStringLiteral("rcpt_tos")).toArray())
            m.recipients << v.toString();
        m.hello = o.value(QStringLiteral("hello")).toString();
        m.connection = o.value(QStringLiteral("connection")).toInt();
        m.tls = o.value(QStringLiteral("tls")).toBool();
        m.login = o.value(QStringLiteral("login")).toString();
        m.subject = o.value(QStringLiteral("subject")).toString();
        m.from = o.value(QStringLiteral("from")).toString();
        m.to = o.value(QStringLiteral("to")).toString();
        m.date = o.value(QStringLiteral("date")).toString();
        m.messageId = o.value(QStringLiteral("message_id")).toString();
        m.contentType = o.value(QStringLiteral("content_type")).toString();
        // The body travels as Base64 because JSON text cannot carry arbitrary bytes.
        m.body = QByteArray::fromBase64(o.value(QStringLiteral("body")).toString().toLatin1());
        m.raw = raw.readAll();
        list.append(m);
    }
    return list;
}

int SmtpServerFixture::unusedPort()
{
    // Port 0 lets the system choose a free port. It is released again before returning, so a
    // connection to it finds no listener from this probe.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace sw::test

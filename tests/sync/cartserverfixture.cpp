/*
 * Runs a web shop server script as a child process and gives tests its addresses, its certificates
 * and a way to look into its state. start() launches the script in a temporary folder and waits
 * for a READY line that carries the two URLs and the certificate path. The admin calls do not go
 * through that server: each runs a second script on the same state file, and requests() is built
 * on them. Failures leave their reason in m_error for errorString(). stop() ends the server's
 * process group before the folder with the state file is removed.
 */
#include "tests/sync/cartserverfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace sw::test {

namespace {

const QString python = QStringLiteral("/usr/bin/python3");
constexpr int startTimeoutMs = 20000;
constexpr int stopTimeoutMs = 15000;
// The limit for one admin command, which runs as a process of its own and blocks the test until it
// ends.
constexpr int adminTimeoutMs = 60000;

// Empty when the variable is not set, which start() reports apart from a missing launcher.
QString cartServerFolder()
{
    const QString source = qEnvironmentVariable("SW_TEST_SOURCE_DIR");
    if (source.isEmpty())
        return {};
    return QDir(source).filePath(QStringLiteral("tools/cartserver"));
}

// The value of `key=` in the READY line, up to the next blank.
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

CartServerFixture::CartServerFixture()
    : CartServerFixture(Options{})
{
}

CartServerFixture::CartServerFixture(const Options &options)
    : m_options(options)
{
}

// Ends the server even when a test returns early on a failed check, so no process outlives the
// fixture.
CartServerFixture::~CartServerFixture()
{
    stop();
}

// May be called again: the server of an earlier call is stopped first, and the new one starts with
// a new folder and thus a new state file. On success both URLs and at least one certificate are
// set.
bool CartServerFixture::start()
{
    stop();
    const QString folder = cartServerFolder();
    if (folder.isEmpty()) {
        m_error = QStringLiteral("SW_TEST_SOURCE_DIR is not set, so the cart server scripts cannot be found");
        return false;
    }
    const QString serve = QDir(folder).filePath(QStringLiteral("serve"));
    if (!QFileInfo::exists(serve)) {
        m_error = QStringLiteral("no cart server launcher at %1").arg(serve);
        return false;
    }
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_folder->errorString());
        return false;
    }
    // Kept as a member because runAdmin() has to name the same file as the server does.
    m_statePath = m_folder->filePath(QStringLiteral("state.sqlite"));

    QStringList arguments{serve,
                          QStringLiteral("--root"), m_folder->filePath(QStringLiteral("server")),
                          QStringLiteral("--state"), m_statePath,
                          QStringLiteral("--cert-host"), m_options.certificateHost};
    if (m_options.expiredCertificate)
        arguments << QStringLiteral("--expired");
    if (m_options.selfSignedCertificate)
        arguments << QStringLiteral("--self-signed");

    m_server = std::make_unique<QProcess>();
    m_server->setProgram(python);
    m_server->setArguments(arguments);
    // Its own process group, so stop() reaches lighttpd and the scripts it runs as well.
    m_server->setChildProcessModifier([] { ::setsid(); });
    m_server->start();
    if (!m_server->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(serve, m_server->errorString());
        m_server.reset();
        return false;
    }

    // A fresh limit that begins once the process runs, so the time spent on launching it is not
    // taken from the time to get ready.
    QDeadlineTimer deadline(startTimeoutMs);
    QString ready;
    while (ready.isEmpty()) {
        // Other output before the READY line is read and dropped. Only complete lines are taken,
        // so a line that has arrived in part waits for the next round.
        while (m_server->canReadLine()) {
            const QString line = QString::fromUtf8(m_server->readLine()).trimmed();
            if (line.startsWith(QLatin1String("READY "))) {
                ready = line;
                break;
            }
        }
        if (!ready.isEmpty())
            break;
        // Looked at after the output was drained, so a READY line that is already there is used.
        // The two cases get different texts, since a server that ended and one that is slow have
        // different causes.
        const bool ended = m_server->state() == QProcess::NotRunning;
        if (ended || deadline.hasExpired()) {
            const QString why = ended ? QStringLiteral("the cart server ended before it was ready")
                                      : QStringLiteral("the cart server was not ready within %1 s")
                                            .arg(startTimeoutMs / 1000);
            // The server's own error output has to be read here, because stop() destroys the
            // process object.
            m_error = why + QStringLiteral(": ")
                      + QString::fromUtf8(m_server->readAllStandardError()).trimmed();
            stop();
            return false;
        }
        // Waits at most 250 ms and no longer than the deadline allows: 5000 ms left gives 250, 100
        // left gives 100, and 0 left gives 1. The lower bound keeps the argument positive, as a
        // negative one would wait without limit.
        m_server->waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 250))));
    }

    m_httpUrl = readyField(ready, QStringLiteral("http"));
    m_httpsUrl = readyField(ready, QStringLiteral("https"));
    // The certificates are loaded into memory now, so tests need not read the file themselves. A
    // missing or unreadable file gives an empty list, which the next check turns into a failed
    // start.
    m_caCertificates = QSslCertificate::fromPath(readyField(ready, QStringLiteral("ca")), QSsl::Pem);
    if (m_httpUrl.isEmpty() || m_httpsUrl.isEmpty() || m_caCertificates.isEmpty()) {
        m_error = QStringLiteral("unreadable READY line from the cart server: %1").arg(ready);
        stop();
        return false;
    }
    // Removes the message of an earlier failed attempt.
    m_error.clear();
    return true;
}

// Does nothing harmful when no server runs, which start() and the destructor rely on. The steps
// are a polite SIGTERM, a SIGKILL after the timeout, one more SIGKILL for the rest of the group,
// and then the clean-up.
void CartServerFixture::stop()
{
    if (m_server) {
        // Noted before the process ends, because QProcess reports 0 afterwards and the last kill
        // still needs the group's id.
        const qint64 group = m_server->processId();
        if (group > 0 && m_server->state() != QProcess::NotRunning) {
            ::kill(-pid_t(group), SIGTERM);
            if (!m_server->waitForFinished(stopTimeoutMs))
                ::kill(-pid_t(group), SIGKILL);
        }
        // Whatever of the group outlived the launcher (a script that ignores SIGTERM).
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL);
        m_server->waitForFinished(stopTimeoutMs);
        m_server.reset();
    }
    m_httpUrl.clear();
    m_httpsUrl.clear();
    m_caCertificates.clear();
    // Last, so that the processes using files in the folder have been signalled and the launcher
    // waited for.
    m_folder.reset();
}

QString CartServerFixture::errorString() const
{
    return m_error;
}

QString CartServerFixture::httpUrl() const
{
    return m_httpUrl;
}

QString CartServerFixture::httpsUrl() const
{
    return m_httpsUrl;
}

QList<QSslCertificate> CartServerFixture::caCertificates() const
{
    return m_caCertificates;
}

// Runs one admin command and returns its standard output. An empty result may also come from a
// command that succeeded and printed nothing, so ok is what tells success from failure. It must
// not be null.
QByteArray CartServerFixture::runAdmin(const QStringList &args, bool *ok)
{
    *ok = false;
    if (!m_folder) {
        m_error = QStringLiteral("the cart server has not been started");
        return {};
    }
    // The script is run directly with the state file as an argument, so a test can prepare or
    // inspect the state without sending a request.
    QProcess process;
    process.setProgram(python);
    process.setArguments(QStringList{QDir(cartServerFolder()).filePath(QStringLiteral("shopwarden.cgi")),
                                     QStringLiteral("admin"), QStringLiteral("--state"), m_statePath}
                         + args);
    process.start();
    // Also false when the process could not be started. The kill and second wait make sure it is
    // gone before the local QProcess is destroyed.
    if (!process.waitForFinished(adminTimeoutMs)) {
        m_error = QStringLiteral("cart admin %1 did not finish: %2").arg(args.join(QLatin1Char(' ')),
                                                                        process.errorString());
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash is checked for separately, since the exit code means something only after a normal
    // exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("cart admin %1 failed: %2")
                      .arg(args.join(QLatin1Char(' ')),
                           QString::fromUtf8(process.readAllStandardError()).trimmed());
        return {};
    }
    *ok = true;
    return process.readAllStandardOutput();
}

// Drops the success flag, for callers who need just the output; adminOk() is the counterpart that
// keeps the flag and drops the output.
QByteArray CartServerFixture::admin(const QStringList &args)
{
    bool ok = false;
    return runAdmin(args, &ok);
}

bool CartServerFixture::adminOk(const QStringList &args)
{
    bool ok = false;
    runAdmin(args, &ok);
    return ok;
}

// An empty command asks for the requests without a filter. A failed admin call gives an empty
// list, the same as no requests, with the reason in errorString().
QList<QByteArray> CartServerFixture::requests(const QString &command)
{
    QStringList args{QStringLiteral("requests")};
    if (!command.isEmpty())
        args << QStringLiteral("--command") << command;
    bool ok = false;
    const QByteArray json = runAdmin(args, &ok);
    QList<QByteArray> bodies;
    if (!ok)
        return bodies;
    const QJsonArray rows = QJsonDocument::fromJson(json).array();
    // Each row carries its body as Base64, so the bytes come back exactly as recorded; the order
    // is that of the script's output.
    for (const QJsonValue &row : rows)
        bodies << QByteArray::fromBase64(row.toObject().value(QLatin1String("body")).toString().toLatin1());
    return bodies;
}

} // namespace sw::test

// shopwarden-session: runs one action of the Connections window on the program's data
// folder, for scheduled retrievals. The password is read from a file, never from the
// command line, where other users could see it.

#include "programs/shopwarden-session/consolesession.h"

#include "common/programstart.h"
#include "config/settings.h"
#include "shell/maincommands.h"
#include "store/datamodule/maindata.h"
#include "sync/passwordrules.h"
#include "sync/retrievalimport.h"
#include "sync/sitesession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// The exit codes a scheduler reads (README, "Scheduled retrievals").
enum ExitCode {
    SessionRan = 0,    // the session ran to its end; a retrieval imported everything
    SessionFailed = 1, // ended through an error (transport, a reply that is not the script's)
    UsageError = 2,    // wrong arguments or an unusable password file
    NotStarted = 3,    // nothing was sent: another instance, the database, the address, the disk
    SiteRefused = 4,   // invalid password, site locked, lock not removed ("Press F9")
    DataPending = 5,   // a retrieval's data is kept but not imported, or lines of it were rejected
};

int exitCode(sw::sync::SiteSession::Outcome outcome)
{
    using Outcome = sw::sync::SiteSession::Outcome;
    switch (outcome) {
    case Outcome::Completed:
        return SessionRan;
    case Outcome::SiteRefused:
        return SiteRefused;
    case Outcome::Failed:
        return SessionFailed;
    case Outcome::DataPending:
        return DataPending;
    case Outcome::NotStarted:
        return NotStarted;
    }
    return SessionFailed;
}

class Host : public sw::store::MainDataHost
{
public:
    bool ordersViewActive() const override { return false; }
    bool customersViewActive() const override { return false; }
    // The folder holds tables of an older structure; OpenDatabase then returns false.
    void endProgram() override {}
};

// The first line of `path`, without its line end.
std::optional<QString> readPasswordFile(const QString &path, QString *error)
{
    QFile file(path);
    // The site password must be the merchant's alone.
    if (file.exists() && (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))) {
        *error = QStringLiteral("The password file %1 can be read by other users; make it readable by its owner only "
                                "(chmod 600).")
                     .arg(path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the password file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

int fail(int code, const QString &text)
{
    sw::sync::ConsolePrompts().error(text);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("shopwarden-session"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs one action of the Connections window on the data folder beside this program.\n"
        "Event-log rows go to standard output (type, tab, message); messages to standard error."));
    parser.addHelpOption();
    const QCommandLineOption action(QStringLiteral("action"),
                                    QStringLiteral("One of: ") + sw::sync::sessionActions().join(QStringLiteral(", ")),
                                    QStringLiteral("ACTION"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("File whose first line is the site password."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption newPasswordFile(QStringLiteral("new-password-file"),
                                             QStringLiteral("For \"Change Password\": file whose first line is the new password."),
                                             QStringLiteral("FILE"));
    parser.addOptions({action, passwordFile, newPasswordFile});
    if (!parser.parse(app.arguments()))
        return fail(UsageError, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return SessionRan;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(UsageError, QStringLiteral("Unexpected argument: ") + parser.positionalArguments().first());
    const QString actionName = parser.value(action);
    if (!sw::sync::sessionActions().contains(actionName))
        return fail(UsageError, QStringLiteral("--action must be one of: ") + sw::sync::sessionActions().join(QStringLiteral(", ")));
    if (!parser.isSet(passwordFile))
        return fail(UsageError, QStringLiteral("--password-file is required."));

    QString error;
    const auto password = readPasswordFile(parser.value(passwordFile), &error);
    if (!password)
        return fail(UsageError, error);
    // The Connections window cannot start a session with an empty password box.
    if (password->isEmpty())
        return fail(UsageError, QStringLiteral("The password file holds no password."));

    sw::sync::ConsoleFrontEnd frontEnd;
    if (actionName == QLatin1String(sw::sync::kChangePasswordAction)) {
        if (!parser.isSet(newPasswordFile))
            return fail(UsageError, QStringLiteral("\"Change Password\" needs --new-password-file."));
        const auto newPassword = readPasswordFile(parser.value(newPasswordFile), &error);
        if (!newPassword)
            return fail(UsageError, error);
        if (!sw::sync::isAcceptablePassword(*newPassword))
            return fail(UsageError, QString::fromLatin1(sw::sync::kPasswordRulesText));
        frontEnd.setNewPassword(*newPassword);
    }

    // The same single-instance rule as the desk program: never two writers on one folder.
    sw::ProgramStart start;
    if (const auto refusal = start.acquire(QString::fromLatin1(sw::kAlreadyRunningMessage)))
        return fail(NotStarted, *refusal);

    const QString programFolder = start.programFolder();
    const QString dataFolder = start.dataFolder();
    sw::sync::ConsolePrompts prompts;
    sw::Settings settings;
    sw::LoadSettings(settings, programFolder, dataFolder, prompts);

    Host host;
    sw::store::TMainDataMod data(prompts, host);
    try {
        if (!data.OpenDatabase(dataFolder))
            return fail(NotStarted, QStringLiteral("The database folder %1 could not be opened.").arg(QDir::toNativeSeparators(dataFolder)));
    } catch (const std::exception &e) {
        return fail(NotStarted, QString::fromUtf8(e.what()));
    }

    // A retrieval cut short after the site cleaned up is finished before anything else.
    if (!sw::sync::finishPendingRetrieval(prompts, data, programFolder, dataFolder))
        return DataPending;
    sw::sync::SiteSession session(prompts, settings, data, frontEnd, programFolder, dataFolder);
    session.setPassword(*password);
    session.RunSession(actionName);
    return exitCode(session.outcome());
}

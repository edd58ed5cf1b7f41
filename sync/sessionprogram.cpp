/*
 * Runs one action on the data folder from the command line and turns its result into the process's
 * exit code. Options and password files are checked first, so a usage error returns before the
 * folder is claimed or a table opened. Then the single-instance start is acquired, the settings
 * are loaded and the database is opened, in that order. An extra action supplied by the caller
 * takes over at that point with the open database; a built-in one first has to get any pending
 * retrieval finished and then runs through a SiteSession, whose outcome picks the code.
 */
#include "sync/sessionprogram.h"

#include "sync/consolesession.h"
#include "sync/passwordrules.h"
#include "sync/retrievalimport.h"
#include "sync/sitesession.h"
#include "sync/storagecheck.h"

#include "common/programstart.h"
#include "config/settings.h"
#include "shell/maincommands.h"
#include "store/datamodule/maindata.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace sw::sync {

namespace {

// The switch has no default, so a compiler can warn when an Outcome is added without a code here;
// a value outside the enumerators falls through to SessionFailed.
int exitCode(SiteSession::Outcome outcome)
{
    using Outcome = SiteSession::Outcome;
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

// Answers the data module's questions about the desk windows: there are none in a console run, so
// both views count as inactive.
class Host : public store::MainDataHost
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
    // A missing file passes the permission test and is reported by the failed open below, with the
    // system's reason.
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
    // Reads at most 4096 bytes, so a longer first line is cut there. Only line ends are stripped:
    // "abc \r\n" gives "abc " with its space kept. An empty file gives an empty string rather than
    // nullopt, so callers have to test for that themselves.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Prints the text and hands the code back, so that a caller can report and return in one
// statement.
int fail(int code, const QString &text)
{
    ConsolePrompts().error(text);
    return code;
}

} // namespace

int runSessionProgram(const QStringList &arguments)
{
    return runSessionProgram(arguments, {});
}

int runSessionProgram(const QStringList &arguments, const QList<ExtraSessionAction> &extraActions)
{
    QStringList actionNames = sessionActions();
    // Will point into the caller's list, which outlives this call; it stays null for a built-in
    // action.
    const ExtraSessionAction *extra = nullptr;
    for (const ExtraSessionAction &candidate : extraActions)
        actionNames << candidate.name;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs one action of the Connections window on the data folder beside this program.\n"
        "Event-log rows go to standard output (type, tab, message); messages to standard error."));
    parser.addHelpOption();
    const QCommandLineOption action(QStringLiteral("action"),
                                    QStringLiteral("One of: ") + actionNames.join(QStringLiteral(", ")),
                                    QStringLiteral("ACTION"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("File whose first line is the site password."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption newPasswordFile(QStringLiteral("new-password-file"),
                                             QStringLiteral("For \"Change Password\": file whose first line is the new password."),
                                             QStringLiteral("FILE"));
    parser.addOptions({action, passwordFile, newPasswordFile});
    // parse() reports a bad option through its return value, where process() would print and exit
    // by itself; the help option therefore has to be handled by hand below.
    if (!parser.parse(arguments))
        return fail(UsageError, parser.errorText());
    // Answered before the action is checked, so --help works on its own.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return SessionRan;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(UsageError, QStringLiteral("Unexpected argument: ") + parser.positionalArguments().first());
    const QString actionName = parser.value(action);
    if (!actionNames.contains(actionName))
        return fail(UsageError, QStringLiteral("--action must be one of: ") + actionNames.join(QStringLiteral(", ")));
    // When an extra action shares its name with a built-in one, the extra runs; among extras of
    // the same name the last one wins.
    for (const ExtraSessionAction &candidate : extraActions) {
        if (candidate.name == actionName)
            extra = &candidate;
    }
    if (!extra && !parser.isSet(passwordFile))
        return fail(UsageError, QStringLiteral("--password-file is required."));

    QString error;
    std::optional<QString> password;
    // For an extra action a given --password-file is not even read, and password stays without a
    // value.
    if (!extra) {
        password = readPasswordFile(parser.value(passwordFile), &error);
        if (!password)
            return fail(UsageError, error);
        // The Connections window cannot start a session with an empty password box.
        if (password->isEmpty())
            return fail(UsageError, QStringLiteral("The password file holds no password."));
    }

    ConsoleFrontEnd frontEnd;
    // The new password is read and checked here so that one breaking the rules is refused before
    // the site is contacted.
    if (actionName == QLatin1String(kChangePasswordAction)) {
        if (!parser.isSet(newPasswordFile))
            return fail(UsageError, QStringLiteral("\"Change Password\" needs --new-password-file."));
        const auto newPassword = readPasswordFile(parser.value(newPasswordFile), &error);
        if (!newPassword)
            return fail(UsageError, error);
        if (!isAcceptablePassword(*newPassword))
            return fail(UsageError, QString::fromLatin1(kPasswordRulesText));
        frontEnd.setNewPassword(*newPassword);
    }

    // The same single-instance rule as the desk program: never two writers on one folder.
    ProgramStart start;
    // A returned value is the refusal text. The start object is declared ahead of the database, so
    // it is destroyed after it on each return path.
    if (const auto refusal = start.acquire(QString::fromLatin1(kAlreadyRunningMessage)))
        return fail(NotStarted, *refusal);

    const QString programFolder = start.programFolder();
    const QString dataFolder = start.dataFolder();
    restrictDataFolders(dataFolder);
    ConsolePrompts prompts;
    Settings settings;
    LoadSettings(settings, programFolder, dataFolder, prompts);

    Host host;
    store::TMainDataMod data(prompts, host);
    // Opening can fail in two ways, by returning false or by throwing; both end in NotStarted.
    try {
        if (!data.OpenDatabase(dataFolder))
            return fail(NotStarted, QStringLiteral("The database folder %1 could not be opened.").arg(QDir::toNativeSeparators(dataFolder)));
    } catch (const std::exception &e) {
        return fail(NotStarted, QString::fromUtf8(e.what()));
    }

    // Returns before the pending retrieval is looked at, so an extra action may find one still
    // waiting. Its return value becomes the exit code unchanged.
    if (extra)
        return extra->run(SessionContext{prompts, settings, data, programFolder, dataFolder});

    // A retrieval cut short after the site cleaned up is finished before anything else.
    if (!finishPendingRetrieval(prompts, data, programFolder, dataFolder))
        return DataPending;
    SiteSession session(prompts, settings, data, frontEnd, programFolder, dataFolder);
    // The password has a value here, because extra actions, the one case without it, have already
    // returned. It is set before the session runs.
    session.setPassword(*password);
    session.RunSession(actionName);
    // DataPending can also come from here, when this session's own data was left waiting, not just
    // from the check above.
    return exitCode(session.outcome());
}

} // namespace sw::sync

/*
 * Starts the repair program in one of two forms: a console run when "--yes" is given, otherwise a
 * window. The start lock is requested before either, and a refusal ends both forms with the same
 * exit code.
 */
#include "common/programstart.h"
#include "common/ui/widgetprompts.h"
#include "repair/consolerun.h"
#include "repair/repairtexts.h"
#include "repair/ui/mainform.h"
#include "store/paradox/engineconfig.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Begins at 1 to skip the program name, and wants the whole argument to match: "--yes=1" does not
// count.
bool hasArgument(int argc, char **argv, const char *wanted)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The lock comes first: a refused start opens no table and shows no window.
    sw::ProgramStart start;
    const auto refusal = start.acquire(QString::fromLatin1(sw::repair::kAlreadyRunning));

    // Read from argv directly, because the kind of application object depends on it.
    // QCoreApplication needs no display, so this branch can run from a scheduler.
    if (hasArgument(argc, argv, "--yes")) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        if (refusal) {
            err << *refusal << Qt::endl;
            return sw::repair::kExitRunning;
        }
        return sw::repair::runConsole(start.dataFolder(), out, err);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dbrepair"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(sw::repair::kApplicationTitle));
    sw::WidgetPrompts prompts;
    // Reported only now, since the notice needs a QApplication to exist.
    if (refusal) {
        std::fprintf(stderr, "%s\n", qPrintable(*refusal));
        prompts.notice(*refusal);
        return sw::repair::kExitRunning;
    }

    sw::repair::TMainForm form(prompts, start.dataFolder(), sw::pdx::engineConfigPath());
    prompts.setParentWidget(&form);
    form.show();
    return app.exec();
}

// shopwarden-session for the crash tests: the same program, except that it kills itself
// with SIGKILL when the import reaches the point named by SW_TEST_KILL_AT ("step:lines",
// a step of RetrievalImport::Probe and the lines stored in it). Without the variable it
// runs like the real program.

#include "sync/retrievalimport.h"
#include "sync/sessionprogram.h"

#include <QCoreApplication>

#include <csignal>
#include <string>

#include <unistd.h>

namespace {

std::string g_step;
int g_lines = -1;

void killAt(const char *step, int lines)
{
    if (lines == g_lines && g_step == step)
        ::kill(::getpid(), SIGKILL);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("shopwarden-session"));
    const QByteArray point = qgetenv("SW_TEST_KILL_AT");
    if (const qsizetype colon = point.indexOf(':'); colon > 0) {
        g_step = point.left(colon).toStdString();
        g_lines = point.mid(colon + 1).toInt();
        sw::sync::RetrievalImport::setProbe(killAt);
    }
    return sw::sync::runSessionProgram(QCoreApplication::arguments());
}

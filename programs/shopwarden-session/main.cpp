// shopwarden-session: runs one action of the Connections window on the program's data
// folder, for scheduled retrievals (sync/sessionprogram.h).

#include "sync/sessionprogram.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("shopwarden-session"));
    return sw::sync::runSessionProgram(QCoreApplication::arguments());
}

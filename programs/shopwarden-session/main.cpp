// shopwarden-session: runs one action of the Connections window on the program's data
// folder, for scheduled retrievals (sync/sessionprogram.h), and OutBox delivery
// (mail/sessionsending.h).

#include "mail/sessionsending.h"
#include "sync/sessionprogram.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("shopwarden-session"));
    // OutBox delivery for schedulers, beside the Connections window's actions.
    const sw::sync::ExtraSessionAction sendMessages{
        QString::fromLatin1(sw::mail::kSendMessagesAction), [](const sw::sync::SessionContext &context) {
            return sw::mail::sendOutBoxFromCommandLine(context.dataFolder, context.settings, context.prompts);
        }};
    return sw::sync::runSessionProgram(QCoreApplication::arguments(), {sendMessages});
}

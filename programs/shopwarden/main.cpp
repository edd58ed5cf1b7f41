#include "common/programstart.h"
#include "common/ui/widgetprompts.h"
#include "config/settings.h"
#include "customers/ui/customerscommands.h"
#include "mail/ui/mailcommands.h"
#include "orders/ui/orderscommands.h"
#include "settings/ui/settingscommands.h"
#include "shell/maincommands.h"
#include "shell/ui/mainform.h"
#include "store/datamodule/maindata.h"
#include "sync/retrievalimport.h"
#include "sync/ui/synccommands.h"
#include "todo/ui/todocommands.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // The lock comes first: a refused start creates no window and opens no table. It is
    // held until the process ends.
    sw::ProgramStart start;
    const auto refusal = start.acquire(QString::fromLatin1(sw::kAlreadyRunningMessage));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Shopwarden"));
    QApplication::setApplicationDisplayName(QStringLiteral("Shopwarden"));
    QApplication::setApplicationVersion(sw::TMainForm::ProgramVersion());
    sw::WidgetPrompts prompts;
    if (refusal) {
        std::fprintf(stderr, "%s\n", qPrintable(*refusal));
        std::fflush(stderr);
        prompts.notice(*refusal);
        return EXIT_FAILURE;
    }

    sw::Settings settings;
    sw::TMainForm form(prompts, settings, start.programFolder());
    prompts.setParentWidget(&form);
    // The folder holds tables of an older structure, or cannot be bound: the data module
    // has said so and the program ends here, before any other window exists.
    form.setEndProgram([] {
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    });

    // Declared after the window so that it is destroyed first: closing its datasets
    // still asks the window which view is active.
    sw::store::TMainDataMod dataModule(prompts, form);
    form.attachDataModule(dataModule);

    // Each subsystem puts its windows behind the main window's commands.
    sw::sync::registerCommands(form);
    sw::settings::registerCommands(form);
    sw::orders::registerCommands(form);
    sw::customers::registerCommands(form);
    // The OutBox, New E-mail Message and To Do List windows are made here, hidden, in
    // this order, like the other windows made at start.
    sw::mail::registerCommands(form);
    sw::todo::registerCommands(form);

    QCoreApplication::processEvents();
    // A table that cannot be created is shown in the error box; the program goes on
    // with only the File menu.
    form.runCommand(sw::MainCommand::OpenDatabase);
    // A retrieval cut short after the site cleaned up is finished before anything else.
    sw::sync::finishPendingRetrieval(prompts, dataModule, start.programFolder(), start.dataFolder());

    form.showMaximized();
    return app.exec();
}

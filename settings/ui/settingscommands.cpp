/*
 * Connects the main window's settings commands to their dialogs. Registration only stores
 * handlers; a dialog is built when its command runs, is shown modally and is destroyed when it
 * closes. The handlers fetch prompts, settings, folder and data module from the host at that
 * moment, and pass a dialog just those it takes. Apart from the dialogs themselves, the only work
 * done here is converting colours for the colour chooser.
 */
#include "settings/ui/settingscommands.h"

#include "settings/ui/tallaccountdiscount.h"
#include "settings/ui/tbasicshipform.h"
#include "settings/ui/tcolorsform.h"
#include "settings/ui/tcompanyinfoform.h"
#include "settings/ui/tcouponform.h"
#include "settings/ui/tcurrency_conversion_fm.h"
#include "settings/ui/tgiftoptionsform.h"
#include "settings/ui/tmerchant_accountform.h"
#include "settings/ui/toptions_cc_form.h"
#include "settings/ui/tsmarttaxesform.h"
#include "settings/ui/ttaxesform.h"
#include "settings/ui/twebdocsform.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"

#include <QColorDialog>

namespace sw::settings {

namespace {

// The colour dialog, in Windows colour values (red in the lowest byte).
std::optional<int> chooseColour(QWidget *parent, int current)
{
    // Splits the value from the lowest byte up: 0x0000FF opens the dialog on pure red.
    const QColor start(current & 0xFF, (current >> 8) & 0xFF, (current >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(start, parent);
    // An invalid colour is how the dialog reports a cancel.
    if (!chosen.isValid())
        return std::nullopt;
    // Packs the parts the other way round: red 0x30, green 0x20 and blue 0x10 give 0x102030.
    return chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
}

// The dialog lives on the stack, so exec() must return before it is destroyed. The result of
// exec() is not used, which leaves acting on OK to the dialog itself.
template<class Dialog, class... Args>
void runModal(Args &&...args)
{
    Dialog dialog(std::forward<Args>(args)...);
    dialog.exec();
}

} // namespace

void registerCommands(WindowHost &host)
{
    // The handlers copy this pointer, so the host must live for as long as a command can still be
    // run.
    WindowHost *h = &host;
    MainCommands &commands = host.commands();
    commands.setHandler(MainCommand::WebDocuments, [h] {
        runModal<TWebDocsForm>(h->prompts(), h->settings(), h->dataFolder(), h->mainWindow());
    });
    commands.setHandler(MainCommand::CompanyInformation, [h] {
        runModal<TCompanyInfoForm>(h->prompts(), h->settings(), h->dataFolder(), h->mainWindow());
    });
    commands.setHandler(MainCommand::StylesAndColors, [h] {
        // The main window is fetched once and serves as parent of both the form and the colour
        // chooser. The chooser copies the pointer, so it does not depend on this local variable.
        QWidget *parent = h->mainWindow();
        runModal<TColorsForm>(h->prompts(), h->settings(), h->dataFolder(),
                              [parent](int current) { return chooseColour(parent, current); }, parent);
    });
    commands.setHandler(MainCommand::PaymentTypes, [h] {
        runModal<TOPTIONS_CC_FORM>(h->prompts(), h->settings(), h->dataFolder(), h->mainWindow());
    });
    commands.setHandler(MainCommand::RegionalTaxes, [h] {
        runModal<Ttaxesform>(h->prompts(), h->settings(), h->dataFolder(), h->dataModule(), h->mainWindow());
    });
    // This dialog gets no settings object, only the folder and the data module.
    commands.setHandler(MainCommand::SmartTaxes, [h] {
        runModal<TSmartTaxesForm>(h->prompts(), h->dataFolder(), h->dataModule(), h->mainWindow());
    });
    commands.setHandler(MainCommand::ShippingSettings, [h] {
        runModal<TBasicShipForm>(h->prompts(), h->settings(), h->dataFolder(), h->dataModule(), h->mainWindow());
    });
    commands.setHandler(MainCommand::CurrencyConversion, [h] {
        runModal<TCurrency_Conversion_fm>(h->prompts(), h->settings(), h->dataFolder(), h->dataModule(),
                                          h->mainWindow());
    });
    commands.setHandler(MainCommand::Coupons, [h] {
        runModal<TCouponForm>(h->prompts(), h->settings(), h->dataFolder(), h->dataModule(), h->mainWindow());
    });
    // No data module is passed here, unlike for the coupon and gift dialogs.
    commands.setHandler(MainCommand::AllAccountDiscount, [h] {
        runModal<TAllAccountDiscount>(h->prompts(), h->settings(), h->dataFolder(), h->mainWindow());
    });
    commands.setHandler(MainCommand::GiftWrapping, [h] {
        runModal<TGiftOptionsForm>(h->prompts(), h->settings(), h->dataFolder(), h->dataModule(), h->mainWindow());
    });
    // Takes neither the settings nor the data folder; the data module is its only source of stored
    // data among the arguments.
    commands.setHandler(MainCommand::MerchantAccounts, [h] {
        runModal<Tmerchant_accountForm>(h->prompts(), h->dataModule(), h->mainWindow());
    });
}

} // namespace sw::settings

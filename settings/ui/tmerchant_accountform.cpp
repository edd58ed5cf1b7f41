/*
 * Shows the merchant account table in a grid, with a list of card names offered in its first
 * column. The dialog holds no settings of its own, so there is no form to save: Done simply
 * accepts, and the rows are handled by the base class and its table.
 */
#include "settings/ui/tmerchant_accountform.h"

#include "common/prompts.h"
#include "settings/ui/dialogparts.h"
#include "settings/ui/gridcells.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/ui/dbgrid.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 22;

} // namespace

Tmerchant_accountForm::Tmerchant_accountForm(Prompts &prompts, store::TMainDataMod &data, QWidget *parent)
    : TableGridDialog(prompts, *data.merchant, data.MerchantSource,
                      {{QStringLiteral("ACCOUNT"), QStringLiteral("Account")},
                       {QStringLiteral("PHONE"), QStringLiteral("Phone")},
                       {QStringLiteral("MERCHANTNUMBER"), QStringLiteral("Merchant Number")},
                       {QStringLiteral("COMMENTS"), QStringLiteral("Comments")}},
                      AfterClose::KeepOpen, parent)
{
    setObjectName(QStringLiteral("merchant_accountForm"));
    setWindowTitle(QStringLiteral("Merchant Accounts"));
    // Column 0 is ACCOUNT, the first entry of the list passed to the base class, so reordering
    // that list would move the choices to another column. The view does not take ownership of a
    // delegate, so the dialog is made its parent and deletes it.
    grid()->setItemDelegateForColumn(
        0, new ChoiceDelegate({QStringLiteral("Visa"), QStringLiteral("MasterCard"), QStringLiteral("American Express"),
                               QStringLiteral("Discover")},
                              this));
    const DialogButtons buttons = doneHelp(*this);
    // Goes straight to accept() because nothing has to be saved first, unlike the dialogs that
    // hold a SettingsForm.
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.help, &QPushButton::clicked, this, &Tmerchant_accountForm::HelpBtnClick);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(buttons.row);
    grid()->setColumnWidth(0, 130);
    grid()->setColumnWidth(1, 110);
    grid()->setColumnWidth(2, 150);
    resize(580, 300);
    centreOnScreen(*this, parent);
}

void Tmerchant_accountForm::HelpBtnClick()
{
    prompts().showHelp(kHelpTopic);
}

} // namespace sw::settings

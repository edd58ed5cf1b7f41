/*
 * Shows the gift table in a grid with two check boxes below it. The base class runs the grid and
 * navigator on the table, while the check boxes are bound through m_form to Settings. Done saves
 * the check boxes and closes the dialog only after a successful save, so a failure leaves the
 * user's choices on screen.
 */
#include "settings/ui/tgiftoptionsform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/pricesettings.h"
#include "settings/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/ui/dbgrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 21;

} // namespace

// The base class takes the table by dereferencing `data.GiftTable`, which must therefore be set
// already. KeepOpen leaves the table open after the dialog.
TGiftOptionsForm::TGiftOptionsForm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                                   store::TMainDataMod &data, QWidget *parent)
    : TableGridDialog(prompts, *data.GiftTable, data.GiftTableSource,
                      {{QStringLiteral("GIFTDELNAME"), QStringLiteral("Display Selection")},
                       {QStringLiteral("GIFTFEE"), QStringLiteral("Fee for Selection")}},
                      AfterClose::KeepOpen, parent)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("GiftOptionsForm"));
    setWindowTitle(QStringLiteral("Gift Options"));
    // Done before the two bind() calls below, which attach the check boxes to members of the same
    // form.
    declareGiftOptions(m_form.buffer());
    TaxableCheck = new QCheckBox(QStringLiteral("Gift Wrapping is Taxable"), this);
    TaxableCheck->setObjectName(QStringLiteral("TaxableCheck"));
    m_form.bind(TaxableCheck, &Settings::TaxWrapping);
    GiftModeCheck = new QCheckBox(QStringLiteral("Put Orvane in Gift Mode"), this);
    GiftModeCheck->setObjectName(QStringLiteral("GiftModeCheck"));
    m_form.bind(GiftModeCheck, &Settings::OrvaneGiftMode);
    const DialogButtons buttons = doneHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TGiftOptionsForm::DoneBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TGiftOptionsForm::HelpBtnClick);

    auto *checks = new QHBoxLayout;
    checks->addWidget(TaxableCheck);
    checks->addWidget(GiftModeCheck);
    // The stretch takes up the spare width, so both check boxes stay together on the left when the
    // dialog is widened.
    checks->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(checks);
    layout->addLayout(buttons.row);
    // Column 0 is GIFTDELNAME, the first entry in the list given to the base class; a change to
    // that list's order must be matched here.
    grid()->setColumnWidth(0, 260);
    resize(460, 320);
    centreOnScreen(*this, parent);
}

void TGiftOptionsForm::DoneBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TGiftOptionsForm::HelpBtnClick()
{
    prompts().showHelp(kHelpTopic);
}

} // namespace sw::settings

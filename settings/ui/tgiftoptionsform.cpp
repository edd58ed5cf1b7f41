#include "settings/ui/tgiftoptionsform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/pricesettings.h"
#include "settings/settingsedit.h"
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

TGiftOptionsForm::TGiftOptionsForm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                                   store::TMainDataMod &data, QWidget *parent)
    : TableGridDialog(prompts, *data.GiftTable, data.GiftTableSource,
                      {{QStringLiteral("GIFTDELNAME"), QStringLiteral("Display Selection")},
                       {QStringLiteral("GIFTFEE"), QStringLiteral("Fee for Selection")}},
                      AfterClose::KeepOpen, parent)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("GiftOptionsForm"));
    setWindowTitle(QStringLiteral("Gift Options"));
    const GiftOptions options = GiftOptions::load(settings);
    TaxableCheck = new QCheckBox(QStringLiteral("Gift Wrapping is Taxable"), this);
    TaxableCheck->setObjectName(QStringLiteral("TaxableCheck"));
    TaxableCheck->setChecked(options.TaxWrapping);
    GiftModeCheck = new QCheckBox(QStringLiteral("Put Orvane in Gift Mode"), this);
    GiftModeCheck->setObjectName(QStringLiteral("GiftModeCheck"));
    GiftModeCheck->setChecked(options.OrvaneGiftMode);
    auto *done = makeButton(this, "DoneBtn", QStringLiteral("&Done"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(done, &QPushButton::clicked, this, &TGiftOptionsForm::DoneBtnClick);
    connect(help, &QPushButton::clicked, this, &TGiftOptionsForm::HelpBtnClick);

    auto *checks = new QHBoxLayout;
    checks->addWidget(TaxableCheck);
    checks->addWidget(GiftModeCheck);
    checks->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(checks);
    layout->addLayout(buttonRow({done, help}));
    grid()->setColumnWidth(0, 260);
    resize(460, 320);
    centreOnScreen(*this, parent);
}

void TGiftOptionsForm::DoneBtnClick()
{
    Settings changed = m_settings;
    GiftOptions{TaxableCheck->isChecked(), GiftModeCheck->isChecked()}.store(changed);
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        prompts().error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TGiftOptionsForm::HelpBtnClick()
{
    prompts().showHelp(kHelpTopic);
}

} // namespace sw::settings

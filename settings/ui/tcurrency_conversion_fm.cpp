#include "settings/ui/tcurrency_conversion_fm.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/pricesettings.h"
#include "settings/settingsedit.h"
#include "settings/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/ui/dbgrid.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 48;

} // namespace

TCurrency_Conversion_fm::TCurrency_Conversion_fm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                                                 store::TMainDataMod &data, QWidget *parent)
    : TableGridDialog(prompts, *data.currency_conversion, data.currency_conversion_source,
                      {{QStringLiteral("CONVERSION"), QStringLiteral("Conversion")},
                       {QStringLiteral("CURSTRING"), QStringLiteral("String")},
                       {QStringLiteral("CURSYM"), QStringLiteral("Symbol")}},
                      AfterClose::KeepOpen, parent)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("Currency_Conversion_fm"));
    setWindowTitle(QStringLiteral("Currency Conversion"));
    using B = store::DbNavigator::Button;
    navigator()->setVisibleButtons(B::Prior | B::Next | B::Insert | B::Delete);

    const CurrencyDefaults defaults = CurrencyDefaults::load(settings);
    SymbolEdit = textEdit(this, "SymbolEdit");
    SymbolEdit->setText(defaults.DefaultCurrencySymbol);
    StringEdit = textEdit(this, "StringEdit");
    StringEdit->setText(defaults.DefaultCurrencyDisclaimer);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Default Symbol:"), SymbolEdit);
    fields->addRow(QStringLiteral("Default String:"), StringEdit);

    auto *done = makeButton(this, "DoneBtn", QStringLiteral("Done"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(done, &QPushButton::clicked, this, &TCurrency_Conversion_fm::DoneBtnClick);
    connect(help, &QPushButton::clicked, this, &TCurrency_Conversion_fm::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(fields);
    layout->addLayout(buttonRow({done, help}));
    grid()->setColumnWidth(0, 90);
    grid()->setColumnWidth(1, 200);
    resize(480, 340);
    centreOnScreen(*this, parent);
}

void TCurrency_Conversion_fm::DoneBtnClick()
{
    Settings changed = m_settings;
    CurrencyDefaults{SymbolEdit->text(), StringEdit->text()}.store(changed);
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        prompts().error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TCurrency_Conversion_fm::HelpBtnClick()
{
    prompts().showHelp(kHelpTopic);
}

} // namespace sw::settings

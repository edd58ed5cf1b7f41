/*
 * Shows the smart tax table in a grid where two columns are not plain text: one is changed by
 * answering a question, the other offers regional tax codes. The constructor installs a delegate
 * for each. A press on the cell button leads to TaxTaxedButtonClick(), which asks and reports
 * table errors. Done only accepts, since the dialog has no settings to save.
 */
#include "settings/ui/tsmarttaxesform.h"

#include "common/prompts.h"
#include "settings/tablesettings.h"
#include "settings/ui/dialogparts.h"
#include "settings/ui/gridcells.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/dbgrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

// Zero-based positions in the list returned by smartTaxColumns(): TAXCODE is 0, so TAXABLE is 3
// and CONDITION is 4. They must change together with that list.
constexpr int kTaxTaxedColumn = 3;
constexpr int kConditionColumn = 4;

QList<store::DatasetColumn> smartTaxColumns()
{
    // Built separately because readOnly is set after construction. It keeps the user from typing
    // into the cell, leaving the button's question as the way to change it.
    store::DatasetColumn taxed(QStringLiteral("TAXABLE"), QStringLiteral("Tax Taxed Amount"));
    taxed.readOnly = true;
    return {{QStringLiteral("TAXCODE"), QStringLiteral("CFO Tax Code")},
            {QStringLiteral("DISPLAY"), QStringLiteral("Display Text")},
            {QStringLiteral("PERCENTAGE"), QStringLiteral("Percentage")},
            taxed,
            {QStringLiteral("CONDITION"), QStringLiteral("Condition")}};
}

} // namespace

TSmartTaxesForm::TSmartTaxesForm(Prompts &prompts, const QString &dataFolder, store::TMainDataMod &data,
                                 QWidget *parent)
    : TableGridDialog(prompts, *data.SmartTaxes, data.SmartTaxesSource, smartTaxColumns(), AfterClose::CloseTable,
                      parent)
{
    setObjectName(QStringLiteral("SmartTaxesForm"));
    setWindowTitle(QStringLiteral("Smart Taxes"));
    // This delegate serves the whole grid and is told which column has the button. The column
    // delegate set for CONDITION below takes precedence over it there.
    grid()->setItemDelegate(new CellButtonDelegate(grid(), kTaxTaxedColumn, [this] { TaxTaxedButtonClick(); }));
    // The codes are read once, here, so ones added while the dialog is open are not offered. The
    // pointer is kept for conditionChoices().
    m_conditions = new ChoiceDelegate(regionalTaxCodes(dataFolder), this);
    grid()->setItemDelegateForColumn(kConditionColumn, m_conditions);

    const DialogButtons buttons = doneHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.help, &QPushButton::clicked, this, &TSmartTaxesForm::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(buttons.row);
    grid()->setColumnWidth(0, 90);
    grid()->setColumnWidth(1, 160);
    grid()->setColumnWidth(2, 80);
    grid()->setColumnWidth(3, 120);
    resize(600, 320);
    centreOnScreen(*this, parent);
}

QStringList TSmartTaxesForm::conditionChoices() const
{
    return m_conditions->choices();
}

void TSmartTaxesForm::HelpBtnClick()
{
    prompts().showHelp(kSmartTaxesTopic);
}

// Passes the table and field name but no row. A DatasetError is caught and shown here, because an
// exception must not escape into Qt's event handling.
void TSmartTaxesForm::TaxTaxedButtonClick()
{
    try {
        askFlagCell(table(), QStringLiteral("TAXABLE"), prompts(), QString::fromLatin1(kTaxTaxedQuestion),
                    kSmartTaxesTopic);
    } catch (const store::DatasetError &error) {
        prompts().error(QString::fromUtf8(error.what()));
    }
}

} // namespace sw::settings

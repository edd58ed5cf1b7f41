/*
 * Shows the regional tax table in a grid, with two check boxes for store-wide tax options. The
 * grid works on the table through the base class, while the check boxes go through m_form to
 * Settings. One grid column is changed by a button that asks a question, and errors from the table
 * are shown as messages. Done saves the check boxes and closes the dialog only when that succeeds.
 */
#include "settings/ui/ttaxesform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/tablesettings.h"
#include "settings/ui/dialogparts.h"
#include "settings/ui/gridcells.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/dbgrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

// Zero-based position of TS in the list returned by taxColumns(), where CODE is 0. If columns are
// added or moved, this number must follow or the button appears in the wrong column.
constexpr int kTaxShippingColumn = 4;

QList<store::DatasetColumn> taxColumns()
{
    store::DatasetColumn taxShipping(QStringLiteral("TS"), QStringLiteral("Tax Shipping"));
    // Typing into the cell is turned off, so the value changes through the question asked by
    // TaxShippingButtonClick().
    taxShipping.readOnly = true;
    return {{QStringLiteral("CODE"), QStringLiteral("Tax Code")},
            {QStringLiteral("DT"), QStringLiteral("Display Text")},
            {QStringLiteral("TT"), QStringLiteral("Tax is For")},
            {QStringLiteral("P"), QStringLiteral("Percent")},
            taxShipping};
}

} // namespace

// `data.Taxes` is dereferenced for the base class and must be set by then. CloseTable asks for the
// table to be closed when the dialog is finished.
Ttaxesform::Ttaxesform(Prompts &prompts, Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                       QWidget *parent)
    : TableGridDialog(prompts, *data.Taxes, data.TaxesSource, taxColumns(), AfterClose::CloseTable, parent)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("taxesform"));
    setWindowTitle(QStringLiteral("Regional Taxes"));
    // The lambda captures this dialog, and the delegate is parented to the grid so that it is
    // deleted with it.
    grid()->setItemDelegate(new CellButtonDelegate(grid(), kTaxShippingColumn, [this] { TaxShippingButtonClick(); }));

    auto *done = makeButton(this, "DoneBtn", QStringLiteral("&Done"));
    TaxableCheck = new QCheckBox(QStringLiteral("By default, products are taxable"), this);
    TaxableCheck->setObjectName(QStringLiteral("TaxableCheck"));
    SelectCheck = new QCheckBox(QStringLiteral("Display taxes as select list"), this);
    SelectCheck->setObjectName(QStringLiteral("SelectCheck"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(done, &QPushButton::clicked, this, &Ttaxesform::DoneBtnClick);
    connect(help, &QPushButton::clicked, this, &Ttaxesform::HelpBtnClick);

    // The row is put together here instead of by doneHelp(), with the check boxes between the two
    // buttons. The stretch before Help pushes that button to the far right.
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(done);
    bottom->addSpacing(12);
    bottom->addWidget(TaxableCheck);
    bottom->addWidget(SelectCheck);
    bottom->addStretch();
    bottom->addWidget(help);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(bottom);

    // Comes before the bindings, as in the company and gift dialogs.
    declareTaxOptions(m_form.buffer());
    m_form.bind(TaxableCheck, &Settings::TaxableIsDefault);
    m_form.bind(SelectCheck, &Settings::TaxesAsSelect);

    grid()->setColumnWidth(0, 70);
    grid()->setColumnWidth(1, 170);
    grid()->setColumnWidth(2, 140);
    grid()->setColumnWidth(3, 70);
    resize(620, 340);
    centreOnScreen(*this, parent);
}

void Ttaxesform::DoneBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void Ttaxesform::HelpBtnClick()
{
    prompts().showHelp(kRegionalTaxesTopic);
}

// Runs when the cell button is pressed. The question carries the same help topic as the dialog's
// own Help button, and a DatasetError ends as a message, leaving the dialog open.
void Ttaxesform::TaxShippingButtonClick()
{
    try {
        askFlagCell(table(), QStringLiteral("TS"), prompts(), QString::fromLatin1(kTaxShippingQuestion),
                    kRegionalTaxesTopic);
    } catch (const store::DatasetError &error) {
        prompts().error(QString::fromUtf8(error.what()));
    }
}

} // namespace sw::settings

/*
 * Combines a grid of currency conversions with two edits for the store's default symbol and text.
 * The grid and navigator come from the base class and work on the table, while the two edits go
 * through m_form to Settings. Done saves the edits and closes the dialog only if the save
 * succeeds.
 */
#include "settings/ui/tcurrency_conversion_fm.h"

#include "common/prompts.h"
#include "config/settings.h"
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

// `data.currency_conversion` is dereferenced for the base class and must be set by then. KeepOpen
// leaves the table open when the dialog is finished. The order of the column list gives the
// numbers used for the widths below: CONVERSION is 0, CURSTRING is 1 and CURSYM is 2.
TCurrency_Conversion_fm::TCurrency_Conversion_fm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                                                 store::TMainDataMod &data, QWidget *parent)
    : TableGridDialog(prompts, *data.currency_conversion, data.currency_conversion_source,
                      {{QStringLiteral("CONVERSION"), QStringLiteral("Conversion")},
                       {QStringLiteral("CURSTRING"), QStringLiteral("String")},
                       {QStringLiteral("CURSYM"), QStringLiteral("Symbol")}},
                      AfterClose::KeepOpen, parent)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("Currency_Conversion_fm"));
    setWindowTitle(QStringLiteral("Currency Conversion"));
    using B = store::DbNavigator::Button;
    // The buttons are flags joined with |, so the navigator offers only moving back and forward,
    // inserting and deleting.
    navigator()->setVisibleButtons(B::Prior | B::Next | B::Insert | B::Delete);

    SymbolEdit = textEdit(this, "SymbolEdit");
    m_form.bind(SymbolEdit, &Settings::DefaultCurrencySymbol);
    StringEdit = textEdit(this, "StringEdit");
    // The member is named differently from the edit: what the user sees as "Default String:" is
    // stored in DefaultCurrencyDisclaimer.
    m_form.bind(StringEdit, &Settings::DefaultCurrencyDisclaimer);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Default Symbol:"), SymbolEdit);
    fields->addRow(QStringLiteral("Default String:"), StringEdit);

    // The caption is passed without an ampersand, so this button gets no Alt shortcut from its
    // text.
    const DialogButtons buttons = doneHelp(*this, QStringLiteral("Done"));
    connect(buttons.ok, &QPushButton::clicked, this, &TCurrency_Conversion_fm::DoneBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TCurrency_Conversion_fm::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(fields);
    layout->addLayout(buttons.row);
    grid()->setColumnWidth(0, 90);
    grid()->setColumnWidth(1, 200);
    resize(480, 340);
    centreOnScreen(*this, parent);
}

void TCurrency_Conversion_fm::DoneBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TCurrency_Conversion_fm::HelpBtnClick()
{
    prompts().showHelp(kHelpTopic);
}

} // namespace sw::settings

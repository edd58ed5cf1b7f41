/*
 * Binds the current order's fields and notes to a dialog and leaves the payment work to the core.
 * The constructor wires OK to OKBtnClick, which runs the core, copies its changed flag and then
 * closes. Cancel goes straight to reject, so the flag keeps its initial false and the core's ok()
 * is not run.
 */
#include "orders/ui/treceivepay_form.h"

#include "common/prompts.h"

#include "orders/orderdialogs.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

TReceivePay_Form::TReceivePay_Form(store::TMainDataMod &data, Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_core(std::make_unique<ReceivePaymentCore>(data, prompts))
{
    setObjectName(QStringLiteral("ReceivePay_Form"));
    setWindowTitle(QStringLiteral("Receive Payment"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(introText(
        QStringLiteral("This dialog performs two actions: It will mark the invoice \"Payment Received\" and will allow "
                       "you to type notes. Typical notes include the check number or a credit card authorization code."),
        this));
    auto *grid = new QGridLayout;
    addFieldRow(*grid, 0, QStringLiteral("Invoice:"), data.ORDERSSOURCE, QLatin1String(kInv), this);
    addFieldRow(*grid, 1, QStringLiteral("Company:"), data.ORDERSSOURCE, QLatin1String(kCompany), this);
    addFieldRow(*grid, 2, QStringLiteral("Name:"), data.ORDERSSOURCE, QLatin1String(kName), this);
    addFieldRow(*grid, 3, QStringLiteral("TOTAL:"), data.ORDERSSOURCE, QLatin1String(kTotal), this);
    layout->addLayout(grid);
    addNotesGrid(*layout, prompts, data.InvoiceNotesSource, this);
    const OkCancelHelp buttons = addOkCancelHelp(*this, *layout, prompts, kReceivePaymentTopic);
    connect(buttons.ok, &QPushButton::clicked, this, &TReceivePay_Form::OKBtnClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 420);
}

// Defined here because the header only forward-declares ReceivePaymentCore, and unique_ptr needs
// the complete type to delete it.
TReceivePay_Form::~TReceivePay_Form() = default;

bool TReceivePay_Form::orderChanged() const
{
    return m_changed;
}

void TReceivePay_Form::OKBtnClick()
{
    guarded(m_prompts, [this] { m_core->ok(); });
    // Copied before accept(), so that a caller woken by the closing dialog already reads the final
    // answer from orderChanged().
    m_changed = m_core->orderChanged();
    accept();
}

} // namespace sw::orders

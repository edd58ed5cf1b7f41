/*
 * Shows the notes of the current order in an editable grid. The grid works directly on the
 * InvoiceNotes dataset, so OK and Cancel only settle the row still being edited: OK posts it, and
 * leaving by rejection discards it.
 */
#include "orders/ui/tinvoicenotesform.h"

#include "common/prompts.h"

#include "orders/orderdialogs.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

TInvoiceNotesForm::TInvoiceNotesForm(store::TMainDataMod &data, Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("InvoiceNotesForm"));
    setWindowTitle(QStringLiteral("Order Notes"));
    auto *layout = new QVBoxLayout(this);
    addNotesGrid(*layout, prompts, data.InvoiceNotesSource, this);
    const OkCancelHelp buttons = addOkCancelHelp(*this, *layout, prompts, kOrderNotesTopic);
    connect(buttons.ok, &QPushButton::clicked, this, &TInvoiceNotesForm::OKBtnClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &TInvoiceNotesForm::CancelBtnClick);
    // Leaving without OK drops only the note being typed; notes posted before stay.
    connect(this, &QDialog::rejected, this,
            [this] { guarded(m_prompts, [this] { discardPending(*m_data.InvoiceNotes); }); });
    resize(480, 320);
}

void TInvoiceNotesForm::OKBtnClick()
{
    // Stays false if posting fails or throws; the dialog then remains open with the note.
    bool stored = false;
    guarded(m_prompts, [this, &stored] { stored = postPending(*m_data.InvoiceNotes); });
    if (stored)
        accept();
}

void TInvoiceNotesForm::CancelBtnClick()
{
    // Emits rejected(), whose handler from the constructor discards the pending note; Escape takes
    // the same path.
    reject();
}

} // namespace sw::orders

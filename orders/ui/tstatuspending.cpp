/*
 * Offers the notes grid and, on OK, has a StatusPendingCore work on the shared data module before
 * the dialog closes. Cancel leads directly to reject, so the core is not made at all.
 */
#include "orders/ui/tstatuspending.h"

#include "common/prompts.h"

#include "orders/orderdialogs.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

Tstatuspending::Tstatuspending(store::TMainDataMod &data, Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("statuspending"));
    setWindowTitle(QStringLiteral("Status Pending"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(introText(QStringLiteral("The Status Pending dialog box allows you to type notes on an order and "
                                               "move the order to the status pending list. "),
                                this));
    addNotesGrid(*layout, prompts, data.InvoiceNotesSource, this, QStringLiteral("Invoice Notes"));
    const OkCancelHelp buttons = addOkCancelHelp(*this, *layout, prompts, kStatusPendingTopic);
    connect(buttons.ok, &QPushButton::clicked, this, &Tstatuspending::OKBtnClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(480, 340);
}

void Tstatuspending::OKBtnClick()
{
    // The core is a temporary that lives for this one call. Whatever must outlast it has to be in
    // the data module, since the dialog keeps no state of its own about the order.
    guarded(m_prompts, [this] { StatusPendingCore(m_data).ok(); });
    accept();
}

} // namespace sw::orders

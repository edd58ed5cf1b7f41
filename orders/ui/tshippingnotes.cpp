/*
 * Shows the shipping records in an editable grid and stores a half-typed one when the dialog
 * closes. The Done button ends in done() through accept(), and Escape gets there through reject(),
 * so both keep the typed record. The column list is shared with the Shipping Wizard.
 */
#include "orders/ui/tshippingnotes.h"

#include "common/prompts.h"

#include "orders/orderdialogs.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

// Pairs of column heading and field name, in the order given to the grid. A change here shows in
// both dialogs that use the list.
QList<QPair<QString, QString>> shippingLogColumns()
{
    return {{QStringLiteral("Date"), QStringLiteral("IDATE")},
            {QStringLiteral("Shipping Comments"), QStringLiteral("SHIPCOMMENT")},
            {QStringLiteral("Service Used"), QStringLiteral("SERVICE")},
            {QStringLiteral("Method Shipped"), QStringLiteral("METHOD")},
            {QStringLiteral("Tracking Number"), QStringLiteral("TRACKINGCODE")}};
}

TShippingNotes::TShippingNotes(store::TMainDataMod &data, Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("ShippingNotes"));
    setWindowTitle(QStringLiteral("Shipping Log"));
    auto *layout = new QVBoxLayout(this);
    addDetailGrid(*layout, prompts, data.Shipping_LOGSource, shippingLogColumns(), this);
    auto *done = dialogButton(QStringLiteral("&Done"), QStringLiteral("DoneBtn"), this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(done);
    layout->addLayout(row);
    resize(640, 320);
}

void TShippingNotes::done(int result)
{
    // A record being typed is stored as the grid would store it on leaving the row.
    guarded(m_prompts, [this] { postPending(*m_data.Shipping_LOG); });
    // Comes after the posting, because this call hides the dialog and sends its finished signals.
    QDialog::done(result);
}

} // namespace sw::orders

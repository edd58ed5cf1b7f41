/*
 * Takes a reason in the notes grid and voids the order on OK. The work is split: OKBtnClick runs
 * the core's ok(), and done() runs the steps that belong to closing, for OK and Cancel alike.
 */
#include "orders/ui/tvoidorderwiz.h"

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

TVoidOrderWiz::TVoidOrderWiz(store::TMainDataMod &data, Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("VoidOrderWiz"));
    setWindowTitle(QStringLiteral("Void Order"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(introText(
        QStringLiteral("The Void Order Wizard allows you to void the order and provide a reason for doing so in the order "
                       "notes database. Providing a reason for voiding this order allows you to recall this information "
                       "in the future."),
        this));
    addNotesGrid(*layout, prompts, data.InvoiceNotesSource, this);
    const OkCancelHelp buttons = addOkCancelHelp(*this, *layout, prompts, kVoidOrderTopic);
    connect(buttons.ok, &QPushButton::clicked, this, &TVoidOrderWiz::OKBtnClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &TVoidOrderWiz::CancelBtnClick);
    resize(480, 340);
}

void TVoidOrderWiz::OKBtnClick()
{
    guarded(m_prompts, [this] { VoidOrderCore(m_data).ok(); });
    accept();
}

void TVoidOrderWiz::CancelBtnClick()
{
    reject();
}

// OK arrives here with Accepted after ok() has run, so only closing() follows. Cancel and Escape
// arrive with Rejected and run cancel() first, then closing().
void TVoidOrderWiz::done(int result)
{
    guarded(m_prompts, [this, result] {
        // A different core object from the one OKBtnClick used, so nothing can be carried between
        // them except through m_data.
        VoidOrderCore core(m_data);
        if (result == QDialog::Rejected)
            core.cancel();
        core.closing();
    });
    QDialog::done(result);
}

} // namespace sw::orders

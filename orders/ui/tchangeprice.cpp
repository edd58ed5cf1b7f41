/*
 * Edits the total of the current order together with its notes. The input field is bound to TOTAL,
 * so typing works on the order's dataset, and OK or Cancel decides whether that edit is stored or
 * dropped. OK closes the dialog only after the core reports success. Both accept() and reject() go
 * through done(), which holds the cleanup for each way out.
 */
#include "orders/ui/tchangeprice.h"

#include "common/prompts.h"
#include "orders/orderdialogs.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

TChangePrice::TChangePrice(store::TMainDataMod &data, Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_core(std::make_unique<ChangePriceCore>(data))
{
    setObjectName(QStringLiteral("ChangePrice"));
    setWindowTitle(QStringLiteral("Change Price"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(introText(QStringLiteral("When you change the price, it will not be reflected on the HTML invoice. "
                                               "It will be available only on the main order view."),
                                this));
    auto *grid = new QGridLayout;
    // The old total is read once into an unbound label, so it stays visible for comparison while
    // the new one is typed.
    auto *current = new QLabel(m_core->currentTotal(), this);
    current->setObjectName(QStringLiteral("CurrentTotal"));
    grid->addWidget(new QLabel(QStringLiteral("Current Total:"), this), 0, 0);
    grid->addWidget(current, 0, 1);
    auto *newTotal = new QLineEdit(this);
    newTotal->setObjectName(QStringLiteral("NewTotal"));
    auto *binding = new store::FieldBinding(newTotal, data.ORDERSSOURCE, QLatin1String(kTotal));
    connect(binding, &store::FieldBinding::errorOccurred, this,
            [this](const QString &message) { m_prompts.notice(message); });
    grid->addWidget(new QLabel(QStringLiteral("New Total:"), this), 1, 0);
    grid->addWidget(newTotal, 1, 1);
    layout->addLayout(grid);
    addNotesGrid(*layout, prompts, data.InvoiceNotesSource, this);
    const OkCancelHelp buttons = addOkCancelHelp(*this, *layout, prompts, kChangePriceTopic);
    connect(buttons.ok, &QPushButton::clicked, this, &TChangePrice::OKBtnClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &TChangePrice::CancelBtnClick);
    resize(480, 380);
}

TChangePrice::~TChangePrice() = default;

void TChangePrice::OKBtnClick()
{
    // Starts false, so the dialog stays open both when ok() returns false and when it throws.
    bool stored = false;
    guarded(m_prompts, [this, &stored] { stored = m_core->ok(); });
    if (stored)
        accept();
}

void TChangePrice::CancelBtnClick()
{
    // Nothing is dropped here: reject() leads to done(QDialog::Rejected), as Escape does, and the
    // cancelling happens there.
    reject();
}

void TChangePrice::done(int result)
{
    // Leaving without OK drops the total and the note being typed; a note still pending
    // after that (OK) is stored whatever closed the dialog.
    guarded(m_prompts, [this, result] {
        if (result == QDialog::Rejected)
            m_core->cancel();
        // Runs after cancel(), so a note just dropped is no longer pending. If cancel() throws,
        // this call is skipped.
        m_core->closing();
    });
    // Stands outside the guarded step, so the dialog closes even after an error was shown.
    QDialog::done(result);
}

} // namespace sw::orders

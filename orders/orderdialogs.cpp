/*
 * Holds the logic behind the order dialogs, free of widgets: the cores work on the current record
 * of the data module's shared ORDERs and InvoiceNotes tables. Where an order changes state, the
 * pending note is stored first, since the current order, and the notes with it, can change
 * afterwards. Edits are finished through postPending() or dropped through discardPending(), and
 * both do nothing on a table that is closed or not being edited.
 */
#include "orders/orderdialogs.h"

#include "common/cco.h"
#include "common/prompts.h"
#include "orders/orderscore.h"
#include "orders/ordertexts.h"
#include "orders/vocabularytext.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace sw::orders {

namespace {

namespace v = sw::vocabulary;

bool editing(const store::Dataset &dataset)
{
    return dataset.state() == store::DatasetState::Edit || dataset.state() == store::DatasetState::Insert;
}

QString currentText(const store::Table &orders, const char *field)
{
    if (!orders.isActive() || orders.isEmpty())
        return {};
    return orders.fieldByName(QLatin1String(field))->asString();
}

} // namespace

// True also covers having nothing to save. A new row that nobody has filled in is cancelled, so no
// blank record is stored. If post() throws, the edit is dropped and the exception goes on to the
// caller; a false from post() is passed back without a cancel here.
bool postPending(store::Dataset &dataset)
{
    if (!dataset.isActive() || !editing(dataset))
        return true;
    if (dataset.state() == store::DatasetState::Insert && !dataset.modified()) {
        dataset.cancel();
        return true;
    }
    try {
        return dataset.post();
    } catch (...) {
        dataset.cancel();
        throw;
    }
}

void discardPending(store::Dataset &dataset)
{
    if (dataset.isActive() && editing(dataset))
        dataset.cancel();
}

// The value is read at construction, so orderChanged() compares with the order that was current
// when the dialog opened, even after ok() has moved the table.
ReceivePaymentCore::ReceivePaymentCore(store::TMainDataMod &data, Prompts &prompts)
    : m_data(data)
    , m_prompts(prompts)
    , m_openedInv(currentText(*data.ORDERs, kInv))
{
}

// An order already marked as received is left alone without a question. Declining a question
// leaves the order's state as it was, but the note has been stored by then.
void ReceivePaymentCore::ok()
{
    postPending(*m_data.InvoiceNotes);
    const QString state = currentText(*m_data.ORDERs, kOrderState);
    const QString received = text(v::kStatePaymentReceived);
    if (state == text(v::kStateNew)) {
        if (m_prompts.question(QString::fromLatin1(kMoveToPaymentReceived)))
            markCurrentOrder(*m_data.ORDERs, received, false);
    } else if (state != received) {
        if (m_prompts.question(QString::fromLatin1(kRevertToPaymentReceived)))
            markCurrentOrder(*m_data.ORDERs, received, true);
    }
}

bool ReceivePaymentCore::orderChanged() const
{
    return currentText(*m_data.ORDERs, kInv) != m_openedInv;
}

StatusPendingCore::StatusPendingCore(store::TMainDataMod &data)
    : m_data(data)
{
}

bool StatusPendingCore::ok()
{
    postPending(*m_data.InvoiceNotes);
    return markCurrentOrder(*m_data.ORDERs, text(v::kStateStatusPending), true);
}

VoidOrderCore::VoidOrderCore(store::TMainDataMod &data)
    : m_data(data)
{
}

bool VoidOrderCore::ok()
{
    // The note is the reason for voiding: store it before the order leaves the list and
    // the notes follow another order.
    postPending(*m_data.InvoiceNotes);
    return markCurrentOrder(*m_data.ORDERs, text(v::kStateVoid), true);
}

void VoidOrderCore::cancel()
{
    discardPending(*m_data.InvoiceNotes);
}

// Call cancel() first when the user backs out: the notes are then no longer being edited and
// nothing is posted here. In the reverse order the unwanted note would be stored.
void VoidOrderCore::closing()
{
    postPending(*m_data.InvoiceNotes);
}

ChangePriceCore::ChangePriceCore(store::TMainDataMod &data)
    : m_data(data)
{
    const store::Table &o = *data.ORDERs;
    if (o.isActive() && !o.isEmpty())
        m_currentTotal = FormatMoney(o.fieldByName(QLatin1String(kTotal))->asMoney());
}

bool ChangePriceCore::ok()
{
    store::Table &o = *m_data.ORDERs;
    if (!postPending(o))
        return false;
    o.refresh();
    return true;
}

void ChangePriceCore::cancel()
{
    discardPending(*m_data.InvoiceNotes);
    discardPending(*m_data.ORDERs);
}

// Only the notes are posted here; ok() saves the order itself and leaves the notes to this call.
void ChangePriceCore::closing()
{
    postPending(*m_data.InvoiceNotes);
}

PhonePaymentCore::PhonePaymentCore(store::TMainDataMod &data, const QString &dataFolder)
    : m_data(data)
{
    QFile list(QDir(dataFolder).filePath(QLatin1String(kCardListFile)));
    // A list that cannot be opened leaves the card types empty and raises no error.
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&list);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.isEmpty())
                m_cardTypes.append(line);
        }
    }
    // The order enters edit mode now, so that ok() finds a pending edit to post.
    if (data.ORDERs->isActive() && !data.ORDERs->isEmpty())
        data.ORDERs->edit();
}

bool PhonePaymentCore::ok()
{
    return postPending(*m_data.ORDERs);
}

CreditCardCore::CreditCardCore(store::TMainDataMod &data, Prompts &prompts)
    : m_data(data)
    , m_prompts(prompts)
{
}

bool CreditCardCore::confirmReceivePayment()
{
    // The state is tested first, so a new order goes ahead without a question.
    return currentText(*m_data.ORDERs, kOrderState) == text(v::kStateNew)
        || m_prompts.question(QString::fromLatin1(kNotNewReceivePayment));
}

bool CreditCardCore::reformatCardNumber()
{
    if (!m_prompts.question(QString::fromLatin1(kReformatQuestion)))
        return false;
    // The orders:: prefix is needed: inside this method the plain name would find the member
    // function, which hides the free one.
    const QString formatted = orders::reformatCardNumber(currentText(*m_data.ORDERs, kCardNum));
    if (formatted.isEmpty()) {
        m_prompts.notice(QString::fromLatin1(kNoDigitsMessage));
        return false;
    }
    store::Table &o = *m_data.ORDERs;
    o.edit();
    try {
        o.fieldByName(QLatin1String(kCardNum))->setString(formatted);
        // A refused post and an exception both end in cancel(), so the order is not left in edit
        // mode with the new number pending.
        if (!o.post()) {
            o.cancel();
            return false;
        }
    } catch (...) {
        o.cancel();
        throw;
    }
    return true;
}

} // namespace sw::orders

#pragma once

#include <QString>
#include <QStringList>

namespace sw {
class Prompts;
}
namespace sw::store {
class Dataset;
class Table;
class TMainDataMod;
}

namespace sw::orders {

// Posts a note or shipping record being typed in a grid (an untouched new row is
// dropped). False when a record rule refused it; it then stays pending.
bool postPending(store::Dataset &dataset);
// Throws away a row being typed.
void discardPending(store::Dataset &dataset);

// The dialogs on one order without their widgets. Each works on the data module's
// current order (ORDERs) and the detail tables following it, and is made anew for one
// use. Engine errors propagate as store::DatasetError with the order back in Browse.

// Receive Payment: stores the notes and moves the order to "Payment Received".
class ReceivePaymentCore
{
public:
    ReceivePaymentCore(store::TMainDataMod &data, Prompts &prompts);
    // "&OK": posts a pending note; a "New" order is moved on Yes (LASTMARKED kept), an
    // order in another state but "Payment Received" is reverted on Yes (LASTMARKED now).
    void ok();
    // Whether the current order is now another one than at opening (the marked order
    // left the Orders View's list).
    bool orderChanged() const;

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    QString m_openedInv;
};

// Status Pending and Void Order: the note grid and one mark.
class StatusPendingCore
{
public:
    explicit StatusPendingCore(store::TMainDataMod &data);
    // Posts a pending note, marks "Status Pending" (LASTMARKED now).
    bool ok();

private:
    store::TMainDataMod &m_data;
};

class VoidOrderCore
{
public:
    explicit VoidOrderCore(store::TMainDataMod &data);
    // Marks "Void" (LASTMARKED now); the note is posted when the dialog closes.
    bool ok();
    // "&Cancel": drops a note being typed.
    void cancel();
    // However the dialog closes: a pending note is posted.
    void closing();

private:
    store::TMainDataMod &m_data;
};

// Change Price: "New Total:" is bound to TOTAL; typing puts the order into edit.
class ChangePriceCore
{
public:
    explicit ChangePriceCore(store::TMainDataMod &data);
    // TOTAL at opening as "#,##0.00".
    QString currentTotal() const { return m_currentTotal; }
    // Stores the total typed (when there is one) and refreshes ORDERs. False when the
    // post was refused.
    bool ok();
    // Drops the total and the note being typed.
    void cancel();
    // However the dialog closes: a pending note is posted.
    void closing();

private:
    store::TMainDataMod &m_data;
    QString m_currentTotal;
};

// Phone Payment: the order is put into edit at opening; "&OK" posts it.
class PhonePaymentCore
{
public:
    PhonePaymentCore(store::TMainDataMod &data, const QString &dataFolder);
    // The lines of ccitems.txt in the data folder (blank lines left out); empty when the
    // file is missing or unreadable.
    QStringList cardTypes() const { return m_cardTypes; }
    bool ok();

private:
    store::TMainDataMod &m_data;
    QStringList m_cardTypes;
};

// Credit Card PopUp: the receive-payment route and the card-number reformat.
class CreditCardCore
{
public:
    CreditCardCore(store::TMainDataMod &data, Prompts &prompts);
    // The question in front of Receive Payment; true when it is to open.
    bool confirmReceivePayment();
    // Asks, then writes CARDNUM in groups of four. A number without digits is left as
    // it is, with a message. True when CARDNUM changed.
    bool reformatCardNumber();

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
};

} // namespace sw::orders

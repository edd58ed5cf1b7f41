#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace sw {
class Prompts;
}
namespace sw::store {
class Table;
class TMainDataMod;
}

namespace sw::orders {

// What the Orders View's commands need of the program around them.
class OrdersHost
{
public:
    virtual ~OrdersHost() = default;
    // The main window's EnableMainCommands.
    virtual void enableMainCommands(bool enabled) = 0;
    // The database-wait cursor, on or off; calls nest.
    virtual void setWaitCursor(bool on) = 0;
    // The system's warning sound (before the delete warning).
    virtual void beep() {}
};

// Where "Credit Card Pop-Up" leads for the current order.
enum class CardRoute { None, CreditCardPopUp, PhonePayment };

// The views of FilterBox, in order; the last two are "ALL" and "Custom".
QStringList viewEntries();
inline constexpr int kAllViewIndex = 8;
inline constexpr int kCustomViewIndex = 9;

// The Mark Order question for a target state; the Change Payment Method To question and
// warning for a stored method (an empty warning: none is asked).
QString markQuestion(const QString &target);
QString changeMethodQuestion(const QString &method);
QString changeMethodWarning(const QString &method);
QString markAllWarning(const QString &source, const QString &target);
QString completeOrderQuestion(const QString &state);

// The digits of a stored card number in groups of four joined by "-" ("1234 5678" ->
// "1234-5678", "12/34" -> "1234"); empty when it holds no digit.
QString reformatCardNumber(const QString &stored);

// Marks the current order of `orders`: ORDERSTATE := state, and LASTMARKED := now when
// `stampLastMarked`, written in one post; an order that leaves the filtered view gives
// its place to its neighbour. Both fields change
// together or not at all: a post a record rule refuses is cancelled and false returned;
// an engine error cancels and propagates as store::DatasetError.
bool markCurrentOrder(store::Table &orders, const QString &state, bool stampLastMarked);

// The Orders View without its widgets: the view selector, every command of the tool bar
// and the Activities menu, the questions they ask and what they write. Works on the data
// module's ORDERs (and MarkAllQ). Questions and messages go through `prompts`. Engine
// errors propagate as store::DatasetError after the order has been put back to Browse;
// the window shows them in the standard error box.
class OrdersCore
{
public:
    // `dataFolder` holds the html folder of invoice pages; `programFolder` null.html.
    OrdersCore(store::TMainDataMod &data, Prompts &prompts, OrdersHost &host, const QString &dataFolder,
               const QString &programFolder);

    store::Table &orders() const;

    // Opening: the "New" view.
    void openView();
    // The merchant chose a FilterBox entry; returns the entry the selector must show
    // ("New" after a manual "Custom", with its message).
    QString selectView(const QString &entry);
    // A view of one field's value ("CUSTID", "INV"), in every state; the selector shows
    // "Custom". The value is quoted, so it cannot change the filter's form.
    void showCustomView(const QString &field, const QString &value);

    bool hasOrders() const;
    QString currentState() const;
    QString currentMethod() const;
    bool cardPopUpEnabled() const;
    CardRoute creditCardRoute() const;

    // Each returns whether the order changed. Nothing happens when it already holds the
    // target; otherwise the question is asked.
    bool markOrder(const QString &target);
    bool changePaymentMethod(const QString &method);
    // Every order whose ORDERSTATE equals the current order's gets `target`, in one
    // parameterised UPDATE, LASTMARKED untouched. Commands and cursor are restored on
    // every path. Returns the number of orders changed, 0 when nothing was done.
    int markAll(const QString &target);
    // Deletes the current order and its invoice page after the warning; detail rows stay.
    bool deleteOrder();
    // "Show all orders from this customer".
    void showCustomerOrders();

    // The questions in front of the wizards; true when the dialog is to open.
    bool confirmReceivePayment();
    bool confirmShipOrder();
    bool confirmCompleteOrder();
    bool confirmChangePrice();
    bool statusPendingApplies() const;
    bool voidApplies() const;
    bool confirmClose();

    // The current order's invoice page and the address the Web Page View loads: the page
    // as a file URL when it exists and can be read, else null.html.
    QString invoicePagePath() const;
    QUrl pageAddress() const;
    QString nullPagePath() const;

    // Moves to the first order of the view, from the top, whose invoice number equals the
    // text or whose name, e-mail or company contains it (ignoring case). False, with a
    // message, when none does; the current order then stays.
    bool find(const QString &text);

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    OrdersHost &m_host;
    QString m_dataFolder;
    QString m_programFolder;
};

} // namespace sw::orders

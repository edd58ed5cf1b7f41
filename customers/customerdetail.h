#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace sw::store {
class DataSource;
class Dataset;
class Query;
class Table;
class TMainDataMod;
}

namespace sw::customers {

// Where a Customer Pop-Up was opened from. The two differ in the customer they show
// and in the "Average" of a customer without orders.
enum class PopUpOrigin {
    // TCustomersForm: the Customers View's current customer, through its own tables.
    CustomersView,
    // TCustomerPopup: the customer of the Orders View's current order, through the data
    // module's CUSTOMERS and CustomerNotes.
    OrdersView,
};

// "Average" of a customer without orders.
inline constexpr char kNoOrdersAverageOrdersView[] = "?";
inline constexpr char kNoOrdersAverageCustomersView[] = "00.00";

// The purchase history, one statement per line as the pop-ups run it; parameter :MYID
// is the customer number.
inline constexpr char kHistorySql[] = "SELECT * FROM orders.db \nWHERE CUSTID=:MYID ORDER BY INV";
inline constexpr char kTotalSalesSql[] = "SELECT SUM(TOTAL) as TOTALSALES  from orders.db WHERE CUSTID=:MYID";

// The status line of the purchase history.
struct PurchaseFigures
{
    int count = 0;
    QString average;  // FormatMoney of total / count, or the no-orders text of the origin
    QString total;    // FormatMoney of the sum; empty without orders (the sum is empty)
};

// The figures for `count` orders summing to `total` (empty when there is no order).
PurchaseFigures purchaseFigures(int count, std::optional<double> total, PopUpOrigin origin);

// One Customer Pop-Up without its widgets: the customer row, the merchant's note row
// (a detail of the customer by CUSTID, created by the first note typed), the purchase
// history and its sum. Nothing but the note (and a pending change of the customer row,
// which the windows never make) is ever written.
//
// Construction binds every dataset to `folder`; open() opens them. Calls raise
// store::DatasetError when a table or statement fails.
class CustomerDetail : public QObject
{
    Q_OBJECT
public:
    // The Customers View's customer `custId`: its own table on customers.db (CUSTTABLE)
    // restricted to that customer, and the note table MuCustomerNotes under it.
    static std::unique_ptr<CustomerDetail> forCustomer(const QString &folder, qint64 custId);
    // The customer of the data module's current order (CUSTOMERS and CustomerNotes, both
    // left open on close, as the data module owns them).
    static std::unique_ptr<CustomerDetail> forCurrentOrder(store::TMainDataMod &data, const QString &folder);
    ~CustomerDetail() override;

    PopUpOrigin origin() const { return m_origin; }

    // Opens the customer and note datasets when closed, then the history and the sum
    // for the customer's CUSTID.
    void open();
    // Stores the note: a pending change of the customer row or of the note row is
    // posted. Then closes the queries (and, from the Customers View, the tables). Returns
    // false when a post was refused (nothing is closed then, the typed text stays).
    bool close();

    store::Dataset &customer() { return *m_customer; }
    store::DataSource &customerSource() { return *m_customerSource; }
    store::Table &notes() { return *m_notes; }
    store::DataSource &notesSource() { return *m_notesSource; }
    store::Query &history() { return *m_history; }
    store::DataSource &historySource() { return *m_historySource; }

    // The customer shown (0 when there is none).
    qint64 customerId() const;
    PurchaseFigures figures() const;

    // "Go To Selected Order": the current history row's INV; nothing on an empty history.
    std::optional<QString> selectedInvoice() const;
    // "View These Orders in Orders View": the current history row's CUSTID.
    std::optional<QString> historyCustomerId() const;

private:
    CustomerDetail(PopUpOrigin origin, const QString &folder);

    PopUpOrigin m_origin;
    QString m_folder;
    store::Dataset *m_customer = nullptr;
    store::DataSource *m_customerSource = nullptr;
    store::Table *m_notes = nullptr;
    store::DataSource *m_notesSource = nullptr;
    store::Query *m_history = nullptr;
    store::DataSource *m_historySource = nullptr;
    store::Query *m_totalSales = nullptr;
    bool m_ownTables = false;
};

} // namespace sw::customers

/*
 * Supplies the data behind a customer pop-up: a customer row, its notes, the order history and the
 * sum of the orders. The two factories differ in whose datasets they use: forCustomer() builds its
 * own tables, forCurrentOrder() borrows those of the data module. From there open(), the readers
 * and close() run the same code, and m_ownTables decides whether close() also closes the tables.
 * Until open() has run, the readers report no customer and no orders.
 */
#include "customers/customerdetail.h"

#include "common/cco.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/schema/columns.h"

namespace sw::customers {

namespace {

constexpr char kMyIdParam[] = "MYID";
constexpr char kCustomerNotesTable[] = "customersnotes.db";

QString custIdField()
{
    return QString::fromLatin1(schema::kCustId);
}

// Only a dataset in Edit or Insert has something to post; close() skips the others.
bool pending(const store::Dataset &ds)
{
    return ds.isActive() && (ds.state() == store::DatasetState::Edit || ds.state() == store::DatasetState::Insert);
}

} // namespace

// Four orders summing to 50 give an average of 12.5 and a total of 50, both through FormatMoney.
// Orders without a sum average as 0 and leave the total text empty. A count of 0 takes the fixed
// text, which also avoids dividing by zero.
PurchaseFigures purchaseFigures(int count, std::optional<double> total, PopUpOrigin origin)
{
    PurchaseFigures f;
    f.count = count;
    if (total)
        f.total = FormatMoney(*total);
    if (count > 0)
        f.average = FormatMoney(total.value_or(0.0) / count);
    else
        f.average = QString::fromLatin1(origin == PopUpOrigin::OrdersView ? kNoOrdersAverageOrdersView
                                                                          : kNoOrdersAverageCustomersView);
    return f;
}

CustomerDetail::CustomerDetail(PopUpOrigin origin, const QString &folder)
    : m_origin(origin)
    , m_folder(folder)
{
    // The queries and sources are children of this object and are deleted with it. The sum gets no
    // DataSource because figures() reads it directly.
    m_history = new store::Query(this);
    m_history->setObjectName(QStringLiteral("HistoryQuery"));
    m_history->setDatabaseName(folder);
    m_history->setSql(QString::fromLatin1(kHistorySql));
    m_historySource = new store::DataSource(this);
    m_historySource->setObjectName(QStringLiteral("HistorySource"));
    m_historySource->setDataset(m_history);
    m_totalSales = new store::Query(this);
    m_totalSales->setObjectName(QStringLiteral("TotalSalesQuery"));
    m_totalSales->setDatabaseName(folder);
    m_totalSales->setSql(QString::fromLatin1(kTotalSalesSql));
}

CustomerDetail::~CustomerDetail() = default;

std::unique_ptr<CustomerDetail> CustomerDetail::forCustomer(const QString &folder, qint64 custId)
{
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<CustomerDetail> d(new CustomerDetail(PopUpOrigin::CustomersView, folder));
    auto *table = new store::Table(d.get());
    table->setObjectName(QStringLiteral("CUSTTABLE"));
    table->setDatabaseName(folder);
    table->setTableName(QString::fromLatin1(schema::kCustomersTable));
    // Customer 42 gives CUSTID='42', so the table shows that row alone.
    table->setFilter(custIdField() + QStringLiteral("='") + QString::number(custId) + QLatin1Char('\''));
    table->setFiltered(true);
    d->m_customer = table;
    d->m_customerSource = new store::DataSource(d.get());
    d->m_customerSource->setObjectName(QStringLiteral("CUSTTABLESource"));
    d->m_customerSource->setDataset(table);

    d->m_notes = new store::Table(d.get());
    d->m_notes->setObjectName(QStringLiteral("MuCustomerNotes"));
    d->m_notes->setDatabaseName(folder);
    d->m_notes->setTableName(QString::fromLatin1(kCustomerNotesTable));
    // Makes the notes a detail of the customer table: they are limited to rows whose CUSTID equals
    // that of the current customer row.
    d->m_notes->setMasterSource(d->m_customerSource);
    d->m_notes->setMasterFields(custIdField());
    d->m_notes->setDetailFields(custIdField());
    d->m_notesSource = new store::DataSource(d.get());
    d->m_notesSource->setObjectName(QStringLiteral("MuCustomerNotesSource"));
    d->m_notesSource->setDataset(d->m_notes);
    d->m_ownTables = true;
    return d;
}

// Nothing is created here except the queries. The pointers belong to `data`, which must outlive
// the result, and m_ownTables stays false so that close() leaves these datasets open.
std::unique_ptr<CustomerDetail> CustomerDetail::forCurrentOrder(store::TMainDataMod &data, const QString &folder)
{
    std::unique_ptr<CustomerDetail> d(new CustomerDetail(PopUpOrigin::OrdersView, folder));
    d->m_customer = data.CUSTOMERS;
    d->m_customerSource = data.CUSTOMERSSOURCE;
    d->m_notes = data.CustomerNotes;
    d->m_notesSource = data.CustomerNotesSource;
    return d;
}

void CustomerDetail::open()
{
    if (!m_customer->isActive())
        m_customer->open();
    if (!m_notes->isActive())
        m_notes->open();
    // Read only after the customer dataset is open, since the queries depend on it. Without a
    // customer row the id is 0 and both queries run for that number.
    const qint64 id = customerId();
    for (store::Query *q : {m_history, m_totalSales}) {
        // Closed first, so calling open() again runs the queries afresh for the customer who is
        // current by then.
        q->close();
        q->setParam(QString::fromLatin1(kMyIdParam), id);
        q->open();
    }
}

bool CustomerDetail::close()
{
    // Both posts come before any closing, so a refusal leaves everything open. The customer row
    // goes first: if the note is then refused, a change to the customer row has already been
    // stored. The cast gives the list a single element type.
    for (store::Dataset *ds : {m_customer, static_cast<store::Dataset *>(m_notes)})
        if (pending(*ds) && !ds->post())
            return false;
    m_history->close();
    m_totalSales->close();
    if (m_ownTables) {
        // The detail is closed before its master.
        m_notes->close();
        m_customer->close();
    }
    return true;
}

qint64 CustomerDetail::customerId() const
{
    if (!m_customer->isActive() || m_customer->isEmpty())
        return 0;
    return m_customer->fieldByName(custIdField())->asInteger();
}

PurchaseFigures CustomerDetail::figures() const
{
    const int count = m_history->isActive() ? m_history->recordCount() : 0;
    std::optional<double> total;
    if (m_totalSales->isActive() && !m_totalSales->isEmpty()) {
        const store::Field *sum = m_totalSales->fieldByName(QStringLiteral("TOTALSALES"));
        // SUM over no rows is null in SQL. Keeping that apart from 0 leaves the total blank for a
        // customer without orders.
        if (!sum->isNull())
            total = sum->asFloat();
    }
    return purchaseFigures(count, total, m_origin);
}

std::optional<QString> CustomerDetail::selectedInvoice() const
{
    if (!m_history->isActive() || m_history->isEmpty())
        return std::nullopt;
    return m_history->fieldByName(QString::fromLatin1(schema::kInv))->asString();
}

std::optional<QString> CustomerDetail::historyCustomerId() const
{
    // Read from the history row and not from the customer row, so a customer without orders yields
    // nothing even though customerId() has a number.
    if (!m_history->isActive() || m_history->isEmpty())
        return std::nullopt;
    return m_history->fieldByName(custIdField())->asString();
}

} // namespace sw::customers

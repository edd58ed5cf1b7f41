/*
 * Finds which local customer row an e-mail address and account number stand for, from an index in
 * memory or by a query. For a long list prepare() reads the customers table once into m_index, and
 * find() then answers from that index; without one it runs a statement on the query object kept in
 * GENSQL. The index knows only the addresses and numbers of the prepared list, so other entries
 * need a new prepare(), or a reset() that sends find() back to queries.
 */
#include "sync/accountlookup.h"

#include "sync/siteprotocol.h"

#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/columns.h"

#include <QSet>

namespace sw::sync {

namespace {

// A handful of look-ups are cheapest as queries.
constexpr int kOnePassFrom = 16;

// Closes and unprepares the query on each way out of find(), early return and exception included.
// What that throws is swallowed, since an exception leaving a destructor would end the program.
struct QueryCloser
{
    store::Query &query;
    ~QueryCloser()
    {
        try {
            query.close();
            query.unprepare();
        } catch (...) {
        }
    }
};

} // namespace

LocalAccountLookup::LocalAccountLookup(const QString &dataFolder) : m_dataFolder(dataFolder) {}

// Defined here because unique_ptr needs the complete store::Query to destroy it, and the header
// only declares that class.
LocalAccountLookup::~LocalAccountLookup() = default;

// One query object serves every call, so a second call changes the statement under a reference
// still held from the first.
store::Query &LocalAccountLookup::query(const QString &sql)
{
    if (!GENSQL) {
        GENSQL = std::make_unique<store::Query>();
        GENSQL->setObjectName(QStringLiteral("GENSQL"));
    }
    GENSQL->setDatabaseName(m_dataFolder);
    if (GENSQL->sql() != sql)
        GENSQL->setSql(sql);
    return *GENSQL;
}

void LocalAccountLookup::reset()
{
    m_index.reset();
}

void LocalAccountLookup::prepare(const QList<QStringList> &entries)
{
    // Dropped first, so that a short list or a failed pass leaves no index of an earlier list
    // behind.
    m_index.reset();
    if (entries.size() < kOnePassFrom)
        return;
    QSet<QString> wantedEmails;
    QSet<qint32> wantedNumbers;
    for (const QStringList &parts : entries) {
        // value() gives an empty string for an entry with too few parts instead of reading out of
        // range.
        wantedEmails.insert(trimmedText(parts.value(1)));
        if (const auto number = strictWholeNumber(trimmedText(parts.value(0))))
            wantedNumbers.insert(*number);
    }
    // Filled locally and moved into m_index after the pass, so a pass that throws halfway leaves
    // no partial index for find().
    Index index;
    try {
        // One pass in key order over the engine's table: no statement, and nothing but
        // the two fields read of each row.
        const std::shared_ptr<pdx::Database> db = store::databaseFor(m_dataFolder);
        const std::shared_ptr<pdx::Table> customers = db->open(schema::kCustomersTable);
        const int custidField = customers->requireField(schema::kCustId);
        const int emailField = customers->requireField(schema::kEmail);
        const std::unique_ptr<pdx::Cursor> row = customers->cursor();
        for (bool more = row->first(); more; more = row->next()) {
            const pdx::Value custid = row->value(custidField);
            const pdx::Value email = row->value(emailField);
            const qint32 id = custid.isNull() ? 0 : qint32(custid.toInt());
            const QString address = email.isNull() ? QString() : QString::fromStdString(email.toText());
            // Rows come in key order, so the first row of an address is its smallest number.
            if (wantedEmails.contains(address) && !index.firstWithEmail.contains(address))
                index.firstWithEmail.insert(address, id);
            if (wantedNumbers.contains(id))
                index.emailOf.insert(id, address);
        }
    } catch (const std::exception &) {
        return; // each entry is then looked up on its own
    }
    m_index = std::move(index);
}

QString LocalAccountLookup::find(const QString &email, const QString &accountNumber)
{
    try {
        const auto number = strictWholeNumber(trimmedText(accountNumber));
        if (!number)
            return {};
        if (m_index) {
            // The first row a query on "EMAIL = e OR CUSTID = n" finds in key order.
            std::optional<qint32> first;
            if (const auto it = m_index->firstWithEmail.constFind(trimmedText(email));
                it != m_index->firstWithEmail.cend())
                first = *it;
            // With address A in row 5 and address B in row 9, the entry (5, B) first gives 9, then
            // 5 because it is smaller, and the result is "A::5".
            if (m_index->emailOf.contains(*number) && (!first || *number < *first))
                first = *number;
            if (!first)
                return {};
            const QString address = *first == *number ? m_index->emailOf.value(*number) : trimmedText(email);
            return address + QStringLiteral("::") + QString::number(*first);
        }
        const QString custidColumn = QString::fromLatin1(schema::kCustId);
        const QString emailColumn = QString::fromLatin1(schema::kEmail);
        store::Query &q = query(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 = :EMAIL OR %2 = :CUSTID")
                                    .arg(emailColumn, custidColumn, QString::fromLatin1(schema::kCustomersTable)));
        QueryCloser closer{q};
        q.setParam(QStringLiteral("EMAIL"), trimmedText(email));
        q.setParam(QStringLiteral("CUSTID"), qint64(*number));
        q.open();
        if (q.isEmpty())
            return {};
        return q.fieldByName(emailColumn)->asString() + QStringLiteral("::")
            + QString::number(q.fieldByName(custidColumn)->asInteger());
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace sw::sync

#pragma once

#include <QList>
#include <QString>

namespace sw::store {
class Query;
}

namespace sw::customers {

// The list of every customer, shown when the view opens and after "Remove Query".
inline constexpr char kAllCustomersSql[] = "SELECT * from customers.db";

// One entry of the "Find" menu: the submenu it stands under (empty for the top level),
// its caption, and the customer field it searches.
struct SearchEntry
{
    const char *group;
    const char *caption;
    const char *field;
};

// The "Find" menu below "Customer Number", in menu order. The field names come only from
// this table, so no typed text ever reaches the statement's text.
QList<SearchEntry> searchEntries();

// Whether `text` may be searched as a customer number: not empty, and every character a
// digit 0 to 9 (a blank is not).
bool isCustomerNumber(const QString &text);

// The LIKE pattern that finds `text` anywhere in a field, ignoring letter case: the text
// in capitals (every letter, not only A to Z, as the statement's UPPER does), with the
// wildcards "%" and "_" and the escape character "\" escaped, between two "%". The text
// is taken as typed, blanks included.
QString containsPattern(const QString &text);

// The statement of a search on one field of searchEntries(): the field in capitals LIKE
// the parameter :VALUE, with "\" as the escape character.
QString containsSql(const QString &field);
// The statement of a search by customer number (parameter :CUSTID).
QString customerNumberSql();

// The Customers View's list without its widgets: the data module's MainCustomersView
// query, whose text each search replaces. Searches close the query, set its text and
// parameter and open it; the typed value is always a bound parameter.
//
// Every call raises store::DatasetError when the query cannot run.
class CustomersSearch
{
public:
    explicit CustomersSearch(store::Query &list);

    // Every customer (the opening list and "Remove Query").
    void showAll();
    // The customers whose `field` contains `text`, ignoring letter case. `field` must be
    // one of searchEntries() (std::invalid_argument otherwise).
    void searchField(const QString &field, const QString &text);
    // The customer whose CUSTID equals the number typed (blanks at both ends removed).
    // A text that is not a customer number, or a number too large for a customer number,
    // gives an empty list.
    void searchCustomerNumber(const QString &text);
    // Closes the list (the view is closing).
    void close();

    // "Profile": a row, and its CUSTID is not empty. "Build List": a row.
    bool canShowProfile() const;
    bool canBuildList() const;
    // The current row's CUSTID; 0 when there is none.
    qint64 currentCustomerId() const;

    store::Query &list() { return m_list; }

private:
    void run(const QString &sql, const QString &param, const QVariant &value);

    store::Query &m_list;
};

} // namespace sw::customers

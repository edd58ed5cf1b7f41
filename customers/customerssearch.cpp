/*
 * Runs the customer searches by giving one borrowed query a new statement each time. The public
 * searches build the SQL and its parameter, and run() closes, refills and reopens the query. What
 * the merchant types travels as a parameter; only column names from searchEntries() are written
 * into the SQL. The remaining methods tell whether the result has a current row to act on, and
 * which customer it is.
 */
#include "customers/customerssearch.h"

#include "store/dataset/dataset.h"
#include "store/schema/columns.h"

#include <QVariant>

#include <limits>
#include <stdexcept>

namespace sw::customers {

namespace {

constexpr char kValueParam[] = "VALUE";
constexpr char kCustIdParam[] = "CUSTID";

} // namespace

// Serves as the list of choices and as the list of columns searchField() accepts, so a column
// missing here cannot be searched. Labels such as "Name" occur in both groups; the column tells
// them apart.
QList<SearchEntry> searchEntries()
{
    using namespace sw::schema;
    return {
        {"", "E-mail", kEmail},
        {"", "Password", kPass},
        {"Billing", "Name", kName},
        {"Billing", "Company", kCompany},
        {"Billing", "Street", kStreet},
        {"Billing", "City", kCity},
        {"Billing", "State", kState},
        {"Billing", "ZIP", kZip},
        {"Billing", "Country Code", kCountry},
        {"Shipping", "Name", kShipName},
        {"Shipping", "Company", kShipCompany},
        {"Shipping", "Street", kShipStreet},
        {"Shipping", "City", kShipCity},
        {"Shipping", "State", kShipState},
        {"Shipping", "Zip", kShipZip},
        {"Shipping", "Country Code", kShipCountry},
    };
}

bool isCustomerNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Compares with the ASCII digits because QChar::isDigit() also accepts digits of other
    // scripts. Signs and inner blanks are refused too.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Typing 50%_a gives %50\%\_A%, which finds that text literally anywhere in the column. An empty
// text gives %%, which matches every value that is not null.
QString containsPattern(const QString &text)
{
    // Upper case here pairs with UPPER() in containsSql(); without it, lower-case input would find
    // nothing.
    const QString upper = text.toUpper();
    QString pattern;
    pattern.reserve(upper.size() + 8);
    pattern += QLatin1Char('%');
    for (const QChar c : upper) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    pattern += QLatin1Char('%');
    return pattern;
}

QString containsSql(const QString &field)
{
    // A column name cannot be a parameter, so it is inserted as text and the caller must have
    // checked it. ESCAPE names the backslash that containsPattern() puts before wildcards.
    return QStringLiteral("SELECT * from customers.db WHERE UPPER(%1) LIKE :%2 ESCAPE '\\'")
        .arg(field, QLatin1String(kValueParam));
}

QString customerNumberSql()
{
    return QStringLiteral("SELECT * from customers.db WHERE CUSTID = :%1").arg(QLatin1String(kCustIdParam));
}

CustomersSearch::CustomersSearch(store::Query &list)
    : m_list(list)
{
}

void CustomersSearch::run(const QString &sql, const QString &param, const QVariant &value)
{
    m_list.close();
    m_list.setSql(sql);
    // An empty name means the statement has no parameter, as in showAll().
    if (!param.isEmpty())
        m_list.setParam(param, value);
    m_list.open();
}

void CustomersSearch::showAll()
{
    run(QString::fromLatin1(kAllCustomersSql), {}, {});
}

void CustomersSearch::searchField(const QString &field, const QString &text)
{
    bool known = false;
    for (const SearchEntry &e : searchEntries())
        known = known || field == QLatin1String(e.field);
    if (!known)
        throw std::invalid_argument("not a searchable customer field");
    run(containsSql(field), QString::fromLatin1(kValueParam), containsPattern(text));
}

void CustomersSearch::searchCustomerNumber(const QString &text)
{
    const QString number = text.trimmed();
    bool ok = isCustomerNumber(number);
    // toLongLong() clears `ok` when the digits exceed 64 bits. So " 42 " searches for 42, while
    // "12a", an empty text and 2147483648 all become -1 and give an empty list, not an error.
    qint64 id = ok ? number.toLongLong(&ok) : 0;
    // CUSTID is a 32-bit number: a longer one matches nobody, and -1 matches nobody
    // either, since customer numbers are never negative.
    if (!ok || id > std::numeric_limits<qint32>::max())
        id = -1;
    run(customerNumberSql(), QString::fromLatin1(kCustIdParam), id);
}

void CustomersSearch::close()
{
    m_list.close();
}

bool CustomersSearch::canShowProfile() const
{
    // The row check must come first, as the field is read from the current row. A row with a blank
    // CUSTID can be listed but has no profile to show.
    return canBuildList() && !m_list.fieldByName(QString::fromLatin1(schema::kCustId))->asString().isEmpty();
}

bool CustomersSearch::canBuildList() const
{
    return m_list.isActive() && m_list.recordCount() >= 1;
}

qint64 CustomersSearch::currentCustomerId() const
{
    // 0 stands for no current customer, the same convention as CustomerDetail::customerId().
    if (!canBuildList())
        return 0;
    return m_list.fieldByName(QString::fromLatin1(schema::kCustId))->asInteger();
}

} // namespace sw::customers

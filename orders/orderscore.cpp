/*
 * Narrows the order table to one view at a time and carries out commands on its current record,
 * asking the merchant before a command changes or deletes anything. The wording comes from free
 * functions that only build strings, so the methods decide whether to ask and then write. State
 * and method are read from the table's cursor at each call and not kept, so a change of view or a
 * post that moves the cursor changes what the next command works on. A single mark goes through
 * markCurrentOrder, while marking a whole state goes through a separate SQL query followed by a
 * refresh of the table.
 */
#include "orders/orderscore.h"

#include "common/prompts.h"
#include "orders/ordertexts.h"
#include "orders/vocabularytext.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace sw::orders {

namespace {

namespace v = sw::vocabulary;

// Builds an equality filter. Quotes inside the value are doubled so they stay part of the literal:
// CUSTID with O'Neil gives CUSTID='O''Neil'. The field goes in as it stands and must be a column
// name.
QString filterFor(const QString &field, const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return field + QStringLiteral("='") + quoted + QLatin1Char('\'');
}

// Gives an empty string for a closed or empty table, so callers can compare states without a check
// of their own. They cannot tell that case from a blank field.
QString fieldText(const store::Table &orders, const char *field)
{
    if (!orders.isActive() || orders.isEmpty())
        return {};
    return orders.fieldByName(QLatin1String(field))->asString();
}

} // namespace

// The position of an entry matters: the eight states fill 0 to 7, which puts "ALL" and "Custom" at
// kAllViewIndex and kCustomViewIndex. A state added or removed here shifts both constants. The
// first entry is also the opening view and the fallback after "Custom".
QStringList viewEntries()
{
    return {text(v::kStateNew),      text(v::kStatePaymentReceived), text(v::kStatePartiallyShipped),
            text(v::kStateShipped),  text(v::kStateStatusPending),   text(v::kStateComplete),
            text(v::kStateVoid),     text(v::kStateAutoVoid),        QStringLiteral("ALL"),
            QStringLiteral("Custom")};
}

QString markQuestion(const QString &target)
{
    const QString ask = QStringLiteral("\n\nAre you sure you want to do this?");
    if (target == text(v::kStateNew))
        return QStringLiteral("You are about to mark this order \"New\". This will not undo any previous actions; it will "
                              "only move the order to the \"New\" list.")
            + ask;
    // The two side exits have two blanks after the first sentence.
    const bool sideExit = target == text(v::kStateStatusPending) || target == text(v::kStateVoid);
    // Both values are passed in one arg() call, which fills both places of %1 and does not scan
    // the inserted text for further markers.
    return QStringLiteral("You are about to mark this order \"%1\".%2This will not undo any previous actions, it will "
                          "only move the order to the \"%1\" list.")
               .arg(target, sideExit ? QStringLiteral("  ") : QStringLiteral(" "))
        + ask;
}

QString changeMethodQuestion(const QString &method)
{
    // The methods of one word are named without quotes.
    const bool plain = method == text(v::kMethodCreditCard) || method == text(v::kMethodCod)
        || method == text(v::kMethodPurchaseOrder);
    // "Credit Card" goes in bare, while "Remote Credit Card" is put in quotes.
    const QString name = plain ? method : QLatin1Char('"') + method + QLatin1Char('"');
    return QStringLiteral("You are about to change the payment method to %1. \n\nAre you sure you want to do this?")
        .arg(name);
}

QString changeMethodWarning(const QString &method)
{
    if (method == text(v::kMethodCreditCard))
        return QStringLiteral(
            "The only reason for doing this is that you accidentally changed a \"Credit Card\" order to another method "
            "and you now want to switch it back.\n\nYou may want to consider marking this order \"Credit Card by "
            "Phone\" instead.\n\nContinue anyway?");
    if (method == text(v::kMethodRemoteCreditCard))
        return QStringLiteral(
            "The only reason for doing this is that you accidentally changed a \"Remote Credit Card\" Order to another "
            "method and you now want to switch it back.\n\nYou may want to consider marking this order \"Credit Card "
            "by Phone\" instead.\n\nContinue anyway?");
    return {};
}

QString markAllWarning(const QString &source, const QString &target)
{
    return QStringLiteral("You are about to mark ALL %1 orders to %2. Are you sure you want to do this?")
        .arg(source, target);
}

QString completeOrderQuestion(const QString &state)
{
    return QStringLiteral("This order is currently marked \"%1 \", are you sure you want to mark it \"Complete\"?")
        .arg(state);
}

// Keeps only the ASCII digits 0 to 9; blanks, dashes, letters and digits of other scripts are
// dropped.
QString reformatCardNumber(const QString &stored)
{
    QString digits;
    for (const QChar c : stored) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    QString out;
    // The separator goes in front of every group but the first, so none trails. Eleven digits
    // 12345678901 are cut at 0, 4 and 8; mid() returns the three that are left, giving
    // 1234-5678-901.
    for (qsizetype i = 0; i < digits.size(); i += 4) {
        if (i > 0)
            out.append(QLatin1Char('-'));
        out.append(digits.mid(i, 4));
    }
    return out;
}

// Needs a current order; callers check that first, as markOrder does with hasOrders().
bool markCurrentOrder(store::Table &orders, const QString &state, bool stampLastMarked)
{
    // Stands outside the try block: when edit() itself throws, there is no change of this
    // function's to cancel.
    orders.edit();
    try {
        orders.fieldByName(QLatin1String(kOrderState))->setString(state);
        if (stampLastMarked)
            orders.fieldByName(QLatin1String(kLastMarked))->setDateTime(QDateTime::currentDateTime());
        // A refused post leaves the record in edit with the new values, so it is cancelled before
        // returning.
        if (!orders.post()) {
            orders.cancel();
            return false;
        }
    } catch (...) {
        orders.cancel();
        throw;
    }
    // No refresh: the post itself takes the order out of a list it no longer belongs
    // to and moves to its neighbour, and a refresh would count the whole view again.
    return true;
}

// The data module, prompts and host are held by reference and must outlive this object; the two
// folders are copied.
OrdersCore::OrdersCore(store::TMainDataMod &data, Prompts &prompts, OrdersHost &host, const QString &dataFolder,
                       const QString &programFolder)
    : m_data(data)
    , m_prompts(prompts)
    , m_host(host)
    , m_dataFolder(dataFolder)
    , m_programFolder(programFolder)
{
}

store::Table &OrdersCore::orders() const
{
    return *m_data.ORDERs;
}

void OrdersCore::openView()
{
    selectView(viewEntries().constFirst());
}

// An entry that is not in the list is treated like a manual "Custom". The recursive call goes one
// level deep at most, because the first entry is a state and takes the filter branch below.
QString OrdersCore::selectView(const QString &entry)
{
    const QStringList entries = viewEntries();
    store::Table &o = orders();
    if (entry == entries.at(kAllViewIndex)) {
        o.setFiltered(false);
        return entry;
    }
    if (entry == entries.at(kCustomViewIndex) || !entries.contains(entry)) {
        o.setFiltered(false);
        m_prompts.notice(QString::fromLatin1(kCustomReservedMessage));
        return selectView(entries.constFirst());
    }
    // The entry's text is itself the stored state, so choosing "New" filters on ORDERSTATE='New'.
    o.setFilter(filterFor(QLatin1String(kOrderState), entry));
    o.setFiltered(true);
    return entry;
}

void OrdersCore::showCustomView(const QString &field, const QString &value)
{
    store::Table &o = orders();
    // The old filter is switched off while the expression is replaced, so the new one takes effect
    // only with the last call.
    o.setFiltered(false);
    o.setFilter(filterFor(field, value));
    o.setFiltered(true);
}

bool OrdersCore::hasOrders() const
{
    const store::Table &o = orders();
    // Not recordCount(): counting a long view reads it to its end.
    return o.isActive() && !o.isEmpty();
}

QString OrdersCore::currentState() const
{
    return fieldText(orders(), kOrderState);
}

QString OrdersCore::currentMethod() const
{
    return fieldText(orders(), kMethod);
}

bool OrdersCore::cardPopUpEnabled() const
{
    return hasOrders() && v::isCardMethod(currentMethod().toStdString());
}

// A "Credit Card" order goes to the pop-up even without a stored number. The other card methods go
// there only when CARDNUM has text, and to Phone Payment when it is blank.
CardRoute OrdersCore::creditCardRoute() const
{
    if (!cardPopUpEnabled())
        return CardRoute::None;
    const QString method = currentMethod();
    if (method == text(v::kMethodCreditCard))
        return CardRoute::CreditCardPopUp;
    return fieldText(orders(), kCardNum).isEmpty() ? CardRoute::PhonePayment : CardRoute::CreditCardPopUp;
}

// The question comes before the edit, so a No leaves the record untouched. False can also mean
// that a record rule refused the post.
bool OrdersCore::markOrder(const QString &target)
{
    if (!hasOrders() || currentState() == target)
        return false;
    if (!m_prompts.question(markQuestion(target)))
        return false;
    return markCurrentOrder(orders(), target, true);
}

// Going back to "Credit Card" or "Remote Credit Card" takes two answers, the usual question and
// then a warning; other methods have no warning text and skip the second. LASTMARKED is not
// written.
bool OrdersCore::changePaymentMethod(const QString &method)
{
    if (!hasOrders() || currentMethod() == method)
        return false;
    if (!m_prompts.question(changeMethodQuestion(method)))
        return false;
    const QString warning = changeMethodWarning(method);
    if (!warning.isEmpty() && !m_prompts.warningQuestion(warning))
        return false;
    store::Table &o = orders();
    o.edit();
    try {
        o.fieldByName(QLatin1String(kMethod))->setString(method);
        if (!o.post()) {
            o.cancel();
            return false;
        }
    } catch (...) {
        o.cancel();
        throw;
    }
    o.refresh();
    return true;
}

int OrdersCore::markAll(const QString &target)
{
    if (!hasOrders())
        return 0;
    const QString source = currentState();
    if (source == target)
        return 0;
    if (!m_prompts.warningQuestion(markAllWarning(source, target)))
        return 0;

    m_host.setWaitCursor(true);
    m_host.enableMainCommands(false);
    // Runs when the function is left, also when execSql() or refresh() throws, and undoes the two
    // calls above in reverse order.
    const auto restore = qScopeGuard([this] {
        m_host.enableMainCommands(true);
        m_host.setWaitCursor(false);
    });
    store::Query &q = *m_data.MarkAllQ;
    // The state column's name is filled in twice by %1, while the two states travel as parameters
    // and need no quoting. The statement ignores the view's filter: started from one customer's
    // orders, it still changes every customer's orders in the source state.
    q.setSql(QStringLiteral("UPDATE orders.DB SET %1 = :TARGET WHERE %1 = :SOURCE").arg(QLatin1String(kOrderState)));
    q.setParam(QStringLiteral("TARGET"), target);
    q.setParam(QStringLiteral("SOURCE"), source);
    const int changed = q.execSql();
    // The query wrote to the table behind the open ORDERs, which has to be read again to show the
    // new states.
    orders().refresh();
    return changed;
}

bool OrdersCore::deleteOrder()
{
    if (!hasOrders())
        return false;
    m_host.beep();
    if (!m_prompts.warningQuestion(QString::fromLatin1(kDeleteWarning)))
        return false;
    // The record goes first: a page without its order is harmless, an order whose page
    // was removed while the record stayed would lose its invoice.
    const QString page = invoicePagePath();
    // The page path had to be taken before remove(), since afterwards the cursor no longer stands
    // on the deleted order. An engine error here leaves the page file in place.
    store::Table &o = orders();
    o.remove();
    o.refresh();
    // An order without an invoice number has an empty path, for which exists() is false, so
    // nothing is removed. A file that cannot be removed is only reported; the result stays true
    // because the record is gone.
    if (QFileInfo::exists(page) && !QFile::remove(page))
        m_prompts.notice(QStringLiteral("The order was deleted, but its invoice page %1 could not be removed.")
                             .arg(QDir::toNativeSeparators(page)));
    return true;
}

void OrdersCore::showCustomerOrders()
{
    if (!hasOrders())
        return;
    // The customer id is read into its own string before the filter changes, so the moving cursor
    // cannot alter it.
    showCustomView(QLatin1String(kCustId), fieldText(orders(), kCustId));
}

bool OrdersCore::confirmReceivePayment()
{
    return currentState() == text(v::kStateNew) || m_prompts.question(QString::fromLatin1(kNotNewReceivePayment));
}

// States outside the table, such as "Payment Received" or "Partially Shipped", pass without a
// question.
bool OrdersCore::confirmShipOrder()
{
    const QString state = currentState();
    const std::pair<std::string_view, const char *> asks[] = {
        {v::kStateNew, kShipNew},
        {v::kStateComplete, kShipComplete},
        {v::kStateVoid, kShipVoid},
        {v::kStateShipped, kShipShipped},
    };
    // The four states differ, so at most one question is asked; the loop then runs on without
    // another match.
    for (const auto &[asked, question] : asks) {
        if (state == text(asked) && !m_prompts.question(QString::fromLatin1(question)))
            return false;
    }
    return true;
}

// Only "Shipped" passes silently. An order already "Complete" has its own question, and any other
// state is named in the general one.
bool OrdersCore::confirmCompleteOrder()
{
    const QString state = currentState();
    if (state == text(v::kStateShipped))
        return true;
    if (state == text(v::kStateComplete))
        return m_prompts.question(QString::fromLatin1(kCompleteAlready));
    return m_prompts.question(completeOrderQuestion(state));
}

bool OrdersCore::confirmChangePrice()
{
    return currentState() == text(v::kStateNew) || m_prompts.question(QString::fromLatin1(kChangePriceNotNew));
}

bool OrdersCore::statusPendingApplies() const
{
    return hasOrders() && currentState() != text(v::kStateStatusPending);
}

bool OrdersCore::voidApplies() const
{
    return hasOrders() && currentState() != text(v::kStateVoid);
}

bool OrdersCore::confirmClose()
{
    return m_prompts.question(QString::fromLatin1(kCloseQuestion));
}

// Empty when there is no current order or its invoice number is blank; deleteOrder and pageAddress
// both rely on that to recognise a missing page.
QString OrdersCore::invoicePagePath() const
{
    const QString inv = fieldText(orders(), kInv);
    if (inv.isEmpty())
        return {};
    return QDir(m_dataFolder).filePath(QLatin1String(kHtmlFolder) + QLatin1Char('/') + inv
                                       + QLatin1String(kPageSuffix));
}

QString OrdersCore::nullPagePath() const
{
    return QDir(m_programFolder).filePath(QLatin1String(kNullPage));
}

QUrl OrdersCore::pageAddress() const
{
    const QFileInfo page(invoicePagePath());
    // isFile() keeps a folder of the same name from being loaded as a page.
    if (!page.filePath().isEmpty() && page.isFile() && page.isReadable())
        return QUrl::fromLocalFile(page.absoluteFilePath());
    return QUrl::fromLocalFile(nullPagePath());
}

bool OrdersCore::find(const QString &wanted)
{
    const QString needle = wanted.trimmed();
    store::Table &o = orders();
    // Blank text must stop here, because contains() with an empty string is true for any row and
    // the first order would match. No message is shown in this case.
    if (needle.isEmpty() || !hasOrders())
        return false;
    const QList<store::Field *> fields = o.fields();
    // Gives the column's index in fields(), which is also its index in the lists from
    // recordValues(), or -1 when the table lacks it; such a column is left out of the search.
    auto position = [&fields](const char *name) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields[i]->name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    };
    const int inv = position(kInv);
    const int contains[] = {position(kName), position(kEmail), position(kCompany)};
    // Row by row to the end of the view, which needs no count first.
    for (int n = 1;; ++n) {
        // Record numbers start at 1, and an empty list marks the end of the view. Reading this way
        // leaves the cursor alone, so a search without a match keeps the current order.
        const QVariantList row = o.recordValues(n);
        if (row.isEmpty())
            break;
        // The invoice number must match whole: 104 does not find invoice 1042, yet it does find a
        // company called Route 104.
        bool match = inv >= 0 && row.at(inv).toString() == needle;
        for (const int c : contains) {
            if (!match && c >= 0)
                match = row.at(c).toString().contains(needle, Qt::CaseInsensitive);
        }
        // The cursor moves only here, and the result is whether that move succeeded.
        if (match)
            return o.setRecNo(n);
    }
    m_prompts.notice(QString::fromLatin1(kNoSearchMatch).arg(needle));
    return false;
}

} // namespace sw::orders

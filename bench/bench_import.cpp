// One whole "Get Orders & Information" session, end to end over HTTP against the
// reference cart server under lighttpd on 127.0.0.1: the integrity check with its
// account-fix request, a get_new_stuff reply of 10,000 new orders with about 8,000
// accounts, 2,000 notes, 2,000 marks of older orders, 2,000 statuses and a 3 KB invoice
// page per order, the clean-up, and the import of all of it into a data folder that
// already holds 100,000 orders (goal: under 2 seconds and 100 MB on the desk's side;
// server_wait_s is the cart server's own time before its replies, desk_wall_s the rest). A second run
// leaves the integrity list empty, to show the retrieval and import on their own.
//
// The data folder is built once per run through the engine (the orders of the shared
// generator and their customers, then every other table the data module creates) and
// copied for each repetition, so every session starts from the same folder. The replies
// are written by this program and handed to the server verbatim, once per repetition;
// the account-fix request is answered by the server itself. Only RunSession is timed;
// dates follow the desk locale set here (en_US).

#include "bench/benchclock.h"
#include "bench/benchprobes.h"
#include "bench/engineorders.h"
#include "bench/ordersdata.h"

#include "common/recordingprompts.h"
#include "config/settings.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "sync/eventlog.h"
#include "sync/sitesession.h"
#include "tests/support/fakemaindatahost.h"
#include "tests/sync/cartserverfixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QTemporaryDir>

#include <malloc.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef SW_SOURCE_DIR
// The fallback is relative, so it works only when the program starts in the source root. main uses
// it only if SW_TEST_SOURCE_DIR is unset or empty.
#define SW_SOURCE_DIR "."
#endif

namespace {

namespace pdx = sw::pdx;
using sw::bench::OrderRecord;
using sw::bench::OrdersGenerator;
using sw::bench::OrderValue;

// Also the dividing line of the check after a session: an order with INV above this counts as new.
// That holds only while the generator numbers its first 100,000 orders up to this value.
constexpr int kExistingOrders = 100'000;
// The strides in buildReplies depend on this value. A new one must stay coprime with 7919 and 3571
// and be no smaller than kNotes and kStatuses, or notes and statuses hit the same invoice twice.
constexpr int kNewOrders = 10'000;
constexpr int kRowsPerCommit = 10'000;
// The new orders come from shoppers numbered up to this; those above the generator's
// 25,000 have no local account yet, so the reply both replaces and adds accounts.
constexpr int kNewOrderCustomers = 40'000;
// This and the next two counts set both the size of the reply and the result the benchmark demands
// afterwards, so a run that loses a single note is rejected.
constexpr int kNotes = 2'000;
constexpr int kMarks = 2'000;
constexpr int kStatuses = 2'000;
// Given to the server at its init and to the session before it runs, so both sides have to take it
// from here.
const QString kPassword = QStringLiteral("bench_secret9");

// The match is exact, including case. A name the orders table lacks gives -1, which buildTables
// reads as a column without a source.
int orderFieldIndex(std::string_view name)
{
    const auto &fields = sw::bench::ordersFields();
    for (int i = 0; i < sw::bench::kOrdersFieldCount; ++i)
        if (fields[std::size_t(i)].name == name)
            return i;
    return -1;
}

// A shopper's site password as the cart sends it; the generator's orders carry none.
std::string accountPassword(std::int32_t custId)
{
    char text[16];
    // The product wraps modulo 2^32, and because the factor is odd, two different numbers never
    // share a password: customer 1 gets 9e3779b1, customer 2 gets 3c6ef362. Eight digits and the
    // terminator fit the buffer. The local table and both kinds of reply line derive the password
    // here, so they agree without storing it.
    std::snprintf(text, sizeof text, "%08x", unsigned(custId) * 2654435761u);
    return text;
}

// Used for the local customers table and for the account lines alike, so a shopper known to both
// sides has the same setting in each.
bool subscribes(std::int32_t custId) { return custId % 3 == 0; }

// The orders table of the generator's first 100,000 orders and the customers table of
// every shopper among them, written through the engine.
void buildTables(const std::filesystem::path &folder)
{
    // The database lives only as long as this function, so the folder is released before the data
    // module opens it.
    pdx::Database db(folder);
    const auto orders = db.create("orders.DB", sw::findStandardTable("orders")->definition);
    const auto customers = db.create("customers.DB", sw::findStandardTable("customers")->definition);
    // For each customers column, the position of the orders column of the same name, or -1 for
    // none. NOTES is forced to -1 so that the note of one order does not become a note on the
    // customer.
    std::vector<int> customerSource;
    for (const auto &field : customers->fields())
        customerSource.push_back(field.name == "NOTES" ? -1 : orderFieldIndex(field.name));
    OrdersGenerator generator;
    // Customers already written. Only the first order of a shopper creates the customer row, so
    // its address is the one kept and CUSTID stays unique.
    std::set<std::int32_t> known;
    pdx::Row row(sw::bench::kOrdersFieldCount);
    pdx::Row customerRow(customerSource.size());
    for (int done = 0; done < kExistingOrders;) {
        // One transaction holds up to kRowsPerCommit orders plus the customers first seen among
        // them. The inner loop advances the overall count too, so a total that is no multiple of
        // the batch size just ends with a shorter batch.
        db.begin();
        for (int i = 0; i < kRowsPerCommit && done < kExistingOrders; ++i, ++done) {
            OrderRecord record = generator.next();
            for (int c = 0; c < sw::bench::kOrdersFieldCount; ++c)
                row[std::size_t(c)] = sw::bench::engineValue(sw::bench::orderValue(record, c));
            orders->insert(row);
            if (!known.insert(record.custId).second)
                continue;
            // Set after the order row has been inserted, so the password goes into the customer
            // row only.
            record.pass = accountPassword(record.custId);
            for (std::size_t c = 0; c < customerSource.size(); ++c) {
                const std::string &name = customers->fields()[c].name;
                // SUBSCRIBE is tested first because its value is computed and not copied from the
                // order. Other columns without a source are reset to an empty value, since
                // customerRow is reused from one customer to the next.
                if (name == "SUBSCRIBE")
                    customerRow[c] = pdx::Value::fromBool(subscribes(record.custId));
                else if (customerSource[c] < 0)
                    customerRow[c] = {};
                else
                    customerRow[c] = sw::bench::engineValue(sw::bench::orderValue(record, customerSource[c]));
            }
            customers->insert(customerRow);
        }
        db.commit();
    }
}

// ----- The replies -----

QByteArray text(const std::string &value) { return QByteArray::fromStdString(value); }

QString siteDateTime(std::int64_t ms, const QLocale &locale)
{
    const sw::bench::DateTime t = sw::bench::toDateTime(ms);
    // Locale short date, then a 12-hour time with seconds: 14:05:09 is written as 2:05:09 PM.
    return locale.toString(QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)),
                           locale.dateFormat(QLocale::ShortFormat) + QStringLiteral(" h:mm:ss AP"));
}

QString siteDate(std::int64_t ms, const QLocale &locale)
{
    const sw::bench::DateTime t = sw::bench::toDateTime(ms);
    return locale.toString(QDate(t.year, t.month, t.day), QLocale::ShortFormat);
}

// The cart's payment codes for the generator's methods.
QByteArray methodCode(const std::string &method)
{
    if (method == "Credit Card") return "1";
    if (method == "PayPal") return "5";
    if (method == "Purchase Order") return "4";
    if (method == "C.O.D.") return "3";
    // Any method not named above is sent as 6.
    return "6";
}

// The line has 33 fields identified by position alone, so their order must not change. Nothing is
// escaped, which means no value of the generator may contain a '|' or a line break.
QByteArray orderLine(const OrderRecord &r, const QLocale &locale)
{
    QByteArray total = QByteArray::number(r.total, 'f', 2);
    // The number is formatted with a point and then given the locale's decimal sign. Under en_US
    // nothing changes; a locale with a decimal comma would send 12.50 as 12,50.
    total.replace('.', locale.decimalPoint().toUtf8());
    const QList<QByteArray> fields = {
        QByteArray::number(r.inv), QByteArray::number(r.custId), text(accountPassword(r.custId)), text(r.email),
        text(r.company), text(r.name), text(r.street), text(r.city), text(r.state), text(r.zip), text(r.country),
        text(r.phone), text(r.sCompany), text(r.sName), text(r.sStreet), text(r.sCity), text(r.sState),
        text(r.sZip), text(r.sCountry), text(r.sPhone), text(r.notes), siteDateTime(r.iDate, locale).toUtf8(),
        total, methodCode(r.method), text(r.cardNum), text(r.cardType), text(r.ccMonth), text(r.ccYear),
        text(r.ccPhone), text(r.purchaseOrder), QByteArray::number(r.affiliateCode.value_or(0)), text(r.coupon),
        "New"};
    return fields.join('|');
}

QByteArray accountLine(const OrderRecord &r)
{
    // Again fields by position, 21 of them. The order's billing address fills both address blocks,
    // so the s fields that orderLine sends play no part here. The last field is the subscription
    // as 1 or 0.
    const QList<QByteArray> fields = {
        QByteArray::number(r.custId), text(accountPassword(r.custId)), text(r.email), text(r.company), text(r.name),
        text(r.street), text(r.city), text(r.state), text(r.zip), text(r.country), text(r.phone), text(r.company),
        text(r.name), text(r.street), text(r.city), text(r.state), text(r.zip), text(r.country), text(r.phone), "",
        subscribes(r.custId) ? "1" : "0"};
    return fields.join('|');
}

constexpr const char *kProducts[][2] = {
    {"Hand-thrown stoneware mug, speckled glaze", "14.50"}, {"Linen tea towel, set of two", "9.95"},
    {"Beeswax pillar candle, 6 inch", "12.00"},            {"Walnut end-grain cutting board", "48.00"},
    {"Merino wool throw, charcoal", "89.00"},              {"Ceramic serving bowl, large", "22.75"},
    {"Dot-grid notebook, A5, 160 pages", "7.25"},          {"Copper watering can, 1.5 l", "36.40"},
    {"Cast-iron trivet", "18.20"},                         {"Olive-wood salad servers", "24.00"},
};

// For text placed inside the invoice page, where a '&' or '<' from a name would otherwise be read
// as markup. The '|' separated lines use text() and stay unescaped.
QByteArray escaped(const std::string &value) { return QString::fromStdString(value).toHtmlEscaped().toUtf8(); }

// A printable invoice as a cart renders it: style, addresses, items, totals and the
// shop's small print, about 3 KB.
QByteArray invoicePage(const OrderRecord &r, const QLocale &locale)
{
    QByteArray page;
    // Room for a whole page up front, so the many appends below seldom have to move the buffer
    // while 10,000 pages are built.
    page.reserve(3600);
    const QByteArray inv = QByteArray::number(r.inv);
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Invoice " + inv + "</title>\n"
            "<style>body{font-family:Helvetica,Arial,sans-serif;font-size:10pt;color:#222;margin:24px}"
            "h1{font-size:16pt;margin:0 0 8px}table{border-collapse:collapse;width:100%}"
            "th,td{border:1px solid #bbb;padding:4px 6px;text-align:left}td.num{text-align:right}"
            ".addr{width:50%;vertical-align:top}.small{font-size:8pt;color:#666}</style></head>\n<body>\n"
            "<div class=\"small\">Copper &amp; Loom Home Goods &middot; 412 Harbor Road, Portland, OR 97205 &middot; "
            "(503) 555-0142 &middot; orders@copperloom.example.com &middot; Sales tax no. OR-55-0142-7</div>\n"
            "<h1>Invoice " + inv + "</h1>\n<p>Order date: " + siteDateTime(r.iDate, locale).toHtmlEscaped().toUtf8()
            + "<br>Customer number: " + QByteArray::number(r.custId) + "<br>E-mail: " + escaped(r.email) + "</p>\n"
            "<table><tr><th>Bill to</th><th>Ship to</th></tr><tr><td class=\"addr\">" + escaped(r.company) + "<br>"
            + escaped(r.name) + "<br>" + escaped(r.street) + "<br>" + escaped(r.city) + ", " + escaped(r.state) + " "
            + escaped(r.zip) + "<br>" + escaped(r.country) + "<br>" + escaped(r.phone) + "</td><td class=\"addr\">"
            + escaped(r.sCompany) + "<br>" + escaped(r.sName) + "<br>" + escaped(r.sStreet) + "<br>" + escaped(r.sCity)
            + ", " + escaped(r.sState) + " " + escaped(r.sZip) + "<br>" + escaped(r.sCountry) + "<br>"
            + escaped(r.sPhone) + "</td></tr></table>\n"
            "<table><tr><th>Item</th><th>SKU</th><th>Qty</th><th>Price</th></tr>\n";
    // Between 4 and 8 item rows, fixed by the invoice number, so the pages differ in length but
    // come out the same on every run. Invoice 100003 has 4 + 3 = 7.
    const int items = 4 + r.inv % 5;
    for (int i = 0; i < items; ++i) {
        // A step of 7 through 10 products repeats none within 10 rows, so no page lists a product
        // twice. Invoice 100003 takes the entries 3, 0, 7, 4, 1, 8 and 5.
        const auto &product = kProducts[(r.inv + i * 7) % std::size(kProducts)];
        page += QByteArray("<tr><td>") + product[0] + "</td><td>SW-" + QByteArray::number(1000 + (r.inv * 31 + i) % 9000)
                + "</td><td class=\"num\">" + QByteArray::number(1 + (r.inv + i) % 3) + "</td><td class=\"num\">"
                + product[1] + "</td></tr>\n";
    }
    // The total is the order's own and is not added up from the item rows, which only fill the
    // page. Card type and number appear only when the order has a card number.
    page += "</table>\n<p>Shipping: 6.95<br><b>Total: " + QByteArray::number(r.total, 'f', 2) + "</b><br>Payment: "
            + text(r.method) + (r.cardNum.empty() ? QByteArray() : " " + text(r.cardType) + " " + text(r.cardNum))
            + "</p>\n<p class=\"small\">Thank you for shopping with us. Items may be returned unused within 30 days of "
              "delivery for a full refund of the item price; please include this invoice with the parcel and write "
              "the invoice number on the outside. Hand-made goods vary slightly in colour and size, which is not a "
              "fault. Questions about this order: reply to your confirmation e-mail or call us on weekdays between "
              "9 and 5. Prices include sales tax where the law requires it; shipping is charged once per order. "
              "Gift orders are sent without prices on the packing slip when the gift option was chosen at checkout."
              "</p>\n<p class=\"small\">Orders placed before noon on a weekday leave our workshop the same day; "
              "others follow on the next working day. Parcels are insured up to their full value, and a tracking "
              "number is sent by e-mail once the carrier has collected them. Damaged in transit? Keep the packaging "
              "and send us a photograph within seven days, and we will replace the item at no cost. We keep your "
              "address and order history only to fulfil and support your orders and never share them with anyone "
              "but the carrier.</p>\n</body></html>";
    return page;
}

// Wraps the lines between a start and an end marker bearing the same name, with a line feed after
// each line. An empty list gives the two markers with nothing between them.
QByteArray section(const char *name, const QList<QByteArray> &lines)
{
    QByteArray out = QByteArray("STARTOrvaneResponse|") + name + ":\n";
    for (const QByteArray &line : lines)
        out += line + '\n';
    return out + "ENDOrvaneResponse|" + name + ":\n";
}

// The bodies to be served, together with the counts the benchmark compares its results with.
// prepared() empties the bodies once they are on disk; the counts stay valid for the whole run.
struct Replies
{
    QByteArray integrity;
    // The same check with nothing to verify, to show the import on its own.
    QByteArray integrityEmpty = "OrvaneResponse: Orvane locked for order retrieval.::0 account(s) to check.::\n"
                                "OrvaneAction: LOCKED\nDATAINTSTARTOrvaneResponse||DATAINTENDOrvaneResponse\n";
    QByteArray data;
    QByteArray cleanUp = "OrvaneResponse: Site cleaned up and unlocked.::\nOrvaneAction: UNLOCKED!\n";
    qint64 dataBytes = 0;
    int accounts = 0;
    int integrityEntries = 0;
    // Sum of the bare HTML pages without the markers around them, kept for the average page size.
    qint64 pageBytes = 0;
};

// The replies the cart sends for this batch: the integrity check lists the batch's
// accounts at or below the desk's highest customer number (as the reference cart does),
// and get_new_stuff carries every section.
Replies buildReplies(std::int32_t highestLocalCustomer)
{
    // The default locale, which main sets before any benchmark runs. Dates and totals in the
    // replies follow it.
    const QLocale locale;
    // The orders drawn and dropped here move the generator past the 100,000 invoices the folder
    // already holds. Without this the batch would reuse their numbers and the count of new orders
    // would be wrong.
    OrdersGenerator generator(OrdersGenerator::kDefaultSeed, kNewOrderCustomers);
    for (int i = 0; i < kExistingOrders; ++i)
        generator.next();
    std::vector<OrderRecord> orders;
    orders.reserve(kNewOrders);
    for (int i = 0; i < kNewOrders; ++i)
        orders.push_back(generator.next());

    Replies replies;
    QList<QByteArray> orderLines, accountLines, noteLines, markLines, statusLines;
    QByteArray pages;
    QByteArray integrity;
    std::set<std::int32_t> accounts;
    for (const OrderRecord &r : orders) {
        orderLines.append(orderLine(r, locale));
        const QByteArray page = invoicePage(r, locale);
        replies.pageBytes += page.size();
        pages += "OrvaneBeginInvoice|" + QByteArray::number(r.inv) + "<!--END-->" + page + "OrvaneEndInvoice|\n";
        // A shopper with several orders in the batch gets one account line, taken from the first
        // of them. The order line and the page above are written for every order.
        if (!accounts.insert(r.custId).second)
            continue;
        accountLines.append(accountLine(r));
        // With a highest local number of 25,000, shopper 18,000 gets both an account line and an
        // integrity entry of the form number^email|, while shopper 31,000 gets the account line
        // only and arrives as a new customer.
        if (r.custId <= highestLocalCustomer) {
            integrity += QByteArray::number(r.custId) + '^' + text(r.email) + '|';
            ++replies.integrityEntries;
        }
    }
    replies.accounts = int(accountLines.size());
    static const char *const notes[] = {"Customer called: leave the parcel with the neighbour.",
                                        "Gift wrap requested after checkout.", "Rush: needed before the weekend.",
                                        "Shipping address confirmed by e-mail."};
    static const char *const marks[] = {"Payment Received", "Shipped", "Complete"};
    static const char *const statuses[] = {"Payment authorised", "Awaiting stock", "Address verified",
                                           "Card declined, customer contacted"};
    // Strides coprime with the ranges pick distinct invoices spread over them.
    for (int k = 0; k < kNotes; ++k) {
        // Positions within the new batch: k = 0, 1, 2 gives 0, 7919 and 5838. The largest product,
        // 1999 * 7919, is well inside the range of int.
        const OrderRecord &r = orders[std::size_t(k * 7919 % kNewOrders)];
        noteLines.append(QByteArray::number(r.inv) + '|' + siteDate(r.iDate, locale).toUtf8() + '|' + notes[k % 4]);
    }
    for (int k = 0; k < kMarks; ++k)
        markLines.append(QByteArray::number(1 + std::int64_t(k) * 48611 % kExistingOrders) + '|' + marks[k % 3]);
    for (int k = 0; k < kStatuses; ++k)
        statusLines.append(QByteArray::number(orders[std::size_t(k * 3571 % kNewOrders)].inv) + '|' + statuses[k % 4]);

    // Each entry ends with its own '|' and one more precedes the end marker, so a filled list
    // closes with two. With no entries the start and end markers have '||' between them, exactly
    // as in integrityEmpty.
    replies.integrity = "OrvaneResponse: Orvane locked for order retrieval.::" + QByteArray::number(replies.integrityEntries)
                        + " account(s) to check.::\nOrvaneAction: LOCKED\nDATAINTSTARTOrvaneResponse|" + integrity
                        + "|DATAINTENDOrvaneResponse\n";
    // The counts in the first line are those of the sections that follow, so a section that
    // changes size must take its number from the same source. The HTML section is put together by
    // hand because its pages already carry their own markers and line ends.
    replies.data = "OrvaneResponse: Sending " + QByteArray::number(kNewOrders) + " Orders, "
                   + QByteArray::number(replies.accounts) + " Accounts, " + QByteArray::number(kStatuses)
                   + " InvoiceStatus, " + QByteArray::number(kMarks) + " InvMarks, " + QByteArray::number(kNotes)
                   + " Notes.::\nOrvaneAction: DataSuccess\n" + section("Orders", orderLines)
                   + section("Accounts", accountLines) + section("InvoiceStatus", statusLines)
                   + section("InvMarks", markLines) + section("Notes", noteLines)
                   + "STARTOrvaneResponse|HTML:\n" + pages + "ENDOrvaneResponse|HTML:\n";
    return replies;
}

// ----- The desk -----

using Host = sw::test::FakeMainDataHost;

// Keeps the log as the window does and notes when each stage of the session began, by
// the first log row of the stage.
class FrontEnd : public sw::sync::SessionFrontEnd
{
public:
    QList<sw::sync::LogRow> rows;
    QHash<QString, int> counts;
    struct Stage
    {
        QString name;
        double start = 0;    // seconds into the session
        long peakAtStart = 0; // KiB
    };
    QList<Stage> stages;
    sw::bench::Stopwatch clock;
    // The server's own time: from each request sent to its reply's status line, summed
    // over the exchanges (the reference cart is a CGI script that answers only once it
    // has built the whole reply), and the data reply's wait and transfer on their own.
    double serverWait = 0;
    double dataReplyWait = 0;
    double dataReplyTransfer = 0;
    double waitingSince = -1;
    double dataReplyStart = -1;

    void clearLog() override { rows.clear(); }
    void noteExchange(const sw::sync::LogRow &row)
    {
        const double now = clock.elapsed().wall;
        const bool dataReply = !stages.isEmpty() && stages.last().name.startsWith(QLatin1String("Connecting to Orvane to retr"));
        if (row.message.startsWith(QLatin1String("Request sent"))) {
            waitingSince = now;
        } else if (row.message.startsWith(QLatin1String("HTTP/1.1")) && waitingSince >= 0) {
            serverWait += now - waitingSince;
            if (dataReply) {
                dataReplyWait = now - waitingSince;
                dataReplyStart = now;
            }
            waitingSince = -1;
        } else if (row.message == QLatin1String("Request complete.") && dataReplyStart >= 0) {
            dataReplyTransfer = now - dataReplyStart;
            dataReplyStart = -1;
        }
    }
    void addLogRow(const sw::sync::LogRow &row) override
    {
        rows.append(row);
        ++counts[row.type];
        if (row.type == QLatin1String("Agent"))
            noteExchange(row);
        QString stage = row.type;
        if (row.type == QLatin1String("Function"))
            stage = row.message;
        else if (row.type != QLatin1String("Order") && row.type != QLatin1String("Invoice")
                 && row.type != QLatin1String("Account") && row.type != QLatin1String("Order Notes")
                 && row.type != QLatin1String("Invoice Marker") && row.type != QLatin1String("Invoice Status"))
            return;
        if (stages.isEmpty() || stages.last().name != stage)
            stages.append({stage, clock.elapsed().wall, sw::bench::peakRssKiB()});
    }
    void setSessionRunning(bool) override {}
    void setTransferPanelVisible(bool) override {}
    void setTransferState(const QString &) override {}
    std::optional<QString> askNewPassword() override { return std::nullopt; }
    void clearPassword() override {}
    void processEvents() override { QCoreApplication::processEvents(); }
};

// First field of the first row of a query on the given folder. No row gives -1, which cannot be
// mistaken for a count.
qint64 scalar(const QString &folder, const QString &sql)
{
    sw::store::Query q;
    q.setDatabaseName(folder);
    q.setSql(sql);
    q.open();
    return q.isEmpty() ? -1 : q.fields().first()->asInteger();
}

struct Prepared
{
    std::unique_ptr<sw::test::CartServerFixture> server;
    std::unique_ptr<QTemporaryDir> root;
    QString templateFolder;
    QString replyFolder;
    Replies replies;
    qint64 existingCustomers = 0;
    // Empty when the preparation succeeded. Otherwise the benchmark skips its run with this text.
    QString error;
};

// Made on first use and released by main() while the application object still exists,
// so the server's processes are stopped through it.
std::unique_ptr<Prepared> g_prepared;

Prepared &prepared()
{
    // A failed preparation is kept as well, so the second case reports the same error at once and
    // does not build the folder again.
    if (g_prepared)
        return *g_prepared;
    g_prepared = std::make_unique<Prepared>();
    Prepared &p = *g_prepared;
    {
        p.root = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("sw-bench-import-XXXXXX")));
        p.templateFolder = p.root->filePath(QStringLiteral("template"));
        // The page folder is part of the template and starts empty, so the files found there after
        // a session are exactly the pages it wrote.
        QDir().mkpath(p.templateFolder + QStringLiteral("/html"));
        buildTables(p.templateFolder.toStdString());
        {
            // Opened and closed once for the tables it adds. The block ends the module before the
            // queries below and the later copies touch the folder.
            sw::RecordingPrompts prompts;
            Host host;
            sw::store::TMainDataMod module(prompts, host);
            if (!module.OpenDatabase(p.templateFolder)) {
                p.error = QStringLiteral("the data module cannot open the prepared folder");
                return p;
            }
        }
        p.existingCustomers = scalar(p.templateFolder, QStringLiteral("SELECT COUNT(*) AS N FROM customers.db"));
        // The highest customer number is read from the orders, and it decides which accounts the
        // integrity reply lists.
        p.replies = buildReplies(std::int32_t(
            scalar(p.templateFolder, QStringLiteral("SELECT MAX(CUSTID) as MAXCUSTOMER FROM orders.db"))));
        p.replyFolder = p.root->filePath(QStringLiteral("replies"));
        QDir().mkpath(p.replyFolder);
        // The names are those the benchmark later joins to the reply folder, so both lists must
        // match. A short write counts as a failure, since a truncated reply would otherwise be
        // served.
        for (const auto &[name, body] : {std::pair{"integrity", &p.replies.integrity},
                                         {"integrity-empty", &p.replies.integrityEmpty},
                                         {"data", &p.replies.data}, {"cleanup", &p.replies.cleanUp}}) {
            QFile out(p.replyFolder + QLatin1Char('/') + QLatin1String(name));
            if (!out.open(QIODevice::WriteOnly) || out.write(*body) != body->size()) {
                p.error = QStringLiteral("cannot write the replies");
                return p;
            }
        }
        // The server reads them from the files; the desk's memory is measured without them.
        p.replies.dataBytes = p.replies.data.size();
        p.replies.integrity = p.replies.integrityEmpty = p.replies.data = p.replies.cleanUp = QByteArray();
        p.server = std::make_unique<sw::test::CartServerFixture>();
        // The server has to run before it can be initialised, and the && skips the init if the
        // start failed. Either failure leaves its text in error.
        if (!p.server->start() || !p.server->adminOk({"init", "--reset", "--password", kPassword}))
            p.error = p.server->errorString();
    }
    return p;
}

// Copies the tree and reports failure through the result instead of an exception. The parent of
// the target must exist, which is why the caller creates the program folder first.
bool copyFolder(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::copy(from.toStdString(), to.toStdString(), std::filesystem::copy_options::recursive, error);
    return !error;
}

void BM_ImportGetNewStuff(benchmark::State &state)
{
    Prepared &p = prepared();
    if (!p.error.isEmpty()) {
        state.SkipWithError(qPrintable(p.error));
        return;
    }
    const bool listAccounts = state.range(0) != 0;
    static int repetition = 0;
    for (auto _ : state) {
        const QString program = p.root->filePath(QStringLiteral("desk%1").arg(++repetition));
        const QString data = program + QStringLiteral("/data");
        if (!QDir().mkpath(program) || !copyFolder(p.templateFolder, data)) {
            state.SkipWithError("cannot copy the prepared data folder");
            return;
        }
        for (const auto &[command, file] :
             {std::pair{"check_data_integrity", listAccounts ? "integrity" : "integrity-empty"},
              {"get_new_stuff", "data"}, {"clean_up_invoice", "cleanup"}}) {
            if (!p.server->adminOk({"script", command, "--body-file", p.replyFolder + QLatin1Char('/') + file})) {
                state.SkipWithError(qPrintable(p.server->errorString()));
                return;
            }
        }

        double wall = 0, cpu = 0;
        long rssBefore = 0, peak = 0;
        bool ran = false;
        FrontEnd frontEnd;
        sw::RecordingPrompts prompts;
        {
            Host host;
            sw::Settings settings;
            settings.OrvaneManagerURL = p.server->httpUrl();
            sw::store::TMainDataMod module(prompts, host);
            if (!module.OpenDatabase(data)) {
                state.SkipWithError("the data module cannot open the copied folder");
                return;
            }
            prompts.clear();
            sw::sync::SiteSession session(prompts, settings, module, frontEnd, program, data);
            session.setPassword(kPassword);

            // What the preparation freed is handed back first, so the peak below is the
            // session's and not the heap left by building the folder and the replies.
            ::malloc_trim(0);
            sw::bench::resetPeakRss();
            rssBefore = sw::bench::peakRssKiB();
            frontEnd.clock = sw::bench::Stopwatch();
            const sw::bench::Stopwatch watch;
            ran = session.RunSession(QString::fromLatin1(sw::sync::kGetOrdersAction));
            const sw::bench::Elapsed spent = watch.elapsed();
            peak = sw::bench::peakRssKiB();
            wall = spent.wall;
            cpu = spent.cpu;
        }
        state.SetIterationTime(wall);

        // The figure counts only when every order arrived and nothing was shown.
        const qint64 newOrders = scalar(data, QStringLiteral("SELECT COUNT(*) AS N FROM orders.db WHERE INV > %1")
                                                  .arg(kExistingOrders));
        const qint64 allOrders = scalar(data, QStringLiteral("SELECT COUNT(*) AS N FROM orders.db"));
        const qint64 notes = scalar(data, QStringLiteral("SELECT COUNT(*) AS N FROM invoice_notes.db"));
        const qint64 statuses = scalar(data, QStringLiteral("SELECT COUNT(*) AS N FROM invoice_result.db"));
        const qint64 customers = scalar(data, QStringLiteral("SELECT COUNT(*) AS N FROM customers.db"));
        const qint64 pages = QDir(data + QStringLiteral("/html")).entryList(QDir::Files).size();
        const int marked = int(frontEnd.counts.value(QStringLiteral("Invoice Marker")));
        QString problem;
        if (!ran || !prompts.records().isEmpty())
            problem = QStringLiteral("the session showed %1 message(s), the first: %2")
                          .arg(prompts.records().size())
                          .arg(prompts.records().isEmpty() ? QString() : prompts.records().first().text);
        else if (newOrders != kNewOrders || allOrders != kExistingOrders + kNewOrders)
            problem = QStringLiteral("%1 new orders of %2 stored").arg(newOrders).arg(kNewOrders);
        else if (pages != kNewOrders || notes != kNotes || statuses != kStatuses || marked != kMarks
                 || frontEnd.counts.value(QStringLiteral("Account")) != p.replies.accounts
                 || customers <= p.existingCustomers)
            problem = QStringLiteral("pages %1, notes %2, statuses %3, marks %4, accounts %5, customers %6 (was %7)")
                          .arg(pages).arg(notes).arg(statuses).arg(marked)
                          .arg(frontEnd.counts.value(QStringLiteral("Account")))
                          .arg(customers).arg(p.existingCustomers);
        if (!problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            return;
        }

        state.counters["wall_s"] = wall;
        state.counters["server_wait_s"] = frontEnd.serverWait;
        state.counters["desk_wall_s"] = wall - frontEnd.serverWait;
        state.counters["data_reply_wait_s"] = frontEnd.dataReplyWait;
        state.counters["data_reply_transfer_s"] = frontEnd.dataReplyTransfer;
        state.counters["desk_cpu_s"] = cpu;
        state.counters["peak_rss_MB"] = double(peak) / 1024.0;
        state.counters["rss_growth_MB"] = double(peak - rssBefore) / 1024.0;
        state.counters["reply_MB"] = double(p.replies.dataBytes) / (1024.0 * 1024.0);
        state.counters["orders"] = double(newOrders);
        state.counters["accounts"] = double(p.replies.accounts);
        state.counters["accounts_new"] = double(customers - p.existingCustomers);
        state.counters["integrity_entries"] = listAccounts ? double(p.replies.integrityEntries) : 0.0;
        state.counters["notes"] = double(notes);
        state.counters["marks"] = double(marked);
        state.counters["statuses"] = double(statuses);
        state.counters["pages"] = double(pages);
        state.counters["page_avg_B"] = double(p.replies.pageBytes) / kNewOrders;
        // Where the wall time went, and which stage raised the peak: each stage from its
        // first log row to the next stage's.
        for (qsizetype i = 0; i < frontEnd.stages.size(); ++i) {
            const FrontEnd::Stage &stage = frontEnd.stages[i];
            const bool last = i + 1 == frontEnd.stages.size();
            const double end = last ? wall : frontEnd.stages[i + 1].start;
            const long peakAtEnd = last ? peak : frontEnd.stages[i + 1].peakAtStart;
            const QString name = QStringLiteral("t%1_%2")
                                     .arg(i, 2, 10, QLatin1Char('0'))
                                     .arg(QString(stage.name).left(28).replace(QLatin1Char(' '), QLatin1Char('_')));
            state.counters[(name + QStringLiteral("_s")).toStdString()] = end - stage.start;
            state.counters[(name + QStringLiteral("_peak+MB")).toStdString()] = double(peakAtEnd - stage.peakAtStart) / 1024.0;
        }

        std::error_code ignored;
        std::filesystem::remove_all(program.toStdString(), ignored);
    }
}

}  // namespace

// integrity:1 is the session as the reference cart runs it: the integrity check lists
// every account of the batch at or below the desk's highest customer number, and each
// is looked up locally. integrity:0 lists none, which leaves the retrieval and import.
BENCHMARK(BM_ImportGetNewStuff)->ArgName("integrity")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // A value set by the caller wins. The variable is in place before the first benchmark creates
    // the server fixture.
    if (qEnvironmentVariableIsEmpty("SW_TEST_SOURCE_DIR"))
        qputenv("SW_TEST_SOURCE_DIR", SW_SOURCE_DIR);
    QCoreApplication app(argc, argv);
    // Must come before the benchmarks run, since the replies are formatted with the default
    // locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    // The data folder is built on first use, so a mistyped option ends the program here without
    // that work.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_prepared.reset();
    return 0;
}

/*
 * Runs desk order retrievals and the other site actions against a local cart server and checks
 * both ends of the exchange. A test builds a throwaway desk installation, prepares the server
 * through admin commands (orders, accounts, locks, scripted or damaged replies) and starts one
 * session action. It then compares the requests the server recorded with the tables, page files,
 * notices and event log on the desk. The server is shared by the whole run and reset before each
 * test and data row, so a test must set up both sides itself.
 */
#include "tests/sync/cartserverfixture.h"

#include "common/recordingprompts.h"
#include "common/textutil.h"
#include "config/settings.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "sync/eventlog.h"
#include "sync/httptransport.h"
#include "sync/keptretrieval.h"
#include "sync/publish.h"
#include "sync/retrievalimport.h"
#include "sync/sitesession.h"
#include "tests/support/fakemaindatahost.h"
#include "tests/support/fakesessionfrontend.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace sw;
using namespace sw::sync;
using Kind = RecordingPrompts::Kind;

namespace {

// Set on the server by init() and on the session by the Desk constructor, so the two agree unless
// a test changes one. Several expected request bodies spell the value out, so a change here has to
// be made there as well.
const QString kPassword = QStringLiteral("secret9");

// Orders as (INV, CUSTID).
using Orders = QList<QPair<int, int>>;

using Host = test::FakeMainDataHost;
using FrontEnd = test::FakeSessionFrontEnd;

// Builds the compact JSON argument for the server's admin commands. Values stay strings, which
// lets a test send texts such as "12ab" or "lots" where a number belongs.
QString json(QVariantMap map)
{
    // An order given without a customer gets CUSTID 1, so that a test about something else still
    // sends a usable order. The presence of INV is what marks the map as an order; account maps
    // have only a CUSTID and pass unchanged.
    if (map.contains("INV") && !map.contains("CUSTID"))
        map.insert("CUSTID", "1");
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// One desk installation (program folder, data folder with its tables and html folder)
// talking to one cart server.
struct Desk
{
    // Members are built in declaration order and the two paths below are derived from this folder,
    // so it has to stay first. Being destroyed last, it also outlives the module and the session
    // that have files open in it.
    QTemporaryDir root;
    QString program = root.filePath("program");
    QString data = root.filePath("program/data");
    Settings settings;
    RecordingPrompts prompts;
    Host host;
    FrontEnd frontEnd;
    // The module and the session are handed the settings, prompts, host and front end above.
    // Declared after them, they are destroyed before them, the session first and then the module
    // it was given.
    std::unique_ptr<store::TMainDataMod> module;
    std::unique_ptr<SiteSession> session;

    // Leaves a desk that is ready to run a session against the given address. The html folder is
    // created first, because a retrieval refuses to start without it, and the tables are opened
    // before the session is built on the module.
    explicit Desk(const QString &url)
    {
        QDir().mkpath(data + "/html");
        settings.OrvaneManagerURL = url;
        module = std::make_unique<store::TMainDataMod>(prompts, host);
        module->OpenDatabase(data);
        prompts.clear();  // the notice that the tables are being created
        session = std::make_unique<SiteSession>(prompts, settings, *module, frontEnd, program, data);
        session->setPassword(kPassword);
    }

    // Runs a statement that returns no rows against this desk's data folder and passes on what
    // execSql() reports. The keys of params are the parameter names without the colon, so {"I",
    // 900} fills :I.
    int exec(const QString &sql, const QVariantMap &params = {})
    {
        store::Query q;
        q.setDatabaseName(data);
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        return q.execSql();
    }
    // Reads the first row of a query as a list of values in field order; further rows are ignored.
    // No row gives an empty list, so a caller using value(0) gets a null value, which reads as 0
    // or an empty text.
    QVariantList row(const QString &sql, const QVariantMap &params = {})
    {
        store::Query q;
        q.setDatabaseName(data);
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        QVariantList values;
        if (!q.isEmpty())
            for (store::Field *f : q.fields())
                values.append(f->value());
        return values;
    }
    // The table name is pasted into the statement, so it has to be a plain name such as orders.db.
    // COUNT(*) yields a single row, whose only field is taken.
    qint64 count(const QString &table) { return row("SELECT COUNT(*) AS N FROM " + table).value(0).toLongLong(); }
    void addOrder(int inv, int custid, const QString &state, const QDateTime &lastMarked)
    {
        exec("INSERT INTO orders.db (INV, CUSTID, EMAIL, ORDERSTATE, LASTMARKED) VALUES (:I, :C, :E, :S, :L)",
             {{"I", inv}, {"C", custid}, {"E", "local@example.com"}, {"S", state}, {"L", lastMarked}});
    }
    // Fills in only these three fields. SUBSCRIBE stays blank, which lets
    // refusedLinesAroundBatchCommits() tell an untouched account from one the import replaced.
    void addCustomer(int custid, const QString &email, const QString &name)
    {
        exec("INSERT INTO customers.db (CUSTID, EMAIL, NAME) VALUES (:C, :E, :N)",
             {{"C", custid}, {"E", email}, {"N", name}});
    }
};

} // namespace

// Qt Test calls the private slots as tests. A slot whose name ends in _data fills the table of
// rows for the slot it is named after, and that slot then runs once for each row.
class TestSiteSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void fullRetrieval();
    void badValuesSkipOnlyTheirLine();
    void existingOrderIsNeverOverwritten();
    void refusedLinesAroundBatchCommits();
    void pressF9WithoutCleanUpWord();
    void integrityWords_data();
    void integrityWords();
    void badReplies_data();
    void badReplies();
    void emergencyUnlock_data();
    void emergencyUnlock();
    void passwordChange();
    void pollAndLockBodies();
    void publishSendsTheBuiltBody();
    void transportFailureEndsTheSession();
    void missingHtmlFolder();
    void certificateForAnotherHost();
    void longIntegrityListMatchesLikeTheQuery();
    void highWaterMarks_data();
    void highWaterMarks();
    void cutDataReplyIsNotCleanedUp();
    void lostCleanUpAnswerStillImports();
    void resumingAnImportStoresEachRecordOnce();
    void unstorableDataStopsBeforeTheSite_data();
    void unstorableDataStopsBeforeTheSite();
    void exampleAddressIsNeverContacted();
    void shiftedFieldsAreReported();
    void filesAreOwnerOnlyUnderUmask022();

private:
    // One server process serves every test except where a test starts its own. Whatever a test
    // leaves on it, such as a lock or a scripted reply, is cleared by the reset in init().
    test::CartServerFixture m_server;
};

// Runs once before the tests. A failure here makes Qt Test skip them all, so the other slots need
// not check that the server is up.
void TestSiteSession::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

// Runs before each test and each data row. Tests read the recorded requests from the first entry
// and compare their total number, so they depend on the reset giving them a server with no past.
void TestSiteSession::init()
{
    // The replies built here write dates and amounts in US form, such as 3/1/24 10:15:00 AM and
    // 5.25. A fixed default locale keeps the results from depending on the machine running the
    // tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY2(m_server.adminOk({"init", "--reset", "--password", kPassword}), qPrintable(m_server.errorString()));
}

void TestSiteSession::fullRetrieval()
{
    Desk desk(m_server.httpUrl());
    const QDateTime marked(QDate(2025, 6, 1), QTime(9, 30));
    // The two local orders put the high-water marks on different rows: 900 is the largest INV, but
    // the largest CUSTID, 501, belongs to order 899. A session that took both from one order would
    // send the wrong pair.
    desk.addOrder(900, 500, "Payment Received", marked);
    desk.addOrder(899, 501, "Complete", marked);
    desk.addCustomer(500, "ann@example.com", "Ann Old");
    desk.addCustomer(501, "bob@example.com", "Bob Local");

    // The values are chosen for their conversion: METHOD has blanks around its number, NOTES holds
    // an apostrophe that must survive storing, and AFFILIATECODE is not a number at all yet must
    // not cost the order.
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "1001"}, {"CUSTID", "500"}, {"EMAIL", "ann@example.com"},
                                                 {"NAME", "Ann Shopper"}, {"IDATE", "2024-03-01 22:15:07"},
                                                 {"TOTAL", "1234.50"}, {"METHOD", " 3 "}, {"ORDERSTATE", "New"},
                                                 {"NOTES", "it's a gift"}, {"AFFILIATECODE", "x"}})}));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "1002"}, {"CUSTID", "700"}, {"METHOD", "7"},
                                                 {"IDATE", "2024-03-02 08:00:00"}, {"TOTAL", "9.99"}})}));
    // A page whose invoice is not among the orders sent. It must not reach the html folder, which
    // is checked further down.
    QVERIFY(m_server.adminOk({"add-page", "4242"}));
    QVERIFY(m_server.adminOk({"add-account", json({{"CUSTID", "500"}, {"EMAIL", "ann@example.com"},
                                                   {"NAME", "Ann New"}, {"SUBSCRIBE", "1"}})}));
    QVERIFY(m_server.adminOk({"add-account", json({{"CUSTID", "501"}, {"EMAIL", "robert@example.com"},
                                                   {"NAME", "Robert"}})}));
    QVERIFY(m_server.adminOk({"add-account", json({{"CUSTID", "700"}, {"EMAIL", "cy@example.com"}, {"NAME", "Cy"}})}));
    QVERIFY(m_server.adminOk({"add-note", "1001", "2024-03-01", "Leave at the back door"}));
    QVERIFY(m_server.adminOk({"add-note", "0", "", "no invoice"}));
    QVERIFY(m_server.adminOk({"add-mark", "900", "Shipped"}));
    // No order 555 exists on the desk, so this mark has nothing to apply to. It has to end as a
    // log line, without a notice box and without stopping the session.
    QVERIFY(m_server.adminOk({"add-mark", "555", "Shipped"}));
    QVERIFY(m_server.adminOk({"add-status", "1001", "Card approved, it's fine"}));

    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QCOMPARE(desk.prompts.records(), {});

    // The exchanges, in order, with the high-water marks from orders.db.
    QList<QByteArray> commands;
    // Cuts the command out of each body: 9 is the length of "&command=", and the text runs up to
    // the next ampersand. It stays URL-encoded, which is why the expected names contain %5F for
    // the underscore.
    for (const QByteArray &body : m_server.requests())
        commands.append(body.mid(body.indexOf("&command=") + 9).split('&').first());
    QCOMPARE(commands, (QList<QByteArray>{"check%5Fdata%5Fintegrity", "data%5Fint%5Ffix%5Facct", "get%5Fnew%5Fstuff",
                                          "clean%5Fup%5Finvoice"}));
    QCOMPARE(m_server.requests("check_data_integrity").value(0),
             "crypt%5Fkeeper=secret9&command=check%5Fdata%5Fintegrity&hacc=501&hinv=900");
    QCOMPARE(m_server.requests("data_int_fix_acct").value(0),
             "crypt%5Fkeeper=secret9&command=data%5Fint%5Ffix%5Facct&hacc=501&hinv=900&mailfix="
                 + UrlEncode("ann@example.com::500|bob@example.com::501|"));

    // New orders under "New", with the desk's reading of the site's values.
    const QVariantList order = desk.row("SELECT IDATE, TOTAL, METHOD, ORDERSTATE, NOTES, AFFILIATECODE, NAME, LASTMARKED "
                                        "FROM orders.db WHERE INV = 1001");
    QCOMPARE(order.value(0).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(22, 15, 7)));
    QCOMPARE(order.value(1).toDouble(), 1234.5);
    QCOMPARE(order.value(2).toString(), QStringLiteral("COD"));
    QCOMPARE(order.value(3).toString(), QStringLiteral("New"));
    QCOMPARE(order.value(4).toString(), QStringLiteral("it's a gift"));
    // The text "x" has no numeric reading and is stored as 0 in this field, whereas an unreadable
    // TOTAL rejects its whole line, as badValuesSkipOnlyTheirLine() shows.
    QCOMPARE(order.value(5).toLongLong(), 0);
    QCOMPARE(order.value(6).toString(), QStringLiteral("Ann Shopper"));
    // A newly imported order gets the time of the import as LASTMARKED. Ten minutes of slack keep
    // a slow machine from failing the check.
    QVERIFY(order.value(7).toDateTime().secsTo(QDateTime::currentDateTime()) < 600);
    QCOMPARE(desk.row("SELECT METHOD FROM orders.db WHERE INV = 1002").value(0).toString(), QStringLiteral("Unknown"));

    // Pages only for the orders of this retrieval.
    QVERIFY(QFile::exists(desk.data + "/html/1001inv.html"));
    QVERIFY(QFile::exists(desk.data + "/html/1002inv.html"));
    QVERIFY(!QFile::exists(desk.data + "/html/4242inv.html"));

    // Accounts: replaced on the same e-mail, kept on another, added when new.
    QCOMPARE(desk.row("SELECT NAME, SUBSCRIBE FROM customers.db WHERE CUSTID = 500"), (QVariantList{"Ann New", true}));
    // Number 501 is here under another e-mail address, so the site's record is taken for a
    // different person and the local one stays. The refusal is logged as Internal Trouble and
    // raises no notice.
    QCOMPARE(desk.row("SELECT NAME, EMAIL FROM customers.db WHERE CUSTID = 501"),
             (QVariantList{"Bob Local", "bob@example.com"}));
    QCOMPARE(desk.row("SELECT NAME FROM customers.db WHERE CUSTID = 700").value(0).toString(), QStringLiteral("Cy"));
    QVERIFY(desk.frontEnd.messages("Internal Trouble")
                .contains("501 AND robert@example.com do not match, record not updated!"));

    // Notes appended, marks applied without touching LASTMARKED, statuses stored.
    QCOMPARE(desk.row("SELECT NOTE, IDATE FROM invoice_notes.db WHERE INVOICE = 1001"),
             (QVariantList{"Leave at the back door", QDate(2024, 3, 1)}));
    QVERIFY(desk.frontEnd.messages("Internal Trouble").contains("Notes API invoice number was invalid!"));
    // The mark changes ORDERSTATE, but LASTMARKED must still be the time given when the order was
    // added. An import that stamped each update would fail here.
    QCOMPARE(desk.row("SELECT ORDERSTATE, LASTMARKED FROM orders.db WHERE INV = 900"), (QVariantList{"Shipped", marked}));
    QVERIFY(desk.frontEnd.messages("Invoice Marker").contains("Could not mark invoice 555 Shipped"));
    QVERIFY(desk.frontEnd.messages("Invoice Marker").contains("900 Order marked Shipped"));
    QCOMPARE(desk.row("SELECT INFSTRING FROM invoice_result.db WHERE INVOICE = 1001").value(0).toString(),
             QStringLiteral("Card approved, it's fine"));

    // The log tells the story; the data module's tables show the new rows.
    const QStringList orders = desk.frontEnd.messages("Order");
    QCOMPARE(orders, (QStringList{"1001 Data Record", "1002 Data Record"}));
    QCOMPARE(desk.frontEnd.messages("Invoice"), (QStringList{"1001 Printable Invoice", "1002 Printable Invoice"}));
    QVERIFY(desk.frontEnd.messages("Important").contains("Site cleaned up and unlocked."));
    QVERIFY(desk.frontEnd.messages("Important").contains("I had to lock Orvane to retrieve records!"));
    QVERIFY(!desk.frontEnd.messages("Server").isEmpty());
    QVERIFY(desk.frontEnd.rows.first().message.startsWith("Starting Session: "));
    QVERIFY(desk.frontEnd.rows.last().message.startsWith("Session Complete: "));
    // The front end is told about the start and the end of the session exactly once each. A second
    // true or a lost false would leave its controls in the wrong state.
    QCOMPARE(desk.frontEnd.running, (QList<bool>{true, false}));
    // Two local orders and two retrieved ones. Reading the count through the module shows that its
    // open table sees the new rows without being reopened by the test.
    QCOMPARE(desk.module->ORDERs->recordCount(), 4);
    QVERIFY(desk.frontEnd.transferState == "0");

    // The .dat files hold the sections; the next check finds nothing to do.
    QFile orderFile(desk.program + "/orders.dat");
    QVERIFY(orderFile.open(QIODevice::ReadOnly));
    for (const char *name : {"/orders.dat", "/accts.dat", "/~g1.tmp", "/~gin1.tmp"})
        QCOMPARE(QFile::permissions(desk.program + name) & 0x00FF, QFileDevice::Permissions());  // no group, no others
    QVERIFY(orderFile.readAll().startsWith("1001|500|"));
    // The clean-up has taken the orders off the site, so this second session gets no further than
    // the check. The unchanged count of 4 shows that nothing was imported twice.
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QCOMPARE(desk.prompts.records(), {});
    QCOMPARE(desk.count("orders.db"), 4);
}

void TestSiteSession::badValuesSkipOnlyTheirLine()
{
    Desk desk(m_server.httpUrl());
    // Stored in their wire form, so they go out as they are.
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "12ab"}})}));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "2001"}, {"TOTAL", "lots"}, {"CARDNUM", "4111111111111111"}})}));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "2002"}, {"IDATE", "someday"}})}));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "2003"}, {"TOTAL", "5.00"}})}));
    QVERIFY(m_server.adminOk({"add-account", json({{"CUSTID", "x9"}, {"EMAIL", "x@example.com"}})}));
    QVERIFY(m_server.adminOk({"add-account", json({{"CUSTID", "801"}, {"EMAIL", "ok@example.com"}})}));
    QVERIFY(m_server.adminOk({"add-mark", "abc", "Shipped"}));
    QVERIFY(m_server.adminOk({"add-status", "2003", "Paid"}));

    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    // RunSession() returning true says only that the session ran its course. Whether all data
    // reached the tables is told by outcome(), which is DataPending once lines have been rejected.
    QCOMPARE(desk.session->outcome(), SiteSession::Outcome::DataPending);
    // One box for every rejected line: the first reasons, the count and where the lines are.
    const QStringList notices = desk.prompts.texts(Kind::Notice);
    QCOMPARE(notices.size(), 1);
    const QString summary = notices.first();
    QVERIFY2(summary.startsWith("6 line(s) of this retrieval could not be stored."), qPrintable(summary));
    QVERIFY(summary.contains("INV is not a valid whole number."));
    QVERIFY(summary.contains("Invoice 2001: TOTAL is not a valid amount."));
    QVERIFY(summary.contains(desk.program + "/rejected-lines.txt"));
    QVERIFY(!summary.contains("4111111111111111"));  // a message names the field, never a card number
    QFile rejected(desk.program + "/rejected-lines.txt");
    QCOMPARE(rejected.permissions() & 0x00FF, QFileDevice::Permissions());
    QVERIFY(rejected.open(QIODevice::ReadOnly));
    const QByteArray kept = rejected.readAll();
    // One kept line for each rejected one, matching the 6 in the notice, so the box and the file
    // can be checked against each other.
    QCOMPARE(kept.count('\n'), 6);
    QVERIFY(kept.contains("2002|")); // the whole line, so nothing is lost
    QCOMPARE(desk.session->rejectedInvoices(), QStringList());  // freed when the retrieval ended
    // Only order 2003 had values that could all be read. Its page and status are stored with it,
    // while 2001 loses its page along with its order.
    QCOMPARE(desk.count("orders.db"), 1);
    QVERIFY(QFile::exists(desk.data + "/html/2003inv.html"));
    QVERIFY(!QFile::exists(desk.data + "/html/2001inv.html"));
    QCOMPARE(desk.count("customers.db"), 1);
    QCOMPARE(desk.count("invoice_result.db"), 1);
}

void TestSiteSession::existingOrderIsNeverOverwritten()
{
    Desk desk(m_server.httpUrl());
    // The local copy differs from the site's in both state and page, so an overwrite of either
    // would show. Order 3002 travels in the same reply to prove that the refusal does not stop the
    // lines after it.
    desk.addOrder(3001, 1, "Complete", QDateTime(QDate(2025, 1, 1), QTime(8, 0)));
    QFile page(desk.data + "/html/3001inv.html");
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("local page");
    page.close();
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "3001"}, {"ORDERSTATE", "New"}})}));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "3002"}})}));

    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    // The refused order is reported, even though its number is valid and the desk already has it.
    QCOMPARE(desk.prompts.texts(Kind::Notice).size(), 1);
    QCOMPARE(desk.row("SELECT ORDERSTATE FROM orders.db WHERE INV = 3001").value(0).toString(), QStringLiteral("Complete"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), QByteArray("local page"));
    QCOMPARE(desk.count("orders.db"), 2);
}

void TestSiteSession::refusedLinesAroundBatchCommits()
{
    // Lines are committed in batches of 400: refused orders at the start, on both sides
    // of the first commit (lines 398 to 401), in the middle (a number sent twice) and
    // next to the end (line 819 of 820) must take back only themselves.
    constexpr int kLines = 820;
    constexpr int kFirst = 10001;
    const QList<int> alreadyHere = {0, 397, 398, 399, 400, 818};  // 0-based line numbers
    constexpr int kSentTwice = 600;                                // repeats line 599's number
    Desk desk(m_server.httpUrl());
    const QDateTime marked(QDate(2025, 6, 1), QTime(9, 30));
    for (int line : alreadyHere)
        desk.addOrder(kFirst + line, 7, "Complete", marked);
    QFile localPage(desk.data + QStringLiteral("/html/%1inv.html").arg(kFirst + 818));
    QVERIFY(localPage.open(QIODevice::WriteOnly));
    localPage.write("local page");
    localPage.close();
    // Accounts 1 to 405 are here; those the site sends with another address stay as they are.
    const QList<int> otherAddress = {1, 399, 400, 401};
    for (int id = 1; id <= 405; ++id)
        desk.addCustomer(id, QStringLiteral("a%1@example.com").arg(id), QStringLiteral("Old %1").arg(id));

    QByteArray orders, pages, accounts;
    for (int line = 0; line < kLines; ++line) {
        const int inv = kFirst + (line == kSentTwice ? line - 1 : line);
        QStringList fields(33, QStringLiteral("x"));
        fields[0] = QString::number(inv);
        fields[1] = QString::number(1 + line % 410);
        fields[21] = QStringLiteral("3/1/24 10:15:00 AM");
        fields[22] = QStringLiteral("%1.25").arg(line);
        fields[23] = QStringLiteral("1");
        fields[30] = QStringLiteral("0");
        fields[32] = QStringLiteral("New");
        orders += fields.join('|').toUtf8() + "\r\n";
        pages += "OrvaneBeginInvoice|" + QByteArray::number(inv) + "<!--END--><html>page " + QByteArray::number(line)
                 + "</html>OrvaneEndInvoice|\n";
    }
    // The site sends 410 accounts while the desk has 405. Numbers 406 to 410 are new, the rest are
    // replacements except for the four with another address.
    for (int id = 1; id <= 410; ++id) {
        QStringList fields(21, QString());
        fields[0] = QString::number(id);
        fields[2] = (otherAddress.contains(id) ? QStringLiteral("other%1@example.com") : QStringLiteral("a%1@example.com"))
                        .arg(id);
        fields[4] = QStringLiteral("New %1").arg(id);
        fields[20] = QStringLiteral("1");
        accounts += fields.join('|').toUtf8() + "\r\n";
    }
    QTemporaryDir scratch;
    QFile body(scratch.filePath("reply"));
    QVERIFY(body.open(QIODevice::WriteOnly));
    // The reply is put together by hand in the server's format: the action word DataSuccess, then
    // each section between its START and END lines. Orders come first, as the pages that follow
    // are accepted or refused by what became of their orders.
    body.write("OrvaneResponse: Sending.::\nOrvaneAction: DataSuccess\nSTARTOrvaneResponse|Orders:\n" + orders
               + "ENDOrvaneResponse|Orders:\nSTARTOrvaneResponse|Accounts:\n" + accounts
               + "ENDOrvaneResponse|Accounts:\nSTARTOrvaneResponse|HTML:\n" + pages + "ENDOrvaneResponse|HTML:\n");
    body.close();
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "1"}})}));  // so the site has something to send
    QVERIFY(m_server.adminOk({"script", "get_new_stuff", "--body-file", body.fileName()}));

    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    const QStringList notices = desk.prompts.texts(Kind::Notice);
    QCOMPARE(notices.size(), 1);
    // Six orders that were already here plus the number sent twice make 7. The four accounts with
    // another address are not part of this count; they appear in the log only.
    QVERIFY2(notices.first().startsWith("7 line(s) of this retrieval could not be stored."), qPrintable(notices.first()));
    QCOMPARE(desk.count("orders.db"), kLines - 1);
    for (int line = 0; line < kLines; ++line) {
        const int inv = kFirst + line;
        const QVariantList order = desk.row("SELECT ORDERSTATE, TOTAL FROM orders.db WHERE INV = :I", {{"I", inv}});
        const QString path = desk.data + QStringLiteral("/html/%1inv.html").arg(inv);
        if (line == kSentTwice) {
            QVERIFY(order.isEmpty());
        } else if (alreadyHere.contains(line)) {
            QCOMPARE(order.value(0).toString(), QStringLiteral("Complete"));
            QVERIFY(!QFile::exists(path) || line == 818);
        } else {
            QCOMPARE(order.value(0).toString(), QStringLiteral("New"));
            QCOMPARE(order.value(1).toDouble(), line + 0.25);
            QFile page(path);
            // The number sent twice was refused once, so its page is not written.
            if (line == kSentTwice - 1) {
                QVERIFY(!page.exists());
                continue;
            }
            QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(path));
            // The page is what stood between the <!--END--> mark and the end mark, closed with a
            // line break. The comparison is byte for byte, so text from a neighbouring page would
            // show.
            QCOMPARE(page.readAll(), "<html>page " + QByteArray::number(line) + "</html>\r\n");
            QCOMPARE(page.permissions() & 0x00FF, QFileDevice::Permissions());
        }
    }
    QVERIFY(localPage.open(QIODevice::ReadOnly));
    QCOMPARE(localPage.readAll(), QByteArray("local page"));
    // No file with the .part ending may remain in the folder, neither from stored pages nor from
    // refused ones.
    QVERIFY(QDir(desk.data + "/html").entryList({"*.part"}, QDir::Files).isEmpty());

    for (int id = 1; id <= 410; ++id) {
        const QVariantList account = desk.row("SELECT NAME, EMAIL, SUBSCRIBE FROM customers.db WHERE CUSTID = :C",
                                              {{"C", id}});
        // A refused account keeps all three fields, including the blank SUBSCRIBE. The others show
        // the new name and a set SUBSCRIBE under an unchanged address.
        if (otherAddress.contains(id))
            QCOMPARE(account, (QVariantList{QStringLiteral("Old %1").arg(id), QStringLiteral("a%1@example.com").arg(id),
                                            QVariant()}));
        else
            QCOMPARE(account, (QVariantList{QStringLiteral("New %1").arg(id), QStringLiteral("a%1@example.com").arg(id),
                                            true}));
    }
    QCOMPARE(desk.frontEnd.messages("Internal Trouble").size(), otherAddress.size());
    QCOMPARE(desk.count("customers.db"), 410);

    // Every index of both tables agrees with its table.
    desk.module->CloseDatabase();
    // The module lets go of the tables first, then they are checked through the database layer
    // itself. Row queries could still succeed while an index holds entries of lines that were
    // taken back.
    const std::shared_ptr<pdx::Database> db = store::databaseFor(desk.data);
    for (const char *table : {"orders.db", "customers.db"}) {
        const std::vector<std::string> faults = db->open(table)->verify();
        QVERIFY2(faults.empty(), faults.empty() ? "" : faults.front().c_str());
    }
}

void TestSiteSession::pressF9WithoutCleanUpWord()
{
    Desk desk(m_server.httpUrl());
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "4001"}})}));
    // The reply is well formed but its action word is empty, so the site has not confirmed the
    // clean-up. The user is told to press F9, and the order already received must be stored
    // regardless.
    QVERIFY(m_server.adminOk({"script", "clean_up_invoice", "--body", "OrvaneResponse: Busy.\nOrvaneAction: \n"}));
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"Press F9"});
    QCOMPARE(desk.count("orders.db"), 1);
}

void TestSiteSession::integrityWords_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("requests");
    // Each row ends at the check: a single request goes out and no order is fetched. NO_NEED is
    // the quiet case, as having nothing to retrieve is no reason for a box.
    QTest::newRow("PASS_INVALID") << QStringList{"set-lock", "off"} << "wrong" << QStringList{"Invalid Password!"} << 1;
    QTest::newRow("NO_NEED") << QStringList{"set-lock", "off"} << kPassword << QStringList{} << 1;
    QTest::newRow("LOCKERROR") << QStringList{"set-lock", "on"} << kPassword
                               << QStringList{"Site is locked, you may need to  unlock it!"} << 1;
}

void TestSiteSession::integrityWords()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, password);
    Desk desk(m_server.httpUrl());
    QVERIFY(m_server.adminOk(setup));
    // An order waiting on the site would turn NO_NEED into a retrieval, so that row goes without
    // one. The other rows have one, which shows that the refusal and not an empty site kept
    // orders.db empty.
    if (QTest::currentDataTag() != QLatin1String("NO_NEED"))
        QVERIFY(m_server.adminOk({"add-order", json({{"INV", "5001"}})}));
    desk.session->setPassword(password);
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QTEST(desk.prompts.texts(Kind::Notice), "notices");
    QTEST(int(m_server.requests().size()), "requests");
    QCOMPARE(desk.count("orders.db"), 0);
    QVERIFY(!desk.frontEnd.messages("Orvane").isEmpty());
}

void TestSiteSession::badReplies_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("orders");
    QTest::addColumn<bool>("sessionOk");

    // A reply that is not the script's carries no action word: the command stops there.
    QTest::newRow("HTML error page") << "get_new_stuff" << 500
                                     << QByteArray("<html><body><h1>500 Internal Server Error</h1></body></html>")
                                     << false << 0 << false;
    // The body does contain the word LOCKED, but it comes with status 500. The session must go by
    // the status and not fetch data on the strength of that word.
    QTest::newRow("HTTP 500 to the check") << "check_data_integrity" << 500
                                           << QByteArray("OrvaneResponse: oops\nOrvaneAction: LOCKED\n") << false << 0
                                           << false;
    QTest::newRow("empty check reply") << "check_data_integrity" << 200 << QByteArray() << false << 0 << false;
    QByteArray garbage;
    garbage.reserve(1 << 20);
    // A fixed starting value gives the same bytes on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps modulo 2^32 by definition, and the top byte is taken because the
    // low bits of such a sequence repeat quickly.
    quint32 x = 12345;
    while (garbage.size() < (1 << 20)) {
        x = x * 1103515245u + 12345u;
        garbage.append(char(x >> 24));
    }
    QTest::newRow("a megabyte of garbage") << "get_new_stuff" << 200 << garbage << false << 0 << false;
    // The action word is good, but the Orders section has no END line and its last line stops
    // early. The session itself counts as completed, yet the partial order must not be stored.
    QTest::newRow("section cut off") << "get_new_stuff" << 200
                                     << QByteArray("OrvaneResponse: ok\nOrvaneAction: DataSuccess\n"
                                                   "STARTOrvaneResponse|Orders:\n7001|1|pw|a@b|c")
                                     << false << 0 << true;
    QByteArray separators = "OrvaneResponse: ok\nOrvaneAction: DataSuccess\nSTARTOrvaneResponse|Orders:\n";
    QByteArray line = "7002|1";
    // The separator inside field 5 pushes all later fields up by one. Position 21, where the date
    // belongs, then holds "x" and position 22 the date instead of an amount, so the line is
    // refused.
    for (int i = 2; i < 33; ++i)
        line += i == 5 ? "|Ann | the ^ one" : (i == 21 ? "|3/1/24" : (i == 22 ? "|1.00" : "|x"));
    separators += line + "\nENDOrvaneResponse|Orders:\nSTARTOrvaneResponse|Accounts:\n701|p|e^f|x\n"
                         "ENDOrvaneResponse|Accounts:\n";
    QTest::newRow("separators inside values") << "get_new_stuff" << 200 << separators << false << 0 << true;
    QTest::newRow("connection cut") << "get_new_stuff" << 200 << QByteArray("OrvaneResponse: ok\nOrvaneAction: Data")
                                    << true << 0 << false;
}

void TestSiteSession::badReplies()
{
    QFETCH(QString, command);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, cut);
    Desk desk(m_server.httpUrl());
    // A local record that none of the replies mention. It must survive every row, whatever the
    // reply contains.
    desk.addCustomer(42, "keep@example.com", "Kept");
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "7000"}})}));
    QTemporaryDir scratch;
    QFile file(scratch.filePath("reply"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    QStringList script{"script", command, "--status", QString::number(status), "--body-file", file.fileName()};
    if (cut)
        script << "--cut";
    QVERIFY(m_server.adminOk(script));

    QTEST(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)), "sessionOk");
    QTEST(int(desk.count("orders.db")), "orders");
    QCOMPARE(desk.row("SELECT NAME FROM customers.db WHERE CUSTID = 42").value(0).toString(), QStringLiteral("Kept"));
    QVERIFY(desk.frontEnd.rows.last().message.startsWith("Session Complete: "));
    if (status == 500 && !body.contains("OrvaneResponse:"))
        QVERIFY(desk.frontEnd.messages("Orvane").contains("No response received from shopwarden.cgi!"));
    if (cut)
        QCOMPARE(desk.prompts.texts(Kind::Error).size(), 1);
    // Selects the rows whose reply is not accepted as the script's: both with status 500, the
    // empty one and the megabyte of garbage. The size limit merely separates the garbage from the
    // other scripted bodies, which are far shorter.
    if (status == 500 || body.isEmpty() || body.size() > 4096) {
        QVERIFY(desk.prompts.texts(Kind::Error).value(0).contains("not an answer of shopwarden.cgi"));
        if (command == QLatin1String("check_data_integrity"))
            QCOMPARE(m_server.requests("get_new_stuff").size(), 0);
        // Cleaning up would make the site drop orders the desk has not received, so this request
        // must not follow a reply that could not be read.
        QCOMPARE(m_server.requests("clean_up_invoice").size(), 0);
    }
}

void TestSiteSession::emergencyUnlock_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<bool>("retrieves");
    QTest::newRow("NOLOCKSTOP") << QStringList{"set-lock", "off"}
                                << QStringList{"The site was not locked. You should only perform this action when "
                                               "Orvane tells you it is needed."}
                                << false;
    QTest::newRow("MANUALUNLOCK") << QStringList{"set-manual-unlock", "on"}
                                  << QStringList{"An important message can be found in the event log."} << false;
    QTest::newRow("WASUNLOCK") << QStringList{"set-lock", "on"} << QStringList{} << true;
}

void TestSiteSession::emergencyUnlock()
{
    QFETCH(QStringList, setup);
    QFETCH(bool, retrieves);
    Desk desk(m_server.httpUrl());
    // The lock is set before the row's own setup, which may take it off again as NOLOCKSTOP does.
    // Only WASUNLOCK goes on to retrieve, because an interrupted retrieval may have left orders on
    // the site.
    QVERIFY(m_server.adminOk({"set-lock", "on"}));
    QVERIFY(m_server.adminOk(setup));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "8001"}})}));
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kUnlockAction)));
    QTEST(desk.prompts.texts(Kind::Notice), "notices");
    QCOMPARE(m_server.requests("get_new_stuff").size(), retrieves ? 1 : 0);
    QCOMPARE(desk.count("orders.db"), retrieves ? 1 : 0);
    QCOMPARE(desk.frontEnd.messages("Orvane").contains("Shopwarden must now perform order retrieval!"), retrieves);
}

void TestSiteSession::passwordChange()
{
    Desk desk(m_server.httpUrl());
    // Cancelled dialog: nothing is sent and the session ends at once.
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kChangePasswordAction)));
    // The fake dialog has no new password yet and so acts as cancelled. It must have been shown,
    // but not even the current password may go out.
    QCOMPARE(desk.frontEnd.dialogShown, 1);
    QCOMPARE(m_server.requests().size(), 0);
    QVERIFY(desk.frontEnd.rows.last().message.startsWith("Session Complete: "));

    desk.frontEnd.newPassword = QStringLiteral("New_pw7");
    // The site compares the current password before changing anything. The notice has to say that
    // the old one still applies, since the user has just typed a new one.
    desk.session->setPassword("wrong");
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kChangePasswordAction)));
    QCOMPARE(desk.prompts.texts(Kind::Notice),
             QStringList{"Invalid Password!\r\rRemember that your password has not been changed yet. Enter your current "
                         "password so that Shopwarden can change it to the new one."});
    desk.prompts.clear();

    desk.session->setPassword(kPassword);
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kChangePasswordAction)));
    QCOMPARE(m_server.requests("changepass").last(),
             "crypt%5Fkeeper=secret9&command=changepass&newpass=New%5Fpw7");
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"Your password has been changed!"});
    // Three sessions have run, and only the successful change clears the password. The user then
    // has to enter the new one; keeping the old would make the next request fail.
    QCOMPARE(desk.frontEnd.passwordCleared, 1);
    QVERIFY(desk.session->password().isEmpty());
    QVERIFY(m_server.adminOk({"check-password", "New_pw7"}));
}

void TestSiteSession::pollAndLockBodies()
{
    Desk desk(m_server.httpUrl());
    // The blank and the ampersand show how the poll is encoded: the blank becomes +, the ampersand
    // %26, and the field name keeps its plain underscore. The other commands write it as %5F, as
    // the lock request below does, so the two forms must not be merged.
    desk.session->setPassword("a b&c");
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kPollServerAction)));
    QCOMPARE(m_server.requests().last(), "crypt_keeper=a+b%26c&command=poll%5Fserver");
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"Invalid Password!"});
    desk.prompts.clear();
    desk.session->setPassword(kPassword);
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kLockAction)));
    QCOMPARE(m_server.requests().last(), "crypt%5Fkeeper=secret9&command=lock%5Forvane");
    QCOMPARE(desk.prompts.records(), {});
    QVERIFY(QFile::exists(desk.program + "/~g3.tmp"));
}

void TestSiteSession::publishSendsTheBuiltBody()
{
    Desk desk(m_server.httpUrl());
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kPublishAction)));
    QCOMPARE(desk.prompts.records(), {});
    const QList<QByteArray> bodies = m_server.requests("genconfigs");
    QCOMPARE(bodies.size(), 1);
    // The configuration text is built a second time for the comparison, and this log swallows the
    // entries that building it would write.
    struct NullLog : SessionLog
    {
        void AddLogEntry(const QString &, const QString &) override {}
    } quiet;
    // Built from the same settings, tables and password as the session used, so the bodies must
    // match byte for byte. It holds only while nothing on the desk changes between the session and
    // this line.
    QCOMPARE(bodies.first(), PublishBody(kPassword, BuildConfigurationText(desk.settings, desk.data, *desk.module, quiet)));
    QVERIFY(desk.frontEnd.messages("Function").contains("Connecting to Orvane to update general configs...."));

    desk.session->setPassword("wrong");
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kPublishAction)));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"Invalid Password!"});
}

void TestSiteSession::transportFailureEndsTheSession()
{
    // Listening briefly makes the system pick a free port; after closing, nobody answers there.
    // The connection is then refused at once and the test need not wait for a timeout.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    Desk desk(QStringLiteral("http://127.0.0.1:%1/cgi-bin/shopwarden.cgi").arg(port));
    QVERIFY(!desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QCOMPARE(desk.prompts.texts(Kind::Error).size(), 1);
    QVERIFY(desk.prompts.texts(Kind::Error).first().contains("refused", Qt::CaseInsensitive));
    QVERIFY(desk.frontEnd.rows.last().message.startsWith("Session Complete: "));
    // A failed connection must still take the session through its normal end: the closing log
    // line, the front end told false, and running() back to false. Otherwise no further session
    // could be started.
    QCOMPARE(desk.frontEnd.running, (QList<bool>{true, false}));
    QVERIFY(!desk.session->running());
}

void TestSiteSession::missingHtmlFolder()
{
    Desk desk(m_server.httpUrl());
    QVERIFY(QDir(desk.data + "/html").removeRecursively());
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    // The folder is checked before the first request, so the site is neither asked nor locked for
    // orders whose pages could not be written. RunSession() still returns true, as the problem was
    // reported and nothing failed on the way.
    QCOMPARE(desk.prompts.texts(Kind::Notice),
             QStringList{"The \"" + desk.data + "/html\" HTML invoice export directory does not exist!"});
    QCOMPARE(m_server.requests().size(), 0);
    // And a session without a chosen action sends nothing either.
    desk.prompts.clear();
    QVERIFY(!desk.session->StartSession(QString::fromLatin1(kNoActionSelected)));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"No action was selected from the action list."});
}

void TestSiteSession::certificateForAnotherHost()
{
    test::CartServerFixture::Options options;
    // The certificate names other.example while the desk connects under the address from
    // httpsUrl(), which leads to a host name mismatch.
    options.certificateHost = QStringLiteral("other.example");
    test::CartServerFixture otherHost(options);
    QVERIFY2(otherHost.start(), qPrintable(otherHost.errorString()));
    QVERIFY(otherHost.adminOk({"init", "--password", kPassword}));

    for (const bool ignore : {false, true}) {
        Desk desk(otherHost.httpsUrl());
        desk.settings.IGNORE_INVALID_CERT = ignore;
        // With the issuer accepted, the name is the only thing left to object to. Without this
        // line the connection would be refused for an unknown issuer and the test would not reach
        // the name check.
        desk.session->transport().setCaCertificates(otherHost.caCertificates());
        QCOMPARE(desk.session->RunSession(QString::fromLatin1(kLockAction)), ignore);
        // When the certificate is refused, the server must not have received a request at all,
        // because the body would carry the password.
        QCOMPARE(otherHost.requests("lock_orvane").size(), ignore ? 1 : 0);
        if (!ignore)
            QVERIFY(desk.prompts.texts(Kind::Error).value(0).contains("not issued for this host name"));
    }
}

void TestSiteSession::longIntegrityListMatchesLikeTheQuery()
{
    Desk desk(m_server.httpUrl());
    // Two accounts share an address, so a lookup by address has to choose; the first, number 10,
    // is the expected one even when the site asks about 11.
    desk.addCustomer(10, "shared@example.com", "First");
    desk.addCustomer(11, "shared@example.com", "Second");
    desk.addCustomer(12, "twelve@example.com", "Twelve");
    for (int id = 20; id < 40; ++id)
        desk.addCustomer(id, QStringLiteral("c%1@example.com").arg(id), "Someone");
    // Entries are number^address. They cover a shared address, a known number with a new address,
    // an unknown pair, a number that is not one, a number and address of different accounts, and
    // an address with blanks around it.
    QStringList entries = {"11^shared@example.com", "99^shared@example.com", "12^moved@example.com",
                           "98^nobody@example.com", "x^c25@example.com", "30^c21@example.com", "3^ c33@example.com "};
    for (int id = 20; id < 40; id += 2)
        entries << QStringLiteral("%1^new%1@example.com").arg(id);
    QVERIFY(entries.size() >= 16);

    // One entry at a time, as the query finds them.
    QString expected;
    for (const QString &entry : entries) {
        // The address is everything after the first ^, the number what stands before it. An empty
        // result means no local account, and such an entry adds nothing to the answer, not even a
        // separator.
        const QString found = desk.session->FindLocalAccount(entry.section('^', 1), entry.section('^', 0, 0));
        if (!found.isEmpty())
            expected += found + '|';
    }
    QVERIFY(expected.startsWith("shared@example.com::10|shared@example.com::10|twelve@example.com::12|"));

    QVERIFY(m_server.adminOk({"script", "check_data_integrity", "--body",
                              "OrvaneResponse: ok\nOrvaneAction: LOCKED\nDATAINTSTARTOrvaneResponse|" + entries.join('|')
                                  + "|DATAINTENDOrvaneResponse\n"}));
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    const QByteArray body = m_server.requests("data_int_fix_acct").value(0);
    QCOMPARE(body.mid(body.indexOf("&mailfix=") + 9), UrlEncode(expected));
}

void TestSiteSession::highWaterMarks_data()
{
    // Orders as (INV, CUSTID), a CUSTID of 0 standing for a blank one.
    QTest::addColumn<Orders>("orders");
    QTest::addColumn<bool>("dropCustomerIndex");
    QTest::addColumn<QByteArray>("marks");
    QTest::newRow("empty") << Orders{} << false << QByteArray("hacc=0&hinv=0");
    // The largest CUSTID, 41, is on order 7, while the largest INV, 9, has customer 7. Taking the
    // customer of the last order would give 7 instead of 41.
    QTest::newRow("largest not in key order") << Orders{{5, 40}, {9, 7}, {7, 41}} << false
                                              << QByteArray("hacc=41&hinv=9");
    // Blank and negative customers do not count, so 12 remains, while INV 4 counts although its
    // customer is negative.
    QTest::newRow("blank and negative numbers") << Orders{{3, 0}, {4, -8}, {2, 12}} << false
                                                << QByteArray("hacc=12&hinv=4");
    QTest::newRow("only negative numbers") << Orders{{-6, -2}, {-9, -1}} << false << QByteArray("hacc=0&hinv=0");
    QTest::newRow("only blank numbers") << Orders{{11, 0}} << false << QByteArray("hacc=0&hinv=11");
    // Without the index on CUSTID the query reads the table.
    QTest::newRow("no index on CUSTID") << Orders{{5, 40}, {9, 7}, {7, 41}, {8, 0}} << true
                                        << QByteArray("hacc=41&hinv=9");
}

void TestSiteSession::highWaterMarks()
{
    // The alias is needed here: a type with a comma in its template arguments would be split into
    // two macro arguments.
    QFETCH(Orders, orders);
    QFETCH(bool, dropCustomerIndex);
    Desk desk(m_server.httpUrl());
    for (const auto &[inv, custid] : orders) {
        // The customer field is left out of the statement, so it is stored blank. Inserting the 0
        // would test a number instead of a blank.
        if (custid == 0)
            desk.exec("INSERT INTO orders.db (INV) VALUES (:I)", {{"I", QVariant(inv)}});
        else
            desk.exec("INSERT INTO orders.db (INV, CUSTID) VALUES (:I, :C)", {{"I", QVariant(inv)}, {"C", QVariant(custid)}});
    }
    if (dropCustomerIndex) {
        // The index file can only be removed once nothing has the tables open, so the module is
        // closed first and the shared database released after the file name has been looked up.
        desk.module->CloseDatabase();
        QString indexFile;
        for (const pdx::IndexInfo &index : store::databaseFor(desk.data)->open("orders.db")->indexes())
            if (index.name == "CUSTOMER")
                indexFile = QString::fromStdString(index.fileName);
        QVERIFY(store::releaseDatabase(desk.data));
        QVERIFY(!indexFile.isEmpty());
        QVERIFY(QFile::remove(desk.data + '/' + indexFile));
        // Shows that the table still opens and has its other indexes. Releasing it again makes the
        // check below start from the files as they now are.
        QVERIFY(!store::databaseFor(desk.data)->open("orders.db")->indexes().empty());
        store::releaseDatabase(desk.data);
    }
    QVERIFY(m_server.adminOk({"set-lock", "off"}));
    QVERIFY(!desk.session->CheckDataIntegrity());  // NO_NEED: nothing to fetch
    QCOMPARE(desk.prompts.records(), {});
    const QByteArray body = m_server.requests("check_data_integrity").value(0);
    QFETCH(QByteArray, marks);
    // Compares the rest of the body from hacc onwards, which also fixes the order of the two marks
    // and that nothing follows them.
    QCOMPARE(body.mid(body.indexOf("&hacc=") + 1), marks);
}

void TestSiteSession::cutDataReplyIsNotCleanedUp()
{
    Desk desk(m_server.httpUrl());
    QVERIFY(m_server.adminOk({"seed", "--orders", "40"}));
    QVERIFY(m_server.adminOk({"mangle", "get_new_stuff", "--cut-inside", "Orders"}));
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    // The cut is noticed before the clean-up request, the step that would remove the orders from
    // the site. None of the complete lines ahead of the cut are stored either.
    QCOMPARE(m_server.requests("clean_up_invoice").size(), 0);
    QCOMPARE(desk.count("orders.db"), 0);
    QVERIFY(desk.frontEnd.messages("Important").join('\n').contains("ended inside its Orders section"));
    QVERIFY(desk.prompts.texts(Kind::Notice).value(0).contains("incomplete"));

    // The site kept its orders; the unlock retrieves every one of them.
    desk.prompts.clear();
    // The site is still locked from the broken attempt, so the way back is the unlock action and
    // not a new order retrieval. All 40 orders arrive this time, so the damage must have applied
    // to one reply only.
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kUnlockAction)));
    QCOMPARE(desk.prompts.records(), {});
    QCOMPARE(desk.count("orders.db"), 40);
    QCOMPARE(desk.session->outcome(), SiteSession::Outcome::Completed);
}

void TestSiteSession::lostCleanUpAnswerStillImports()
{
    Desk desk(m_server.httpUrl());
    // Shorter than the 5 seconds the server stays silent, so the desk gives up first. The two
    // values have to keep this order for the test to mean anything.
    desk.session->transport().setTimeout(std::chrono::seconds(2));
    QVERIFY(m_server.adminOk({"seed", "--orders", "12", "--notes", "3"}));
    QVERIFY(m_server.adminOk({"mangle", "clean_up_invoice", "--no-answer", "5"}));
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QCOMPARE(desk.count("orders.db"), 12);
    QCOMPARE(desk.count("invoice_notes.db"), 3);
    // By this point the orders exist only on the desk if the site did clean up, so they are
    // imported in spite of the lost answer. The user gets the transport error and the advice to
    // press F9.
    QVERIFY(desk.prompts.texts(Kind::Error).value(0).contains("did not answer"));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{"Press F9"});
    // The pending marker goes once the import is done, or the next start would import the same
    // data again. The outcome is still Failed, because the clean-up was not confirmed.
    QVERIFY(!QFile::exists(desk.program + "/retrieval.pending"));
    QCOMPARE(desk.session->outcome(), SiteSession::Outcome::Failed);
}

void TestSiteSession::resumingAnImportStoresEachRecordOnce()
{
    Desk desk(m_server.httpUrl());
    desk.addOrder(50, 1, "Complete", QDateTime(QDate(2025, 1, 1), QTime(8, 0)));
    QVERIFY(m_server.adminOk({"seed", "--orders", "30", "--notes", "6", "--statuses", "5", "--marks", "4"}));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "50"}})}));  // already here: refused each time
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    const QStringList counted = {"orders.db", "customers.db", "invoice_notes.db", "invoice_result.db"};
    QList<qint64> counts;
    for (const QString &table : counted)
        counts << desk.count(table);
    // The order that was here plus 30 seeded ones; the site's own order 50 was refused. These
    // counts are the reference for both repeated imports.
    QCOMPARE(counts.value(0), 31);

    QDir html(desk.data + "/html");
    QHash<QString, QByteArray> pages;
    for (const QString &page : html.entryList(QDir::Files)) {
        QFile file(html.filePath(page));
        QVERIFY(file.open(QIODevice::ReadOnly));
        pages.insert(page, file.readAll());
    }
    QCOMPARE(pages.size(), 30);

    // A crash after the last commit but before the marker went: the kept data is imported
    // again from the files, twice, with the base taken before the first attempt.
    ResumeBase before;
    // Tells the import which orders predate the first attempt. Order 50 is therefore refused as
    // before, while the 30 others are recognised as stored by that attempt and raise no complaint.
    before.ordersBefore = {50};
    for (int run = 0; run < 2; ++run) {
        // A page cut short by the crash and one never written come back whole.
        const QString cut = pages.keys().value(run * 2), lost = pages.keys().value(run * 2 + 1);
        // The first run damages pages 0 and 1 of the list, the second pages 2 and 3, so the second
        // run does not merely repeat the first. Half the size stands for a write that was
        // interrupted.
        QVERIFY(QFile::resize(html.filePath(cut), pages.value(cut).size() / 2));
        QVERIFY(QFile::remove(html.filePath(lost)));
        KeptRetrieval(desk.program).markPending(before);
        desk.prompts.clear();
        QVERIFY(desk.session->ResumePendingImport());
        QVERIFY(!KeptRetrieval(desk.program).pending());
        // Notes and statuses are added as new rows, so importing them a second time would double
        // them. Equal counts in all four tables rule that out.
        for (int i = 0; i < counted.size(); ++i)
            QCOMPARE(desk.count(counted[i]), counts[i]);
        QCOMPARE(desk.prompts.texts(Kind::Notice).size(), 1);  // only the order that was here before
        QVERIFY(desk.prompts.texts(Kind::Notice).first().startsWith("1 line(s)"));
        for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
            QFile file(html.filePath(it.key()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), it.value());
        }
        // The loop above finds only pages that ought to exist; comparing the number of files also
        // catches a page for order 50 or a leftover partial file.
        QCOMPARE(html.entryList(QDir::Files).size(), pages.size());
    }
    for (const QString &page : QDir(desk.data + "/html").entryList(QDir::Files))
        QCOMPARE(QFile::permissions(desk.data + "/html/" + page) & 0x00FF, QFileDevice::Permissions());
}

void TestSiteSession::unstorableDataStopsBeforeTheSite_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("deleted primary index") << "orders.PX" << "orders.db cannot be written";
    QTest::newRow("deleted secondary index") << "orders.XG0" << "An index of the table orders.db is missing";
    QTest::newRow("html is a file") << "html" << "HTML invoice export directory does not exist";
}

void TestSiteSession::unstorableDataStopsBeforeTheSite()
{
    QFETCH(QString, damage);
    Desk desk(m_server.httpUrl());
    QVERIFY(m_server.adminOk({"seed", "--orders", "3"}));
    // The desk has to let go of its tables before a file is taken away. The session then meets the
    // damage when it opens them afresh, as it would after a restart.
    desk.module->CloseDatabase();
    store::releaseDatabase(desk.data);
    const QString path = desk.data + '/' + damage;
    if (damage == "html") {
        QVERIFY(QDir(path).removeRecursively());
        // Opening for writing creates an ordinary file under the folder's name. A check that only
        // asked whether the path exists would accept it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QFile::remove(path));
    }
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QCOMPARE(m_server.requests().size(), 0);  // nothing asked, nothing locked
    QFETCH(QString, expected);
    QVERIFY2(desk.prompts.texts(Kind::Notice).join('\n').contains(expected),
                 qPrintable(desk.prompts.texts(Kind::Notice).join('\n')));
    QCOMPARE(desk.session->outcome(), SiteSession::Outcome::NotStarted);
}

void TestSiteSession::exampleAddressIsNeverContacted()
{
    // Covers an address left empty and the one new settings start with. The desk refuses both and
    // points to the connection settings.
    for (const QString &address : {QString(), Settings().OrvaneManagerURL}) {
        Desk desk(address);
        QVERIFY(!desk.session->RunSession(QString::fromLatin1(kPollServerAction)));
        QVERIFY(desk.prompts.texts(Kind::Notice).value(0).contains("Net Connection Settings"));
        QCOMPARE(desk.session->outcome(), SiteSession::Outcome::NotStarted);
        // The refusal comes before the session starts, so even the starting line is not in the
        // log.
        QVERIFY(desk.frontEnd.rows.isEmpty());
    }
}

void TestSiteSession::shiftedFieldsAreReported()
{
    Desk desk(m_server.httpUrl());
    // Two separators inside NOTES turn 33 fields into 35. The extra pieces look like a date and an
    // amount, so the order can still be stored; counting the fields is what reveals the shift.
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "9101"}, {"NOTES", "x|12/01/26|0.01"}})}));
    // The name has 60 characters where the table takes 50, and the city uses letters outside the
    // table's character set. Either loss is logged by invoice and field, and the order is stored.
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "9102"}, {"NAME", QString(60, 'n')}, {"CITY", "\u0141\u00f3d\u017a"}})}));
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    const QString important = desk.frontEnd.messages("Important").join('\n');
    QVERIFY2(important.contains("Invoice 9101: the orders line has 35 fields instead of 33"), qPrintable(important));
    QVERIFY(important.contains("Invoice 9102: NAME was cut to 50 characters."));
    QVERIFY(important.contains("Invoice 9102: CITY holds characters the table cannot store."));
    QCOMPARE(desk.count("orders.db"), 2);  // imported as the site sent them
}

void TestSiteSession::filesAreOwnerOnlyUnderUmask022()
{
    // Under this mask a new file is readable by group and others, 0666 becoming 0644. Owner-only
    // files can then only come from the program setting the permissions itself.
    const mode_t oldMask = ::umask(022);
    // The mask belongs to the whole process. The guard puts it back even when a failed check
    // leaves the function early, so later tests run under the mask they started with.
    auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    Desk desk(m_server.httpUrl());
    QVERIFY(QFile::setPermissions(desk.data, QFileDevice::Permissions(0x7755)));  // as an installer may leave it
    QVERIFY(m_server.adminOk({"seed", "--orders", "5", "--notes", "2", "--statuses", "2"}));
    QVERIFY(m_server.adminOk({"add-order", json({{"INV", "12x"}})}));  // rejected: rejected-lines.txt
    QVERIFY(desk.session->RunSession(QString::fromLatin1(kGetOrdersAction)));
    QCOMPARE(desk.count("orders.db"), 5);

    const QFileDevice::Permissions others(0x0077);
    QStringList open;
    QStringList seen;
    // Hidden entries and folders are included, so a dot file or an open subfolder is found too.
    // The program folder itself is the starting point and is not listed.
    QDirIterator it(desk.program, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(desk.program).relativeFilePath(path);
        seen << relative;
        if (QFile::permissions(path) & others)
            open << relative;
    }
    // Makes sure the scan met the files it is about. Without this, a session that wrote nothing
    // would leave the list of open files empty and pass.
    for (const char *file : {"data/orders.DB", "data/orders.PX", "data/customers.DB", "data/invoice_notes.DB",
                             "data/html", "orders.dat", "pages.dat", "~g1.tmp", "~g2.tmp",
                             RetrievalImport::kRejectedFile})
        QVERIFY2(seen.contains(QLatin1String(file)), file);
    QVERIFY(std::any_of(seen.begin(), seen.end(), [](const QString &f) { return f.endsWith("inv.html"); }));
    // Comparing with an empty list instead of checking its size makes a failure print the name of
    // an open file.
    QCOMPARE(open, QStringList());
    QCOMPARE(QFile::permissions(desk.data) & others, QFileDevice::Permissions());
}

// A core application without a GUI is enough, since the front end and the prompts are fakes. The
// moc output is included below because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSiteSession)
#include "tst_sitesession.moc"

/*
 * Runs SQL text against Paradox tables through SqlEngine and compares rows, affected counts, query
 * plans and error messages with expected values. A template folder is built once before the first
 * test; a test that needs data copies it, opens the copy and puts an engine on it, so one test's
 * changes can't reach another. Data-driven tests come in pairs: a _data slot fills the columns and
 * QtTest calls the slot of the same name once per row. Failed statements are checked by comparing
 * the folder's bytes before and after, successful changes by a second SELECT and by verify() on
 * the tables.
 */
#include "store/dataset/sqlengine.h"
#include "tests/support/datafolder.h"

#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sw::store;
namespace pdx = sw::pdx;

namespace {

using Params = QList<QPair<QString, QVariant>>;

// Builds a field value for a change made through a cursor, where no SQL statement does the
// conversion.
pdx::Value text(const char *s) { return pdx::Value::fromText(s); }

// A data folder with the standard tables: orders 1..20 (customer 100 + INV % 3, TOTAL
// INV * 10.5, IDATE 2024-01-01 plus INV days at 10:00, states cycling New, Shipped,
// Pending) and three customers. Rows are written through the engine, not through SQL,
// once into a template folder that every test copies, with the SQL engine on the copy.
class SqlFolder
{
public:
    // Many expected strings below are written out for 20 orders, such as MAX(INV) = 20 or the
    // total 661.5, so another count needs new expectations as well.
    static constexpr int kOrders = 20;

    // Static because it fills the template before an SqlFolder exists. The tables have to be
    // created before the rows go in.
    static void buildTemplate(sw::test::DataFolder &folder)
    {
        folder.createTables();
        folder.addOrders({.count = kOrders, .totalStep = 10.5});
        // The names carry what SQL text and LIKE patterns trip over: a single quote, an accented
        // capital, and the wildcards % and _. The literals are UTF-8, hence fromUtf8 below.
        const std::vector<std::pair<int, const char *>> people = {{100, "Ann O'Brien"}, {101, "Émile Zola"}, {102, "50% Bob_"}};
        for (const auto &[id, name] : people)
            folder.add("customers", {{"CUSTID", id},
                                     {"NAME", QString::fromUtf8(name)},
                                     {"EMAIL", QStringLiteral("c%1@example.com").arg(id)}});
    }

    // The steps depend on each other: the files must be in place before the database opens the
    // folder, and the engine is built on a reference to that open database.
    explicit SqlFolder(const QString &templatePath)
    {
        m_folder.copyFrom(templatePath);
        m_db = m_folder.database();
        m_engine = std::make_unique<SqlEngine>(*m_db);
    }

    ~SqlFolder()
    {
        // The engine refers to *m_db, so it goes first. The declaration order of the members gives
        // the same sequence on destruction; keep both in step when a member is added.
        m_engine.reset();
        m_db.reset();
    }

    QString path() const { return m_folder.path(); }
    pdx::Database &db() { return *m_db; }
    SqlEngine &engine() { return *m_engine; }

    // Compiles one statement and binds the parameters by name, without running it. Bad SQL and a
    // name the statement doesn't contain end in an SqlError, which the errors test relies on.
    std::unique_ptr<SqlStatement> prepare(const QString &sql, const Params &params = {})
    {
        auto s = m_engine->prepare(sql);
        for (const auto &[name, value] : params)
            s->bind(name, value);
        return s;
    }

    // Returns the affected row count. The statement is a temporary that is gone when the call
    // returns, so nothing stays open between two exec() calls.
    int exec(const QString &sql, const Params &params = {}) { return prepare(sql, params)->execute(); }

    // The rows of a SELECT, a row's values joined by "|", rows by ";".
    QString rows(const QString &sql, const Params &params = {})
    {
        auto s = prepare(sql, params);
        s->open();
        QStringList out;
        // open() already stands on the first row, so that row is read before next() is called. An
        // empty result has no current row, row() is negative and the text stays empty.
        for (bool ok = s->row() >= 0; ok; ok = s->next()) {
            QStringList cols;
            for (int c = 0; c < int(s->columns().size()); ++c)
                cols << shown(s->value(c));
            out << cols.join('|');
        }
        return out.join(';');
    }

    // Every file of the folder but the log, by name, as bytes on disk.
    QMap<QString, QByteArray> files()
    {
        // Committed changes may still sit in the log. The checkpoint brings them into the table
        // files, without which two snapshots could look equal although a statement had changed
        // something.
        m_db->pager().checkpoint();
        QMap<QString, QByteArray> out;
        for (const QFileInfo &info : QDir(path()).entryInfoList(QDir::Files)) {
            // The log's bytes may differ between two snapshots while the tables hold the same
            // data, so it would spoil the comparison.
            if (info.fileName() == "swtables.wal")
                continue;
            QFile f(info.filePath());
            // A file that can't be opened gets no entry, and so differs from a snapshot in which
            // it could be read.
            if (f.open(QIODevice::ReadOnly))
                out[info.fileName()] = f.readAll();
        }
        return out;
    }

    static QString shown(const QVariant &v)
    {
        // Comes before the switch because a null can still carry a type, and a null date would
        // otherwise be printed as an empty string.
        if (v.isNull())
            return "null";
        switch (v.typeId()) {
        case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
        // Milliseconds are left out, so expected strings compare to the second only.
        case QMetaType::QDateTime: return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
        // 15 significant digits keep binary rounding noise out of the expected text: 63 * 10.5
        // prints as 661.5.
        case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
        case QMetaType::Bool: return v.toBool() ? "true" : "false";
        default: return v.toString();
        }
    }

private:
    // Declared in the order they depend on each other. Destruction runs backwards: engine,
    // database, then the folder with the files.
    sw::test::DataFolder m_folder;
    std::shared_ptr<pdx::Database> m_db;
    std::unique_ptr<SqlEngine> m_engine;
};

}  // namespace

class TestSqlEngine : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once, before the other slots, so the template is complete when the
    // first test copies it.
    void initTestCase() { SqlFolder::buildTemplate(m_template); }
    void selects_data();
    void selects();
    void changes_data();
    void changes();
    void errors_data();
    void errors();
    void failedStatementLeavesFilesUntouched_data();
    void failedStatementLeavesFilesUntouched();
    void savepointsAndCallerTransactions();
    void plans_data();
    void plans();
    void changesReachEngineCursors();
    void tablesCreatedLaterAreFound();
    void resultMovesOverLargeResult();
    void parameterNamesSkipLiteralsAndComments();

private:
    // Only read after initTestCase: tests take its path and work on a copy. Writing to it from a
    // test would change the starting data of the tests that follow.
    sw::test::DataFolder m_template;
};

void TestSqlEngine::selects_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    QTest::addColumn<QString>("expected");

    // CUSTID is 100 + INV % 3, so 102 selects the orders with remainder 2: 2, 5, 8 and so on up to
    // 20, seven in all.
    QTest::newRow("where, order by, named parameter")
        << "SELECT INV, NAME FROM \"orders.db\" WHERE CUSTID = :C ORDER BY INV DESC" << Params{{"C", 102}}
        << "20|Buyer 20;17|Buyer 17;14|Buyer 14;11|Buyer 11;8|Buyer 8;5|Buyer 5;2|Buyer 2";
    QTest::newRow("unquoted name, any case") << "Select count(*) from customers.db" << Params{} << "3";
    QTest::newRow("unquoted upper case") << "SELECT NAME FROM ORDERS.DB WHERE INV = 3" << Params{} << "Buyer 3";
    QTest::newRow("quoted mixed case") << "SELECT NAME FROM \"Orders.Db\" WHERE INV = 4" << Params{} << "Buyer 4";
    QTest::newRow("name without extension") << "select INV from orders where INV < 3 order by INV" << Params{} << "1;2";
    QTest::newRow("qualified columns and a join")
        << "SELECT o.INV, c.EMAIL FROM orders.db o JOIN customers.db c ON c.CUSTID = o.CUSTID WHERE o.INV = 1"
        << Params{} << "1|c101@example.com";
    // The table name stands in three places, but only the one after FROM may be resolved to a
    // table. The quoted text must come back unchanged and the trailing comment must do no harm.
    QTest::newRow("literal naming a table stays a literal")
        << "SELECT 'orders.db', \"INV\" FROM orders.db WHERE INV = 1 -- orders.db" << Params{} << "orders.db|1";
    // The customer number is bound as text and still has to match the numeric field. Customer 100
    // has orders 3, 6, 9, 12, 15 and 18, which add up to 63, and 63 * 10.5 = 661.5.
    QTest::newRow("sum of a parameterised query")
        << "SELECT SUM(TOTAL) as TOTALSALES  from orders.db WHERE CUSTID=:MYID" << Params{{"MYID", "100"}} << "661.5";
    QTest::newRow("max") << "SELECT MAX(INV) as MAXINVOICE FROM orders.db" << Params{} << "20";
    // An aggregate without GROUP BY returns one row even for an empty table, so the expected text
    // is a null and not an empty result.
    QTest::newRow("max of an empty table") << "SELECT MAX(INVOICE) FROM invoice_result.db" << Params{} << "null";
    QTest::newRow("upper like with a quote in the value")
        << "SELECT CUSTID FROM customers.db WHERE UPPER(NAME) LIKE UPPER(:T)" << Params{{"T", "%o'brien%"}} << "100";
    // Needs case mapping beyond ASCII: the stored name has a capital É and lower-case letters, and
    // the pattern is all upper case.
    QTest::newRow("upper of accented letters")
        << "SELECT UPPER(NAME) FROM customers.db WHERE UPPER(NAME) LIKE :T" << Params{{"T", "%ÉMILE%"}} << "ÉMILE ZOLA";
    // The backslash makes % and _ ordinary characters, so only the name that really contains both
    // is found.
    QTest::newRow("% and _ in a bound pattern, escaped")
        << "SELECT CUSTID FROM customers.db WHERE NAME LIKE :T ESCAPE '\\'" << Params{{"T", "50\\% Bob\\_"}} << "102";
    QTest::newRow("a value that looks like SQL matches nothing")
        << "SELECT COUNT(*) FROM orders.db WHERE NAME = :N" << Params{{"N", "x'; DELETE FROM orders.db; --"}} << "0";
    // Order 4 is dated 5 January 10:00 and equals the lower bound, so it is in. The upper bound is
    // a plain date, meaning midnight; order 7, dated 8 January 10:00, is later and stays out.
    QTest::newRow("timestamp column against a bound date and time")
        << "SELECT INV FROM orders.db WHERE IDATE >= :FROM AND IDATE < :TO ORDER BY IDATE"
        << Params{{"FROM", QDateTime(QDate(2024, 1, 5), QTime(10, 0))}, {"TO", QDate(2024, 1, 8)}} << "4;5;6";
    QTest::newRow("timestamps read as date-times")
        << "SELECT IDATE FROM orders.db WHERE INV = 1" << Params{} << "2024-01-02 10:00:00";
    // strftime is SQLite's own function and works on text, so the timestamp has to reach SQL in a
    // form it can parse. Order 1 is dated 2 January, giving 01/02.
    QTest::newRow("date functions understand the text form")
        << "SELECT strftime('%m/%d', IDATE) FROM orders.db WHERE INV = 31 - 30" << Params{} << "01/02";
    // No order in the template has an EMAIL, so the count covers the whole table.
    QTest::newRow("blank fields are null") << "SELECT COUNT(*) FROM orders.db WHERE EMAIL IS NULL" << Params{}
                                            << QString::number(SqlFolder::kOrders);
}

void TestSqlEngine::selects()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    QFETCH(QString, expected);
    // A fresh copy for each data row, as in the other data-driven tests, so the rows can run in
    // any order or alone.
    SqlFolder folder(m_template.path());
    QCOMPARE(folder.rows(sql, params), expected);
}

void TestSqlEngine::changes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    QTest::addColumn<int>("affected");
    // A SELECT run after the change; its rows must equal the expected column.
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");

    QTest::newRow("insert values")
        << "INSERT INTO \"orders.db\" (INV, CUSTID, NAME, IDATE, TOTAL) VALUES (:INV, :C, :N, :D, :T)"
        << Params{{"INV", 500}, {"C", 7}, {"N", "O'Neil \"50%\" _x_"}, {"D", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))}, {"T", 1.25}}
        << 1 << "SELECT NAME, IDATE, TOTAL FROM orders.db WHERE INV = 500" << "O'Neil \"50%\" _x_|2024-05-06 07:08:09|1.25";
    // REC is not in the column list, so the engine numbers the two rows 1 and 2 in the order of
    // the VALUES.
    QTest::newRow("insert assigns AutoInc")
        << "INSERT INTO currency_conversion.db (CURSTRING, CONVERSION) VALUES ('Euro', 1.1), ('Pound', 1.3)" << Params{}
        << 2 << "SELECT REC, CURSTRING FROM currency_conversion.db ORDER BY REC" << "1|Euro;2|Pound";
    // 16 letters go into a field of 10: the value is cut to ABCDEFGHIJ and the insert succeeds
    // with no error.
    QTest::newRow("insert cuts alpha to its width")
        << "INSERT INTO coupons.db (CODE, DISCOUNT) VALUES (:C, 5)" << Params{{"C", "ABCDEFGHIJKLMNOP"}} << 1
        << "SELECT CODE FROM coupons.db" << "ABCDEFGHIJ";
    QTest::newRow("insert a date")
        << "INSERT INTO invoice_notes.db (INVOICE, IDATE, NOTE) VALUES (3, :D, 'n')" << Params{{"D", QDate(2024, 2, 29)}}
        << 1 << "SELECT INVOICE, ID, IDATE FROM invoice_notes.db WHERE IDATE = :D" << "3|1|2024-02-29";
    // States repeat every three orders starting with New at INV 1, so the seven orders 1, 4, 7 up
    // to 19 change.
    QTest::newRow("update where")
        << "UPDATE orders.DB SET ORDERSTATE = :TARGET WHERE ORDERSTATE = :SOURCE"
        << Params{{"SOURCE", "New"}, {"TARGET", "Done"}} << 7
        << "SELECT COUNT(*), MIN(INV), MAX(INV) FROM orders.db WHERE ORDERSTATE = 'Done'" << "7|1|19";
    QTest::newRow("update one order by INV")
        << "UPDATE orders.db SET ORDERSTATE = :S WHERE INV = :INV" << Params{{"S", "Paid"}, {"INV", "12"}} << 1
        << "SELECT INV, ORDERSTATE, NAME FROM orders.db WHERE ORDERSTATE = 'Paid'" << "12|Paid|Buyer 12";
    // Moves 19 and 20 to 119 and 120, which still satisfy INV > 18. An affected count of 2 shows
    // that a moved row isn't met and changed a second time.
    QTest::newRow("update moves a key")
        << "UPDATE orders.db SET INV = INV + 100 WHERE INV > 18" << Params{} << 2
        << "SELECT INV FROM orders.db WHERE INV > 17 ORDER BY INV" << "18;119;120";
    // The row is looked up by the very key that the update changes. Asking for both 5 and 50 shows
    // that the old key is gone.
    QTest::newRow("update a key found by the key") << "UPDATE orders.db SET INV = 50 WHERE INV = 5" << Params{} << 1
                                                   << "SELECT INV FROM orders.db WHERE INV IN (5, 50)" << "50";
    QTest::newRow("update matching nothing") << "UPDATE orders.db SET NAME = 'x' WHERE INV = 999" << Params{} << 0
                                             << "SELECT COUNT(*) FROM orders.db WHERE NAME = 'x'" << "0";
    QTest::newRow("delete where") << "DELETE FROM orders.db WHERE CUSTID = :C" << Params{{"C", 101}} << 7
                                  << "SELECT COUNT(*) FROM orders.db" << QString::number(SqlFolder::kOrders - 7);
}

void TestSqlEngine::changes()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    QFETCH(int, affected);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    SqlFolder folder(m_template.path());
    auto s = folder.prepare(sql, params);
    QCOMPARE(s->execute(), affected);
    QCOMPARE(s->rowsAffected(), affected);
    Params checkParams;
    // The check query often uses fewer parameters than the change, and binding a name it lacks is
    // an error. Only the shared ones are passed on, such as :D in the row that inserts a date.
    for (const auto &p : params)
        if (SqlEngine::parameterNames(check).contains(p.first))
            checkParams << p;
    QCOMPARE(folder.rows(check, checkParams), expected);
    // Correct query results don't prove that the files are consistent, so verify() goes over the
    // tables these rows write to. An empty list means it found nothing to report.
    for (const char *table : {"orders", "currency_conversion", "invoice_notes", "coupons"})
        QCOMPARE(folder.db().open(table)->verify(), std::vector<std::string>{});
}

void TestSqlEngine::errors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    // Fragments that must all occur in the error text, in upper or lower case.
    QTest::addColumn<QStringList>("mentions");

    QTest::newRow("syntax") << "SELEC * FROM orders.db" << Params{} << QStringList{"syntax error", "SELEC * FROM orders.db"};
    QTest::newRow("unknown table") << "SELECT * FROM nosuch.db" << Params{} << QStringList{"no such table", "nosuch.db"};
    QTest::newRow("unknown column") << "SELECT NOPE FROM orders.db" << Params{} << QStringList{"no such column: NOPE"};
    // The message has to show the accepted :NAME form and quote the statement, so that the writer
    // of the SQL can find the place.
    QTest::newRow("positional parameter") << "SELECT * FROM orders.db WHERE INV = ?" << Params{}
                                          << QStringList{":NAME", "INV = ?"};
    // The first statement is a DELETE that would be valid alone. The file comparison in errors()
    // shows that it isn't run before the second one is refused.
    QTest::newRow("two statements") << "DELETE FROM orders.db; SELECT 1" << Params{} << QStringList{"one statement"};
    // INV 3 is in the template, so the insert meets an existing primary key.
    QTest::newRow("key violation names the table")
        << "INSERT INTO orders.db (INV, NAME) VALUES (:INV, 'dup')" << Params{{"INV", 3}}
        << QStringList{"orders.DB", "INSERT INTO orders.db"};
    QTest::newRow("value that does not convert names the field")
        << "INSERT INTO orders.db (INV, IDATE) VALUES (900, :D)" << Params{{"D", "yesterday"}}
        << QStringList{"orders.DB", "IDATE", "yesterday"};
    QTest::newRow("text for a whole number") << "UPDATE orders.db SET CUSTID = 'abc' WHERE INV = 1" << Params{}
                                             << QStringList{"CUSTID", "whole number"};
    QTest::newRow("unknown parameter") << "SELECT * FROM orders.db WHERE INV = :INV" << Params{{"NOPE", 1}}
                                       << QStringList{":NOPE"};
    // ATTACH would let a statement reach database files outside the data folder; the engine
    // refuses it.
    QTest::newRow("other database files") << "ATTACH DATABASE '/tmp/x.sqlite' AS x" << Params{}
                                          << QStringList{"not authorized"};
}

void TestSqlEngine::errors()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    QFETCH(QStringList, mentions);
    SqlFolder folder(m_template.path());
    // Taken before the statement is even prepared, so the comparison at the end covers errors from
    // preparing, binding and running alike.
    const auto before = folder.files();
    try {
        folder.exec(sql, params);
        QFAIL("no error");
    } catch (const SqlError &e) {
        for (const QString &m : mentions)
            QVERIFY2(QString::fromUtf8(e.what()).contains(m, Qt::CaseInsensitive), e.what());
    }
    QCOMPARE(folder.files(), before);
}

void TestSqlEngine::failedStatementLeavesFilesUntouched_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("on its own") << false;
    QTest::newRow("inside a transaction") << true;
}

void TestSqlEngine::failedStatementLeavesFilesUntouched()
{
    QFETCH(bool, inTransaction);
    SqlFolder folder(m_template.path());
    // Puts a record in the way of the update below, so that it fails only after several rows have
    // already been changed.
    folder.exec("INSERT INTO orders.db (INV, NAME) VALUES (100, 'last')");
    if (inTransaction) {
        folder.exec("BEGIN");
        QCOMPARE(folder.exec("UPDATE orders.db SET NAME = 'kept' WHERE INV = 1"), 1);
    }
    // With a transaction open the files aren't compared, and the snapshot stays empty. That case
    // is checked through SQL after COMMIT instead.
    const auto before = inTransaction ? QMap<QString, QByteArray>() : folder.files();
    // Rows are changed in INV order: 5..9 move to 95..99, then 10 would take 100.
    try {
        folder.exec("UPDATE orders.db SET INV = INV + 90, ORDERSTATE = 'Moved' WHERE INV >= 5");
        QFAIL("no key violation");
    } catch (const SqlError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("orders.DB"), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains("UPDATE orders.db SET INV"), e.what());
    }
    if (inTransaction) {
        folder.exec("COMMIT");
        QCOMPARE(folder.rows("SELECT NAME FROM orders.db WHERE INV = 1"), QString("kept"));
        // AND binds tighter than OR, so this looks for moved keys 95 to 99 as well as any row left
        // in the state Moved. Either would be a trace of the failed update.
        QCOMPARE(folder.rows("SELECT COUNT(*) FROM orders.db WHERE INV > 20 AND INV < 100 OR ORDERSTATE = 'Moved'"), "0");
    } else {
        QCOMPARE(folder.files(), before);
    }
    QCOMPARE(folder.db().open("orders")->verify(), std::vector<std::string>{});
    // Orders 1 to 20 add up to 210, and the extra order 100 makes 310 over 21 rows.
    QCOMPARE(folder.rows("SELECT COUNT(*), SUM(INV) FROM orders.db"), "21|310");
}

void TestSqlEngine::savepointsAndCallerTransactions()
{
    SqlFolder folder(m_template.path());
    const auto before = folder.files();
    folder.exec("BEGIN");
    folder.exec("INSERT INTO orders.db (INV, NAME) VALUES (200, 'kept')");
    folder.exec("SAVEPOINT a");
    folder.exec("UPDATE orders.db SET NAME = 'undone' WHERE INV <= 3");
    folder.exec("DELETE FROM customers.db");
    // ROLLBACK TO undoes the work since the savepoint but leaves the savepoint itself in place;
    // RELEASE then removes it. The insert made before it stays, hence one row named kept.
    folder.exec("ROLLBACK TO a");
    folder.exec("RELEASE a");
    QCOMPARE(folder.rows("SELECT COUNT(*) FROM orders.db WHERE NAME IN ('kept', 'undone')"), QString("1"));
    QCOMPARE(folder.rows("SELECT COUNT(*) FROM customers.db"), QString("3"));
    folder.exec("ROLLBACK");
    QCOMPARE(folder.files(), before);

    // Inside a transaction the caller holds, a failing statement undoes only itself.
    folder.db().begin();
    folder.exec("UPDATE orders.db SET NAME = 'caller' WHERE INV = 1");
    // Rows change in INV order, so 19 would become 20 while order 20 still exists. The statement
    // fails on its first row.
    QVERIFY_THROWS_EXCEPTION(SqlError, folder.exec("UPDATE orders.db SET INV = INV + 1 WHERE INV >= 19"));
    // The transaction belongs to the caller. The engine must neither commit nor end it on an
    // error, or the earlier update would be lost or the commit() below would have nothing to
    // close.
    QVERIFY(folder.db().inTransaction());
    folder.db().commit();
    QCOMPARE(folder.rows("SELECT INV, NAME FROM orders.db WHERE INV = 1 OR INV >= 19 ORDER BY INV"),
             QString("1|caller;19|Buyer 19;20|Buyer 20"));
}

void TestSqlEngine::plans_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    QTest::addColumn<QString>("plan");
    // Records the engine reads for the statement, which can differ from the number of rows
    // returned.
    QTest::addColumn<int>("visited");

    QTest::newRow("equality on the key") << "SELECT * FROM orders.db WHERE INV = :INV" << Params{{"INV", 7}}
                                         << "PRIMARY KEY (INV=)" << 1;
    QTest::newRow("update one order") << "UPDATE orders.db SET ORDERSTATE = :S WHERE INV = :INV"
                                      << Params{{"S", "x"}, {"INV", 7}} << "PRIMARY KEY (INV=)" << 1;
    // Only 16 and 17 match; the third visit is what finding the edge of the range costs.
    QTest::newRow("range on the key") << "SELECT INV FROM orders.db WHERE INV > 15 AND INV <= 17" << Params{}
                                      << "PRIMARY KEY (INV><)" << 3;
    QTest::newRow("max of the key reads the last record") << "SELECT MAX(INV) FROM orders.db" << Params{}
                                                          << "SCAN PRIMARY KEY BACKWARDS" << 1;
    // Customer 100 has six orders, and no others are read.
    QTest::newRow("secondary index") << "SELECT * FROM orders.db WHERE CUSTID = :MYID ORDER BY INV"
                                     << Params{{"MYID", 100}} << "CUSTOMER (CUSTID=)" << 6;
    // 4.5 can't equal a whole-number key, so the lookup ends without visiting a record.
    QTest::newRow("missing key") << "SELECT * FROM orders.db WHERE INV = 4.5" << Params{} << "PRIMARY KEY (INV=)" << 0;
    QTest::newRow("unindexed field scans") << "SELECT * FROM orders.db WHERE ORDERSTATE = 'New'" << Params{}
                                           << "SCAN PRIMARY KEY" << SqlFolder::kOrders;
}

void TestSqlEngine::plans()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    QFETCH(QString, plan);
    QFETCH(int, visited);
    SqlFolder folder(m_template.path());
    QVERIFY2(folder.rows("EXPLAIN QUERY PLAN " + sql, params).contains(plan), qPrintable(folder.rows("EXPLAIN QUERY PLAN " + sql, params)));
    // The counter runs on over the engine's life, so only the difference counts. It is read after
    // the EXPLAIN queries to leave them out.
    const std::uint64_t before = folder.engine().rowsVisited();
    auto s = folder.prepare(sql, params);
    if (s->returnsRows()) {
        // For a SELECT the expected visits are all made by open(), without a call to next().
        s->open();
    } else {
        s->execute();
    }
    QCOMPARE(int(folder.engine().rowsVisited() - before), visited);
}

void TestSqlEngine::changesReachEngineCursors()
{
    SqlFolder folder(m_template.path());
    auto cursor = folder.db().open("orders.db")->cursor();
    QVERIFY(cursor->seek({pdx::Value::fromInt(6)}));
    QCOMPARE(cursor->value("ORDERSTATE").text(), std::string("Pending"));
    folder.exec("UPDATE orders.db SET ORDERSTATE = 'Shipped' WHERE INV = 6");
    // The cursor holds the record as it last read it; refresh() fetches what the SQL statement has
    // written since.
    QVERIFY(cursor->refresh());
    QCOMPARE(cursor->value("ORDERSTATE").text(), std::string("Shipped"));
    // And the other way round: an engine change is seen by the next statement.
    cursor->update([&] {
        pdx::Row row = cursor->table().row(cursor->record());
        row[std::size_t(cursor->table().requireField("ORDERSTATE"))] = text("Back");
        return row;
    }());
    QCOMPARE(folder.rows("SELECT ORDERSTATE FROM orders.db WHERE INV = 6"), QString("Back"));
}

void TestSqlEngine::tablesCreatedLaterAreFound()
{
    SqlFolder folder(m_template.path());
    // The failed lookup comes first on purpose: the engine must not go on treating the name as
    // unknown once the table exists.
    QVERIFY_THROWS_EXCEPTION(SqlError, folder.exec("SELECT * FROM extra.db"));
    pdx::TableDef def;
    def.fields = {{"ID", pdx::FieldType::Long, 0}, {"LABEL", pdx::FieldType::Alpha, 20}};
    def.indexes = {{"PrimaryIndex", {"ID"}, true}};
    folder.db().create("EXTRA.DB", def);
    // Without a column list the values go to the fields in definition order, here ID and LABEL.
    QCOMPARE(folder.exec("INSERT INTO extra.db VALUES (1, 'one')"), 1);
    QCOMPARE(folder.rows("SELECT LABEL FROM \"EXTRA.db\""), QString("one"));
}

void TestSqlEngine::resultMovesOverLargeResult()
{
    // More rows than the result keeps in memory, so moving back runs the query again.
    constexpr int kRows = 9000;
    SqlFolder folder(m_template.path());
    // The recursive part adds rows while i < 9000, so n runs from 1 to 9000 and the table gets
    // that many records in one statement.
    folder.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :N) "
                "INSERT INTO invoice_result.db SELECT i, 'row ' || i FROM n",
                {{"N", kRows}});
    auto s = folder.prepare("SELECT INVOICE, INFSTRING FROM invoice_result.db WHERE INVOICE > :FROM ORDER BY INVOICE DESC",
                            {{"FROM", 0}});
    s->open();
    QCOMPARE(s->columns().size(), std::size_t(2));
    QCOMPARE(s->columns()[0].kind, FieldKind::Integer);
    QCOMPARE(s->columns()[1].kind, FieldKind::Text);
    QCOMPARE(s->columns()[1].size, 255);
    QCOMPARE(s->value(0).toInt(), kRows);
    QVERIFY(s->bof());
    // Starts at 1 because open() already stands on the first row.
    int seen = 1;
    while (s->next())
        ++seen;
    QCOMPARE(seen, kRows);
    // After next() has failed the result stays on the last row, which in descending order is
    // INVOICE 1, and value() still works.
    QVERIFY(s->eof());
    QCOMPARE(s->value(0).toInt(), 1);
    // Row numbers count from 0 in descending order, so row r holds INVOICE 9000 - r: row 10 is
    // 8990, and prior() leads to 8991.
    QVERIFY(s->moveTo(10));
    QCOMPARE(s->value(1).toString(), QString("row %1").arg(kRows - 10));
    QVERIFY(s->prior());
    QCOMPARE(s->value(0).toInt(), kRows - 9);
    QVERIFY(s->last());
    QCOMPARE(s->row(), kRows - 1);
    QCOMPARE(s->rowCount(), kRows);
    // Row 9000 is one past the end. A failed move returns false and leaves the position where it
    // was.
    QVERIFY(!s->moveTo(kRows));
    QCOMPARE(s->row(), kRows - 1);
    QVERIFY(s->first());
    QVERIFY(!s->prior());
    QCOMPARE(s->value(0).toInt(), kRows);
    // A change between reads is seen after reread, on the same row.
    folder.exec("UPDATE invoice_result.db SET INFSTRING = 'changed' WHERE INVOICE = :I", {{"I", kRows - 4}});
    QVERIFY(s->moveTo(4));
    s->reread();
    QCOMPARE(s->row(), 4);
    QCOMPARE(s->value(1).toString(), QString("changed"));
}

void TestSqlEngine::parameterNamesSkipLiteralsAndComments()
{
    // Colons inside either kind of quotes, in both kinds of comment and in '10:30' start no
    // parameter. :INV and :inv count as one, listed once in the spelling met first.
    QCOMPARE(SqlEngine::parameterNames("SELECT ':NOT', \":NOR\" FROM orders.db -- :NEITHER\n"
                                       "WHERE INV = :INV /* :NO */ OR CUSTID = :myid OR INV = :inv AND IDATE > '10:30'"),
             (QStringList{"INV", "myid"}));
}

// Creates a QCoreApplication, so the tests run without a display. The .moc file has to be included
// here because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSqlEngine)
#include "tst_sqlengine.moc"

/*
 * Runs SQL through the dataset layer's Query and checks that a result set can be read and
 * navigated like a table, that statements report the rows they changed, and that failures arrive
 * as DatasetError. A template folder with twelve orders is built once; each test, and each data
 * row, works on its own copy, so changes never reach another test. QueryFolder makes that copy and
 * hands out queries bound to it. Its integers() helper runs a second query to check what a
 * statement left in the tables.
 */
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "tests/support/datafolder.h"

#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace sw::store;
namespace pdx = sw::pdx;

namespace {

using Params = QList<QPair<QString, QVariant>>;

// Orders 1..12: customer 100 + INV % 3, TOTAL INV * 2.5, IDATE 2024-03-01 plus INV
// days at 09:30, states New, Shipped, Pending in turn; written through the engine into a
// template folder each test copies.
void buildTemplate(sw::test::DataFolder &folder)
{
    folder.createTables();
    folder.addOrders({.count = 12, .totalStep = 2.5, .firstDay = QDate(2024, 3, 1), .time = QTime(9, 30)});
}

// A copy of the template with queries on it.
class QueryFolder
{
public:
    // Declare this before the queries made from it, as the tests do: locals are destroyed in
    // reverse order, so the queries go before the folder they work in.
    explicit QueryFolder(const QString &templatePath) { m_folder.copyFrom(templatePath); }
    QString path() const { return m_folder.path(); }

    // Returns the query closed, so the caller chooses between open() and execSql(). The SQL has to
    // be set before the parameters, because setSql() drops the old ones and setParam() throws for
    // a name the statement does not contain.
    std::unique_ptr<Query> query(const QString &sql, const Params &params = {})
    {
        auto q = std::make_unique<Query>();
        q->setDatabaseName(path());
        q->setSql(sql);
        for (const auto &[name, value] : params)
            q->setParam(name, value);
        return q;
    }

    // Collects the first column of every row in result order, so a caller that compares lists
    // needs an ORDER BY. A null would be read as 0.
    QList<qint64> integers(const QString &sql, const Params &params = {})
    {
        auto q = query(sql, params);
        q->open();
        QList<qint64> out;
        for (q->first(); !q->eof(); q->next())
            out.append(q->fields().first()->asInteger());
        return out;
    }

private:
    sw::test::DataFolder m_folder;
};

}  // namespace

class TestQuery : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before all tests. The template is only copied from afterwards.
    void initTestCase() { buildTemplate(m_template); }
    // Runs before every test and data row, so text conversions do not depend on the locale of the
    // machine.
    void init() { QLocale::setDefault(QLocale::c()); }

    void selectReadsLikeATable();
    void selectIsReadOnly();
    void computedColumns();
    void setSqlClosesAndDropsParameters();
    void execSqlReportsRowsAffected_data();
    void execSqlReportsRowsAffected();
    void preparedStatementRunsManyTimes();
    void changeBySqlSeenByTableAfterRefresh();
    void refreshRereadsTheResult();
    void errorsAreDatasetErrors_data();
    void errorsAreDatasetErrors();

private:
    sw::test::DataFolder m_template;
};

void TestQuery::selectReadsLikeATable()
{
    QueryFolder folder(m_template.path());
    // Customer 100 has the orders whose INV is a multiple of 3: 3, 6, 9 and 12. The line break and
    // the missing spaces around the equals sign are part of what must parse.
    auto q = folder.query("SELECT * FROM orders.db \nWHERE CUSTID=:MYID ORDER BY INV", {{"MYID", 100}});
    QCOMPARE(q->paramNames(), QStringList{"MYID"});
    q->open();
    QCOMPARE(q->state(), DatasetState::Browse);
    QCOMPARE(q->recordCount(), 4);
    QVERIFY(q->bof());
    // Field names are found in any letter case.
    QCOMPARE(q->fieldByName("inv")->asInteger(), 3);
    QCOMPARE(q->fieldByName("INV")->kind(), FieldKind::Integer);
    QCOMPARE(q->fieldByName("NAME")->asString(), QString("Buyer 3"));
    QCOMPARE(q->fieldByName("NAME")->size(), 50);
    QCOMPARE(q->fieldByName("TOTAL")->kind(), FieldKind::Money);
    QCOMPARE(q->fieldByName("TOTAL")->asMoney(), 7.5);
    // INV 3 lies three days after 1 March.
    QCOMPARE(q->fieldByName("IDATE")->asDateTime(), QDateTime(QDate(2024, 3, 4), QTime(9, 30)));
    QVERIFY(q->fieldByName("EMAIL")->isNull());
    QCOMPARE(q->fieldByName("EMAIL")->asString(), QString());
    QVERIFY(q->next());
    QCOMPARE(q->fieldByName("INV")->asInteger(), 6);
    QVERIFY(q->last());
    QCOMPARE(q->fieldByName("INV")->asInteger(), 12);
    QCOMPARE(q->recNo(), 4);
    QVERIFY(q->prior());
    QCOMPARE(q->fieldByName("INV")->asInteger(), 9);
    // Record numbers count from 1, so 2 is INV 6. The bookmark taken here must lead back to it
    // after a move to the first row.
    QVERIFY(q->setRecNo(2));
    QCOMPARE(q->fieldByName("INV")->asInteger(), 6);
    const DatasetBookmark mark = q->bookmark();
    q->first();
    QVERIFY(q->gotoBookmark(mark));
    QCOMPARE(q->fieldByName("INV")->asInteger(), 6);
    q->close();
    QVERIFY(!q->isActive());
}

void TestQuery::selectIsReadOnly()
{
    QueryFolder folder(m_template.path());
    auto q = folder.query("SELECT INV, NAME FROM \"orders.db\"");
    q->open();
    QVERIFY_THROWS_EXCEPTION(DatasetError, q->edit());
    QVERIFY_THROWS_EXCEPTION(DatasetError, q->insert());
    QVERIFY_THROWS_EXCEPTION(DatasetError, q->remove());
    // A refused edit must not leave the query in an editing state or change its rows.
    QCOMPARE(q->state(), DatasetState::Browse);
    QCOMPARE(q->recordCount(), 12);
}

void TestQuery::computedColumns()
{
    QueryFolder folder(m_template.path());
    auto sum = folder.query("SELECT SUM(TOTAL) as TOTALSALES  from orders.db WHERE CUSTID=:MYID", {{"MYID", 101}});
    sum->open();
    // Customer 101 has the orders 1, 4, 7 and 10, so the sum is 22 * 2.5 = 55.
    QCOMPARE(sum->fieldByName("TOTALSALES")->asMoney(), (1 + 4 + 7 + 10) * 2.5);
    auto max = folder.query("SELECT MAX(INV) as MAXINVOICE FROM orders.db");
    max->open();
    QCOMPARE(max->fieldByName("MAXINVOICE")->asInteger(), 12);
    // The template has no rows in this table. MAX over no rows still returns one row, holding
    // null, and asInteger() turns that null into 0.
    auto none = folder.query("SELECT MAX(INVOICE) as M FROM invoice_result.db");
    none->open();
    QVERIFY(none->fieldByName("M")->isNull());
    QCOMPARE(none->fieldByName("M")->asInteger(), 0);
}

void TestQuery::setSqlClosesAndDropsParameters()
{
    QueryFolder folder(m_template.path());
    auto q = folder.query("SELECT * FROM orders.db WHERE CUSTID = :MYID", {{"MYID", 100}});
    q->open();
    q->setSql("SELECT * FROM orders.db WHERE INV = :INV OR NAME = :N");
    QVERIFY(!q->isActive());
    QCOMPARE(q->paramNames(), (QStringList{"INV", "N"}));
    // Reading a parameter the new statement lacks gives null, while setting it throws.
    QVERIFY(q->param("MYID").isNull());
    QVERIFY_THROWS_EXCEPTION(DatasetError, q->setParam("MYID", 1));
    q->setParam("inv", 5);
    QCOMPARE(q->param("INV").toInt(), 5);
    // N is left unset and so is null. Comparing NAME with null matches nothing, which leaves only
    // the row with INV 5.
    q->open();
    QCOMPARE(q->recordCount(), 1);
}

void TestQuery::execSqlReportsRowsAffected_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    QTest::addColumn<int>("affected");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QList<qint64>>("expected");

    // Quotes and the percent sign must be stored exactly as given in the parameter. In the check
    // query the single quotes are doubled because there the text is an SQL literal.
    QTest::newRow("mark all") << "UPDATE orders.DB SET ORDERSTATE = :TARGET WHERE ORDERSTATE = :SOURCE"
                              << Params{{"SOURCE", "Pending"}, {"TARGET", "O'Hara's \"50%\""}} << 4
                              << "SELECT INV FROM orders.db WHERE ORDERSTATE = 'O''Hara''s \"50%\"' ORDER BY INV"
                              << QList<qint64>{3, 6, 9, 12};
    // The value looks like SQL but must be stored as plain text, so orders.db still has its 12
    // rows.
    QTest::newRow("insert") << "INSERT INTO invoice_result.db (INVOICE, INFSTRING) VALUES (:INV, :TEXT)"
                            << Params{{"INV", 7}, {"TEXT", "'; DROP TABLE orders.db; --"}} << 1
                            << "SELECT COUNT(*) FROM orders.db" << QList<qint64>{12};
    QTest::newRow("delete") << "DELETE FROM orders.db WHERE INV > :FROM" << Params{{"FROM", 9}} << 3
                            << "SELECT MAX(INV) FROM orders.db" << QList<qint64>{9};
    QTest::newRow("nothing matches") << "UPDATE orders.db SET NAME = 'x' WHERE INV = :INV" << Params{{"INV", 99}} << 0
                                     << "SELECT COUNT(*) FROM orders.db WHERE NAME = 'x'" << QList<qint64>{0};
}

void TestQuery::execSqlReportsRowsAffected()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    QFETCH(int, affected);
    QFETCH(QString, check);
    QFETCH(QList<qint64>, expected);
    QueryFolder folder(m_template.path());
    auto q = folder.query(sql, params);
    QCOMPARE(q->execSql(), affected);
    QCOMPARE(q->rowsAffected(), affected);
    // Runs after the statement on the same folder, so it sees what was really stored and not just
    // the reported count.
    QCOMPARE(folder.integers(check), expected);
}

void TestQuery::preparedStatementRunsManyTimes()
{
    QueryFolder folder(m_template.path());
    auto q = folder.query("UPDATE orders.db SET ORDERSTATE = :S WHERE INV = :INV");
    // Preparing comes before any parameter has a value. The loop then sets new values and runs the
    // same statement again, changing one row each time.
    q->prepare();
    QVERIFY(q->prepared());
    for (int inv = 1; inv <= 3; ++inv) {
        q->setParam("INV", inv);
        q->setParam("S", QStringLiteral("Step %1").arg(inv));
        QCOMPARE(q->execSql(), 1);
    }
    q->unprepare();
    QVERIFY(!q->prepared());
    QCOMPARE(folder.integers("SELECT INV FROM orders.db WHERE ORDERSTATE LIKE 'Step %' ORDER BY INV"),
             (QList<qint64>{1, 2, 3}));
}

void TestQuery::changeBySqlSeenByTableAfterRefresh()
{
    QueryFolder folder(m_template.path());
    Table orders;
    orders.setDatabaseName(folder.path());
    orders.setTableName("ORDERS.DB");
    orders.open();
    // Records come in INV order, so record 6 is INV 6, whose state is Pending.
    QVERIFY(orders.setRecNo(6));
    QCOMPARE(orders.fieldByName("ORDERSTATE")->asString(), QString("Pending"));
    auto q = folder.query("UPDATE orders.db SET ORDERSTATE = :S WHERE INV = :INV", {{"S", "Done"}, {"INV", 6}});
    QCOMPARE(q->execSql(), 1);
    // The open table keeps showing the row it has read. Only refresh() brings in the change, and
    // it must stay on the same record.
    QCOMPARE(orders.fieldByName("ORDERSTATE")->asString(), QString("Pending"));
    QVERIFY(orders.refresh());
    QCOMPARE(orders.fieldByName("INV")->asInteger(), 6);
    QCOMPARE(orders.fieldByName("ORDERSTATE")->asString(), QString("Done"));
}

void TestQuery::refreshRereadsTheResult()
{
    QueryFolder folder(m_template.path());
    auto q = folder.query("SELECT INV, ORDERSTATE FROM orders.db WHERE INV >= :FROM ORDER BY INV", {{"FROM", 4}});
    q->open();
    // The result starts at INV 4, so its third row is INV 6. After the refresh the query must
    // still be on row 3.
    QVERIFY(q->setRecNo(3));
    QCOMPARE(q->fieldByName("INV")->asInteger(), 6);
    folder.query("UPDATE orders.db SET ORDERSTATE = 'Seen' WHERE INV = 6")->execSql();
    QCOMPARE(q->fieldByName("ORDERSTATE")->asString(), QString("Pending"));
    QVERIFY(q->refresh());
    QCOMPARE(q->recNo(), 3);
    QCOMPARE(q->fieldByName("ORDERSTATE")->asString(), QString("Seen"));
}

void TestQuery::errorsAreDatasetErrors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("select");
    // Texts the error message must contain, in any letter case: the cause and, for most rows, part
    // of the statement. The select column chooses open() or execSql().
    QTest::addColumn<QStringList>("mentions");

    QTest::newRow("syntax") << "SELECT * FORM orders.db" << true << QStringList{"syntax error", "FORM orders.db"};
    QTest::newRow("open a statement without rows") << "DELETE FROM orders.db WHERE INV = 1" << true
                                                   << QStringList{"execSql", "DELETE FROM orders.db"};
    QTest::newRow("key violation part way")
        << "UPDATE orders.db SET INV = INV + 10 WHERE INV >= 10" << false << QStringList{"orders.DB", "UPDATE orders.db"};
    QTest::newRow("no statement") << "  " << false << QStringList{"no SQL"};
}

void TestQuery::errorsAreDatasetErrors()
{
    QFETCH(QString, sql);
    QFETCH(bool, select);
    QFETCH(QStringList, mentions);
    QueryFolder folder(m_template.path());
    // INV 22 exists, so moving 10..12 up by ten fails on 12 after 10 and 11 moved.
    folder.query("INSERT INTO orders.db (INV) VALUES (22)")->execSql();
    auto q = folder.query(sql);
    try {
        if (select)
            q->open();
        else
            q->execSql();
        QFAIL("no error");
    } catch (const DatasetError &e) {
        for (const QString &m : mentions)
            QVERIFY2(QString::fromUtf8(e.what()).contains(m, Qt::CaseInsensitive), e.what());
    }
    QVERIFY(!q->isActive());
    // The update that failed part way must be undone as a whole: 10 and 11 are back at their old
    // numbers, next to the 22 added above.
    QCOMPARE(folder.integers("SELECT INV FROM orders.db WHERE INV >= 10 ORDER BY INV"), (QList<qint64>{10, 11, 12, 22}));
}

QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"

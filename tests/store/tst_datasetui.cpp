/*
 * Drives a grid, a navigator and single-field bindings against Paradox tables written into a data
 * folder. A typical test fills a folder, opens a Table or Query, joins it to a DataSource and
 * hangs the controls on that source. It then acts on one side, by key, click or dataset call, and
 * checks that the other side followed. The dataset's current record and state are what the
 * controls share, so a move or edit made through one must show in the others. RecordingPrompts
 * takes the place of dialogs: answers are queued before the action, and the recorded prompts are
 * checked after it.
 */
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/dbnavigator.h"
#include "store/dataset/ui/fieldbinding.h"

#include "common/recordingprompts.h"
#include "store/dataset/dataset.h"
#include "tests/support/datafolder.h"

#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace sw::store;
using sw::RecordingPrompts;
using sw::test::DataFolder;
using Nav = DbNavigator::Button;

namespace {

using sw::pdx::Value;

// Coupon codes A, B, C, ... (K00000, K00001, ... beyond 26 coupons).
QString couponCode(int i, int count)
{
    // The style depends on count, not on i, so one table never mixes the two. Both styles sort as
    // text in the order of i: with 5 coupons i = 1 gives "B", with 10000 coupons i = 131 gives
    // "K00131". The tests rely on this to turn a row number into the expected code.
    return count <= 26 ? QString(QLatin1Char(char('A' + i))) : QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
}

// coupons.DB with those codes and discounts 10, 20, 30, ...
void addCoupons(DataFolder &folder, int count)
{
    std::vector<sw::pdx::Row> rows;
    // A count of 0 passes an empty row list, which is how the empty-table case of the navigator
    // test is set up.
    for (int i = 0; i < count; ++i)
        rows.push_back({Value::fromText(couponCode(i, count).toStdString()), Value::fromDouble(10.0 * (i + 1))});
    folder.addRows("coupons", rows);
}

// Returns a table that is already open and owned by the caller. It has to be kept at least as long
// as the controls that use it, so callers declare it before their DataSource.
std::unique_ptr<Table> openTable(const DataFolder &folder, const QString &name)
{
    auto t = std::make_unique<Table>();
    t->setDatabaseName(folder.path());
    t->setTableName(name);
    t->open();
    return t;
}

// The field is dereferenced unchecked, so name must be a field of the open dataset.
QString fieldText(Dataset &ds, const char *name) { return ds.fieldByName(QLatin1String(name))->asString(); }

// A grid on coupons with its model and source, shown on the offscreen screen.
struct CouponGrid
{
    // The member order matters: grid is constructed with prompts, and destruction runs backwards,
    // so grid, model and source go before the table they work on.
    RecordingPrompts prompts;
    std::unique_ptr<Table> table;
    DataSource source;
    DatasetModel model;
    DbGrid grid{prompts};

    // The table is open before the model is attached, so the grid has its rows and a current
    // record as soon as construction ends.
    explicit CouponGrid(const DataFolder &folder)
        : table(openTable(folder, QStringLiteral("coupons.db")))
    {
        source.setDataset(table.get());
        model.setDataSource(&source);
        // These positions are the column numbers used throughout the tests: 0 is CODE, 1 is
        // DISCOUNT.
        model.setColumns({{QStringLiteral("CODE"), QStringLiteral("Code")},
                          {QStringLiteral("DISCOUNT"), QStringLiteral("Discount")}});
        grid.setDatasetModel(&model);
        grid.resize(400, 300);
        // Shown so that the cells have a layout; click() aims at rectangles taken from it.
        grid.show();
    }

    QString cell(int row, int column) const { return model.index(row, column).data().toString(); }
    // Sends a real mouse press and release, so leaving a row runs the same path as for a user.
    // visualRect() is in viewport coordinates, hence the viewport as target, and the cell has to
    // be scrolled into view.
    void click(int row, int column)
    {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(model.index(row, column)).center());
    }
    // Opens the cell editor on the current cell, replaces its text and leaves it open.
    void type(int row, int column, const QString &text)
    {
        grid.setCurrentIndex(model.index(row, column));
        grid.edit(model.index(row, column));
        // An open cell editor is a child of the viewport. The search takes the first line edit it
        // finds, so it counts on no other editor being open there.
        auto *editor = grid.viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // With the old text selected, the first key replaces it instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }
};

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase(), which runs once before
// them, and the slots ending in _data, which supply the rows for the test of the same name. No
// dataset or control is kept between tests.
class TestDatasetUi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void modelShowsRowsAndFollowsCursor();
    void modelTracksInsertAndDelete();
    void gridPostsEditedRowWhenLeavingIt_data();
    void gridPostsEditedRowWhenLeavingIt();
    void escapeCancelsTheRow();
    void scrolledToTheEndReadsRowsWithoutMovingTheCursor();
    void queryGivesReadOnlyControls();
    void longFilteredViewIsCountedOnlyWhenScrolledToItsEnd();

    void navigatorEnablesButtonsByState_data();
    void navigatorEnablesButtonsByState();
    void navigatorButtonsAct_data();
    void navigatorButtonsAct();

    void bindingEditsAndPosts_data();
    void bindingEditsAndPosts();
    void bindingFollowsRecordsAndIsReadOnlyWhenItMustBe();
    void bindingRevertsTextThatDoesNotConvert();
};

void TestDatasetUi::initTestCase()
{
    // Fixes the decimal point and number format whatever the machine's settings, so that text such
    // as "25.5" converts and 20.0 is written as "20". It has to come before any widget is created,
    // because widgets take up the default locale.
    QLocale::setDefault(QLocale::c());
}

void TestDatasetUi::modelShowsRowsAndFollowsCursor()
{
    DataFolder folder;
    addCoupons(folder, 5);
    CouponGrid g(folder);

    QCOMPARE(g.model.rowCount(), 5);
    QCOMPARE(g.model.columnCount(), 2);
    QCOMPARE(g.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Discount"));
    QCOMPARE(g.cell(1, 0), QStringLiteral("B"));
    QCOMPARE(g.cell(4, 1).toDouble(), 50.0);
    // The role holds a set of flags that may also carry a vertical part, so the right-align bit is
    // tested alone rather than compared for equality.
    QVERIFY(g.model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    QCOMPARE(g.grid.currentIndex().row(), 0);

    // Record numbers start at 1 and grid rows at 0: record 4 is row 3. This checks the direction
    // from dataset to grid; the click and the key below check the way back.
    QVERIFY(g.table->setRecNo(4));
    QCOMPARE(g.grid.currentIndex().row(), 3);

    g.click(1, 0);
    QCOMPARE(g.table->recNo(), 2);
    QCOMPARE(fieldText(*g.table, "CODE"), QStringLiteral("B"));

    // Ctrl+End moves the grid to its last row, and the table must follow to record 5.
    QTest::keyClick(&g.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g.table->recNo(), 5);
    QVERIFY(g.model.flags(g.model.index(0, 0)) & Qt::ItemIsEditable);
}

void TestDatasetUi::modelTracksInsertAndDelete()
{
    DataFolder folder;
    addCoupons(folder, 3);
    CouponGrid g(folder);

    QVERIFY(g.table->setRecNo(2));
    // The unposted record takes the place of the current one: the rows become A, blank, B, C. The
    // model counts it at once, before any post.
    g.table->insert();
    QCOMPARE(g.model.rowCount(), 4);
    QCOMPARE(g.grid.currentIndex().row(), 1);
    QCOMPARE(g.cell(1, 0), QString());
    QCOMPARE(g.cell(2, 0), QStringLiteral("B"));

    // "AB" sorts between "A" and "B", so the record keeps row 1 when it is posted and the row
    // checks hold before and after. A key such as "Z" would move it.
    g.table->fieldByName(QStringLiteral("CODE"))->setString(QStringLiteral("AB"));
    QCOMPARE(g.cell(1, 0), QStringLiteral("AB"));
    QVERIFY(g.table->post());
    QCOMPARE(g.model.rowCount(), 4);
    QCOMPARE(g.cell(1, 0), QStringLiteral("AB"));
    QCOMPARE(g.grid.currentIndex().row(), 1);

    // Deletes the posted AB, which is still current, and B moves back up to row 1.
    g.table->remove();
    QCOMPARE(g.model.rowCount(), 3);
    QCOMPARE(g.cell(1, 0), QStringLiteral("B"));

    // Closing empties the model without detaching it; reopening the same table fills it again with
    // no further setup.
    g.table->close();
    QCOMPARE(g.model.rowCount(), 0);
    g.table->open();
    QCOMPARE(g.model.rowCount(), 3);
}

void TestDatasetUi::gridPostsEditedRowWhenLeavingIt_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<bool>("reject");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("landsOn");  // the record current after clicking row 3
    QTest::addColumn<int>("postedRow");     // where the posted value shows afterwards
    // Coupons A..E; the grid stands on row 1 (B), types into a cell and clicks row 3.
    QTest::newRow("edit posted") << false << false << 1 << "25.5" << "D" << 1;
    // B becomes Z, so the order is A, C, D, E, Z and the posted value shows in row 4. The click
    // was on D in row 3, and D must be current although the post moved it up to row 2.
    QTest::newRow("changed key moves the record") << false << false << 0 << "Z" << "D" << 4;
    // The blank record in row 1 pushes the others down (A, blank, B, C, D, E), so row 3 is C when
    // clicked. Once posted, DD sorts between D and E, in row 4.
    QTest::newRow("new record posted") << true << false << 0 << "DD" << "C" << 4;
    // The row cannot be left, so landsOn is not used and the typed value stays in row 1.
    QTest::newRow("post rejected silently") << false << true << 1 << "25.5" << "" << 1;
}

void TestDatasetUi::gridPostsEditedRowWhenLeavingIt()
{
    QFETCH(bool, insert);
    QFETCH(bool, reject);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, landsOn);
    QFETCH(int, postedRow);
    DataFolder folder;
    addCoupons(folder, 5);
    CouponGrid g(folder);
    // The hook runs before the post and stops it with SilentAbort, which must leave no prompt
    // behind; the empty record list is checked for this case too.
    if (reject)
        g.table->addBeforePost([](Dataset &) { throw SilentAbort{}; });
    g.click(1, column);
    QCOMPARE(fieldText(*g.table, "CODE"), QStringLiteral("B"));
    // The new record appears at row 1, where B was, so typing into row 1 reaches it in both cases.
    if (insert)
        g.table->insert();
    const char *name = column == 0 ? "CODE" : "DISCOUNT";

    g.type(1, column, typed);
    // The cell editor is still open here. This one click must commit its text, post the row and
    // then move to the clicked record.
    g.click(3, 0);

    QCOMPARE(g.prompts.records(), QList<RecordingPrompts::Record>());
    if (reject) {
        QCOMPARE(g.table->state(), DatasetState::Edit);
        // Polled while events are processed, because the grid may only return to the refused row
        // after the click has been handled.
        QTRY_COMPARE(g.grid.currentIndex().row(), 1);
        QCOMPARE(g.table->recNo(), 2);
        QCOMPARE(fieldText(*g.table, name), typed);
        QCOMPARE(g.cell(1, column), typed);
        return;
    }
    QCOMPARE(g.table->state(), DatasetState::Browse);
    QCOMPARE(fieldText(*g.table, "CODE"), landsOn);
    // The row is derived from the record number because a post can shift records: in the changed
    // key case D is now record 3, so row 2.
    QCOMPARE(g.grid.currentIndex().row(), g.table->recNo() - 1);
    QCOMPARE(g.cell(postedRow, column), typed);
    QCOMPARE(g.model.rowCount(), insert ? 6 : 5);
    // Reads the value once more after a refresh and by record number, so the check does not rest
    // on what the grid was already showing.
    QVERIFY(g.table->refresh());
    QVERIFY(g.table->setRecNo(postedRow + 1));
    QCOMPARE(fieldText(*g.table, name), typed);
}

void TestDatasetUi::escapeCancelsTheRow()
{
    DataFolder folder;
    addCoupons(folder, 3);
    CouponGrid g(folder);

    g.type(1, 1, QStringLiteral("99"));
    // Return closes the cell editor but does not post the row. The delegate may hand over the text
    // through the event loop, so the state is polled.
    QTest::keyClick(g.grid.viewport()->findChild<QLineEdit *>(), Qt::Key_Return);
    QTRY_COMPARE(g.table->state(), DatasetState::Edit);
    QCOMPARE(g.cell(1, 1).toDouble(), 99.0);

    // With no cell editor open, Escape goes to the grid and cancels the whole record, bringing
    // back the second coupon's 20.
    QTest::keyClick(&g.grid, Qt::Key_Escape);
    QCOMPARE(g.table->state(), DatasetState::Browse);
    QCOMPARE(g.cell(1, 1).toDouble(), 20.0);
}

void TestDatasetUi::scrolledToTheEndReadsRowsWithoutMovingTheCursor()
{
    DataFolder folder;
    addCoupons(folder, 10000);
    CouponGrid g(folder);
    QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
    // Created after the grid is set up and shown, so it counts only signals caused by the
    // scrolling and reading below.
    QSignalSpy moves(&g.source, &DataSource::dataChange);

    // Without a filter the model offers every row at once, unlike the long filtered view tested
    // further down.
    QCOMPARE(g.model.rowCount(), 10000);
    g.grid.scrollToBottom();
    // Paints at once instead of on a later event, so the cells at the end are really read before
    // the checks.
    g.grid.viewport()->repaint();
    QVERIFY(g.grid.viewport()->rect().intersects(g.grid.visualRect(g.model.index(9999, 0))));
    QCOMPARE(g.cell(9999, 0), couponCode(9999, 10000));
    // The rows jump back and forth, so reading forwards from the last position is not enough to
    // pass.
    for (int row : {5000, 131, 9872, 64, 7777})
        QCOMPARE(g.cell(row, 0), couponCode(row, 10000));

    // Cells far away were read, yet the table must still stand on its first record and no control
    // may have been told of a change.
    QCOMPARE(g.table->recNo(), 1);
    QCOMPARE(fieldText(*g.table, "CODE"), couponCode(0, 10000));
    QCOMPARE(moves.count(), 0);
    QCOMPARE(g.grid.currentIndex().row(), 0);
}

void TestDatasetUi::queryGivesReadOnlyControls()
{
    DataFolder folder;
    addCoupons(folder, 3);
    Query query;
    query.setDatabaseName(folder.path());
    // Descending order makes C the first record and A the last, which tells the query's order
    // apart from the table's own.
    query.setSql(QStringLiteral("SELECT CODE, DISCOUNT FROM \"coupons.db\" ORDER BY CODE DESC"));
    query.open();
    DataSource source;
    source.setDataset(&query);
    RecordingPrompts prompts;
    // No columns are set here, so the model takes them from the query, with the field names as
    // headers.
    DatasetModel model;
    model.setDataSource(&source);
    DbGrid grid(prompts);
    grid.setDatasetModel(&model);
    DbNavigator nav(prompts);
    nav.setDataSource(&source);
    QLineEdit code;
    new FieldBinding(&code, &source, QStringLiteral("CODE"));

    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("CODE"));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("C"));
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    // Refused by the model itself, not only through the item flags, so code that calls setData()
    // directly gets false.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("X")));
    QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(code.isReadOnly());
    QCOMPARE(code.text(), QStringLiteral("C"));
    // The query is in Browse state, where a table would allow Insert, Delete and Edit; here they
    // stay disabled because the result is read-only. Moving and refreshing remain possible.
    for (Nav b : {Nav::Insert, Nav::Delete, Nav::Edit, Nav::Post, Nav::Cancel})
        QVERIFY2(!nav.button(b)->isEnabled(), qPrintable(nav.button(b)->objectName()));
    QVERIFY(nav.button(Nav::Next)->isEnabled());
    QVERIFY(nav.button(Nav::Refresh)->isEnabled());

    // Only the navigator is told to move. The grid and the line edit must follow through the
    // shared source to the third row, which holds A.
    nav.activate(Nav::Last);
    QCOMPARE(grid.currentIndex().row(), 2);
    QCOMPARE(code.text(), QStringLiteral("A"));
    QCOMPARE(query.state(), DatasetState::Browse);
}

void TestDatasetUi::navigatorEnablesButtonsByState_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("enabled");
    // Each button is one bit, so a set of buttons fits into an int. These four groups are combined
    // below into the exact set expected for each situation.
    const int browse = int(Nav::Insert) | int(Nav::Delete) | int(Nav::Edit) | int(Nav::Refresh);
    const int forward = int(Nav::Next) | int(Nav::Last);
    const int back = int(Nav::First) | int(Nav::Prior);
    const int editing = int(Nav::Post) | int(Nav::Cancel);
    QTest::newRow("closed") << "closed" << 0;
    QTest::newRow("first record") << "first" << (forward | browse);
    QTest::newRow("middle record") << "middle" << (back | forward | browse);
    QTest::newRow("last record") << "last" << (back | browse);
    // While a record is edited, Post and Cancel replace the browse group, but moving forward is
    // still allowed.
    QTest::newRow("edit on first record") << "edit" << (forward | editing);
    QTest::newRow("insert in the middle") << "insert" << (back | forward | editing);
    // There is nothing to delete or move to, but Insert, Edit and Refresh stay enabled.
    QTest::newRow("empty table") << "empty" << (int(Nav::Insert) | int(Nav::Edit) | int(Nav::Refresh));
}

void TestDatasetUi::navigatorEnablesButtonsByState()
{
    QFETCH(QString, situation);
    QFETCH(int, enabled);
    DataFolder folder;
    addCoupons(folder, situation == QLatin1String("empty") ? 0 : 3);
    Table table;
    table.setDatabaseName(folder.path());
    table.setTableName(QStringLiteral("coupons.DB"));
    DataSource source;
    source.setDataset(&table);
    RecordingPrompts prompts;
    DbNavigator nav(prompts);
    // Connected while the table is still closed, so in every other case the buttons have to follow
    // the opening and the later moves and state changes.
    nav.setDataSource(&source);

    if (situation != QLatin1String("closed"))
        table.open();
    if (situation == QLatin1String("middle"))
        table.next();
    if (situation == QLatin1String("last"))
        table.last();
    if (situation == QLatin1String("edit"))
        table.edit();
    // next() goes to record 2 of 3 first, so that there are records both before and after the
    // insert position.
    if (situation == QLatin1String("insert")) {
        table.next();
        table.insert();
    }

    // Goes through all the buttons, so one that is wrongly enabled fails as surely as one that is
    // wrongly disabled; the message names it.
    for (int bit = 0; bit < DbNavigator::kButtonCount; ++bit) {
        const auto b = Nav(1 << bit);
        QVERIFY2(nav.button(b)->isEnabled() == bool(enabled & int(b)), qPrintable(nav.button(b)->objectName()));
    }
}

void TestDatasetUi::navigatorButtonsAct_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("editFirst");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<DatasetState>("state");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("discount");
    // Five coupons A..E, starting on C (discount 30); editFirst types 99 into DISCOUNT.
    QTest::newRow("first") << "nbFirst" << false << 1 << DatasetState::Browse << 5 << "A" << 10.0;
    QTest::newRow("prior") << "nbPrior" << false << 2 << DatasetState::Browse << 5 << "B" << 20.0;
    QTest::newRow("next") << "nbNext" << false << 4 << DatasetState::Browse << 5 << "D" << 40.0;
    QTest::newRow("last") << "nbLast" << false << 5 << DatasetState::Browse << 5 << "E" << 50.0;
    // The count stays 5 because recordCount() leaves out the record not yet posted, whereas the
    // grid model's rowCount() includes it.
    QTest::newRow("insert") << "nbInsert" << false << 3 << DatasetState::Insert << 5 << "" << 0.0;
    // C is removed and D moves into its place, so the record number stays 3 while the count drops
    // to 4.
    QTest::newRow("delete") << "nbDelete" << false << 3 << DatasetState::Browse << 4 << "D" << 40.0;
    QTest::newRow("edit") << "nbEdit" << false << 3 << DatasetState::Edit << 5 << "C" << 30.0;
    QTest::newRow("post") << "nbPost" << true << 3 << DatasetState::Browse << 5 << "C" << 99.0;
    QTest::newRow("cancel") << "nbCancel" << true << 3 << DatasetState::Browse << 5 << "C" << 30.0;
    QTest::newRow("refresh") << "nbRefresh" << false << 3 << DatasetState::Browse << 5 << "C" << 30.0;
}

// A filter that keeps many records: the grid shows the first rows and the navigator its
// buttons without counting the view; the end of the grid is the real end.
void TestDatasetUi::longFilteredViewIsCountedOnlyWhenScrolledToItsEnd()
{
    constexpr int kFirst = DatasetModel::kFirstRows;
    // More than two first portions and not a multiple of one, so neither the first portion nor a
    // whole number of them can pass for the full count.
    const int many = kFirst * 2 + 7;
    DataFolder folder;
    std::vector<sw::pdx::Row> rows;
    // The last three records get discount 7 and sort after all the others. The end of the view for
    // 5 is therefore record many, three short of the end of the table.
    for (int i = 0; i < many + 3; ++i)
        rows.push_back({Value::fromText(QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')).toStdString()),
                        Value::fromDouble(i < many ? 5.0 : 7.0)});
    folder.addRows("coupons", rows);
    CouponGrid g(folder);
    DbNavigator nav(g.prompts);
    nav.setDataSource(&g.source);
    nav.show();
    const auto enabled = [&nav](const char *name) { return nav.findChild<QToolButton *>(name)->isEnabled(); };

    // Filtering is switched on once here; the later setFilter() calls take effect straight away
    // because it stays on.
    g.table->setFilter(QStringLiteral("DISCOUNT='5'"));
    g.table->setFiltered(true);
    QCOMPARE(g.model.rowCount(), kFirst);
    QVERIFY(g.model.canFetchMore({}));
    QVERIFY(!g.table->recordCountKnown());
    QVERIFY(!enabled("nbFirst"));
    QVERIFY(enabled("nbNext") && enabled("nbLast"));
    // Asked again after the buttons: finding out whether Next and Last are enabled must not have
    // counted the view either.
    QVERIFY(!g.table->recordCountKnown());
    QCOMPARE(g.cell(kFirst - 1, 0), QStringLiteral("K%1").arg(kFirst - 1, 5, 10, QLatin1Char('0')));

    // Sent to the end, the grid stands on the view's last record.
    g.grid.setFocus();
    QTest::keyClick(&g.grid, Qt::Key_End, Qt::ControlModifier);
    // Going to the end makes the model take in all the matching rows, so the current row is the
    // view's real last record and not the last of the first portion.
    QCOMPARE(g.model.rowCount(), many);
    QVERIFY(!g.model.canFetchMore({}));
    QCOMPARE(g.table->recNo(), many);
    QVERIFY(!enabled("nbNext") && !enabled("nbLast"));

    // A short view is offered whole; a long one again in part.
    g.table->setFilter(QStringLiteral("DISCOUNT='7'"));
    // Three rows fit within the first portion, so nothing is left to fetch. The cursor is on the
    // first of them, hence First disabled and Last enabled.
    QCOMPARE(g.model.rowCount(), 3);
    QVERIFY(!g.model.canFetchMore({}));
    QVERIFY(!enabled("nbFirst") && enabled("nbLast"));
    g.table->setFilter(QStringLiteral("DISCOUNT='5'"));
    QCOMPARE(g.model.rowCount(), kFirst);

    // The navigator's Last: the current record lies beyond the first rows.
    nav.findChild<QToolButton *>("nbLast")->click();
    // This time the dataset moves first, to a record the model does not offer yet. The model has
    // to grow to include it before the grid can stand on it.
    QCOMPARE(g.model.rowCount(), many);
    QCOMPARE(g.grid.currentIndex().row(), many - 1);
    QCOMPARE(g.cell(many - 1, 0), QStringLiteral("K%1").arg(many - 1, 5, 10, QLatin1Char('0')));
}

void TestDatasetUi::navigatorButtonsAct()
{
    QFETCH(QString, button);
    QFETCH(bool, editFirst);
    QFETCH(int, recNo);
    QFETCH(DatasetState, state);
    QFETCH(int, count);
    QFETCH(QString, code);
    QFETCH(double, discount);
    DataFolder folder;
    addCoupons(folder, 5);
    auto table = openTable(folder, QStringLiteral("coupons.db"));
    DataSource source;
    source.setDataset(table.get());
    RecordingPrompts prompts;
    DbNavigator nav(prompts);
    nav.setDataSource(&source);
    nav.show();
    QVERIFY(table->setRecNo(3));
    // Leaves 99 pending in an unposted edit, which the post case keeps and the cancel case drops
    // in favour of 30.
    if (editFirst) {
        table->edit();
        table->fieldByName(QStringLiteral("DISCOUNT"))->setFloat(99);
    }
    const bool deleting = button == QLatin1String("nbDelete");
    // Queued before the click, since the question is asked while the click is being handled.
    if (deleting)
        prompts.answerQuestion(true);

    auto *b = nav.findChild<QToolButton *>(button);
    QVERIFY(b);
    // A disabled button ignores the click, which would otherwise surface only as a puzzling
    // failure further down.
    QVERIFY(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);

    QCOMPARE(table->state(), state);
    QCOMPARE(table->recNo(), recNo);
    QCOMPARE(table->recordCount(), count);
    QCOMPARE(fieldText(*table, "CODE"), code);
    QCOMPARE(table->fieldByName(QStringLiteral("DISCOUNT"))->asFloat(), discount);
    // Deleting asks exactly one question; the other buttons must act without asking.
    QCOMPARE(prompts.texts(RecordingPrompts::Kind::Question),
             deleting ? QStringList{QStringLiteral("Delete record?")} : QStringList());
    QCOMPARE(prompts.texts(RecordingPrompts::Kind::Error), QStringList());
}

void TestDatasetUi::bindingEditsAndPosts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("shown");   // the second record's value as the widget shows it
    QTest::addColumn<QString>("keys");    // typed at the end of the text; "<up>", "<space>"
    QTest::addColumn<QString>("stored");  // the posted field's asString()
    QTest::newRow("line edit") << "todo" << "DESCRIPTION" << "QLineEdit" << "second" << " done" << "second done";
    QTest::newRow("memo") << "form_letters" << "DOCBODY" << "QPlainTextEdit" << "Body two" << "!" << "Body two!";
    QTest::newRow("rich memo") << "form_letters" << "DOCBODY" << "QTextEdit" << "Body two" << "!" << "Body two!";
    QTest::newRow("combo box") << "form_letters" << "FROM" << "QComboBox" << "b@x.example" << "m" << "b@x.examplem";
    // The field gets no value in either record, and the check box shows that as unchecked; a space
    // ticks it.
    QTest::newRow("check box") << "customers" << "SUBSCRIBE" << "QCheckBox" << "false" << "<space>" << "true";
    QTest::newRow("spin box") << "todo" << "PRIORITY" << "QSpinBox" << "2" << "<up>" << "3";
    // The second coupon has 10 * 2 = 20, and one step up gives 21.
    QTest::newRow("double spin box") << "coupons" << "DISCOUNT" << "QDoubleSpinBox" << "20" << "<up>" << "21";
}

void TestDatasetUi::bindingEditsAndPosts()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, widget);
    QFETCH(QString, shown);
    QFETCH(QString, keys);
    QFETCH(QString, stored);

    DataFolder folder;
    const auto text = [](const char *s) { return Value::fromText(s); };
    if (table == QLatin1String("todo")) {
        folder.addRows("todo", {{Value(), Value::fromInt(1), Value(), text("first")},
                               {Value(), Value::fromInt(2), Value(), text("second")}});
    } else if (table == QLatin1String("form_letters")) {
        folder.addRows("form_letters", {{text("one"), text("Body one"), text("a@x.example")},
                                       {text("two"), text("Body two"), text("b@x.example")}});
    } else if (table == QLatin1String("customers")) {
        // Only the first column is given a value.
        folder.addRows("customers", {{Value::fromInt(1), Value(), Value()}, {Value::fromInt(2), Value(), Value()}});
    } else {
        addCoupons(folder, 2);
    }
    auto ds = openTable(folder, table);
    DataSource source;
    source.setDataset(ds.get());
    RecordingPrompts prompts;
    // Owns the navigator and the editor. It is declared after the source and the dataset, so the
    // widgets are destroyed before what they show.
    QWidget window;
    auto *nav = new DbNavigator(prompts, &window);
    nav->setDataSource(&source);
    // Placed below the editor, so that the click on Post reaches the button.
    nav->move(0, 200);
    QWidget *editor = nullptr;
    if (widget == QLatin1String("QLineEdit"))
        editor = new QLineEdit(&window);
    else if (widget == QLatin1String("QPlainTextEdit"))
        editor = new QPlainTextEdit(&window);
    else if (widget == QLatin1String("QTextEdit"))
        editor = new QTextEdit(&window);
    else if (widget == QLatin1String("QCheckBox"))
        editor = new QCheckBox(&window);
    else if (widget == QLatin1String("QSpinBox"))
        editor = new QSpinBox(&window);
    else if (widget == QLatin1String("QDoubleSpinBox"))
        editor = new QDoubleSpinBox(&window);
    else {
        auto *combo = new QComboBox(&window);
        // Only an editable combo box has the line edit that the typing below needs.
        combo->setEditable(true);
        editor = combo;
    }
    auto *binding = new FieldBinding(editor, &source, field);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Moves after the binding is made, so the widget has to follow to the second record.
    QVERIFY(ds->next());
    // Reads the widget as text, so one expected string serves all kinds. Both spin boxes go
    // through their value property, which leaves out any prefix, suffix or fixed decimals: 20.00
    // on screen is compared as "20".
    const auto widgetText = [editor] {
        if (auto *w = qobject_cast<QCheckBox *>(editor))
            return QVariant(w->isChecked()).toString();
        if (auto *w = qobject_cast<QAbstractSpinBox *>(editor))
            return QLocale().toString(w->property("value").toDouble());
        if (auto *w = qobject_cast<QPlainTextEdit *>(editor))
            return w->toPlainText();
        if (auto *w = qobject_cast<QTextEdit *>(editor))
            return w->toPlainText();
        return editor->property(qobject_cast<QComboBox *>(editor) ? "currentText" : "text").toString();
    };
    QCOMPARE(widgetText(), shown);
    // Filling the widget from the record must not count as an edit.
    QCOMPARE(ds->state(), DatasetState::Browse);
    QVERIFY(!binding->isReadOnly());

    // In a combo box the inner line edit takes the keys.
    QWidget *target = qobject_cast<QComboBox *>(editor) ? static_cast<QComboBox *>(editor)->lineEdit() : editor;
    target->setFocus();
    // Puts the text cursor at the very end, also in the multi-line editors, so that "!" turns
    // "Body two" into "Body two!".
    QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
    if (keys == QLatin1String("<up>"))
        QTest::keyClick(target, Qt::Key_Up);
    else if (keys == QLatin1String("<space>"))
        QTest::keyClick(target, Qt::Key_Space);
    else
        QTest::keyClicks(target, keys);
    // Typing alone starts the edit; nothing in the test calls edit().
    QCOMPARE(ds->state(), DatasetState::Edit);

    // The widget never gets a Return key, so its text must have reached the field by the time the
    // button posts the record.
    QTest::mouseClick(nav->button(Nav::Post), Qt::LeftButton);
    QCOMPARE(ds->state(), DatasetState::Browse);
    QCOMPARE(ds->fieldByName(field)->value().toString(), stored);
    QVERIFY(ds->refresh());
    QCOMPARE(ds->fieldByName(field)->value().toString(), stored);
    QCOMPARE(prompts.records(), QList<RecordingPrompts::Record>());
}

void TestDatasetUi::bindingFollowsRecordsAndIsReadOnlyWhenItMustBe()
{
    DataFolder folder;
    addCoupons(folder, 3);
    Table table;
    table.setDatabaseName(folder.path());
    table.setTableName(QStringLiteral("coupons.DB"));
    DataSource source;
    source.setDataset(&table);

    QLineEdit code;
    QLineEdit locked;
    QLabel label;
    new FieldBinding(&code, &source, QStringLiteral("CODE"));
    auto *lockedBinding = new FieldBinding(&locked, &source, QStringLiteral("CODE"));
    // A lasting choice: opening the table makes the other line edit writable but must leave this
    // one locked.
    lockedBinding->setReadOnly(true);
    new FieldBinding(&label, &source, QStringLiteral("CODE"));
    // Bound to a table that is still closed, the line edit is empty and refuses typing.
    QVERIFY(code.isReadOnly());
    QCOMPARE(code.text(), QString());

    table.open();
    QVERIFY(!code.isReadOnly());
    QVERIFY(locked.isReadOnly());
    // The binding limits typing to the length of the field.
    QCOMPARE(code.maxLength(), 10);
    QCOMPARE(code.text(), QStringLiteral("A"));
    table.last();
    QCOMPARE(code.text(), QStringLiteral("C"));
    QCOMPARE(locked.text(), QStringLiteral("C"));
    QCOMPARE(label.text(), QStringLiteral("C"));
    QCOMPARE(table.state(), DatasetState::Browse);

    table.edit();
    table.fieldByName(QStringLiteral("CODE"))->setString(QStringLiteral("CC"));
    // A value set in code shows at once, before any post, and cancel() brings the old one back.
    QCOMPARE(label.text(), QStringLiteral("CC"));
    table.cancel();
    QCOMPARE(code.text(), QStringLiteral("C"));

    table.close();
    QVERIFY(code.isReadOnly());
    QCOMPARE(code.text(), QString());
    QWidget plain;
    // A plain QWidget has nothing to show a value in, so the constructor refuses it with an
    // exception.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FieldBinding(&plain, &source, QStringLiteral("CODE")));
}

void TestDatasetUi::bindingRevertsTextThatDoesNotConvert()
{
    DataFolder folder;
    addCoupons(folder, 2);
    auto table = openTable(folder, QStringLiteral("coupons.db"));
    DataSource source;
    source.setDataset(table.get());
    QLineEdit discount;
    auto *binding = new FieldBinding(&discount, &source, QStringLiteral("DISCOUNT"));
    QSignalSpy errors(binding, &FieldBinding::errorOccurred);

    discount.selectAll();
    // Each key is passed on to the field while the text converts. "12" does and "12x" does not, so
    // the field keeps 12 while the line edit still shows what was typed.
    QTest::keyClicks(&discount, QStringLiteral("12x"));
    QCOMPARE(table->state(), DatasetState::Edit);
    QCOMPARE(discount.text(), QStringLiteral("12x"));
    QCOMPARE(table->fieldByName(QStringLiteral("DISCOUNT"))->asFloat(), 12.0);

    // Return finishes the input: the text goes back to the field's own value, and one error in all
    // is reported, counting the typing as well.
    QTest::keyClick(&discount, Qt::Key_Return);
    QCOMPARE(discount.text(), table->fieldByName(QStringLiteral("DISCOUNT"))->asString());
    QCOMPARE(errors.count(), 1);
    // The message has to name the field, so the user can tell which input was refused.
    QVERIFY2(errors.at(0).at(0).toString().contains(QLatin1String("DISCOUNT")), qPrintable(errors.at(0).at(0).toString()));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestDatasetUi)
#include "tst_datasetui.moc"

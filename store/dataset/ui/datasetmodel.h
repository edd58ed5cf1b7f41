#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QStringList>

namespace sw::store {

class DataLink;
class DataSource;
class Dataset;
class Field;

// One column of a grid: a field of the dataset and how it is shown.
struct DatasetColumn
{
    DatasetColumn() = default;
    DatasetColumn(const QString &fieldName, const QString &title = {})
        : fieldName(fieldName)
        , title(title)
    {
    }

    QString fieldName;
    QString title;                 // empty: the field name
    bool readOnly = false;         // the cell cannot be typed into
    Qt::Alignment alignment = {};  // empty: numbers right, everything else left
    QColor foreground;             // invalid: the view's colours
    QColor background;
};

// The records of a dataset as the rows of a grid, in the order of the view.
//
// Rows: rowCount() is the dataset's recordCount(), plus one while a new record is
// being inserted (shown at the dataset's recNo()). The model holds no rows: data()
// asks Dataset::recordValues(), which reads a row without moving the cursor and
// without events, from the dataset's own bounded cache of rows near the ones asked
// for. So a grid scrolled to the end of 100,000 orders never loads them all, and
// painting a master grid never moves its detail tables. The current row is read
// from the fields, so it shows what is being typed.
//
// A long view is shown in two steps: the model first offers the rows up to a bound
// (kFirstRows), which needs no count of the whole view, and canFetchMore() says there
// are more; fetchMore() (the grid calls it when scrolled to the bottom or sent to the
// end) counts the view and offers every row. A view whose count is known, or whose
// current record lies beyond the bound, is offered whole at once.
//
// Every data change of the source without a field (a move, a refresh, a filter, a
// post) tells the views that every row may have changed; a change of the number of
// rows or columns resets the model. A field change repaints that cell of the
// current row.
//
// Editing (when the model is not read-only): setData() moves the dataset to the
// cell's row if needed, puts it into Edit and writes the text into the field, which
// converts it with the current locale. A text that does not convert changes nothing,
// setData() returns false and errorOccurred() carries the dataset's sentence. The
// row is posted when the grid leaves it: moveToRow() posts, then moves.
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(QObject *parent = nullptr);
    ~DatasetModel() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    Dataset *dataset() const;

    // The columns in order; an empty list shows every field under its own name.
    void setColumns(const QList<DatasetColumn> &columns);
    QList<DatasetColumn> columns() const { return m_columns; }

    // True when set, or when the dataset cannot be changed (a query).
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    // The row of the dataset's current record (or of the new record), -1 when none.
    int currentRow() const { return m_currentRow; }
    // Moves the dataset to the record shown in `row`. A pending edit is posted first
    // (an unchanged new record is cancelled), and the move still lands on the record
    // that was shown in `row` even when the post moved records around. Returns false
    // when a before-post handler rejected the post (the dataset stays in Edit or
    // Insert on its row) or the row does not exist. Engine errors (a key violation)
    // raise DatasetError; the caller shows them.
    bool moveToRow(int row);
    // Throws a pending edit or insert away.
    void cancelEdits();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The rows offered before the view is counted.
    static constexpr int kFirstRows = 512;

signals:
    // The dataset's cursor stands on another row (or the rows were reset).
    void currentRowChanged(int row);
    void errorOccurred(const QString &message);

private:
    void reload();
    void fieldChanged(Field *field);
    int recordOfRow(int row) const;
    QString text(int row, int column) const;

    DataLink *m_link;
    QList<DatasetColumn> m_columns;
    QList<Field *> m_fields;  // per column, nullptr when absent or closed
    QList<int> m_positions;   // per column, the field's place in recordValues()
    bool m_readOnly = false;
    int m_recordCount = 0;
    int m_insertRow = -1;  // the new record's row in Insert state
    int m_currentRow = -1;
    int m_rowLimit = kFirstRows;  // rows offered before fetchMore(); INT_MAX: all
    bool m_more = false;          // the view holds more records than offered
};

} // namespace sw::store

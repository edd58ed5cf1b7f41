/*
 * Presents a dataset as a flat table and turns edits and row changes in a view into calls on that
 * dataset. Signals from the link end in reload(), which works out row count, insert row, current
 * row and fields, then either resets the model or reports changed cells; a signal naming a field
 * only repaints its cells. Rows count from 0 and records from 1, and a record being inserted takes
 * a row of its own, which moveToRow() has to allow for when it posts and then moves.
 */
#include "store/dataset/ui/datasetmodel.h"

#include "store/dataset/dataset.h"
#include "store/dataset/ui/datalink.h"

#include <climits>

namespace sw::store {

namespace {

// Decides the default alignment in data(): these kinds go to the right unless the column sets an
// alignment itself.
bool isNumeric(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::Float:
    case FieldKind::Money:
    case FieldKind::AutoInc:
    case FieldKind::Bcd:
        return true;
    default:
        return false;
    }
}

} // namespace

DatasetModel::DatasetModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_link(new DataLink(this))
{
    connect(m_link, &DataLink::dataChange, this, [this](Field *field) {
        if (field)
            fieldChanged(field);
        else
            reload();
    });
    // Entering Insert adds a row and leaving it takes the row away, so a change of state needs the
    // full comparison in reload().
    connect(m_link, &DataLink::stateChange, this, &DatasetModel::reload);
    connect(m_link, &DataLink::recordsChanged, this, &DatasetModel::reload);
}

DatasetModel::~DatasetModel() = default;

void DatasetModel::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
    // The bound returns to its start for the new source. The link emits nothing when it is given
    // the source it already has, so reload() is called here too.
    m_rowLimit = kFirstRows;
    reload();
}

DataSource *DatasetModel::dataSource() const
{
    return m_link->dataSource();
}

Dataset *DatasetModel::dataset() const
{
    return m_link->dataset();
}

void DatasetModel::setColumns(const QList<DatasetColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    // Emptying the field list makes reload() see a difference and reset again once it has found
    // fields, even when only a title or a colour was changed.
    m_fields.clear();
    m_positions.clear();
    endResetModel();
    reload();
}

void DatasetModel::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

bool DatasetModel::isReadOnly() const
{
    return m_readOnly || DataLink::readOnlyDataset(m_link->dataset());
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_recordCount + (m_insertRow >= 0 ? 1 : 0);
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    // Without configured columns the fields are shown directly, so there may be no column entry
    // for a valid index.
    const DatasetColumn *column = index.column() < m_columns.size() ? &m_columns[index.column()] : nullptr;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(index.row(), index.column());
    case Qt::TextAlignmentRole: {
        if (column && column->alignment)
            return QVariant::fromValue(column->alignment);
        const Field *field = m_fields[index.column()];
        const bool right = field && isNumeric(field->kind());
        return QVariant::fromValue((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    case Qt::ForegroundRole:
        return column && column->foreground.isValid() ? QVariant(column->foreground) : QVariant();
    case Qt::BackgroundRole:
        return column && column->background.isValid() ? QVariant(column->background) : QVariant();
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < m_columns.size())
        return m_columns[section].title.isEmpty() ? m_columns[section].fieldName : m_columns[section].title;
    const Field *field = m_fields[section];
    return field ? field->name() : QString();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const bool columnReadOnly = index.column() < m_columns.size() && m_columns[index.column()].readOnly;
    // A column whose field is absent, or whose dataset is closed, holds nullptr here and stays
    // uneditable.
    if (!isReadOnly() && !columnReadOnly && m_fields.value(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Dataset *ds = m_link->dataset();
    if (!ds || !ds->isActive())
        return false;
    const QString typed = value.toString();
    try {
        // Closing an editor without a change must not start an edit.
        if (index.row() == m_currentRow && !m_link->editing() && text(index.row(), index.column()) == typed)
            return true;
        if (index.row() != m_currentRow && !moveToRow(index.row()))
            return false;
        if (ds->state() == DatasetState::Browse) {
            ds->edit();
            if (!m_link->editing())
                return false;  // a before-edit handler declined
        }
        // Read after edit(): the state change re-resolved the fields.
        Field *field = m_fields.value(index.column());
        if (!field)
            return false;
        field->setString(typed);
    } catch (const DatasetError &e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool DatasetModel::moveToRow(int row)
{
    Dataset *ds = m_link->dataset();
    if (!ds || !ds->isActive() || row < 0 || row >= rowCount())
        return false;
    if (row == m_currentRow)
        return true;
    // From here on the target is a record index counted from 0, without the insert row. It has to
    // be taken before cancel() or post(), because their signals can run reload() and change
    // m_insertRow and m_currentRow.
    int target = recordOfRow(row);
    if (m_link->editing()) {
        // Posting may move the posted record (a changed key, a new record taking its
        // place in the order) or drop it from the view (a filter). Settle here rather
        // than letting the move do it, so the record shown in `row` can be found again.
        const bool inserting = ds->state() == DatasetState::Insert;
        const int before = ds->recordCount();
        // A new record had no place among the old ones, so -1 marks that nothing has to be taken
        // out of the count.
        const int from = inserting ? -1 : recordOfRow(m_currentRow);
        if (inserting && !ds->modified()) {
            ds->cancel();
        } else {
            if (!ds->post())
                return false;
            // The target is first counted as if the edited record were gone, then raised by one if
            // that record lands at or before it. With five records, editing index 1 and going to
            // index 3 gives 2. If the record lands at index 4, the target stays 2 and setRecNo(3)
            // follows; if it lands at index 0, the target becomes 3 and setRecNo(4) follows.
            if (from >= 0 && target > from)
                --target;
            const int after = ds->recordCount();
            // An edited record that is still in the view leaves the count as it was, and a new one
            // raises it by one. Any other count is taken to mean the posted record is not shown,
            // so it shifts nothing.
            const bool visible = after == before + (inserting ? 1 : 0);
            const int landed = ds->recNo() - 1;
            if (visible && landed >= 0 && landed <= target)
                ++target;
        }
    }
    return ds->setRecNo(target + 1);
}

bool DatasetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more;
}

void DatasetModel::fetchMore(const QModelIndex &parent)
{
    Dataset *ds = m_link->dataset();
    if (parent.isValid() || !m_more || !ds || !ds->isActive())
        return;
    // Cleared before counting, so a count that fails is not tried again on each further scroll;
    // the next reload() decides afresh.
    m_more = false;
    m_rowLimit = INT_MAX;
    int count = m_recordCount;
    try {
        count = ds->recordCount();
    } catch (const DatasetError &e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
        return;
    }
    if (count <= m_recordCount)
        return;
    const int first = rowCount();
    // The range is inclusive. With 512 rows shown, no insert row and a count of 2000, rows 512 to
    // 1999 are announced.
    beginInsertRows(QModelIndex(), first, first + count - m_recordCount - 1);
    m_recordCount = count;
    endInsertRows();
}

void DatasetModel::cancelEdits()
{
    if (m_link->editing())
        m_link->dataset()->cancel();
}

void DatasetModel::reload()
{
    Dataset *ds = m_link->dataset();
    const bool active = ds && ds->isActive();
    int count = 0;
    int insertRow = -1;
    int current = -1;
    bool more = false;
    QList<Field *> fields;
    QList<int> positions;
    if (active) {
        try {
            // A view changed since it was last counted starts again from its first rows.
            if (!ds->recordCountKnown())
                m_rowLimit = kFirstRows;
            count = ds->recordCountUpTo(m_rowLimit);
            current = ds->recNo() - 1;
            if (count > m_rowLimit) {
                // The whole view is offered when its count costs nothing more, or when the current
                // record would have no row within the bound: with a bound of 512, a current row of
                // 700 forces the full count.
                if (ds->recordCountKnown() || current >= m_rowLimit) {
                    count = ds->recordCount();
                    m_rowLimit = INT_MAX;
                } else {
                    count = m_rowLimit;
                    more = true;
                }
            }
            // The new record's row is kept between 0 and count, so an insert into an empty view
            // gets row 0 and one past the end becomes the last row.
            if (ds->state() == DatasetState::Insert)
                insertRow = current = qBound(0, current, count);
        } catch (const DatasetError &e) {
            count = 0;
            current = -1;
            more = false;
            emit errorOccurred(QString::fromUtf8(e.what()));
        }
        // Fields are resolved after the catch, so a failed count still leaves the columns in place
        // with no rows under them.
        const QList<Field *> all = ds->fields();
        if (m_columns.isEmpty()) {
            fields = all;
            for (int i = 0; i < all.size(); ++i)
                positions.append(i);
        } else {
            for (const DatasetColumn &c : m_columns) {
                Field *f = ds->findField(c.fieldName);
                fields.append(f);
                positions.append(f ? int(all.indexOf(f)) : -1);
            }
        }
    } else if (!m_columns.isEmpty()) {
        // A closed dataset keeps one empty entry per configured column, so the headers stay
        // visible.
        fields = QList<Field *>(m_columns.size(), nullptr);
        positions = QList<int>(m_columns.size(), -1);
    }

    m_more = more;
    const int rows = count + (insertRow >= 0 ? 1 : 0);
    // A moved insert row needs a reset even at an equal row count, because the rows around it then
    // stand for other records.
    if (rows != rowCount() || fields != m_fields || insertRow != m_insertRow) {
        beginResetModel();
        m_recordCount = count;
        m_insertRow = insertRow;
        m_fields = fields;
        m_positions = positions;
        m_currentRow = current;
        endResetModel();
        // Sent even when the number is unchanged, since a reset makes the views drop their current
        // index and they must be placed again.
        emit currentRowChanged(m_currentRow);
        return;
    }
    if (rows > 0 && !m_fields.isEmpty())
        emit dataChanged(index(0, 0), index(rows - 1, int(m_fields.size()) - 1));
    if (current != m_currentRow) {
        m_currentRow = current;
        emit currentRowChanged(m_currentRow);
    }
}

void DatasetModel::fieldChanged(Field *field)
{
    if (m_currentRow < 0)
        return;
    // The loop runs to the end because the same field may be shown in more than one column.
    for (int c = 0; c < m_fields.size(); ++c) {
        if (m_fields[c] == field)
            emit dataChanged(index(m_currentRow, c), index(m_currentRow, c));
    }
}

// Rows below the insert row are one ahead of their records: with the new record in row 2, row 1 is
// record index 1 and row 3 is record index 2.
int DatasetModel::recordOfRow(int row) const
{
    return m_insertRow >= 0 && row > m_insertRow ? row - 1 : row;
}

QString DatasetModel::text(int row, int column) const
{
    Field *field = m_fields.value(column);
    Dataset *ds = m_link->dataset();
    if (!field || !ds)
        return {};
    try {
        if (row == m_currentRow)
            return field->asString();
        return field->toText(ds->recordValues(row + 1).value(m_positions.value(column)));
    } catch (const DatasetError &) {
        // A record that cannot be read shows empty; the dataset reports the failure to
        // whoever moves onto it.
        return {};
    }
}

} // namespace sw::store

/*
 * Keeps the current cell of a table view and the cursor of a dataset on the same row, in both
 * directions. A row change in the grid arrives in currentChanged(), which asks the model to move;
 * a move of the dataset arrives in followDataset(), which sets the current cell. m_following is
 * set during the second path so that it does not start the first one again. If the model refuses a
 * move, the grid goes back to the dataset's row.
 */
#include "store/dataset/ui/dbgrid.h"

#include "common/prompts.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"

#include <QKeyEvent>
#include <QTimer>

namespace sw::store {

DbGrid::DbGrid(Prompts &prompts, QWidget *parent)
    : QTableView(parent)
    , m_prompts(prompts)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void DbGrid::setDatasetModel(DatasetModel *model)
{
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    setModel(model);
    if (!model)
        return;
    // Selection and edit triggers are taken from the model once, so its source and read-only
    // setting should be in place before this call.
    const bool readOnly = model->isReadOnly();
    setSelectionBehavior(readOnly ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);
    connect(model, &DatasetModel::currentRowChanged, this, &DbGrid::followDataset);
    connect(model, &DatasetModel::errorOccurred, this, [this](const QString &message) { m_prompts.error(message); });
    followDataset();
}

void DbGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The base commits an open cell editor to the previous row first, while the
    // dataset still stands on it.
    QTableView::currentChanged(current, previous);
    // Nothing needs moving when the dataset led the change or when only the column changed within
    // the current row.
    if (m_following || !m_model || !current.isValid() || current.row() == m_model->currentRow())
        return;
    bool moved = false;
    try {
        moved = m_model->moveToRow(current.row());
    } catch (const DatasetError &e) {
        m_prompts.error(QString::fromUtf8(e.what()));
    }
    if (!moved) {
        followDataset();
        // A mouse press goes on to select the row it hit after this returns.
        QTimer::singleShot(0, this, &DbGrid::followDataset);
    }
}

QModelIndex DbGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Fetching first lets the base class see the final row count; with 512 of 2000 rows offered,
    // End would otherwise stop at row 511.
    if (action == MoveEnd && model() && model()->canFetchMore(QModelIndex()))
        model()->fetchMore(QModelIndex());
    return QTableView::moveCursor(action, modifiers);
}

void DbGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_model && m_model->dataset()) {
        const DatasetState state = m_model->dataset()->state();
        if (state == DatasetState::Edit || state == DatasetState::Insert) {
            m_model->cancelEdits();
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

bool DbGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // After a refused move the index may name a row the dataset does not stand on, and an editor
    // there would start another move.
    if (m_model && index.isValid() && index.row() != m_model->currentRow())
        return false;
    return QTableView::edit(index, trigger, event);
}

void DbGrid::followDataset()
{
    if (!m_model || !selectionModel())
        return;
    const int row = m_model->currentRow();
    m_following = true;
    if (row < 0) {
        selectionModel()->clear();
    } else {
        // Without a current cell the column is -1, which becomes the first column; otherwise the
        // user's column is kept.
        const QModelIndex at = m_model->index(row, qMax(0, currentIndex().column()));
        // The selection is tested as well, because the right cell can be current without being
        // selected.
        if (at != currentIndex() || !selectionModel()->isSelected(at)) {
            QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect;
            if (selectionBehavior() == QAbstractItemView::SelectRows)
                how |= QItemSelectionModel::Rows;
            selectionModel()->setCurrentIndex(at, how);
        }
        scrollTo(at);
    }
    m_following = false;
}

} // namespace sw::store

#pragma once

#include <QTableView>

namespace sw {
class Prompts;
}

namespace sw::store {

class DatasetModel;

// A grid on a DatasetModel whose current row is the dataset's current record: moving
// the grid's current cell to another row moves the dataset (posting a pending edit
// first), and a move of the dataset made elsewhere moves the grid. When the post is
// rejected silently the grid stays on the edited row, still in edit, with the typed
// values; engine errors (a key violation) are shown through the prompts and also keep
// the row. Escape with no cell editor open cancels the row's pending edit or insert
// (Escape inside a cell editor only drops what was typed into that cell). Editors
// open only on the dataset's current row. A read-only model gives a read-only grid
// that selects whole rows.
class DbGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DbGrid(Prompts &prompts, QWidget *parent = nullptr);

    // The grid does not take ownership.
    void setDatasetModel(DatasetModel *model);
    DatasetModel *datasetModel() const { return m_model; }

    using QTableView::edit;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The end of a view offered in part is its real end: the rest is fetched first.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    void followDataset();

    Prompts &m_prompts;
    DatasetModel *m_model = nullptr;
    bool m_following = false;
};

} // namespace sw::store

#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

namespace sw::store {
class DbGrid;
}

namespace sw::settings {

// A cell that cannot be typed into but has a button: the delegate paints the button at
// the cell's right edge, and a click on a cell of `column` in the grid's current row
// runs `press`.
class CellButtonDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CellButtonDelegate(store::DbGrid *grid, int column, std::function<void()> press);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_column;
};

// An editable cell with a drop-down list of choices (free text stays possible).
class ChoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ChoiceDelegate(const QStringList &choices, QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    QStringList choices() const { return m_choices; }

private:
    QStringList m_choices;
};

} // namespace sw::settings

/*
 * Provides two delegates for grid cells: one paints a button and runs a callback on a click, the
 * other edits through a combo box. The button is only drawn, so its press comes from the grid's
 * click signal, whereas the combo box is a real editor that the view creates, fills and reads
 * back.
 */
#include "settings/ui/gridcells.h"

#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>

namespace sw::settings {

namespace {

constexpr int kButtonWidth = 18;

} // namespace

CellButtonDelegate::CellButtonDelegate(store::DbGrid *grid, int column, std::function<void()> press)
    : QStyledItemDelegate(grid)
    , m_column(column)
{
    // The signal covers the whole cell, so a click beside the painted button counts as well.
    connect(grid, &QAbstractItemView::clicked, this, [grid, column, press](const QModelIndex &index) {
        // Only once the grid stands on the clicked row: a row that could not be left
        // (its post was refused) keeps the question from being asked about another one.
        if (index.column() == column && grid->datasetModel()
            && grid->datasetModel()->currentRow() == index.row())
            press();
    });
}

void CellButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem textOption = option;
    // Keeps the text clear of the button. With the cell's right edge at 99, text ends at 81 and
    // the button covers 82 to 97. The text is narrowed before the column check, so this applies to
    // other columns painted by this delegate too.
    textOption.rect.setRight(option.rect.right() - kButtonWidth);
    QStyledItemDelegate::paint(painter, textOption, index);
    if (index.column() != m_column)
        return;
    QStyleOptionButton button;
    button.rect = QRect(option.rect.right() - kButtonWidth + 1, option.rect.top() + 1, kButtonWidth - 2,
                        option.rect.height() - 2);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget *widget = option.widget;
    // Without a widget in the option, the application's style draws the button.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

ChoiceDelegate::ChoiceDelegate(const QStringList &choices, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_choices(choices)
{
}

QWidget *ChoiceDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->addItems(m_choices);
    return combo;
}

void ChoiceDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast relies on createEditor() having made a combo box. As that is editable, a value
    // outside the choices is shown too.
    static_cast<QComboBox *>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
}

void ChoiceDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Stores the text rather than the list index, so typed values are saved like chosen ones.
    model->setData(index, static_cast<QComboBox *>(editor)->currentText(), Qt::EditRole);
}

} // namespace sw::settings

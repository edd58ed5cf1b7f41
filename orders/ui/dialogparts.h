#pragma once

#include <QString>

#include <exception>
#include <functional>

class QDialog;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace sw {
class Prompts;
}
namespace sw::store {
class DataSource;
class DbGrid;
class DbNavigator;
}

namespace sw::orders {

// The parts the order dialogs share.

// A push button with an object name; "&OK" is the default button.
QPushButton *dialogButton(const QString &caption, const QString &objectName, QWidget *parent);
// The standard "&OK", "&Cancel", "&Help" row at the bottom right (Help opens `topic`).
// OK and Cancel are left unconnected for the dialog.
struct OkCancelHelp
{
    QPushButton *ok;
    QPushButton *cancel;
    QPushButton *help;
};
OkCancelHelp addOkCancelHelp(QDialog &dialog, QVBoxLayout &layout, Prompts &prompts, int topic);

// An explanatory text at the top of a dialog.
QLabel *introText(const QString &text, QWidget *parent);

// A caption and a read-only label bound to a field of the current order, as one row.
QLabel *addFieldRow(QGridLayout &grid, int row, const QString &caption, store::DataSource *source,
                    const QString &field, QWidget *parent);

// A navigator (all buttons) and an editable grid over the current order's rows of a
// detail table. `columns` pairs titles with fields.
struct DetailGrid
{
    store::DbNavigator *navigator;
    store::DbGrid *grid;
};
DetailGrid addDetailGrid(QVBoxLayout &layout, Prompts &prompts, store::DataSource *source,
                         const QList<QPair<QString, QString>> &columns, QWidget *parent);
// The notes grid on InvoiceNotes: "Date" IDATE and the note column under `noteTitle`.
DetailGrid addNotesGrid(QVBoxLayout &layout, Prompts &prompts, store::DataSource *source, QWidget *parent,
                        const QString &noteTitle = QStringLiteral("Order Notes"));

// The columns of the shipping log grid (Shipping Log and Shipping Wizard).
QList<QPair<QString, QString>> shippingLogColumns();

// Runs a step of a command; an error of the data layer is shown in the standard error
// box. True when the step ran to its end.
bool guarded(Prompts &prompts, const std::function<void()> &step);

} // namespace sw::orders

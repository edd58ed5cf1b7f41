/*
 * Builds the widgets that the order dialogs have in common and gives data-layer steps one way to
 * report failure. The add functions create their widgets under the caller's dialog or parent,
 * place them in the caller's layout and return pointers for further wiring. Field rows and detail
 * grids take their data from the DataSource passed in. Prompts are captured by reference in signal
 * handlers, so they must outlive the dialogs.
 */
#include "orders/ui/dialogparts.h"

#include "common/prompts.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/dbnavigator.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>


namespace sw::orders {

QPushButton *dialogButton(const QString &caption, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    // Qt turns autoDefault on for push buttons inside a dialog; with it off, a focused button does
    // not take Enter over from the default one.
    button->setAutoDefault(false);
    return button;
}

OkCancelHelp addOkCancelHelp(QDialog &dialog, QVBoxLayout &layout, Prompts &prompts, int topic)
{
    // The initialisers follow the member order of OkCancelHelp; reordering the struct without this
    // list would swap the buttons' roles.
    OkCancelHelp b{dialogButton(QStringLiteral("&OK"), QStringLiteral("OKBtn"), &dialog),
                   dialogButton(QStringLiteral("&Cancel"), QStringLiteral("CancelBtn"), &dialog),
                   dialogButton(QStringLiteral("&Help"), QStringLiteral("HelpBtn"), &dialog)};
    b.ok->setDefault(true);
    QObject::connect(b.help, &QPushButton::clicked, &dialog, [&prompts, topic] { prompts.showHelp(topic); });
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(b.ok);
    row->addWidget(b.cancel);
    row->addWidget(b.help);
    layout.addLayout(row);
    return b;
}

QLabel *introText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("IntroText"));
    // Without this QLabel guesses the format, and a text that looks like HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *addFieldRow(QGridLayout &grid, int row, const QString &caption, store::DataSource *source,
                    const QString &field, QWidget *parent)
{
    auto *value = new QLabel(parent);
    // Field TOTAL gives the object name "TOTALLabel".
    value->setObjectName(field + QStringLiteral("Label"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    new store::FieldBinding(value, source, field);
    grid.addWidget(new QLabel(caption, parent), row, 0);
    grid.addWidget(value, row, 1);
    return value;
}

DetailGrid addDetailGrid(QVBoxLayout &layout, Prompts &prompts, store::DataSource *source,
                         const QList<QPair<QString, QString>> &columns, QWidget *parent)
{
    auto *navigator = new store::DbNavigator(prompts, parent);
    navigator->setObjectName(QStringLiteral("DBNavigator1"));
    navigator->setDataSource(source);
    auto *model = new store::DatasetModel(parent);
    model->setDataSource(source);
    QList<store::DatasetColumn> cols;
    for (const auto &[title, field] : columns)
        cols.append(store::DatasetColumn(field, title));
    model->setColumns(cols);
    auto *grid = new store::DbGrid(prompts, parent);
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setDatasetModel(model);
    // Each column at least as wide as its title, so a long title ("Shipping Comments")
    // is shown whole rather than cut at both ends.
    QHeaderView *header = grid->horizontalHeader();
    // Runs after the model is set, since the header has no sections before that. A section of 100
    // with a hint of 130 grows to 130; one of 200 stays.
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, qMax(header->sectionSize(i), header->sectionSizeHint(i)));
    header->setStretchLastSection(true);
    QObject::connect(model, &store::DatasetModel::errorOccurred, parent,
                     [&prompts](const QString &message) { prompts.notice(message); });
    layout.addWidget(navigator);
    layout.addWidget(grid, 1);
    return {navigator, grid};
}

DetailGrid addNotesGrid(QVBoxLayout &layout, Prompts &prompts, store::DataSource *source, QWidget *parent,
                        const QString &noteTitle)
{
    DetailGrid parts = addDetailGrid(
        layout, prompts, source, {{QStringLiteral("Date"), QStringLiteral("IDATE")}, {noteTitle, QStringLiteral("NOTE")}},
        parent);
    // Column 0 is the date; this replaces the width addDetailGrid worked out, and the stretched
    // last section gives the note the rest.
    parts.grid->setColumnWidth(0, 90);
    return parts;
}

bool guarded(Prompts &prompts, const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        // Only the message is shown; whatever the step changed before it threw stays changed.
        // Exceptions not derived from std::exception pass through to the caller.
        prompts.error(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace sw::orders

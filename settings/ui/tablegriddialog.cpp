/*
 * Wires one table to one dialog: a single data source feeds both the navigator and the grid's
 * model, so moving or editing in either works on the same rows.
 */
#include "settings/ui/tablegriddialog.h"

#include "common/prompts.h"
#include "settings/tablesettings.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/dbgrid.h"

#include <QHeaderView>

namespace sw::settings {

TableGridDialog::TableGridDialog(Prompts &prompts, store::Table &table, store::DataSource *source,
                                 const QList<store::DatasetColumn> &columns, AfterClose afterClose, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_table(table)
    , m_afterClose(afterClose)
{
    // A table that is already open is left as it is. When opening fails the error is shown and
    // construction goes on, so the dialog still comes up.
    try {
        if (!table.isActive())
            table.open();
    } catch (const store::DatasetError &error) {
        prompts.error(QString::fromUtf8(error.what()));
    }

    m_model = new store::DatasetModel(this);
    m_model->setColumns(columns);
    m_model->setDataSource(source);
    connect(m_model, &store::DatasetModel::errorOccurred, this,
            [this](const QString &message) { m_prompts.error(message); });

    m_navigator = new store::DbNavigator(prompts, this);
    m_navigator->setObjectName(QStringLiteral("DBNavigator1"));
    m_navigator->setDataSource(source);

    m_grid = new store::DbGrid(prompts, this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setDatasetModel(m_model);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
}

void TableGridDialog::done(int result)
{
    // accept(), reject() and the window's close button all arrive here, so returning before
    // QDialog::done() is what keeps the dialog on screen, with the table still open.
    if (!postPendingRow(m_table, m_prompts))
        return;
    if (m_afterClose == AfterClose::CloseTable)
        m_table.close();
    QDialog::done(result);
}

} // namespace sw::settings

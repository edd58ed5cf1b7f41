#pragma once

#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbnavigator.h"

#include <QDialog>
#include <QList>

namespace sw {
class Prompts;
namespace store {
class DataSource;
class DbGrid;
class Table;
}
}

namespace sw::settings {

// What the settings dialogs built on one table of the data module share: a record
// navigator and an editable grid over the table, opened when the dialog is made. Closing
// the dialog by any means first posts a row still in edit or insert (the record rules
// apply); when that is refused the dialog stays open on the row. Then the table is
// closed, unless the dialog keeps it open. Engine errors are shown through the prompts.
class TableGridDialog : public QDialog
{
    Q_OBJECT
public:
    store::DbGrid *grid() const { return m_grid; }
    store::DbNavigator *navigator() const { return m_navigator; }
    store::DatasetModel *model() const { return m_model; }

    void done(int result) override;

protected:
    enum class AfterClose { CloseTable, KeepOpen };

    TableGridDialog(Prompts &prompts, store::Table &table, store::DataSource *source,
                    const QList<store::DatasetColumn> &columns, AfterClose afterClose, QWidget *parent);

    Prompts &prompts() { return m_prompts; }
    store::Table &table() { return m_table; }

private:
    Prompts &m_prompts;
    store::Table &m_table;
    AfterClose m_afterClose;
    store::DatasetModel *m_model;
    store::DbGrid *m_grid;
    store::DbNavigator *m_navigator;
};

} // namespace sw::settings

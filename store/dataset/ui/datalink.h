#pragma once

#include "store/dataset/dataset.h"

#include <QObject>
#include <QPointer>

namespace sw::store {

// What a data-aware control needs from its data source: the dataset the source shows
// right now and one place to hear about it. A DataSource announces no change of its
// dataset, so the link checks on every event of the source and rewires itself when
// the window pointed the source at another dataset. Reading a dataset or a source
// that has been destroyed is safe: both are held by QPointer.
class DataLink : public QObject
{
    Q_OBJECT
public:
    explicit DataLink(QObject *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    // The source's dataset (nullptr when none). When the window swapped it, the link
    // rewires at once and announces recordsChanged from the event loop.
    Dataset *dataset();

    bool active();
    DatasetState state();
    bool editing();
    // A dataset no window may change (a query's result set).
    static bool readOnlyDataset(const Dataset *dataset);

signals:
    // The source's data change (field == nullptr: another record, or the set changed).
    void dataChange(sw::store::Field *field);
    void stateChange(sw::store::DatasetState state);
    // The records shown may differ as a whole: opened, closed, posted, deleted, or the
    // source now shows another dataset.
    void recordsChanged();

private:
    void rewire(bool announce);

    QPointer<DataSource> m_source;
    QPointer<Dataset> m_dataset;
    QMetaObject::Connection m_connections[4];
};

} // namespace sw::store

/*
 * Joins the signals of a data source and of the dataset behind it into one set that a control can
 * listen to. The source's own signals are passed on, while opening, closing, posting and deleting
 * in the dataset become recordsChanged. The state queries go through dataset(), which compares the
 * source's dataset with the remembered one, so a swap is noticed on the next query or source
 * signal.
 */
#include "store/dataset/ui/datalink.h"

namespace sw::store {

DataLink::DataLink(QObject *parent)
    : QObject(parent)
{
}

void DataLink::setDataSource(DataSource *source)
{
    if (m_source == source)
        return;
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (source) {
        connect(source, &DataSource::dataChange, this, [this](Field *field) {
            // Rewiring before the signal goes on means listeners hear recordsChanged first and
            // already read the new dataset when this signal reaches them.
            if (m_source && m_source->dataset() != m_dataset)
                rewire(true);
            emit dataChange(field);
        });
        connect(source, &DataSource::stateChange, this, [this](DatasetState state) {
            if (m_source && m_source->dataset() != m_dataset)
                rewire(true);
            emit stateChange(state);
        });
    }
    rewire(true);
}

Dataset *DataLink::dataset()
{
    // A caller may be in the middle of painting, so the news of a swapped dataset is
    // delivered later rather than from inside this getter.
    if ((m_source ? m_source->dataset() : nullptr) != m_dataset) {
        // This updates m_dataset at once, so further calls during the same painting find no
        // difference and queue no second signal.
        rewire(false);
        QMetaObject::invokeMethod(this, &DataLink::recordsChanged, Qt::QueuedConnection);
    }
    return m_dataset;
}

bool DataLink::active()
{
    Dataset *ds = dataset();
    return ds && ds->isActive();
}

DatasetState DataLink::state()
{
    Dataset *ds = dataset();
    return ds ? ds->state() : DatasetState::Inactive;
}

bool DataLink::editing()
{
    const DatasetState s = state();
    return s == DatasetState::Edit || s == DatasetState::Insert;
}

bool DataLink::readOnlyDataset(const Dataset *dataset)
{
    return qobject_cast<const Query *>(dataset) != nullptr;
}

void DataLink::rewire(bool announce)
{
    for (QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_dataset = m_source ? m_source->dataset() : nullptr;
    if (Dataset *ds = m_dataset) {
        m_connections[0] = connect(ds, &Dataset::afterOpen, this, &DataLink::recordsChanged);
        m_connections[1] = connect(ds, &Dataset::afterClose, this, &DataLink::recordsChanged);
        m_connections[2] = connect(ds, &Dataset::afterPost, this, &DataLink::recordsChanged);
        m_connections[3] = connect(ds, &Dataset::afterDelete, this, &DataLink::recordsChanged);
    }
    if (announce)
        emit recordsChanged();
}

} // namespace sw::store

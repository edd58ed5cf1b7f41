/*
 * Keeps enabler callbacks under button captions and, when a caption is switched, calls those
 * registered for it in the order they were added; ids count up and are not reused.
 */
#include "store/datamodule/viewbuttons.h"

namespace sw::store {

ViewButtons::ViewButtons(QObject *parent) : QObject(parent) {}

ViewButtons::~ViewButtons() = default;

int ViewButtons::add(const QString &caption, Enabler enabler)
{
    const int id = m_nextId++;
    m_entries.push_back({id, caption, std::move(enabler)});
    return id;
}

int ViewButtons::add(const QString &caption, QObject *context, Enabler enabler)
{
    const int id = add(caption, std::move(enabler));
    // The registry is the receiver of this connection, so the connection ends with whichever of
    // the two is destroyed first.
    if (context)
        connect(context, &QObject::destroyed, this, [this, id] { remove(id); });
    return id;
}

void ViewButtons::remove(int id)
{
    std::erase_if(m_entries, [id](const Entry &e) { return e.id == id; });
}

void ViewButtons::setEnabled(const QString &caption, bool enabled) const
{
    // An enabler may register or remove buttons; walk a copy.
    const std::vector<Entry> entries = m_entries;
    for (const Entry &e : entries) {
        if (e.caption == caption && e.enabler)
            e.enabler(enabled);
    }
}

} // namespace sw::store

/*
 * Tracks the open Database of each folder in one process-wide table, guarded by a single mutex.
 * databaseFor() hands out the live object or builds one, while the table keeps only weak pointers
 * and so never prolongs a Database's life. Release is cooperative: releaseDatabase() calls the
 * registered handlers, then checks whether another holder still keeps the object alive. Lookups go
 * through canonicalFolder(), so different spellings of one path meet at the same entry.
 */
#include "store/dataset/session.h"

#include "store/dataset/dataset.h"
#include "store/paradox/database.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <vector>

namespace sw::store {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<QString, std::weak_ptr<pdx::Database>> databases;
    std::vector<std::pair<int, std::function<void(const QString &)>>> releaseHandlers;
    int nextHandlerId = 1;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

QString canonicalFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // Qt returns an empty canonical path when the folder does not exist; the cleaned absolute path
    // then still gives a usable key, which databaseFor() needs for its error message.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

std::shared_ptr<pdx::Database> databaseFor(const QString &folder) { return databaseFor(folder, pdx::DatabaseOptions{}); }

std::shared_ptr<pdx::Database> databaseFor(const QString &folder, const pdx::DatabaseOptions &options)
{
    if (folder.isEmpty())
        throw DatasetError("No data folder is set.");
    const QString key = canonicalFolder(folder);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // The subscript may insert an empty weak pointer. Such an entry, like an expired one, counts
    // as closed and is overwritten by the next successful open.
    if (auto existing = r.databases[key].lock())
        return existing;
    if (!QFileInfo(key).isDir())
        throw DatasetError(QStringLiteral("The data folder %1 does not exist.").arg(QDir::toNativeSeparators(key)).toStdString());
    try {
        // Built with the mutex still held, so two threads cannot both open the same folder.
        auto db = std::make_shared<pdx::Database>(std::filesystem::path(key.toStdString()), options);
        r.databases[key] = db;
        return db;
    } catch (const std::exception &e) {
        throw DatasetError(QStringLiteral("The data folder %1 cannot be opened: %2")
                               .arg(QDir::toNativeSeparators(key), QString::fromStdString(e.what()))
                               .toStdString());
    }
}

bool isDatabaseOpen(const QString &folder)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.databases.find(canonicalFolder(folder));
    return it != r.databases.end() && !it->second.expired();
}

int addReleaseHandler(std::function<void(const QString &)> handler)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.nextHandlerId++;
    r.releaseHandlers.emplace_back(id, std::move(handler));
    return id;
}

void removeReleaseHandler(int id)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.releaseHandlers, [id](const auto &h) { return h.first == id; });
}

bool releaseDatabase(const QString &folder)
{
    const QString key = canonicalFolder(folder);
    std::vector<std::function<void(const QString &)>> handlers;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        // Copied so that a handler may add or remove handlers without disturbing the loop below.
        for (const auto &h : r.releaseHandlers)
            handlers.push_back(h.second);
    }
    // Handlers run unlocked: dropping a Database may re-enter the registry.
    for (const auto &h : handlers)
        h(key);
    return !isDatabaseOpen(key);
}

} // namespace sw::store

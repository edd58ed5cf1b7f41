#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace sw::pdx {
class Database;
struct DatabaseOptions;
}

namespace sw::store {

// The engine allows one Database per folder per process (it locks the folder), so
// every dataset and the SQL engine share it through this registry. The registry holds
// it weakly: the folder is released when the last holder lets go.

// The open Database of the folder, opening it when none is. Folders are compared by
// their canonical path. Raises DatasetError naming the folder when it cannot be opened
// (missing, locked by another process, unreadable).
std::shared_ptr<pdx::Database> databaseFor(const QString &folder);
// The same, opening it with these options when none is open (for example read-only, so
// nothing in the folder is ever written); an open Database is returned as it is.
std::shared_ptr<pdx::Database> databaseFor(const QString &folder, const pdx::DatabaseOptions &options);

// Whether a Database of the folder is open in this process.
bool isDatabaseOpen(const QString &folder);

// Holders that keep a Database beyond one dataset's open period (the SQL engine's
// connections) register here; releaseDatabase() asks them to drop it. Returns an id
// for removeReleaseHandler().
int addReleaseHandler(std::function<void(const QString &canonicalFolder)> handler);
void removeReleaseHandler(int id);

// Asks every release handler to drop the folder's Database (closing the datasets is
// their owner's business, e.g. the data module closing its tables). Returns true when
// the folder is free afterwards.
bool releaseDatabase(const QString &folder);

// The key databaseFor() files a folder under.
QString canonicalFolder(const QString &folder);

} // namespace sw::store

#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace sw::repair {

// The copy of the whole data folder the repair run makes before it changes anything.
//
//  1. Check the room: the folder's size plus a margin must be free where the copy goes.
//  2. Copy every file and subfolder to "<parent>/data-backup-YYYYMMDD-HHMMSS" (a
//     number is appended when that name is taken), flushing each file.
//  3. Check the copy: every file is read back and compared with its original byte for
//     byte, and the header of every table (.DB) of the copy can be read.
//  4. Keep the five newest dated backups beside it; older ones are removed.
//
// A failure at any step removes the partial copy and leaves the data folder untouched.
struct BackupResult {
    bool ok = false;
    QString folder;     // the backup, when ok
    QString error;      // why it failed: one sentence for a person
    int files = 0;      // files copied and checked
    qint64 bytes = 0;
};

inline constexpr int kBackupsKept = 5;
inline constexpr char kBackupPrefix[] = "data-backup-";

// `parent` empty: the folder that holds the data folder. `tick`, when given, is called
// after every megabyte copied or compared (the window lets its events run there).
BackupResult backupDataFolder(const QString &dataFolder, const QDateTime &now, const QString &parent = QString(),
                              const std::function<void()> &tick = {});

// Bytes free for this user on the file system holding `folder`, asked of the folder
// itself (a chroot or container may not list its file system among the mounts);
// nullopt when the folder cannot be asked.
std::optional<qint64> freeBytesAt(const QString &folder);

} // namespace sw::repair

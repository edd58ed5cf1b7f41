/*
 * Copies a data folder into a dated folder and then compares the copy with the original.
 * backupDataFolder lists the files once, and that one list drives the size sum, the copying and
 * the comparison. Copying finishes for the whole list before comparing starts, and old backups are
 * pruned after the last comparison has passed. Failures come back as text in the result; once the
 * target folder has been created, a failed copy or check also removes it.
 */
#include "repair/databackup.h"

#include "repair/repairtexts.h"
#include "repair/tbdeutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

#include <sys/statvfs.h>
#include <unistd.h>

namespace sw::repair {

namespace {

// Room asked beyond the folder's own size: file system blocks and the report.
constexpr qint64 kSpareBytes = 16 << 20;
// Files are copied and compared in pieces of this size; the caller's tick runs after each.
constexpr qint64 kPiece = 1 << 20;

// Paths are relative to the folder, so one list can be resolved against both the source and the
// target. Sorting makes the order of work, and so the first error reported, the same from run to
// run.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Whether the copy holds exactly the original's bytes, read back from the disk.
bool sameBytes(const QString &original, const QString &copy, const std::function<void()> &tick)
{
    QFile a(original);
    QFile b(copy);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    for (;;) {
        const QByteArray x = a.read(kPiece);
        const QByteArray y = b.read(kPiece);
        // A failed read also returns an empty array. Without the error checks, two failed reads
        // would look like the end of two equal files.
        if (x != y || a.error() != QFileDevice::NoError || b.error() != QFileDevice::NoError)
            return false;
        // x and y are equal here, so one empty piece means both files have ended. Two empty files
        // match on the first pass.
        if (x.isEmpty())
            return true;
        if (tick)
            tick();
    }
}

// Sets *error only when it returns false. A file written in part stays behind; backupDataFolder
// removes it with the whole target folder.
bool copyFile(const QString &from, const QString &to, QString *error, const std::function<void()> &tick)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QDir::toNativeSeparators(from) + QStringLiteral(" cannot be read: ") + in.errorString();
        return false;
    }
    // NewOnly makes the open fail when the file already exists, so a copy cannot overwrite
    // anything.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QDir::toNativeSeparators(to) + QStringLiteral(" cannot be written: ") + out.errorString();
        return false;
    }
    QByteArray buffer;
    while (!(buffer = in.read(kPiece)).isEmpty()) {
        if (out.write(buffer) != buffer.size()) {
            *error = QDir::toNativeSeparators(to) + QStringLiteral(" cannot be written: ") + out.errorString();
            return false;
        }
        if (tick)
            tick();
    }
    // The loop above ends on a read error just as it does at the end of the file, so the error is
    // asked for here. flush() must come before fsync(), which knows nothing of bytes still in Qt's
    // buffer.
    if (in.error() != QFileDevice::NoError || !out.flush() || ::fsync(out.handle()) != 0) {
        *error = QDir::toNativeSeparators(to) + QStringLiteral(" cannot be written completely.");
        return false;
    }
    return true;
}

void pruneOldBackups(const QString &parent)
{
    QDir dir(parent);
    QStringList backups = dir.entryList({QString::fromLatin1(kBackupPrefix) + QStringLiteral("*")},
                                        QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Only folders this run names: prefix, 8 digits, dash, 6 digits, maybe "-n".
    static const QRegularExpression pattern(QStringLiteral("^data-backup-\\d{8}-\\d{6}(-\\d+)?$"));
    backups.erase(std::remove_if(backups.begin(), backups.end(),
                                 [](const QString &n) { return !pattern.match(n).hasMatch(); }),
                  backups.end());
    // Oldest first: by the time in the name, then by the number a taken name got.
    auto order = [](const QString &name) {
        // sizeof counts the closing zero, so the prefix is 13 - 1 = 12 characters and the stamp
        // ends at 12 + 15 = 27. "data-backup-20300102-030405-10" gives the number 10; a name
        // without a number gives 0 and sorts first. Sorting by plain text would put "-10" before
        // "-2".
        const qsizetype stampEnd = qsizetype(sizeof(kBackupPrefix)) - 1 + 15;
        return std::make_pair(name.left(stampEnd), name.mid(stampEnd + 1).toInt());
    };
    std::sort(backups.begin(), backups.end(), [&](const QString &a, const QString &b) { return order(a) < order(b); });
    // The backup just made is in this list too. With seven names the two oldest go; a folder that
    // cannot be removed still leaves the list, so the loop ends.
    while (backups.size() > kBackupsKept)
        QDir(dir.filePath(backups.takeFirst())).removeRecursively();
}

} // namespace

std::optional<qint64> freeBytesAt(const QString &folder)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return std::nullopt;
    // f_bavail counts blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes. Both are widened before multiplying.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

BackupResult backupDataFolder(const QString &dataFolder, const QDateTime &now, const QString &parentFolder,
                              const std::function<void()> &tick)
{
    BackupResult result;
    // cleanPath drops a trailing slash. With "/srv/data/" left as it is, absolutePath() below
    // would give the data folder itself and the backup would land inside it.
    const QString source = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    const QString parent = parentFolder.isEmpty() ? QFileInfo(source).absolutePath() : parentFolder;
    const QStringList files = filesUnder(source);

    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(QDir(source).filePath(f)).size();
    const std::optional<qint64> free = QFileInfo(parent).isDir() ? freeBytesAt(parent) : std::nullopt;
    if (!free) {
        result.error = QDir::toNativeSeparators(parent) + QStringLiteral(" is not a folder the backup can go to.");
        return result;
    }
    // A folder of 100 MB needs 116 MB free. The message shifts by 20 bits to get megabytes,
    // rounded down.
    if (*free < total + kSpareBytes) {
        result.error = QString::fromLatin1(kNoRoom) + QStringLiteral(" (%1 MB needed, %2 MB free on %3).")
                           .arg((total + kSpareBytes) >> 20).arg(*free >> 20)
                           .arg(QDir::toNativeSeparators(parent));
        return result;
    }

    const QString stamp = QString::fromLatin1(kBackupPrefix) + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QDir(parent).filePath(stamp);
    // A second backup within the same second gets "-2", a third "-3"; pruneOldBackups reads that
    // number back for its order.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(parent).filePath(stamp + QStringLiteral("-%1").arg(n));
    if (!QDir().mkpath(target)) {
        result.error = QDir::toNativeSeparators(target) + QStringLiteral(" cannot be created.");
        return result;
    }
    auto failed = [&](const QString &error) {
        QDir(target).removeRecursively();
        result.error = error;
        return result;
    };

    for (const QString &f : files) {
        const QString to = QDir(target).filePath(f);
        QString error;
        // An empty error means mkpath failed and copyFile was not reached, which decides the
        // message below.
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !copyFile(QDir(source).filePath(f), to, &error, tick))
            return failed(error.isEmpty() ? QDir::toNativeSeparators(to) + QStringLiteral(" cannot be created.")
                                          : error);
    }

    for (const QString &f : files) {
        const QString from = QDir(source).filePath(f);
        const QString to = QDir(target).filePath(f);
        if (!sameBytes(from, to, tick))
            return failed(QDir::toNativeSeparators(to) + QStringLiteral(" does not match the original."));
        // Paths in the list are relative, so a slash marks a file in a subfolder; those are
        // compared byte for byte but get no header check.
        if (QFileInfo(f).suffix().compare(QLatin1String("DB"), Qt::CaseInsensitive) == 0
            && !f.contains(QLatin1Char('/'))) {
            try {
                headerFieldNames(to);
            } catch (const std::exception &e) {
                // The original's header is as damaged: the copy is faithful all the same.
                bool originalReadable = true;
                try {
                    headerFieldNames(from);
                } catch (const std::exception &) {
                    originalReadable = false;
                }
                if (originalReadable)
                    return failed(QString::fromStdString(e.what()));
            }
        }
        ++result.files;
        result.bytes += QFileInfo(to).size();
    }

    // Pruning waits until the new copy has passed, so a failed backup does not cost an older one.
    pruneOldBackups(parent);
    result.ok = true;
    result.folder = target;
    return result;
}

} // namespace sw::repair

/*
 * Finds out whether a retrieval can be stored, by trying folders and tables instead of assuming.
 * Folders are probed first, and the tables are opened only if every folder passed. Each check
 * returns an empty string for success or one sentence to show, and the sentences are collected
 * into a list. The disk room check is separate because it needs the size of the reply, and the
 * tightening of folder permissions reports nothing back.
 */
#include "sync/storagecheck.h"

#include "store/dataset/session.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/columns.h"
#include "store/schema/tabledefs.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <unistd.h>

namespace sw::sync {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString folderProblem(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("The folder %1 does not exist.").arg(native(folder));
    if (!info.isDir())
        return QStringLiteral("%1 is not a folder.").arg(native(folder));
    // Permission bits do not tell whether the folder is on a read-only disk, nor hold for
    // the super-user: a file is created and removed instead.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".sw-write-check-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("Nothing can be written in the folder %1 (%2). Make it writable for this user.")
            .arg(native(folder), probe.errorString());
    return {};
}

void restrictToOwner(const QString &folder)
{
    const QFileInfo info(folder);
    // Only the owner may change a folder's mode, apart from the super-user, so folders of another
    // user are skipped. A missing folder fails isDir() and is skipped too.
    if (!info.isDir() || info.ownerId() != ::geteuid())
        return;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Clears just the group and other bits and keeps the owner's: 0755 becomes 0700. A folder
    // already at 0700 is not touched.
    if (info.permissions() & others)
        QFile::setPermissions(folder, info.permissions() & ~others);
}

QString tableProblem(pdx::Database &db, const char *tableName)
{
    // Null for a table without a standard definition; the column and index checks are then
    // skipped, leaving only the open and writable tests.
    const StandardTable *standard = findStandardTable(tableName);
    try {
        const std::shared_ptr<pdx::Table> table = db.open(tableName);
        if (!table->writable())
            return QStringLiteral("The table %1 cannot be written. Repair it with the database repair utility.")
                .arg(QString::fromLatin1(tableName));
        if (standard) {
            for (const pdx::FieldDef &f : standard->definition.fields)
                if (table->fieldIndex(f.name) < 0)
                    return QStringLiteral("The table %1 has no column %2. Repair it with the database repair utility.")
                        .arg(QString::fromLatin1(tableName), QString::fromStdString(f.name));
            // Indexes are compared by number, not by name: a definition with one primary and two
            // secondary indexes needs at least two usable ones in the table.
            std::size_t secondary = 0;
            for (const pdx::IndexDef &index : standard->definition.indexes)
                secondary += index.primary ? 0 : 1;
            std::size_t found = 0;
            for (const pdx::IndexInfo &index : table->indexes())
                found += index.usable ? 1 : 0;
            if (found < secondary)
                return QStringLiteral("An index of the table %1 is missing. Repair it with the database repair utility.")
                    .arg(QString::fromLatin1(tableName));
        }
    } catch (const std::exception &error) {
        // Turning the exception into a sentence here lets the caller go on to the remaining
        // tables, so one damaged table does not hide the problems of the others.
        return QStringLiteral("The table %1 cannot be opened: %2. Repair it with the database repair utility.")
            .arg(QString::fromLatin1(tableName), QString::fromUtf8(error.what()));
    }
    return {};
}

} // namespace

QStringList storageProblems(const QString &programFolder, const QString &dataFolder)
{
    QStringList problems;
    for (const QString &folder : {programFolder, dataFolder, QDir(dataFolder).filePath(QStringLiteral("html"))}) {
        const QString problem = folderProblem(folder);
        if (!problem.isEmpty())
            problems << problem;
    }
    // Opening the database in a folder that just failed would only add follow-on errors, so the
    // folder problems are returned alone.
    if (!problems.isEmpty())
        return problems;
    try {
        const std::shared_ptr<pdx::Database> db = store::databaseFor(dataFolder);
        for (const char *table : {schema::kOrdersTable, schema::kCustomersTable, schema::kInvoiceNotesTable,
                                  schema::kInvoiceResultTable}) {
            const QString problem = tableProblem(*db, table);
            if (!problem.isEmpty())
                problems << problem;
        }
    } catch (const std::exception &error) {
        problems << QString::fromUtf8(error.what());
    }
    return problems;
}

QString roomProblem(qint64 available, qint64 replyBytes, const QString &folder)
{
    const qint64 needed = 2 * replyBytes;
    // A negative `available` means the free space is unknown, which does not block the retrieval.
    // Exactly the needed amount is enough.
    if (available < 0 || available >= needed)
        return {};
    // Both figures are rounded up to whole units of 1,048,576 bytes. A reply of 3,000,000 bytes
    // needs 6,000,000, shown as 6 MB; 5,000,000 free bytes are shown as 5 MB.
    return QStringLiteral("The disk of %1 has %2 MB free; storing this retrieval needs %3 MB. Free some space.")
        .arg(native(folder))
        .arg((available + (1 << 20) - 1) >> 20)
        .arg((needed + (1 << 20) - 1) >> 20);
}

QString roomProblem(const QString &folder, qint64 replyBytes)
{
    const QStorageInfo storage(folder);
    return roomProblem(storage.isValid() ? storage.bytesAvailable() : -1, replyBytes, folder);
}

void restrictDataFolders(const QString &dataFolder)
{
    restrictToOwner(dataFolder);
    restrictToOwner(QDir(dataFolder).filePath(QStringLiteral("html")));
}

} // namespace sw::sync

/*
 * Takes the single-instance lock and settles which folder the program works in. The folder is
 * resolved on the first call to programFolder() or dataFolder() and then remembered, so creating
 * and seeding the user's folder happens at that call, not at construction. acquire() needs no
 * folder and can run before either of them.
 */
#include "common/programstart.h"

#include "common/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace sw {

ProgramStart::ProgramStart(const QString &programFolder)
    : m_programFolder(programFolder)
    , m_lock(QString::fromLatin1(kLockName))
{
}

QString ProgramStart::programFolder() const
{
    // A folder given to the constructor is used as it stands, with no installed check and no
    // seeding.
    if (m_programFolder.isEmpty())
        m_programFolder = resolveProgramFolder(QCoreApplication::applicationDirPath());
    return m_programFolder;
}

namespace {

// <prefix>/share/shopwarden for a program in <prefix>/bin.
QString shareFolderFor(const QString &executableFolder)
{
    // The ".." is folded in the text, without following links: /usr/bin gives
    // /usr/share/shopwarden.
    return QDir::cleanPath(executableFolder + QLatin1String("/../share/shopwarden"));
}

bool makeOwnerOnlyFolder(const QString &path)
{
    // mkpath() also succeeds for a folder that exists, so an older folder with wider permissions
    // is tightened too.
    if (!QDir().mkpath(path))
        return false;
    // Orders, card numbers and shopper passwords live below it: nobody else reads it,
    // whatever the umask.
    return ::chmod(QFile::encodeName(path).constData(), S_IRWXU) == 0;
}

// Copies the installation's read-only files (the empty invoice page, …) the user's folder
// lacks; a file the merchant changed or removed on purpose is not put back unless missing.
void seedFrom(const QString &seedFolder, const QString &target)
{
    QDirIterator it(seedFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The path below the seed folder is kept: data/html/a.htm lands in data/html of the
        // target.
        const QString relative = QDir(seedFolder).relativeFilePath(source);
        const QString destination = QDir(target).filePath(relative);
        if (QFileInfo::exists(destination))
            continue;
        QDir().mkpath(QFileInfo(destination).absolutePath());
        // QFile::copy() carries the source's permissions over; without this step a read-only seed
        // file would stay unwritable for the user.
        if (QFile::copy(source, destination))
            QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

} // namespace

QString ProgramStart::userProgramFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String("/.local/share");
    return QDir::cleanPath(base + QLatin1String("/shopwarden"));
}

QString ProgramStart::resolveProgramFolder(const QString &executableFolder)
{
    const QString share = shareFolderFor(executableFolder);
    // The marker is needed for a user who can write to the installed folder, such as root.
    const bool installed = QFileInfo::exists(QDir(share).filePath(QLatin1String(kInstalledMarker)))
        || ::access(QFile::encodeName(executableFolder).constData(), W_OK) != 0;
    if (!installed)
        return executableFolder;

    const QString folder = userProgramFolder();
    // The folders get their owner-only mode before seeding, since folders that seedFrom() creates
    // itself only follow the umask.
    if (makeOwnerOnlyFolder(folder)) {
        makeOwnerOnlyFolder(DataFolder(folder));
        makeOwnerOnlyFolder(DataFolder(folder) + QLatin1String("/html"));
        seedFrom(QDir(share).filePath(QLatin1String("seed")), folder);
    }
    return folder;
}

QString ProgramStart::dataFolder() const
{
    return DataFolder(programFolder());
}

std::optional<QString> ProgramStart::acquire(const QString &heldMessage)
{
    switch (m_lock.tryAcquire()) {
    case InstanceLock::Result::Acquired:
        return std::nullopt;
    case InstanceLock::Result::HeldElsewhere:
        return heldMessage;
    case InstanceLock::Result::Failed:
        break;
    }
    return QStringLiteral("Shopwarden cannot check whether it is already running. ") + m_lock.errorString();
}

} // namespace sw

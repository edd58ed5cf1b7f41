#include "common/instancelock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Lock names become file names; only plain names are allowed so a name can never
// point outside the runtime folder.
bool plainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

InstanceLock::InstanceLock(const QString &name, const QString &folder)
    : m_name(name)
{
    if (!plainName(name)) {
        m_error = QStringLiteral("The lock name \"%1\" is not a plain name.").arg(name);
        return;
    }
    const QString dir = folder.isEmpty() ? userRuntimeFolder(&m_error) : folder;
    if (!dir.isEmpty())
        m_fileName = QDir(dir).filePath(QStringLiteral("shopwarden-%1.lock").arg(name));
}

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Result InstanceLock::tryAcquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    if (m_fileName.isEmpty())
        return Result::Failed;

    // O_CLOEXEC: a program started from here (a browser, a mail client) must not
    // inherit the descriptor and keep the lock alive after this process ends.
    // O_NOFOLLOW: a symbolic link planted in the folder is not followed.
    const QByteArray path = QFile::encodeName(m_fileName);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = QStringLiteral("The lock file %1 could not be opened: %2.").arg(m_fileName, systemError(errno));
        return Result::Failed;
    }

    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_error = QStringLiteral("The lock file %1 could not be locked: %2.").arg(m_fileName, systemError(error));
        return Result::Failed;
    }
    m_fd = fd;
    m_error.clear();
    return Result::Acquired;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of this open file releases the flock.
    ::close(m_fd);
    m_fd = -1;
}

QString InstanceLock::userRuntimeFolder(QString *error)
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/'))
        return QFile::decodeName(xdg);

    const uid_t uid = ::getuid();
    const QByteArray path = "/tmp/shopwarden-" + QByteArray::number(uid);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("The folder %1 could not be created: %2.")
                         .arg(QFile::decodeName(path), systemError(errno));
        return QString();
    }
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (error)
            *error = QStringLiteral("The folder %1 could not be read: %2.").arg(QFile::decodeName(path), systemError(errno));
        return QString();
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
        if (error)
            *error = QStringLiteral("The folder %1 is not a private folder of this user.").arg(QFile::decodeName(path));
        return QString();
    }
    return QFile::decodeName(path);
}

} // namespace sw

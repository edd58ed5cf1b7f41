#include "common/programstart.h"

#include "common/datafolder.h"

#include <QCoreApplication>

namespace sw {

ProgramStart::ProgramStart(const QString &programFolder)
    : m_programFolder(programFolder)
    , m_lock(QString::fromLatin1(kLockName))
{
}

QString ProgramStart::programFolder() const
{
    if (m_programFolder.isEmpty())
        m_programFolder = QCoreApplication::applicationDirPath();
    return m_programFolder;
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

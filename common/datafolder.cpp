/*
 * Builds the data folder path as text alone, neither creating nor checking it: "/opt/sw/" gives
 * "/opt/sw/data".
 */
#include "common/datafolder.h"

#include <QCoreApplication>
#include <QDir>

namespace sw {

QString DataFolder(const QString &programFolder)
{
    return QDir::cleanPath(programFolder + QLatin1String("/data"));
}

QString DataFolder()
{
    return DataFolder(QCoreApplication::applicationDirPath());
}

} // namespace sw

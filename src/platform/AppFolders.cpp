/*
 * Locates the application's data and resource folders and creates private ones.
 * applicationDataFolder() only builds a path, so it has to go through makePrivateFolder() before
 * anything is written there.
 */
#include "platform/AppFolders.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vt::platform {

QString applicationDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw FileError(QStringLiteral("The folder for application data could not be found."));
    return QDir(base).filePath(QStringLiteral("Vellumtrove"));
}

void makePrivateFolder(const QString& path)
{
    // Drops a trailing slash. With “/a/b/” the parent below would come out as “/a/b”, and mkpath()
    // would create the folder itself without the private mode.
    const QString folder = QDir::cleanPath(path);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        throw FileError(QStringLiteral("The folder “%1” couldn’t be created because a file with the same name already exists.").arg(folder));
    if (info.exists())
        return;
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        throw FileError(QStringLiteral("The folder “%1” couldn’t be created.").arg(parent));
    // The mode is set at creation, so there is no moment with wider access. EEXIST passes because
    // another process may have created the name since the check; the isDir() test below then
    // decides.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        throw FileError(QStringLiteral("The folder “%1” couldn’t be created: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (!QFileInfo(folder).isDir())
        throw FileError(QStringLiteral("The folder “%1” couldn’t be created.").arg(folder));
}

QString resourcesFolder()
{
    // Taken as given, without checking that the folder exists.
    if (const QString overridden = qEnvironmentVariable("VT_RESOURCES"); !overridden.isEmpty())
        return overridden;
    // applicationDirPath() needs an application object.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
        if (QFileInfo(beside).isDir())
            return beside;
    }
    return QStringLiteral(VT_SOURCE_RESOURCES);
}

} // namespace vt::platform

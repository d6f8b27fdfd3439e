/*
 * Decides whether a library folder can be used now: the path must be a folder, and a mount point
 * recorded in its bookmark must still be in the mount table. The overload for stored bytes decodes
 * them, reads the table afresh and delegates.
 */
#include "platform/RootReachability.h"

#include "platform/Logging.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vt {

bool RootReachability::isReachable(const SecurityScopedAccess::Bookmark& bookmark, const MountTable& mounts)
{
    const QFileInfo root(bookmark.path);
    if (!root.isDir())
        return false;
    if (!bookmark.volume || bookmark.volume->mountPoint.isEmpty() || bookmark.volume->mountPoint == QLatin1String("/"))
        return true;
    // With /mnt/usb as both root and recorded mount point, the empty directory left after
    // unplugging passes isDir(), but no entry matches.
    for (const MountEntry& entry : mounts.entries())
        if (entry.mountPoint == bookmark.volume->mountPoint)
            return true;
    return false;
}

bool RootReachability::isReachable(const QByteArray& bookmark)
{
    try {
        return isReachable(SecurityScopedAccess::decodeBookmark(bookmark), MountTable::read());
    } catch (const SecurityScopedAccess::AccessError& error) {
        qCInfo(log::availability, "A library's folder cannot be found: %s", qUtf8Printable(error.description()));
        return false;
    }
}

bool RootReachability::isWritable(const QString& root)
{
    // access(2) also sees a read-only mount, which the permission bits do not show.
    return ::access(QFile::encodeName(root).constData(), W_OK) == 0;
}

} // namespace vt

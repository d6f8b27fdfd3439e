#include "scanning/NewLibrary.h"

#include "platform/SecurityScopedAccess.h"

#include <QDir>
#include <QFileInfo>

namespace vt {

NewLibrary NewLibrary::make(const QString& folder, const QString& typedName, const VolumeInspector::Info& volumeInfo, const QDateTime& now)
{
    NewLibrary result;
    result.volume.id = QUuid::createUuid();
    result.volume.volumeUUID = volumeInfo.volumeUUID;
    result.volume.displayName = volumeInfo.displayName;
    result.volume.kind = volumeInfo.kind;
    result.volume.lastSeenAt = now;
    result.volume.createdAt = now;
    result.volume.updatedAt = now;
    result.volume.syncState = SyncState::local;

    Library& library = result.library;
    library.id = QUuid::createUuid();
    library.name = typedName.trimmed();
    library.rootBookmark = SecurityScopedAccess::makeBookmark(folder);
    library.rootPathHint = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    library.volumeID = result.volume.id;
    library.autoSync = true;
    library.scanIntervalSeconds = 1800;
    library.createdAt = now;
    library.updatedAt = now;
    library.syncState = SyncState::local;
    return result;
}

} // namespace vt

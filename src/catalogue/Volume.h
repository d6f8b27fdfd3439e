#pragma once

#include "catalogue/StoredEnums.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `volume`: the disk or share that held a library's folder when it was added.
struct Volume {
    QUuid id;
    std::optional<QString> volumeUUID;
    QString displayName;
    VolumeKind kind = VolumeKind::unknown;
    std::optional<QDateTime> lastSeenAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    SyncState syncState = SyncState::local;
};

} // namespace vt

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

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String id{"id"};
        static constexpr QLatin1String volumeUUID{"volume_uuid"};
        static constexpr QLatin1String displayName{"display_name"};
        static constexpr QLatin1String kind{"kind"};
        static constexpr QLatin1String lastSeenAt{"last_seen_at"};
        static constexpr QLatin1String createdAt{"created_at"};
        static constexpr QLatin1String updatedAt{"updated_at"};
        static constexpr QLatin1String deletedAt{"deleted_at"};
        static constexpr QLatin1String syncState{"sync_state"};
    };
};

} // namespace vt

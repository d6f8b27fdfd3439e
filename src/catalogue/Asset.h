#pragma once

#include "catalogue/StoredEnums.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `asset`: the catalogue's record of one clip file.
struct Asset {
    QUuid id;
    QUuid libraryID;
    MediaKind mediaKind = MediaKind::video;
    QString relativePath;
    QString filename;
    QString fingerprint;
    qint64 fileSize = 0;
    std::optional<QDateTime> fileModifiedAt;
    AssetAvailability availability = AssetAvailability::online;
    QDateTime addedAt;
    QDateTime firstSeenAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    SyncState syncState = SyncState::local;

    friend bool operator==(const Asset&, const Asset&) = default;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String id{"id"};
        static constexpr QLatin1String libraryID{"library_id"};
        static constexpr QLatin1String mediaKind{"media_kind"};
        static constexpr QLatin1String relativePath{"relative_path"};
        static constexpr QLatin1String filename{"filename"};
        static constexpr QLatin1String fingerprint{"fingerprint"};
        static constexpr QLatin1String fileSize{"file_size"};
        static constexpr QLatin1String fileModifiedAt{"file_mtime"};
        static constexpr QLatin1String availability{"availability"};
        static constexpr QLatin1String addedAt{"added_at"};
        static constexpr QLatin1String firstSeenAt{"first_seen_at"};
        static constexpr QLatin1String createdAt{"created_at"};
        static constexpr QLatin1String updatedAt{"updated_at"};
        static constexpr QLatin1String deletedAt{"deleted_at"};
        static constexpr QLatin1String syncState{"sync_state"};
    };
};

} // namespace vt

#pragma once

#include "catalogue/StoredEnums.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `library`: a folder the user handed to the application.
struct Library {
    QUuid id;
    QString name;
    QByteArray rootBookmark;
    QString rootPathHint;
    std::optional<QUuid> volumeID;
    bool autoSync = true;
    qint64 scanIntervalSeconds = 1800;
    std::optional<QDateTime> lastScanAt;
    std::optional<QString> colorHex;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    SyncState syncState = SyncState::local;

    friend bool operator==(const Library&, const Library&) = default;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String id{"id"};
        static constexpr QLatin1String name{"name"};
        static constexpr QLatin1String rootBookmark{"root_bookmark"};
        static constexpr QLatin1String rootPathHint{"root_path_hint"};
        static constexpr QLatin1String volumeID{"volume_id"};
        static constexpr QLatin1String autoSync{"auto_sync"};
        static constexpr QLatin1String scanIntervalSeconds{"scan_interval_sec"};
        static constexpr QLatin1String lastScanAt{"last_scan_at"};
        static constexpr QLatin1String colorHex{"color"};
        static constexpr QLatin1String createdAt{"created_at"};
        static constexpr QLatin1String updatedAt{"updated_at"};
        static constexpr QLatin1String deletedAt{"deleted_at"};
        static constexpr QLatin1String syncState{"sync_state"};
    };
};

} // namespace vt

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
    /// The user's last work on the clip that the catalogue knows: an edit, or
    /// an imported sidecar. None for a clip nobody has worked on here.
    std::optional<QDateTime> workedAt{};
    /// Another clip took the clip's path (its file was replaced by another
    /// clip's): the clip is missing, and `relativePath` is its own last path,
    /// which now leads to the other clip's file. The catalogue keeps one clip
    /// per path among those that hold theirs.
    bool pathTaken = false;

    friend bool operator==(const Asset&, const Asset&) = default;
};

} // namespace vt

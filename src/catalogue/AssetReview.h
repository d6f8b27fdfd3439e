#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `asset_review`: a clip's rating (1 to 5) and notes.
struct AssetReview {
    QUuid assetID;
    std::optional<qint64> rating;
    std::optional<QString> notes;
    QDateTime updatedAt;

    /// True when there is no rating and the notes are absent or blank.
    bool isEmpty() const;

    friend bool operator==(const AssetReview&, const AssetReview&) = default;
};

/// One row of `asset_marker`: a marked moment inside a clip.
struct AssetMarker {
    QUuid id;
    QUuid assetID;
    double positionSeconds = 0;
    std::optional<QString> kind;
    std::optional<QString> label;
    QDateTime createdAt;

    friend bool operator==(const AssetMarker&, const AssetMarker&) = default;
};

} // namespace vt

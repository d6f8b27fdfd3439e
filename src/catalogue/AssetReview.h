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

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String assetID{"asset_id"};
        static constexpr QLatin1String rating{"rating"};
        static constexpr QLatin1String notes{"notes"};
        static constexpr QLatin1String updatedAt{"updated_at"};
    };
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

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String id{"id"};
        static constexpr QLatin1String assetID{"asset_id"};
        static constexpr QLatin1String positionSeconds{"position_seconds"};
        static constexpr QLatin1String kind{"kind"};
        static constexpr QLatin1String label{"label"};
        static constexpr QLatin1String createdAt{"created_at"};
    };
};

} // namespace vt

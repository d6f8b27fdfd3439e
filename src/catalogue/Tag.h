#pragma once

#include "catalogue/StoredEnums.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `tag`: a word of the tag vocabulary.
struct Tag {
    QUuid id;
    QString canonicalKey;
    TagKind kind = TagKind::subject;
    std::optional<QUuid> parentID;
    std::optional<QString> colorHex;
    qint64 usageCount = 0;
    std::optional<QDateTime> lastUsedAt;
    bool isBuiltin = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    SyncState syncState = SyncState::local;

    /// The key a typed name is stored under: folded, non-letters and non-digits as "-", runs collapsed.
    static QString canonicalKeyFor(QStringView name);

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String id{"id"};
        static constexpr QLatin1String canonicalKey{"canonical_key"};
        static constexpr QLatin1String kind{"kind"};
        static constexpr QLatin1String parentID{"parent_id"};
        static constexpr QLatin1String colorHex{"color"};
        static constexpr QLatin1String usageCount{"usage_count"};
        static constexpr QLatin1String lastUsedAt{"last_used_at"};
        static constexpr QLatin1String isBuiltin{"is_builtin"};
        static constexpr QLatin1String createdAt{"created_at"};
        static constexpr QLatin1String updatedAt{"updated_at"};
        static constexpr QLatin1String deletedAt{"deleted_at"};
        static constexpr QLatin1String syncState{"sync_state"};
    };
};

/// One row of `tag_localization`: a tag's name in one language.
struct TagLocalization {
    QUuid tagID;
    QString locale;
    QString displayName;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String tagID{"tag_id"};
        static constexpr QLatin1String locale{"locale"};
        static constexpr QLatin1String displayName{"display_name"};
    };
};

/// One row of `tag_alias`: another word for a tag.
struct TagAlias {
    QUuid tagID;
    QString locale;
    QString alias;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String tagID{"tag_id"};
        static constexpr QLatin1String locale{"locale"};
        static constexpr QLatin1String alias{"alias"};
    };
};

/// One row of `asset_tag`: a tag on a clip.
struct AssetTag {
    QUuid assetID;
    QUuid tagID;
    TagSource source = TagSource::manual;
    std::optional<double> confidence;
    QDateTime createdAt;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String assetID{"asset_id"};
        static constexpr QLatin1String tagID{"tag_id"};
        static constexpr QLatin1String source{"source"};
        static constexpr QLatin1String confidence{"confidence"};
        static constexpr QLatin1String createdAt{"created_at"};
    };
};

} // namespace vt

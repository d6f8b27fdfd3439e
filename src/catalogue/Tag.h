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
};

/// One row of `tag_localization`: a tag's name in one language.
struct TagLocalization {
    QUuid tagID;
    QString locale;
    QString displayName;
};

/// One row of `tag_alias`: another word for a tag.
struct TagAlias {
    QUuid tagID;
    QString locale;
    QString alias;
};

/// One row of `asset_tag`: a tag on a clip.
struct AssetTag {
    QUuid assetID;
    QUuid tagID;
    TagSource source = TagSource::manual;
    std::optional<double> confidence;
    QDateTime createdAt;
};

} // namespace vt

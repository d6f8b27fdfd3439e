#pragma once

#include "catalogue/StoredEnums.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `collection`: a saved search.
struct SmartCollection {
    QUuid id;
    QString name;
    QString query;
    QString icon = QStringLiteral("star");
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    SyncState syncState = SyncState::local;

    /// A new collection for a saved search: the typed name trimmed of spaces
    /// and tabs (not line breaks), or the search text when nothing is left.
    static SmartCollection make(const QString& typedName, const QString& query, const QString& icon, const QDateTime& now);

    friend bool operator==(const SmartCollection&, const SmartCollection&) = default;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String id{"id"};
        static constexpr QLatin1String name{"name"};
        static constexpr QLatin1String query{"query"};
        static constexpr QLatin1String icon{"icon"};
        static constexpr QLatin1String createdAt{"created_at"};
        static constexpr QLatin1String updatedAt{"updated_at"};
        static constexpr QLatin1String deletedAt{"deleted_at"};
        static constexpr QLatin1String syncState{"sync_state"};
    };
};

} // namespace vt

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
};

} // namespace vt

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
};

} // namespace vt

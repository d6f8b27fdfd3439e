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
    QByteArray rootBookmark{};
    QString rootPathHint{};
    std::optional<QUuid> volumeID{};
    bool autoSync = true;
    qint64 scanIntervalSeconds = 1800;
    std::optional<QDateTime> lastScanAt{};
    std::optional<QString> colorHex{};
    QDateTime createdAt{};
    QDateTime updatedAt{};
    std::optional<QDateTime> deletedAt{};
    SyncState syncState = SyncState::local;

    friend bool operator==(const Library&, const Library&) = default;
};

} // namespace vt

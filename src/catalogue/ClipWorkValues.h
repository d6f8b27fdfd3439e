#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vt {

namespace db {
class Connection;
}

/// One time marker of a clip's work, as its sidecar holds it.
struct WorkMarker {
    double positionSeconds = 0;
    std::optional<QString> kind;
    std::optional<QString> label;

    friend bool operator==(const WorkMarker&, const WorkMarker&) = default;
};

/// One colour-profile decision; `source` is the raw text of a ColorProfileSource.
struct WorkProfile {
    QString value;
    QString source;
    std::optional<double> confidence;

    friend bool operator==(const WorkProfile&, const WorkProfile&) = default;
};

/// The user's work on one clip, as the catalogue holds it and a sidecar
/// carries it: tag keys, rating, notes, markers and a hand-set profile.
struct ClipWorkValues {
    QStringList tags;
    std::optional<qint64> rating;
    std::optional<QString> notes;
    QList<WorkMarker> markers;
    std::optional<WorkProfile> colorProfile;

    friend bool operator==(const ClipWorkValues&, const ClipWorkValues&) = default;

    /// The clip's work as the catalogue holds it: live tag keys sorted, rating
    /// and notes, markers by position, and a hand-set profile. Inside the
    /// caller's read.
    static ClipWorkValues read(db::Connection& db, const QUuid& assetID);
};

} // namespace vt

#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/ClipLineage.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <ostream>

namespace vt::test {

/// The work on one clip as the catalogue or its sidecar holds it: tag keys in
/// order, rating, notes and marker positions in order.
struct ClipWork {
    QStringList tags;
    std::optional<qint64> rating;
    std::optional<QString> notes;
    QList<double> markers;

    friend bool operator==(const ClipWork&, const ClipWork&) = default;
    friend void PrintTo(const ClipWork& work, std::ostream* out)
    {
        *out << "tags [" << qPrintable(work.tags.join(u',')) << "] rating " << work.rating.value_or(0) << " notes \""
             << qPrintable(work.notes.value_or(QString())) << "\" markers " << work.markers.size();
    }
};

/// The clip's work in the catalogue (its links to tags of any state).
inline ClipWork catalogueWork(const AppDatabase& database, const QUuid& assetID)
{
    return database.pool->readSync([&](db::Connection& db) {
        ClipWork work;
        db.forEachRow(QStringLiteral("SELECT t.canonical_key FROM asset_tag a JOIN tag t ON t.id = a.tag_id WHERE a.asset_id = ?"),
                      db::args(assetID), [&](const db::Row& row) { work.tags.append(row.at<QString>(0)); });
        work.tags.sort();
        if (const auto review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), db::args(assetID))) {
            work.rating = review->rating;
            work.notes = review->notes;
        }
        for (const AssetMarker& marker : db::fetchAll<AssetMarker>(db, QStringLiteral("WHERE asset_id = ?"), db::args(assetID)))
            work.markers.append(marker.positionSeconds);
        std::sort(work.markers.begin(), work.markers.end());
        return work;
    });
}

/// A sidecar file as it lies on disk: its bytes and its modification time (ms).
struct FileState {
    QByteArray bytes;
    qint64 modified = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

inline FileState fileState(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {file.readAll(), QFileInfo(path).lastModified().toMSecsSinceEpoch()};
}

/// The clip's work in the sidecar beside `clipPath`; none when it cannot be read.
/// Stamps what the document's work changed against its lineage as a change of
/// another catalogue, as that catalogue's writer does: the work of another
/// computer, not a change made outside the lineage.
inline void stampAsAnotherCatalogue(SidecarDocument& document)
{
    const ClipLineage base = document.lineage.value_or(ClipLineage{});
    const WorkStamp change{QUuid::createUuid(), 1, base.after(QDateTime::currentDateTimeUtc())};
    document.lineage = ClipLineage::reconciled(base, document.work(), [&change](SidecarPart) { return change; });
}

inline ClipWork sidecarWork(const QString& clipPath)
{
    const std::optional<SidecarDocument> document = SidecarStore().read(clipPath);
    if (!document)
        return {};
    ClipWork work{document->tags, document->rating, document->notes, {}};
    work.tags.sort();
    for (const SidecarDocument::Marker& marker : document->markers)
        work.markers.append(marker.positionSeconds);
    std::sort(work.markers.begin(), work.markers.end());
    return work;
}

} // namespace vt::test

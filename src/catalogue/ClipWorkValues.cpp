/*
 * Gathers a clip's work from its tag, review, marker and capture rows into one value that can be
 * compared as a whole. A missing row leaves its fields at their defaults. The reads are separate
 * statements, so they need the caller's one read to describe the same moment.
 */
#include "catalogue/ClipWorkValues.h"

#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"

namespace vt {

ClipWorkValues ClipWorkValues::read(db::Connection& db, const QUuid& assetID)
{
    ClipWorkValues work;
    const auto args = db::args(assetID);
    // The order matters: lists compare element by element, so the same tags in another order would
    // make equal work look different.
    db.forEachRow(QStringLiteral("SELECT t.canonical_key FROM %1 AS a JOIN %2 AS t ON t.id = a.tag_id "
                                 "WHERE a.asset_id = ? AND t.deleted_at IS NULL ORDER BY t.canonical_key")
                      .arg(db::tableName<AssetTag>(), db::tableName<Tag>()),
                  args, [&](const db::Row& row) { work.tags.append(row.at<QString>(0)); });

    if (const auto review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), args)) {
        work.rating = review->rating;
        work.notes = review->notes;
    }
    for (const AssetMarker& marker : LibraryRepository::markers(db, assetID))
        work.markers.append(WorkMarker{marker.positionSeconds, marker.kind, marker.label});

    const auto capture = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), args);
    // A profile from another source is not the user's decision and is left out, so an empty field
    // can also mean a detected one.
    if (capture && capture->colorProfile && capture->colorProfileSource == ColorProfileSource::manual)
        work.colorProfile = WorkProfile{*capture->colorProfile, toText(ColorProfileSource::manual), capture->colorProfileConfidence};
    return work;
}

} // namespace vt

// Edits of a clip's own work (colour profile, rating, notes, markers). Each
// edit writes the catalogue first (a colour profile rebuilds the full-text rows
// in that same write) and then does the rest as every clip edit does it
// (followUpClipEdit(): rating and notes rebuild the full-text rows, then each
// edited clip's sidecar is rewritten); only the first write's failure is
// thrown to the caller, and the first sidecar failure is the edit's outcome
// (the catalogue's write stands, the clip waits in the backlog). Each edit
// holds FollowUpWork while it runs: a window lets go of its task, and the end
// of the process waits for the sidecars.

#include "catalogue/LibraryRepository.h"

#include "catalogue/ClipEditFollowUp.h"
#include "catalogue/ClipLineage.h"
#include "catalogue/ClipPartTimes.h"
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/ClipWorkValues.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "platform/FollowUpWork.h"
#include "platform/Logging.h"

#include <tuple>

namespace vt {

namespace {

// The clip's work; none where its rows cannot be read (a damaged catalogue),
// which counts as changed, so that the edit is stamped as any edit is.
std::optional<ClipWorkValues> workOf(db::Connection& db, const QUuid& assetID)
{
    try {
        return ClipWorkValues::read(db, assetID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool changesWork(const std::optional<ClipWorkValues>& before, const std::optional<ClipWorkValues>& after, SidecarParts parts)
{
    if (!before || !after)
        return true;
    return (parts.testFlag(SidecarPart::tags) && before->tags != after->tags)
           || (parts.testFlag(SidecarPart::rating) && before->rating != after->rating)
           || (parts.testFlag(SidecarPart::notes) && before->notes != after->notes)
           || (parts.testFlag(SidecarPart::markers) && before->markers != after->markers)
           || (parts.testFlag(SidecarPart::colorProfile) && before->colorProfile != after->colorProfile);
}

} // namespace

QList<Asset> LibraryRepository::updateReviews(db::Connection& db, const QList<QUuid>& assetIDs, const QDateTime& now,
                                              const ReviewChange& change, SidecarParts parts)
{
    return editWork(db, assetIDs, now, parts, [&] {
        for (const QUuid& id : assetIDs) {
            AssetReview review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), db::args(id))
                                     .value_or(AssetReview{id, std::nullopt, std::nullopt, now});
            change(review);
            review.updatedAt = now;
            if (review.isEmpty())
                db::deleteWhere<AssetReview>(db, QStringLiteral("asset_id = ?"), db::args(id));
            else
                db::upsert(db, review);
        }
    });
}

QList<Asset> LibraryRepository::editWork(db::Connection& db, const QList<QUuid>& assetIDs, const QDateTime& now, SidecarParts parts,
                                         const std::function<void()>& change)
{
    const QList<QUuid> ids = distinctIDs(assetIDs);
    // What the clips held before counts as seen by the change.
    ClipLineage::keepLineages(db, ids);
    QHash<QUuid, std::optional<ClipWorkValues>> before;
    for (const QUuid& id : ids)
        before.insert(id, workOf(db, id));
    change();
    // A clip whose work the edit left as it was (a value it did not hold
    // cleared, a tag it did not hold taken off) is not stamped: a stamp would
    // count as a change, and override work done elsewhere that this catalogue
    // has not read yet.
    QList<QUuid> changed;
    for (const QUuid& id : ids)
        if (changesWork(before.value(id), workOf(db, id), parts))
            changed.append(id);
    QList<Asset> assets;
    stampEdited(db, changed, now, parts);
    db::forEachIdChunk(ids, [&](const QString& marks, const db::Arguments& arguments) {
        assets += db::fetchAll<Asset>(db, QStringLiteral("WHERE id IN ") + marks, arguments);
    });
    return assets;
}

void LibraryRepository::stampEdited(db::Connection& db, const QList<QUuid>& assetIDs, const QDateTime& now, SidecarParts parts)
{
    // Each stamp moves on from its own stored value: neither ever goes back.
    const auto movedOn = [&now](const std::optional<QDateTime>& stored) {
        return !stored || *stored < now ? now : stored->addMSecs(1);
    };
    QList<std::tuple<QUuid, QDateTime, QDateTime>> stamps;
    db::forEachIdChunk(distinctIDs(assetIDs), [&](const QString& marks, const db::Arguments& arguments) {
        db.forEachRow(QStringLiteral("SELECT id, updated_at, worked_at FROM %1 WHERE id IN ").arg(db::tableName<Asset>()) + marks,
                      arguments, [&](const db::Row& row) {
                          stamps.append({row.at<QUuid>(0), movedOn(row.at<QDateTime>(1)), movedOn(row.at<std::optional<QDateTime>>(2))});
                      });
    });
    for (const auto& [id, changed, worked] : stamps) {
        ClipLineage::stampChange(db, id, parts, worked);
        ClipPartTimes::record(db, id, parts, worked);
        db::updateColumns<Asset>(db, {{QStringLiteral("updated_at"), db::encodeValue(changed)}, {QStringLiteral("worked_at"), db::encodeValue(worked)}},
                                 QStringLiteral("id = ?"), db::args(id));
    }
}

QList<AssetMarker> LibraryRepository::markers(db::Connection& db, const QUuid& assetID)
{
    return db::fetchAll<AssetMarker>(db, QStringLiteral("WHERE asset_id = ? ORDER BY position_seconds ASC, id ASC"), db::args(assetID));
}

QHash<QUuid, QList<AssetMarker>> LibraryRepository::markersByAsset(db::Connection& db, const QList<QUuid>& assetIDs)
{
    QHash<QUuid, QList<AssetMarker>> markers;
    db::forEachIdChunk(assetIDs, [&](const QString& placeholders, const db::Arguments& arguments) {
        const QList<AssetMarker> chunk = db::fetchAll<AssetMarker>(
            db, QStringLiteral("WHERE asset_id IN ") + placeholders + QStringLiteral(" ORDER BY position_seconds ASC, id ASC"), arguments);
        for (const AssetMarker& marker : chunk)
            markers[marker.assetID].append(marker);
    });
    return markers;
}

void LibraryRepository::insertMarker(db::Connection& db, const AssetMarker& marker)
{
    if (marker.label && marker.label->size() > ClipWorkLimits::markerLabelLength)
        throw ClipWorkLimitError::markerLabelTooLong();
    if (marker.kind && marker.kind->size() > ClipWorkLimits::markerKindLength)
        throw ClipWorkLimitError::markerKindTooLong();
    if (db::fetchCount<AssetMarker>(db, QStringLiteral("asset_id = ?"), db::args(marker.assetID)) >= ClipWorkLimits::markersPerClip)
        throw ClipWorkLimitError::tooManyMarkers();
    editWork(db, {marker.assetID}, QDateTime::currentDateTimeUtc(), SidecarPart::markers, [&] { db::insert(db, marker); });
}

void LibraryRepository::deleteMarker(db::Connection& db, const QUuid& id)
{
    if (const auto marker = db::fetchOne<AssetMarker>(db, QStringLiteral("WHERE id = ?"), db::args(id))) {
        editWork(db, {marker->assetID}, QDateTime::currentDateTimeUtc(), SidecarPart::markers,
                 [&] { db::deleteWhere<AssetMarker>(db, QStringLiteral("id = ?"), db::args(id)); });
    }
}

QCoro::Task<SidecarOutcome> LibraryRepository::updateCapture(std::optional<QString> profile, QList<QUuid> assetIDs, Committed committed) const
{
    const LibraryRepository self = *this; // the caller's value may go before this task ends
    QCoro::Task<std::optional<SidecarOutcome>> write = self.writeCapture(std::move(profile), std::move(assetIDs), std::nullopt, std::move(committed));
    const std::optional<SidecarOutcome> outcome = co_await write;
    co_return outcome.value_or(SidecarOutcome{});
}

QCoro::Task<std::optional<SidecarOutcome>> LibraryRepository::updateCaptureUnlessChangedAfter(std::optional<QString> profile,
                                                                                              QList<QUuid> assetIDs, QDateTime madeAt,
                                                                                              Committed committed) const
{
    return writeCapture(std::move(profile), std::move(assetIDs), std::move(madeAt), std::move(committed));
}

QCoro::Task<std::optional<SidecarOutcome>> LibraryRepository::writeCapture(std::optional<QString> profile, QList<QUuid> assetIDs,
                                                                           std::optional<QDateTime> madeAt, Committed committed) const
{
    const FollowUpWork::Hold running;
    const LibraryRepository self = *this;
    if (assetIDs.isEmpty())
        co_return SidecarOutcome{};
    if (profile && profile->size() > ClipWorkLimits::colorProfileLength)
        throw ClipWorkLimitError::colorProfileTooLong();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCoro::Task<QList<Asset>> write = self.database.pool->write([profile, assetIDs, madeAt, now](db::Connection& db) {
        // Looked at in the write itself, so no other write comes between the look and the change.
        const QList<QUuid> ids = madeAt ? ClipPartTimes::unchangedAfter(db, assetIDs, SidecarPart::colorProfile, *madeAt) : assetIDs;
        if (ids.isEmpty())
            return QList<Asset>{};
        return editWork(db, ids, now, SidecarPart::colorProfile, [&] {
            for (const QUuid& id : ids) {
                AssetCapture capture =
                    db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), db::args(id)).value_or(AssetCapture{});
                capture.assetID = id;
                capture.colorProfile = profile;
                capture.colorProfileSource = profile ? std::optional(ColorProfileSource::manual) : std::nullopt;
                capture.colorProfileConfidence = std::nullopt;
                db::upsert(db, capture);
            }
            // The profile's name is one of the clip's search words.
            SearchIndexer::reindex(db, ids);
        });
    });
    const QList<Asset> assets = co_await write;
    if (assets.isEmpty())
        co_return std::nullopt;
    if (committed)
        committed();
    QCoro::Task<SidecarOutcome> finish = followUpClipEdit(self.database, self.sidecarWriter, assets, Reindex::no);
    SidecarOutcome outcome = co_await finish;
    co_return outcome;
}

QCoro::Task<SidecarOutcome> LibraryRepository::setRating(std::optional<qint64> rating, QList<QUuid> assetIDs, Committed committed) const
{
    const FollowUpWork::Hold running;
    const LibraryRepository self = *this;
    if (rating)
        rating = std::clamp<qint64>(*rating, 1, 5);
    if (assetIDs.isEmpty())
        co_return SidecarOutcome{};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCoro::Task<QList<Asset>> write = self.database.pool->write([rating, assetIDs, now](db::Connection& db) {
        return updateReviews(
            db, assetIDs, now, [rating](AssetReview& review) { review.rating = rating; }, SidecarPart::rating);
    });
    const QList<Asset> assets = co_await write;
    if (committed)
        committed();
    QCoro::Task<SidecarOutcome> finish = followUpClipEdit(self.database, self.sidecarWriter, assets, Reindex::yes);
    SidecarOutcome outcome = co_await finish;
    co_return outcome;
}

QCoro::Task<SidecarOutcome> LibraryRepository::setNotes(std::optional<QString> notes, QUuid assetID, Committed committed) const
{
    const FollowUpWork::Hold running;
    const LibraryRepository self = *this;
    notes = storedNotes(std::move(notes));
    const QList<QUuid> assetIDs{assetID};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCoro::Task<QList<Asset>> write = self.database.pool->write([notes, assetIDs, now](db::Connection& db) {
        return updateReviews(
            db, assetIDs, now, [notes](AssetReview& review) { review.notes = notes; }, SidecarPart::notes);
    });
    const QList<Asset> assets = co_await write;
    if (committed)
        committed();
    QCoro::Task<SidecarOutcome> finish = followUpClipEdit(self.database, self.sidecarWriter, assets, Reindex::yes);
    SidecarOutcome outcome = co_await finish;
    co_return outcome;
}

std::optional<QString> LibraryRepository::storedNotes(std::optional<QString> notes)
{
    if (notes) {
        notes = notes->trimmed();
        if (notes->isEmpty())
            notes.reset();
        else if (notes->size() > ClipWorkLimits::notesLength)
            throw ClipWorkLimitError::notesTooLong(notes->size());
    }
    return notes;
}

QCoro::Task<std::optional<SidecarOutcome>> LibraryRepository::updateReviewUnlessChangedAfter(QList<QUuid> assetIDs, SidecarPart part,
                                                                                             ReviewChange change, QDateTime madeAt,
                                                                                             Committed committed) const
{
    const FollowUpWork::Hold running;
    const LibraryRepository self = *this;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Looked at in the write itself, so no other write comes between the look and the change.
    QCoro::Task<QList<Asset>> write = self.database.pool->write([assetIDs, part, change = std::move(change), madeAt, now](db::Connection& db) {
        const QList<QUuid> unchanged = ClipPartTimes::unchangedAfter(db, assetIDs, part, madeAt);
        if (unchanged.isEmpty())
            return QList<Asset>{};
        return updateReviews(db, unchanged, now, change, part);
    });
    const QList<Asset> assets = co_await write;
    if (assets.isEmpty())
        co_return std::nullopt;
    if (committed)
        committed();
    QCoro::Task<SidecarOutcome> finish = followUpClipEdit(self.database, self.sidecarWriter, assets, Reindex::yes);
    SidecarOutcome outcome = co_await finish;
    co_return outcome;
}

QCoro::Task<SidecarOutcome> LibraryRepository::markersDidChange(QUuid assetID) const
{
    const FollowUpWork::Hold running;
    const LibraryRepository self = *this;
    // The marker's own write stamped the clip (insertMarker(), deleteMarker()): a second
    // stamp would count one edit twice.
    QCoro::Task<std::optional<Asset>> read = self.database.pool->read(
        [assetID](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(assetID)); });
    const std::optional<Asset> asset = co_await read;
    if (!asset)
        co_return SidecarOutcome{};
    QCoro::Task<SidecarOutcome> finish = followUpClipEdit(self.database, self.sidecarWriter, {*asset}, Reindex::no);
    SidecarOutcome outcome = co_await finish;
    co_return outcome;
}

QCoro::Task<SidecarOutcome> LibraryRepository::removeMarker(QUuid markerID, QUuid assetID, Committed committed) const
{
    return writeMarkers(
        assetID, [markerID](db::Connection& db) { deleteMarker(db, markerID); }, std::move(committed));
}

QCoro::Task<SidecarOutcome> LibraryRepository::addMarker(AssetMarker marker, Committed committed) const
{
    const QUuid assetID = marker.assetID;
    return writeMarkers(
        assetID, [marker = std::move(marker)](db::Connection& db) { insertMarker(db, marker); }, std::move(committed));
}

QCoro::Task<SidecarOutcome> LibraryRepository::writeMarkers(QUuid assetID, std::function<void(db::Connection&)> change,
                                                            Committed committed) const
{
    const FollowUpWork::Hold running;
    const LibraryRepository self = *this;
    QCoro::Task<void> write = self.database.pool->write([change = std::move(change)](db::Connection& db) { change(db); });
    co_await write;
    if (committed)
        committed();
    // The marker rows are written; a sidecar that fails is written again later.
    QCoro::Task<SidecarOutcome> refresh = self.markersDidChange(assetID);
    SidecarOutcome outcome = co_await refresh;
    co_return outcome;
}

} // namespace vt

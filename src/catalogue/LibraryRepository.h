#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetListItem.h"
#include "catalogue/AssetReview.h"
#include "catalogue/ClipLocator.h"
#include "catalogue/Library.h"
#include "catalogue/SidecarPart.h"
#include "catalogue/SmartCollection.h"
#include "catalogue/Volume.h"
#include "platform/db/Record.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class ClipSidecars;

/// The door through which views and the scan coordinator reach libraries,
/// volumes, clips and collections. A small value: copies share the catalogue.
///
/// How the sidecar updates after a clip edit went. The catalogue's write
/// stands either way; a clip whose sidecar failed is written again later
/// (ClipSidecars::failedWrites()).
struct SidecarOutcome {
    /// The first failure, for the caller to show; null when every sidecar was written.
    std::exception_ptr failure;
    bool succeeded() const { return !failure; }
};

/// Static operations work inside a read or write the caller opened; the
/// others open their own read, write or observation.
class LibraryRepository {
public:
    LibraryRepository(AppDatabase database, std::shared_ptr<ClipSidecars> sidecarWriter)
        : database(std::move(database))
        , sidecarWriter(std::move(sidecarWriter))
    {
    }

    AppDatabase database;
    /// The clips' sidecar files, kept in line after each edit; may be null.
    std::shared_ptr<ClipSidecars> sidecarWriter;

    // Libraries, volumes and collections, inside the caller's transaction.

    /// Live libraries ordered by name (byte order).
    static QList<Library> liveLibraries(db::Connection& db);
    /// The same in a read of its own.
    QCoro::Task<QList<Library>> liveLibraries() const;
    /// Inserts the volume (or keeps an existing row with its id) and then the library.
    static void addLibrary(db::Connection& db, const Library& library, const std::optional<Volume>& volume);
    /// Stamps `last_scan_at` and `updated_at`; returns the rows changed.
    static qint64 markScanned(db::Connection& db, const QUuid& libraryID, const QDateTime& at);
    /// Live collections ordered by name (byte order).
    static QList<SmartCollection> liveCollections(db::Connection& db);
    /// Inserts a new collection.
    static void saveCollection(db::Connection& db, const SmartCollection& collection);
    /// One collection by id, deleted or not (the grid opening a collection).
    static std::optional<SmartCollection> fetchSmartCollection(db::Connection& db, const QUuid& id);

    /// Soft-deletes the library and its live clips and recounts every tag, in
    /// one write; returns the ids of the clips it soft-deleted.
    QCoro::Task<QList<QUuid>> removeLibrary(QUuid id) const;
    /// Soft-deletes one collection.
    QCoro::Task<void> deleteCollection(QUuid id) const;
    /// Inserts a new collection, in one write.
    QCoro::Task<void> saveCollection(SmartCollection collection) const;

    // Clip queries.

    /// Live clips of one library (or of all) as list items, newest first, at most `limit`.
    static QList<AssetListItem> assets(db::Connection& db, const std::optional<QUuid>& inLibrary, int limit);
    /// Live clips carrying a tag, newest first, at most `limit`.
    static QList<AssetListItem> assetsTaggedWith(db::Connection& db, const QUuid& tagID, int limit);
    /// Number of live clips of one library (or of all).
    static qint64 clipCount(db::Connection& db, const std::optional<QUuid>& inLibrary);
    /// Live clips per library, in one grouped read; a library without live clips is absent.
    static QHash<QUuid, qint64> clipCounts(db::Connection& db);
    /// Fingerprints that more than one live clip carries (never the empty one).
    static QSet<QString> duplicateFingerprints(db::Connection& db);
    /// The fingerprints of the given live clips that another live clip carries as
    /// well (never the empty one): the duplicate marks of the clips on screen,
    /// found through the fingerprint index without grouping the whole catalogue.
    static QSet<QString> sharedFingerprints(db::Connection& db, const QList<QUuid>& ids);

    // Clip lists for views that page: the ordered ids of a scope alone (only
    // the clip table's order keys are read), then the items of the page shown.

    /// Ids of the live clips of one library (or of all), newest first, the row id breaking ties.
    static QList<QUuid> assetIDs(db::Connection& db, const std::optional<QUuid>& inLibrary);
    /// Ids of the live clips carrying a tag, in the same order.
    static QList<QUuid> assetIDsTaggedWith(db::Connection& db, const QUuid& tagID);
    /// The list items of the given clips in the order of `ids`; clips that are
    /// gone or soft-deleted are left out.
    static QList<AssetListItem> listItems(db::Connection& db, const QList<QUuid>& ids);
    /// The same in a read of its own.
    QCoro::Task<QList<AssetListItem>> listItems(QList<QUuid> ids) const;

    /// Live queries of the above, one result per relevant commit.
    QCoro::AsyncGenerator<QList<AssetListItem>> assets(std::optional<QUuid> inLibrary, int limit) const;
    QCoro::AsyncGenerator<QList<AssetListItem>> assetsTaggedWith(QUuid tagID, int limit) const;
    QCoro::AsyncGenerator<qint64> observeClipCount(std::optional<QUuid> inLibrary) const;

    /// Locates the clips' files in this catalogue.
    ClipLocator locator() const { return ClipLocator(database); }

    // Clip edits (LibraryRepository_edits.cpp). The asynchronous ones write the
    // catalogue first (one write, one common time), then rebuild the full-text
    // rows (rating, notes), then rewrite each edited clip's sidecar in turn.
    // Only the first write's error is thrown to the caller; a failed sidecar is
    // logged with the clip's name and the reason, and the first such failure
    // is the edit's SidecarOutcome. Each holds FollowUpWork from
    // its call to its end: a caller may let go of the task, and the end of the
    // process waits for it.

    /// How a review edit changes the one field it touches.
    using ReviewChange = std::function<void(AssetReview&)>;
    /// Told, on the caller's thread, once an edit's catalogue write has committed, before
    /// its full-text rows and sidecars: from then on the catalogue holds the change.
    using Committed = std::function<void()>;

    /// Sets the clips' hand-set colour profile (source manual), or clears it with
    /// none, and rebuilds their full-text rows in the same write.
    /// A name beyond ClipWorkLimits fails with ClipWorkLimitError before any write.
    QCoro::Task<SidecarOutcome> updateCapture(std::optional<QString> profile, QList<QUuid> assetIDs, Committed committed = {}) const;
    /// The same for a profile the user chose at `madeAt` that the catalogue could not take
    /// then: a clip whose profile changed here after `madeAt`, or that is gone, keeps what it
    /// has; none comes back when no clip was written.
    QCoro::Task<std::optional<SidecarOutcome>> updateCaptureUnlessChangedAfter(std::optional<QString> profile, QList<QUuid> assetIDs,
                                                                               QDateTime madeAt, Committed committed = {}) const;
    /// Sets the clips' rating, bounded to 1 to 5, or clears it with none.
    QCoro::Task<SidecarOutcome> setRating(std::optional<qint64> rating, QList<QUuid> assetIDs, Committed committed = {}) const;
    /// Sets the clip's notes, trimmed at both ends; blank notes clear them. Notes
    /// beyond ClipWorkLimits fail with ClipWorkLimitError before any write.
    QCoro::Task<SidecarOutcome> setNotes(std::optional<QString> notes, QUuid assetID, Committed committed = {}) const;
    /// The notes as setNotes() stores them: trimmed at both ends, none when blank; notes
    /// beyond ClipWorkLimits fail with ClipWorkLimitError.
    static std::optional<QString> storedNotes(std::optional<QString> notes);
    /// An edit of one part of the clips' review that the user made at `madeAt` and the
    /// catalogue could not take then, written now as the part's own operation writes it
    /// (`change` on the review, `part` stamped, then the full-text row and the sidecar), on
    /// each clip whose part did not change here after `madeAt` and that is not gone: where
    /// that leaves none, the newer values stand, nothing is written and none comes back.
    QCoro::Task<std::optional<SidecarOutcome>> updateReviewUnlessChangedAfter(QList<QUuid> assetIDs, SidecarPart part, ReviewChange change,
                                                                              QDateTime madeAt, Committed committed = {}) const;
    /// After the caller's own marker write (insertMarker() or deleteMarker(), which stamp the
    /// clip as edited): writes the clip's markers to its sidecar.
    QCoro::Task<SidecarOutcome> markersDidChange(QUuid assetID) const;
    /// Deletes a marker of the clip (an id that names none is no error), then as markersDidChange().
    QCoro::Task<SidecarOutcome> removeMarker(QUuid markerID, QUuid assetID, Committed committed = {}) const;
    /// Inserts the marker into its clip (failing as insertMarker() does), then as markersDidChange().
    QCoro::Task<SidecarOutcome> addMarker(AssetMarker marker, Committed committed = {}) const;

    /// Applies `change` to each clip's review (a review left empty is deleted),
    /// stamps the clips with `now` as edited in `parts` (those of the review the
    /// change sets) and returns them. Inside the caller's write.
    static QList<Asset> updateReviews(db::Connection& db, const QList<QUuid>& assetIDs, const QDateTime& now,
                                      const ReviewChange& change,
                                      SidecarParts parts = SidecarParts(SidecarPart::rating) | SidecarPart::notes);
    /// The one way the user's work on clips changes here: keeps the lineage
    /// each clip had (so that what it held counts as seen by the change), lets
    /// `change` alter the rows, then stamps the clips whose work in `parts` it
    /// changed as edited (see stampEdited; one it left as it was gets no stamp)
    /// and reads them all back, each clip once, in no set order. Inside the
    /// caller's write.
    static QList<Asset> editWork(db::Connection& db, const QList<QUuid>& assetIDs, const QDateTime& now, SidecarParts parts,
                                 const std::function<void()>& change);
    /// Sets the given columns of the clips `where` selects (an SQL condition
    /// with "?" placeholders for `arguments`) and stamps their `updated_at`
    /// with `now` unless the stored stamp is later: a row change that is not
    /// the user's work (the scanner's marks and file facts) never moves a
    /// clip's stamp back. Inside the caller's write.
    static void markChanged(db::Connection& db, const QDateTime& now, const QList<db::Assignment>& assignments, const QString& where,
                            const db::Arguments& arguments);
    /// Recounts the usage of the given tags over live clips; no other column
    /// changes, and a count already right is not written. Inside the caller's write.
    static void recountTags(db::Connection& db, const QList<QUuid>& tagIDs);
    /// The same for every tag, deleted ones included (launch, a removed library).
    static void recountTags(db::Connection& db);
    /// The clip's markers, by position ascending.
    static QList<AssetMarker> markers(db::Connection& db, const QUuid& assetID);
    /// The markers of many clips at once, each clip's as markers() gives them, keyed by
    /// clip id; clips without markers are absent.
    static QHash<QUuid, QList<AssetMarker>> markersByAsset(db::Connection& db, const QList<QUuid>& assetIDs);
    /// Inserts a marker and stamps its clip as edited; a taken id or an unknown clip fails
    /// with the constraint error, a marker beyond ClipWorkLimits (count, label, kind) with ClipWorkLimitError.
    static void insertMarker(db::Connection& db, const AssetMarker& marker);
    /// The same in one write of its own.
    QCoro::Task<void> insertMarker(AssetMarker marker) const;
    /// Deletes a marker and stamps its clip as edited; an id that names none is no error.
    static void deleteMarker(db::Connection& db, const QUuid& id);

private:
    /// The marker write `change` of the clip in one write of its own, then as markersDidChange().
    QCoro::Task<SidecarOutcome> writeMarkers(QUuid assetID, std::function<void(db::Connection&)> change, Committed committed) const;
    /// The profile write of updateCapture(), leaving out the clips changed after `madeAt` when given.
    QCoro::Task<std::optional<SidecarOutcome>> writeCapture(std::optional<QString> profile, QList<QUuid> assetIDs,
                                                            std::optional<QDateTime> madeAt, Committed committed) const;
    /// Stamps the clips as changed by the user's work: `updated_at` and
    /// `worked_at` each become `now`, or one millisecond past the stored stamp
    /// where that is not earlier (an edit of another program may have committed
    /// first with a later time), so every edit moves both stamps on. A scan
    /// tells by `worked_at` whether a clip changed after it read the row, and
    /// whether a sidecar is older or newer than the clip's last work. The
    /// parts the edit changed take the new `worked_at` as their time of change
    /// (ClipPartTimes), and the change is stamped in the clips' lineages.
    static void stampEdited(db::Connection& db, const QList<QUuid>& assetIDs, const QDateTime& now, SidecarParts parts);
};

} // namespace vt

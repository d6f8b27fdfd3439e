// Sidecar import: the user's work read back from the hidden files beside the clips.
#include "scanning/LibraryScanner.h"

#include "scanning/FileTimes.h"

#include "catalogue/ClipLocator.h"
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SidecarStore.h"
#include "catalogue/SidecarWriter.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <tuple>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

// The time an import stamps on the clip's rows: the document's own, but never
// later than now, so a wrong clock or a crafted file cannot hold off every
// later import of the clip.
QDateTime importStamp(const SidecarDocument& document)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!document.updatedAt.isValid() || document.updatedAt > now)
        return now;
    return document.updatedAt.toUTC();
}

// The time an import records as the clip's last work: the sidecar file's own,
// so the imported file is current from now on and only a later change to it
// is read again; never later than now, for the same reason as above.
QDateTime importedWorkTime(qint64 fileModifiedMsecs)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(fileModifiedMsecs, QTimeZone::utc());
    return modified > now ? now : modified;
}

std::optional<qint64> clampedRating(const SidecarDocument& document)
{
    if (!document.rating)
        return std::nullopt;
    return std::clamp<qint64>(*document.rating, 1, 5);
}

// What a listed tag key stands for in the catalogue.
struct KeyOutcome {
    std::optional<QUuid> tagID; ///< the tag to link
    bool create = false;        ///< no tag has the key: a new one is made
};

KeyOutcome resolveKey(db::Connection& db, const QString& key)
{
    if (key.trimmed().isEmpty())
        return {}; // a blank key would become a tag without a name
    // Keys no edit could make: what the catalogue holds must fit a sidecar again.
    if (key.size() > ClipWorkLimits::tagKeyLength || ClipWorkLimits::hasControlCharacter(key))
        return {};
    const std::optional<Tag> tag = db::fetchOne<Tag>(db, QStringLiteral("WHERE canonical_key = ?"), db::args(key));
    if (!tag) {
        // Another word for a live tag (an alias, as the tag editor finds it) links that tag.
        const std::optional<Tag> named = db::fetchOne<Tag>(
            db,
            QStringLiteral("WHERE deleted_at IS NULL AND id IN (SELECT tag_id FROM tag_alias WHERE alias = ?) ORDER BY created_at, id"),
            db::args(key));
        if (named)
            return {named->id, false};
        return {std::nullopt, true};
    }
    if (!tag->deletedAt)
        return {tag->id, false};
    // A merged tag: its words live on as aliases of the tag it went into.
    const std::optional<Tag> heir = db::fetchOne<Tag>(
        db,
        QStringLiteral("WHERE deleted_at IS NULL AND id IN (SELECT tag_id FROM tag_alias WHERE alias = ?) ORDER BY created_at, id"),
        db::args(TextRules::fold(key)));
    if (heir)
        return {heir->id, false};
    return {};
}

// The document's lists within what one clip may hold: the first ones count.
QStringList importedKeys(const SidecarDocument& document)
{
    return document.tags.mid(0, ClipWorkLimits::tagsPerClip);
}

QList<SidecarDocument::Marker> importedMarkers(const SidecarDocument& document)
{
    return document.markers.mid(0, ClipWorkLimits::markersPerClip);
}

// Whether the user worked on the clip here after the sidecar was last written:
// the clip's last work lies in a later second than the document's stamp. A
// file our writer wrote is stamped after the catalogue write it follows, so
// this holds only for a sidecar that missed a write (a crash, a failed write)
// and was touched since, restored from a backup or copied back.
bool catalogueChangedSince(const Asset& asset, const SidecarDocument& document)
{
    if (!asset.workedAt)
        return false;
    const qint64 worked = asset.workedAt->toSecsSinceEpoch();
    const qint64 written = document.updatedAt.toSecsSinceEpoch();
    return worked > written;
}

enum class SidecarImport {
    imported,
    nothingNew,
    keptNewerWork
};

using MarkerKey = std::tuple<double, QString, bool, QString, bool>;

MarkerKey markerKey(double position, const std::optional<QString>& kind, const std::optional<QString>& label)
{
    return {position, kind.value_or(QString()), kind.has_value(), label.value_or(QString()), label.has_value()};
}

} // namespace

bool LibraryScanner::sidecarChangesCatalogue(const SidecarDocument& document, const Asset& asset, db::Connection& db)
{
    const db::Arguments clip = db::args(asset.id);

    if (document.tagsListed) {
        QSet<QUuid> wanted;
        for (const QString& key : importedKeys(document)) {
            const KeyOutcome outcome = resolveKey(db, key);
            if (outcome.create)
                return true;
            if (outcome.tagID)
                wanted.insert(*outcome.tagID);
        }
        QSet<QUuid> linked;
        for (const AssetTag& link : db::fetchAll<AssetTag>(db, QStringLiteral("WHERE asset_id = ?"), clip))
            linked.insert(link.tagID);
        if (wanted != linked)
            return true;
    }

    const std::optional<AssetReview> review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), clip);
    const AssetReview expected{asset.id, clampedRating(document), document.notes, {}};
    if (expected.isEmpty()) {
        if (review)
            return true;
    } else if (!review || review->rating != expected.rating || review->notes != expected.notes) {
        return true;
    }

    std::vector<MarkerKey> stored;
    for (const AssetMarker& marker : db::fetchAll<AssetMarker>(db, QStringLiteral("WHERE asset_id = ?"), clip))
        stored.push_back(markerKey(marker.positionSeconds, marker.kind, marker.label));
    std::vector<MarkerKey> listed;
    for (const SidecarDocument::Marker& marker : importedMarkers(document))
        listed.push_back(markerKey(marker.positionSeconds, marker.kind, marker.label));
    std::sort(stored.begin(), stored.end());
    std::sort(listed.begin(), listed.end());
    if (stored != listed)
        return true;

    if (document.colorProfile) {
        const std::optional<AssetCapture> capture = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), clip);
        if (!capture || capture->colorProfile != document.colorProfile->value
            || capture->colorProfileSource != fromText<ColorProfileSource>(document.colorProfile->source)
            || capture->colorProfileConfidence != document.colorProfile->confidence)
            return true;
    }
    return false;
}

void LibraryScanner::applySidecar(const SidecarDocument& document, const Asset& asset, db::Connection& db, const QDateTime& workedAt)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime stamp = importStamp(document);
    const db::Arguments clip = db::args(asset.id);

    // Tags: a listed set replaces the clip's links, an empty one takes them all
    // off; a document without the list leaves them as they are.
    if (document.tagsListed) {
        QList<QUuid> tagIDs;
        for (const QString& key : importedKeys(document)) {
            const KeyOutcome outcome = resolveKey(db, key);
            if (outcome.create) {
                const Tag created{QUuid::createUuid(), key, TagKind::subject, std::nullopt, std::nullopt, 0, std::nullopt,
                                  false, now, now, std::nullopt, SyncState::local};
                db::insert(db, created);
                db::insert(db, TagLocalization{created.id, QStringLiteral("en"), key}, db::Conflict::ignore);
                tagIDs.append(created.id);
            } else if (outcome.tagID) {
                tagIDs.append(*outcome.tagID);
            }
        }
        // The tags taken off are counted again too.
        QList<QUuid> touched = tagIDs;
        for (const AssetTag& link : db::fetchAll<AssetTag>(db, QStringLiteral("WHERE asset_id = ?"), clip))
            touched.append(link.tagID);
        db::deleteWhere<AssetTag>(db, QStringLiteral("asset_id = ?"), clip);
        for (const QUuid& tagID : tagIDs)
            db::insert(db, AssetTag{asset.id, tagID, TagSource::manual, std::nullopt, stamp}, db::Conflict::ignore);
        LibraryRepository::recountTags(db, QList<QUuid>(QSet<QUuid>(touched.cbegin(), touched.cend()).values()));
    }

    // Review: an empty one is no row at all.
    AssetReview review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), clip)
                             .value_or(AssetReview{asset.id, std::nullopt, std::nullopt, stamp});
    review.rating = clampedRating(document);
    review.notes = document.notes;
    review.updatedAt = stamp;
    if (review.isEmpty())
        db::deleteWhere<AssetReview>(db, QStringLiteral("asset_id = ?"), clip);
    else
        db::upsert(db, review);

    // Markers: replaced as a whole.
    db::deleteWhere<AssetMarker>(db, QStringLiteral("asset_id = ?"), clip);
    for (const SidecarDocument::Marker& marker : importedMarkers(document))
        db::insert(db, AssetMarker{QUuid::createUuid(), asset.id, marker.positionSeconds, marker.kind, marker.label, stamp});

    // Colour profile: only when the document has one; the other capture facts stay.
    if (document.colorProfile) {
        AssetCapture capture = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), clip).value_or(AssetCapture{});
        capture.assetID = asset.id;
        capture.colorProfile = document.colorProfile->value;
        capture.colorProfileSource = fromText<ColorProfileSource>(document.colorProfile->source);
        capture.colorProfileConfidence = document.colorProfile->confidence;
        db::upsert(db, capture);
    }

    // The document's time is no later than now, but may be earlier than the
    // row's stamp, which never goes back.
    db.execute(QStringLiteral("UPDATE asset SET %1, worked_at = ? WHERE id = ?").arg(LibraryRepository::stampChangedColumn),
               db::args(stamp, workedAt, asset.id));
}

void LibraryScanner::carrySidecar(const QString& root, const QString& oldRelativePath, const QString& newClipPath,
                                  const QString& fingerprint)
{
    // A relative path from the catalogue must stay below the root it is appended to.
    QString oldClipPath;
    try {
        oldClipPath = ClipLocator::fileInLibrary(root, oldRelativePath);
    } catch (const ClipPathError& error) {
        qCWarning(log::scanner, "Left the sidecar of a moved clip behind: %s", qUtf8Printable(error.description()));
        return;
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(oldClipPath).constData(), &info) == 0 || errno != ENOENT)
        return;
    const QByteArray from = QFile::encodeName(SidecarStore::sidecarPath(oldClipPath));
    const QByteArray to = QFile::encodeName(SidecarStore::sidecarPath(newClipPath));
    if (::lstat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const std::optional<SidecarDocument> document = SidecarStore().read(oldClipPath);
    if (!document || document->fingerprint != fingerprint)
        return;
    bool moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link fails as
        // well when the name is taken.
        moved = ::link(from.constData(), to.constData()) == 0;
        if (moved)
            ::unlink(from.constData());
    }
    if (moved)
        qCInfo(log::scanner, "Moved the sidecar of %s along to %s", qUtf8Printable(QFileInfo(oldClipPath).fileName()),
               qUtf8Printable(QFileInfo(newClipPath).fileName()));
    else if (errno != EEXIST)
        qCWarning(log::scanner, "Could not move the sidecar of %s along to %s: %s", qUtf8Printable(QFileInfo(oldClipPath).fileName()),
                  qUtf8Printable(QFileInfo(newClipPath).fileName()), std::strerror(errno));
}

LibraryScanner::SidecarPass LibraryScanner::importSidecarFiles(Core& core, const QString& root, const QList<Asset>& assets,
                                                               const QSet<QUuid>& newlyAdded, const QSet<QUuid>& contentChanged)
{
    const SidecarStore store;
    SidecarPass pass;
    // Sidecars that may have fallen behind their clip's work: written again
    // when the clip holds work (see behindTheirWork()).
    QList<Asset> doubtful;
    for (const Asset& asset : assets) {
        QString clipPath;
        try {
            clipPath = ClipLocator::fileInLibrary(root, asset.relativePath);
        } catch (const ClipPathError& error) {
            qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(asset.filename), qUtf8Printable(error.description()));
            continue;
        }
        if (core.options.beforeImport)
            core.options.beforeImport(asset);
        struct stat info {};
        // Never through a link: it could bring in another file's contents.
        if (::lstat(QFile::encodeName(SidecarStore::sidecarPath(clipPath)).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // A clip catalogued by this very scan has no work of its own yet: its
        // sidecar (say, of a folder added again) is read whatever its time.
        const bool added = newlyAdded.contains(asset.id);
        // Compared in milliseconds, as the catalogue stores them, with the
        // clip's last work, never with the scanner's own marks: a sidecar
        // changed elsewhere while its clip was offline, missing or moved is
        // still newer. The program's own sidecar carries the time of the work
        // whose state it holds, so equal is ours and current; older is behind.
        const qint64 modified = msecsOf(info.st_mtim);
        if (!added && asset.workedAt && modified <= asset.workedAt->toMSecsSinceEpoch()) {
            // A current sidecar of content that changed in place carries the old fingerprint.
            if (modified < asset.workedAt->toMSecsSinceEpoch() || contentChanged.contains(asset.id))
                doubtful.append(asset);
            continue;
        }
        const std::optional<SidecarDocument> document = store.read(clipPath);
        if (!document)
            continue;
        if (document->fingerprint != asset.fingerprint) {
            qCCritical(log::scanner, "Sidecar fingerprint mismatch for %s \u2014 ignoring", qUtf8Printable(asset.filename));
            if (!added)
                doubtful.append(asset);
            continue;
        }
        if (!added && catalogueChangedSince(asset, *document)) {
            qCInfo(log::scanner, "Kept the catalogue's newer work for %s: its sidecar was written before the last change",
                   qUtf8Printable(asset.filename));
            doubtful.append(asset);
            continue;
        }
        try {
            // The decision and the import are one write: an edit that committed
            // since the rows above were read is newer than any sidecar the scan
            // could have read for it (its own sidecar write follows), so the
            // clip keeps the catalogue's work. A sidecar that holds nothing the
            // catalogue lacks is left alone, so that links keep their source and
            // markers their ids.
            const QDateTime workedAt = importedWorkTime(modified);
            const SidecarImport outcome = core.database.pool->writeSync([&](db::Connection& db) {
                const std::optional<Asset> current =
                    db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(asset.id));
                if (!current || current->workedAt != asset.workedAt)
                    return SidecarImport::keptNewerWork;
                if (!sidecarChangesCatalogue(*document, *current, db))
                    return SidecarImport::nothingNew;
                applySidecar(*document, *current, db, workedAt);
                return SidecarImport::imported;
            });
            if (outcome == SidecarImport::keptNewerWork)
                qCInfo(log::scanner, "Kept the catalogue's work for %s: the clip changed during the scan", qUtf8Printable(asset.filename));
            else if (outcome == SidecarImport::imported)
                ++pass.imported;
        } catch (const std::exception& error) {
            qCCritical(log::scanner, "Could not import the sidecar of %s: %s", qUtf8Printable(asset.filename),
                       qUtf8Printable(describe(error)));
        }
    }
    if (pass.imported > 0)
        qCInfo(log::scanner, "Imported %lld sidecars", static_cast<long long>(pass.imported));
    pass.behind = holdingWork(core, doubtful);
    return pass;
}

QList<QUuid> LibraryScanner::holdingWork(Core& core, const QList<Asset>& assets)
{
    if (assets.isEmpty())
        return {};
    try {
        return core.database.pool->readSync([&](db::Connection& db) {
            QList<QUuid> holding;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const Asset& asset : assets) {
                if (SidecarWriter::catalogueState(db, asset, now).hasContent())
                    holding.append(asset.id);
            }
            return holding;
        });
    } catch (const std::exception& error) {
        // Nothing is lost: the next scan looks again.
        qCWarning(log::scanner, "Could not tell which sidecars fell behind: %s", qUtf8Printable(describe(error)));
        return {};
    }
}

QList<QUuid> LibraryScanner::missingSidecars(Core& core, const QUuid& libraryID, const QSet<QString>& sidecarPaths,
                                             const QStringList& unenteredFolders)
{
    const auto notLookedAt = [&](const QString& relativePath) {
        return sidecarPaths.contains(relativePath) || std::any_of(unenteredFolders.cbegin(), unenteredFolders.cend(), [&](const QString& folder) {
                   return relativePath.size() > folder.size() && relativePath.startsWith(folder) && relativePath.at(folder.size()) == u'/';
               });
    };
    QList<Asset> candidates;
    try {
        // Led by the rows of work, which only clips the user worked on have:
        // an unchanged rescan of a library nobody worked on reads none.
        candidates = core.database.pool->readSync([&](db::Connection& db) {
            QList<Asset> found;
            db.forEachRow(QStringLiteral("SELECT %1 FROM (SELECT asset_id FROM asset_review UNION SELECT asset_id FROM asset_marker "
                                         "UNION SELECT asset_id FROM asset_tag UNION SELECT asset_id FROM asset_capture "
                                         "WHERE color_profile_source = ?) AS work CROSS JOIN asset ON asset.id = work.asset_id "
                                         "WHERE asset.library_id = ? AND asset.deleted_at IS NULL AND asset.availability = ?")
                              .arg(db::columnList<Asset>(QStringLiteral("asset"))),
                          db::args(ColorProfileSource::manual, libraryID, AssetAvailability::online), [&](const db::Row& row) {
                              Asset asset = db::decode<Asset>(row);
                              if (!notLookedAt(asset.relativePath))
                                  found.append(std::move(asset));
                          });
            return found;
        });
    } catch (const std::exception& error) {
        qCWarning(log::scanner, "Could not tell which sidecars are missing: %s", qUtf8Printable(describe(error)));
        return {};
    }
    return holdingWork(core, candidates);
}

} // namespace vt

// Taking a sidecar's work into the catalogue's rows of its clip.
#include "sidecars/SidecarImport.h"

#include "catalogue/ClipPartTimes.h"
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/TextRules.h"

#include <QSet>

#include <algorithm>

namespace vt {

namespace {

std::optional<qint64> clampedRating(const SidecarDocument& document)
{
    if (!document.rating)
        return std::nullopt;
    return std::clamp<qint64>(*document.rating, 1, 5);
}

// The live tag that holds `word` as an alias, the oldest first.
std::optional<Tag> liveTagWithAlias(db::Connection& db, const QString& word)
{
    return db::fetchOne<Tag>(
        db, QStringLiteral("WHERE deleted_at IS NULL AND id IN (SELECT tag_id FROM tag_alias WHERE alias = ?) ORDER BY created_at, id"),
        db::args(word));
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
        if (const std::optional<Tag> named = liveTagWithAlias(db, key))
            return {named->id, false};
        return {std::nullopt, true};
    }
    if (!tag->deletedAt)
        return {tag->id, false};
    // A merged tag: its words live on as aliases, folded, of the tag it went into.
    if (const std::optional<Tag> heir = liveTagWithAlias(db, TextRules::fold(key)))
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

// The batch open on this thread, if any (SidecarImport::RecountBatch).
thread_local SidecarImport::RecountBatch* openBatch = nullptr;

} // namespace

namespace SidecarImport {

RecountBatch::RecountBatch()
    : m_outer(openBatch)
{
    openBatch = this;
}

RecountBatch::~RecountBatch()
{
    openBatch = m_outer;
}

void RecountBatch::recount(db::Connection& db)
{
    if (m_outer) {
        for (auto change = m_change.cbegin(); change != m_change.cend(); ++change)
            m_outer->m_change[change.key()] += change.value();
        m_change.clear();
        return;
    }
    for (auto change = m_change.cbegin(); change != m_change.cend(); ++change) {
        if (change.value() != 0)
            db.execute(QStringLiteral("UPDATE tag SET usage_count = MAX(0, usage_count + ?) WHERE id = ?"),
                       db::args(change.value(), change.key()));
    }
    m_change.clear();
}

QDateTime stampOf(const SidecarDocument& document)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!document.updatedAt.isValid() || document.updatedAt > now)
        return now;
    return document.updatedAt.toUTC();
}

bool changesCatalogue(db::Connection& db, const SidecarDocument& document, const Asset& asset, SidecarParts parts)
{
    const db::Arguments clip = db::args(asset.id);

    if (parts.testFlag(SidecarPart::tags) && document.tagsListed) {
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

    if (parts & (SidecarParts(SidecarPart::rating) | SidecarPart::notes)) {
        const std::optional<AssetReview> review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), clip);
        AssetReview expected = review.value_or(AssetReview{asset.id, std::nullopt, std::nullopt, {}});
        if (parts.testFlag(SidecarPart::rating))
            expected.rating = clampedRating(document);
        if (parts.testFlag(SidecarPart::notes))
            expected.notes = document.notes;
        // An empty review is no row at all.
        if (expected.isEmpty() ? review.has_value() : (!review || review->rating != expected.rating || review->notes != expected.notes))
            return true;
    }

    if (parts.testFlag(SidecarPart::markers)) {
        SidecarDocument stored;
        for (const AssetMarker& marker : db::fetchAll<AssetMarker>(db, QStringLiteral("WHERE asset_id = ?"), clip))
            stored.markers.append({marker.positionSeconds, marker.kind, marker.label});
        SidecarDocument imported;
        imported.markers = importedMarkers(document);
        if (!sameSidecarWork(stored, imported, SidecarPart::markers))
            return true;
    }

    if (parts.testFlag(SidecarPart::colorProfile)) {
        const std::optional<AssetCapture> capture = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), clip);
        if (document.colorProfile) {
            if (!capture || capture->colorProfile != document.colorProfile->value
                || capture->colorProfileSource != fromText<ColorProfileSource>(document.colorProfile->source)
                || capture->colorProfileConfidence != document.colorProfile->confidence)
                return true;
        } else if (capture && capture->colorProfileSource == ColorProfileSource::manual) {
            return true; // cleared where the file was written
        }
    }
    return false;
}

void apply(db::Connection& db, const SidecarDocument& document, const Asset& asset, SidecarParts parts,
           const std::optional<QDateTime>& workedAt)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime stamp = stampOf(document);
    const db::Arguments clip = db::args(asset.id);

    // Tags: a listed set replaces the clip's links, an empty one takes them all
    // off; a document without the list leaves them as they are.
    if (parts.testFlag(SidecarPart::tags) && document.tagsListed) {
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
        QSet<QUuid> before;
        for (const AssetTag& link : db::fetchAll<AssetTag>(db, QStringLiteral("WHERE asset_id = ?"), clip))
            before.insert(link.tagID);
        const QSet<QUuid> after(tagIDs.cbegin(), tagIDs.cend());
        db::deleteWhere<AssetTag>(db, QStringLiteral("asset_id = ?"), clip);
        for (const QUuid& tagID : tagIDs)
            db::insert(db, AssetTag{asset.id, tagID, TagSource::manual, std::nullopt, stamp}, db::Conflict::ignore);
        if (openBatch) {
            // Only a live clip's links count.
            if (!asset.deletedAt) {
                for (const QUuid& tagID : after - before)
                    ++openBatch->m_change[tagID];
                for (const QUuid& tagID : before - after)
                    --openBatch->m_change[tagID];
            }
        } else {
            LibraryRepository::recountTags(db, QSet<QUuid>(before + after).values());
        }
    }

    // Review: an empty one is no row at all.
    if (parts & (SidecarParts(SidecarPart::rating) | SidecarPart::notes)) {
        AssetReview review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), clip)
                                 .value_or(AssetReview{asset.id, std::nullopt, std::nullopt, stamp});
        if (parts.testFlag(SidecarPart::rating))
            review.rating = clampedRating(document);
        if (parts.testFlag(SidecarPart::notes))
            review.notes = document.notes;
        review.updatedAt = stamp;
        if (review.isEmpty())
            db::deleteWhere<AssetReview>(db, QStringLiteral("asset_id = ?"), clip);
        else
            db::upsert(db, review);
    }

    // Markers: replaced as a whole.
    if (parts.testFlag(SidecarPart::markers)) {
        db::deleteWhere<AssetMarker>(db, QStringLiteral("asset_id = ?"), clip);
        for (const SidecarDocument::Marker& marker : importedMarkers(document))
            db::insert(db, AssetMarker{QUuid::createUuid(), asset.id, marker.positionSeconds, marker.kind, marker.label, stamp});
    }

    // Colour profile: the document's decision; one cleared where the file was
    // written clears a hand-set one here (a detected profile stays). The other
    // capture facts stay.
    if (parts.testFlag(SidecarPart::colorProfile)) {
        std::optional<AssetCapture> capture = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), clip);
        if (document.colorProfile) {
            AssetCapture updated = capture.value_or(AssetCapture{});
            updated.assetID = asset.id;
            updated.colorProfile = document.colorProfile->value;
            updated.colorProfileSource = fromText<ColorProfileSource>(document.colorProfile->source);
            updated.colorProfileConfidence = document.colorProfile->confidence;
            db::upsert(db, updated);
        } else if (capture && capture->colorProfileSource == ColorProfileSource::manual) {
            capture->colorProfile = std::nullopt;
            capture->colorProfileSource = std::nullopt;
            capture->colorProfileConfidence = std::nullopt;
            db::upsert(db, *capture);
        }
    }

    SidecarParts taken = parts;
    if (!document.tagsListed)
        taken &= ~SidecarParts(SidecarPart::tags);
    ClipPartTimes::record(db, asset.id, taken, stamp);

    // The document's time is no later than now, but may be earlier than the
    // row's stamp, which never goes back.
    QList<db::Assignment> worked;
    if (workedAt)
        worked.append({QStringLiteral("worked_at"), db::encodeValue(*workedAt)});
    LibraryRepository::markChanged(db, stamp, worked, QStringLiteral("id = ?"), db::args(asset.id));
}

} // namespace SidecarImport

} // namespace vt

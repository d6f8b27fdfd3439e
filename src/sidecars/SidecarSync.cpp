// A clip's sidecar and the catalogue coming together: which side changed what
// since this catalogue last wrote or read the file, and taking the file's work in.
#include "sidecars/SidecarSync.h"

#include "catalogue/ClipPartTimes.h"
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"

#include <QFile>

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vt {

namespace {

QStringList tagSet(const QStringList& tags)
{
    QStringList keys = tags;
    keys.sort();
    keys.removeDuplicates();
    return keys;
}

std::optional<QString> notesOf(const SidecarDocument& document)
{
    if (document.notes && document.notes->isEmpty())
        return std::nullopt;
    return document.notes;
}

using MarkerKey = std::tuple<double, QString, bool, QString, bool>;

MarkerKey markerKey(double position, const std::optional<QString>& kind, const std::optional<QString>& label)
{
    return {position, kind.value_or(QString()), kind.has_value(), label.value_or(QString()), label.has_value()};
}

std::vector<MarkerKey> markerSet(const QList<SidecarDocument::Marker>& markers)
{
    std::vector<MarkerKey> keys;
    keys.reserve(size_t(markers.size()));
    for (const SidecarDocument::Marker& marker : markers)
        keys.push_back(markerKey(marker.positionSeconds, marker.kind, marker.label));
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool samePart(const SidecarDocument& a, const SidecarDocument& b, SidecarPart part)
{
    switch (part) {
    case SidecarPart::tags:
        return tagSet(a.tags) == tagSet(b.tags);
    case SidecarPart::rating:
        return a.rating == b.rating;
    case SidecarPart::notes:
        return notesOf(a) == notesOf(b);
    case SidecarPart::markers:
        return markerSet(a.markers) == markerSet(b.markers);
    case SidecarPart::colorProfile:
        return a.colorProfile == b.colorProfile;
    }
    return true;
}

void copyPart(SidecarDocument& to, const SidecarDocument& from, SidecarPart part)
{
    switch (part) {
    case SidecarPart::tags:
        to.tags = from.tags;
        break;
    case SidecarPart::rating:
        to.rating = from.rating;
        break;
    case SidecarPart::notes:
        to.notes = from.notes;
        break;
    case SidecarPart::markers:
        to.markers = from.markers;
        break;
    case SidecarPart::colorProfile:
        to.colorProfile = from.colorProfile;
        break;
    }
}

constexpr SidecarPart everyPart[] = {SidecarPart::tags, SidecarPart::rating, SidecarPart::notes, SidecarPart::markers,
                                     SidecarPart::colorProfile};

// Whether the document holds nothing in a part of one value (rating, notes,
// colour profile).
bool holdsNothing(const SidecarDocument& document, SidecarPart part)
{
    switch (part) {
    case SidecarPart::rating:
        return !document.rating;
    case SidecarPart::notes:
        return !notesOf(document);
    case SidecarPart::colorProfile:
        return !document.colorProfile;
    case SidecarPart::tags:
    case SidecarPart::markers:
        break;
    }
    return false;
}

// Merges one list item by item against the recorded one: an item stands as
// often as both sides agree on, and what one side added stays; an item that
// one side took off goes, unless the other added it again. With
// `theirRemovals` false nothing `theirs` lacks counts as taken off. Items are
// the same by `keyOf`; ours come first, in their order, then those only
// theirs hold.
template <typename Item, typename KeyOf>
QList<Item> mergeItems(const QList<Item>& recorded, const QList<Item>& ours, const QList<Item>& theirs, KeyOf keyOf,
                       bool theirRemovals, qsizetype limit)
{
    using Key = decltype(keyOf(ours.front()));
    struct Count {
        int recorded = 0;
        int ours = 0;
        int theirs = 0;
    };
    std::map<Key, Count> counts;
    for (const Item& item : recorded)
        ++counts[keyOf(item)].recorded;
    for (const Item& item : ours)
        ++counts[keyOf(item)].ours;
    for (const Item& item : theirs)
        ++counts[keyOf(item)].theirs;
    std::map<Key, int> kept;
    for (const auto& [key, count] : counts) {
        const int base = count.recorded;
        const int mine = count.ours;
        const int other = theirRemovals ? count.theirs : std::max(count.theirs, base);
        if (mine >= base && other >= base)
            kept[key] = std::max(mine, other); // added on one side or both: the same item once
        else if (mine <= base && other <= base)
            kept[key] = std::min(mine, other); // taken off on one side or both
        else
            kept[key] = mine + other - base; // added on one side, taken off on the other
    }
    QList<Item> merged;
    for (const QList<Item>* side : {&ours, &theirs})
        for (const Item& item : *side)
            if (int& left = kept[keyOf(item)]; left > 0 && merged.size() < limit) {
                merged.append(item);
                --left;
            }
    return merged;
}

void mergeList(SidecarDocument& into, const SidecarDocument& recorded, const SidecarDocument& ours, const SidecarDocument& theirs,
               SidecarPart part, bool theirRemovals)
{
    if (part == SidecarPart::tags) {
        // A tag list is a set.
        QStringList mine = ours.tags, other = theirs.tags, base = recorded.tags;
        for (QStringList* list : {&mine, &other, &base})
            list->removeDuplicates();
        into.tags = mergeItems(
            base, mine, other, [](const QString& key) { return key; }, theirRemovals, ClipWorkLimits::tagsPerClip);
    } else {
        into.markers = mergeItems(
            recorded.markers, ours.markers, theirs.markers,
            [](const SidecarDocument::Marker& marker) { return markerKey(marker.positionSeconds, marker.kind, marker.label); },
            theirRemovals, ClipWorkLimits::markersPerClip);
    }
}

// Whether `file` cannot have been written from the recorded document: its
// work is older (written in an earlier second), or it lacks work this
// catalogue put in that document after the file was written. It is then a
// copy made beside this catalogue's work (a sync tool's, one held back and
// put in place later): nothing it lacks was taken off.
bool copyBesideRecord(const SidecarDocument& recorded, const SidecarDocument& catalogue, const SidecarDocument& file,
                      const ClipPartTimes& changedHere)
{
    if (!file.updatedAt.isValid())
        return false;
    if (file.updatedAt.toSecsSinceEpoch() < recorded.updatedAt.toSecsSinceEpoch())
        return true;
    return std::any_of(std::begin(everyPart), std::end(everyPart), [&](SidecarPart part) {
        return !samePart(file, recorded, part) && samePart(catalogue, recorded, part) && changedHere.changedAfter(part, file.updatedAt);
    });
}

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

} // namespace

bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts)
{
    return std::all_of(std::begin(everyPart), std::end(everyPart),
                       [&](SidecarPart part) { return !parts.testFlag(part) || samePart(a, b, part); });
}

SidecarMerge mergeSidecarWork(const std::optional<SidecarDocument>& recorded, const SidecarDocument& catalogue,
                              const SidecarDocument& file, const std::optional<QDateTime>& workedAt, const ClipPartTimes& changedHere,
                              SidecarParts edited)
{
    SidecarMerge merge;
    merge.work = catalogue;
    // What is taken in from the file is stamped with the file's time.
    merge.work.updatedAt = file.updatedAt;
    // A file without a tag list says nothing of tags.
    SidecarDocument theirs = file;
    if (!file.tagsListed)
        theirs.tags = recorded ? recorded->tags : catalogue.tags;
    // Only a later second wins: the document keeps whole seconds.
    const bool catalogueLater = workedAt && workedAt->toSecsSinceEpoch() > file.updatedAt.toSecsSinceEpoch();
    const bool beside = recorded && copyBesideRecord(*recorded, catalogue, theirs, changedHere);
    for (const SidecarPart part : everyPart) {
        if (samePart(theirs, catalogue, part))
            continue;
        if (recorded && samePart(theirs, *recorded, part))
            continue; // only the catalogue changed it
        const bool catalogueChanged = !recorded || !samePart(catalogue, *recorded, part);
        const bool list = part == SidecarPart::tags || part == SidecarPart::markers;
        if (list && (edited.testFlag(part) || (recorded && (catalogueChanged || beside)))) {
            // Changed on both sides (an edit's own part among them), or held
            // otherwise by a copy made beside the record: item by item. A file
            // this catalogue never wrote or read took nothing off that it
            // knows of.
            mergeList(merge.work, recorded.value_or(SidecarDocument{}), catalogue, theirs, part, !beside);
            if (!samePart(merge.work, catalogue, part))
                merge.fromFile |= part;
            continue;
        }
        if (edited.testFlag(part))
            continue;
        bool takeFile = !catalogueChanged || !catalogueLater;
        // A copy made beside the recorded document takes nothing off, and
        // changes only what was not changed here since it was written.
        if (beside && (holdsNothing(theirs, part) || changedHere.changedAfter(part, file.updatedAt)))
            takeFile = false;
        if (takeFile) {
            copyPart(merge.work, theirs, part);
            merge.fromFile |= part;
        } else {
            merge.keptOverFile |= part;
        }
    }
    merge.fileBehind = !sameSidecarWork(merge.work, theirs);
    return merge;
}

namespace SidecarImport {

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
        QList<SidecarDocument::Marker> stored;
        for (const AssetMarker& marker : db::fetchAll<AssetMarker>(db, QStringLiteral("WHERE asset_id = ?"), clip))
            stored.append({marker.positionSeconds, marker.kind, marker.label});
        if (markerSet(stored) != markerSet(importedMarkers(document)))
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
        QList<QUuid> touched = tagIDs;
        for (const AssetTag& link : db::fetchAll<AssetTag>(db, QStringLiteral("WHERE asset_id = ?"), clip))
            touched.append(link.tagID);
        db::deleteWhere<AssetTag>(db, QStringLiteral("asset_id = ?"), clip);
        for (const QUuid& tagID : tagIDs)
            db::insert(db, AssetTag{asset.id, tagID, TagSource::manual, std::nullopt, stamp}, db::Conflict::ignore);
        LibraryRepository::recountTags(db, QList<QUuid>(QSet<QUuid>(touched.cbegin(), touched.cend()).values()));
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

SidecarTurn::SidecarTurn(const QString& catalogueFolder, const QUuid& assetID)
{
    const QString path = lockPath(catalogueFolder);
    const auto refused = [&](const char* step) {
        return Unavailable(QStringLiteral("Could not %1 the sidecar lock %2: %3")
                               .arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(errno)))
                               .toStdString());
    };
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw refused("open");
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = off_t(byteOf(assetID));
    byte.l_len = 1;
    while (::fcntl(m_fd, F_OFD_SETLKW, &byte) != 0) {
        if (errno == EINTR)
            continue;
        const Unavailable failure = refused("take");
        ::close(m_fd);
        throw failure;
    }
}

SidecarTurn::~SidecarTurn()
{
    ::close(m_fd); // lets the lock go
}

QString SidecarTurn::lockPath(const QString& catalogueFolder)
{
    return catalogueFolder + QStringLiteral("/sidecars.lock");
}

qint64 SidecarTurn::byteOf(const QUuid& assetID)
{
    // The id's bytes folded into 31 bits: the same byte in every program,
    // below any offset limit a file system may set on locks.
    quint32 folded = 0;
    const QByteArray bytes = assetID.toRfc4122();
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        folded ^= quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8
                  | quint32(quint8(bytes[at + 3]));
    return qint64(folded & 0x7fffffffu);
}

namespace SidecarRecords {

std::optional<SidecarRecord> fetch(db::Connection& db, const QUuid& assetID)
{
    return db::fetchOne<SidecarRecord>(db, QStringLiteral("WHERE asset_id = ?"), db::args(assetID));
}

namespace {

// Digests of earlier documents: enough of SHA-256 to tell documents apart,
// and enough of them to cover the versions a backup may hold.
constexpr qsizetype digestSize = 16;
constexpr qsizetype earlierKept = 32;

// Where `digest` stands in a record's earlier digests, or -1.
qsizetype digestIndex(const QByteArray& earlier, const QByteArray& digest)
{
    for (qsizetype at = 0; at + digestSize <= earlier.size(); at += digestSize)
        if (QByteArrayView(earlier).sliced(at, digestSize) == digest)
            return at;
    return -1;
}

} // namespace

QByteArray digestOf(const QByteArray& document)
{
    return QCryptographicHash::hash(document, QCryptographicHash::Sha256).left(digestSize);
}

SidecarRecord make(const QUuid& assetID, const SidecarStore::FileStamp& stamp, const QByteArray& document,
                   const std::optional<QDateTime>& workedAt, const std::optional<SidecarRecord>& previous)
{
    QByteArray earlier;
    if (previous) {
        earlier = previous->earlier;
        if (previous->document != document) {
            const QByteArray digest = digestOf(previous->document);
            if (const qsizetype at = digestIndex(earlier, digest); at >= 0)
                earlier.remove(at, digestSize);
            earlier.prepend(digest);
            earlier.truncate(digestSize * earlierKept);
        }
    }
    return SidecarRecord{assetID, stamp.size, stamp.modifiedNs, stamp.changedNs, stamp.inode, document, workedAt, earlier};
}

bool isEarlierVersion(const SidecarRecord& record, const QByteArray& bytes, const SidecarDocument& document)
{
    if (bytes == record.document)
        return false;
    // The same bytes as an earlier document can also be new work that happens
    // to read the same within the second it was written.
    const std::optional<SidecarDocument> recorded = documentOf(record);
    if (!recorded || document.updatedAt.toSecsSinceEpoch() >= recorded->updatedAt.toSecsSinceEpoch())
        return false;
    return digestIndex(record.earlier, digestOf(bytes)) >= 0;
}

void save(db::Connection& db, const SidecarRecord& record)
{
    db::upsert(db, record);
}

bool saveIfCurrent(db::Connection& db, const SidecarRecord& record, const std::optional<SidecarStore::FileStamp>& standing)
{
    // No writer of this catalogue puts a file in place between the look and
    // this write: each holds the clip's turn from its file to its record.
    if (standing != stampOf(record))
        return false;
    save(db, record);
    return true;
}

void forget(db::Connection& db, const QUuid& assetID)
{
    db::deleteWhere<SidecarRecord>(db, QStringLiteral("asset_id = ?"), db::args(assetID));
    dropIntent(db, assetID);
}

bool needsByteCheck(const SidecarRecord& record)
{
    constexpr qint64 second = 1'000'000'000;
    constexpr qint64 step = 2 * second; // FAT keeps 2 s; exFAT through its user-space driver and many shares 1 s
    if (record.fileModifiedNs % second != 0 || record.fileChangedNs % second != 0)
        return false; // a drive with finer times shows any rewrite in the stamp
    if (record.recordedNs == 0)
        return false; // recorded before the moment was kept
    const qint64 gap = record.recordedNs - std::max(record.fileModifiedNs, record.fileChangedNs);
    return gap > -step && gap < step;
}

std::optional<SidecarIntent> fetchIntent(db::Connection& db, const QUuid& assetID)
{
    return db::fetchOne<SidecarIntent>(db, QStringLiteral("WHERE asset_id = ?"), db::args(assetID));
}

void intend(db::Connection& db, const SidecarIntent& intent)
{
    db::upsert(db, intent);
}

void dropIntent(db::Connection& db, const QUuid& assetID)
{
    db::deleteWhere<SidecarIntent>(db, QStringLiteral("asset_id = ?"), db::args(assetID));
}

SidecarStore::FileStamp stampOf(const SidecarRecord& record)
{
    return {record.fileSize, record.fileModifiedNs, record.fileChangedNs, record.fileInode};
}

std::optional<SidecarDocument> documentOf(const SidecarRecord& record)
{
    try {
        return SidecarDocument::decode(record.document);
    } catch (const SidecarDecodingError&) {
        return std::nullopt;
    }
}

} // namespace SidecarRecords

} // namespace vt

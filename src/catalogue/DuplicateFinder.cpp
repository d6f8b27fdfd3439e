/*
 * Finds live clips with the same fingerprint in two steps: one grouped statement names the shared
 * fingerprints, then each of them has its clips fetched as list items. Library names are loaded
 * once beforehand and matched in memory. The finished groups are sorted by the space their extra
 * copies take, which each group works out from its own clips.
 */
#include "catalogue/DuplicateFinder.h"

#include "catalogue/AssetListItemRequest.h"
#include "catalogue/LibraryNames.h"
#include "catalogue/RecordMappings.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace vt {

bool DuplicateGroup::spansLibraries() const
{
    QSet<QUuid> libraries;
    for (const auto& clip : clips) {
        libraries.insert(clip.item.asset.libraryID);
        // A second distinct id settles the answer, so the remaining clips need no look.
        if (libraries.size() > 1)
            return true;
    }
    return false;
}

qint64 DuplicateGroup::reclaimableBytes() const
{
    // Also guards first() below, which must not be called on an empty list.
    if (clips.size() < 2)
        return 0;
    // Saturate rather than wrap: a nonsense size must not turn into a negative total.
    qint64 bytes = 0;
    // One copy is kept, so three clips of 4,000 bytes give 2 x 4,000 = 8,000. The first clip's
    // size stands for all, as the group shares one content fingerprint.
    if (__builtin_mul_overflow(qint64(clips.size() - 1), clips.first().item.asset.fileSize, &bytes))
        return std::numeric_limits<qint64>::max();
    return bytes;
}

DuplicateFinder::DuplicateFinder(const AppDatabase& database)
    : m_pool(database.pool)
{
}

QString DuplicateFinder::duplicateFingerprintsStatement()
{
    // Deleted clips are dropped before grouping, so a live clip whose only twin is deleted forms
    // no group. Clips with an empty fingerprint are left out, or they would all count as copies of
    // each other.
    return QStringLiteral("SELECT fingerprint\nFROM ") + db::tableName<Asset>()
           + QStringLiteral("\nWHERE deleted_at IS NULL AND fingerprint <> ''\nGROUP BY fingerprint\nHAVING COUNT(*) > 1");
}

QCoro::Task<QList<DuplicateGroup>> DuplicateFinder::findGroups() const
{
    co_return co_await m_pool->read([](db::Connection& db) { return findGroups(db); });
}

QList<DuplicateGroup> DuplicateFinder::findGroups(db::Connection& db)
{
    QStringList fingerprints;
    db.forEachRow(duplicateFingerprintsStatement(), {}, [&](const db::Row& row) { fingerprints.append(row.at<QString>(0)); });
    if (fingerprints.isEmpty())
        return {};

    // Soft-deleted libraries keep their names here: their live clips still need one.
    const QList<Library> libraries = db::fetchAll<Library>(db);
    QHash<QUuid, QString> libraryNames;
    libraryNames.reserve(libraries.size());
    for (const auto& library : libraries)
        libraryNames.insert(library.id, library.name);

    const AssetListIncludes includes{/*media*/ true, /*capture*/ true, /*review*/ false};
    const QString clipsOfFingerprint = QStringLiteral("WHERE \"asset\".\"deleted_at\" IS NULL AND \"asset\".\"fingerprint\" = ? "
                                                      "ORDER BY \"asset\".\"added_at\" DESC");
    const QString unknown = unknownLibraryName();

    QList<DuplicateGroup> groups;
    groups.reserve(fingerprints.size());
    for (const QString& fingerprint : fingerprints) {
        const QList<AssetListItem> items = fetchAssetListItems(db, clipsOfFingerprint, db::args(fingerprint), includes);
        // Keeps the rule that a group has at least two clips, whatever the item fetch returns.
        if (items.size() < 2)
            continue;
        DuplicateGroup group{fingerprint, {}};
        group.clips.reserve(items.size());
        // A clip whose library has no row gets the fallback name instead of an empty one.
        for (const auto& item : items)
            group.clips.append(DuplicateClip{item, libraryNames.value(item.asset.libraryID, unknown)});
        groups.append(std::move(group));
    }

    // Descending by size; the stable sort is what keeps groups of equal size in the order of the
    // fingerprint statement.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.reclaimableBytes() > b.reclaimableBytes(); });
    return groups;
}

} // namespace vt

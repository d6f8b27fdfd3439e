// The write side of the tag vocabulary: creating, applying, removing, merging,
// aliasing and filing tags, and bringing the touched clips' sidecars and
// full-text rows up to date afterwards. The edits with such a follow-up hold
// FollowUpWork while they run: the end of the process waits for them when
// their caller let go.

#include "tags/TagRepository.h"

#include "catalogue/ClipEditFollowUp.h"
#include "catalogue/ClipLineage.h"
#include "sidecars/SidecarWriter.h"
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/FollowUpWork.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"
#include "platform/db/Record.h"
#include "tags/TagHierarchyError.h"
#include "tags/TagNameError.h"

#include "platform/Identifiers.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace vt {

namespace {

// Every awaited task below is built in a statement of its own: GCC 12 can
// destroy temporaries of a co_await expression twice.

QList<QUuid> uuidColumn(db::Connection& db, const QString& sql, const db::Arguments& arguments)
{
    QList<QUuid> ids;
    db.forEachRow(sql, arguments, [&](const db::Row& row) {
        if (const auto id = row.at<std::optional<QUuid>>(0))
            ids.append(*id);
    });
    return ids;
}

// The clips tagged with `tag` or with any tag filed below it.
QList<QUuid> subtreeClips(db::Connection& db, const QUuid& tag)
{
    return uuidColumn(db,
                      QStringLiteral("WITH RECURSIVE subtree(tag_id) AS (\n"
                                     "    SELECT ?\n"
                                     "    UNION\n"
                                     "    SELECT t.id FROM tag t\n"
                                     "    JOIN subtree ON t.parent_id = subtree.tag_id\n"
                                     ")\n"
                                     "SELECT DISTINCT asset_id FROM asset_tag\n"
                                     "WHERE tag_id IN (SELECT tag_id FROM subtree)"),
                      db::args(tag));
}

// What a merge's write hands on: the clips to refresh and those only to re-index.
struct MergeOutcome {
    QList<Asset> refreshed;
    QList<QUuid> reindexed;
};

} // namespace

bool TagRepository::chainReaches(db::Connection& db, QUuid from, const QUuid& target)
{
    QSet<QUuid> visited;
    std::optional<QUuid> current = from;
    while (current && !visited.contains(*current)) {
        if (*current == target)
            return true;
        visited.insert(*current);
        current = db.fetchValue<QUuid>(QStringLiteral("SELECT parent_id FROM tag WHERE id = ?"), db::args(*current));
    }
    return false;
}

QCoro::Task<Tag> TagRepository::resolveOrCreate(QString name, TagKind kind) const
{
    const TagRepository self = *this; // the caller's value may go before this task ends
    const QString trimmed = TextRules::trimmedOfWhiteSpace(name);
    // Checked before any lookup: a NUL would otherwise cut the name short on its way.
    if (ClipWorkLimits::hasControlCharacter(trimmed))
        throw TagNameError::controlCharacter();
    if (trimmed.size() > ClipWorkLimits::tagNameLength)
        throw TagNameError::tooLong(trimmed, ClipWorkLimits::tagNameLength);
    QCoro::Task<std::optional<Tag>> lookup = self.existingTagNamed(trimmed);
    if (std::optional<Tag> existing = co_await lookup)
        co_return *existing;

    const QString key = Tag::canonicalKeyFor(trimmed);
    if (key.isEmpty())
        throw TagNameError::noLettersOrDigits(trimmed);
    if (key.size() > ClipWorkLimits::tagKeyLength)
        throw TagNameError::tooLong(trimmed, ClipWorkLimits::tagNameLength);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    Tag created;
    created.id = QUuid::createUuid();
    created.canonicalKey = key;
    created.kind = kind;
    created.createdAt = now;
    created.updatedAt = now;
    const QString language = currentLanguageCode();
    const QString folded = TextRules::fold(trimmed);

    QCoro::Task<Tag> write = self.database.pool->write([created, language, trimmed, folded](db::Connection& db) {
        // Spellings such as "golden_hour" or "Golden Hour!" match no word of the
        // live tag "golden-hour" yet give its key: that tag is meant.
        if (auto live = db::fetchOne<Tag>(db, QStringLiteral("WHERE canonical_key = ? AND deleted_at IS NULL"), db::args(created.canonicalKey)))
            return *live;
        db::insert(db, created);
        db::insert(db, TagLocalization{created.id, language, trimmed});
        db::insert(db, TagAlias{created.id, language, folded}, db::Conflict::ignore);
        return created;
    });
    co_return co_await write;
}

QList<Asset> TagRepository::assignTag(db::Connection& db, const QUuid& tagID, const QList<QUuid>& assetIDs, TagSource source,
                                      const QDateTime& time)
{
    return LibraryRepository::editWork(db, assetIDs, time, SidecarPart::tags, [&] {
        for (const QUuid& assetID : assetIDs) {
            db::insert(db, AssetTag{assetID, tagID, source, std::nullopt, time}, db::Conflict::ignore);
            // Thrown inside the write, so no clip of the edit gets the tag.
            if (db::fetchCount<AssetTag>(db, QStringLiteral("asset_id = ?"), db::args(assetID)) > ClipWorkLimits::tagsPerClip) {
                const auto clip = db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(assetID));
                throw ClipWorkLimitError::tooManyTags(clip ? clip->filename : QString());
            }
        }
        recountUsage(db, tagID, time);
    });
}

QList<Asset> TagRepository::unassignTag(db::Connection& db, const QUuid& tagID, const QList<QUuid>& assetIDs, const QDateTime& time)
{
    return LibraryRepository::editWork(db, assetIDs, time, SidecarPart::tags, [&] {
        db::forEachIdChunk(assetIDs, [&](const QString& marks, const db::Arguments& arguments) {
            db::Arguments all = db::args(tagID);
            all += arguments;
            db.execute(QStringLiteral("DELETE FROM asset_tag WHERE tag_id = ? AND asset_id IN ") + marks, all);
        });
        recountUsage(db, tagID, time);
    });
}

void TagRepository::recountUsage(db::Connection& db, const QUuid& tagID, const QDateTime& time)
{
    LibraryRepository::recountTags(db, {tagID});
    db.execute(QStringLiteral("UPDATE tag SET last_used_at = ?, updated_at = ? WHERE id = ?"), db::args(time, time, tagID));
}

void TagRepository::recountAllUsage(db::Connection& db)
{
    LibraryRepository::recountTags(db);
}

QCoro::Task<SidecarOutcome> TagRepository::applyTag(QUuid tagID, QList<QUuid> assetIDs, TagSource source) const
{
    const FollowUpWork::Hold running;
    const TagRepository self = *this;
    const QUuid tag = tagID;
    const QList<QUuid> ids = assetIDs;
    const TagSource kind = source;
    if (ids.isEmpty())
        co_return SidecarOutcome{};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCoro::Task<QList<Asset>> write =
        self.database.pool->write([tag, ids, kind, now](db::Connection& db) { return assignTag(db, tag, ids, kind, now); });
    const QList<Asset> assets = co_await write;
    QCoro::Task<SidecarOutcome> refreshing = self.refresh(assets);
    co_return co_await refreshing;
}

QCoro::Task<SidecarOutcome> TagRepository::removeTag(QUuid tagID, QList<QUuid> assetIDs) const
{
    const FollowUpWork::Hold running;
    const TagRepository self = *this;
    const QUuid tag = tagID;
    const QList<QUuid> ids = assetIDs;
    if (ids.isEmpty())
        co_return SidecarOutcome{};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCoro::Task<QList<Asset>> write = self.database.pool->write([tag, ids, now](db::Connection& db) { return unassignTag(db, tag, ids, now); });
    const QList<Asset> assets = co_await write;
    QCoro::Task<SidecarOutcome> refreshing = self.refresh(assets);
    co_return co_await refreshing;
}

QCoro::Task<std::optional<SidecarOutcome>> TagRepository::writeHandEdit(HandEdit edit, bool late, std::shared_ptr<OwnPartTimes> own,
                                                                        std::function<void()> committed) const
{
    const FollowUpWork::Hold running;
    const TagRepository self = *this;
    const HandEdit made = std::move(edit);
    if (made.assetIDs.isEmpty())
        co_return SidecarOutcome{};
    QUuid tag;
    if (made.tagID) {
        tag = *made.tagID;
    } else {
        // A name typed while the catalogue could not take it becomes its tag now.
        QCoro::Task<Tag> resolving = self.resolveOrCreate(made.name, TagKind::subject);
        tag = (co_await resolving).id;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCoro::Task<QList<Asset>> write = self.database.pool->write([tag, made, late, own, now](db::Connection& db) {
        // Looked at in the write itself, so no other write comes between the look and the change.
        const QList<QUuid> ids = late ? ClipPartTimes::unchangedAfter(db, made.assetIDs, SidecarPart::tags, made.madeAt, own.get())
                                      : made.assetIDs;
        if (ids.isEmpty())
            return QList<Asset>{};
        QHash<QUuid, std::optional<QDateTime>> before;
        for (const QUuid& id : ids)
            before.insert(id, ClipPartTimes::fetch(db, id).of(SidecarPart::tags));
        QList<Asset> assets;
        if (made.applies) {
            assets = assignTag(db, tag, ids, TagSource::manual, now);
        } else {
            assets = unassignTag(db, tag, ids, now);
        }
        // This writer's own change: no later write of its counts it as a newer one.
        if (own) {
            for (const QUuid& id : ids) {
                const std::optional<QDateTime> changed = ClipPartTimes::fetch(db, id).of(SidecarPart::tags);
                if (changed && changed != before.value(id))
                    own->note(id, *changed);
            }
        }
        return assets;
    });
    const QList<Asset> assets = co_await write;
    if (assets.isEmpty())
        co_return std::nullopt;
    if (committed)
        committed();
    QCoro::Task<SidecarOutcome> refreshing = self.refresh(assets);
    co_return co_await refreshing;
}

QCoro::Task<SidecarOutcome> TagRepository::refresh(QList<Asset> assets) const
{
    const FollowUpWork::Hold running;
    const TagRepository self = *this;
    const QList<Asset> clips = assets;
    if (clips.isEmpty())
        co_return SidecarOutcome{};
    // The writer's read in each clip's turn is the one read of its tags: a clip whose tags
    // (or the rest of its work) cannot be read gets no sidecar, and the others go on. The
    // catalogue has committed by now, so every failure here is a sidecar not written.
    QCoro::Task<SidecarOutcome> finish = followUpClipEdit(self.database, self.sidecarWriter, clips, Reindex::yes);
    SidecarOutcome outcome = co_await finish;
    co_return outcome;
}

QCoro::Task<SidecarOutcome> TagRepository::merge(QUuid source, QUuid target) const
{
    const FollowUpWork::Hold running;
    const TagRepository self = *this;
    const QUuid from = source;
    const QUuid into = target;
    if (from == into)
        co_return SidecarOutcome{};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString language = currentLanguageCode();

    QCoro::Task<MergeOutcome> write = self.database.pool->write([from, into, now, language](db::Connection& db) {
        // Every clip that carried the source, including those that carry the target
        // too: their sidecars still list the source's key until they are refreshed.
        const QList<QUuid> carriers = uuidColumn(db, QStringLiteral("SELECT asset_id FROM asset_tag WHERE tag_id = ?"), db::args(from));
        QList<QUuid> refiled;
        const auto mergeRows = [&] {
            const QList<QUuid> moved = uuidColumn(db,
                                                  QStringLiteral("SELECT asset_id FROM asset_tag\n"
                                                                 "WHERE tag_id = ?\n"
                                                                 "  AND asset_id NOT IN (\n"
                                                                 "      SELECT asset_id FROM asset_tag WHERE tag_id = ?\n"
                                                                 "  )"),
                                                  db::args(from, into));
            for (const QUuid& assetID : moved)
                db::insert(db, AssetTag{assetID, into, TagSource::manual, std::nullopt, now}, db::Conflict::ignore);
            db.execute(QStringLiteral("DELETE FROM asset_tag WHERE tag_id = ?"), db::args(from));

            QStringList words;
            db.forEachRow(QStringLiteral("SELECT display_name AS word FROM tag_localization WHERE tag_id = ?\n"
                                         "UNION\n"
                                         "SELECT alias FROM tag_alias WHERE tag_id = ?\n"
                                         "UNION\n"
                                         "SELECT canonical_key FROM tag WHERE id = ?"),
                          db::args(from, from, from), [&](const db::Row& row) { words.append(row.at<QString>(0)); });
            for (const QString& word : words)
                db::insert(db, TagAlias{into, language, TextRules::fold(word)}, db::Conflict::ignore);

            // The source's children must not stay filed under a deleted tag: they go
            // under the target, or under the source's own parent when the target lies
            // below the source (filing them under the target would close a loop).
            const std::optional<QUuid> sourceParent =
                db.fetchValue<QUuid>(QStringLiteral("SELECT parent_id FROM tag WHERE id = ?"), db::args(from));
            const std::optional<QUuid> newParent = chainReaches(db, into, from) ? sourceParent : std::optional(into);
            const QList<QUuid> children = uuidColumn(db, QStringLiteral("SELECT id FROM tag WHERE parent_id = ? AND id <> ?"), db::args(from, from));
            for (const QUuid& child : children) {
                db.execute(QStringLiteral("UPDATE tag SET parent_id = ?, updated_at = ? WHERE id = ?"), db::args(newParent, now, child));
                refiled += subtreeClips(db, child);
            }

            db.execute(QStringLiteral("UPDATE tag SET deleted_at = ?, updated_at = ?, sync_state = 'pending' WHERE id = ?"),
                       db::args(now, now, from));
            // The source is left with no link (its count goes to 0, its last use stays); the
            // target took its clips and is used now.
            LibraryRepository::recountTags(db, {from});
            recountUsage(db, into, now);
        };
        // Each of these clips lost or changed a tag, so each counts as edited.
        MergeOutcome outcome{LibraryRepository::editWork(db, carriers, now, SidecarPart::tags, mergeRows), {}};

        // The clips below a re-filed child only need their full-text rows (which hold
        // the ancestors' words) rebuilt; those refreshed anyway are left out.
        const QSet<QUuid> refreshed(carriers.cbegin(), carriers.cend());
        for (const QUuid& clip : distinctIDs(refiled))
            if (!refreshed.contains(clip))
                outcome.reindexed.append(clip);
        return outcome;
    });
    const MergeOutcome outcome = co_await write;
    // As every edit goes on, the re-filed clips' rows rebuilt with the others', before any sidecar.
    QCoro::Task<SidecarOutcome> finish = followUpClipEdit(self.database, self.sidecarWriter, outcome.refreshed, Reindex::yes, outcome.reindexed);
    SidecarOutcome sidecars = co_await finish;
    co_return sidecars;
}

QCoro::Task<void> TagRepository::addAlias(QString word, QUuid tagID) const
{
    const TagRepository self = *this;
    const QUuid tag = tagID;
    const QString trimmed = TextRules::trimmedOfWhiteSpace(word);
    if (TextRules::graphemeCount(trimmed) < 2)
        co_return;
    const QString alias = TextRules::fold(trimmed);
    const QString language = currentLanguageCode();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCoro::Task<void> write = self.database.pool->write([tag, alias, language, now](db::Connection& db) {
        db::insert(db, TagAlias{tag, language, alias}, db::Conflict::ignore);
        db.execute(QStringLiteral("UPDATE tag SET updated_at = ? WHERE id = ?"), db::args(now, tag));
    });
    co_await write;
}

QCoro::Task<void> TagRepository::setParent(std::optional<QUuid> parent, QUuid tagID) const
{
    const FollowUpWork::Hold running;
    const TagRepository self = *this;
    const std::optional<QUuid> newParent = parent;
    const QUuid tag = tagID;
    if (newParent && *newParent == tag)
        throw TagHierarchyError::cycle();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QCoro::Task<QList<QUuid>> write = self.database.pool->write([newParent, tag, now](db::Connection& db) {
        // Up the whole chain above the new parent, however long.
        if (newParent && chainReaches(db, *newParent, tag))
            throw TagHierarchyError::cycle();
        db.execute(QStringLiteral("UPDATE tag SET parent_id = ?, updated_at = ? WHERE id = ?"), db::args(newParent, now, tag));
        return subtreeClips(db, tag);
    });
    const QList<QUuid> clips = co_await write;
    if (clips.isEmpty())
        co_return;
    QCoro::Task<void> reindex = reindexQuietly(self.database, clips);
    co_await reindex;
}

} // namespace vt

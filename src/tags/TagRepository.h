#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "catalogue/ClipPartTimes.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/Tag.h"
#include "tags/TagSuggestion.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class SidecarWriter;

/// The one door to the tag vocabulary and to the tags of clips. A small value,
/// copied freely, holding no state of its own: every operation reads the
/// catalogue again.
///
/// Operations come in two forms. The static ones are bodies that run inside a
/// read their caller opened (on its `db::Connection`), with the user's language
/// passed in. The asynchronous ones open their own read on `database`, take the
/// user's language when they start and suspend until the read is done.
/// Every failure is the catalogue's own error, passed on unchanged.
class TagRepository {
public:
    /// A tag with every word by which it can be known.
    struct TagWithWords {
        TagSuggestion suggestion;
        /// The canonical key, every alias and every display name lower-cased, each once.
        QStringList words;

        bool operator==(const TagWithWords&) const = default;
    };

    /// The tags of several clips, split by how many of them carry each.
    struct TagsOfAssets {
        QList<TagSuggestion> onAll;
        QList<TagSuggestion> onSome;
    };

    /// Builds the value; does no work. Without a sidecar writer the tag edits
    /// still change the catalogue and the full-text rows, but no sidecar file.
    explicit TagRepository(AppDatabase database, std::shared_ptr<SidecarWriter> sidecarWriter = {})
        : database(std::move(database))
        , sidecarWriter(std::move(sidecarWriter))
    {
    }

    /// The catalogue: reads go to its readers, writes to its one writer.
    AppDatabase database;
    /// Rewrites a clip's sidecar after its tags change.
    std::shared_ptr<SidecarWriter> sidecarWriter;

    /// The user's language, read from the current locale at every call ("en" without one).
    static QString currentLanguageCode();

    /// Live tags one of whose words contains the typed text, prefix matches first,
    /// at most `limit`; text that folds to nothing gives the most used tags. One read.
    QCoro::Task<QList<TagSuggestion>> suggestions(QString typed, qint64 limit) const;
    /// The body of suggestions() inside the caller's read.
    static QList<TagSuggestion> suggestions(db::Connection& db, const QString& language, QStringView typed, qint64 limit);

    /// Live tags in use (usage count above 0), most used first, then most recently used.
    static QList<TagSuggestion> mostUsedTags(db::Connection& db, const QString& language, qint64 limit);
    /// The same in the user's language; one read.
    QCoro::Task<QList<TagSuggestion>> mostUsedTags(qint64 limit) const;

    /// Live tags, usage count included when 0, most used first, each with all its words.
    static QList<TagWithWords> allTagsWithWords(db::Connection& db, const QString& language, qint64 limit);

    /// One live tag, or none.
    static std::optional<TagSuggestion> tag(db::Connection& db, const QString& language, const QUuid& id);
    /// One live tag in the user's language, or none; one read.
    QCoro::Task<std::optional<TagSuggestion>> tag(QUuid id) const;

    /// The live tag a typed name already stands for: folds the name, then one read of
    /// existingTagMatching(); none without reading when the name folds to nothing.
    QCoro::Task<std::optional<Tag>> existingTagNamed(QString name) const;
    /// The first live tag whose canonical key, one of whose aliases, or one of whose display
    /// names (any language, lower-cased by the database) equals `foldedKey` exactly.
    /// The key must already be trimmed and folded; the caller's read.
    static std::optional<Tag> existingTagMatching(db::Connection& db, const QString& foldedKey);

    /// The live tags of one clip, by display name in byte order.
    static QList<TagSuggestion> tagsForAsset(db::Connection& db, const QUuid& assetID, const QString& language);
    /// The same for many clips at once, in a few statements however many clips: each clip's
    /// list as tagsForAsset() gives it, keyed by clip id; clips without live tags are absent.
    static QHash<QUuid, QList<TagSuggestion>> tagsByAsset(db::Connection& db, const QList<QUuid>& assetIDs, const QString& language);
    /// The same in the user's language; one read.
    QCoro::Task<QList<TagSuggestion>> tagsForAsset(QUuid assetID) const;

    /// The tags every listed clip carries and those only some carry, each list in plain
    /// text order of display names. One read per clip, in list order.
    QCoro::Task<TagsOfAssets> tagsForAssets(QList<QUuid> assetIDs) const;

    /// Live tags in use for the sidebar: most used first, then by display name. No limit.
    static QList<TagSuggestion> usedTags(db::Connection& db, const QString& language);

    // ---- Changes (each write takes the current time once for every column it sets) ----

    /// The live tag a typed name stands for, or a new one: the name is trimmed and
    /// looked up in one read; otherwise one write returns the live tag that already
    /// holds the name's canonical key, or creates the tag with the name as display
    /// name and its folded form as alias in the user's language. Fails with
    /// TagNameError for a name without letters or digits, longer than
    /// ClipWorkLimits::tagNameLength or holding a control character, and with the catalogue's
    /// uniqueness error for a key that only a deleted (merged) tag holds.
    QCoro::Task<Tag> resolveOrCreate(QString name, TagKind kind = TagKind::subject) const;

    /// Links the tag to the clips (an existing link stays as it was), recounts the tag,
    /// stamps the clips' `updated_at` and returns their records in no defined order.
    /// Fails with ClipWorkLimitError when a clip would have more than ClipWorkLimits::tagsPerClip.
    /// The caller's write; pass the records to refresh() after it has committed.
    static QList<Asset> assignTag(db::Connection& db, const QUuid& tagID, const QList<QUuid>& assetIDs, TagSource source,
                                  const QDateTime& time);

    /// Unlinks the tag from the clips, recounts it, stamps the clips it was taken off and
    /// returns the records of all of them. The caller's write.
    static QList<Asset> unassignTag(db::Connection& db, const QUuid& tagID, const QList<QUuid>& assetIDs, const QDateTime& time);

    /// Links the tag to the clips in one write at the current time (with `source` and no
    /// confidence), then refreshes them and hands back the refresh's sidecar outcome. An
    /// empty list does nothing. A failed write is passed on and refreshes nothing.
    QCoro::Task<SidecarOutcome> applyTag(QUuid tagID, QList<QUuid> assetIDs, TagSource source = TagSource::manual) const;

    /// Unlinks the tag from the clips in one write, then refreshes them and hands back the
    /// refresh's sidecar outcome. An empty list does nothing.
    QCoro::Task<SidecarOutcome> removeTag(QUuid tagID, QList<QUuid> assetIDs) const;

    /// A tag applied to clips by hand, or taken off them, as the user made it at `madeAt`.
    struct HandEdit {
        /// The tag; none: the live tag `name` stands for, created (of kind subject) when there is none.
        std::optional<QUuid> tagID;
        QString name;
        /// Applied (as applyTag() with source manual), else taken off (as removeTag()).
        bool applies = true;
        QList<QUuid> assetIDs;
        QDateTime madeAt;
    };
    /// Writes the edit in one write (after the name's own, when it names its tag), then
    /// refreshes the clips it changed. `own` notes the times of the clips' tags this write
    /// leaves; with `late`, a clip whose tags changed here after the edit was made (other than
    /// at a time `own` noted) or that is gone keeps what it has, and none comes back when no
    /// clip was written. `committed` is told once the catalogue holds the change. Fails as
    /// resolveOrCreate() and applyTag() do.
    QCoro::Task<std::optional<SidecarOutcome>> writeHandEdit(HandEdit edit, bool late, std::shared_ptr<OwnPartTimes> own,
                                                             std::function<void()> committed = {}) const;

    /// Sets the tag's usage count to its links to live clips, and its last use and
    /// `updated_at` to `time`. The caller's write.
    static void recountUsage(db::Connection& db, const QUuid& tagID, const QDateTime& time);

    /// Recounts the usage of every tag, deleted ones included; no time column changes. The caller's write.
    static void recountAllUsage(db::Connection& db);

    /// Rewrites the sidecar tags of the clips one after another (their live tag keys in
    /// code-point order), then rebuilds their full-text rows in one write. A clip whose
    /// sidecar cannot be written, its tags not read or its file not written, is skipped and
    /// the others go on. Failures of single sidecars and of the re-index are logged; the first
    /// sidecar failure is the outcome (the catalogue stands, the clip waits in the writer's backlog).
    QCoro::Task<SidecarOutcome> refresh(QList<Asset> assets) const;

    /// Folds `source` into `target`: the source's clips, words (as aliases in the user's
    /// language) and usage move to the target, the source is soft-deleted, and every clip
    /// that carried the source is refreshed; the refresh's sidecar outcome comes back.
    /// Merging a tag into itself does nothing.
    QCoro::Task<SidecarOutcome> merge(QUuid source, QUuid target) const;

    /// Stores a further word for the tag (trimmed and folded, in the user's language);
    /// a word of fewer than two characters is ignored.
    QCoro::Task<void> addAlias(QString word, QUuid tagID) const;

    /// True when the chain of parents from `from` (itself included) reaches `target`: the
    /// whole chain, deleted tags included; a loop already there ends the walk. The caller's read or write.
    static bool chainReaches(db::Connection& db, QUuid from, const QUuid& target);

    /// Files the tag under `parent`, or at the top level for none, and rebuilds the
    /// full-text rows of the clips of its subtree. Fails with TagHierarchyError::cycle()
    /// when `parent` is the tag or lies anywhere below it; nothing changes then.
    QCoro::Task<void> setParent(std::optional<QUuid> parent, QUuid tagID) const;
};

} // namespace vt

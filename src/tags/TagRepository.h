#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Tag.h"
#include "tags/TagSuggestion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vt {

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

    /// Builds the value; does no work.
    explicit TagRepository(AppDatabase database)
        : database(std::move(database))
    {
    }

    /// The catalogue: reads go to its readers, writes to its one writer.
    AppDatabase database;
    // The sidecar writer, which rewrites a clip's sidecar after its tags
    // change, joins this value together with the write operations.

    /// The user's language, read from the current locale at every call ("en" without one).
    static QString currentLanguageCode();

    /// Live tags one of whose words contains the typed text, prefix matches first,
    /// at most `limit`; text that folds to nothing gives the most used tags. One read.
    QCoro::Task<QList<TagSuggestion>> suggestions(QString typed, qint64 limit) const;
    /// The body of suggestions() inside the caller's read.
    static QList<TagSuggestion> suggestions(db::Connection& db, const QString& language, QStringView typed, qint64 limit);

    /// Live tags in use (usage count above 0), most used first, then most recently used.
    static QList<TagSuggestion> mostUsedTags(db::Connection& db, const QString& language, qint64 limit);

    /// Live tags, usage count included when 0, most used first, each with all its words.
    static QList<TagWithWords> allTagsWithWords(db::Connection& db, const QString& language, qint64 limit);

    /// One live tag, or none.
    static std::optional<TagSuggestion> tag(db::Connection& db, const QString& language, const QUuid& id);

    /// The live tag a typed name already stands for: folds the name, then one read of
    /// existingTagMatching(); none without reading when the name folds to nothing.
    QCoro::Task<std::optional<Tag>> existingTagNamed(QString name) const;
    /// The first live tag whose canonical key, one of whose aliases, or one of whose display
    /// names (any language, lower-cased by the database) equals `foldedKey` exactly.
    /// The key must already be trimmed and folded; the caller's read.
    static std::optional<Tag> existingTagMatching(db::Connection& db, const QString& foldedKey);

    /// The live tags of one clip, by display name in byte order.
    static QList<TagSuggestion> tagsForAsset(db::Connection& db, const QUuid& assetID, const QString& language);

    /// The tags every listed clip carries and those only some carry, each list in plain
    /// text order of display names. One read per clip, in list order.
    QCoro::Task<TagsOfAssets> tagsForAssets(QList<QUuid> assetIDs) const;

    /// Live tags in use for the sidebar: most used first, then by display name. No limit.
    static QList<TagSuggestion> usedTags(db::Connection& db, const QString& language);
};

} // namespace vt

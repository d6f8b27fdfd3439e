#pragma once

#include "catalogue/StoredEnums.h"
#include "platform/db/Connection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vt {

/// Walks up the tag hierarchy through one connection. Within one read the rows
/// cannot change, so each ancestor row is read once however many tags share it.
class TagAncestry {
public:
    /// The longest path kept: further ancestors are left out.
    static constexpr int maximumDepth = 8;

    explicit TagAncestry(db::Connection& db)
        : m_db(db)
    {
    }

    /// The canonical keys of at most 8 nearest ancestors above `parent`, topmost first.
    /// Soft-deleted ancestors are followed; an id that names no row ends the path, and
    /// so does the eighth step, which also ends a loop. Throws the read's failure.
    QStringList pathAbove(const std::optional<QUuid>& parent);

private:
    struct Ancestor {
        QString canonicalKey;
        std::optional<QUuid> parentID;
    };
    std::optional<Ancestor> ancestor(const QUuid& id);

    db::Connection& m_db;
    QHash<QUuid, std::optional<Ancestor>> m_read;
};

/// A tag as every view receives it: a snapshot taken in one read.
struct TagSuggestion {
    QUuid id;
    QString canonicalKey;
    /// The name in the user's language, else in English, else the canonical key.
    QString displayName;
    TagKind kind = TagKind::subject;
    /// Canonical keys of the ancestors, topmost first, the direct parent last.
    QStringList path;
    qint64 usageCount = 0;
    /// The word that matched typed text, when it differs from the folded display name.
    std::optional<QString> matchedAlias;

    bool operator==(const TagSuggestion&) const = default;

    /// Adds `tag` to `tags` and sorts the whole list by display name in plain order (code
    /// points of the composed forms, capitals first, no locale), stably: a tag of the same
    /// name as one already there comes after it.
    static void insertInNameOrder(QList<TagSuggestion>& tags, const TagSuggestion& tag);

    /// What stands between the entries of a shown tag path: " › ".
    static const QString pathSeparator;
    /// The entries joined by the path separator, outermost first; empty for no entries.
    static QString joinedPath(const QStringList& entries);
    /// The tag's ancestors as shown: "nature › water"; empty at the top level.
    QString pathText() const;
    /// The ancestors followed by the display name: "nature › water › Lake".
    QString pathWithName() const;

    /// Converts one row of a tag statement (columns id, canonical_key, kind, parent_id,
    /// usage_count, display_name, matched), walking the ancestors through `db`.
    /// Throws the catalogue's error when a read of the walk fails.
    static TagSuggestion fromRow(const db::Row& row, db::Connection& db);
    /// The same, sharing the ancestor rows already read in this operation.
    static TagSuggestion fromRow(const db::Row& row, TagAncestry& ancestry);
};

} // namespace vt

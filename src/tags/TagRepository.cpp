#include "tags/TagRepository.h"

#include "catalogue/RecordMappings.h"
#include "platform/TextRules.h"
#include "platform/db/Record.h"

#include <QHash>

#include <algorithm>

namespace vt {

namespace {

// Every statement that yields tags names the same columns; the display name
// is decided inside the statement so that ordering by it orders by what the
// user sees. First bound argument: the user's language.
const QString selectTags = QStringLiteral(
    "SELECT\n"
    "    t.id, t.canonical_key, t.kind, t.parent_id, t.usage_count, t.last_used_at,\n"
    "    COALESCE(loc.display_name, locEn.display_name, t.canonical_key) AS display_name,\n"
    "    NULL AS matched\n"
    "FROM tag t\n"
    "LEFT JOIN tag_localization loc\n"
    "    ON loc.tag_id = t.id AND loc.locale = ?\n"
    "LEFT JOIN tag_localization locEn\n"
    "    ON locEn.tag_id = t.id AND locEn.locale = 'en'\n");

// The words of a tag are its lower-cased display names, its (folded) aliases
// and its canonical key. Typed text goes into the patterns as it is: a "%" in
// it matches any run of characters and a "_" any one, so "50%" finds every
// word holding "50"; LIKE has no escape character here, so "\" is plain.
const QString suggestionStatement = QStringLiteral(
    "SELECT\n"
    "    t.id                AS id,\n"
    "    t.canonical_key     AS canonical_key,\n"
    "    t.kind              AS kind,\n"
    "    t.parent_id         AS parent_id,\n"
    "    t.usage_count       AS usage_count,\n"
    "    t.last_used_at      AS last_used_at,\n"
    "    COALESCE(loc.display_name, locEn.display_name, t.canonical_key) AS display_name,\n"
    "    MIN(CASE WHEN m.matched LIKE ? THEN 0 ELSE 1 END) AS rank_kind,\n"
    "    MIN(m.matched)      AS matched\n"
    "FROM tag t\n"
    "JOIN (\n"
    "    SELECT tag_id, LOWER(display_name) AS matched FROM tag_localization\n"
    "    UNION ALL\n"
    "    SELECT tag_id, alias AS matched FROM tag_alias\n"
    "    UNION ALL\n"
    "    SELECT id AS tag_id, canonical_key AS matched FROM tag\n"
    ") m ON m.tag_id = t.id\n"
    "LEFT JOIN tag_localization loc\n"
    "    ON loc.tag_id = t.id AND loc.locale = ?\n"
    "LEFT JOIN tag_localization locEn\n"
    "    ON locEn.tag_id = t.id AND locEn.locale = 'en'\n"
    "WHERE t.deleted_at IS NULL AND m.matched LIKE ?\n"
    "GROUP BY t.id\n"
    "ORDER BY rank_kind ASC, t.usage_count DESC, t.last_used_at DESC, display_name ASC, t.id ASC\n"
    "LIMIT ?");

// How many of the most used tags the first try looks through.
constexpr qint64 frontWindow = 512;

// The first try of the suggestion lookup: the statement above restricted to the
// `frontWindow` most used tags, walked in the order of the usage index, so that a
// short text held by the words of thousands of tags costs a few hundred index steps
// rather than a pass over every word of every tag. Its rows are the full answer when
// there are `limit` of them, the last lies strictly ahead of the window's edge (the
// usage and last use of the window's last tag, so every tag outside the window ranks
// after it: `ahead`), and, when the last is not a prefix match, no tag outside the
// window has a word that begins with the text (prefixMatchCount). Bound: the window's
// last position, the prefix pattern three times, the window, the user's language, the
// contains pattern three times, the limit, the contains pattern.
const QString frontStatement = QStringLiteral(
    "WITH edge AS (\n"
    "    SELECT usage_count AS u, last_used_at AS l FROM tag\n"
    "    ORDER BY usage_count DESC, last_used_at DESC\n"
    "    LIMIT 1 OFFSET ?\n"
    "),\n"
    "front AS (\n"
    "    SELECT t.id, t.canonical_key, t.kind, t.parent_id, t.usage_count, t.last_used_at,\n"
    "        COALESCE(loc.display_name, locEn.display_name, t.canonical_key) AS display_name,\n"
    "        CASE WHEN t.canonical_key LIKE ?\n"
    "            OR EXISTS (SELECT 1 FROM tag_localization l\n"
    "                       WHERE l.tag_id = t.id AND LOWER(l.display_name) LIKE ?)\n"
    "            OR EXISTS (SELECT 1 FROM tag_alias a\n"
    "                       WHERE a.tag_id = t.id AND a.alias LIKE ?)\n"
    "            THEN 0 ELSE 1 END AS rank_kind\n"
    "    FROM (SELECT * FROM tag ORDER BY usage_count DESC, last_used_at DESC LIMIT ?) t\n"
    "    LEFT JOIN tag_localization loc\n"
    "        ON loc.tag_id = t.id AND loc.locale = ?\n"
    "    LEFT JOIN tag_localization locEn\n"
    "        ON locEn.tag_id = t.id AND locEn.locale = 'en'\n"
    "    WHERE t.deleted_at IS NULL AND (\n"
    "        t.canonical_key LIKE ?\n"
    "        OR EXISTS (SELECT 1 FROM tag_localization l\n"
    "                   WHERE l.tag_id = t.id AND LOWER(l.display_name) LIKE ?)\n"
    "        OR EXISTS (SELECT 1 FROM tag_alias a\n"
    "                   WHERE a.tag_id = t.id AND a.alias LIKE ?))\n"
    "    ORDER BY rank_kind ASC, t.usage_count DESC, t.last_used_at DESC, display_name ASC, t.id ASC\n"
    "    LIMIT ?\n"
    ")\n"
    "SELECT\n"
    "    f.id, f.canonical_key, f.kind, f.parent_id, f.usage_count, f.last_used_at, f.display_name, f.rank_kind,\n"
    "    (SELECT MIN(w.matched) FROM (\n"
    "        SELECT LOWER(display_name) AS matched FROM tag_localization WHERE tag_id = f.id\n"
    "        UNION ALL\n"
    "        SELECT alias AS matched FROM tag_alias WHERE tag_id = f.id\n"
    "        UNION ALL\n"
    "        SELECT f.canonical_key AS matched\n"
    "    ) w WHERE w.matched LIKE ?) AS matched,\n"
    "    (NOT EXISTS (SELECT 1 FROM edge)\n"
    "        OR f.usage_count > (SELECT u FROM edge)\n"
    "        OR (f.usage_count = (SELECT u FROM edge) AND f.last_used_at IS NOT NULL\n"
    "            AND ((SELECT l FROM edge) IS NULL OR f.last_used_at > (SELECT l FROM edge)))) AS ahead\n"
    "FROM front f\n"
    "ORDER BY f.rank_kind ASC, f.usage_count DESC, f.last_used_at DESC, f.display_name ASC, f.id ASC");

// The number of live tags with a word that begins with the text: one pass over the
// words, no join per word. Bound: the prefix pattern three times.
const QString prefixMatchCount = QStringLiteral(
    "SELECT COUNT(*) FROM tag t\n"
    "WHERE t.deleted_at IS NULL AND t.id IN (\n"
    "    SELECT tag_id FROM tag_localization WHERE LOWER(display_name) LIKE ?\n"
    "    UNION\n"
    "    SELECT tag_id FROM tag_alias WHERE alias LIKE ?\n"
    "    UNION\n"
    "    SELECT id FROM tag WHERE canonical_key LIKE ?\n"
    ")");

const QString allWordsStatement = QStringLiteral(
    "SELECT tag_id, LOWER(display_name) AS word FROM tag_localization\n"
    "UNION\n"
    "SELECT tag_id, alias AS word FROM tag_alias\n"
    "UNION\n"
    "SELECT id AS tag_id, canonical_key AS word FROM tag");

const QString existingTagStatement = QStringLiteral(
    "SELECT t.* FROM tag t\n"
    "WHERE t.deleted_at IS NULL AND (\n"
    "    t.canonical_key = ?\n"
    "    OR EXISTS (SELECT 1 FROM tag_alias a\n"
    "               WHERE a.tag_id = t.id AND a.alias = ?)\n"
    "    OR EXISTS (SELECT 1 FROM tag_localization l\n"
    "               WHERE l.tag_id = t.id AND LOWER(l.display_name) = ?)\n"
    ")\n"
    "LIMIT 1");

// A clip's tags with their names in the user's language (bound first), English, or the key.
const QString tagsOfAssetsColumnsAndJoins = QStringLiteral(
    "t.id, t.canonical_key, t.kind, t.parent_id, t.usage_count, t.last_used_at,\n"
    "    COALESCE(loc.display_name, locEn.display_name, t.canonical_key) AS display_name,\n"
    "    NULL AS matched\n"
    "FROM asset_tag at\n"
    "JOIN tag t ON t.id = at.tag_id\n"
    "LEFT JOIN tag_localization loc\n"
    "    ON loc.tag_id = t.id AND loc.locale = ?\n"
    "LEFT JOIN tag_localization locEn\n"
    "    ON locEn.tag_id = t.id AND locEn.locale = 'en'\n");

const QString tagsOfAssetStatement = QStringLiteral("SELECT\n    ") + tagsOfAssetsColumnsAndJoins
                                     + QStringLiteral("WHERE at.asset_id = ? AND t.deleted_at IS NULL\n"
                                                      "ORDER BY display_name ASC, t.id ASC");

// The tags of many clips, each clip's in the order tagsOfAssetStatement gives; the clip
// ids follow as an IN list. Ties of equal names fall to the tag id, so two reads agree.
const QString tagsOfAssetsStatement = QStringLiteral("SELECT\n    at.asset_id, ") + tagsOfAssetsColumnsAndJoins
                                      + QStringLiteral("WHERE t.deleted_at IS NULL AND at.asset_id IN ");

QList<TagSuggestion> fetchSuggestions(db::Connection& db, const QString& sql, const db::Arguments& arguments)
{
    TagAncestry ancestry(db);
    QList<TagSuggestion> suggestions;
    db.forEachRow(sql, arguments, [&](const db::Row& row) { suggestions.append(TagSuggestion::fromRow(row, ancestry)); });
    return suggestions;
}

void sortByDisplayName(QList<TagSuggestion>& tags)
{
    std::stable_sort(tags.begin(), tags.end(),
                     [](const TagSuggestion& a, const TagSuggestion& b) { return TextRules::codePointLess(a.displayName, b.displayName); });
}

} // namespace

QString TagRepository::currentLanguageCode()
{
    return TextRules::userLanguageCode();
}

QCoro::Task<QList<TagSuggestion>> TagRepository::suggestions(QString typed, qint64 limit) const
{
    const auto pool = database.pool;
    const QString language = currentLanguageCode();
    // GCC 12 destroys a capturing lambda twice when it is a temporary inside a
    // co_await expression, so the read is started outside of it.
    auto read = pool->read([typed = std::move(typed), language, limit](db::Connection& db) { return suggestions(db, language, typed, limit); });
    co_return co_await std::move(read);
}

QList<TagSuggestion> TagRepository::suggestions(db::Connection& db, const QString& language, QStringView typed, qint64 limit)
{
    const QString folded = TextRules::trimAndFold(typed);
    if (folded.isEmpty())
        return mostUsedTags(db, language, limit);
    const QString prefix = folded + QLatin1Char('%');
    const QString contains = QLatin1Char('%') + folded + QLatin1Char('%');
    if (limit > 0) {
        // Most lookups are settled among the most used tags (see frontStatement).
        TagAncestry ancestry(db);
        QList<TagSuggestion> front;
        bool ahead = false;
        qint64 prefixMatches = 0;
        db.forEachRow(frontStatement,
                      db::args(frontWindow - 1, prefix, prefix, prefix, frontWindow, language, contains, contains, contains, limit, contains),
                      [&](const db::Row& row) {
                          front.append(TagSuggestion::fromRow(row, ancestry));
                          ahead = row.get<std::optional<qint64>>(u"ahead").value_or(0) != 0;
                          prefixMatches += row.get<qint64>(u"rank_kind") == 0;
                      });
        if (ahead && front.size() == limit) {
            // Only prefix matches, or every prefix match there is, then the others.
            if (prefixMatches == limit)
                return front;
            const auto count = db.fetchOne(prefixMatchCount, db::args(prefix, prefix, prefix));
            if (count && count->at<qint64>(0) == prefixMatches)
                return front;
        }
    }
    return fetchSuggestions(db, suggestionStatement, db::args(prefix, language, contains, limit));
}

QList<TagSuggestion> TagRepository::mostUsedTags(db::Connection& db, const QString& language, qint64 limit)
{
    return fetchSuggestions(db,
                            selectTags
                                + QStringLiteral("WHERE t.deleted_at IS NULL AND t.usage_count > 0\n"
                                                 "ORDER BY t.usage_count DESC, t.last_used_at DESC\n"
                                                 "LIMIT ?"),
                            db::args(language, limit));
}

QList<TagRepository::TagWithWords> TagRepository::allTagsWithWords(db::Connection& db, const QString& language, qint64 limit)
{
    const QList<db::Row> rows = db.fetchAll(selectTags
                                                + QStringLiteral("WHERE t.deleted_at IS NULL\n"
                                                                 "ORDER BY t.usage_count DESC\n"
                                                                 "LIMIT ?"),
                                            db::args(language, limit));

    // All words of all tags in one statement, grouped here.
    QHash<QUuid, QStringList> wordsByTag;
    db.forEachRow(allWordsStatement, {}, [&](const db::Row& row) {
        wordsByTag[row.get<QUuid>(u"tag_id")].append(row.get<QString>(u"word"));
    });
    if (rows.isEmpty())
        return {};

    TagAncestry ancestry(db);
    QList<TagWithWords> tags;
    tags.reserve(rows.size());
    for (const db::Row& row : rows) {
        TagSuggestion suggestion = TagSuggestion::fromRow(row, ancestry);
        QStringList words = wordsByTag.value(suggestion.id);
        if (words.isEmpty())
            words.append(suggestion.displayName.toLower());
        tags.append(TagWithWords{std::move(suggestion), std::move(words)});
    }
    return tags;
}

std::optional<TagSuggestion> TagRepository::tag(db::Connection& db, const QString& language, const QUuid& id)
{
    const auto row = db.fetchOne(selectTags + QStringLiteral("WHERE t.id = ? AND t.deleted_at IS NULL"), db::args(language, id));
    if (!row)
        return std::nullopt;
    return TagSuggestion::fromRow(*row, db);
}

QCoro::Task<QList<TagSuggestion>> TagRepository::mostUsedTags(qint64 limit) const
{
    const auto pool = database.pool;
    const QString language = currentLanguageCode();
    auto read = pool->read([language, limit](db::Connection& db) { return mostUsedTags(db, language, limit); });
    co_return co_await std::move(read);
}

QCoro::Task<QList<TagSuggestion>> TagRepository::tagsForAsset(QUuid assetID) const
{
    const auto pool = database.pool;
    const QString language = currentLanguageCode();
    auto read = pool->read([language, assetID](db::Connection& db) { return tagsForAsset(db, assetID, language); });
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<TagSuggestion>> TagRepository::tag(QUuid id) const
{
    const auto pool = database.pool;
    const QString language = currentLanguageCode();
    auto read = pool->read([language, id](db::Connection& db) { return tag(db, language, id); });
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<Tag>> TagRepository::existingTagNamed(QString name) const
{
    const auto pool = database.pool;
    const QString key = TextRules::trimAndFold(name);
    if (key.isEmpty())
        co_return std::nullopt;
    auto read = pool->read([key](db::Connection& db) { return existingTagMatching(db, key); });
    co_return co_await std::move(read);
}

std::optional<Tag> TagRepository::existingTagMatching(db::Connection& db, const QString& foldedKey)
{
    const auto row = db.fetchOne(existingTagStatement, db::args(foldedKey, foldedKey, foldedKey));
    if (!row)
        return std::nullopt;
    return db::decode<Tag>(*row);
}

QList<TagSuggestion> TagRepository::tagsForAsset(db::Connection& db, const QUuid& assetID, const QString& language)
{
    return fetchSuggestions(db, tagsOfAssetStatement, db::args(language, assetID));
}

QHash<QUuid, QList<TagSuggestion>> TagRepository::tagsByAsset(db::Connection& db, const QList<QUuid>& assetIDs, const QString& language)
{
    QHash<QUuid, QList<TagSuggestion>> tags;
    // One walk of the hierarchy for all the clips: a parent shared by many tags is read once.
    TagAncestry ancestry(db);
    db::forEachIdChunk(assetIDs, [&](const QString& placeholders, const db::Arguments& ids) {
        db::Arguments arguments{db::encodeValue(language)};
        arguments.append(ids);
        db.forEachRow(tagsOfAssetsStatement + placeholders + QStringLiteral("\nORDER BY display_name ASC, t.id ASC"), arguments,
                      [&](const db::Row& row) { tags[row.get<QUuid>(u"asset_id")].append(TagSuggestion::fromRow(row, ancestry)); });
    });
    return tags;
}

QCoro::Task<TagRepository::TagsOfAssets> TagRepository::tagsForAssets(QList<QUuid> assetIDs) const
{
    const auto pool = database.pool;
    TagsOfAssets split;
    if (assetIDs.isEmpty())
        co_return split;

    // One read per clip, so writes committed in between can show in later reads.
    QList<QUuid> order; // first appearance, so that the sort's ties stay put
    QHash<QUuid, qsizetype> counts;
    QHash<QUuid, TagSuggestion> latest;
    for (const QUuid& assetID : assetIDs) {
        const QString language = currentLanguageCode();
        auto read = pool->read([assetID, language](db::Connection& db) { return tagsForAsset(db, assetID, language); });
        const QList<TagSuggestion> tags = co_await std::move(read);
        for (const TagSuggestion& tag : tags) {
            if (!counts.contains(tag.id))
                order.append(tag.id);
            counts[tag.id] += 1;
            latest.insert(tag.id, tag);
        }
    }

    for (const QUuid& id : order)
        (counts.value(id) == assetIDs.size() ? split.onAll : split.onSome).append(latest.value(id));
    sortByDisplayName(split.onAll);
    sortByDisplayName(split.onSome);
    co_return split;
}

QList<TagSuggestion> TagRepository::usedTags(db::Connection& db, const QString& language)
{
    return fetchSuggestions(db,
                            selectTags
                                + QStringLiteral("WHERE t.deleted_at IS NULL AND t.usage_count > 0\n"
                                                 "ORDER BY t.usage_count DESC, display_name ASC"),
                            db::args(language));
}

} // namespace vt

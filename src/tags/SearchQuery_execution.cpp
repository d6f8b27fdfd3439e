#include "tags/SearchQuery.h"

#include "catalogue/AssetListItemRequest.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"

#include <algorithm>

namespace vt {

namespace {

// Id lists bound into one statement stay far below SQLite's variable limit.
constexpr qsizetype kIdChunk = 500;
// Above this many ids a fetch walks the scope's clips instead of looking ids up.
constexpr qsizetype kScanAbove = 20 * kIdChunk;
// Up to this many clips matched by words, filters are tested on those clips only.
constexpr qsizetype kRestrictFiltersUpTo = 20 * kIdChunk;

QString placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        text += i ? QStringLiteral(",?") : QStringLiteral("?");
    return text;
}

// The ids in the first column; values that are no id are skipped, and
// counted when `unreadable` is given.
QSet<QUuid> idsOf(db::Connection& db, const QString& sql, const db::Arguments& arguments, qint64* unreadable = nullptr)
{
    QSet<QUuid> ids;
    db.forEachUuid(sql, arguments, [&](const std::optional<QUuid>& id) {
        if (id)
            ids.insert(*id);
        else if (unreadable)
            ++*unreadable;
    });
    return ids;
}

QSet<QUuid> intersection(const QSet<QUuid>& a, const QSet<QUuid>& b)
{
    // Walk the smaller set.
    const QSet<QUuid>& small = a.size() <= b.size() ? a : b;
    const QSet<QUuid>& large = a.size() <= b.size() ? b : a;
    QSet<QUuid> result;
    for (const QUuid& id : small)
        if (large.contains(id))
            result.insert(id);
    return result;
}

// Rows of the full-text table without a clip id are skipped, never silently.
void logUnreadable(qint64 count)
{
    if (count)
        qCCritical(log::searchIndex, "Skipped %lld full-text rows whose clip id is unreadable", static_cast<long long>(count));
}

// Newest first, the row id breaking ties: the order of every clip list.
const QString kNewestFirst = QStringLiteral(" ORDER BY \"asset\".\"added_at\" DESC, \"asset\".rowid DESC");

QString scopeCondition(const std::optional<QUuid>& libraryID)
{
    return libraryID ? QStringLiteral("\"asset\".\"deleted_at\" IS NULL AND \"asset\".\"library_id\" = ?")
                     : QStringLiteral("\"asset\".\"deleted_at\" IS NULL");
}

// The same for rows picked by id: the unary plus keeps SQLite from walking
// the library's index (every clip of it) instead of looking the ids up.
QString scopeConditionForIds(const std::optional<QUuid>& libraryID)
{
    return libraryID ? QStringLiteral("+\"asset\".\"deleted_at\" IS NULL AND +\"asset\".\"library_id\" = ?")
                     : QStringLiteral("+\"asset\".\"deleted_at\" IS NULL");
}

db::Arguments scopeArguments(const std::optional<QUuid>& libraryID)
{
    return libraryID ? db::args(*libraryID) : db::Arguments{};
}

// One candidate of a large id set: what the list order needs of it.
struct Candidate {
    db::SqlValue addedAt;
    qint64 rowid = 0;
    QUuid id;
};

// The list order over stored values: SQLite's order of storage classes
// (NULL, numbers, text, blob), then the value. Dates are stored as ASCII
// text, so comparing UTF-16 agrees with SQLite's byte order.
int compareStored(const db::SqlValue& a, const db::SqlValue& b)
{
    const auto rank = [](const db::SqlValue& v) {
        switch (v.index()) {
        case 0: return 0;
        case 1: case 2: return 1;
        case 3: return 2;
        default: return 3;
        }
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b) ? -1 : 1;
    switch (rank(a)) {
    case 1: {
        const double x = std::holds_alternative<qint64>(a) ? double(std::get<qint64>(a)) : std::get<double>(a);
        const double y = std::holds_alternative<qint64>(b) ? double(std::get<qint64>(b)) : std::get<double>(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case 2: return std::get<QString>(a).compare(std::get<QString>(b));
    case 3: return std::get<QByteArray>(a).compare(std::get<QByteArray>(b));
    default: return 0;
    }
}

// The filter statement's condition: live clips that pass every clause.
QString liveAnd(const QList<SearchQuery::Clause>& clauses)
{
    QStringList conditions;
    for (const SearchQuery::Clause& clause : clauses)
        conditions.append(clause.sql);
    return QStringLiteral("\nWHERE a.deleted_at IS NULL AND ") + conditions.join(QStringLiteral(" AND "));
}

// The clauses of a query's filters with their arguments, and which rows a
// clip must have to pass them.
struct FilterClauses {
    QList<SearchQuery::Clause> clauses;
    db::Arguments arguments;
    bool needsCapture = false;
    bool needsMedia = false;

    FilterClauses(const QList<SearchQuery::Filter>& filters, const SearchQuery::Calendar& calendar)
    {
        for (const SearchQuery::Filter& filter : filters) {
            if (auto clause = SearchQuery::clause(filter, calendar)) {
                arguments.append(clause->arguments);
                clauses.append(std::move(*clause));
                needsCapture = needsCapture || SearchQuery::needsCaptureRow(filter.field);
                needsMedia = needsMedia || SearchQuery::needsMediaRow(filter.field);
            }
        }
    }
};

} // namespace

QString SearchQuery::ftsPattern(QStringView term)
{
    QString words = SearchIndexer::fold(term);
    // Inside an FTS5 string only the double quote is special; with it gone
    // the term is one phrase whatever it holds (OR, NEAR, *, -, :, parentheses).
    // A NUL would end the string early; the tokenizer separates words at it
    // anyway, as at a blank.
    words.remove(QLatin1Char('"'));
    words.replace(QChar(u'\0'), QLatin1Char(' '));
    return QLatin1Char('"') + words + QStringLiteral("\"*");
}

QSet<qint64> SearchQuery::ftsRows(QStringView term, db::Connection& db)
{
    QSet<qint64> rows;
    db.forEachInteger(QStringLiteral("SELECT rowid FROM asset_search WHERE asset_search MATCH ?"), {ftsPattern(term)},
                      [&](qint64 rowid) { rows.insert(rowid); });
    return rows;
}

QSet<QUuid> SearchQuery::clipIDsOfRows(db::Connection& db, const QSet<qint64>& rows)
{
    QList<qint64> sorted(rows.cbegin(), rows.cend());
    std::sort(sorted.begin(), sorted.end());
    QSet<QUuid> ids;
    qint64 unreadable = 0;
    for (qsizetype from = 0; from < sorted.size(); from += kIdChunk) {
        const qsizetype count = std::min(kIdChunk, sorted.size() - from);
        db::Arguments arguments;
        for (qsizetype i = from; i < from + count; ++i)
            arguments.append(sorted.at(i));
        ids.unite(idsOf(db, QStringLiteral("SELECT asset_uuid FROM asset_search WHERE rowid IN (") + placeholders(count) + QStringLiteral(")"),
                        arguments, &unreadable));
    }
    logUnreadable(unreadable);
    return ids;
}

QSet<QUuid> SearchQuery::ftsMatches(QStringView term, db::Connection& db)
{
    qint64 unreadable = 0;
    QSet<QUuid> ids = idsOf(db, QStringLiteral("SELECT asset_uuid FROM asset_search WHERE asset_search MATCH ?"), {ftsPattern(term)}, &unreadable);
    logUnreadable(unreadable);
    return ids;
}

QSet<QUuid> SearchQuery::allLiveAssetIDs(db::Connection& db, const std::optional<QUuid>& libraryID)
{
    return idsOf(db, QStringLiteral("SELECT \"asset\".\"id\" FROM \"asset\" WHERE ") + scopeCondition(libraryID), scopeArguments(libraryID));
}

QString SearchQuery::filterStatement(const QList<Clause>& clauses)
{
    return QStringLiteral("SELECT a.id FROM ") + QStringLiteral("asset") + QStringLiteral(" a\nLEFT JOIN ") + QStringLiteral("asset_media")
        + QStringLiteral(" m ON m.asset_id = a.id\nLEFT JOIN ") + QStringLiteral("asset_capture") + QStringLiteral(" c ON c.asset_id = a.id")
        + liveAnd(clauses);
}

QString SearchQuery::filterStatement(const QList<Clause>& clauses, bool needsCapture, bool needsMedia)
{
    if (!needsCapture && !needsMedia)
        return filterStatement(clauses);
    // CROSS JOIN keeps SQLite's join order as written. Both tables key their
    // rows by the clip id, one row per clip at most, so the rows are the same.
    QString from;
    if (needsCapture && needsMedia)
        from = QStringLiteral("asset_capture c\nCROSS JOIN asset_media m ON m.asset_id = c.asset_id\nCROSS JOIN asset a ON a.id = c.asset_id");
    else if (needsCapture)
        from = QStringLiteral("asset_capture c\nCROSS JOIN asset a ON a.id = c.asset_id\nLEFT JOIN asset_media m ON m.asset_id = a.id");
    else
        from = QStringLiteral("asset_media m\nCROSS JOIN asset a ON a.id = m.asset_id\nLEFT JOIN asset_capture c ON c.asset_id = a.id");
    return QStringLiteral("SELECT a.id FROM ") + from + liveAnd(clauses);
}

bool SearchQuery::needsCaptureRow(Field field)
{
    // Each of these compares a capture column, which is NULL without the row.
    switch (field) {
    case Field::camera: case Field::lens: case Field::iso: case Field::aperture: case Field::profile: case Field::location:
        return true;
    default:
        return false;
    }
}

bool SearchQuery::needsMediaRow(Field field) { return field == Field::duration || field == Field::resolution; }

QSet<QUuid> SearchQuery::filteredAssetIDs(db::Connection& db, const Calendar& calendar) const
{
    const FilterClauses filter(filters, calendar);
    // Filters that restrict nothing leave every live clip, of every library:
    // the fetch applies the scope.
    if (filter.clauses.isEmpty())
        return allLiveAssetIDs(db, std::nullopt);
    return idsOf(db, filterStatement(filter.clauses, filter.needsCapture, filter.needsMedia), filter.arguments);
}

QSet<QUuid> SearchQuery::filteredAmong(db::Connection& db, const Calendar& calendar, const QSet<QUuid>& candidates) const
{
    const FilterClauses filter(filters, calendar);
    // The filter statement limited to the candidates, 500 at a time: the
    // intersection of its full answer with them, without reading every clip.
    // The candidates are looked up in the table the statement starts from, so
    // only those that pass its clauses are looked up further.
    const QString key = filter.needsCapture ? QStringLiteral("c.asset_id") : filter.needsMedia ? QStringLiteral("m.asset_id") : QStringLiteral("a.id");
    QSet<QUuid> result;
    const QList<QUuid> all(candidates.cbegin(), candidates.cend());
    for (qsizetype from = 0; from < all.size(); from += kIdChunk) {
        const qsizetype count = std::min(kIdChunk, all.size() - from);
        QList<Clause> restricted = filter.clauses;
        restricted.append({key + QStringLiteral(" IN (") + placeholders(count) + QStringLiteral(")"), {}});
        db::Arguments bound = filter.arguments;
        for (qsizetype i = from; i < from + count; ++i)
            bound.append(uuidBlob(all.at(i)));
        result.unite(idsOf(db, filterStatement(restricted, filter.needsCapture, filter.needsMedia), bound));
    }
    return result;
}

QSet<QUuid> SearchQuery::matchingAssetIDs(db::Connection& db, const std::optional<QUuid>& libraryID, const Calendar& calendar) const
{
    std::optional<QSet<QUuid>> result;
    qsizetype exclusionsDone = 0;
    if (terms.size() == 1) {
        result = ftsMatches(terms.first(), db);
        if (result->isEmpty())
            return {};
    } else if (terms.size() > 1) {
        // Several words: the full-text rows (one per clip) are intersected,
        // and exclusions removed, by row id, which each match yields for
        // free; only the rows left have their clip id read.
        std::optional<QSet<qint64>> rows;
        for (const QString& term : terms) {
            QSet<qint64> matches = ftsRows(term, db);
            rows = rows ? rows->intersect(matches) : std::move(matches);
            if (rows->isEmpty())
                return {};
        }
        for (; exclusionsDone < excludedTerms.size() && !rows->isEmpty(); ++exclusionsDone)
            rows->subtract(ftsRows(excludedTerms.at(exclusionsDone), db));
        result = clipIDsOfRows(db, *rows);
    }
    for (qsizetype i = exclusionsDone; i < excludedTerms.size(); ++i) {
        const QSet<QUuid> matches = ftsMatches(excludedTerms.at(i), db);
        if (!result)
            result = allLiveAssetIDs(db, libraryID);
        if (result->isEmpty())
            continue;
        for (const QUuid& id : matches)
            result->remove(id);
    }
    if (filters.isEmpty())
        return result ? *result : allLiveAssetIDs(db, libraryID);
    if (result && result->isEmpty())
        return {};
    if (result && result->size() <= kRestrictFiltersUpTo)
        return filteredAmong(db, calendar, *result);
    QSet<QUuid> filtered = filteredAssetIDs(db, calendar);
    return result ? intersection(filtered, *result) : filtered;
}

QList<AssetListItem> SearchQuery::fetchListItems(db::Connection& db, int limit, const std::optional<QUuid>& libraryID,
                                                 const std::optional<QSet<QUuid>>& ids)
{
    if (!ids)
        return LibraryRepository::assets(db, libraryID, limit);
    if (ids->isEmpty() || limit == 0)
        return {};
    const QString where = QStringLiteral("WHERE ") + scopeConditionForIds(libraryID);
    if (ids->size() <= kIdChunk) {
        db::Arguments arguments = scopeArguments(libraryID);
        for (const QUuid& id : *ids)
            arguments.append(uuidBlob(id));
        arguments.append(qint64(limit));
        return fetchAssetListItems(
            db, where + QStringLiteral(" AND \"asset\".\"id\" IN (") + placeholders(ids->size()) + QStringLiteral(")") + kNewestFirst + QStringLiteral(" LIMIT ?"),
            arguments);
    }

    // A large set: gather the order keys of its live clips in the scope,
    // keep the newest, then read those clips whole. Up to a few chunks the
    // ids are looked up 500 at a time; beyond that one pass over the scope's
    // clips costs less than the lookups.
    std::vector<Candidate> candidates;
    const QString keys = QStringLiteral("SELECT \"asset\".\"added_at\", \"asset\".rowid, \"asset\".\"id\" FROM \"asset\" ");
    const auto collect = [&](const db::Row& row) {
        if (const auto id = db::Codec<QUuid>::decode(row.value(2)); id && ids->contains(*id))
            candidates.push_back({row.value(0), row.at<qint64>(1), *id});
    };
    if (ids->size() > kScanAbove) {
        // Walk the scope newest first and stop at the limit: a large set
        // holds most of the newest clips.
        struct Enough {};
        try {
            db.forEachRow(keys + QStringLiteral("WHERE ") + scopeCondition(libraryID) + kNewestFirst, scopeArguments(libraryID), [&](const db::Row& row) {
                collect(row);
                if (limit >= 0 && candidates.size() >= std::size_t(limit))
                    throw Enough{};
            });
        } catch (const Enough&) {
        }
    } else {
        candidates.reserve(std::size_t(ids->size()));
        const QList<QUuid> all(ids->cbegin(), ids->cend());
        for (qsizetype from = 0; from < all.size(); from += kIdChunk) {
            const qsizetype count = std::min(kIdChunk, all.size() - from);
            db::Arguments arguments = scopeArguments(libraryID);
            for (qsizetype i = from; i < from + count; ++i)
                arguments.append(uuidBlob(all.at(i)));
            db.forEachRow(keys + where + QStringLiteral(" AND \"asset\".\"id\" IN (") + placeholders(count) + QStringLiteral(")"), arguments, collect);
        }
    }
    const auto newer = [](const Candidate& a, const Candidate& b) {
        const int order = compareStored(a.addedAt, b.addedAt);
        return order != 0 ? order > 0 : a.rowid > b.rowid;
    };
    const std::size_t keep = limit < 0 ? candidates.size() : std::min(candidates.size(), std::size_t(limit));
    std::partial_sort(candidates.begin(), candidates.begin() + qsizetype(keep), candidates.end(), newer);
    candidates.resize(keep);

    QHash<QUuid, AssetListItem> byId;
    for (std::size_t from = 0; from < candidates.size(); from += kIdChunk) {
        const std::size_t count = std::min<std::size_t>(kIdChunk, candidates.size() - from);
        db::Arguments arguments;
        for (std::size_t i = from; i < from + count; ++i)
            arguments.append(candidates[i].rowid);
        for (AssetListItem& item : fetchAssetListItems(db, QStringLiteral("WHERE \"asset\".rowid IN (") + placeholders(qsizetype(count)) + QStringLiteral(")"), arguments))
            byId.insert(item.id(), std::move(item));
    }
    QList<AssetListItem> items;
    items.reserve(qsizetype(candidates.size()));
    for (const Candidate& candidate : candidates)
        if (const auto found = byId.constFind(candidate.id); found != byId.cend())
            items.append(*found);
    return items;
}

} // namespace vt

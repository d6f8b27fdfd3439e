#include "tags/SearchQuery.h"

#include "catalogue/AssetListItemRequest.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"
#include "tags/SearchLimitError.h"

#include <algorithm>

namespace vt {

namespace {

// Id lists bound into one statement stay far below SQLite's variable limit.
constexpr qsizetype kIdChunk = 500;
// Above this many ids a fetch walks the scope's clips instead of looking ids up.
constexpr qsizetype kScanAbove = 20 * kIdChunk;
// Up to this many clips matched by words, filters are tested on those clips only.
constexpr qsizetype kRestrictFiltersUpTo = 20 * kIdChunk;

QString parameterMarks(qsizetype count)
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
        case 1:
        case 2: return 1;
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
QString liveAnd(const QStringList& conditions)
{
    return QStringLiteral("\nWHERE a.deleted_at IS NULL AND ") + conditions.join(QStringLiteral(" AND "));
}

// A clause's condition as the filter statements run it, with the clause's
// own arguments. LIKE already ignores the case of the letters A to Z, the
// only ones LOWER changes, so LOWER(x) LIKE p and x LIKE p agree, and
// REPLACE of "-" and " " does not care about case; without LOWER no row's
// text is copied.
QString runnableCondition(SearchQuery::Field field, const QString& sql)
{
    switch (field) {
    case SearchQuery::Field::camera: return QStringLiteral("(c.camera_model LIKE ? OR c.camera_make LIKE ?)");
    case SearchQuery::Field::lens: return QStringLiteral("c.lens_model LIKE ?");
    case SearchQuery::Field::profile: return QStringLiteral("REPLACE(REPLACE(c.color_profile, '-', ''), ' ', '') LIKE ?");
    case SearchQuery::Field::location: return QStringLiteral("c.location_name LIKE ?");
    default: return sql;
    }
}

// The conditions of a query's filters with their arguments, which rows a
// clip must have to pass them, and the range of the first date filter.
struct FilterClauses {
    QStringList conditions;
    db::Arguments arguments;
    bool needsCapture = false;
    bool needsMedia = false;
    db::Arguments dateRange; // start, end

    FilterClauses(const QList<SearchQuery::Filter>& filters, const SearchQuery::Calendar& calendar)
    {
        for (const SearchQuery::Filter& filter : filters) {
            if (auto clause = SearchQuery::clause(filter, calendar)) {
                arguments.append(clause->arguments);
                conditions.append(runnableCondition(filter.field, clause->sql));
                needsCapture = needsCapture || SearchQuery::needsCaptureRow(filter.field);
                needsMedia = needsMedia || SearchQuery::needsMediaRow(filter.field);
                if (filter.field == SearchQuery::Field::date && dateRange.isEmpty())
                    dateRange = clause->arguments;
            }
        }
    }
    bool isEmpty() const { return conditions.isEmpty(); }
};

// The filter statement's rows for up to a few hundred candidate clips, read
// starting from the table that every passing clip must have a row in (a
// clause over capture columns fails without a capture row): the candidates
// are looked up there by id, and only those that pass are looked up further.
QString candidateStatement(const FilterClauses& filter, qsizetype candidates)
{
    QStringList conditions = filter.conditions;
    const QString key = filter.needsCapture ? QStringLiteral("c.asset_id")
                        : filter.needsMedia ? QStringLiteral("m.asset_id")
                                            : QStringLiteral("a.id");
    conditions.append(key + QStringLiteral(" IN (") + parameterMarks(candidates) + QStringLiteral(")"));
    // CROSS JOIN keeps SQLite's join order as written. Both tables key their
    // rows by the clip id, one row per clip at most, so the rows are the same.
    QString from;
    if (filter.needsCapture && filter.needsMedia)
        from = QStringLiteral("asset_capture c\nCROSS JOIN asset_media m ON m.asset_id = c.asset_id\nCROSS JOIN asset a ON a.id = c.asset_id");
    else if (filter.needsCapture)
        from = QStringLiteral("asset_capture c\nCROSS JOIN asset a ON a.id = c.asset_id\nLEFT JOIN asset_media m ON m.asset_id = a.id");
    else if (filter.needsMedia)
        from = QStringLiteral("asset_media m\nCROSS JOIN asset a ON a.id = m.asset_id\nLEFT JOIN asset_capture c ON c.asset_id = a.id");
    else
        from = QStringLiteral("asset a\nLEFT JOIN asset_media m ON m.asset_id = a.id\nLEFT JOIN asset_capture c ON c.asset_id = a.id");
    return QStringLiteral("SELECT a.id FROM ") + from + liveAnd(conditions);
}

// The filter statement's answer over the whole catalogue, for less work:
//  - with a date filter, in two parts: the clips with a capture date in its
//    range, found through the index on that date, and the clips without
//    one, dated by the first_seen_at of their own row (COALESCE picks the
//    one or the other, so each clip is in exactly one part);
//  - otherwise from the table that every passing clip must have a row in.
//    Each such row belongs to a clip (a foreign key, removed with the clip),
//    so liveness is one look at the few soft-deleted clips instead of a
//    lookup of every passing row's clip.
// Every part still tests every clause.
std::pair<QString, db::Arguments> catalogueStatement(const FilterClauses& filter)
{
    const QString conditions = filter.conditions.join(QStringLiteral(" AND "));
    const QString media = filter.needsMedia ? QStringLiteral("\nCROSS JOIN asset_media m ON m.asset_id = c.asset_id") : QString();
    if (!filter.dateRange.isEmpty()) {
        const QString captured = QStringLiteral("SELECT a.id FROM asset_capture c") + media
                                 + QStringLiteral("\nCROSS JOIN asset a ON a.id = c.asset_id\nWHERE c.captured_at BETWEEN ? AND ? AND a.deleted_at IS NULL AND ") + conditions;
        const QString firstSeen = QStringLiteral("SELECT a.id FROM asset a\n")
                                  + (filter.needsCapture ? QStringLiteral("CROSS JOIN") : QStringLiteral("LEFT JOIN")) + QStringLiteral(" asset_capture c ON c.asset_id = a.id")
                                  + (filter.needsMedia ? QStringLiteral("\nCROSS JOIN asset_media m ON m.asset_id = a.id") : QString())
                                  + QStringLiteral("\nWHERE a.first_seen_at BETWEEN ? AND ? AND a.deleted_at IS NULL AND c.captured_at IS NULL AND ") + conditions;
        return {captured + QStringLiteral("\nUNION ALL\n") + firstSeen, filter.dateRange + filter.arguments + filter.dateRange + filter.arguments};
    }
    const QString key = filter.needsCapture ? QStringLiteral("c.asset_id") : QStringLiteral("m.asset_id");
    const QString from = filter.needsCapture ? QStringLiteral("asset_capture c") + media : QStringLiteral("asset_media m");
    return {QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ") + from + QStringLiteral("\nWHERE ") + conditions + QStringLiteral(" AND ") + key
                + QStringLiteral(" NOT IN (SELECT id FROM asset WHERE deleted_at IS NOT NULL)"),
            filter.arguments};
}

// Every term's phrase and no exclusion's, as one full-text expression. A
// clip has one full-text row, so its matches are the intersection of the
// terms' matches less the exclusions' ones. Without terms: any exclusion.
QString ftsExpression(const QStringList& terms, const QStringList& excluded)
{
    QStringList required, unwanted;
    for (const QString& term : terms)
        required.append(SearchQuery::ftsPattern(term));
    for (const QString& term : excluded)
        unwanted.append(SearchQuery::ftsPattern(term));
    if (required.isEmpty())
        return unwanted.join(QStringLiteral(" OR "));
    QString expression = QLatin1Char('(') + required.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    if (!unwanted.isEmpty())
        expression += QStringLiteral(" NOT (") + unwanted.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    return expression;
}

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

QSet<QUuid> SearchQuery::ftsMatches(QStringView term, db::Connection& db)
{
    return ftsExpressionMatches(ftsPattern(term), db);
}

QSet<QUuid> SearchQuery::ftsExpressionMatches(const QString& expression, db::Connection& db)
{
    qint64 unreadable = 0;
    QSet<QUuid> ids = idsOf(db, QStringLiteral("SELECT asset_uuid FROM asset_search WHERE asset_search MATCH ?"), {expression}, &unreadable);
    logUnreadable(unreadable);
    return ids;
}

QSet<QUuid> SearchQuery::allLiveAssetIDs(db::Connection& db, const std::optional<QUuid>& libraryID)
{
    return idsOf(db, QStringLiteral("SELECT \"asset\".\"id\" FROM \"asset\" WHERE ") + scopeCondition(libraryID), scopeArguments(libraryID));
}

QString SearchQuery::filterStatement(const QList<Clause>& clauses)
{
    QStringList conditions;
    for (const Clause& clause : clauses)
        conditions.append(clause.sql);
    return QStringLiteral("SELECT a.id FROM ") + QStringLiteral("asset") + QStringLiteral(" a\nLEFT JOIN ") + QStringLiteral("asset_media")
           + QStringLiteral(" m ON m.asset_id = a.id\nLEFT JOIN ") + QStringLiteral("asset_capture") + QStringLiteral(" c ON c.asset_id = a.id")
           + liveAnd(conditions);
}

bool SearchQuery::needsCaptureRow(Field field)
{
    // Each of these compares a capture column, which is NULL without the row.
    switch (field) {
    case Field::camera:
    case Field::lens:
    case Field::iso:
    case Field::aperture:
    case Field::profile:
    case Field::location:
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
    if (filter.isEmpty())
        return allLiveAssetIDs(db, std::nullopt);
    const auto [sql, arguments] = catalogueStatement(filter);
    return idsOf(db, sql, arguments);
}

QSet<QUuid> SearchQuery::filteredAmong(db::Connection& db, const Calendar& calendar, const QSet<QUuid>& candidates) const
{
    const FilterClauses filter(filters, calendar);
    // The filter statement limited to the candidates, 500 at a time: the
    // intersection of its full answer with them, without reading every clip.
    QSet<QUuid> result;
    const QList<QUuid> all(candidates.cbegin(), candidates.cend());
    for (qsizetype from = 0; from < all.size(); from += kIdChunk) {
        const qsizetype count = std::min(kIdChunk, all.size() - from);
        db::Arguments bound = filter.arguments;
        for (qsizetype i = from; i < from + count; ++i)
            bound.append(uuidBlob(all.at(i)));
        result.unite(idsOf(db, candidateStatement(filter, count), bound));
    }
    return result;
}

QSet<QUuid> SearchQuery::filteredMatches(db::Connection& db, const QString& expression, const Calendar& calendar) const
{
    // Each full-text row normally has the rowid of its clip's row, which
    // reaches the clip without an id lookup; the filter statement's condition
    // is then tested on that clip, with the same joins. A row whose rowid
    // leads elsewhere (written before rows followed their clips, or moved
    // aside) has its clip tested by id.
    const FilterClauses filter(filters, calendar);
    const QStringList passes = QStringList{QStringLiteral("a.deleted_at IS NULL")} + filter.conditions;
    const QString sql = QStringLiteral("SELECT s.asset_uuid, a.id, COALESCE(") + passes.join(QStringLiteral(" AND "))
                        + QStringLiteral(", 0) FROM asset_search s\nLEFT JOIN asset a ON a.rowid = s.rowid\nLEFT JOIN asset_media m ON m.asset_id = a.id"
                                         "\nLEFT JOIN asset_capture c ON c.asset_id = a.id\nWHERE asset_search MATCH ?");
    db::Arguments arguments = filter.arguments;
    arguments.append(expression);
    QSet<QUuid> result, elsewhere;
    qint64 unreadable = 0;
    db.forEachRow(sql, arguments, [&](const db::Row& row) {
        const auto id = db::Codec<QUuid>::decode(row.value(0));
        if (!id)
            ++unreadable;
        else if (db::Codec<QUuid>::decode(row.value(1)) != id)
            elsewhere.insert(*id);
        else if (row.at<qint64>(2))
            result.insert(*id);
    });
    logUnreadable(unreadable);
    if (!elsewhere.isEmpty())
        result.unite(filteredAmong(db, calendar, elsewhere));
    return result;
}

void SearchQuery::checkLimits() const
{
    qsizetype length = 0;
    for (const QString& term : terms)
        length += term.size();
    for (const QString& term : excludedTerms)
        length += term.size();
    for (const Filter& filter : filters)
        length += filter.value.size();
    if (length > maximumLength)
        throw SearchLimitError::tooLong(maximumLength);
    if (const qsizetype words = terms.size() + excludedTerms.size(); words > maximumWords)
        throw SearchLimitError::tooManyWords(words, maximumWords);
    if (filters.size() > maximumFilters)
        throw SearchLimitError::tooManyFilters(filters.size(), maximumFilters);
}

QSet<QUuid> SearchQuery::matchingAssetIDs(db::Connection& db, const std::optional<QUuid>& libraryID, const Calendar& calendar) const
{
    checkLimits();
    // The words in one full-text statement (the same clips as one statement
    // per word with the sets combined in memory); exclusions alone are taken
    // from the scope's live clips.
    std::optional<QSet<QUuid>> result;
    if (!terms.isEmpty()) {
        const QString expression = ftsExpression(terms, excludedTerms);
        return filters.isEmpty() ? ftsExpressionMatches(expression, db) : filteredMatches(db, expression, calendar);
    }
    if (!excludedTerms.isEmpty()) {
        result = allLiveAssetIDs(db, libraryID);
        if (!result->isEmpty())
            result->subtract(ftsExpressionMatches(ftsExpression({}, excludedTerms), db));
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
            db, where + QStringLiteral(" AND \"asset\".\"id\" IN (") + parameterMarks(ids->size()) + QStringLiteral(")") + kNewestFirst + QStringLiteral(" LIMIT ?"),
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
        // Walk the scope newest first in widening windows, each read through
        // SQLite's sort of the newest rows only (a LIMIT), until a window
        // holds `limit` clips of the set or the whole scope: a large set
        // holds many of the newest clips, and sorting every clip costs more.
        db::Arguments arguments = scopeArguments(libraryID);
        arguments.append(qint64(-1));
        for (qint64 window = limit < 0 ? -1 : std::max<qint64>(qint64(limit) * 16, 1024);; window *= 4) {
            candidates.clear();
            arguments.last() = window;
            qint64 rows = 0;
            db.forEachRow(keys + QStringLiteral("WHERE ") + scopeCondition(libraryID) + kNewestFirst + QStringLiteral(" LIMIT ?"), arguments,
                          [&](const db::Row& row) {
                              ++rows;
                              collect(row);
                          });
            if (window < 0 || rows < window || candidates.size() >= std::size_t(limit))
                break;
        }
    } else {
        candidates.reserve(std::size_t(ids->size()));
        const QList<QUuid> all(ids->cbegin(), ids->cend());
        for (qsizetype from = 0; from < all.size(); from += kIdChunk) {
            const qsizetype count = std::min(kIdChunk, all.size() - from);
            db::Arguments arguments = scopeArguments(libraryID);
            for (qsizetype i = from; i < from + count; ++i)
                arguments.append(uuidBlob(all.at(i)));
            db.forEachRow(keys + where + QStringLiteral(" AND \"asset\".\"id\" IN (") + parameterMarks(count) + QStringLiteral(")"), arguments, collect);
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
        for (AssetListItem& item : fetchAssetListItems(db, QStringLiteral("WHERE \"asset\".rowid IN (") + parameterMarks(qsizetype(count)) + QStringLiteral(")"), arguments))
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

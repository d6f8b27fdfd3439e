#pragma once

#include "catalogue/AssetListItem.h"
#include "platform/StoredText.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <utility>

namespace vt {

/// The search field's text, parsed: full-text words a clip must match, words
/// it must not match, and field filters (English or German keys) it must pass.
///
/// Parsing never fails and reads nothing. Matching and fetching run inside a
/// read the caller opened; every piece of typed text reaches SQLite only as a
/// bound argument, and full-text words only inside one quoted FTS5 phrase.
struct SearchQuery {
    /// Which clip property a filter tests; the enumeration order is the key-lookup order.
    enum class Field {
        camera,
        lens,
        iso,
        aperture,
        shutter,
        profile,
        date,
        duration,
        resolution,
        project,
        location
    };
    /// From the first character of a filter's value: none, "<" or ">".
    enum class Comparison {
        equals,
        lessThan,
        greaterThan
    };

    /// One key:value filter. The value keeps its case; the comparison character is removed.
    struct Filter {
        Field field = Field::camera;
        Comparison comparison = Comparison::equals;
        QString value;
        bool operator==(const Filter&) const = default;
    };

    /// A SQL condition over `a` (asset), `m` (asset_media) and `c` (asset_capture)
    /// with its "?" arguments in marker order.
    struct Clause {
        QString sql;
        db::Arguments arguments;
        bool operator==(const Clause&) const = default;
    };

    /// The calendar that date filters are read in: the current time and the user's time zone.
    struct Calendar {
        QDateTime now;
        QTimeZone timeZone;
        /// Now, in the system time zone (which follows TZ).
        static Calendar current();
    };

    QStringList terms;
    QStringList excludedTerms;
    QList<Filter> filters;

    bool operator==(const SearchQuery&) const = default;
    /// True when the query has no terms, no excluded terms and no filters.
    bool isEmpty() const { return terms.isEmpty() && excludedTerms.isEmpty() && filters.isEmpty(); }

    // Parsing.

    SearchQuery() = default;
    /// Parses search text; every text, the empty one included, gives a query.
    explicit SearchQuery(QStringView text);
    /// The tokens of search text: split at blanks (U+0020) outside double quotes; quotes are dropped.
    static QStringList tokenize(QStringView text);
    /// The field one of whose key words is `alias` (any case, canonically equivalent), or none.
    static std::optional<Field> fieldForAlias(QStringView alias);
    /// Search text that reads as one term holding `name`'s words, for writing a picked
    /// name (a tag's) into the search: the name without its double quotes, in quotes
    /// when it holds a blank. A name that would read as an exclusion or a filter
    /// ("-night", "camera:sony") gets a blank before it inside the quotes, so that
    /// it is neither; the full-text match drops that blank with the punctuation.
    static QString textForName(QStringView name);
    /// The key words of a field, its own name first.
    static QStringList aliases(Field field);

    // Filter clauses.

    /// The condition a filter adds, or none (a field without a condition, or a value that does not read).
    static std::optional<Clause> clause(const Filter& filter, const Calendar& calendar = Calendar::current());
    /// The [start, end] range of a date value ("2024", "2024-05", "last-7-days"), or none.
    static std::optional<std::pair<QDateTime, QDateTime>> dateRange(QStringView value, const Calendar& calendar = Calendar::current());
    /// Seconds of a duration value ("90", "90s", "1.5m"), or none.
    static std::optional<double> durationSeconds(QStringView value);
    /// The smallest frame width a resolution value asks for ("4k", "1080p", "1920"), or none.
    static std::optional<qint64> minimumWidth(QStringView value);
    /// An optional sign and ASCII digits, within the signed 64-bit range; anything else is none.
    static std::optional<qint64> integerValue(QStringView text);
    /// A C-locale decimal read to its end (no leading white space); non-finite results are none.
    static std::optional<double> decimalValue(QStringView text);

    // Limits of one search. Beyond them matching fails with a SearchLimitError
    // that says what to shorten, before any statement runs; within them no
    // statement meets a limit of SQLite's own.

    /// Characters of the words, phrases and filter values together.
    static constexpr qsizetype maximumLength = 1000;
    /// Terms and excluded terms together.
    static constexpr qsizetype maximumWords = 64;
    static constexpr qsizetype maximumFilters = 32;
    /// Throws SearchLimitError when the query is beyond one of the limits.
    void checkLimits() const;

    // Execution, inside the caller's read.

    /// The ids of the clips that match (may hold clips outside the scope or no longer live);
    /// checks the limits first.
    QSet<QUuid> matchingAssetIDs(db::Connection& db, const std::optional<QUuid>& libraryID,
                                 const Calendar& calendar = Calendar::current()) const;
    /// The clips whose full-text row matches one term as a phrase whose last word is a prefix.
    static QSet<QUuid> ftsMatches(QStringView term, db::Connection& db);
    /// The FTS5 phrase for one term: folded, its double quotes removed, quoted, prefix star.
    static QString ftsPattern(QStringView term);
    /// The ids of all live clips, of one library when given.
    static QSet<QUuid> allLiveAssetIDs(db::Connection& db, const std::optional<QUuid>& libraryID);
    /// The live clips that pass every filter with a clause; all live clips of every library when none has one.
    /// Runs a statement that gives the same clips as filterStatement() for less work.
    QSet<QUuid> filteredAssetIDs(db::Connection& db, const Calendar& calendar = Calendar::current()) const;
    /// The filter statement for these clauses (joined with " AND "): every live clip
    /// with its media and capture rows where it has them.
    static QString filterStatement(const QList<Clause>& clauses);
    /// Whether a filter's clause can only pass on a clip with a capture (or media) row.
    static bool needsCaptureRow(Field field);
    static bool needsMediaRow(Field field);
    /// filteredAssetIDs() intersected with `candidates`, testing only those clips.
    QSet<QUuid> filteredAmong(db::Connection& db, const Calendar& calendar, const QSet<QUuid>& candidates) const;
    /// The clips whose full-text row matches an FTS5 expression of ftsPattern() phrases
    /// and that filteredAssetIDs() would return.
    QSet<QUuid> filteredMatches(db::Connection& db, const QString& expression, const Calendar& calendar) const;
    /// The clips whose full-text row matches an FTS5 expression of ftsPattern() phrases.
    static QSet<QUuid> ftsExpressionMatches(const QString& expression, db::Connection& db);
    /// Live clips as list items, newest first (row id breaking ties), at most `limit`;
    /// of one library when given, and only those in `ids` when given (an empty set gives none).
    static QList<AssetListItem> fetchListItems(db::Connection& db, int limit, const std::optional<QUuid>& libraryID,
                                               const std::optional<QSet<QUuid>>& ids);
};

template <>
struct StoredText<SearchQuery::Field> {
    static constexpr std::array<std::pair<SearchQuery::Field, const char*>, 11> cases{{
        {SearchQuery::Field::camera, "camera"},
        {SearchQuery::Field::lens, "lens"},
        {SearchQuery::Field::iso, "iso"},
        {SearchQuery::Field::aperture, "aperture"},
        {SearchQuery::Field::shutter, "shutter"},
        {SearchQuery::Field::profile, "profile"},
        {SearchQuery::Field::date, "date"},
        {SearchQuery::Field::duration, "duration"},
        {SearchQuery::Field::resolution, "resolution"},
        {SearchQuery::Field::project, "project"},
        {SearchQuery::Field::location, "location"},
    }};
};

template <>
struct StoredText<SearchQuery::Comparison> {
    static constexpr std::array<std::pair<SearchQuery::Comparison, const char*>, 3> cases{{
        {SearchQuery::Comparison::equals, "equals"},
        {SearchQuery::Comparison::lessThan, "lessThan"},
        {SearchQuery::Comparison::greaterThan, "greaterThan"},
    }};
};

} // namespace vt

/*
 * Tests how search text becomes clips: parsing into terms, exclusions and filters, matching these
 * to a set of ids, and fetching that set newest first within a library. A table of queries over a
 * few clips fixes the meaning of the syntax. Slower reference versions, which run one full-text
 * statement per word and one full filter statement, are then compared with the real matching, both
 * on that small catalogue and on one with 10,500 clips. Other tests cover the limits on a search,
 * odd characters, unreadable full-text rows and the vtdev commands.
 */
#include "catalogue/AppDatabase.h"
#include "catalogue/CatalogueSeed.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SearchIndexer.h"
#include "platform/LogCapture.h"
#include "support/ItemIds.h"
#include "support/ScratchEnvironment.h"
#include "tags/SearchLimitError.h"
#include "tags/SearchQuery.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::idsOf;

// A fixed present moment, so that relative dates such as last-30-days do not depend on the day the
// tests run. It is noon in UTC, which is 14:00 in Berlin in June; days, months and years are cut
// by the Berlin zone.
const SearchQuery::Calendar kBerlinNoon{QDateTime(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc()), QTimeZone("Europe/Berlin")};

// Capture times are given in UTC while date filters work in Berlin time, so a clip shot late in
// the evening can fall on the next day, or in the next year.
QDateTime utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

/// Two libraries of clips with capture, media and review rows, tags and full-text rows.
class SearchExecution : public ::testing::Test {
protected:
    // The capture and media columns of one clip; an optional left empty stands for a column
    // without a value.
    struct Facts {
        std::optional<QString> make, model, lens, profile, location;
        std::optional<qint64> iso;
        std::optional<double> aperture;
        std::optional<QDateTime> capturedAt;
        std::optional<double> duration;
        std::optional<qint64> width;
    };

    void SetUp() override
    {
        database.pool->writeSync([&](db::Connection& c) {
            test::CatalogueSeed seed(c);
            shoot = seed.library(QStringLiteral("Shoot")).id;
            other = seed.library(QStringLiteral("Other")).id;
            // The two names and the parent set below let one clip be found by "beach", "strand"
            // and "coast".
            const Tag beach = seed.tag(QStringLiteral("beach"), {{"en", "Beach"}, {"de", "Strand"}});
            const Tag coast = seed.tag(QStringLiteral("coast"), {{"en", "Coast"}});
            // Has to happen before the reindex at the end, which must see the parent for "coast"
            // to find a clip tagged only with beach.
            c.execute(QStringLiteral("UPDATE tag SET parent_id = ? WHERE id = ?"), db::args(coast.id, beach.id));

            // Shot on 17 May 2024. Thirty days before 15 June is 16 May and twenty days before is
            // 26 May, so last-30-days finds it and last-20-days does not.
            const Asset a = add(seed, shoot, QStringLiteral("Day1/beach morning.mov"), 1,
                                {QStringLiteral("Sony"), QStringLiteral("ILME-FX6"), QStringLiteral("FE 24-70mm F2.8 GM"), QStringLiteral("S-Log3"),
                                 QStringLiteral("Zürich"), 800, 2.8, utc(2024, 5, 17, 10), 45.0, 3840});
            seed.link(a, beach);
            // The lens name contains an underscore, where the first clip's has a hyphen. Both are
            // expected for "24_70", since an underscore in a LIKE pattern stands for any one
            // character. The time, 23:30 UTC on 31 December, is 00:30 on 1 January 2024 in Berlin.
            add(seed, shoot, QStringLiteral("Day1/red car.mov"), 2,
                {QStringLiteral("Canon"), QStringLiteral("EOS C70"), QStringLiteral("RF 24_70"), QStringLiteral("Canon Log 2"), std::nullopt, 3200, 4.0,
                 utc(2023, 12, 31, 23, 30), 120.0, 1920});
            // The name holds letters that the index folds: Ä is spelled ae and ß is spelled ss, so
            // "aerger" and "strassenrand" must find it.
            const Asset s = add(seed, shoot, QStringLiteral("Day2/Ärger am Straßenrand.mov"), 3,
                                {QStringLiteral("Panasonic"), QStringLiteral("GH5"), QStringLiteral("Leica 12-60"), QStringLiteral("HLG"),
                                 QStringLiteral("New York"), 400, 5.6, utc(2024, 2, 10, 8), 10.0, 1280});
            // Notes are searched as well: neither "sunset" nor "bay" appears in this clip's name
            // or tags.
            review(c, s, QStringLiteral("sunset over the bay"));
            // No capture or media row: dated by first_seen_at (2026-08-01).
            seed.clip(shoot, QStringLiteral("Day2/plain.mov"), QStringLiteral("fp-plain"), 10, 4);
            // An offline clip is still live and stays in the results. Like the one before it has
            // no capture row, so camera or ISO filters cannot match it.
            const Asset q = seed.clip(shoot, QStringLiteral("Day3/near-or-not.mov"), QStringLiteral("fp-q"), 10, 5, AssetAvailability::offline);
            // Notes full of SQL and FTS5 syntax. The queries below that look like syntax must find
            // these as ordinary words.
            review(c, q, QStringLiteral("Robert'); DROP TABLE asset;-- said \"hi\" (a OR b) x*y"));
            // The seventh clip and the only removed one, so six are live. It is named beach to
            // show up in any search that fails to leave it out.
            seed.clip(shoot, QStringLiteral("Day3/beach old.mov"), QStringLiteral("fp-old"), 10, 6, AssetAvailability::online, true);
            // 23:00 UTC on 31 December 2024 is exactly midnight on 1 January 2025 in Berlin. The
            // table expects the clip under both date:2025-01 and date:2024, so it marks the border
            // between the two ranges.
            add(seed, other, QStringLiteral("beach elsewhere.mov"), 7,
                {QStringLiteral("Sony"), QStringLiteral("ILCE-7SM3"), std::nullopt, QStringLiteral("S-Log2"), std::nullopt, 12800, 1.4,
                 utc(2024, 12, 31, 23, 0), 5.0, 7680});
            // Full-text rows are built last, once names, tags, parents and notes are all in place.
            SearchIndexer::reindex(c, shoot);
            SearchIndexer::reindex(c, other);
            // The soft-deleted clip keeps a full-text row: the fetch drops it.
            SearchIndexer::writeRow(c, c.fetchValue<QUuid>(QStringLiteral("SELECT id FROM asset WHERE deleted_at IS NOT NULL")).value());
        });
    }

    Asset add(test::CatalogueSeed& seed, const QUuid& library, const QString& path, int added, const Facts& f)
    {
        // The path is worked into the fingerprint as well, so each of these clips gets its own.
        const Asset asset = seed.clip(library, path, QStringLiteral("fp-") + path, 10, added);
        AssetCapture capture{};
        capture.assetID = asset.id;
        capture.cameraMake = f.make;
        capture.cameraModel = f.model;
        capture.lensModel = f.lens;
        capture.colorProfile = f.profile;
        capture.locationName = f.location;
        capture.iso = f.iso;
        capture.aperture = f.aperture;
        capture.capturedAt = f.capturedAt;
        // Capture and media rows are inserted even where some facts are empty. That differs from
        // clips seeded directly, which have no such rows at all.
        db::insert(seed.c, capture);
        AssetMedia media{};
        media.assetID = asset.id;
        media.durationSeconds = f.duration;
        media.width = f.width;
        db::insert(seed.c, media);
        return asset;
    }

    // Must run before the reindex for the notes to become searchable.
    static void review(db::Connection& c, const Asset& asset, const QString& notes)
    {
        db::insert(c, AssetReview{asset.id, std::nullopt, notes, asset.addedAt});
    }

    /// The file names the grid shows for the text: match, then fetch, newest first.
    QStringList search(const QString& text, std::optional<QUuid> library = std::nullopt)
    {
        const SearchQuery query(text);
        std::optional<QSet<QUuid>> ids;
        // An unset optional and an empty set mean opposite things to the fetch: unset lists the
        // scope's newest clips, an empty set lists nothing. A query without any parts therefore
        // leaves it unset.
        if (!query.isEmpty())
            ids = database.pool->readSync([&](db::Connection& c) { return query.matchingAssetIDs(c, library, kBerlinNoon); });
        QStringList names;
        // 500 is far above the number of clips seeded here, so the limit cuts nothing off.
        for (const AssetListItem& item : database.pool->readSync([&](db::Connection& c) { return SearchQuery::fetchListItems(c, 500, library, ids); }))
            names.append(item.asset.filename);
        return names;
    }

    // The ids as matched, before the fetch. They can include clips outside the scope and removed
    // ones, since the fetch is what drops those.
    QSet<QUuid> matching(const QString& text, std::optional<QUuid> library = std::nullopt)
    {
        return database.pool->readSync([&](db::Connection& c) { return SearchQuery(text).matchingAssetIDs(c, library, kBerlinNoon); });
    }

    // Declared before `database` because the database opens inside it and has to be destroyed
    // first.
    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
    QUuid shoot, other;
};

/// The clips the full filter statement returns for the query's filters; none when no filter has a clause.
std::optional<QSet<QUuid>> fullStatementIDs(db::Connection& c, const SearchQuery& query)
{
    QList<SearchQuery::Clause> clauses;
    db::Arguments arguments;
    // Arguments are collected in the same order as the clauses, because the placeholders in the
    // joined statement are filled by position. A filter that yields no clause adds neither.
    for (const auto& filter : query.filters)
        if (auto clause = SearchQuery::clause(filter, kBerlinNoon)) {
            arguments.append(clause->arguments);
            clauses.append(*clause);
        }
    // Tells "no condition at all" apart from an empty set, which means that conditions existed and
    // no clip met them.
    if (clauses.isEmpty())
        return std::nullopt;
    QSet<QUuid> ids;
    c.forEachUuid(SearchQuery::filterStatement(clauses), arguments, [&](const std::optional<QUuid>& id) { ids.insert(*id); });
    return ids;
}

/// Matching done the long way: one full-text statement per word, the sets
/// combined in memory, then the full filter statement.
QSet<QUuid> plainMatch(db::Connection& c, const SearchQuery& query, const std::optional<QUuid>& scope)
{
    // Stays unset until a word has been looked up; an empty set here would already mean that
    // nothing matches.
    std::optional<QSet<QUuid>> result;
    for (const QString& term : query.terms)
        result = result ? result->intersect(SearchQuery::ftsMatches(term, c)) : SearchQuery::ftsMatches(term, c);
    // Exclusions take away from what the terms found. Without terms the first exclusion starts
    // from the live clips of the scope, so "-beach" is every live clip there less those that match
    // beach.
    for (const QString& term : query.excludedTerms) {
        if (!result)
            result = SearchQuery::allLiveAssetIDs(c, scope);
        result->subtract(SearchQuery::ftsMatches(term, c));
    }
    // Without filters the words decide alone, and a query with neither gives the live clips of the
    // scope.
    if (query.filters.isEmpty())
        return result ? *result : SearchQuery::allLiveAssetIDs(c, scope);
    // When no filter has a clause, the fallback is the live clips of every library, not only those
    // of the scope. "shutter:1/50" searched in `other` thus gives all six live clips; narrowing to
    // the library is left to the fetch.
    const QSet<QUuid> filtered = fullStatementIDs(c, query).value_or(SearchQuery::allLiveAssetIDs(c, std::nullopt));
    return result ? result->intersect(filtered) : filtered;
}

// Decodes UTF-8 literals, as some file names hold letters beyond ASCII.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result.append(QString::fromUtf8(name));
    return result;
}

// One row of the query table. The text is UTF-8 and is decoded just before the search.
struct SearchCase {
    const char* text;
    QStringList shown; // newest first
};

TEST_F(SearchExecution, QueriesShowTheirClipsNewestFirst)
{
    const QString beach = QStringLiteral("beach morning.mov"), car = QStringLiteral("red car.mov"), aerger = QStringLiteral("Ärger am Straßenrand.mov"),
                  plain = QStringLiteral("plain.mov"), odd = QStringLiteral("near-or-not.mov"), elsewhere = QStringLiteral("beach elsewhere.mov");
    // Some rows follow from the seeded numbers. ISO 800 passes neither "<800" nor ">800", and
    // clips without a capture row pass no ISO filter at all. Resolution is a lower bound on width:
    // 1080p takes 1920, 3840 and 7680 but not 1280, and 8k takes only 7680. Duration reads units,
    // so 1m is 60 seconds and of the clips only the one of 120 passes ">1m". For quoted words
    // order counts, so "car red" as a phrase finds nothing.
    const SearchCase cases[] = {
        {"", {elsewhere, odd, plain, aerger, car, beach}},
        // Words match as prefixes, through tags (names in every language, keys, parents), folded.
        {"beach", {elsewhere, beach}},
        {"BEA", {elsewhere, beach}},
        {"strand", {beach}},
        {"coast", {beach}},
        {"ärger", {aerger}},
        {"aerger", {aerger}},
        {"strassenrand", {aerger}},
        {"zürich", {beach}},
        {"zuerich", {beach}},
        // The index spells ü as ue, so the bare u does not find it.
        {"zurich", {}},
        {"\"red car\"", {car}},
        {"\"car red\"", {}},
        {"red car", {car}},
        {"sunset bay", {aerger}},
        {"sunset nothing", {}},
        {"nothing sunset", {}},
        // Exclusions, alone and after terms.
        {"-beach", {odd, plain, aerger, car}},
        {"-day1 -day2", {elsewhere, odd}},
        {"day1 -car", {beach}},
        {"-\"red car\"", {elsewhere, odd, plain, aerger, beach}},
        // Filters: every key, signs and units.
        {"camera:sony", {elsewhere, beach}},
        {"kamera:c70", {car}},
        {"cam:<canon", {car}},
        {"lens:24_70", {car, beach}},
        {"objektiv:leica", {aerger}},
        {"iso:800", {beach}},
        {"iso:>800", {elsewhere, car}},
        {"iso:<800", {aerger}},
        {"aperture:<4", {elsewhere, beach}},
        {"f:>2.8", {aerger, car}},
        {"blende:4", {car}},
        {"profile:slog", {elsewhere, beach}},
        {"gamma:\"s log 3\"", {beach}},
        {"profil:canonlog", {car}},
        {"duration:<30s", {elsewhere, aerger}},
        {"dauer:>1m", {car}},
        {"länge:45", {beach}},
        {"resolution:4k", {elsewhere, beach}},
        {"auflösung:8k", {elsewhere}},
        {"resolution:1080p", {elsewhere, car, beach}},
        {"resolution:1300", {elsewhere, car, beach}},
        {"location:york", {aerger}},
        {"ort:ZÜRICH", {beach}},
        {"gps:\"new york\"", {aerger}},
        // Dates in Berlin: 23:30 UTC on 31 December 2023 is already 2024 there.
        {"date:2024", {elsewhere, aerger, car, beach}},
        {"year:2023", {}},
        {"month:2024-05", {beach}},
        {"monat:2024-02", {aerger}},
        {"date:2025-01", {elsewhere}},
        {"datum:2026-08", {odd, plain}},
        {"date:last-30-days", {beach}},
        {"date:last-20-days", {}},
        // Filters with no condition match as if absent.
        {"shutter:1/50", {elsewhere, odd, plain, aerger, car, beach}},
        {"project:x iso:abc", {elsewhere, odd, plain, aerger, car, beach}},
        {"iso:abc beach", {elsewhere, beach}},
        // Everything together.
        {"camera:sony iso:>400 beach", {elsewhere, beach}},
        {"camera:sony -zürich resolution:4k", {elsewhere}},
        {"day1 mov -car -zzz iso:>100", {beach}},
        {"day2 mov -sunset", {plain}},
        {"beach -beach", {}},
        // Text that looks like SQL or FTS5 syntax is only words.
        // Its first word is only punctuation: no words, no match.
        {"'); DROP TABLE asset;--", {}},
        {"\"Robert'); DROP TABLE asset;--\"", {odd}},
        {"robert drop", {odd}},
        {"\"a OR b\"", {odd}},
        {"a OR b", {odd}}, // three words, each a prefix
        {"x*y", {odd}},
        {"near-or", {odd}},
        {"NEAR(beach)", {}},
        {"beach*", {elsewhere, beach}},
        {"*", {}},
        {"-", {}},
        {"content:beach", {}},
        {"asset_uuid:beach", {}},
        {"^beach", {elsewhere, beach}},
        {"(beach", {elsewhere, beach}},
        {"beach\"", {elsewhere, beach}},
        {"hi\"", {odd}},
        {"'beach'", {elsewhere, beach}},
        {"%", {}},
        {"camera:%", {elsewhere, aerger, car, beach}},
        {"camera:'", {}},
        {"camera:\"' OR 1=1 --\"", {}},
        {"location:\"') OR ('1'='1\"", {}},
    };
    for (const SearchCase& c : cases) {
        // Names the query in the failure message, since all rows share the same assertion.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(search(QString::fromUtf8(c.text)), c.shown);
    }
    // The catalogue is unchanged by all of it.
    EXPECT_EQ(database.pool->readSync([](db::Connection& c) { return c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset")); }), 7);
}

TEST_F(SearchExecution, ScopeAppliesToExclusionsAndTheFetch)
{
    // The clip in `other` matches the word too; the fetch leaves it out because of the scope.
    EXPECT_EQ(search(QStringLiteral("beach"), shoot), names({"beach morning.mov"}));
    EXPECT_EQ(search(QStringLiteral("-day1"), shoot), names({"near-or-not.mov", "plain.mov", "Ärger am Straßenrand.mov"}));
    EXPECT_EQ(search(QString(), other), names({"beach elsewhere.mov"}));

    // An exclusion alone starts from the scope's live clips.
    EXPECT_EQ(matching(QStringLiteral("-day"), other).size(), 1);
    // A first term without a match stops everything; matching holds clips outside the scope.
    EXPECT_TRUE(matching(QStringLiteral("zzz beach iso:>1"), shoot).isEmpty());
    EXPECT_EQ(matching(QStringLiteral("beach"), shoot).size(), 3); // two live clips and the soft-deleted one's row
    // Filters without a condition give the live clips of every library, whatever the scope.
    EXPECT_EQ(matching(QStringLiteral("shutter:1/50"), other).size(), 6);
    // A query without parts does start from the scope's own live clips, unlike the filter without
    // a condition above: one clip here instead of six.
    EXPECT_EQ(matching(QString(), other).size(), 1);
}

TEST_F(SearchExecution, FilterStatementJoinsTheClausesInOrder)
{
    // The shutter filter is parsed but gives no condition, so three filters make two clauses and
    // the statement has no gap where it stood.
    const SearchQuery query(QStringLiteral("camera:sony shutter:1/50 iso:>800"));
    QList<SearchQuery::Clause> clauses;
    for (const auto& filter : query.filters)
        if (auto clause = SearchQuery::clause(filter, kBerlinNoon))
            clauses.append(*clause);
    ASSERT_EQ(clauses.size(), 2);
    EXPECT_EQ(SearchQuery::filterStatement(clauses),
              QStringLiteral("SELECT a.id FROM asset a\nLEFT JOIN asset_media m ON m.asset_id = a.id\nLEFT JOIN asset_capture c ON c.asset_id = a.id\n"
                             "WHERE a.deleted_at IS NULL AND (LOWER(c.camera_model) LIKE ? OR LOWER(c.camera_make) LIKE ?) AND c.iso > ?"));
    // The camera clause has two placeholders, one for the model and one for the make, so its
    // pattern appears twice before the ISO value.
    EXPECT_EQ(clauses[0].arguments + clauses[1].arguments, db::args(QStringLiteral("%sony%"), QStringLiteral("%sony%"), qint64(800)));
    // Two clips are from Sony, with ISO 800 and 12800; only the second is above 800.
    EXPECT_EQ(database.pool->readSync([&](db::Connection& c) { return query.filteredAssetIDs(c, kBerlinNoon); }).size(), 1);
}

TEST_F(SearchExecution, RestructuredFilterStatementsMatchTheFullStatement)
{
    // Clips with only a capture row, only a media row, and rows whose columns are empty.
    database.pool->writeSync([&](db::Connection& c) {
        test::CatalogueSeed seed(c);
        // Has no media row, so the outer join gives empty media columns: camera filters can match
        // it, but duration and resolution cannot.
        const Asset captureOnly = seed.clip(shoot, QStringLiteral("capture only.mov"), QStringLiteral("fp-c"), 10, 8);
        AssetCapture capture{};
        capture.assetID = captureOnly.id;
        capture.cameraMake = QStringLiteral("Sony");
        capture.iso = 6400;
        capture.capturedAt = utc(2024, 5, 2, 9);
        db::insert(c, capture);
        const Asset mediaOnly = seed.clip(shoot, QStringLiteral("media only.mov"), QStringLiteral("fp-m"), 10, 9);
        AssetMedia media{};
        media.assetID = mediaOnly.id;
        media.width = 3840;
        media.durationSeconds = 20.0;
        db::insert(c, media);
        const Asset empty = seed.clip(shoot, QStringLiteral("empty rows.mov"), QStringLiteral("fp-e"), 10, 10);
        // The structs are reused from clip to clip. Without this reset the row would carry over
        // the camera, ISO and date of the clip before.
        capture = AssetCapture{};
        capture.assetID = empty.id;
        db::insert(c, capture);
        media = AssetMedia{};
        media.assetID = empty.id;
        db::insert(c, media);
        // A capture row without a date (dated by first_seen_at) but with a camera, and a
        // place spelled in capitals that LIKE does not fold (only A to Z are).
        const Asset undated = seed.clip(shoot, QStringLiteral("undated sony.mov"), QStringLiteral("fp-u"), 10, 12);
        capture = AssetCapture{};
        capture.assetID = undated.id;
        capture.cameraModel = QStringLiteral("ILCE-7SM3");
        capture.colorProfile = QStringLiteral("S-LOG 3");
        capture.locationName = QString::fromUtf8("ZÜRICH Altstadt");
        capture.iso = 640;
        db::insert(c, capture);
        media = AssetMedia{};
        media.assetID = undated.id;
        media.width = 3840;
        media.durationSeconds = 12.0;
        db::insert(c, media);
        // A soft-deleted clip that passes the camera, ISO, duration and resolution filters.
        const Asset gone = seed.clip(shoot, QStringLiteral("gone.mov"), QStringLiteral("fp-g"), 10, 11, AssetAvailability::online, true);
        // Here the structs are not reset, so the removed clip also keeps the model, profile and
        // place of the undated one. It would show up under those filters too if a statement did
        // not leave out removed clips.
        capture.assetID = gone.id;
        capture.cameraMake = QStringLiteral("Sony");
        capture.iso = 6400;
        db::insert(c, capture);
        media.assetID = gone.id;
        media.width = 3840;
        media.durationSeconds = 20.0;
        db::insert(c, media);
    });
    // Calling value() relies on each text below having at least one filter with a condition;
    // otherwise there would be no set to return.
    const auto fullStatement = [&](const SearchQuery& query) {
        return database.pool->readSync([&](db::Connection& c) { return fullStatementIDs(c, query).value(); });
    };
    // Includes the removed clips, so filteredAmong must drop them itself to give the same result
    // as the full statement.
    const QSet<QUuid> everyClip = database.pool->readSync([](db::Connection& c) {
        QSet<QUuid> ids;
        c.forEachUuid(QStringLiteral("SELECT id FROM asset"), {}, [&](const std::optional<QUuid>& id) { ids.insert(*id); });
        return ids;
    });
    for (const char* text : {"camera:sony", "camera:SONY", "kamera:7sm", "iso:>500", "lens:24", "lens:24_70", "aperture:<3", "profile:slog",
                             "profile:\"S-Log 3\"", "location:york", "location:zürich", "ort:ZÜRICH", "location:%", "duration:<30s", "resolution:4k",
                             "date:2024-05", "date:2024", "date:2026", "date:last-30-days", "date:2024 date:2024-05", "date:2026 date:2024",
                             "camera:sony resolution:4k", "iso:>100 duration:>1 date:2024", "resolution:1080p date:2024", "location:r iso:>0",
                             "date:2026 duration:>1", "date:2026 camera:7sm", "date:2026 resolution:4k iso:>100", "date:2026 location:z",
                             "resolution:4k iso:>100 camera:s profile:log"}) {
        SCOPED_TRACE(text);
        const SearchQuery query{QString::fromUtf8(text)};
        const QSet<QUuid> expected = fullStatement(query);
        // Guards against two empty sets passing as equal: each text must find something. The
        // single exception asks for two years that cannot both hold.
        EXPECT_FALSE(expected.isEmpty() && QByteArrayView(text) != "date:2026 date:2024");
        // Without candidates the filters may run as a differently built statement; its result has
        // to equal that of the full one.
        EXPECT_EQ(database.pool->readSync([&](db::Connection& c) { return query.filteredAssetIDs(c, kBerlinNoon); }), expected);
        // Restricted to candidates: the same clips among them.
        EXPECT_EQ(database.pool->readSync([&](db::Connection& c) { return query.filteredAmong(c, kBerlinNoon, everyClip); }), expected);
    }
}

TEST_F(SearchExecution, WordsInOneFullTextStatementMatchOneStatementPerWord)
{
    // Full-text rows whose rowid is not their clip's (written before rows
    // followed their clips): two clips' rows trade rowids, a third moves far away.
    database.pool->writeSync([](db::Connection& c) {
        // Finds a clip's full-text row through the rowid both tables share, which holds only
        // before the moves below. That is why all three rowids are read first.
        const auto rowOf = [&](const char* name) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT s.rowid FROM asset_search s JOIN asset a ON a.rowid = s.rowid WHERE a.filename = ?"),
                                        {QString::fromUtf8(name)})
                .value();
        };
        const qint64 beach = rowOf("beach morning.mov"), elsewhere = rowOf("beach elsewhere.mov"), car = rowOf("red car.mov");
        // Two rows cannot share a rowid, so the swap goes through the unused value -1: the beach
        // row steps aside, the other row takes its place, then the first takes the one left free.
        c.execute(QStringLiteral("UPDATE asset_search SET rowid = -1 WHERE rowid = ?"), {beach});
        c.execute(QStringLiteral("UPDATE asset_search SET rowid = ? WHERE rowid = ?"), db::args(beach, elsewhere));
        c.execute(QStringLiteral("UPDATE asset_search SET rowid = ? WHERE rowid = -1"), {elsewhere});
        // The row now sits at a rowid that belongs to no clip, so only the clip id stored in it
        // still leads to its clip.
        c.execute(QStringLiteral("UPDATE asset_search SET rowid = 1000000 WHERE rowid = ?"), {car});
    });
    // Words that fold to nothing, words that look like FTS5 syntax, repeated and
    // contradicting words, each with and without exclusions and a scope.
    for (const char* text : {"beach", "beach morning", "beach -morning", "-beach", "-beach -day1", "beach -'", "' beach", "beach ''", "-' -beach",
                             "'); DROP TABLE asset;--", "robert drop -hi", "a OR b", "\"a OR b\" -x", "near-or -not", "NEAR(beach) -x", "beach -beach",
                             "day1 mov -car -zzz", "day1 day1 -car -car", "mov -day1 -day2 -day3", "zzz -beach", "beach* -*", "s -s",
                             // Words with filters: the filters are tested on the matched clips.
                             "beach camera:sony", "beach -morning camera:sony", "mov iso:>100", "mov date:2024", "mov date:2026", "day shutter:1/50",
                             "mov iso:abc", "beach resolution:8k", "mov -car location:z duration:<50", "zzz iso:>1", "-day1 camera:sony",
                             "-beach date:2026", "sunset profile:hlg date:2024-02"}) {
        // The scope matters most for texts made only of exclusions, which start from the live
        // clips of the scope. With words, matching may return clips outside it, and the reference
        // does the same.
        for (const std::optional<QUuid> scope : {std::optional<QUuid>(), std::optional<QUuid>(shoot)}) {
            SCOPED_TRACE(text);
            const SearchQuery query{QString::fromUtf8(text)};
            EXPECT_EQ(matching(QString::fromUtf8(text), scope),
                      database.pool->readSync([&](db::Connection& c) { return plainMatch(c, query, scope); }));
        }
    }
}

TEST_F(SearchExecution, SearchesBeyondTheLimitsFailWithATextTheUserCanActOn)
{
    // Fills the placeholder with the running number and joins the pieces with blanks: "w%1" three
    // times gives "w0 w1 w2". The numbers keep the words and filter values distinct.
    const auto repeated = [](const char* piece, int count) {
        QStringList pieces;
        for (int i = 0; i < count; ++i)
            pieces.append(QString::fromUtf8(piece).arg(i));
        return pieces.join(QLatin1Char(' '));
    };
    const QString tooLong = QStringLiteral("This search is too long. Shorten it to at most 1000 characters.");
    // An expected error, or an empty text when the search must run without one.
    struct Case {
        QString text;
        QString error; // empty: the search runs
    };
    // What counts towards each limit can be read from the rows. The key of a filter is not part of
    // the 1,000 characters: "camera:" with 1,000 more runs, with 1,001 it fails. Terms and
    // excluded words are counted together, so 40 and 40 are reported as 80. Filters without a
    // condition count as well, as the 33 shutter filters show. For 2,000 filters the length is
    // reported rather than their number.
    const Case cases[] = {
        // At the limits every statement runs: a LIKE pattern of 1,002 characters, 64 words
        // in one full-text expression, 32 filters in one statement (32 date filters: two parts).
        {QStringLiteral("camera:") + QString(1000, QLatin1Char('%')), {}},
        {QString(1000, QLatin1Char('b')), {}},
        {repeated("w%1", 64), {}},
        {repeated("w%1", 32) + QLatin1Char(' ') + repeated("-x%1", 32), {}},
        {repeated("-x%1", 64), {}},
        {repeated("iso:>%1", 32), {}},
        {repeated("date:20%1", 32), {}},
        {repeated("beach camera:%1", 32), {}},
        // Beyond them: our own text, never SQLite's ("LIKE or GLOB pattern too complex",
        // "Expression tree is too large") or FTS5's.
        {QStringLiteral("camera:") + QString(1001, QLatin1Char('%')), tooLong},
        {QStringLiteral("location:") + QString(60000, QLatin1Char('a')), tooLong},
        {QString(60000, QLatin1Char('b')), tooLong},
        {QStringLiteral("\"") + repeated("w%1", 300), tooLong},
        {repeated("iso:%1", 2000), tooLong},
        {repeated("w%1", 65), QStringLiteral("This search has 65 words. Search for at most 64 words at a time (a phrase in double quotes counts as one).")},
        {repeated("w%1", 40) + QLatin1Char(' ') + repeated("-x%1", 40),
         QStringLiteral("This search has 80 words. Search for at most 64 words at a time (a phrase in double quotes counts as one).")},
        {repeated("iso:>%1", 33), QStringLiteral("This search has 33 filters. Use at most 32 filters at a time.")},
        {repeated("shutter:%1", 33), QStringLiteral("This search has 33 filters. Use at most 32 filters at a time.")},
    };
    for (const Case& c : cases) {
        // Only the start is shown on failure, as some texts are 60,000 characters long.
        SCOPED_TRACE(c.text.left(40).toStdString());
        // Both ways of going wrong are caught: a search that runs although an error was expected
        // fails the check after it, and an unexpected error fails because its text is compared
        // with an empty one.
        try {
            matching(c.text, shoot);
            EXPECT_TRUE(c.error.isEmpty());
        } catch (const SearchLimitError& error) {
            EXPECT_EQ(error.description(), c.error);
        }
    }
    // The command line reports the same text.
    const auto result = test::runVtdev({QStringLiteral("search"), repeated("iso:>%1", 33)});
    EXPECT_EQ(result.exitCode, 1);
    // The message must be the last line of the error output, with something printed before it.
    EXPECT_TRUE(result.err.trimmed().endsWith("\nThis search has 33 filters. Use at most 32 filters at a time.")) << result.err.toStdString();
}

TEST_F(SearchExecution, FullTextPatternIsOneQuotedPhrase)
{
    // The term becomes one quoted phrase, and the star after it lets its last word match as a
    // prefix.
    EXPECT_EQ(SearchQuery::ftsPattern(QStringLiteral("red car")), QStringLiteral("\"red car\"*"));
    // The quotes in the term are dropped, so they cannot end the phrase early; OR is then a word
    // like the others and not an operator.
    EXPECT_EQ(SearchQuery::ftsPattern(QStringLiteral("a\" OR \"b")), QStringLiteral("\"a OR b\"*"));
    // Folding is the same as in the index, ö to oe and ß to ss, but it leaves the capital letter
    // alone.
    EXPECT_EQ(SearchQuery::ftsPattern(QString::fromUtf8("Größe")), QString::fromUtf8("\"Groesse\"*"));
    // A NUL would end the FTS5 string early and fail the statement; it separates words like a blank.
    EXPECT_EQ(SearchQuery::ftsPattern(QString::fromUtf16(u"sun\0set", 7)), QStringLiteral("\"sun set\"*"));
    // The length is passed because the conversion would otherwise stop at the NUL. The phrase
    // becomes "sunset over", which appears in the notes of one clip.
    const auto sunset = database.pool->readSync([](db::Connection& c) { return SearchQuery::ftsMatches(QString::fromUtf16(u"sunset\0over", 11), c); });
    EXPECT_EQ(sunset.size(), 1);
    // Quotes inside a term are ignored.
    const auto quoted = database.pool->readSync([](db::Connection& c) { return SearchQuery::ftsMatches(QStringLiteral("\"red\" car"), c); });
    EXPECT_EQ(quoted.size(), 1);
}

TEST_F(SearchExecution, UnreadableFullTextIdsAreSkippedAndLogged)
{
    database.pool->writeSync([](db::Connection& c) {
        // One row holds text that is no id and one holds no value at all; both match "beach" and
        // must be skipped without failing the search.
        c.execute(QStringLiteral("INSERT INTO asset_search (asset_uuid, content) VALUES ('not an id', 'beach'), (NULL, 'beach')"));
    });
    // Created before the search, so that it records the message the search logs.
    log::LogCapture capture;
    const auto ids = database.pool->readSync([](db::Connection& c) { return SearchQuery::ftsMatches(QStringLiteral("beach"), c); });
    // Two live clips and the removed one, whose full-text row the fixture wrote on purpose. The
    // two unreadable rows add nothing.
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(capture.contains(QStringLiteral("search-index"), QStringLiteral("Skipped 2 full-text rows whose clip id is unreadable")));
    // Several words read the clip ids of the rows they share: the same rule.
    capture.clear();
    // Only rows that hold both words are read. The unreadable rows hold just "beach", so nothing
    // is skipped and nothing is logged.
    EXPECT_EQ(matching(QStringLiteral("beach morning")).size(), 1);
    EXPECT_TRUE(capture.messages(QStringLiteral("search-index")).isEmpty());
    database.pool->writeSync([](db::Connection& c) {
        c.execute(QStringLiteral("INSERT INTO asset_search (asset_uuid, content) VALUES ('0', 'beach morning')"));
    });
    // The new row holds both words, so it is now read and reported, and the result is still the
    // one real clip.
    EXPECT_EQ(matching(QStringLiteral("beach morning")).size(), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("search-index"), QStringLiteral("Skipped 1 full-text rows whose clip id is unreadable")));
}

/// Thousands of clips in two libraries, some soft-deleted, many sharing an added_at.
class LargeCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        database.pool->writeSync([&](db::Connection& c) {
            test::CatalogueSeed seed(c);
            library = seed.library(QStringLiteral("Big")).id;
            const QUuid elsewhere = seed.library(QStringLiteral("Elsewhere")).id;
            for (int i = 0; i < 10500; ++i) {
                // The division gives seven clips in a row the same added time, so the order among
                // equal times is tested throughout. Every tenth clip, from 3 on, lies in the other
                // library, and every eleventh, from 5 on, is removed.
                const Asset clip = seed.clip(i % 10 == 3 ? elsewhere : library, QStringLiteral("c%1.mov").arg(i), QStringLiteral("fp"), 1, i / 7,
                                             AssetAvailability::online, i % 11 == 5);
                // The sets take in removed clips and those of the other library too, so the fetch
                // has to leave them out itself.
                all.insert(clip.id);
                if (i % 2 == 0)
                    even.insert(clip.id);
                if (i % 7 == 0)
                    sparse.insert(clip.id);
                if (i < 1000)
                    oldest.insert(clip.id);
                AssetCapture capture{};
                capture.assetID = clip.id;
                // ISO runs through 0, 400, 800 and 1200, so ">400" keeps about half of the clips.
                capture.iso = (i % 4) * 400;
                db::insert(c, capture);
            }
            SearchIndexer::reindex(c, library);
            SearchIndexer::reindex(c, elsewhere);
        });
    }

    /// The repository's own newest-first order, kept to the set and the limit.
    QList<QUuid> expected(const QSet<QUuid>& set, std::optional<QUuid> scope, int limit)
    {
        // The scope's whole order is read once: the catalogue does not change.
        auto order = newestFirst.find(scope.value_or(QUuid()));
        // One order is kept for each scope, under the null id when there is none. The limit of
        // 100,000 lies well above the 10,500 clips, so the order is complete.
        if (order == newestFirst.end())
            order = newestFirst.insert(scope.value_or(QUuid()),
                                       idsOf(database.pool->readSync([&](db::Connection& c) { return LibraryRepository::assets(c, scope, 100000); })));
        QList<QUuid> list;
        for (const QUuid& id : std::as_const(*order))
            if (set.contains(id) && list.size() < limit)
                list.append(id);
        return list;
    }

    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
    QUuid library;
    // Every clip, those with an even index, every seventh, and the first thousand: 10,500, 5,250,
    // 1,500 and 1,000 ids.
    QSet<QUuid> all, even, sparse, oldest;
    QHash<QUuid, QList<QUuid>> newestFirst; // by scope; the null id for every library
};

TEST_F(LargeCatalogue, IdSetsOfEverySizeKeepTheListOrderAndLimit)
{
    // 1,500, 5,250 and 10,500 ids: looked up in chunks of 500, or by walking the scope newest
    // first; the oldest clips among ids of no clip lie beyond that walk's first window.
    QSet<QUuid> oldestAmongUnknown = oldest;
    // Fills the thousand oldest clips up to 10,500 with ids that belong to no clip. The set is as
    // large as `all`, but its only real members come at the very end of the newest-first order.
    while (oldestAmongUnknown.size() < 10500)
        oldestAmongUnknown.insert(QUuid::createUuid());
    for (const QSet<QUuid>* set : {&sparse, &even, &all, &oldestAmongUnknown}) {
        // The limit of 500 cuts the list short, while 20,000 is more than any of the sets holds,
        // so each live clip of the set in scope must then be returned.
        for (const int limit : {500, 20000}) {
            for (const std::optional<QUuid> scope : {std::optional<QUuid>(), std::optional<QUuid>(library)}) {
                const auto fetched = database.pool->readSync([&](db::Connection& c) { return SearchQuery::fetchListItems(c, limit, scope, *set); });
                EXPECT_EQ(idsOf(fetched), expected(*set, scope, limit)) << set->size() << " ids, limit " << limit;
            }
        }
    }
    // Without an id set: the newest 500 of the scope; with an empty one: nothing.
    const auto newest = database.pool->readSync([&](db::Connection& c) { return SearchQuery::fetchListItems(c, 500, library, std::nullopt); });
    // The reference is the repository's own list of the same library with the same limit.
    EXPECT_EQ(idsOf(newest), idsOf(database.pool->readSync([&](db::Connection& c) { return LibraryRepository::assets(c, library, 500); })));
    // The empty set is passed as a value, not left unset, and so means that nothing matched.
    EXPECT_TRUE(database.pool->readSync([&](db::Connection& c) { return SearchQuery::fetchListItems(c, 500, library, QSet<QUuid>{}); }).isEmpty());
}

TEST_F(LargeCatalogue, MatchingEqualsThePlainCombinationOfItsParts)
{
    // The reference: each word and the filters are evaluated separately and combined in memory,
    // with no scope.
    const auto plain = [&](const SearchQuery& query) {
        return database.pool->readSync([&](db::Connection& c) { return plainMatch(c, query, std::nullopt); });
    };
    // Words alone, several words with exclusions (one full-text statement), words before filters (filters
    // tested on up to 10,000 matched clips in chunks, or over every clip beyond that).
    for (const char* text : {"c1", "c1 mov", "c1 mov -c10 -c11", "c1 iso:>400", "c1 mov -c12 iso:<800 iso:>0", "mov iso:800", "c iso:abc", "c1 -c1"}) {
        SCOPED_TRACE(text);
        const SearchQuery query{QString::fromUtf8(text)};
        const auto matched = database.pool->readSync([&](db::Connection& c) { return query.matchingAssetIDs(c, std::nullopt, kBerlinNoon); });
        EXPECT_EQ(matched, plain(query));
    }
    // Makes sure the filter really spans more than one chunk. 1,611 names begin with c1 (1, 10 to
    // 19, 100 to 199, 1000 to 1999 and 10000 to 10499), and about half have an ISO above 400, so
    // more than 500 are left even after the removed clips drop out.
    EXPECT_GT(plain(SearchQuery(QStringLiteral("c1 iso:>400"))).size(), 500);
}

TEST_F(SearchExecution, VtdevQueryAndSearch)
{
    // One term, one exclusion, one filter with a condition and one without, so the output shows
    // each kind of part. The term is printed in lower case although it was typed with a capital.
    auto result = test::runVtdev({QStringLiteral("query"), QStringLiteral("Beach -rain iso:>800 shutter:1/50")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(result.out).object();
    EXPECT_EQ(parsed.value(QStringLiteral("terms")).toArray(), QJsonArray({QStringLiteral("beach")}));
    EXPECT_EQ(parsed.value(QStringLiteral("excludedTerms")).toArray(), QJsonArray({QStringLiteral("rain")}));
    const QJsonArray filters = parsed.value(QStringLiteral("filters")).toArray();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0].toObject().value(QStringLiteral("field")).toString(), QStringLiteral("iso"));
    EXPECT_EQ(filters[0].toObject().value(QStringLiteral("comparison")).toString(), QStringLiteral("greaterThan"));
    EXPECT_EQ(filters[0].toObject().value(QStringLiteral("value")).toString(), QStringLiteral("800"));
    EXPECT_EQ(filters[0].toObject().value(QStringLiteral("clause")).toObject().value(QStringLiteral("sql")).toString(), QStringLiteral("c.iso > ?"));
    EXPECT_EQ(filters[0].toObject().value(QStringLiteral("clause")).toObject().value(QStringLiteral("arguments")).toArray(), QJsonArray({800}));
    // A filter without a condition is still listed, with null in place of its clause, so the
    // reader can see that it was understood as a filter but has no effect.
    EXPECT_TRUE(filters[1].toObject().value(QStringLiteral("clause")).isNull());

    result = test::runVtdev({QStringLiteral("search"), QStringLiteral("camera:sony")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    auto lines = test::jsonLines(result.out);
    // Checked first because the next lines read both entries; they come newest first, as in the
    // grid.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value(QStringLiteral("asset")).toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("beach elsewhere.mov"));
    EXPECT_EQ(lines[1].value(QStringLiteral("asset")).toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("beach morning.mov"));
    EXPECT_EQ(lines[1].value(QStringLiteral("capture")).toObject().value(QStringLiteral("iso")).toInt(), 800);

    // With the library given, the Sony clip of the other library drops out and one of the two
    // remains.
    result = test::runVtdev({QStringLiteral("search"), QStringLiteral("--library"), uuidText(shoot), QStringLiteral("camera:sony")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(test::jsonLines(result.out).size(), 1);

    // A library id that cannot be read as an id ends the command with 1; it does not fall back to
    // searching everywhere.
    result = test::runVtdev({QStringLiteral("search"), QStringLiteral("--library"), QStringLiteral("nope"), QStringLiteral("x")});
    EXPECT_EQ(result.exitCode, 1);
}

} // namespace
} // namespace vt

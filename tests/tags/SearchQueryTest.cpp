/*
 * Pins down how search text becomes terms, excluded terms and filters, and how a filter then
 * becomes an SQL condition with bound arguments. Two tables drive most of it: one feeds whole
 * texts to the SearchQuery constructor and compares the three lists, the other feeds single filter
 * tokens through the constructor and on into SearchQuery::clause. Smaller tests call the
 * tokenizer, alias lookup, number readers and date range directly, so a broken table row can be
 * narrowed down to a step. Date results depend on a fixed clock and time zone passed in as a
 * Calendar, not on the machine's. One test changes the process-wide C locale and has to put it
 * back before it ends.
 */
#include "tags/SearchQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

using Field = SearchQuery::Field;
using Comparison = SearchQuery::Comparison;

// The value is decoded as UTF-8, so names such as Zürich can be written directly in the tables. It
// is stored exactly as given; nothing is lower-cased or trimmed here, so a row states the precise
// value the parser must yield.
SearchQuery::Filter filter(Field field, Comparison comparison, const char* value)
{
    return {field, comparison, QString::fromUtf8(value)};
}

// A filter on `field` for a value equal to `value`.
SearchQuery::Filter equals(Field field, const char* value) { return filter(field, Comparison::equals, value); }

// Gives the expected lists the same QString type as the parsed ones, so they compare element by
// element, order included. Rows that expect no words use {} instead.
QStringList words(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* word : list)
        result.append(QString::fromUtf8(word));
    return result;
}

// Filled by position, so the order of the fields is the order of the columns in the table below. A
// field moved here would silently swap terms and exclusions, as both are string lists.
struct ParseCase {
    const char* text;
    // Lower-cased by the parser, umlauts included: "Strand ÄRGER" gives strand and ärger.
    QStringList terms;
    // Stored without the leading minus, and lower-cased like the terms.
    QStringList excluded;
    // In text order, with repeats of a field kept: "iso:>400 iso:<1600" stays two filters, which
    // is how a range is written.
    QList<SearchQuery::Filter> filters;
};

// Parsing doesn't judge filter values. "iso:<" still yields a filter with an empty value, and
// whether a value is usable is decided later, when the clause is built.
TEST(SearchQueryParsing, TextsGiveTheirTermsExclusionsAndFilters)
{
    // The rows also fix the order of the steps. Quotes go first, so "camera:sony" in quotes is
    // still a filter. The minus is looked at before the key, so -camera:sony excludes the text
    // camera:sony, and only one minus is removed, so --a excludes -a. The key ends at the first
    // colon, so location:a:b has the value a:b. One comparison sign is then taken off the value,
    // so iso:>=800 becomes greater-than with the value =800. An unclosed quote runs to the end of
    // the text, and a tab doesn't separate words.
    const ParseCase cases[] = {
        {"", {}, {}, {}},
        {"    ", {}, {}, {}},
        {"beach sunset", words({"beach", "sunset"}), {}, {}},
        {"  beach   sunset  ", words({"beach", "sunset"}), {}, {}},
        {"Strand ÄRGER", words({"strand", "ärger"}), {}, {}},
        // Quotes glue words and are never part of a token.
        {"\"red car\"", words({"red car"}), {}, {}},
        {"ab\"c d\"e", words({"abc de"}), {}, {}},
        {"\"\"", {}, {}, {}},
        {"beach \"red car", words({"beach", "red car"}), {}, {}},
        {"a\tb", words({"a\tb"}), {}, {}},
        {"\u201Cred car\u201D", words({"\u201Cred", "car\u201D"}), {}, {}},
        // Exclusions.
        {"-", words({"-"}), {}, {}},
        {"-a", {}, words({"a"}), {}},
        {"--a", {}, words({"-a"}), {}},
        {"-Beach -\"red car\"", {}, words({"beach", "red car"}), {}},
        {"-camera:sony", {}, words({"camera:sony"}), {}},
        // Keys in English and German, any case; the value keeps its case.
        {"Kamera:Sony", {}, {}, {equals(Field::camera, "Sony")}},
        {"cam:fx6 lens:24-70 objektiv:Zeiss", {}, {}, {equals(Field::camera, "fx6"), equals(Field::lens, "24-70"), equals(Field::lens, "Zeiss")}},
        {"f:2.8 blende:<4", {}, {}, {equals(Field::aperture, "2.8"), filter(Field::aperture, Comparison::lessThan, "4")}},
        {"iso:>400 iso:<1600", {}, {}, {filter(Field::iso, Comparison::greaterThan, "400"), filter(Field::iso, Comparison::lessThan, "1600")}},
        {"iso:<", {}, {}, {filter(Field::iso, Comparison::lessThan, "")}},
        {"iso:>=800", {}, {}, {filter(Field::iso, Comparison::greaterThan, "=800")}},
        {
            "shutter:1/50 verschluss:1/100 belichtungszeit:1/25",
            {},
            {},
            {
                equals(Field::shutter, "1/50"),
                equals(Field::shutter, "1/100"),
                equals(Field::shutter, "1/25"),
            },
        },
        {
            "gamma:S-Log3 farbprofil:hlg profil:log profile:pq",
            {},
            {},
            {
                equals(Field::profile, "S-Log3"),
                equals(Field::profile, "hlg"),
                equals(Field::profile, "log"),
                equals(Field::profile, "pq"),
            },
        },
        {
            "year:2024 month:2024-05 datum:2023 jahr:2022 monat:2021-01 date:last-7-days",
            {},
            {},
            {
                equals(Field::date, "2024"),
                equals(Field::date, "2024-05"),
                equals(Field::date, "2023"),
                equals(Field::date, "2022"),
                equals(Field::date, "2021-01"),
                equals(Field::date, "last-7-days"),
            },
        },
        {
            "länge:>30s dauer:<2m laenge:5 length:1m duration:90",
            {},
            {},
            {
                filter(Field::duration, Comparison::greaterThan, "30s"),
                filter(Field::duration, Comparison::lessThan, "2m"),
                equals(Field::duration, "5"),
                equals(Field::duration, "1m"),
                equals(Field::duration, "90"),
            },
        },
        // A decomposed a-umlaut in the key is the same key.
        {"la\u0308nge:10", {}, {}, {equals(Field::duration, "10")}},
        {"LÄNGE:10 AUFLÖSUNG:4k", {}, {}, {equals(Field::duration, "10"), equals(Field::resolution, "4k")}},
        {
            "resolution:4K aufloesung:1080p auflösung:<uhd",
            {},
            {},
            {
                equals(Field::resolution, "4K"),
                equals(Field::resolution, "1080p"),
                filter(Field::resolution, Comparison::lessThan, "uhd"),
            },
        },
        {"project:x projekt:Y", {}, {}, {equals(Field::project, "x"), equals(Field::project, "Y")}},
        {
            "location:\"New York\" ort:Zürich gps:48",
            {},
            {},
            {
                equals(Field::location, "New York"),
                equals(Field::location, "Zürich"),
                equals(Field::location, "48"),
            },
        },
        {"\"camera:sony\"", {}, {}, {equals(Field::camera, "sony")}},
        {"location:a:b", {}, {}, {equals(Field::location, "a:b")}},
        // Not filters: no value, colon first, no key word.
        {"camera: :sony foo:bar", words({"camera:", ":sony", "foo:bar"}), {}, {}},
        // Text that looks like SQL or FTS5 syntax is just words.
        {"a OR b NEAR(c) d* ^e x:y", words({"a", "or", "b", "near(c)", "d*", "^e", "x:y"}), {}, {}},
        {"'); DROP TABLE asset;--", words({"');", "drop", "table", "asset;--"}), {}, {}},
        // All together, each list in text order.
        {"Beach -rain iso:>800 \"red car\" -\"old town\" kamera:Sony",
         words({"beach", "red car"}),
         words({"rain", "old town"}),
         {filter(Field::iso, Comparison::greaterThan, "800"), equals(Field::camera, "Sony")}},
    };
    // The checks in the loop are EXPECT, not ASSERT, so a failing row doesn't hide the results of
    // the rows after it.
    for (const ParseCase& c : cases) {
        const SearchQuery query(QString::fromUtf8(c.text));
        // Adds the row's text to a failure message; without it the shared check lines wouldn't
        // tell which row failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(query.terms, c.terms);
        EXPECT_EQ(query.excludedTerms, c.excluded);
        EXPECT_EQ(query.filters, c.filters);
    }
}

TEST(SearchQueryParsing, TokensAndKeys)
{
    // Two blanks in a row give no empty token, and the lone quote after d opens a section that
    // ends with the text and adds nothing.
    EXPECT_EQ(SearchQuery::tokenize(QStringLiteral("a  \"b c\" d\"")), words({"a", "b c", "d"}));
    // A quote or blank carrying a combining mark is one ordinary character.
    EXPECT_EQ(SearchQuery::tokenize(QString::fromUtf8("a\"\u0301b c")), words({"a\"\u0301b", "c"}));
    // Lookup ignores case but otherwise needs the whole key: the trailing blank in "camera " below
    // is enough to find no field.
    EXPECT_EQ(SearchQuery::fieldForAlias(QStringLiteral("KAMERA")), Field::camera);
    EXPECT_EQ(SearchQuery::fieldForAlias(QStringLiteral("F")), Field::aperture);
    EXPECT_EQ(SearchQuery::fieldForAlias(QStringLiteral("gps")), Field::location);
    EXPECT_EQ(SearchQuery::fieldForAlias(QStringLiteral("camera ")), std::nullopt);
    EXPECT_EQ(SearchQuery::fieldForAlias(QString()), std::nullopt);
    // The first alias of a field must be its toText name, so further aliases belong after it. The
    // list must not be empty either, as first() requires an element.
    for (const Field field : allCases<Field>())
        EXPECT_EQ(SearchQuery::aliases(field).first(), toText(field));
    // Equality is about the parsed content, so texts that differ only in their blanks compare
    // equal.
    EXPECT_EQ(SearchQuery(QStringLiteral("beach  iso:800 ")), SearchQuery(QStringLiteral(" beach iso:800")));
}

// The clauses, read in Berlin on a fixed day.
const SearchQuery::Calendar kBerlin{QDateTime(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc()), QTimeZone("Europe/Berlin")};

// Filled by position like ParseCase. The text must parse to exactly one filter, which is why
// values with a blank in them are quoted.
struct ClauseCase {
    const char* text; // one filter token
    const char* sql;  // nullptr: no clause
    // One for each question mark in the SQL, in the same order. Camera rows give the pattern twice
    // because make and model are both searched.
    db::Arguments arguments;
};

// A value that can't be read gives no clause at all, rather than one that matches nothing. The SQL
// is compared as exact text, so even a change of spacing in a clause has to be repeated here.
TEST(SearchQueryClauses, FiltersGiveTheirSqlAndArguments)
{
    // The bound pattern is in lower case because the SQL compares it with LOWER(column); an
    // upper-case letter in it could miss.
    const QString both = QStringLiteral("%sony%");
    // A date filter: the clip's capture time, or when it was first seen, within the bounds.
    const char* const capturedBetween = "COALESCE(c.captured_at, a.first_seen_at) BETWEEN ? AND ?";
    // The bounds have a fixed width and run from year down to milliseconds, so as text they sort
    // in time order, which BETWEEN on text needs.
    const auto utc = [](const char* from, const char* to) { return db::Arguments{QString::fromLatin1(from), QString::fromLatin1(to)}; };
    // Comparison signs count for iso, aperture and duration, but camera and resolution ignore
    // them: resolution:<4k still asks for a width of at least 3400. Minutes are turned into
    // seconds, so 1.5M binds 90, while 1e308m fits a double until it is multiplied by 60 and so
    // gives no clause. Months count on past the year's ends: 2024-13 is January 2025 and 2024-0 is
    // December 2023. In 2024-abc-05 the unreadable part is skipped and May is used, and in
    // month:2024-05-17 the day is ignored.
    const ClauseCase cases[] = {
        {"camera:Sony", "(LOWER(c.camera_model) LIKE ? OR LOWER(c.camera_make) LIKE ?)", {both, both}},
        {"camera:<sony", "(LOWER(c.camera_model) LIKE ? OR LOWER(c.camera_make) LIKE ?)", {both, both}},
        {"lens:24_70", "LOWER(c.lens_model) LIKE ?", {QStringLiteral("%24_70%")}},
        {"iso:800", "c.iso = ?", {qint64(800)}},
        {"iso:<800", "c.iso < ?", {qint64(800)}},
        {"iso:>+800", "c.iso > ?", {qint64(800)}},
        {"iso:-9223372036854775808", "c.iso = ?", {std::numeric_limits<qint64>::min()}},
        {"iso:9223372036854775807", "c.iso = ?", {std::numeric_limits<qint64>::max()}},
        {"iso:9223372036854775808", nullptr, {}},
        {"iso:abc", nullptr, {}},
        {"iso:8.5", nullptr, {}},
        {"iso:\" 800\"", nullptr, {}},
        {"iso:<", nullptr, {}},
        {"iso:>=800", nullptr, {}},
        {"iso:\u0668\u0660\u0660", nullptr, {}}, // Arabic-Indic digits are not ASCII digits
        {"aperture:>2.8", "c.aperture > ?", {2.8}},
        {"f:2.8e0", "c.aperture = ?", {2.8}},
        {"f:0x10", "c.aperture = ?", {16.0}},
        {"aperture:2,8", nullptr, {}},
        {"aperture:f/2.8", nullptr, {}},
        {"aperture:1e999", nullptr, {}},
        {"aperture:nan", nullptr, {}},
        {"aperture:inf", nullptr, {}},
        {"shutter:1/50", nullptr, {}},
        {"project:x", nullptr, {}},
        {"profile:\"S-Log 3\"", "REPLACE(REPLACE(LOWER(c.color_profile), '-', ''), ' ', '') LIKE ?", {QStringLiteral("%slog3%")}},
        {"gamma:HLG", "REPLACE(REPLACE(LOWER(c.color_profile), '-', ''), ' ', '') LIKE ?", {QStringLiteral("%hlg%")}},
        {"duration:<30s", "m.duration_sec < ?", {30.0}},
        {"duration:>2m", "m.duration_sec > ?", {120.0}},
        {"duration:1.5M", "m.duration_sec = ?", {90.0}},
        {"duration:90", "m.duration_sec = ?", {90.0}},
        {"duration:2min", nullptr, {}},
        {"duration:1h", nullptr, {}},
        {"duration:1:30", nullptr, {}},
        {"duration:s", nullptr, {}},
        {"duration:1e308m", nullptr, {}},
        {"resolution:4K", "m.width >= ?", {qint64(3400)}},
        {"resolution:uhd", "m.width >= ?", {qint64(3400)}},
        {"resolution:<4k", "m.width >= ?", {qint64(3400)}},
        {"resolution:8k", "m.width >= ?", {qint64(7000)}},
        {"resolution:6k", "m.width >= ?", {qint64(5000)}},
        {"resolution:FHD", "m.width >= ?", {qint64(1800)}},
        {"resolution:hd", "m.width >= ?", {qint64(1800)}},
        {"resolution:1080p", "m.width >= ?", {qint64(1800)}},
        {"resolution:720p", "m.width >= ?", {qint64(1200)}},
        {"resolution:1920", "m.width >= ?", {qint64(1920)}},
        {"resolution:2160p", nullptr, {}},
        {"resolution:2.5k", nullptr, {}},
        {"location:New", "LOWER(c.location_name) LIKE ?", {QStringLiteral("%new%")}},
        {"ort:ZÜRICH", "LOWER(c.location_name) LIKE ?", {QStringLiteral("%zürich%")}},
        // Dates: the user's midnight, bound as UTC text (Berlin is UTC+1 in winter, +2 in summer).
        {"date:2024", capturedBetween, utc("2023-12-31 23:00:00.000", "2024-12-31 23:00:00.000")},
        {"date:2024-02", capturedBetween, utc("2024-01-31 23:00:00.000", "2024-02-29 23:00:00.000")},
        {"month:2024-05-17", capturedBetween, utc("2024-04-30 22:00:00.000", "2024-05-31 22:00:00.000")},
        // Across the change to summer time on 31 March.
        {"monat:2024-03", capturedBetween, utc("2024-02-29 23:00:00.000", "2024-03-31 22:00:00.000")},
        {"date:2024-13", capturedBetween, utc("2024-12-31 23:00:00.000", "2025-01-31 23:00:00.000")},
        {"date:2024-0", capturedBetween, utc("2023-11-30 23:00:00.000", "2023-12-31 23:00:00.000")},
        {"date:2024-abc-05", capturedBetween, utc("2024-04-30 22:00:00.000", "2024-05-31 22:00:00.000")},
        {"date:last-7-days", capturedBetween, utc("2024-06-08 12:00:00.000", "2024-06-15 12:00:00.000")},
        // 100 days back crosses into winter time: the same local time of day, one hour later in UTC.
        {"date:LAST-100-DAYS", capturedBetween, utc("2024-03-07 13:00:00.000", "2024-06-15 12:00:00.000")},
        {"date:last-0-days", capturedBetween, utc("2024-06-15 12:00:00.000", "2024-06-15 12:00:00.000")},
        {"date:last-x-days", nullptr, {}},
        {"date:last--5-days", nullptr, {}},
        {"date:last-9223372036854775807-days", nullptr, {}},
        {"date:last-99999999999999999999-days", nullptr, {}},
        {"date:2024-999999999999", nullptr, {}},
        {"date:2024-9223372036854775807", nullptr, {}},
        {"date:yesterday", nullptr, {}},
        {"year:1899", nullptr, {}},
        {"year:1900", nullptr, {}},
        {"year:1901", capturedBetween, utc("1900-12-31 23:00:00.000", "1901-12-31 23:00:00.000")},
        {"year:2200", nullptr, {}},
    };
    for (const ClauseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SearchQuery query(QString::fromUtf8(c.text));
        // Must be an ASSERT, because first() on an empty list is undefined.
        ASSERT_EQ(query.filters.size(), 1);
        // The calendar supplies both the current time for last-N-days and the zone whose midnights
        // bound a month or year, so the results are the same on any day and machine.
        const auto clause = SearchQuery::clause(query.filters.first(), kBerlin);
        if (!c.sql) {
            // The streamed part is evaluated only when the check fails, that is, when there is a
            // clause, so the dereference never meets an empty optional.
            EXPECT_EQ(clause, std::nullopt) << clause->sql.toStdString();
            continue;
        }
        // Stops the test before the lines below dereference a missing clause.
        ASSERT_TRUE(clause);
        EXPECT_EQ(clause->sql, QString::fromUtf8(c.sql));
        EXPECT_EQ(clause->arguments, c.arguments);
    }
}

TEST(SearchQueryClauses, ValueReadersFollowTheCLocale)
{
    // Qt takes the process locale from the environment; a German one must not change decimals.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because setlocale returns a pointer to storage that the next call may overwrite.
    const std::string saved = previous ? previous : "C";
    // Returns null where the German locale isn't installed; these two checks are then skipped and
    // the test goes on.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(SearchQuery::decimalValue(QStringLiteral("2.5")), 2.5);
        EXPECT_EQ(SearchQuery::decimalValue(QStringLiteral("2,5")), std::nullopt);
    }
    // The locale belongs to the whole process, so later tests would run with a decimal comma
    // without this. The checks above are EXPECT, which lets a failure still reach this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(SearchQuery::decimalValue(QStringLiteral("-1e-3")), -0.001);
    // Blanks on either side make a number unreadable; the reader doesn't trim.
    EXPECT_EQ(SearchQuery::decimalValue(QStringLiteral(" 2")), std::nullopt);
    EXPECT_EQ(SearchQuery::decimalValue(QStringLiteral("2 ")), std::nullopt);
    // The length of 3 keeps the text from ending at the null character, so the reader sees 2,
    // null, 5 and must not stop at the 2. The literal is split because \05 would be read as one
    // octal escape.
    EXPECT_EQ(SearchQuery::decimalValue(QString::fromUtf16(u"2\0"
                                                           "5",
                                                           3)),
              std::nullopt);
    EXPECT_EQ(SearchQuery::decimalValue(QString()), std::nullopt);
    // A sign without digits is no number, while leading zeros and a signed zero are accepted.
    EXPECT_EQ(SearchQuery::integerValue(QStringLiteral("+")), std::nullopt);
    EXPECT_EQ(SearchQuery::integerValue(QStringLiteral("-0")), 0);
    EXPECT_EQ(SearchQuery::integerValue(QStringLiteral("007")), 7);
}

TEST(SearchQueryClauses, YearRangeEndsAtTheUsersNextNewYear)
{
    // Clips captured exactly at either bound match (BETWEEN is inclusive).
    const auto range = SearchQuery::dateRange(QStringLiteral("2024"), kBerlin);
    ASSERT_TRUE(range);
    // QDateTime compares points in time, so the range may be held in another time zone and still
    // match.
    EXPECT_EQ(range->first, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone("Europe/Berlin")));
    EXPECT_EQ(range->second, QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone("Europe/Berlin")));
    // Where midnight falls into a daylight-saving gap (Asuncion, 1 October 2023) the month starts at 01:00.
    const SearchQuery::Calendar asuncion{kBerlin.now, QTimeZone("America/Asuncion")};
    const auto october = SearchQuery::dateRange(QStringLiteral("2023-10"), asuncion);
    ASSERT_TRUE(october);
    // Paraguay is at UTC-3 once the clock has jumped, so 01:00 local is 04:00 UTC; the November
    // bound is an ordinary midnight, 03:00 UTC.
    EXPECT_EQ(october->first, QDateTime(QDate(2023, 10, 1), QTime(4, 0), QTimeZone::utc()));
    EXPECT_EQ(october->second, QDateTime(QDate(2023, 11, 1), QTime(3, 0), QTimeZone::utc()));
}

} // namespace
} // namespace vt

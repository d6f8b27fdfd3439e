/*
 * Checks how TagRepository finds, names, ranks and groups tags, by storing small vocabularies in
 * the scratch catalogue and comparing result lists, order included. Its static methods run on a
 * connection inside catalogue.read() and are given the language where they need one; its member
 * methods return tasks that blockingWait() finishes, and those that show names take the language
 * from the current locale. Each test has its own fixture and so starts without tags. Several tests
 * lean on the same rules: soft-deleted tags stay out of results, a tag without a fitting name
 * shows its key, and equal ranks fall back to plain character order.
 */
#include "tags/TagRepository.h"

#include "TagCatalogue.h"
#include "support/LocaleScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vt {
namespace {

using db::Connection;

// Keeps the order of the list, so comparing with an expected list checks the ranking as well as
// the members.
QStringList keys(const QList<TagSuggestion>& tags)
{
    QStringList result;
    for (const auto& tag : tags)
        result.append(tag.canonicalKey);
    return result;
}

QStringList tagNames(const QList<TagSuggestion>& tags)
{
    QStringList result;
    for (const auto& tag : tags)
        result.append(tag.displayName);
    return result;
}

using test::LocaleScope;

class TagLookup : public ::testing::Test {
protected:
    // The language is passed in explicitly, so the outcome does not depend on the locale the tests
    // run under.
    QList<TagSuggestion> suggest(const QString& typed, const QString& language = QStringLiteral("en"), qint64 limit = 12)
    {
        return catalogue.read([&](Connection& c) { return TagRepository::suggestions(c, language, typed, limit); });
    }

    TagSuggestion tagById(const QUuid& id, const QString& language = QStringLiteral("en"))
    {
        const auto tag = catalogue.read([&](Connection& c) { return TagRepository::tag(c, language, id); });
        // An unknown or soft-deleted id gives an empty optional. Throwing fails the test with a
        // message, where dereferencing the empty optional would be undefined behaviour.
        if (!tag)
            throw std::runtime_error("no such live tag");
        return *tag;
    }

    // Must stay above repository, which is built from catalogue.database; in this order the
    // database also outlives the repository.
    test::TagCatalogue catalogue;
    TagRepository repository{catalogue.database};
};

TEST_F(TagLookup, DisplayNameFallsBackFromUserLanguageToEnglishToKey)
{
    const QUuid both = catalogue.addTag(QStringLiteral("sunset"));
    catalogue.name(both, QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
    catalogue.name(both, QStringLiteral("en"), QStringLiteral("Sunset"));
    const QUuid englishOnly = catalogue.addTag(QStringLiteral("beach"));
    catalogue.name(englishOnly, QStringLiteral("en"), QStringLiteral("Beach"));
    const QUuid thirdOnly = catalogue.addTag(QStringLiteral("fromage"));
    catalogue.name(thirdOnly, QStringLiteral("fr"), QStringLiteral("Fromage"));

    // The asked language wins, then English, then the key. Asking for French on the first tag
    // gives "Sunset", although a German name exists too: no language other than English stands in
    // for a missing one.
    const struct {
        QUuid tag;
        const char* language;
        QString expected;
    } cases[] = {
        {both, "de", QStringLiteral("Sonnenuntergang")},
        {both, "fr", QStringLiteral("Sunset")},
        {both, "en", QStringLiteral("Sunset")},
        {englishOnly, "de", QStringLiteral("Beach")},
        {thirdOnly, "de", QStringLiteral("fromage")}, // the key, though a French name exists
        {thirdOnly, "en", QStringLiteral("fromage")},
        {thirdOnly, "fr", QStringLiteral("Fromage")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagById(c.tag, QLatin1String(c.language)).displayName, c.expected) << c.language;

    // The asynchronous form takes the language from the current locale; "C" reads as English.
    {
        // The locale is Austrian German while the name is stored under "de", so only the language
        // part may take part in the lookup. The braces end this scope before the next one sets
        // another locale.
        LocaleScope german(QLocale(QLocale::German, QLocale::Austria));
        EXPECT_EQ(tagNames(blockingWait(repository.suggestions(QStringLiteral("sunset"), 8))), QStringList{QStringLiteral("Sonnenuntergang")});
    }
    {
        LocaleScope plain(QLocale::c());
        EXPECT_EQ(tagNames(blockingWait(repository.suggestions(QStringLiteral("sunset"), 8))), QStringList{QStringLiteral("Sunset")});
    }
}

// A path holds canonical keys from the farthest ancestor down to the direct parent, without the
// tag itself. Eight ancestors at most are kept, the nearest ones: level-10 starts at level-2,
// while level-8 just fits with level-0 to level-7. The same cap ends a loop: from ping the walk
// meets pong, ping, pong and so on for eight steps, and turned round the path ends in pong.
TEST_F(TagLookup, AncestorPathsHoldKeysOfAtMostEightAncestorsAndEndOnLoops)
{
    const QUuid nature = catalogue.addTag(QStringLiteral("nature"));
    catalogue.name(nature, QStringLiteral("en"), QStringLiteral("Nature"));
    const QUuid landscape = catalogue.addTag(QStringLiteral("landscape"), 0, {}, nature);
    catalogue.name(landscape, QStringLiteral("en"), QStringLiteral("Scenery"));
    const QUuid mountain = catalogue.addTag(QStringLiteral("mountain"), 0, {}, landscape);

    // A chain of ten levels below "level-0".
    QList<QUuid> chain{catalogue.addTag(QStringLiteral("level-0"))};
    for (int i = 1; i <= 10; ++i)
        chain.append(catalogue.addTag(QStringLiteral("level-%1").arg(i), 0, {}, chain.last()));

    // Two tags that name each other as parent.
    const QUuid ping = catalogue.addTag(QStringLiteral("ping"));
    // pong can name ping as its parent only once ping exists, so the loop is closed by an update
    // afterwards.
    const QUuid pong = catalogue.addTag(QStringLiteral("pong"), 0, {}, ping);
    catalogue.setParent(ping, pong);

    // A parent merged away (soft-deleted) is still walked through.
    const QUuid merged = catalogue.addTag(QStringLiteral("old-parent"), 0, {}, nature);
    const QUuid orphan = catalogue.addTag(QStringLiteral("child-of-merged"), 0, {}, merged);
    // Soft deletion sets deleted_at and leaves parent_id alone, so the walk from the child can
    // still pass through this row to nature.
    catalogue.softDelete(merged);

    // Parent ids naming no row: stored with foreign keys off, as an older catalogue could hold them.
    const QUuid nowhere = QUuid::createUuid();
    const QUuid dangling = catalogue.addTag(QStringLiteral("dangling"));
    const QUuid underDangling = catalogue.addTag(QStringLiteral("under-dangling"), 0, {}, landscape);
    catalogue.database.pool->withWriter([&](Connection& c) {
        c.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        c.execute(QStringLiteral("UPDATE tag SET parent_id = ? WHERE id = ?"), db::args(nowhere, dangling));
        // nature is also the top of other paths. A walk that meets a missing row must stop there
        // and keep what it has gathered, so landscape still gets "nature".
        c.execute(QStringLiteral("UPDATE tag SET parent_id = ? WHERE id = ?"), db::args(nowhere, nature));
        c.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    });

    const auto keysOf = [](std::initializer_list<const char*> list) {
        QStringList result;
        for (const char* key : list)
            result.append(QLatin1String(key));
        return result;
    };
    // landscape shows "Scenery" in English but must appear here as "landscape", which tells keys
    // from display names.
    const struct {
        QUuid tag;
        QStringList path;
    } cases[] = {
        {mountain, keysOf({"nature", "landscape"})},
        {landscape, keysOf({"nature"})},
        {nature, {}},
        {dangling, {}},
        {underDangling, keysOf({"nature", "landscape"})},
        {chain.last(), keysOf({"level-2", "level-3", "level-4", "level-5", "level-6", "level-7", "level-8", "level-9"})},
        {chain.at(8), keysOf({"level-0", "level-1", "level-2", "level-3", "level-4", "level-5", "level-6", "level-7"})},
        {ping, keysOf({"ping", "pong", "ping", "pong", "ping", "pong", "ping", "pong"})},
        {pong, keysOf({"pong", "ping", "pong", "ping", "pong", "ping", "pong", "ping"})},
        {orphan, keysOf({"nature", "old-parent"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagById(c.tag).path, c.path) << tagById(c.tag).canonicalKey.toStdString();

    // Every statement converts rows the same way, with or without ancestors already read.
    const auto all = catalogue.read([](Connection& c) { return TagRepository::allTagsWithWords(c, QStringLiteral("en"), 2000); });
    // One statement now returns the whole vocabulary, so a tag's ancestors can be rows of the same
    // result; the paths must equal those of the single reads above. The limit of 2000 lies far
    // above the number of stored tags, so none is cut off, and ASSERT_NE stops the test before an
    // end iterator would be dereferenced.
    for (const auto& c : cases) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.suggestion.id == c.tag; });
        ASSERT_NE(found, all.end());
        EXPECT_EQ(found->suggestion.path, c.path);
    }
}

TEST_F(TagLookup, ReadsUnknownKindsAsSubjectAndMissingCountsAsZero)
{
    const QUuid place = catalogue.addTag(QStringLiteral("harbour"));
    const QUuid mood = catalogue.addTag(QStringLiteral("calm"));
    // Raw SQL puts the kind texts into the rows directly, including one that the reader does not
    // know. "place" must read as subject without raising an error, while "mood" shows that a known
    // text does not fall into the same default.
    catalogue.write([&](Connection& c) {
        c.execute(QStringLiteral("UPDATE tag SET kind = 'place' WHERE id = ?"), db::args(place));
        c.execute(QStringLiteral("UPDATE tag SET kind = 'mood' WHERE id = ?"), db::args(mood));
    });
    EXPECT_EQ(tagById(place).kind, TagKind::subject);
    EXPECT_EQ(tagById(mood).kind, TagKind::mood);
    EXPECT_EQ(tagById(mood).usageCount, 0);
}

TEST_F(TagLookup, RanksPrefixMatchesThenUsageThenLastUseThenName)
{
    const QUuid sunset = catalogue.addTag(QStringLiteral("sunset"), 1, test::TagCatalogue::at(1));
    catalogue.name(sunset, QStringLiteral("en"), QStringLiteral("Sunset"));
    const QUuid midday = catalogue.addTag(QStringLiteral("midday-sun"), 50, test::TagCatalogue::at(9));
    catalogue.name(midday, QStringLiteral("en"), QStringLiteral("Midday sun"));
    // Prefix matches with equal counts: the more recent use first, never used last, then by name.
    const QUuid older = catalogue.addTag(QStringLiteral("sundial"), 1, test::TagCatalogue::at(0));
    const QUuid never1 = catalogue.addTag(QStringLiteral("sunroof"), 1);
    const QUuid never2 = catalogue.addTag(QStringLiteral("sunbeam"), 1);
    catalogue.name(never1, QStringLiteral("en"), QStringLiteral("Sunroof"));
    catalogue.name(never2, QStringLiteral("en"), QStringLiteral("sunbeam")); // small letter sorts after "S"
    const QUuid busy = catalogue.addTag(QStringLiteral("sunflower"), 7);
    catalogue.addTag(QStringLiteral("moon"), 99);
    const QUuid gone = catalogue.addTag(QStringLiteral("sunny"), 100);
    catalogue.softDelete(gone);
    Q_UNUSED(older);
    Q_UNUSED(busy);

    // Five live tags have a word beginning with "sun" and come before midday-sun in spite of its
    // 50 uses. Among them sunflower leads with 7; the rest tie at 1, where sunset (10:01) precedes
    // sundial (10:00) and the two never used follow by name, "Sunroof" before "sunbeam". The
    // soft-deleted sunny would have led with 100.
    EXPECT_EQ(keys(suggest(QStringLiteral("sun"))),
              QStringList({QStringLiteral("sunflower"), QStringLiteral("sunset"), QStringLiteral("sundial"), QStringLiteral("sunroof"),
                           QStringLiteral("sunbeam"), QStringLiteral("midday-sun")}));
    // White space around the text and its letter case do not count. The limit cuts the finished
    // ranking, so these are the first two of the list above.
    EXPECT_EQ(keys(suggest(QStringLiteral("  SUN\n"), QStringLiteral("en"), 2)), QStringList({QStringLiteral("sunflower"), QStringLiteral("sunset")}));

    // One letter: every tag with a word holding it, prefix matches first.
    EXPECT_EQ(keys(suggest(QStringLiteral("m"))), QStringList({QStringLiteral("moon"), QStringLiteral("midday-sun"), QStringLiteral("sunbeam")}));
    // No word begins with "o", so usage decides among the tags that hold it: 99, 7 and 1.
    EXPECT_EQ(keys(suggest(QStringLiteral("o"), QStringLiteral("en"), 3)),
              QStringList({QStringLiteral("moon"), QStringLiteral("sunflower"), QStringLiteral("sunroof")}));
}

// A vocabulary well beyond the few hundred most used tags, with hundreds of ties on usage and
// last use among them, unused and never used tags, soft-deleted ones among the most used, names in two
// languages and aliases that begin with other letters than the key: a short text ranks
// exactly as in the whole ranking of every candidate, cut to the limit.
TEST_F(TagLookup, ShortTextsOverALargeVocabularyRankAsTheWholeRanking)
{
    // n modulo 16 picks the word. For n = 28 that is "market": key "market-28", English name
    // "Market 28", German name "Ort Market 28" and alias "port 28".
    const QStringList words{QStringLiteral("beach"), QStringLiteral("bicycle"), QStringLiteral("bridge"), QStringLiteral("harbour"),
                            QStringLiteral("sunset"), QStringLiteral("snow"), QStringLiteral("street"), QStringLiteral("city"),
                            QStringLiteral("crowd"), QStringLiteral("quay"), QStringLiteral("zebra"), QStringLiteral("mountain"),
                            QStringLiteral("market"), QStringLiteral("night"), QStringLiteral("rain"), QStringLiteral("fog")};
    // The C++ standard fixes this engine's sequence for a given seed, and the code takes
    // remainders instead of using library distributions, whose results may differ between
    // implementations. The vocabulary is therefore the same everywhere. The branches below draw
    // different amounts of numbers, so reordering them changes the tags that follow.
    std::mt19937 random(20261213);
    // One write holds all 1400 tags with their words; the helpers of the catalogue would start a
    // write for each row.
    catalogue.write([&](Connection& c) {
        for (int n = 0; n < 1400; ++n) {
            const QString& word = words.at(n % words.size());
            Tag tag;
            tag.id = QUuid::createUuid();
            tag.canonicalKey = QStringLiteral("%1-%2").arg(word).arg(n);
            // Taken by n = 1300, 1320, 1340, 1360 and 1380. 1320 is also a multiple of 11 and gets
            // soft-deleted, which leaves four live tags. For "ow" these four must come first
            // although they have no uses, because a word that begins with the text outranks usage;
            // a search confined to much used tags would miss them.
            if (n >= 1300 && n % 20 == 0) {
                // Tags nobody used whose alias alone begins with "ow", which the words of
                // many of the most used tags hold inside ("snow", "crowd").
                tag.usageCount = 0;
            } else if (n < 300) {
                // The most used, ahead of everything else.
                tag.usageCount = 100 + qint64(random() % 50);
                tag.lastUsedAt = test::TagCatalogue::at(int(random() % 30));
            } else if (random() % 4 != 0) {
                // Hundreds of tags alike in usage and last use, across the few hundred most used.
                tag.usageCount = 1;
                tag.lastUsedAt = test::TagCatalogue::at(3);
            } else {
                // Count and last use are drawn separately, so a tag with no uses may still carry a
                // last use, and one with two uses may lack it.
                tag.usageCount = qint64(random() % 3);
                if (random() % 2 != 0)
                    tag.lastUsedAt = test::TagCatalogue::at(int(random() % 30));
            }
            tag.createdAt = tag.updatedAt = test::TagCatalogue::at(0);
            // Multiples of 11 take out 28 of the 300 most used tags, so deleted rows may not use
            // up places in a limited result.
            if (n % 11 == 0)
                tag.deletedAt = test::TagCatalogue::at(40);
            db::insert(c, tag);
            const QString name = word.left(1).toUpper() + word.mid(1) + QStringLiteral(" %1").arg(n);
            // Multiples of 9 get no English name, so in English they show and sort by their key,
            // such as "quay-9", in small letters among the capitalised names.
            if (n % 9 != 0)
                db::insert(c, TagLocalization{tag.id, QStringLiteral("en"), name});
            if (n % 4 == 0)
                db::insert(c, TagLocalization{tag.id, QStringLiteral("de"), QStringLiteral("Ort ") + name});
            if (n % 7 == 0)
                db::insert(c, TagAlias{tag.id, QStringLiteral("en"), QStringLiteral("port %1").arg(n)});
            if (n >= 1300 && n % 20 == 0)
                db::insert(c, TagAlias{tag.id, QStringLiteral("en"), QStringLiteral("owl %1").arg(n)});
        }
    });

    // "x" occurs in no word and must give an empty list; the digits occur only inside words, so
    // they have no prefix matches. "ort b" spans a space and is held only by the German names of
    // the beach tags. "B" and " S " repeat a letter in another case or with spaces around it.
    const char* const typedTexts[] = {"b", "B", "s", "h", "z", "q", "o", "p", "x", "1", "7", "be", "st", "port", "ort b",
                                      "ar", "ow", "%", "_", " S "};
    for (const char* language : {"en", "de"}) {
        for (const char* typed : typedTexts) {
            // A limit no vocabulary reaches: every candidate, in rank order.
            const QList<TagSuggestion> whole = suggest(QString::fromUtf8(typed), QLatin1String(language), 1000000);
            // A result cut by the query must equal the head of the full ranking, ties included.
            // mid() returns the whole list when it is shorter than the limit, so texts with few
            // matches or none pass through the same check.
            for (const qint64 limit : {1, 8, 12, 24, 40}) {
                const QList<TagSuggestion> found = suggest(QString::fromUtf8(typed), QLatin1String(language), limit);
                EXPECT_EQ(found, whole.mid(0, limit)) << typed << " " << language << " limit " << limit;
            }
        }
    }
}

TEST_F(TagLookup, BlankTextGivesTheMostUsedTags)
{
    catalogue.addTag(QStringLiteral("rare"), 1, test::TagCatalogue::at(1));
    catalogue.addTag(QStringLiteral("common"), 5);
    catalogue.addTag(QStringLiteral("unused"), 0);
    catalogue.addTag(QStringLiteral("recent"), 1, test::TagCatalogue::at(2));
    catalogue.addTag(QStringLiteral("never"), 1);
    const QStringList expected{QStringLiteral("common"), QStringLiteral("recent"), QStringLiteral("rare"), QStringLiteral("never")};
    // White space alone counts as no text, and only tags with at least one use are listed, so
    // "unused" is missing. The count comes first: "common" leads with 5 although it has no last
    // use. At one use each, 10:02 precedes 10:01, and the tag without a last use ends the list.
    EXPECT_EQ(keys(suggest(QStringLiteral(" \t\n"))), expected);
    EXPECT_EQ(keys(suggest(QString(), QStringLiteral("en"), 2)), expected.mid(0, 2));
    // The limit of 9 exceeds the four used tags, so this compares the complete list: blank text
    // must rank just as mostUsedTags() does.
    EXPECT_EQ(keys(catalogue.read([](Connection& c) { return TagRepository::mostUsedTags(c, QStringLiteral("en"), 9); })), expected);
}

TEST_F(TagLookup, MatchedAliasOnlyWhenTheMatchedWordDiffersFromTheFoldedName)
{
    const QUuid sunset = catalogue.addTag(QStringLiteral("sunset"));
    catalogue.name(sunset, QStringLiteral("en"), QStringLiteral("Sunset"));
    catalogue.name(sunset, QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
    catalogue.alias(sunset, QStringLiteral("en"), QStringLiteral("dusk"));
    const QUuid golden = catalogue.addTag(QStringLiteral("golden-hour"));
    catalogue.name(golden, QStringLiteral("en"), QStringLiteral("Golden Hour"));
    const QUuid cafe = catalogue.addTag(QStringLiteral("cafe-au-lait"));
    catalogue.name(cafe, QStringLiteral("en"), QStringLiteral("Café au lait"));
    const QUuid anger = catalogue.addTag(QStringLiteral("arger"));
    catalogue.name(anger, QStringLiteral("de"), QStringLiteral("Ärger"));
    const QUuid bistro = catalogue.addTag(QStringLiteral("cafe"));
    catalogue.name(bistro, QStringLiteral("en"), QStringLiteral("Café"));
    // Key and name have no common spelling, so this tag can be reached through "cafe" only if the
    // accents of stored words were dropped too.
    const QUuid accentOnly = catalogue.addTag(QStringLiteral("kaffeehaus"));
    catalogue.name(accentOnly, QStringLiteral("en"), QStringLiteral("Cafétéria"));

    // "sonnen" finds the sunset tag in both languages. In English the German word is reported, in
    // lower case, because the shown name "Sunset" does not explain the hit; in German that word is
    // the shown name and nothing is reported. "hou" is held by both "golden hour" and
    // "golden-hour"; a space sorts before a hyphen, so the first of them is the folded name and
    // again nothing is reported.
    const struct {
        const char* typed;
        const char* language;
        QUuid tag;
        std::optional<QString> matchedAlias;
    } cases[] = {
        {"sunset", "en", sunset, std::nullopt},
        {"dusk", "en", sunset, QStringLiteral("dusk")},
        {"sonnen", "en", sunset, QStringLiteral("sonnenuntergang")},
        {"sonnen", "de", sunset, std::nullopt},
        {"hou", "en", golden, std::nullopt},
        {"au", "en", cafe, QStringLiteral("cafe-au-lait")}, // the key sorts before "café au lait" byte by byte
        {"ärger", "de", anger, std::nullopt},               // found through its key, which is its folded name
    };
    for (const auto& c : cases) {
        const auto found = suggest(QString::fromUtf8(c.typed), QLatin1String(c.language));
        // The hit is looked up by id, since its place in the ranking does not matter here.
        const auto hit = std::find_if(found.begin(), found.end(), [&](const TagSuggestion& s) { return s.id == c.tag; });
        ASSERT_NE(hit, found.end()) << c.typed;
        EXPECT_EQ(hit->matchedAlias, c.matchedAlias) << c.typed;
    }

    // "Café" folds to "cafe" and finds the key; "cafeteria" does not match "cafétéria", which LOWER keeps accented.
    EXPECT_EQ(keys(suggest(QStringLiteral("Café"))), QStringList({QStringLiteral("cafe"), QStringLiteral("cafe-au-lait")}));
    // Typed text loses its accents while stored words keep theirs, so the two forms of this word
    // never meet.
    EXPECT_TRUE(suggest(QStringLiteral("cafeteria")).isEmpty());

    // Results that do not come from typed text never carry a matched alias.
    EXPECT_FALSE(tagById(sunset).matchedAlias);
}

TEST_F(TagLookup, TypedPercentAndUnderscoreAreWildcards)
{
    const QUuid grey = catalogue.addTag(QStringLiteral("50-grey"), 1);
    catalogue.name(grey, QStringLiteral("en"), QStringLiteral("50% grey"));
    catalogue.addTag(QStringLiteral("50mm"), 9);
    catalogue.addTag(QStringLiteral("1950s"), 3);
    const QUuid snake = catalogue.addTag(QStringLiteral("snake-case"));
    catalogue.alias(snake, QStringLiteral("en"), QStringLiteral("snake_case"));
    const QUuid slash = catalogue.addTag(QStringLiteral("a-b"));
    catalogue.alias(slash, QStringLiteral("en"), QStringLiteral("a\\b"));
    catalogue.addTag(QStringLiteral("axb"));

    // "%" and "_" fit the beginning of any of these words, so all six tags rank as prefix matches.
    // Usage then sorts them 9, 3, 1, and the three unused ones follow by name, "a-b" before "axb"
    // because a hyphen sorts before letters.
    const QStringList everyTag{QStringLiteral("50mm"), QStringLiteral("1950s"), QStringLiteral("50-grey"),
                               QStringLiteral("a-b"), QStringLiteral("axb"), QStringLiteral("snake-case")};
    // "%" stands for any run of characters and "_" for exactly one. "9%s" therefore fits inside
    // "1950s", with "50" as the run, and "a_b" fits both "a-b" and "axb". If a backslash escaped
    // the next character, the last case would look for a real percent sign and find 50-grey
    // instead of a-b.
    const struct {
        const char* typed;
        qint64 limit;
        QStringList expected;
    } cases[] = {
        // Every word holding "50", those beginning with it first, not only the word "50% grey".
        {"50%", 12, {QStringLiteral("50mm"), QStringLiteral("50-grey"), QStringLiteral("1950s")}},
        {"50", 12, {QStringLiteral("50mm"), QStringLiteral("50-grey"), QStringLiteral("1950s")}},
        {"%", 12, everyTag},
        {"_", 12, everyTag},
        {"_", 2, {QStringLiteral("50mm"), QStringLiteral("1950s")}},
        {"a_b", 12, {QStringLiteral("a-b"), QStringLiteral("axb")}},
        {"e_c", 12, {QStringLiteral("snake-case")}},
        {"9%s", 12, {QStringLiteral("1950s")}},
        {"9%s", 1, {QStringLiteral("1950s")}},
        // There is no escape character: a backslash is an ordinary character.
        {"a\\b", 12, {QStringLiteral("a-b")}},
        {"\\", 12, {QStringLiteral("a-b")}},
        {"\\%", 12, {QStringLiteral("a-b")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys(suggest(QString::fromUtf8(c.typed), QStringLiteral("en"), c.limit)), c.expected) << c.typed << " limit " << c.limit;
}

TEST_F(TagLookup, AllTagsWithWordsListEachWordOnceAndIncludeUnusedTags)
{
    const QUuid sunset = catalogue.addTag(QStringLiteral("sunset"), 3);
    catalogue.name(sunset, QStringLiteral("en"), QStringLiteral("Sunset"));
    catalogue.name(sunset, QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
    catalogue.alias(sunset, QStringLiteral("en"), QStringLiteral("sunset")); // same as the key and the lower-cased name
    catalogue.alias(sunset, QStringLiteral("de"), QStringLiteral("abendrot"));
    catalogue.addTag(QStringLiteral("unused"));
    const QUuid gone = catalogue.addTag(QStringLiteral("gone"), 9);
    catalogue.softDelete(gone);

    const auto all = catalogue.read([](Connection& c) { return TagRepository::allTagsWithWords(c, QStringLiteral("de"), 2000); });
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).suggestion.canonicalKey, QStringLiteral("sunset"));
    EXPECT_EQ(all.at(0).suggestion.displayName, QStringLiteral("Sonnenuntergang"));
    EXPECT_FALSE(all.at(0).suggestion.matchedAlias);
    // Key, names and aliases of all languages are gathered in lower case, whatever language the
    // display name uses. "sunset" arrives three times, as key, English name and alias, and is
    // listed once. Sorting first keeps the check independent of the order in which the words
    // arrive.
    QStringList words = all.at(0).words;
    words.sort();
    EXPECT_EQ(words, QStringList({QStringLiteral("abendrot"), QStringLiteral("sonnenuntergang"), QStringLiteral("sunset")}));
    EXPECT_EQ(all.at(1).suggestion.canonicalKey, QStringLiteral("unused"));
    EXPECT_EQ(all.at(1).words, QStringList{QStringLiteral("unused")});

    EXPECT_EQ(catalogue.read([](Connection& c) { return TagRepository::allTagsWithWords(c, QStringLiteral("de"), 1); }).size(), 1);
    // Limits differ in what they count: of the two live tags only the one with uses qualifies
    // here, even with room for nine.
    EXPECT_TRUE(catalogue.read([](Connection& c) { return TagRepository::mostUsedTags(c, QStringLiteral("de"), 9); }).size() == 1);
}

TEST_F(TagLookup, ExistingTagMatchesKeyAliasOrAnyLowerCasedNameOfLiveTags)
{
    const QUuid golden = catalogue.addTag(QStringLiteral("magic-light"));
    catalogue.name(golden, QStringLiteral("fr"), QStringLiteral("Golden Hour")); // not the user's language
    const QUuid dusk = catalogue.addTag(QStringLiteral("evening"));
    catalogue.alias(dusk, QStringLiteral("en"), QStringLiteral("dusk"));
    const QUuid merged = catalogue.addTag(QStringLiteral("twilight"));
    catalogue.alias(merged, QStringLiteral("en"), QStringLiteral("gloaming"));
    catalogue.softDelete(merged);

    // The whole text must match once it is trimmed and lower-cased, so "golden" does not reach
    // "golden hour". No language is passed, which is why the French name is found as well. The
    // soft-deleted tag may be found neither by its key nor by its alias.
    const struct {
        const char* name;
        std::optional<QUuid> expected;
    } cases[] = {
        {"Golden Hour", golden},
        {"  golden hour\n", golden},
        {"Magic-Light", golden},
        {"DUSK", dusk},
        {"evening", dusk},
        {"twilight", std::nullopt},
        {"gloaming", std::nullopt},
        {" \t", std::nullopt},
        {"golden", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = blockingWait(repository.existingTagNamed(QString::fromUtf8(c.name)));
        // Reduces the record to its id, or to nullopt when there is none, so hits and misses go
        // through one comparison.
        EXPECT_EQ(found ? std::optional<QUuid>(found->id) : std::nullopt, c.expected) << c.name;
    }
    const auto record = blockingWait(repository.existingTagNamed(QStringLiteral("dusk")));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->canonicalKey, QStringLiteral("evening"));

    // Inside the caller's read the key is compared exactly as given.
    catalogue.read([&](Connection& c) {
        // Here trimming and lower-casing are left to the caller: "golden hour" is found, "Golden
        // Hour" is not. The percent sign is an ordinary character in this comparison, unlike in
        // suggestions().
        EXPECT_EQ(TagRepository::existingTagMatching(c, QStringLiteral("golden hour"))->id, golden);
        EXPECT_FALSE(TagRepository::existingTagMatching(c, QStringLiteral("Golden Hour")));
        EXPECT_FALSE(TagRepository::existingTagMatching(c, QStringLiteral("golden%")));
    });

    catalogue.read([&](Connection& c) {
        // A soft-deleted tag and an id that was never stored give the same empty result.
        EXPECT_FALSE(TagRepository::tag(c, QStringLiteral("en"), merged));
        EXPECT_FALSE(TagRepository::tag(c, QStringLiteral("en"), QUuid::createUuid()));
    });
}

TEST_F(TagLookup, TagsOfOneClipLeaveOutSoftDeletedTagsAndSortByName)
{
    const QUuid clip = catalogue.addClip();
    const QUuid zebra = catalogue.addTag(QStringLiteral("zebra"));
    catalogue.name(zebra, QStringLiteral("en"), QStringLiteral("Zebra"));
    const QUuid apple = catalogue.addTag(QStringLiteral("apple"));
    const QUuid gone = catalogue.addTag(QStringLiteral("gone"));
    for (const QUuid& tag : {zebra, apple, gone})
        catalogue.link(clip, tag);
    catalogue.softDelete(gone);

    // Capital letters sort before small ones, so "Zebra" comes ahead of "apple", which has no name
    // and is shown by its key.
    const auto tags = catalogue.read([&](Connection& c) { return TagRepository::tagsForAsset(c, clip, QStringLiteral("en")); });
    EXPECT_EQ(tagNames(tags), QStringList({QStringLiteral("Zebra"), QStringLiteral("apple")}));
}

TEST_F(TagLookup, TagsOfManyClipsMatchEachClipsOwnRead)
{
    // More clips than one statement binds, tagged in the first and the last chunk.
    QList<QUuid> clips;
    for (int i = 0; i < 510; ++i)
        clips.append(catalogue.addClip());
    const QUuid nature = catalogue.addTag(QStringLiteral("nature"));
    const QUuid water = catalogue.addTag(QStringLiteral("water"), 0, std::nullopt, nature);
    const QUuid lake = catalogue.addTag(QStringLiteral("lake"), 3, std::nullopt, water);
    catalogue.name(lake, QStringLiteral("de"), QStringLiteral("See"));
    catalogue.name(lake, QStringLiteral("en"), QStringLiteral("Lake"));
    const QUuid sea = catalogue.addTag(QStringLiteral("sea"));
    catalogue.name(sea, QStringLiteral("de"), QStringLiteral("See")); // the same name as the lake in German
    const QUuid gone = catalogue.addTag(QStringLiteral("gone"));
    for (const QUuid& tag : {lake, sea, gone, nature})
        catalogue.link(clips.first(), tag);
    // Linked in the opposite order from the first clip, so the order of the links cannot be what
    // sorts the tags of both.
    for (const QUuid& tag : {sea, lake})
        catalogue.link(clips.last(), tag);
    // This clip carries only the tag that is deleted next, so it must have no entry in the map,
    // not even an empty list.
    catalogue.link(clips.at(1), gone);
    catalogue.softDelete(gone);
    // Shares a tag with clips that are asked for, yet must not show up among the keys.
    const QUuid notAsked = catalogue.addClip();
    catalogue.link(notAsked, sea);

    for (const char* language : {"en", "de"}) {
        const QString code = QString::fromLatin1(language);
        const auto byClip = catalogue.read([&](Connection& c) { return TagRepository::tagsByAsset(c, clips, code); });
        EXPECT_EQ(QSet<QUuid>(byClip.keyBegin(), byClip.keyEnd()), QSet<QUuid>({clips.first(), clips.last()})) << language;
        for (const QUuid& clip : {clips.first(), clips.last()}) {
            const auto own = catalogue.read([&](Connection& c) { return TagRepository::tagsForAsset(c, clip, code); });
            // In German lake and sea are both called "See", so equal lists also mean that the bulk
            // read and the single read settle a tie on the name in the same way.
            EXPECT_EQ(byClip.value(clip), own) << language;
        }
    }
    const auto english = catalogue.read([&](Connection& c) { return TagRepository::tagsByAsset(c, clips, QStringLiteral("en")); });
    // The capital puts "Lake" first; nature and sea have no English name and sort by their keys.
    EXPECT_EQ(tagNames(english.value(clips.first())), QStringList({QStringLiteral("Lake"), QStringLiteral("nature"), QStringLiteral("sea")}));
    EXPECT_EQ(english.value(clips.first()).first().path, QStringList({QStringLiteral("nature"), QStringLiteral("water")}));
}

TEST_F(TagLookup, TagsOfSeveralClipsSplitIntoOnAllAndOnSome)
{
    const QUuid a = catalogue.addClip();
    const QUuid b = catalogue.addClip();
    const QUuid c = catalogue.addClip();
    const QUuid beach = catalogue.addTag(QStringLiteral("beach"));
    const QUuid sunset = catalogue.addTag(QStringLiteral("sunset"));
    catalogue.link(a, beach);
    catalogue.link(a, sunset);
    catalogue.link(b, beach);

    // The tags have no names, so display names and order are the same under any locale. beach is
    // on both clips, sunset only on the first.
    auto split = blockingWait(repository.tagsForAssets({a, b}));
    EXPECT_EQ(keys(split.onAll), QStringList{QStringLiteral("beach")});
    EXPECT_EQ(keys(split.onSome), QStringList{QStringLiteral("sunset")});

    // The third clip has no tags at all, which is enough to move beach from onAll to onSome.
    split = blockingWait(repository.tagsForAssets({a, b, c}));
    EXPECT_TRUE(split.onAll.isEmpty());
    EXPECT_EQ(keys(split.onSome), QStringList({QStringLiteral("beach"), QStringLiteral("sunset")}));

    // With a single clip a tag is either on all of them or not listed, so onSome has to be empty.
    split = blockingWait(repository.tagsForAssets({a}));
    EXPECT_EQ(keys(split.onAll), QStringList({QStringLiteral("beach"), QStringLiteral("sunset")}));
    EXPECT_TRUE(split.onSome.isEmpty());

    // Without clips both lists are empty; no tag counts as being on all of none.
    split = blockingWait(repository.tagsForAssets({}));
    EXPECT_TRUE(split.onAll.isEmpty() && split.onSome.isEmpty());
}

TEST_F(TagLookup, TagsOfSeveralClipsSortInPlainTextOrder)
{
    const QUuid a = catalogue.addClip();
    const QUuid b = catalogue.addClip();
    // The expected order follows code points. "Cafe" with a combining accent sorts as "Café", and
    // é (U+00E9) comes after g, so cafg precedes it; compared undecorated, e would come first. The
    // fullwidth letter U+FF21 precedes the emoji U+1F600. Comparing UTF-16 units would swap those
    // two, because the emoji begins with the surrogate U+D83D.
    const struct {
        const char* key;
        QString name;
    } tags[] = {
        {"emoji", QStringLiteral("😀 party")},
        {"fullwidth", QStringLiteral("\uFF21 wide")},
        {"eclair", QStringLiteral("Éclair")},
        {"apple", QStringLiteral("apple")},
        {"zebra", QStringLiteral("Zebra")},
        {"cafe", QStringLiteral("Cafe\u0301")}, // decomposed: sorts as "Café", after "Cafg"
        {"cafg", QStringLiteral("Cafg")},
    };
    for (const auto& t : tags) {
        const QUuid id = catalogue.addTag(QLatin1String(t.key));
        catalogue.name(id, QStringLiteral("en"), t.name);
        catalogue.link(a, id);
    }
    // tagsForAssets() takes no language argument, so the locale has to be set for the English
    // names to be used. Clip b has no tags, which puts all seven into onSome.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto split = blockingWait(repository.tagsForAssets({a, b}));
    EXPECT_TRUE(split.onAll.isEmpty());
    EXPECT_EQ(keys(split.onSome), QStringList({QStringLiteral("cafg"), QStringLiteral("cafe"), QStringLiteral("zebra"), QStringLiteral("apple"),
                                               QStringLiteral("eclair"), QStringLiteral("fullwidth"), QStringLiteral("emoji")}));
}

TEST_F(TagLookup, UsedTagsOrderByCountThenName)
{
    const QUuid b = catalogue.addTag(QStringLiteral("b-tag"), 2, test::TagCatalogue::at(1));
    const QUuid a = catalogue.addTag(QStringLiteral("a-tag"), 2);
    catalogue.name(b, QStringLiteral("en"), QStringLiteral("Bravo"));
    catalogue.name(a, QStringLiteral("en"), QStringLiteral("Alpha"));
    catalogue.addTag(QStringLiteral("top"), 5);
    catalogue.addTag(QStringLiteral("idle"), 0);
    // Recency plays no part in this list: b-tag has a last use and a-tag has none, yet "Alpha"
    // precedes "Bravo" at two uses each. The tag with no uses is left out.
    const auto used = catalogue.read([](Connection& c) { return TagRepository::usedTags(c, QStringLiteral("en")); });
    EXPECT_EQ(keys(used), QStringList({QStringLiteral("top"), QStringLiteral("a-tag"), QStringLiteral("b-tag")}));
}

TEST_F(TagLookup, FailuresReachTheCallerWithoutPartialLists)
{
    const QUuid clip = catalogue.addClip();
    const QUuid beach = catalogue.addTag(QStringLiteral("beach"), 2);
    catalogue.link(clip, beach);
    // A row whose id is no UUID: the whole list fails, not just that row.
    catalogue.write([](Connection& c) {
        // The id is a blob of two bytes where a UUID takes sixteen. The key begins with "beach"
        // and the count is 1, so the row belongs to both results read next, and each must throw
        // although the proper beach tag could be read.
        c.execute(QStringLiteral("INSERT INTO tag (id, canonical_key, usage_count, created_at, updated_at) "
                                 "VALUES (x'0102', 'beachball', 1, '2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000')"));
    });
    EXPECT_THROW(blockingWait(repository.suggestions(QStringLiteral("beach"), 8)), db::DecodingError);
    EXPECT_THROW(catalogue.read([](Connection& c) { return TagRepository::usedTags(c, QStringLiteral("en")); }), db::DecodingError);

    // Tables are dropped one at a time, and a drop lasts for the rest of the test, so each check
    // has to follow the drop it depends on. The last lookup fails even though "beach" is a key,
    // because it consults the aliases as well.
    catalogue.write([](Connection& c) { c.execute(QStringLiteral("DROP TABLE asset_tag")); });
    EXPECT_THROW(blockingWait(repository.tagsForAssets({clip})), db::DatabaseError);
    catalogue.write([](Connection& c) { c.execute(QStringLiteral("DROP TABLE tag_alias")); });
    EXPECT_THROW(blockingWait(repository.existingTagNamed(QStringLiteral("beach"))), db::DatabaseError);
}

} // namespace
} // namespace vt

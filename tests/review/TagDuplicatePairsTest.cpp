/*
 * Checks how tags are paired as likely duplicates: by shared or similar words, by one word lying
 * inside another, and by closeness in meaning when embeddings are at hand. Small hand-made tag
 * lists pin down the thresholds, the filter on usage, the sort order and which tag of a pair is
 * kept. The last test then feeds generated vocabularies both to findDuplicatePairs and to a
 * reference implementation, and expects equal lists. The tests share no state; the helpers build
 * the tags and reduce pairs to what can be compared between runs.
 */
#include "review/TagCleanupView.h"
#include "support-ui/ReferenceDuplicatePairs.h"
#include "support-ui/SampleTags.h"
#include "support/ScriptedBackends.h"

#include <QSet>

#include <gtest/gtest.h>

#include <random>

namespace vt {
namespace {

using Pair = TagCleanupView::DuplicatePair;

// The path stays empty, so a test varies just the name, the usage and the words. Usage matters: a
// tag with 0 uses takes no part in pairing.
TagRepository::TagWithWords entry(const QString& name, qint64 usage, QStringList words)
{
    return {test::sampleTag(name, {}, usage), std::move(words)};
}

// Leaves out the pair's own id, which is new on each call; with it, two results for the same tags
// could not compare equal.
QList<test::ReferencePair> plain(const QList<Pair>& pairs)
{
    QList<test::ReferencePair> result;
    for (const Pair& pair : pairs)
        result.append({pair.a.id, pair.b.id, pair.similarity});
    return result;
}

// Fifty letters, and the same with its last `changed` letters replaced by one the first lacks.
QStringList longWords(int changed)
{
    // The base has no z, so each replaced letter is a real difference: longWords(11) keeps 39
    // letters and differs in 11 of 50, a likeness of 1 - 11/50 = 0.78.
    const QString base = QStringLiteral("abcdefghij").repeated(5);
    return {base, base.left(50 - changed) + QString(changed, QLatin1Char('z'))};
}

TEST(TagDuplicatePairs, FindsTheWordsThatLookAlike)
{
    struct Case {
        const char* what;
        QStringList first;
        QStringList second;
        std::optional<double> similarity; // none: no pair
    };
    // Letters are scored as 1 minus the edits divided by the longer length: beach and peach give 1
    // - 1/5 = 0.8, cat and car 1 - 1/3, which is too low. A word of four or more letters inside
    // the other scores a flat 0.85, even where counting edits would give another value: sunset and
    // sunsets would come to 1 - 1/7, about 0.857.
    const Case cases[] = {
        {"a singular and its plural", {QStringLiteral("sunset")}, {QStringLiteral("sunsets")}, 0.85},
        {"four letters inside a longer word", {QStringLiteral("xabcdx")}, {QStringLiteral("abcd")}, 0.85},
        {"three letters inside are not enough", {QStringLiteral("abc")}, {QStringLiteral("abcxyz")}, std::nullopt},
        {"case, accents and blanks only", {QStringLiteral("Caf\u00E9 ")}, {QStringLiteral("cafe")}, 1.0},
        {"composed and decomposed accents", {QStringLiteral("re\u0301sume\u0301")}, {QStringLiteral("r\u00E9sum\u00E9")}, 1.0},
        {"one letter of five", {QStringLiteral("beach")}, {QStringLiteral("peach")}, 0.8},
        {"one letter of three", {QStringLiteral("cat")}, {QStringLiteral("car")}, std::nullopt},
        {"exactly 0.78: 11 of 50 letters", longWords(11).mid(0, 1), longWords(11).mid(1), 0.78},
        {"just below: 12 of 50 letters", longWords(12).mid(0, 1), longWords(12).mid(1), std::nullopt},
        {"the best of all words counts", {QStringLiteral("zzz"), QStringLiteral("harbour")}, {QStringLiteral("harbor"), QStringLiteral("q")}, 1.0 - 1.0 / 7.0},
        {"a word held by no other", {QStringLiteral("forest")}, {QStringLiteral("desert")}, std::nullopt},
        {"no words at all", {}, {QStringLiteral("anything")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<TagRepository::TagWithWords> tags{entry(QStringLiteral("First"), 3, c.first), entry(QStringLiteral("Second"), 2, c.second)};
        const QList<Pair> pairs = TagCleanupView::findDuplicatePairs(tags, UnavailableWordEmbeddings());
        if (!c.similarity) {
            EXPECT_TRUE(pairs.isEmpty());
            continue;
        }
        // ASSERT leaves the test here on a wrong count, so pairs[0] below is not read from an
        // empty list; the remaining cases are then not run.
        ASSERT_EQ(pairs.size(), 1);
        EXPECT_EQ(pairs[0].a, tags[0].suggestion);
        EXPECT_EQ(pairs[0].b, tags[1].suggestion);
        // Compared without tolerance, so rearranging the arithmetic behind the score can fail this
        // through rounding alone.
        EXPECT_EQ(pairs[0].similarity, *c.similarity);
        EXPECT_FALSE(pairs[0].id.isNull());
    }
}

TEST(TagDuplicatePairs, OnlyTagsInUseTakePartAndAtLeastTwoAreNeeded)
{
    EXPECT_TRUE(TagCleanupView::findDuplicatePairs({}, UnavailableWordEmbeddings()).isEmpty());
    EXPECT_TRUE(TagCleanupView::findDuplicatePairs({entry(QStringLiteral("Beach"), 4, {QStringLiteral("beach")})}, UnavailableWordEmbeddings()).isEmpty());
    // The unused beach2 shares its word with Beach and would pair at 1.0 if it counted, so a
    // single pair with Beaches shows that it was left out.
    const QList<TagRepository::TagWithWords> tags{entry(QStringLiteral("Beach"), 4, {QStringLiteral("beach")}),
                                                  entry(QStringLiteral("beach2"), 0, {QStringLiteral("beach")}),
                                                  entry(QStringLiteral("Beaches"), 1, {QStringLiteral("beaches")})};
    const QList<Pair> pairs = TagCleanupView::findDuplicatePairs(tags, UnavailableWordEmbeddings());
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_EQ(pairs[0].b.displayName, QStringLiteral("Beaches"));
}

TEST(TagDuplicatePairs, SortsByLikenessThenInTheOrderFoundWithFreshIDs)
{
    // A and C, B and D, D and E are alike at 0.85 (one word inside the other), B and E at 1.
    const QList<TagRepository::TagWithWords> tags{
        entry(QStringLiteral("A"), 9, {QStringLiteral("dogs")}),
        entry(QStringLiteral("B"), 8, {QStringLiteral("river")}),
        entry(QStringLiteral("C"), 7, {QStringLiteral("dogsled")}),
        entry(QStringLiteral("D"), 6, {QStringLiteral("rivers")}),
        entry(QStringLiteral("E"), 5, {QStringLiteral("river")}),
    };
    const QList<Pair> first = TagCleanupView::findDuplicatePairs(tags, UnavailableWordEmbeddings());
    QStringList shown;
    for (const Pair& pair : first)
        shown.append(pair.a.displayName + pair.b.displayName + QString::number(pair.similarity));
    // The three pairs at 0.85 keep the order of the tag list, by first tag and then by second, so
    // sorting must not shuffle equal scores.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("BE1"), QStringLiteral("AC0.85"), QStringLiteral("BD0.85"), QStringLiteral("DE0.85")}));
    EXPECT_EQ(plain(first), test::referenceDuplicatePairs(tags, UnavailableWordEmbeddings()));

    const QList<Pair> again = TagCleanupView::findDuplicatePairs(tags, UnavailableWordEmbeddings());
    QSet<QUuid> ids;
    for (const QList<Pair>* list : {&first, &again})
        for (const Pair& pair : *list)
            ids.insert(pair.id);
    // A set drops repeats, so the sizes agree only if no id occurs twice, within one result or
    // across both: 4 + 4 = 8.
    EXPECT_EQ(ids.size(), first.size() + again.size());
}

TEST(TagDuplicatePairs, TagsCloseInMeaningPairWhenEmbeddingsKnowTheWords)
{
    ScriptedWordEmbeddings embeddings;
    auto english = embeddings.add(QStringLiteral("en"));
    // A distance d scores 1 - d / 1.2, so 0.2 gives about 0.83 and makes a pair. Set here with
    // capitals while the tags hold lower-case words, so the match must not depend on case.
    english->setDistance(QStringLiteral("Car"), QStringLiteral("Automobile"), 0.2);
    english->setDistance(QStringLiteral("boat"), QStringLiteral("ship"), 0.3);
    const QList<TagRepository::TagWithWords> tags{entry(QStringLiteral("Car"), 5, {QStringLiteral("car")}),
                                                  entry(QStringLiteral("Automobile"), 2, {QStringLiteral("automobile")}),
                                                  entry(QStringLiteral("Boat"), 2, {QStringLiteral("boat")}),
                                                  entry(QStringLiteral("Ship"), 2, {QStringLiteral("ship")})};
    const QList<Pair> pairs = TagCleanupView::findDuplicatePairs(tags, embeddings);
    ASSERT_EQ(pairs.size(), 1); // 1 - 0.3 / 1.2 = 0.75 is too far
    EXPECT_EQ(pairs[0].b.displayName, QStringLiteral("Automobile"));
    EXPECT_DOUBLE_EQ(pairs[0].similarity, 1 - 0.2 / 1.2);
    // The same tags without embeddings give nothing, which shows that the pair above came from
    // meaning and not from spelling.
    EXPECT_TRUE(TagCleanupView::findDuplicatePairs(tags, UnavailableWordEmbeddings()).isEmpty());
}

TEST(TagDuplicatePairs, TheMoreUsedTagIsKeptAndOnEqualUseTheFirst)
{
    const struct {
        qint64 a, b;
        bool keepsA;
    } cases[] = {{5, 2, true}, {2, 5, false}, {3, 3, true}};
    for (const auto& c : cases) {
        // Filled by position: id, a, b, similarity. Reordering the fields of the struct would
        // break this.
        const Pair pair{QUuid::createUuid(), test::sampleTag(QStringLiteral("A"), {}, c.a), test::sampleTag(QStringLiteral("B"), {}, c.b), 1};
        EXPECT_EQ(pair.kept().displayName, c.keepsA ? QStringLiteral("A") : QStringLiteral("B")) << c.a << " " << c.b;
        EXPECT_EQ(pair.mergedAway().displayName, c.keepsA ? QStringLiteral("B") : QStringLiteral("A")) << c.a << " " << c.b;
    }
}

// Vocabularies of near-misses: stems with letters changed, added, dropped, accented,
// capitalised and padded, checked pair for pair against the rule done literally.
TEST(TagDuplicatePairs, GivesThePairsAndOrderOfThePlainRuleOnGeneratedVocabularies)
{
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 random(4711);
    // Holds no x or y, so the padding added in mutate brings in letters that the stems lack.
    const QString letters = QStringLiteral("abcdeefghilmnorstu\u00E9\u00FC");
    auto randomWord = [&](int length) {
        QString word;
        for (int i = 0; i < length; ++i)
            word.append(letters.at(int(random() % letters.size())));
        return word;
    };
    auto mutate = [&](QString word) {
        switch (random() % 7) {
        case 0: word[int(random() % word.size())] = letters.at(int(random() % letters.size())); break;
        case 1: word.insert(int(random() % (word.size() + 1)), letters.at(int(random() % letters.size()))); break;
        case 2:
            // Keeps the last letter: an empty word would make the next mutation take a remainder
            // by zero.
            if (word.size() > 1)
                word.remove(int(random() % word.size()), 1);
            break;
        case 3: word = word.toUpper() + QStringLiteral(" "); break;
        case 4: word += QStringLiteral("s"); break;
        case 5: word = QStringLiteral("x") + word + QStringLiteral("y"); break;
        // Splits accented letters into a base letter and a combining mark; words without accents
        // stay as they are.
        default: word = word.normalized(QString::NormalizationForm_D); break;
        }
        return word;
    };
    ScriptedWordEmbeddings embeddings;
    auto english = embeddings.add(QStringLiteral("en"));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QStringList stems;
        // Lengths run from 3 to 16, on both sides of the four letters needed for a match by
        // containment.
        for (int i = 0; i < 25; ++i)
            stems.append(randomWord(3 + int(random() % 14)));
        QList<TagRepository::TagWithWords> tags;
        for (int t = 0; t < 120; ++t) {
            QStringList words;
            const int count = 1 + int(random() % 3);
            // Two mutations of one of just 25 stems, spread over 120 tags, make near-misses
            // frequent.
            for (int w = 0; w < count; ++w)
                words.append(mutate(mutate(stems.at(int(random() % stems.size())))));
            // Usage runs from 0 to 3, so some tags are unused and must be skipped.
            tags.append(entry(QStringLiteral("t%1").arg(t), qint64(random() % 4), words));
        }
        // Scores 1 - 0.1 / 1.2, about 0.92, but counts only in odd rounds and if both tags are in
        // use. Distances from earlier rounds remain, as the embeddings outlive the loop.
        english->setDistance(tags[1].words[0], tags[2].words[0], 0.1);
        const bool withMeaning = round % 2 == 1;
        const UnavailableWordEmbeddings none;
        // The cast gives both branches the base type; the reference then binds to the chosen
        // object itself.
        const WordEmbeddings& used = withMeaning ? static_cast<const WordEmbeddings&>(embeddings) : none;
        const QList<test::ReferencePair> expected = test::referenceDuplicatePairs(tags, used);
        // Guards against a hollow pass, in which two empty or nearly empty lists agree.
        EXPECT_GT(expected.size(), 20);
        EXPECT_EQ(plain(TagCleanupView::findDuplicatePairs(tags, used)), expected);
    }
}

} // namespace
} // namespace vt

/*
 * Checks how a typed word is turned into at most one existing tag to suggest. The first tests call
 * the spelling and meaning scores directly; the fixture tests run whole lookups over a small
 * catalogue, a scripted language model and scripted word embeddings. A lookup gives nothing for
 * words that are too short or already name a tag, then scores the word against the tags, and turns
 * to the model when no score reaches 0.72. Successive lookups in one test share the fixture's
 * catalogue, model and embeddings, so the recorded requests show whether the model was asked.
 */
#include "tags/TagSimilarity.h"

#include "LanguageModelFixture.h"

#include "platform/LogCapture.h"
#include "platform/TextRules.h"
#include "support/ScriptedBackends.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using Answer = ScriptedLanguageModel::Answer;
using Reason = TagSimilarity::Candidate::Reason;

// Builds a tag by hand, so that translationCandidate can be given a list that differs from what
// the catalogue holds.
TagSuggestion suggestion(const QUuid& id, const QString& key, const QString& name)
{
    TagSuggestion tag;
    tag.id = id;
    tag.canonicalKey = key;
    tag.displayName = name;
    return tag;
}

// editDistance works on lists of characters, so a letter with its combining accent is one entry
// and costs one edit.
QStringList characters(const QString& text)
{
    return TextRules::graphemes(text);
}

TEST(TagSimilarityMeasures, SpellingIsEqualityContainmentOrEditDistance)
{
    const struct {
        QString a, b;
        // Without equality or containment the score is 1 minus edits divided by the longer length:
        // "colour" to "color" is one edit in six characters, and "Sunset" to "sunsets" is two in
        // seven, because the capital counts as an edit.
        double expected;
    } cases[] = {
        {QString(), QStringLiteral("sunset"), 0},
        {QStringLiteral("sunset"), QString(), 0},
        {QStringLiteral("sunset"), QStringLiteral("sunset"), 1},
        // Composed and decomposed forms are the same text.
        {QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301"), 1},
        {QStringLiteral("sunsets"), QStringLiteral("sunset"), 0.85},
        {QStringLiteral("sunset"), QStringLiteral("sunsets"), 0.85},
        {QStringLiteral("ruhe"), QStringLiteral("ruhestand"), 0.85},
        // A contained word of 3 characters counts by distance only.
        {QStringLiteral("cat"), QStringLiteral("cats"), 0.75},
        {QStringLiteral("colour"), QStringLiteral("color"), 1.0 - 1.0 / 6.0},
        {QStringLiteral("kitten"), QStringLiteral("sitting"), 1.0 - 3.0 / 7.0},
        // Containment is case-sensitive; callers fold first.
        {QStringLiteral("Sunset"), QStringLiteral("sunsets"), 1.0 - 2.0 / 7.0},
        // Lengths count user-perceived characters.
        {QStringLiteral("e\u0301te\u0301"), QStringLiteral("ete"), 1.0 - 2.0 / 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + QStringLiteral(" / ") + c.b).toStdString());
        EXPECT_DOUBLE_EQ(TagSimilarity::spellingSimilarity(c.a, c.b), c.expected);
        // The score must not depend on argument order; as the line above fixes one order, this
        // fixes the other as well.
        EXPECT_DOUBLE_EQ(TagSimilarity::spellingSimilarity(c.b, c.a), TagSimilarity::spellingSimilarity(c.a, c.b));
    }
}

TEST(TagSimilarityMeasures, EditDistanceIsLevenshteinOverCharacters)
{
    const struct {
        QString a, b;
        // "flaw" to "lawn" takes two edits: drop the f, append the n. The last row removes one
        // emoji, which is a single edit although it occupies two UTF-16 units.
        qsizetype expected;
    } cases[] = {
        {QString(), QStringLiteral("abc"), 3},
        {QStringLiteral("abcd"), QString(), 4},
        {QStringLiteral("kitten"), QStringLiteral("sitting"), 3},
        {QStringLiteral("flaw"), QStringLiteral("lawn"), 2},
        {QStringLiteral("abc"), QStringLiteral("abc"), 0},
        {QStringLiteral("\u00FCber"), QStringLiteral("u\u0308ber"), 0},
        {QStringLiteral("\U0001F305x"), QStringLiteral("x"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagSimilarity::editDistance(characters(c.a), characters(c.b)), c.expected) << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST(TagSimilarityMeasures, MeaningIsTheBestOfBothLanguagesAndAllFourForms)
{
    ScriptedWordEmbeddings embeddings;
    // No language has been added yet, so there is nothing to look the words up in and the score is
    // 0.
    EXPECT_EQ(TagSimilarity::meaningSimilarity(QStringLiteral("hund"), QStringLiteral("katze"), embeddings), 0);

    const auto german = embeddings.add(QStringLiteral("de"));
    const auto english = embeddings.add(QStringLiteral("en"));
    // German nouns are known only capitalised.
    german->setDistance(QStringLiteral("Hund"), QStringLiteral("Katze"), 0.6);
    // A distance d becomes 1 - d / 1.2, and never less than 0. Here 0.24 gives 0.8, while the
    // capitalised pair on the next line gives 0.5 and must lose. Likewise 1.2 and 1.5 both end at
    // 0.
    english->setDistance(QStringLiteral("dog"), QStringLiteral("puppy"), 0.24);
    english->setDistance(QStringLiteral("dog"), QStringLiteral("Puppy"), 0.6);
    english->setDistance(QStringLiteral("sea"), QStringLiteral("ocean"), 1.2);
    english->setDistance(QStringLiteral("sea"), QStringLiteral("lake"), 1.5);
    english->setDistance(QStringLiteral("sea"), QStringLiteral("seas"), 0.336);
    german->setDistance(QStringLiteral("Meer"), QStringLiteral("See"), 0.9);
    // The same pair is known in both languages: German gives 0.25 and English 0.75, so the
    // expected 0.75 shows that the better language wins, not the first one.
    english->setDistance(QStringLiteral("Meer"), QStringLiteral("See"), 0.3);

    const struct {
        const char* a;
        const char* b;
        double expected;
    } cases[] = {
        {"hund", "katze", 0.5},
        {"HUND", "katze", 0.5},
        {"dog", "puppy", 0.8},
        {"dog", "dog", 1},
        {"sea", "ocean", 0},
        {"sea", "lake", 0},
        {"sea", "seas", 0.72},
        {"meer", "see", 0.75},
        {"cat", "kitten", 0},
    };
    // "HUND" reaches the stored "Hund" only if the rest of the word is lowered as well as the
    // first letter raised. "cat" and "kitten" have no scripted distance and score 0.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TagSimilarity::meaningSimilarity(QString::fromUtf8(c.a), QString::fromUtf8(c.b), embeddings), c.expected)
            << c.a << " / " << c.b;

    // The shipped embeddings know no meaning.
    EXPECT_EQ(TagSimilarity::meaningSimilarity(QStringLiteral("dog"), QStringLiteral("dog"), UnavailableWordEmbeddings()), 0);
}

// Holds a catalogue of three used tags and one unused tag. The German default locale makes display
// names come out in German, which the first test relies on when it expects "Sonnenuntergang".
class TagCandidates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The number is how often the tag is used. It decides the reading order, and so both who
        // wins a tie and the order of the keys in the model's instructions; a tag with 0 uses is
        // not offered to the model.
        sunset = catalogue.addTag(QStringLiteral("sunset"), 8);
        catalogue.name(sunset, QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
        catalogue.alias(sunset, QStringLiteral("de"), QStringLiteral("abendrot"));
        cats = catalogue.addTag(QStringLiteral("cats"), 4);
        dog = catalogue.addTag(QStringLiteral("dog"), 2);
        catalogue.name(dog, QStringLiteral("de"), QStringLiteral("Hund"));
        unused = catalogue.addTag(QStringLiteral("lighthouse"), 0);
        embeddings->add(QStringLiteral("de"));
        embeddings->add(QStringLiteral("en"));
    }

    // Runs one complete lookup and waits for its result. Each call builds a new TagSimilarity, so
    // what carries over between calls lives in the fixture. An exception from the lookup reaches
    // the caller.
    std::optional<TagSimilarity::Candidate> candidate(const QString& typed)
    {
        return blockingWait(TagSimilarity(TagRepository(catalogue.database), model, embeddings).candidate(typed));
    }

    test::DefaultLocale german{QLocale(QLocale::German, QLocale::Germany)};
    test::TagCatalogue catalogue;
    QUuid sunset, cats, dog, unused;
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
    std::shared_ptr<ScriptedWordEmbeddings> embeddings = std::make_shared<ScriptedWordEmbeddings>();
};

TEST_F(TagCandidates, SimilarSpellingGivesTheTagWithItsScore)
{
    // The word is trimmed and case-folded before comparison: " Sunsets " becomes "sunsets", which
    // contains "sunset" and so scores 0.85.
    auto found = candidate(QStringLiteral(" Sunsets "));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag.id, sunset);
    EXPECT_EQ(found->tag.displayName, QStringLiteral("Sonnenuntergang"));
    EXPECT_DOUBLE_EQ(found->similarity, 0.85);
    EXPECT_EQ(found->reason, Reason::spelling);

    found = candidate(QStringLiteral("cat"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag.id, cats);
    EXPECT_DOUBLE_EQ(found->similarity, 0.75);

    // Alias words count, folded: "Abendröte" against "abendrot".
    found = candidate(QStringLiteral("Abendr\u00F6te"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag.id, sunset);
    EXPECT_EQ(found->reason, Reason::spelling);
}

TEST_F(TagCandidates, AWordThatAlreadyNamesATagOrIsTooShortGivesNone)
{
    // The scripted reply would produce a candidate if the model were asked, so an empty result
    // proves that an existing key, name or alias ends the lookup earlier.
    model->answerOtherwise(Answer::text(QStringLiteral("sunset")));
    for (const QString& typed : {QStringLiteral("SUNSET"), QStringLiteral("sonnenuntergang"), QStringLiteral("Abendrot"), QStringLiteral(" Hund ")})
        EXPECT_EQ(candidate(typed), std::nullopt) << typed.toStdString();
    EXPECT_TRUE(model->requests().isEmpty());

    // Too short: nothing is even read, so a broken catalogue does not matter.
    test::breakTagReads(catalogue);
    // Length is counted after trimming and in characters, so the padded single letter is too short
    // as well. Three characters are enough for comparison, as "cat" shows elsewhere.
    for (const QString& typed : {QStringLiteral("ab"), QStringLiteral("  \u00C9 "), QString()})
        EXPECT_EQ(candidate(typed), std::nullopt) << typed.toStdString();
    // Shows that the catalogue really is broken: a word long enough to be looked up fails on
    // reading. Without this the loop above would prove nothing.
    EXPECT_THROW(candidate(QStringLiteral("sunsets")), std::exception);
}

TEST_F(TagCandidates, ThresholdTiesAndReasons)
{
    // 25 characters, 7 edits away: exactly 0.72.
    const QUuid longTag = catalogue.addTag(QStringLiteral("abcdefghijklmnopqrstuvwxy"), 1);
    auto found = candidate(QStringLiteral("abcdefghijklmnopq12345678"));
    EXPECT_EQ(found, std::nullopt) << "8 edits: 0.68";
    // One more matching letter leaves 7 edits in 25 characters, 1 - 7/25 = 0.72, so the threshold
    // itself is accepted.
    found = candidate(QStringLiteral("abcdefghijklmnopqr1234567"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag.id, longTag);
    EXPECT_DOUBLE_EQ(found->similarity, 0.72);

    // Two tags at 0.85: the one read first (more used) wins.
    const QUuid setting = catalogue.addTag(QStringLiteral("setting"), 20);
    found = candidate(QStringLiteral("sunsetting"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag.id, setting);

    // Meaning only counts when strictly above spelling.
    const auto english = embeddings->add(QStringLiteral("en"));
    english->setDistance(QStringLiteral("cat"), QStringLiteral("cats"), 0.3); // 0.75, as spelled
    found = candidate(QStringLiteral("cat"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, Reason::spelling);
    english->setDistance(QStringLiteral("cat"), QStringLiteral("cats"), 0.24); // 0.8
    found = candidate(QStringLiteral("cat"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, Reason::meaning);
    EXPECT_DOUBLE_EQ(found->similarity, 0.8);

    // The typed word goes to the embeddings as typed, the tag's words as stored.
    english->setDistance(QStringLiteral("Puppy"), QStringLiteral("dog"), 0.12);
    found = candidate(QStringLiteral("Puppy"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag.id, dog);
    EXPECT_EQ(found->reason, Reason::meaning);
    EXPECT_DOUBLE_EQ(found->similarity, 0.9);
}

// The complete text sent to the model, compared character for character, so a change in wording
// has to be made here too. The keys are the fixture's used tags, most used first. The last example
// is split into two literals because a hex escape takes in as many hex digits as follow, and the
// "a" after \xB1 would become part of it.
const QString translationInstructions = QString::fromUtf8(
    "A user typed a word while tagging a video. Decide whether that word is simply\n"
    "another language's word for one of these exact tag keys.\n\n"
    "Reply with the matching key, or with NONE. Reply NONE unless the word is a\n"
    "direct translation or a clear synonym of a key \xE2\x80\x94 when in doubt, reply NONE.\n"
    "A loose or thematic association is NOT a match. Never explain.\n\n"
    "Keys: sunset, cats, dog\n\n"
    "Examples:\n"
    "atardecer -> sunset\n"
    "gato -> cat\n"
    "perro -> dog\n"
    "hola -> NONE\n"
    "monta\xC3\xB1"
    "a bonita -> NONE");

TEST_F(TagCandidates, WithoutALikeWordTheModelIsAskedForATranslationAmongUsedTags)
{
    // The reply is trimmed and compared without regard to case, so "Sunset" with a line break
    // still matches the key "sunset". A translation has no measured score and is given 1.0.
    model->answerOtherwise(Answer::text(QStringLiteral("Sunset\n")));
    const auto found = candidate(QStringLiteral("atardecer"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag.id, sunset);
    EXPECT_EQ(found->similarity, 1.0);
    EXPECT_EQ(found->reason, Reason::translation);

    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_EQ(model->requests().at(0).instructions, translationInstructions);
    EXPECT_EQ(model->requests().at(0).prompt, QStringLiteral("atardecer"));
}

TEST_F(TagCandidates, OnlyWordsOfFourCharactersOrMoreAreOfferedToTheModel)
{
    model->answerOtherwise(Answer::text(QStringLiteral("dog")));
    // Three characters are enough to be compared with the tags but not to be sent to the model, so
    // the scripted "dog" must not come back.
    EXPECT_EQ(candidate(QStringLiteral("xyz")), std::nullopt);
    EXPECT_TRUE(model->requests().isEmpty());
    EXPECT_TRUE(candidate(QStringLiteral("wxyz")));
    EXPECT_EQ(model->requests().size(), 1);
}

TEST_F(TagCandidates, RepliesOtherThanAnOfferedKeyGiveNone)
{
    // The list is passed in directly, with "Dog" capitalised to show that the result carries the
    // key as listed, not as replied. "cats" is left out: it exists in the catalogue, but a reply
    // naming it must be refused because it was not offered.
    const QList<TagSuggestion> used{
        suggestion(sunset, QStringLiteral("sunset"), QStringLiteral("Sonnenuntergang")),
        suggestion(dog, QStringLiteral("Dog"), QStringLiteral("Hund")),
    };
    const struct {
        const char* reply;
        std::optional<QString> key;
    } cases[] = {
        {"sunset", QStringLiteral("sunset")},
        {"  DOG\n", QStringLiteral("Dog")},
        {"NONE", std::nullopt},
        {"none", std::nullopt},
        {" None \n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"none.", std::nullopt},
        {"sunset.", std::nullopt},
        {"sunset, dog", std::nullopt},
        {"The key is sunset", std::nullopt},
        {"cats", std::nullopt},
    };
    const TagSimilarity similarity(TagRepository(catalogue.database), model, embeddings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The whole reply has to be one key. Extra punctuation, a second key or a surrounding
        // sentence makes it unusable, even though an offered key occurs in it.
        model->answerOtherwise(Answer::text(QString::fromUtf8(c.reply)));
        const auto found = blockingWait(similarity.translationCandidate(QStringLiteral("perro"), used));
        EXPECT_EQ(found ? std::optional<QString>(found->tag.canonicalKey) : std::nullopt, c.key);
        if (found) {
            EXPECT_EQ(found->similarity, 1.0);
            EXPECT_EQ(found->reason, Reason::translation);
        }
    }
}

TEST_F(TagCandidates, AtMostTheSixtyMostUsedTagsAreOffered)
{
    QList<TagSuggestion> used;
    QStringList offered;
    // Makes key0 to key60, one more than the limit; the first sixty, up to key59, are the ones
    // expected in the instructions.
    for (int i = 0; i < 61; ++i) {
        const QString key = QStringLiteral("key%1").arg(i);
        used.append(suggestion(QUuid::createUuid(), key, key));
        if (i < 60)
            offered.append(key);
    }
    const TagSimilarity similarity(TagRepository(catalogue.database), model, embeddings);
    // key60 is in the list passed in but beyond the limit, so replies must be matched against the
    // shortened list. key59, the last one offered, is accepted below.
    model->answerOtherwise(Answer::text(QStringLiteral("key60")));
    EXPECT_EQ(blockingWait(similarity.translationCandidate(QStringLiteral("word"), used)), std::nullopt);
    model->answerOtherwise(Answer::text(QStringLiteral("key59")));
    EXPECT_TRUE(blockingWait(similarity.translationCandidate(QStringLiteral("word"), used)));
    ASSERT_EQ(model->requests().size(), 2);
    // Including the blank line after the keys fixes where the list ends, so a sixty-first key
    // would make this fail.
    EXPECT_TRUE(model->requests().at(0).instructions.contains(QStringLiteral("Keys: ") + offered.join(QStringLiteral(", ")) + QStringLiteral("\n\n")));

    // The unused tag of the catalogue is never offered.
    model->answerOtherwise(Answer::text(QStringLiteral("lighthouse")));
    EXPECT_EQ(candidate(QStringLiteral("faro!")), std::nullopt);
    EXPECT_FALSE(model->requests().last().instructions.contains(QStringLiteral("lighthouse")));
}

TEST_F(TagCandidates, NothingIsAskedWhenTheModelIsUnavailableAndFailuresGiveNone)
{
    model->answerOtherwise(Answer::text(QStringLiteral("sunset")));
    model->setAvailable(false);
    EXPECT_EQ(candidate(QStringLiteral("atardecer")), std::nullopt);
    EXPECT_TRUE(model->requests().isEmpty());
    // A model that reports itself unavailable and a null pointer are treated alike, and null
    // embeddings are accepted too; the lookup then gives no candidate instead of failing.
    for (const std::shared_ptr<LanguageModel>& none : {std::shared_ptr<LanguageModel>(std::make_shared<UnavailableLanguageModel>()),
                                                       std::shared_ptr<LanguageModel>()}) {
        EXPECT_EQ(blockingWait(TagSimilarity(TagRepository(catalogue.database), none, nullptr).candidate(QStringLiteral("atardecer"))),
                  std::nullopt);
    }

    // With the model available again, the empty tag list is the one reason left for not asking it.
    model->setAvailable(true);
    EXPECT_EQ(blockingWait(TagSimilarity(TagRepository(catalogue.database), model, nullptr).translationCandidate(QStringLiteral("atardecer"), {})),
              std::nullopt);
    EXPECT_TRUE(model->requests().isEmpty());

    model->answerOtherwise(Answer::failing(QStringLiteral("The model is busy.")));
    // The capture has to exist before the lookup that logs. A failed request must not reach the
    // caller as an exception: it ends as no candidate plus exactly this one message.
    log::LogCapture capture;
    EXPECT_EQ(candidate(QStringLiteral("atardecer")), std::nullopt);
    EXPECT_EQ(capture.messages(QStringLiteral("ai-search")), QStringList{QStringLiteral("Tag translation request failed: The model is busy.")});
}

// Whitespace starts a new word and is kept as it was, tabs and line breaks included; a hyphen does
// not, so "b-roll" becomes "B-roll". Letters outside ASCII are capitalised too.
TEST(TextRulesCapitals, EachWordStartsUpperCaseAndGoesOnLowerCase)
{
    EXPECT_EQ(TextRules::capitalisedWords(QStringLiteral("sonnen UNTERGANG")), QStringLiteral("Sonnen Untergang"));
    EXPECT_EQ(TextRules::capitalisedWords(QStringLiteral("\u00E4rger\tim\nb\u00FCro")), QStringLiteral("\u00C4rger\tIm\nB\u00FCro"));
    EXPECT_EQ(TextRules::capitalisedWords(QStringLiteral("b-roll")), QStringLiteral("B-roll"));
    EXPECT_EQ(TextRules::capitalisedWords(QString()), QString());
}

} // namespace
} // namespace vt

/*
 * Checks how a search phrase becomes tag suggestions and how search terms become a collection
 * title, with a scripted model in place of a real one. Each test scripts a reply, waits for the
 * coroutine's result, and then compares that result with the requests the model recorded and the
 * lines logged under ai-search. Both services turn an unavailable model, a null model and a failed
 * request into an empty result instead of an exception. The tests therefore also look at the
 * requests and the log to tell these cases apart.
 */
#include "tags/AISearchTranslator.h"
#include "tags/CollectionTitleGenerator.h"

#include "LanguageModelFixture.h"

#include "platform/LogCapture.h"
#include "support/ScriptedBackends.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using Answer = ScriptedLanguageModel::Answer;

// Compared for equality, with the offered keys appended, so a change to the translator's wording
// has to be repeated here.
const QString translatorInstructions = QStringLiteral(
    "You translate a phrase describing video footage into tag keys. The phrase may\n"
    "be in any language; the keys are English.\n\n"
    "Reply with nothing but a comma-separated list of keys taken verbatim from the\n"
    "list below. Never invent a key. If nothing fits, reply with an empty line.\n\n"
    "Each key is followed by its meaning in parentheses to help you match across\n"
    "languages:\n");

// The tags are added so that use count, last use and key order disagree where it matters: sunset
// (5 uses) leads, Harbour and beach tie at 3 and are split by their last use, and coffee has none.
class SearchTranslation : public ::testing::Test {
protected:
    void SetUp() override
    {
        sunset = catalogue.addTag(QStringLiteral("sunset"), 5, test::TagCatalogue::at(3));
        // The sunset tag has a German and an English name, so the expected instructions show that
        // the name follows the locale. Harbour has no name and is shown by its key.
        catalogue.name(sunset, QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
        catalogue.name(sunset, QStringLiteral("en"), QStringLiteral("Sunset"));
        const QUuid beach = catalogue.addTag(QStringLiteral("beach"), 3, test::TagCatalogue::at(1));
        catalogue.name(beach, QStringLiteral("de"), QStringLiteral("Strand"));
        // Equal use: the more recent one is offered first.
        catalogue.addTag(QStringLiteral("Harbour"), 3, test::TagCatalogue::at(2));
        // Never used, so it must not appear among the offered keys.
        catalogue.addTag(QStringLiteral("coffee"), 0);
    }

    // Builds a new translator for each call over the same catalogue and model, so a test can
    // change either between two calls.
    QList<TagSuggestion> translate(const QString& description)
    {
        return blockingWait(AISearchTranslator(TagRepository(catalogue.database), model).translate(description));
    }

    // Declared before the catalogue, so German is the default locale before the catalogue is built
    // and until after it is gone.
    test::DefaultLocale german{QLocale(QLocale::German, QLocale::Germany)};
    test::TagCatalogue catalogue;
    QUuid sunset;
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
};

TEST_F(SearchTranslation, OffersTheUsedTagsMostUsedFirstWithTheFixedInstructionsAndTheUnchangedPrompt)
{
    model->answerOtherwise(Answer::text(QStringLiteral("sunset")));
    // The outer spaces and the line break are there to show that the prompt reaches the model
    // untrimmed.
    const QString description = QStringLiteral("  etwas Ruhiges am Meer, abends\n");

    EXPECT_EQ(test::keysOf(translate(description)), QStringList{QStringLiteral("sunset")});

    // An assertion that stops the test, because the lines below read the first request by index.
    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_EQ(model->requests().at(0).instructions,
              translatorInstructions + QStringLiteral("sunset (Sonnenuntergang), Harbour (Harbour), beach (Strand)"));
    EXPECT_EQ(model->requests().at(0).prompt, description);
}

TEST_F(SearchTranslation, RepliesMapOntoOfferedKeysInOfferedOrderEachOnce)
{
    // The logged line counts the names that are not blank, repeats included, and then the distinct
    // tags they matched. "Beach, SUNSET ,, harbour" has four parts, one of them blank, so 3 names
    // onto 3 tags, returned in offered order whatever the reply's order and case. "beach,beach ,
    // BEACH" gives 3 names onto 1 tag.
    const struct {
        const char* reply;
        QStringList keys;
        const char* logged;
    } cases[] = {
        {"Beach, SUNSET ,, harbour", {"sunset", "Harbour", "beach"}, "AI search mapped 3 names onto 3 tags"},
        {"beach, sunset, lighthouse", {"sunset", "beach"}, "AI search mapped 3 names onto 2 tags"},
        {"beach,beach , BEACH", {"beach"}, "AI search mapped 3 names onto 1 tags"},
        // Display names are not keys.
        {"Strand, Sonnenuntergang", {}, "AI search mapped 2 names onto 0 tags"},
        {"\n", {}, "AI search mapped 0 names onto 0 tags"},
        {"", {}, "AI search mapped 0 names onto 0 tags"},
        {" , ,\t,", {}, "AI search mapped 0 names onto 0 tags"},
        // Not comma-separated: one name that is no key.
        {"sunset\nbeach", {}, "AI search mapped 1 names onto 0 tags"},
        {"Keys: sunset.", {}, "AI search mapped 1 names onto 0 tags"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        model->answerOtherwise(Answer::text(QString::fromUtf8(c.reply)));
        // A new capture for each case, so the list compared below holds the line of this case
        // alone.
        log::LogCapture capture;
        EXPECT_EQ(test::keysOf(translate(QStringLiteral("Abendstimmung am Hafen"))), c.keys);
        EXPECT_EQ(capture.messages(QStringLiteral("ai-search")), QStringList{QString::fromUtf8(c.logged)});
    }
}

TEST_F(SearchTranslation, GivesNothingWithoutAskingWhenTheModelIsUnavailableOrNoTagIsUsed)
{
    // This reply would match a tag, so an empty result can't be put down to the model's answer.
    model->answerOtherwise(Answer::text(QStringLiteral("sunset")));
    model->setAvailable(false);
    log::LogCapture capture;
    EXPECT_TRUE(translate(QStringLiteral("sunset")).isEmpty());
    EXPECT_TRUE(model->requests().isEmpty());
    EXPECT_TRUE(capture.messages(QStringLiteral("ai-search")).isEmpty());

    // The shipped model is the unavailable one.
    EXPECT_TRUE(blockingWait(AISearchTranslator(TagRepository(catalogue.database), std::make_shared<UnavailableLanguageModel>())
                                 .translate(QStringLiteral("sunset")))
                    .isEmpty());
    // A null model is accepted and treated like an unavailable one.
    EXPECT_TRUE(blockingWait(AISearchTranslator(TagRepository(catalogue.database), nullptr).translate(QStringLiteral("sunset"))).isEmpty());
    EXPECT_TRUE(capture.messages(QStringLiteral("ai-search")).isEmpty());

    // The model is available again, so the missing use counts are the one reason left for not
    // asking.
    model->setAvailable(true);
    catalogue.write([](db::Connection& c) { c.execute(QStringLiteral("UPDATE tag SET usage_count = 0")); });
    EXPECT_TRUE(translate(QStringLiteral("sunset")).isEmpty());
    // The requests are never cleared, so this covers the whole test.
    EXPECT_TRUE(model->requests().isEmpty());
}

TEST_F(SearchTranslation, AFailedRequestIsLoggedAndGivesNothing)
{
    model->answerOtherwise(Answer::failing(QStringLiteral("The model is busy.")));
    log::LogCapture capture;
    EXPECT_TRUE(translate(QStringLiteral("sunset")).isEmpty());
    // The description given to the scripted failure comes back at the end of the logged line.
    EXPECT_EQ(capture.messages(QStringLiteral("ai-search")), QStringList{QStringLiteral("AI search unavailable: The model is busy.")});
}

TEST_F(SearchTranslation, AFailedReadGivesNothingWithoutAskingAndIsLoggedAsAnError)
{
    model->answerOtherwise(Answer::text(QStringLiteral("sunset")));
    // From here on the tags can't be read, while the model would still answer; the empty request
    // list below shows that the read comes first.
    test::breakTagReads(catalogue);
    log::LogCapture capture;
    EXPECT_TRUE(translate(QStringLiteral("sunset")).isEmpty());
    EXPECT_TRUE(model->requests().isEmpty());
    const auto lines = capture.lines();
    ASSERT_EQ(capture.messages(QStringLiteral("ai-search")).size(), 1);
    // Just the beginning is compared, which leaves the wording of the cause open.
    EXPECT_TRUE(capture.messages(QStringLiteral("ai-search")).at(0).startsWith(QStringLiteral("AI search could not read the tags in use: ")));
    // The type is checked for ai-search lines alone; lines of other categories may have any type.
    for (const auto& line : lines) {
        if (line.category.endsWith(QStringLiteral(".ai-search"))) {
            EXPECT_EQ(line.type, QtCriticalMsg);
        }
    }
}

// Collection titles

const QString titleInstructionsGerman = QStringLiteral(
    "You name a saved search of video footage. Given the search terms, reply with a\n"
    "short, natural title in German: two to four words, no quotation marks,\n"
    "no trailing punctuation, capitalised like a title. Reply with the title only.\n\n"
    "Examples:\n"
    "aerial portugal -drone -> Portugal Aerials\n"
    "coffee morning calm -> Calm Coffee Mornings\n"
    "b-roll sommer 2025 -> B-Roll Sommer 2025");

// Needs no catalogue, since a title is made from the search text and the model alone.
class CollectionTitles : public ::testing::Test {
protected:
    std::optional<QString> suggest(const QString& text) { return blockingWait(CollectionTitleGenerator(model).suggestTitle(text)); }

    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
};

TEST_F(CollectionTitles, AsksWithTheUserLanguageNamedInEnglishAndTheTrimmedText)
{
    // Austria instead of Germany: the instructions must still say "German", so the territory plays
    // no part.
    test::DefaultLocale german{QLocale(QLocale::German, QLocale::Austria)};
    model->answerOtherwise(Answer::text(QStringLiteral("Ruhige Kaffeemorgen")));

    EXPECT_EQ(suggest(QStringLiteral("  kaffee morgen ruhig\n")), QStringLiteral("Ruhige Kaffeemorgen"));
    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_EQ(model->requests().at(0).instructions, titleInstructionsGerman);
    // Unlike the translator's prompt, this one loses its outer white space.
    EXPECT_EQ(model->requests().at(0).prompt, QStringLiteral("kaffee morgen ruhig"));
}

TEST_F(CollectionTitles, LanguageNamesFallBackToEnglish)
{
    // An unknown code such as "zz" and an empty code both give English.
    const struct {
        const char* code;
        const char* name;
    } cases[] = {{"de", "German"}, {"en", "English"}, {"fr", "French"}, {"ja", "Japanese"}, {"zz", "English"}, {"", "English"}};
    for (const auto& c : cases)
        EXPECT_EQ(CollectionTitleGenerator::englishLanguageName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name)) << c.code;

    test::DefaultLocale plain{QLocale::c()};
    model->answerOtherwise(Answer::text(QStringLiteral("Harbour Nights")));
    // The title itself is ignored here; the test looks at the instructions that were sent.
    suggest(QStringLiteral("harbour night"));
    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_TRUE(model->requests().at(0).instructions.contains(QStringLiteral("short, natural title in English: two")));
}

TEST_F(CollectionTitles, RepliesAreTrimmedAndCheckedForLengthAndWords)
{
    // Three groups of ten letters with a space after each, then seven letters: 33 + 7 = 40. These
    // are four words, so the length limit alone decides for this text and for the one a letter
    // longer.
    const QString forty = QStringLiteral("Abcdefghij Abcdefghij Abcdefghij Abcdefg");
    ASSERT_EQ(forty.size(), 40);
    // Quotes, white space and punctuation go at the ends but stay inside, as the comma and the
    // double spaces show. Six words pass and seven fail, although the seven have just 33
    // characters. The accented case has an "e" with a separate combining accent: 5 characters in 6
    // units, plus 35 letters, makes 40 characters in 41 units, which still passes.
    const struct {
        QString reply;
        std::optional<QString> title;
    } cases[] = {
        {QStringLiteral("\"Calm Coffee Mornings.\""), QStringLiteral("Calm Coffee Mornings")},
        {QStringLiteral(" 'Sommer, 2025',\n\t"), QStringLiteral("Sommer, 2025")},
        {QStringLiteral("B-Roll  Sommer   2025"), QStringLiteral("B-Roll  Sommer   2025")},
        {QStringLiteral("One Two Three Four Five Six"), QStringLiteral("One Two Three Four Five Six")},
        {QStringLiteral("One Two Three Four Five Six Seven"), std::nullopt},
        {forty, forty},
        {forty + QStringLiteral("h"), std::nullopt},
        // Forty user-perceived characters, though more UTF-16 units.
        {QStringLiteral("Caf\u0065\u0301 ") + QString(35, QLatin1Char('x')), QStringLiteral("Caf\u0065\u0301 ") + QString(35, QLatin1Char('x'))},
        {QStringLiteral("\"\"..,"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("\n"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        // Replaces the fallback of the case before, so each suggestion sees its own reply.
        model->answerOtherwise(Answer::text(c.reply));
        EXPECT_EQ(suggest(QStringLiteral("calm coffee")), c.title);
    }
}

TEST_F(CollectionTitles, GivesNoneWithoutAskingForBlankTextOrAnUnavailableModel)
{
    // A valid title, so each missing result below comes from not asking and not from a rejected
    // reply.
    model->answerOtherwise(Answer::text(QStringLiteral("Title")));
    // Nothing is left of this text once it is trimmed, so the available model is not asked.
    EXPECT_EQ(suggest(QStringLiteral(" \n\t")), std::nullopt);
    model->setAvailable(false);
    EXPECT_EQ(suggest(QStringLiteral("coffee")), std::nullopt);
    EXPECT_TRUE(model->requests().isEmpty());
    EXPECT_EQ(blockingWait(CollectionTitleGenerator(std::make_shared<UnavailableLanguageModel>()).suggestTitle(QStringLiteral("coffee"))),
              std::nullopt);
    EXPECT_EQ(blockingWait(CollectionTitleGenerator(nullptr).suggestTitle(QStringLiteral("coffee"))), std::nullopt);
}

TEST_F(CollectionTitles, AFailedRequestGivesNone)
{
    model->answerOtherwise(Answer::failing(QStringLiteral("The model is busy.")));
    log::LogCapture capture;
    EXPECT_EQ(suggest(QStringLiteral("coffee")), std::nullopt);
    // The request did reach the model, which sets this case apart from the unavailable one that
    // gives the same result.
    EXPECT_EQ(model->requests().size(), 1);
    EXPECT_EQ(capture.messages(QStringLiteral("ai-search")), QStringList{QStringLiteral("Collection title request failed: The model is busy.")});
}

} // namespace
} // namespace vt

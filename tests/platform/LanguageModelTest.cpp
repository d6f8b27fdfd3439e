/*
 * Checks the layer between the application and its language model, word embeddings and image
 * classifier. The shipped implementations report that they are unavailable, while scripted ones
 * answer from tables filled by the test. askLanguageModel() turns a request into a reply or a
 * LanguageModelError, and a time limit counts as such an error. blockingWait() lets these plain
 * test functions wait for the result.
 */
#include "platform/Coro.h"
#include "platform/ImageClassifier.h"
#include "platform/LanguageModel.h"
#include "platform/WordEmbeddings.h"
#include "support/ScriptedBackends.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vt {
namespace {

TEST(LanguageModelLayer, TheShippedModelAndEmbeddingsOfferNothing)
{
    const auto model = std::make_shared<UnavailableLanguageModel>();
    EXPECT_FALSE(model->isAvailable());
    // Calling the model without looking at isAvailable() first ends in an error, not in an empty
    // reply that could pass for an answer.
    EXPECT_THROW(blockingWait(model->respond(QStringLiteral("Keys: cat"), QStringLiteral("gato"))), LanguageModelError);
    const UnavailableWordEmbeddings embeddings;
    EXPECT_EQ(embeddings.forLanguage(QStringLiteral("de")), nullptr);
    EXPECT_EQ(embeddings.forLanguage(QStringLiteral("en")), nullptr);
}

TEST(LanguageModelLayer, AskingGivesTheReplyOfOneSessionWithTheInstructionsAndPrompt)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(QStringLiteral("gato"), ScriptedLanguageModel::Answer::text(QStringLiteral("cat")));
    model->answerOtherwise(ScriptedLanguageModel::Answer::text(QStringLiteral("NONE")));

    EXPECT_EQ(blockingWait(askLanguageModel(model, QStringLiteral("Keys: cat"), QStringLiteral("gato"))), QStringLiteral("cat"));
    EXPECT_EQ(blockingWait(askLanguageModel(model, QStringLiteral("Keys: dog"), QStringLiteral("hola"))), QStringLiteral("NONE"));
    // Instructions and prompt are recorded in pairs, so this shows that they were not swapped and
    // that one question led to one request.
    const QList<ScriptedLanguageModel::Request> expected{{QStringLiteral("Keys: cat"), QStringLiteral("gato")},
                                                         {QStringLiteral("Keys: dog"), QStringLiteral("hola")}};
    EXPECT_EQ(model->requests(), expected);
}

TEST(LanguageModelLayer, FailuresAndTheUnavailableModelThrowTheirDescription)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answer(QStringLiteral("x"), ScriptedLanguageModel::Answer::failing(QStringLiteral("The model is busy.")));
    // Caught by hand because EXPECT_THROW would not let the description be compared.
    try {
        blockingWait(askLanguageModel(model, QString(), QStringLiteral("x")));
        ADD_FAILURE() << "no failure";
    } catch (const LanguageModelError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("The model is busy."));
    }
    // A prompt the table does not name fails rather than replying something.
    EXPECT_THROW(blockingWait(askLanguageModel(model, QString(), QStringLiteral("y"))), LanguageModelError);
    EXPECT_THROW(blockingWait(askLanguageModel(std::make_shared<UnavailableLanguageModel>(), QString(), QStringLiteral("x"))),
                 LanguageModelError);
}

TEST(LanguageModelLayer, AReplyPastTheTimeLimitIsAFailureAndIsDroppedWhenItComes)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    // The reply comes long after the limit, so a loaded machine cannot make it look timely.
    model->answer(QStringLiteral("slow"), ScriptedLanguageModel::Answer::text(QStringLiteral("late"), 1500ms));
    // Twenty milliseconds against the 2 s limit used below: a reply in time must still get through
    // after another request has failed.
    model->answer(QStringLiteral("quick"), ScriptedLanguageModel::Answer::text(QStringLiteral("soon"), 20ms));

    QElapsedTimer clock;
    clock.start();
    try {
        blockingWait(askLanguageModel(model, QString(), QStringLiteral("slow"), 50ms));
        ADD_FAILURE() << "no failure";
    } catch (const LanguageModelError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("did not answer"))) << error.what();
    }
    // Failed at the limit, before the reply came.
    EXPECT_LT(clock.elapsed(), 1500);

    EXPECT_EQ(blockingWait(askLanguageModel(model, QString(), QStringLiteral("quick"), 2000ms)), QStringLiteral("soon"));

    // Let the late reply arrive: it must find its request settled and do nothing.
    QEventLoop loop;
    // Runs events until about 1600 ms after the clock started, 100 ms past the slow reply's delay.
    // If 80 ms have gone by, the loop runs for another 1520 ms.
    QTimer::singleShot(1600ms - std::chrono::milliseconds(clock.elapsed()), &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(WordEmbeddingLayer, ScriptedDistancesComeFromTheTableAndNeedBothWords)
{
    ScriptedWordEmbeddings embeddings;
    const auto german = embeddings.add(QStringLiteral("de"));
    // Setting a distance also makes both words known, which is why Hund is found below without
    // being passed to addWords().
    german->setDistance(QStringLiteral("Hund"), QStringLiteral("Katze"), 0.4);
    german->addWords({QStringLiteral("Baum")});

    ASSERT_NE(embeddings.forLanguage(QStringLiteral("de")), nullptr);
    EXPECT_EQ(embeddings.forLanguage(QStringLiteral("en")), nullptr);
    const auto embedding = embeddings.forLanguage(QStringLiteral("de"));
    EXPECT_TRUE(embedding->contains(QStringLiteral("Hund")));
    EXPECT_FALSE(embedding->contains(QStringLiteral("hund")));
    // The pair was set as Hund and Katze, so the distance must not depend on the order of the
    // words.
    EXPECT_EQ(embedding->cosineDistance(QStringLiteral("Katze"), QStringLiteral("Hund")), 0.4);
    EXPECT_EQ(embedding->cosineDistance(QStringLiteral("Hund"), QStringLiteral("Hund")), 0.0);
    // Both words are known but no distance was set for them, which gives 2.0, the largest a cosine
    // distance can be. An unknown word gives no distance at all, so callers can tell the two
    // apart.
    EXPECT_EQ(embedding->cosineDistance(QStringLiteral("Hund"), QStringLiteral("Baum")), 2.0);
    EXPECT_EQ(embedding->cosineDistance(QStringLiteral("Hund"), QStringLiteral("Maus")), std::nullopt);
}

TEST(ImageClassifierLayer, TheShippedClassifierIsUnavailableAndTheScriptedOneAnswersBySize)
{
    const UnavailableImageClassifier shipped;
    EXPECT_FALSE(shipped.isAvailable());
    EXPECT_THROW(shipped.classify(QImage(4, 4, QImage::Format_RGB32)), ImageClassifierError);

    ScriptedImageClassifier classifier;
    const QList<ImageClassification> beach{{QStringLiteral("beach"), 0.9f}, {QStringLiteral("sky"), 0.4f}};
    // Answers are looked up by image size alone, so the test images need no particular content.
    classifier.answer(QSize(64, 36), beach);
    EXPECT_EQ(classifier.classify(QImage(64, 36, QImage::Format_RGB32)), beach);
    EXPECT_THROW(classifier.classify(QImage(32, 18, QImage::Format_RGB32)), ImageClassifierError);
    // An empty list is a successful answer with nothing recognised, unlike the error the same size
    // gave a moment ago.
    classifier.answerOtherwise({});
    EXPECT_TRUE(classifier.classify(QImage(32, 18, QImage::Format_RGB32)).isEmpty());
    // The 32 by 18 image is listed twice because the refused call is recorded too.
    EXPECT_EQ(classifier.classified(), (QList<QSize>{QSize(64, 36), QSize(32, 18), QSize(32, 18)}));
}

} // namespace
} // namespace vt

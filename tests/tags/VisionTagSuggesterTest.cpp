/*
 * Tests how image labels become tag suggestions, from decoding the mapping file to merging the
 * results of a selection. A clip's thumbnail goes through a loader to a classifier; labels at or
 * above a minimum then pass the mapping, which drops them, leads them to an existing tag or makes
 * them a new name, translated by a language model when the user's language is not English. The
 * fixture scripts loader, classifier and model but looks tags up in a scratch catalogue. A failing
 * lookup fails the call for one list of labels, while in a selection it costs only that clip its
 * suggestions.
 */
#include "tags/VisionTagSuggester.h"

#include "LanguageModelFixture.h"

#include "platform/AppFolders.h"
#include "platform/LogCapture.h"
#include "support/ScriptedBackends.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace vt {
namespace {

using Answer = ScriptedLanguageModel::Answer;
using Finding = VisionTagSuggester::Finding;
using Mapping = VisionTagSuggester::Mapping;

// The text logged alike for a file that is missing, cannot be read or does not decode; the tests
// compare the whole message.
const QString mappingFailure = QStringLiteral("vision-tag-mapping.json missing or unreadable");

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Reduces suggestions to their labels, in order, so a test can compare choice and sorting without
// spelling out tags and names.
QStringList labelsOf(const QList<VisionSuggestion>& suggestions)
{
    QStringList labels;
    for (const auto& suggestion : suggestions)
        labels.append(suggestion.label);
    return labels;
}

/// Every suggestion names an existing tag or a new name, never both, never neither.
void expectWellFormed(const QList<VisionSuggestion>& suggestions)
{
    for (const auto& suggestion : suggestions)
        EXPECT_NE(suggestion.existingTag.has_value(), suggestion.newTagName.has_value()) << suggestion.label.toStdString();
}

/// Thumbnails held in memory, handed out by a loader that notes on which thread it ran.
class ScriptedThumbnails {
public:
    // Images may be added after a loader was handed out, since both use the same state. A null
    // `QImage` is stored as such and comes back as a found image, which is a different case from
    // an unknown clip.
    void store(const QUuid& id, const QImage& image)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->images.insert(id, image);
    }
    /// The threads the loader ran on, one per call.
    QList<QThread*> loadingThreads() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->threads;
    }
    // The returned function owns a share of the state, so it stays usable on a worker thread even
    // after this object is gone. It notes the thread before looking up the clip, so a call for an
    // unknown clip is counted too.
    VisionTagSuggester::ThumbnailLoader loader() const
    {
        return [state = m_state](const QUuid& id) -> std::optional<QImage> {
            QMutexLocker lock(&state->mutex);
            state->threads.append(QThread::currentThread());
            const auto found = state->images.constFind(id);
            if (found == state->images.constEnd())
                return std::nullopt;
            // The image is copied into the result while the lock is still held.
            return *found;
        };
    }

private:
    // `mutex` guards both containers: the test's thread stores and inspects while loader calls may
    // run on other threads.
    struct State {
        QMutex mutex;
        QHash<QUuid, QImage> images;
        QList<QThread*> threads;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

/// A scratch catalogue, scripted thumbnails, a scripted classifier and a scripted model,
/// and a mapping the tests adjust.
class VisionSuggestions : public ::testing::Test {
protected:
    // `sky` gets names in two languages, `dog` only an English name and an alias, so a German test
    // can see both a translated tag and the fallback.
    void SetUp() override
    {
        sky = catalogue.addTag(QStringLiteral("sky"), 3);
        catalogue.name(sky, QStringLiteral("en"), QStringLiteral("Sky"));
        catalogue.name(sky, QStringLiteral("de"), QStringLiteral("Himmel"));
        dog = catalogue.addTag(QStringLiteral("dog"), 1);
        catalogue.name(dog, QStringLiteral("en"), QStringLiteral("Dog"));
        catalogue.alias(dog, QStringLiteral("en"), QStringLiteral("puppy"));

        rules.minimumConfidence = 0.5;
        rules.ignore = {QStringLiteral("structure"), QStringLiteral("canine")};
        // Entries overlap so that precedence shows: `canine` is in all three lists, and `fountain`
        // is both mapped and a candidate. `Sky` and `sky` differ only in case, `puppy` is an alias
        // rather than a tag key, and no tag exists for `golden_hour`, so that one ends as a new
        // name.
        rules.map = {
            {QStringLiteral("sky"), QStringLiteral("sky")},
            {QStringLiteral("blue_sky"), QStringLiteral("sky")},
            {QStringLiteral("Sky_Caps"), QStringLiteral("Sky")},
            {QStringLiteral("canine"), QStringLiteral("dog")},
            {QStringLiteral("puppy"), QStringLiteral("puppy")},
            {QStringLiteral("dusk"), QStringLiteral("golden_hour")},
            {QStringLiteral("sunset_sunrise"), QStringLiteral("golden_hour")},
            {QStringLiteral("fountain"), QStringLiteral("sky")},
        };
        rules.newTagCandidates.labels = {QStringLiteral("fountain"), QStringLiteral("golden_hour"), QStringLiteral("kite"),
                                         QStringLiteral("canine")};
    }

    // Reads the fixture's members at the time of the call, so a test that swaps `model` must do so
    // before calling this.
    VisionTagSuggester suggester() const { return VisionTagSuggester(TagRepository(catalogue.database), thumbnails.loader(), classifier, model); }

    // Feeds labels straight to `suggestions()`, without thumbnail or classifier, and checks each
    // result for having exactly one of tag and new name. The default limit of 8 equals the number
    // a single clip may give in a selection.
    QList<VisionSuggestion> suggest(const QList<Finding>& findings, qsizetype limit = 8) const
    {
        auto result = blockingWait(suggester().suggestions(findings, rules, limit));
        expectWellFormed(result);
        return result;
    }

    /// A clip whose stored thumbnail has `size`, which the scripted classifier tells apart.
    QUuid clipWithThumbnail(const QSize& size)
    {
        const QUuid clip = catalogue.addClip();
        QImage image(size, QImage::Format_RGB32);
        // The constructor leaves the pixels uninitialised, so they are filled before the image is
        // handed on.
        image.fill(Qt::darkCyan);
        thumbnails.store(clip, image);
        return clip;
    }

    // Gives the expected tag as the catalogue presents it in the language current at the call, so
    // a test must set its locale first. The tag has to exist, because the result is dereferenced.
    TagSuggestion tag(const QUuid& id) const
    {
        const QString language = TagRepository::currentLanguageCode();
        return *catalogue.read([&](db::Connection& c) { return TagRepository::tag(c, language, id); });
    }

    // Mutable because the const helpers read through it.
    mutable test::TagCatalogue catalogue;
    ScriptedThumbnails thumbnails;
    std::shared_ptr<ScriptedImageClassifier> classifier = std::make_shared<ScriptedImageClassifier>();
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
    // English holds for each test unless the test declares its own `DefaultLocale`, which is
    // destroyed before this one.
    test::DefaultLocale english{QLocale(QLocale::English, QLocale::UnitedStates)};
    Mapping rules;
    QUuid sky, dog;
};

// ---- the mapping file ----

TEST(VisionTagMapping, DecodesTheFiveKeysAndRefusesAnyMissingOrMistyped)
{
    // `structure` is listed twice and collapses in the set; the unknown keys `more` and `comment`
    // do no harm.
    const QByteArray valid = R"({"minimumConfidence": 0.4, "ignore": ["structure", "structure", "text"],
        "map": {"canine": "dog", "blue_sky": "sky"}, "newTagCandidates": {"labels": ["kite"], "more": 1}, "comment": "x"})";
    const auto mapping = VisionTagSuggester::decodeMapping(valid);
    ASSERT_TRUE(mapping);
    EXPECT_DOUBLE_EQ(mapping->minimumConfidence, 0.4);
    EXPECT_EQ(mapping->ignore, (QSet<QString>{QStringLiteral("structure"), QStringLiteral("text")}));
    EXPECT_EQ(mapping->map, (QHash<QString, QString>{{QStringLiteral("canine"), QStringLiteral("dog")}, {QStringLiteral("blue_sky"), QStringLiteral("sky")}}));
    EXPECT_EQ(mapping->newTagCandidates.labels, QSet<QString>{QStringLiteral("kite")});

    // A whole number is a number too, and empty collections are collections.
    EXPECT_TRUE(VisionTagSuggester::decodeMapping(R"({"minimumConfidence": 1, "ignore": [], "map": {}, "newTagCandidates": {"labels": []}})"));

    // The first five each lack one required key, the next nine have a value or a single element of
    // the wrong type, and the last three are not a valid JSON object at all. One bad element, such
    // as the 3 in `["a", 3]`, refuses the whole mapping instead of being skipped.
    const char* refused[] = {
        R"({"ignore": [], "map": {}, "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "map": {}, "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "ignore": [], "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "ignore": [], "map": {}})",
        R"({"minimumConfidence": 0.4, "ignore": [], "map": {}, "newTagCandidates": {}})",
        R"({"minimumConfidence": "0.4", "ignore": [], "map": {}, "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": null, "ignore": [], "map": {}, "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "ignore": ["a", 3], "map": {}, "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "ignore": {}, "map": {}, "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "ignore": [], "map": {"a": 1}, "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "ignore": [], "map": [], "newTagCandidates": {"labels": []}})",
        R"({"minimumConfidence": 0.4, "ignore": [], "map": {}, "newTagCandidates": ["kite"]})",
        R"({"minimumConfidence": 0.4, "ignore": [], "map": {}, "newTagCandidates": {"labels": "kite"}})",
        R"({"minimumConfidence": 0.4, "ignore": [], "map": {}, "newTagCandidates": {"labels": [null]}})",
        R"([{"minimumConfidence": 0.4}])",
        R"({"minimumConfidence": 0.4, "ignore": [], )",
        "",
    };
    for (const char* json : refused)
        EXPECT_FALSE(VisionTagSuggester::decodeMapping(QByteArray(json))) << json;
}

TEST(VisionTagMapping, AFileThatCannotBeUsedIsLoggedAndGivesNoMapping)
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("good.json"));
    const QString bad = folder.filePath(QStringLiteral("bad.json"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    goodFile.write(R"({"minimumConfidence": 0.3, "ignore": [], "map": {}, "newTagCandidates": {"labels": ["kite"]}})");
    // Closing writes out what `QFile` still buffers; the loader opens the file by its path and
    // could otherwise find it incomplete.
    goodFile.close();
    QFile badFile(bad);
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    badFile.write(R"({"minimumConfidence": 0.3, "ignore": [], "map": {}})");
    badFile.close();

    log::LogCapture capture;
    EXPECT_TRUE(VisionTagSuggester::loadMapping(good));
    EXPECT_TRUE(capture.messages(QStringLiteral("vision-tags")).isEmpty());

    // Three kinds of failure with the same outcome: valid JSON without `newTagCandidates`, a path
    // with no file, and a folder, which cannot be read as a file.
    for (const QString& path : {bad, folder.filePath(QStringLiteral("missing.json")), folder.path()}) {
        // Cleared in each pass so that the counts below belong to one path.
        capture.clear();
        EXPECT_FALSE(VisionTagSuggester::loadMapping(path)) << path.toStdString();
        EXPECT_EQ(capture.messages(QStringLiteral("vision-tags")), QStringList{mappingFailure});
        ASSERT_EQ(capture.lines().size(), 1);
        EXPECT_EQ(capture.lines().at(0).type, QtCriticalMsg);
    }
}

TEST(VisionTagMapping, TheShippedFileMapsOntoBuiltInTags)
{
    const auto& shipped = VisionTagSuggester::mapping();
    ASSERT_TRUE(shipped);
    // Loading again without a path must give the same mapping as the one `mapping()` hands out.
    EXPECT_EQ(VisionTagSuggester::loadMapping(), shipped);
    EXPECT_GT(shipped->minimumConfidence, 0);
    EXPECT_LT(shipped->minimumConfidence, 1);

    QFile vocabularyFile(QDir(platform::resourcesFolder()).filePath(QStringLiteral("tag-vocabulary.json")));
    ASSERT_TRUE(vocabularyFile.open(QIODevice::ReadOnly));
    QSet<QString> keys;
    for (const QJsonValue& entry : QJsonDocument::fromJson(vocabularyFile.readAll()).object().value(QStringLiteral("tags")).toArray())
        keys.insert(entry.toObject().value(QStringLiteral("key")).toString());
    // With an empty set the check of the candidates further down would pass for any label.
    ASSERT_FALSE(keys.isEmpty());

    // Each mapped name must be a key of the vocabulary, or the label would not lead to a built-in
    // tag. The label may be in neither of the other lists: `ignore` is applied first and would
    // make the map entry useless, and the map entry in turn would hide a candidate.
    for (auto it = shipped->map.constBegin(); it != shipped->map.constEnd(); ++it) {
        EXPECT_TRUE(keys.contains(it.value())) << it.key().toStdString() << " -> " << it.value().toStdString();
        EXPECT_FALSE(shipped->ignore.contains(it.key())) << it.key().toStdString();
        EXPECT_FALSE(shipped->newTagCandidates.labels.contains(it.key())) << it.key().toStdString();
    }
    for (const QString& label : shipped->newTagCandidates.labels) {
        EXPECT_FALSE(shipped->ignore.contains(label)) << label.toStdString();
        // A candidate that already is a built-in tag belongs in the map.
        EXPECT_FALSE(keys.contains(Tag::canonicalKeyFor(label))) << label.toStdString();
    }
}

// ---- classification ----

TEST_F(VisionSuggestions, ClassifyKeepsLabelsAtOrAboveTheMinimumInTheClassifiersOrder)
{
    const QUuid clip = clipWithThumbnail(QSize(64, 36));
    classifier->answer(QSize(64, 36),
                       {
                           {QStringLiteral("sky"), 0.75F},
                           {QStringLiteral("dog"), 0.49F},
                           {QStringLiteral("kite"), 0.5F},
                           {QStringLiteral("structure"), 0.9F},
                       });

    // `structure` is returned although the fixture's mapping ignores it: `classify()` is given
    // only the minimum and applies no mapping.
    const auto findings = blockingWait(suggester().classify(clip, 0.5));
    // Exactly the minimum passes; the confidence is the classifier's, widened.
    const QList<Finding> expected{{QStringLiteral("sky"), double(0.75F)}, {QStringLiteral("kite"), 0.5}, {QStringLiteral("structure"), double(0.9F)}};
    EXPECT_EQ(findings, expected);
    // The thumbnail is read off the caller's thread, like the classification.
    ASSERT_EQ(thumbnails.loadingThreads().size(), 1);
    EXPECT_NE(thumbnails.loadingThreads().at(0), QThread::currentThread());

    // The best label has 0.9, so nothing reaches 0.95. This call comes last because its own
    // thumbnail load would add another thread to the list checked above.
    EXPECT_TRUE(blockingWait(suggester().classify(clip, 0.95)).isEmpty());
}

TEST_F(VisionSuggestions, ClassifyFindsNothingWithoutAThumbnailOrAClassifierAndNeverFails)
{
    const QUuid withoutThumbnail = catalogue.addClip();
    const QUuid nullImage = catalogue.addClip();
    // The loader finds this image, unlike that of the clip before, yet a null image must count as
    // no thumbnail.
    thumbnails.store(nullImage, QImage());
    const QUuid clip = clipWithThumbnail(QSize(64, 36));
    classifier->answerOtherwise({{QStringLiteral("sky"), 0.9F}});

    log::LogCapture capture;
    EXPECT_TRUE(blockingWait(suggester().classify(withoutThumbnail, 0.1)).isEmpty());
    EXPECT_TRUE(blockingWait(suggester().classify(nullImage, 0.1)).isEmpty());
    // Without a loader no thumbnail is read.
    VisionTagSuggester blind = suggester();
    blind.thumbnails = nullptr;
    EXPECT_TRUE(blockingWait(blind.classify(clip, 0.1)).isEmpty());
    // None of the three calls above got as far as the classifier, so a missing thumbnail is
    // handled before it and is not logged as a failure.
    EXPECT_TRUE(classifier->classified().isEmpty());
    EXPECT_TRUE(capture.messages(QStringLiteral("vision-tags")).isEmpty());

    // The shipped classifier reports itself unavailable: no labels, nothing logged.
    VisionTagSuggester shipped = suggester();
    shipped.classifier = std::make_shared<UnavailableImageClassifier>();
    EXPECT_TRUE(blockingWait(shipped.classify(clip, 0.1)).isEmpty());
    EXPECT_TRUE(capture.messages(QStringLiteral("vision-tags")).isEmpty());

    // A classifier that fails on the image gives no labels; the failure is logged.
    auto failing = std::make_shared<ScriptedImageClassifier>();
    // No answer is scripted for any size, which makes this classifier fail.
    shipped.classifier = failing;
    EXPECT_TRUE(blockingWait(shipped.classify(clip, 0.1)).isEmpty());
    // The one request shows that the failure came from classifying, not from a missing thumbnail.
    // The capture has run since the first call, so a single message also means that the earlier
    // cases logged nothing.
    EXPECT_EQ(failing->classified().size(), 1);
    ASSERT_EQ(capture.messages(QStringLiteral("vision-tags")).size(), 1);
    EXPECT_TRUE(capture.messages(QStringLiteral("vision-tags")).at(0).startsWith(QStringLiteral("Image classification failed for ")));
}

// ---- one clip's labels into suggestions ----

TEST_F(VisionSuggestions, IgnoreComesBeforeMapAndMapBeforeCandidates)
{
    const auto result = suggest({
        {QStringLiteral("canine"), 0.9},   // ignored although mapped and a candidate
        {QStringLiteral("unknown"), 0.85}, // neither mapped nor a candidate
        {QStringLiteral("fountain"), 0.8}, // mapped onto "sky" although a candidate
        {QStringLiteral("kite"), 0.7},     // a candidate under its own name
        {QStringLiteral("puppy"), 0.6},    // mapped onto an alias of dog
    });
    EXPECT_EQ(labelsOf(result), (QStringList{QStringLiteral("fountain"), QStringLiteral("kite"), QStringLiteral("puppy")}));
    EXPECT_EQ(result.at(0), (VisionSuggestion{QStringLiteral("fountain"), 0.8, tag(sky), std::nullopt}));
    EXPECT_EQ(result.at(1), (VisionSuggestion{QStringLiteral("kite"), 0.7, std::nullopt, QStringLiteral("Kite")}));
    EXPECT_EQ(result.at(2), (VisionSuggestion{QStringLiteral("puppy"), 0.6, tag(dog), std::nullopt}));
    EXPECT_TRUE(result.at(1).createsNewTag());
    EXPECT_FALSE(result.at(0).createsNewTag());
}

// Repeats are judged by the name after mapping, compared exactly, and the first in the input wins.
// `blue_sky` takes the name `sky`, so the later `sky` is dropped even at 0.9, while `Sky` is
// looked up on its own. Sorting comes afterwards and puts `Sky_Caps` with 0.7 before `blue_sky`
// with 0.6.
TEST_F(VisionSuggestions, ANameIsHandledOnceAsWrittenWhileTwoNamesMayLeadToOneTag)
{
    const auto result = suggest({
        {QStringLiteral("blue_sky"), 0.6},
        {QStringLiteral("sky"), 0.9},      // same name "sky" as blue_sky: dropped, though more confident
        {QStringLiteral("Sky_Caps"), 0.7}, // the name "Sky" differs as written: a second suggestion of the same tag
    });
    EXPECT_EQ(labelsOf(result), (QStringList{QStringLiteral("Sky_Caps"), QStringLiteral("blue_sky")}));
    EXPECT_EQ(result.at(0).existingTag, tag(sky));
    EXPECT_EQ(result.at(1).existingTag, tag(sky));
}

TEST_F(VisionSuggestions, AnExistingTagComesWithItsNameInTheUsersLanguage)
{
    test::DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    const auto result = suggest({{QStringLiteral("sky"), 0.9}, {QStringLiteral("puppy"), 0.8}});
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result.at(0).existingTag->displayName, QStringLiteral("Himmel"));
    // `dog` has no German name, so the English one is shown. An existing tag needs no translation,
    // hence no request to the model.
    EXPECT_EQ(result.at(1).existingTag->displayName, QStringLiteral("Dog"));
    EXPECT_TRUE(model->requests().isEmpty());
}

TEST_F(VisionSuggestions, ANewNameInEnglishIsCapitalisedWithoutAskingTheModel)
{
    // This reply would turn up in the result if the model were asked.
    model->answerOtherwise(Answer::text(QStringLiteral("Goldene Stunde")));
    // A mapped name without a tag, and a candidate label, both become new names.
    const auto result = suggest({{QStringLiteral("dusk"), 0.7}, {QStringLiteral("golden_hour"), 0.9}});
    ASSERT_EQ(result.size(), 1) << "both lead to the name golden_hour";
    // `dusk` comes first and keeps its own confidence of 0.7; the repeat is dropped without
    // passing on its 0.9. The underscore becomes a blank and both words get a capital.
    EXPECT_EQ(result.at(0), (VisionSuggestion{QStringLiteral("dusk"), 0.7, std::nullopt, QStringLiteral("Golden Hour")}));
    EXPECT_TRUE(model->requests().isEmpty());
}

TEST_F(VisionSuggestions, ANewNameInAnotherLanguageIsTranslatedWhenTheReplyIsUsable)
{
    test::DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    // A reply is either taken, with whitespace around it trimmed, or replaced by the capitalised
    // English name. It is refused if it is empty, longer than 30 characters or contains one of the
    // punctuation marks tried here. The limit counts user-perceived characters: turning the first
    // of 30 `e` into `e` plus a combining accent gives 31 `QChar`s but still 30 characters, so
    // that reply is accepted.
    const struct {
        const char* name;
        std::optional<Answer> answer; // none: the model is unavailable
        QString expected;
    } cases[] = {
        {"usable, kept as written", Answer::text(QStringLiteral("goldene STUNDE")), QStringLiteral("goldene STUNDE")},
        {"trimmed", Answer::text(QStringLiteral(" \n Goldene Stunde\t\n")), QStringLiteral("Goldene Stunde")},
        {"30 characters", Answer::text(QString(30, QLatin1Char('x'))), QString(30, QLatin1Char('x'))},
        {"30 user-perceived characters", Answer::text(QString(30, QLatin1Char('e')).replace(0, 1, text("e\u0301"))),
         QString(30, QLatin1Char('e')).replace(0, 1, text("e\u0301"))},
        {"31 characters", Answer::text(QString(31, QLatin1Char('x'))), QStringLiteral("Golden Hour")},
        {"trailing full stop", Answer::text(QStringLiteral("Goldene Stunde.")), QStringLiteral("Golden Hour")},
        {"comma", Answer::text(QStringLiteral("Gold, Stunde")), QStringLiteral("Golden Hour")},
        {"colon", Answer::text(QStringLiteral("Antwort: Gold")), QStringLiteral("Golden Hour")},
        {"semicolon", Answer::text(QStringLiteral("Gold;Stunde")), QStringLiteral("Golden Hour")},
        {"exclamation", Answer::text(QStringLiteral("Gold!")), QStringLiteral("Golden Hour")},
        {"question", Answer::text(QStringLiteral("Gold?")), QStringLiteral("Golden Hour")},
        {"empty", Answer::text(QString()), QStringLiteral("Golden Hour")},
        {"blank", Answer::text(QStringLiteral(" \n ")), QStringLiteral("Golden Hour")},
        {"failing", Answer::failing(QStringLiteral("model busy")), QStringLiteral("Golden Hour")},
        {"unavailable", std::nullopt, QStringLiteral("Golden Hour")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model in each pass starts with an empty request list and the availability the case
        // needs. It has to be in place before `suggest()`, which builds its suggester from the
        // current member.
        model = std::make_shared<ScriptedLanguageModel>(c.answer.has_value());
        if (c.answer)
            model->answerOtherwise(*c.answer);
        const auto result = suggest({{QStringLiteral("golden_hour"), 0.9}});
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result.at(0).newTagName, c.expected);
        if (c.answer) {
            // The name is asked for with its blanks, not yet capitalised.
            const QList<ScriptedLanguageModel::Request> expected{{text("You translate single words used as tags for video footage.\n"
                                                                       "Reply with nothing but the translation into German, as one or two\n"
                                                                       "words, capitalised as a noun would be in that language."),
                                                                  QStringLiteral("golden hour")}};
            EXPECT_EQ(model->requests(), expected);
        }
    }
}

TEST_F(VisionSuggestions, TheLanguageIsNamedInEnglishOrByItsCode)
{
    EXPECT_EQ(VisionTagSuggester::englishLanguageName(QStringLiteral("de")), QStringLiteral("German"));
    EXPECT_EQ(VisionTagSuggester::englishLanguageName(QStringLiteral("fr")), QStringLiteral("French"));
    // A code that names no known language is returned as it is, so the instructions can still be
    // put together.
    EXPECT_EQ(VisionTagSuggester::englishLanguageName(QStringLiteral("qq")), QStringLiteral("qq"));

    test::DefaultLocale french(QLocale(QLocale::French, QLocale::France));
    model->answerOtherwise(Answer::text(QStringLiteral("Cerf-volant")));
    // The target language is not an argument: `translate()` takes it from the default locale set
    // above.
    const auto translated = blockingWait(suggester().translate(QStringLiteral("kite")));
    EXPECT_EQ(translated, QStringLiteral("Cerf-volant"));
    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_TRUE(model->requests().at(0).instructions.contains(QStringLiteral("translation into French, as one")));
}

// The limit works in input order, before sorting: labels 0 to 7 fill the eight places, and
// `label_9` is left out although its 0.8 beats the 0.6 of `label_0`. The stable sort then puts the
// odd labels with 0.8 first and keeps the input order within each group.
TEST_F(VisionSuggestions, TheLimitStopsTheLookupsAndTheResultIsSortedStably)
{
    test::DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    // A failing model still records its requests, so they can be counted, and each name falls back
    // to its capitalised form.
    model->answerOtherwise(Answer::failing(QStringLiteral("no model")));
    QList<Finding> findings;
    for (int i = 0; i < 11; ++i) {
        const QString label = QStringLiteral("label_%1").arg(i);
        rules.newTagCandidates.labels.insert(label);
        findings.append({label, i % 2 == 0 ? 0.6 : 0.8});
    }
    const auto result = suggest(findings);
    // Eight usable labels handled, each asked of the model once; the rest never looked at.
    EXPECT_EQ(model->requests().size(), 8);
    EXPECT_EQ(labelsOf(result), (QStringList{QStringLiteral("label_1"), QStringLiteral("label_3"), QStringLiteral("label_5"),
                                             QStringLiteral("label_7"), QStringLiteral("label_0"), QStringLiteral("label_2"),
                                             QStringLiteral("label_4"), QStringLiteral("label_6")}));
    EXPECT_EQ(result.at(0).newTagName, QStringLiteral("Label 1"));

    // Skipped labels do not count toward the limit; a limit of nothing gives nothing.
    const auto two = suggest(
        {
            {QStringLiteral("structure"), 0.9},
            {QStringLiteral("sky"), 0.8},
            {QStringLiteral("unknown"), 0.7},
            {QStringLiteral("puppy"), 0.8},
            {QStringLiteral("kite"), 0.95},
        },
        2);
    // `structure` is ignored and `unknown` leads nowhere, so `sky` and `puppy` fill both places
    // and `kite` is not reached, even with the highest confidence.
    EXPECT_EQ(labelsOf(two), (QStringList{QStringLiteral("sky"), QStringLiteral("puppy")}));
    EXPECT_TRUE(suggest({{QStringLiteral("sky"), 0.8}}, 0).isEmpty());
}

// Here the error reaches the caller; `suggestionsForAssets()` is the one that turns it into a log
// line for the clip concerned.
TEST_F(VisionSuggestions, AFailingLookupFailsTheWholeCall)
{
    test::breakTagReads(catalogue);
    EXPECT_ANY_THROW(blockingWait(suggester().suggestions({{QStringLiteral("kite"), 0.9}, {QStringLiteral("sky"), 0.8}}, rules, 8)));
}

TEST_F(VisionSuggestions, ATagGoneBetweenItsTwoReadsIsSkipped)
{
    // Force the catalogue to delete the tag after it was found by name and before it is
    // read by id: every reader but one is held, so the reads run one after another in the
    // order they were asked for, and the deletion is queued between the two.
    const auto pool = catalogue.database.pool;
    // Taken from the pool's configuration, so that exactly one reader stays free whatever the
    // maximum is.
    const int held = pool->configuration().maximumReaderCount - 1;
    // The held readers refer to this semaphore, so they must have finished before it goes out of
    // scope; the waits further down see to that.
    QSemaphore release;
    std::vector<QCoro::Task<int>> holders;
    for (int i = 0; i < held; ++i)
        holders.push_back(pool->read([&release](db::Connection&) {
            // Blocks this reader until the test hands out permits, one for each holder.
            release.acquire();
            return 0;
        }));

    const QUuid doomed = sky;
    // A QCoro task starts running when it is called, so the lookup by name is already queued when
    // the deletion follows. The read by id is asked for only once the first result is back, and so
    // falls in behind the deletion.
    auto suggesting = suggester().suggestions({{QStringLiteral("sky"), 0.9}, {QStringLiteral("puppy"), 0.8}}, rules, 8);
    // The write runs inside a read and keeps the one free reader busy until it is done, so the
    // read by id cannot start before the tag is marked as deleted.
    auto deletion = pool->read([pool, doomed](db::Connection&) {
        pool->writeSync([doomed](db::Connection& c) {
            // Deleting means setting `deleted_at`; the row itself stays.
            c.execute(QStringLiteral("UPDATE tag SET deleted_at = ? WHERE id = ?"), db::args(test::TagCatalogue::at(5), doomed));
        });
        return 0;
    });
    // Awaited while the other readers are still held. Releasing them earlier would let reads run
    // side by side, and the order would no longer be certain.
    const auto result = blockingWait(std::move(suggesting));
    // Has to come before the waits for the holders, which could otherwise never finish.
    release.release(held);
    blockingWait(std::move(deletion));
    for (auto& holder : holders)
        blockingWait(std::move(holder));

    // The label yields nothing, not a suggestion without a tag or a name.
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result.at(0).label, QStringLiteral("puppy"));
    expectWellFormed(result);
}

// ---- a selection of clips ----

TEST_F(VisionSuggestions, LabelsOfSeveralClipsMergeKeepingTheHighestConfidence)
{
    const QUuid first = clipWithThumbnail(QSize(64, 36));
    const QUuid second = clipWithThumbnail(QSize(48, 48));
    const QUuid third = catalogue.addClip(); // no thumbnail: adds nothing
    // `sky` with 0.4 is below the minimum of 0.5 and drops out for this clip. The confidences
    // expected in the result are exact in binary, so a `float` widened to `double` compares equal.
    classifier->answer(QSize(64, 36), {{QStringLiteral("kite"), 0.6F}, {QStringLiteral("puppy"), 0.75F}, {QStringLiteral("sky"), 0.4F}});
    classifier->answer(QSize(48, 48), {{QStringLiteral("sky"), 0.75F}, {QStringLiteral("kite"), 0.875F}, {QStringLiteral("puppy"), 0.5F}});

    // The higher confidence of a label counts: `kite` rises from 0.6 to 0.875, and `puppy` keeps
    // 0.75 against 0.5. `puppy` and `sky` then tie at 0.75, and `puppy` stays in front, having
    // been met on the first clip already.
    const auto result = blockingWait(suggester().suggestionsForAssets({first, second, third}, rules));
    expectWellFormed(result);
    // kite from the second clip; puppy from the first; sky only passes on the second.
    const QList<VisionSuggestion> expected{
        {QStringLiteral("kite"), 0.875, std::nullopt, QStringLiteral("Kite")},
        {QStringLiteral("puppy"), 0.75, tag(dog), std::nullopt},
        {QStringLiteral("sky"), 0.75, tag(sky), std::nullopt},
    };
    EXPECT_EQ(result, expected);
    // Two sizes in the order of the selection: the clip without a thumbnail does not reach the
    // classifier.
    EXPECT_EQ(classifier->classified(), (QList<QSize>{QSize(64, 36), QSize(48, 48)}));
}

TEST_F(VisionSuggestions, EachClipGivesAtMostEightSuggestions)
{
    QList<ImageClassification> labels;
    for (int i = 0; i < 10; ++i) {
        const QString label = QStringLiteral("label_%1").arg(i);
        rules.newTagCandidates.labels.insert(label);
        // Confidences fall from 0.95 to 0.59 in steps of 0.04, so all ten pass the minimum of 0.5
        // and only the limit per clip can drop any. The last one kept, `label_7`, has 0.67.
        labels.append({label, 0.95F - 0.04F * float(i)});
    }
    classifier->answer(QSize(64, 36), labels);
    const QUuid clip = clipWithThumbnail(QSize(64, 36));
    const auto result = blockingWait(suggester().suggestionsForAssets({clip}, rules));
    EXPECT_EQ(result.size(), 8);
    EXPECT_EQ(result.last().label, QStringLiteral("label_7"));
}

TEST_F(VisionSuggestions, TwelveClipsAreAnalysedAndThirteenRefused)
{
    classifier->answerOtherwise({{QStringLiteral("sky"), 0.9F}});
    QList<QUuid> clips;
    for (int i = 0; i < 13; ++i)
        clips.append(clipWithThumbnail(QSize(16 + i, 16)));

    // Caught by hand so that the text can be checked as well as the type; `FAIL()` ends the test
    // if no error comes.
    try {
        blockingWait(suggester().suggestionsForAssets(clips, rules));
        FAIL() << "13 clips were analysed";
    } catch (const VisionTagSuggester::TooManyClipsError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Select 12 clips or fewer"));
    }
    EXPECT_THROW(blockingWait(suggester().suggestionsForAssets(clips)), VisionTagSuggester::TooManyClipsError);
    // Both refused calls stop before the classifier sees a clip, rather than analysing twelve and
    // then giving up.
    EXPECT_TRUE(classifier->classified().isEmpty());

    clips.removeLast();
    const auto result = blockingWait(suggester().suggestionsForAssets(clips, rules));
    EXPECT_EQ(classifier->classified().size(), 12);
    // All twelve clips carry the same label, which merges into one suggestion.
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result.at(0).existingTag, tag(sky));
}

TEST_F(VisionSuggestions, WithoutAClassifierOrAMappingThereAreNoSuggestionsAndNoError)
{
    const QUuid clip = clipWithThumbnail(QSize(64, 36));
    log::LogCapture capture;

    VisionTagSuggester shipped = suggester();
    shipped.classifier = std::make_shared<UnavailableImageClassifier>();
    EXPECT_TRUE(blockingWait(shipped.suggestionsForAssets({clip}, rules)).isEmpty());
    EXPECT_TRUE(blockingWait(shipped.suggestionsForAssets({clip})).isEmpty());

    classifier->answerOtherwise({{QStringLiteral("sky"), 0.9F}});
    // With no mapping the classifier is not even asked, as its labels could lead nowhere.
    EXPECT_TRUE(blockingWait(suggester().suggestionsForAssets({clip}, std::nullopt)).isEmpty());
    EXPECT_TRUE(classifier->classified().isEmpty());
    EXPECT_TRUE(blockingWait(suggester().suggestionsForAssets({}, rules)).isEmpty());
    EXPECT_TRUE(capture.messages(QStringLiteral("vision-tags")).isEmpty());
}

TEST_F(VisionSuggestions, AClipWhoseLookupsFailYieldsNothingAndTheRestGoOn)
{
    const QUuid first = clipWithThumbnail(QSize(64, 36));
    const QUuid second = clipWithThumbnail(QSize(48, 48));
    classifier->answerOtherwise({{QStringLiteral("sky"), 0.9F}});
    // Broken only after the clips are in the catalogue. Classifying needs no tag reads, so it
    // still runs for both clips.
    test::breakTagReads(catalogue);

    log::LogCapture capture;
    EXPECT_TRUE(blockingWait(suggester().suggestionsForAssets({first, second}, rules)).isEmpty());
    EXPECT_EQ(classifier->classified().size(), 2);
    const QStringList lines = capture.messages(QStringLiteral("vision-tags"));
    // One message for each clip, the first naming the first clip, so the selection was carried on
    // after that failure.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Tag suggestions failed for ") + uuidText(first)));
}

} // namespace
} // namespace vt

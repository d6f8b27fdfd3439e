#include "ui/TagEntryController.h"

#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "platform/Logging.h"
#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"
#include "tags/TagNameError.h"
#include "ui/ActionOutcome.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vt {
namespace {

/// Answers the question the way the user would click: after it is on screen, once.
class ScriptedQuestion final : public MergeQuestion {
public:
    enum class Answer {
        none,
        useExisting,
        createAnyway
    };

    explicit ScriptedQuestion(TagEntryController& controller)
        : m_controller(controller)
    {
        controller.setMergeQuestion(this);
    }

    void showMergePrompt(const std::optional<MergePrompt>& prompt) override
    {
        if (!prompt)
            return;
        asked.append(*prompt);
        const MergePrompt question = *prompt;
        const QPointer<TagEntryController> controller(&m_controller);
        QTimer::singleShot(0, [this, controller, question] {
            if (!controller)
                return;
            if (answer == Answer::useExisting)
                controller->useExisting(question.candidate.tag, question.typed);
            else if (answer == Answer::createAnyway)
                controller->createAnyway(question);
        });
    }

    Answer answer = Answer::none;
    QList<MergePrompt> asked;

private:
    TagEntryController& m_controller;
};

/// A language model whose one reply waits until the test gives it: the similarity check
/// is then known to be still running.
class HeldLanguageModel final : public LanguageModel {
public:
    HeldLanguageModel() { m_reply.start(); }

    bool isAvailable() const override { return true; }
    QCoro::Task<QString> respond(QString, QString) override
    {
        ++asked;
        QFuture<QString> reply = m_reply.future();
        co_return co_await reply;
    }

    void reply(const QString& text)
    {
        m_reply.addResult(text);
        m_reply.finish();
    }

    int asked = 0;

private:
    QPromise<QString> m_reply;
};

class TagEntryControllerTest : public test::UiCatalogueFixture {
protected:
    TagEntryControllerTest()
        : library(catalogue.addLibrary(QStringLiteral("Card")))
    {
    }

    std::unique_ptr<TagEntryController> makeController(TagEntryController::Behaviour behaviour = {})
    {
        return std::make_unique<TagEntryController>(catalogue.tags, log::inspector, behaviour, clock);
    }

    /// Waits until every change the controller started has ended and the catalogue is idle.
    void settle(const TagEntryController& controller)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
        database.pool->waitForIdle();
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
    }

    std::optional<Tag> tagNamed(const QString& name) const { return blockingWait(catalogue.tags.existingTagNamed(name)); }
    qint64 tagCount() const
    {
        return database.pool->readSync([](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM tag WHERE deleted_at IS NULL")).value_or(-1);
        });
    }
    QStringList sidecarTags(const Asset& clip) const
    {
        QFile file(SidecarStore::sidecarPath(folders.filePath(library.name) + QLatin1Char('/') + clip.relativePath));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return SidecarDocument::decode(file.readAll()).tags;
    }
    QList<Asset> newClips(int count)
    {
        return catalogue.addClips(library, count, QStringLiteral("clip-%1-").arg(++m_batch));
    }

    Library library;
    test::FakeClock clock;

private:
    int m_batch = 0;
};

QList<QUuid> idsOf(const QList<Asset>& clips)
{
    QList<QUuid> ids;
    for (const Asset& clip : clips)
        ids.append(clip.id);
    return ids;
}

// Return on a typed word, for both clips at once: what ends up linked, what was asked,
// what was said, and whether the entry was emptied.
TEST_F(TagEntryControllerTest, ReturnOnATypedWordTagsEveryTargetOrSaysWhyNot)
{
    const QList<Asset> others = newClips(2);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, others);
    const Tag sea = catalogue.addTag(QStringLiteral("Sea"));
    blockingWait(catalogue.tags.addAlias(QStringLiteral("ocean"), sea.id));
    const QString controlCharacter = ActionOutcome::userText(std::make_exception_ptr(TagNameError::controlCharacter()));

    using Answer = ScriptedQuestion::Answer;
    enum class Result {
        existing,
        created,
        nothing,
        refused
    };
    struct Case {
        const char* name;
        QString typed;
        Answer answer = Answer::none;
        bool blocked = false;
        Result result;
        QString linked;       ///< the tag both clips carry afterwards, by name
        bool asked = false;   ///< whether the similar-name question came up
        QString failure = {}; ///< the line shown, when the catalogue refused
    };
    const Case cases[] = {
        {"existing name", QStringLiteral("  beach "), Answer::none, false, Result::existing, QStringLiteral("Beach")},
        {"alias", QStringLiteral("Ocean"), Answer::none, false, Result::existing, QStringLiteral("Sea")},
        {"similar, use existing", QStringLiteral("beachh"), Answer::useExisting, false, Result::existing, QStringLiteral("Beach"), true},
        {"similar, create anyway", QStringLiteral("beech"), Answer::createAnyway, false, Result::created, QStringLiteral("beech"), true},
        {"similar, unanswered", QStringLiteral("beach2"), Answer::none, false, Result::nothing, {}, true},
        {"new name", QStringLiteral(" Xylophone"), Answer::none, false, Result::created, QStringLiteral("Xylophone")},
        {"one character", QStringLiteral("x "), Answer::none, false, Result::nothing, {}},
        {"blanks", QStringLiteral("   "), Answer::none, false, Result::nothing, {}},
        {"punctuation", QStringLiteral("??"), Answer::none, false, Result::nothing, {}},
        {"line breaks", QStringLiteral("\n\n"), Answer::none, false, Result::nothing, {}},
        {"control character", QStringLiteral("kite\tline"), Answer::none, false, Result::refused, {}, false, controlCharacter},
        {"blocked, existing", QStringLiteral("beach"), Answer::none, true, Result::nothing, {}},
        {"blocked, new", QStringLiteral("Harbour"), Answer::none, true, Result::nothing, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QList<Asset> clips = newClips(2);
        const qint64 tagsBefore = tagCount();
        const std::optional<Tag> before = tagNamed(test.typed.trimmed());
        auto controller = makeController();
        ScriptedQuestion question(*controller);
        question.answer = test.answer;
        controller->setTargets(idsOf(clips));
        controller->setBlocked(test.blocked);
        QSignalSpy applying(controller.get(), &TagEntryController::tagApplying);
        QSignalSpy linked(controller.get(), &TagEntryController::tagLinked);
        QSignalSpy failed(controller.get(), &TagEntryController::failed);

        controller->setQuery(test.typed);
        controller->submit(); // before the search pause: no list, so the typed word counts
        settle(*controller);

        EXPECT_EQ(!question.asked.isEmpty(), test.asked);
        if (test.asked) {
            EXPECT_EQ(question.asked.at(0).candidate.tag.id, beach.id);
        }
        switch (test.result) {
        case Result::existing:
        case Result::created: {
            const std::optional<Tag> tag = tagNamed(test.linked);
            ASSERT_TRUE(tag);
            EXPECT_EQ(tagCount(), tagsBefore + (test.result == Result::created ? 1 : 0));
            for (const Asset& clip : clips) {
                EXPECT_EQ(links(tag->id, clip), 1);
                EXPECT_EQ(sidecarTags(clip), QStringList{tag->canonicalKey});
            }
            ASSERT_EQ(applying.size(), 1);
            EXPECT_EQ(applying.at(0).at(0).value<TagSuggestion>().id, tag->id);
            ASSERT_EQ(linked.size(), 1);
            EXPECT_EQ(linked.at(0).at(0).value<QUuid>(), tag->id);
            EXPECT_FALSE(linked.at(0).at(2).value<std::optional<QString>>());
            EXPECT_TRUE(controller->query().isEmpty());
            EXPECT_FALSE(controller->mergeCandidate());
            if (test.answer == Answer::useExisting) { // the typed word became one of its words
                EXPECT_EQ(tagNamed(test.typed).value_or(Tag{}).id, beach.id);
            }
            if (test.answer == Answer::createAnyway) {
                EXPECT_NE(tag->id, beach.id);
            }
            break;
        }
        case Result::nothing:
        case Result::refused:
            EXPECT_EQ(tagCount(), tagsBefore);
            EXPECT_EQ(tagNamed(test.typed.trimmed()).has_value(), before.has_value());
            for (const Asset& clip : clips)
                EXPECT_TRUE(sidecarTags(clip).isEmpty());
            EXPECT_TRUE(applying.isEmpty());
            EXPECT_TRUE(linked.isEmpty());
            EXPECT_EQ(controller->query(), test.typed) << "the text stays for another try";
            EXPECT_EQ(controller->mergeCandidate().has_value(), test.asked);
            break;
        }
        if (test.failure.isEmpty()) {
            EXPECT_TRUE(failed.isEmpty());
        } else {
            ASSERT_EQ(failed.size(), 1);
            EXPECT_EQ(failed.at(0).at(0).toString(), test.failure);
        }
    }
}

// A lookup still running when the entry is emptied, the word changed, the next word typed
// or the targets change: the submitted word lands on the clips it was typed for, unless the
// entry's owner drops a word the user took back; nothing of it is shown for other clips, and
// only the word itself leaves the entry.
TEST_F(TagEntryControllerTest, AWordSubmittedBeforeAChangeLandsOnItsOwnClipsOrIsDropped)
{
    enum class Meanwhile {
        emptied,
        changed, ///< the user took a letter off the word
        typedOn, ///< the next word begun after it
        retargeted,
        controllerGone
    };
    struct Case {
        const char* name;
        bool dropsEmptied;
        Meanwhile meanwhile;
        bool created;
        QString word;      ///< unlike every other, so that no question comes up
        QString left = {}; ///< in the entry afterwards
    };
    const Case cases[] = {
        {"emptied, kept", false, Meanwhile::emptied, true, QStringLiteral("Lighthouse")},
        {"emptied, dropped", true, Meanwhile::emptied, false, QStringLiteral("Windmill")},
        {"changed, kept", false, Meanwhile::changed, true, QStringLiteral("Pinewood"), QStringLiteral("Pinewoo")},
        {"changed, dropped", true, Meanwhile::changed, false, QStringLiteral("Sandstone"), QStringLiteral("Sandston")},
        {"typed on, kept", false, Meanwhile::typedOn, true, QStringLiteral("Boathouse"), QStringLiteral(" next")},
        {"typed on, not taken back", true, Meanwhile::typedOn, true, QStringLiteral("Cornfield"), QStringLiteral(" next")},
        {"other clips, kept", false, Meanwhile::retargeted, true, QStringLiteral("Glacier")},
        {"other clips, not emptied by the user", true, Meanwhile::retargeted, true, QStringLiteral("Volcano")},
        {"owner gone, kept", false, Meanwhile::controllerGone, true, QStringLiteral("Harbour")},
        {"owner gone, dropped", true, Meanwhile::controllerGone, false, QStringLiteral("Meadow")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QList<Asset> first = newClips(1), second = newClips(1);
        const QString& word = test.word;
        auto controller = makeController({.applyDismissesPrompt = true, .dropsEmptiedSubmission = test.dropsEmptied});
        controller->setTargets(idsOf(first));
        QSignalSpy applying(controller.get(), &TagEntryController::tagApplying);
        QSignalSpy reset(controller.get(), &TagEntryController::entryReset);
        QSignalSpy linked(controller.get(), &TagEntryController::tagLinked);

        controller->setQuery(word);
        controller->submit(); // the lookup waits for the event loop
        ASSERT_TRUE(controller->isWorking());
        switch (test.meanwhile) {
        case Meanwhile::emptied:
            controller->setQuery(QString());
            break;
        case Meanwhile::changed:
            controller->setQuery(word.chopped(1));
            break;
        case Meanwhile::typedOn:
            controller->setQuery(word + QStringLiteral(" next"));
            EXPECT_EQ(controller->unsubmitted(), QStringLiteral(" next"));
            break;
        case Meanwhile::retargeted:
            controller->setTargets(idsOf(second));
            controller->clearEntry();
            break;
        case Meanwhile::controllerGone:
            controller.reset();
            break;
        }
        if (controller) {
            settle(*controller);
        } else if (test.created) {
            // Nobody is left to ask: the catalogue tells when the change has run to its end.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return tagNamed(word) && sidecarTags(first[0]) == QStringList{word.toLower()}; }, 10000));
        } else {
            // The lookup's read ends, and its task resumes to find its owner gone.
            for (int round = 0; round < 3; ++round) {
                database.pool->waitForIdle();
                QCoreApplication::processEvents();
            }
        }
        database.pool->waitForIdle();

        const std::optional<Tag> tag = tagNamed(word);
        EXPECT_EQ(tag.has_value(), test.created);
        if (tag) {
            EXPECT_EQ(links(tag->id, first[0]), 1);
            EXPECT_EQ(links(tag->id, second[0]), 0);
        }
        if (controller) {
            // Only the clips it was typed for show the chip and lose the word.
            const bool shown = test.meanwhile != Meanwhile::retargeted && test.created;
            EXPECT_EQ(applying.size(), shown ? 1 : 0);
            EXPECT_EQ(reset.size(), shown ? 1 : 0);
            // The link is told of either way, so the clips' tags are read again.
            EXPECT_EQ(linked.size(), test.created ? 1 : 0);
            EXPECT_EQ(controller->query(), test.left);
            EXPECT_EQ(controller->unsubmitted(), test.left);
        }
    }
}

// The entry emptied while the similarity check still asks (after the first lookup): an
// entry that drops emptied words neither asks about a similar tag nor creates the word.
TEST_F(TagEntryControllerTest, AWordEmptiedDuringTheSimilarityCheckIsDroppedOrKept)
{
    // A tag in use, so that the language model is asked for a translation.
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, newClips(1));
    struct Case {
        const char* name;
        bool dropsEmptied;
        QString word;  ///< written unlike every tag, so only the model can find it similar
        QString reply; ///< the model's: the similar tag's key, or none
    };
    const Case cases[] = {
        {"no similar tag, dropped", true, QStringLiteral("Plage"), QStringLiteral("none")},
        {"similar tag, dropped", true, QStringLiteral("Spiaggia"), QStringLiteral("beach")},
        {"no similar tag, kept", false, QStringLiteral("Strand"), QStringLiteral("none")},
        {"similar tag, kept", false, QStringLiteral("Praia"), QStringLiteral("beach")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QList<Asset> clips = newClips(1);
        const qint64 tagsBefore = tagCount();
        auto model = std::make_shared<HeldLanguageModel>();
        auto controller = makeController({.applyDismissesPrompt = false, .dropsEmptiedSubmission = test.dropsEmptied});
        controller->setSimilarityServices(model, nullptr);
        ScriptedQuestion question(*controller);
        controller->setTargets(idsOf(clips));
        QSignalSpy applying(controller.get(), &TagEntryController::tagApplying);
        QSignalSpy linked(controller.get(), &TagEntryController::tagLinked);

        controller->setQuery(test.word);
        controller->submit();
        // The lookup has found no such tag and the similarity check waits for the model.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->asked > 0; }, 10000));
        controller->setQuery(QString());
        model->reply(test.reply);
        settle(*controller);

        const bool similar = test.reply != QLatin1String("none");
        const bool asked = !test.dropsEmptied && similar;
        const bool created = !test.dropsEmptied && !similar;
        ASSERT_EQ(question.asked.size(), asked ? 1 : 0);
        if (asked) {
            EXPECT_EQ(question.asked.at(0).candidate.tag.id, beach.id);
        }
        EXPECT_EQ(controller->mergeCandidate().has_value(), asked);
        EXPECT_EQ(tagNamed(test.word).has_value(), created);
        EXPECT_EQ(tagCount(), tagsBefore + (created ? 1 : 0));
        EXPECT_EQ(applying.size(), created ? 1 : 0);
        EXPECT_EQ(linked.size(), created ? 1 : 0);
        EXPECT_EQ(links(beach.id, clips[0]), 0);
    }
}

} // namespace
} // namespace vt

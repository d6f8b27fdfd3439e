#include "inspector/TagEditorController.h"

#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/SampleTags.h"
#include "support-ui/UiCatalogueFixture.h"
#include "support/ScriptedBackends.h"
#include "ui/PendingReviewEdits.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

using namespace std::chrono_literals;

using test::displayNames;

class TagEditorControllerTest : public test::UiCatalogueFixture {
protected:
    TagEditorControllerTest()
        : library(catalogue.addLibrary(QStringLiteral("Drehtag")))
    {
        mapping.minimumConfidence = 0.3;
        mapping.map = {{QStringLiteral("beach"), QStringLiteral("beach")}};
        mapping.newTagCandidates.labels = {QStringLiteral("golden_hour")};
    }

    QList<Asset> addClips(int count)
    {
        QList<Asset> clips;
        for (int i = 0; i < count; ++i)
            clips.append(catalogue.addClip(library, QStringLiteral("Möwe %1.mov").arg(++clipCount)));
        return clips;
    }

    std::unique_ptr<TagEditorController> open(const QList<Asset>& clips, PendingReviewEdits* edits = nullptr)
    {
        QList<QUuid> ids;
        for (const Asset& clip : clips)
            ids.append(clip.id);
        TagEditorController::Services services;
        services.tags.emplace(catalogue.tags);
        services.thumbnails = &thumbnails;
        services.clock = &clock;
        services.classifier = classifier;
        services.mapping = [this] { return mapping; };
        services.edits = edits;
        auto controller = std::make_unique<TagEditorController>(ids, std::nullopt, services);
        controller->reloadTags();
        settle(*controller);
        return controller;
    }

    void settle(const TagEditorController& controller)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
        database.pool->waitForIdle();
        QCoreApplication::processEvents();
    }

    Tag tagNamed(const QString& name) const
    {
        const auto tag = blockingWait(catalogue.tags.existingTagNamed(name));
        EXPECT_TRUE(tag) << name.toStdString();
        return tag.value_or(Tag{});
    }

    QStringList sidecarTags(const Asset& clip) const
    {
        QFile file(SidecarStore::sidecarPath(folders.filePath(library.name) + QLatin1Char('/') + clip.relativePath));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return SidecarDocument::decode(file.readAll()).tags;
    }

    Library library;
    test::FakeThumbnailCatalog thumbnails;
    test::FakeClock clock;
    std::shared_ptr<ScriptedImageClassifier> classifier = std::make_shared<ScriptedImageClassifier>();
    VisionTagSuggester::Mapping mapping;
    int clipCount = 0;
};

// The tags of the clips split into those every clip carries and those only some carry, in
// plain name order.
TEST_F(TagEditorControllerTest, TagsSplitIntoEveryClipsAndSomeClips)
{
    const QList<Asset> clips = addClips(3);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Strand")), clips);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Ähre")), clips);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Hund")), {clips[1]});
    auto controller = open(clips);
    EXPECT_EQ(displayNames(controller->common()), (QStringList{QStringLiteral("Strand"), QStringLiteral("Ähre")}));
    EXPECT_EQ(displayNames(controller->partial()), QStringList{QStringLiteral("Hund")});
    EXPECT_FALSE(controller->failure());
}

// A typed word becomes a tag of every clip: shown pending at once, then linked, its sidecars
// written, and the pending mark cleared once the tags are read again. Removing it takes it off
// every clip at once, sidecars included.
TEST_F(TagEditorControllerTest, ATypedWordIsAppliedAndRemovedOnEveryClip)
{
    const QList<Asset> clips = addClips(2);
    auto controller = open(clips);
    QSignalSpy settled(controller.get(), &TagEditorController::entryTagSettled);
    const QString word = QStringLiteral("Küste");
    QStringList shownPending; // the tags shown while the word's tag was pending
    QObject::connect(controller.get(), &TagEditorController::tagsChanged, [&] {
        if (!controller->pendingIDs().isEmpty())
            shownPending = displayNames(controller->common());
    });

    controller->entry().setQuery(word);
    controller->entry().createTyped();
    settle(*controller);
    EXPECT_EQ(shownPending, QStringList{word}) << "shown at once, pending";
    const Tag tag = tagNamed(word);
    EXPECT_TRUE(controller->pendingIDs().isEmpty());
    EXPECT_EQ(displayNames(controller->common()), QStringList{word});
    EXPECT_EQ(links(tag, clips[0]) + links(tag, clips[1]), 2);
    EXPECT_EQ(sidecarTags(clips[1]), QStringList{tag.canonicalKey});
    EXPECT_EQ(settled.size(), 1);
    EXPECT_FALSE(controller->failure().value_or(QString()).size());

    controller->remove(controller->common().at(0));
    EXPECT_TRUE(controller->common().isEmpty()) << "gone at once";
    settle(*controller);
    EXPECT_TRUE(controller->common().isEmpty());
    EXPECT_EQ(links(tag, clips[0]) + links(tag, clips[1]), 0);
    EXPECT_FALSE(controller->failure().value_or(QString()).size());
    EXPECT_TRUE(sidecarTags(clips[0]).isEmpty());
    EXPECT_TRUE(sidecarTags(clips[1]).isEmpty());
}

// A tag change the catalogue cannot take yet (its writes refused) waits with the application:
// the chips show it made (a tag applied among them, a new name too, one taken off gone), the
// editor says it is not saved yet and shows no failure line; once the catalogue takes writes it
// is saved on every clip (a new name becomes its tag), and the editor reads what it holds.
TEST_F(TagEditorControllerTest, AChangeTheCatalogueCannotTakeYetShowsAsMadeAndIsSavedLater)
{
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    const Tag strand = catalogue.addTag(QStringLiteral("Strand"));
    catalogue.addTag(QStringLiteral("Hund"));
    struct Case {
        const char* name;
        int clips;
        std::function<void(TagEditorController&)> change;
        QStringList shown; // on every clip, while it waits and once saved
        QString linked;    // the tag every clip carries once saved
    };
    const Case cases[] = {
        {"a tag typed", 1, [](TagEditorController& c) {
             c.entry().setQuery(QStringLiteral("Hund"));
             c.entry().submit();
         },
         {QStringLiteral("Hund"), QStringLiteral("Strand")},
         QStringLiteral("Hund")},
        {"a new name typed, for two clips", 2, [](TagEditorController& c) {
             c.entry().setQuery(QStringLiteral("Küste"));
             c.entry().createTyped();
         },
         {QStringLiteral("Küste"), QStringLiteral("Strand")},
         QStringLiteral("Küste")},
        {"a tag taken off two clips", 2, [&](TagEditorController& c) { c.remove(c.common().at(0)); }, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QList<Asset> clips = addClips(test.clips);
        catalogue.tagClips(strand, clips);
        auto controller = open(clips, &edits);
        setCatalogueWritable(false);
        test.change(*controller);
        settle(*controller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isWriting(); }, 10000));
        settle(*controller);
        EXPECT_EQ(displayNames(controller->common()), test.shown);
        EXPECT_TRUE(controller->hasWaitingEdits());
        EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
        EXPECT_EQ(edits.unsavedCount(), test.clips);
        EXPECT_EQ(controller->entry().query(), QString()) << "the word went into its chip";

        setCatalogueWritable(true);
        clock.advance(PendingReviewEdits::retryDelay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
        letWorkEnd();
        settle(*controller);
        EXPECT_FALSE(controller->hasWaitingEdits());
        EXPECT_EQ(displayNames(controller->common()), test.shown);
        EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
        for (const Asset& clip : clips) {
            EXPECT_EQ(links(strand, clip), test.linked.isEmpty() ? 0 : 1);
            if (!test.linked.isEmpty()) {
                EXPECT_EQ(links(tagNamed(test.linked), clip), 1);
            }
        }
    }
}

// A tag that waited and then could not be saved whole says why once its late write ends:
// a folder that takes no sidecar (the catalogue holds the tag), or a catalogue that refuses
// it for good, which an editor opened on the clip afterwards says too.
TEST_F(TagEditorControllerTest, AChangeThatWaitedAndThenFailedSaysWhy)
{
    catalogue.tags.sidecarWriter->backlog = std::make_shared<SidecarBacklog>();
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    const Tag hund = catalogue.addTag(QStringLiteral("Hund"));
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the catalogue refuses it" : "its folder takes no sidecar");
        const QList<Asset> clips = addClips(1);
        auto controller = open(clips, &edits);
        setCatalogueWritable(false);
        controller->entry().setQuery(QStringLiteral("Hund"));
        controller->entry().submit();
        settle(*controller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting() && !edits.isWriting(); }, 10000));
        EXPECT_FALSE(controller->failure());

        const auto readOnly = freeTheCatalogueToFail(refused ? "asset_tag" : nullptr, folders.filePath(library.name));
        clock.advance(PendingReviewEdits::retryDelay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
        settle(*controller);
        ASSERT_TRUE(controller->failure().has_value()) << "nothing says the tag was not saved whole";
        if (refused) {
            refuseChangesTo("asset_tag", false);
            EXPECT_EQ(links(hund, clips[0]), 0);
            EXPECT_EQ(displayNames(controller->common()), QStringList{});
            auto reopened = open(clips, &edits);
            EXPECT_EQ(reopened->failure(), controller->failure()) << "said until the clip's next edit";
        } else {
            EXPECT_EQ(*controller->failure(), QStringLiteral("Vellumtrove can't write next to %1. The location may be read-only.").arg(clips[0].filename));
            EXPECT_EQ(links(hund, clips[0]), 1);
        }
    }
}

// A removal whose sidecars cannot be written stands in the catalogue, leaves every sidecar as
// it was, keeps the clips for a later write and says so on the failure line: for one clip or
// several, whether the clips keep other tags or are left with none (their sidecars would go).
TEST_F(TagEditorControllerTest, ARemovalWhoseSidecarsCannotBeWrittenSaysSo)
{
    catalogue.tags.sidecarWriter->backlog = std::make_shared<SidecarBacklog>();
    const SidecarBacklog& backlog = *catalogue.tags.sidecarWriter->backlog;
    const Tag sea = catalogue.addTag(QStringLiteral("Meer"));
    const Tag sand = catalogue.addTag(QStringLiteral("Sand"));
    const struct {
        const char* name;
        int clips;
        bool keepsAnother;
    } cases[] = {
        {"one clip keeping another tag", 1, true},
        {"one clip left without tags", 1, false},
        {"two clips keeping another tag", 2, true},
        {"two clips left without tags", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Asset> clips = addClips(c.clips);
        catalogue.tagClips(sea, clips);
        if (c.keepsAnother)
            catalogue.tagClips(sand, clips);
        const QStringList written = c.keepsAnother ? QStringList{sea.canonicalKey, sand.canonicalKey} : QStringList{sea.canonicalKey};
        QStringList refusals; // one clip's refusal is the line's
        for (const Asset& clip : clips) {
            ASSERT_EQ(sidecarTags(clip), written);
            refusals.append(QStringLiteral("Vellumtrove can't write next to %1. The location may be read-only.").arg(clip.filename));
        }
        auto controller = open(clips);
        const auto shown = std::find_if(controller->common().begin(), controller->common().end(),
                                        [&](const TagSuggestion& tag) { return tag.id == sea.id; });
        ASSERT_NE(shown, controller->common().end());
        {
            const test::ReadOnlyFolder readOnly(folders.filePath(library.name));
            ASSERT_TRUE(readOnly.active());
            log::LogCapture logs;
            controller->remove(*shown);
            settle(*controller);
            ASSERT_TRUE(controller->failure().has_value()) << "the sidecars still list the tag";
            EXPECT_TRUE(refusals.contains(*controller->failure())) << controller->failure()->toStdString();
            const QStringList lines = logs.messages(QStringLiteral("inspector"));
            ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Removing a tag failed: "))) << lines[0].toStdString();
        }
        EXPECT_EQ(displayNames(controller->common()), c.keepsAnother ? QStringList{QStringLiteral("Sand")} : QStringList{});
        for (const Asset& clip : clips) {
            EXPECT_EQ(links(sea, clip), 0) << "the catalogue's change stands";
            EXPECT_EQ(sidecarTags(clip), written);
            EXPECT_TRUE(backlog.pending().contains(clip.id)) << "written again once the folder takes writes";
        }
    }
}

// Tags that cannot be read stay shown with the line saying so, and are read again after the pause.
TEST_F(TagEditorControllerTest, TagsThatCannotBeReadStayAndAreReadAgain)
{
    const QList<Asset> clips = addClips(1);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Strand")), clips);
    auto controller = open(clips);
    const auto namesAway = [&](bool away) {
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(away ? QStringLiteral("ALTER TABLE tag_localization RENAME TO tag_localization_away")
                           : QStringLiteral("ALTER TABLE tag_localization_away RENAME TO tag_localization"));
        });
    };
    log::LogCapture logs;
    namesAway(true);
    controller->reloadTags();
    settle(*controller);
    EXPECT_EQ(displayNames(controller->common()), QStringList{QStringLiteral("Strand")});
    EXPECT_EQ(controller->failure(), QStringLiteral("Vellumtrove can't read this clip's tags right now."));

    namesAway(false);
    clock.advance(TagEditorController::retryDelay);
    settle(*controller);
    EXPECT_FALSE(controller->failure().has_value());
    EXPECT_EQ(displayNames(controller->common()), QStringList{QStringLiteral("Strand")});
}

// The classifier's suggestions leave out tags every clip carries; applying one (a new name
// is created first) tags every clip and takes that suggestion away.
TEST_F(TagEditorControllerTest, PictureSuggestionsAreFoundAndApplied)
{
    const QList<Asset> clips = addClips(2);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    for (const Asset& clip : clips) {
        QImage image(QSize(64, 36), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        thumbnails.store().writeThumbnail(image, clip.id);
    }
    classifier->answer(QSize(64, 36), {{QStringLiteral("beach"), 0.9F}, {QStringLiteral("golden_hour"), 0.5F}});
    auto controller = open(clips);
    QSignalSpy vision(controller.get(), &TagEditorController::visionChanged);

    controller->suggestWithVision();
    EXPECT_TRUE(controller->isAnalysing());
    settle(*controller);
    EXPECT_FALSE(controller->isAnalysing());
    ASSERT_EQ(controller->visionSuggestions().size(), 2);
    EXPECT_EQ(controller->visionSuggestions().at(0).label, QStringLiteral("beach"));

    controller->applyVisionSuggestion(controller->visionSuggestions().at(1));
    settle(*controller);
    const Tag golden = tagNamed(QStringLiteral("Golden Hour"));
    EXPECT_EQ(links(golden, clips[0]) + links(golden, clips[1]), 2);
    ASSERT_EQ(controller->visionSuggestions().size(), 1);
    EXPECT_EQ(displayNames(controller->common()), QStringList{QStringLiteral("Golden Hour")});
    EXPECT_TRUE(controller->pendingIDs().isEmpty());

    // An existing tag: applied to every clip; the classifier asked again no longer offers it.
    controller->applyVisionSuggestion(controller->visionSuggestions().at(0));
    settle(*controller);
    EXPECT_EQ(links(beach, clips[0]) + links(beach, clips[1]), 2);
    EXPECT_TRUE(controller->visionSuggestions().isEmpty());
    controller->suggestWithVision();
    settle(*controller);
    for (const VisionSuggestion& suggestion : controller->visionSuggestions())
        EXPECT_NE(suggestion.label, QStringLiteral("beach"));
    EXPECT_FALSE(vision.isEmpty());
}

// A picture suggestion whose name is no tag yet, applied while the catalogue refuses writes,
// waits like a typed name: its chip shows, the suggestion goes, nothing says it failed; once
// the catalogue takes writes the tag is made and every clip carries it.
TEST_F(TagEditorControllerTest, APictureSuggestionTheCatalogueCannotTakeYetWaitsAndIsSavedLater)
{
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    const QList<Asset> clips = addClips(2);
    for (const Asset& clip : clips) {
        QImage image(QSize(64, 36), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        thumbnails.store().writeThumbnail(image, clip.id);
    }
    classifier->answer(QSize(64, 36), {{QStringLiteral("golden_hour"), 0.5F}});
    auto controller = open(clips, &edits);
    controller->suggestWithVision();
    settle(*controller);
    ASSERT_EQ(controller->visionSuggestions().size(), 1);

    setCatalogueWritable(false);
    controller->applyVisionSuggestion(controller->visionSuggestions().at(0));
    settle(*controller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting() && !edits.isWriting(); }, 10000));
    settle(*controller);
    EXPECT_EQ(displayNames(controller->common()), QStringList{QStringLiteral("Golden Hour")});
    EXPECT_TRUE(controller->visionSuggestions().isEmpty());
    EXPECT_TRUE(controller->hasWaitingEdits());
    EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
    EXPECT_EQ(edits.unsavedCount(), 2);

    setCatalogueWritable(true);
    clock.advance(PendingReviewEdits::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
    letWorkEnd();
    settle(*controller);
    const Tag golden = tagNamed(QStringLiteral("Golden Hour"));
    EXPECT_EQ(links(golden, clips[0]) + links(golden, clips[1]), 2);
    EXPECT_EQ(displayNames(controller->common()), QStringList{QStringLiteral("Golden Hour")});
    EXPECT_FALSE(controller->hasWaitingEdits());
    EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
}

// A change asked for ends on the catalogue when the editor goes away meanwhile.
TEST_F(TagEditorControllerTest, AChangeRunsToItsEndWhenTheControllerGoes)
{
    const QList<Asset> clips = addClips(2);
    const Tag tag = catalogue.addTag(QStringLiteral("Strand"));
    catalogue.tagClips(tag, clips);
    auto controller = open(clips);
    controller->remove(controller->common().at(0));
    controller.reset();
    letWorkEnd();
    EXPECT_EQ(links(tag, clips[0]) + links(tag, clips[1]), 0);
    EXPECT_TRUE(sidecarTags(clips[0]).isEmpty());
}

} // namespace
} // namespace vt

#include "review/ReviewController.h"

#include "ReviewModeFixture.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "support-ui/FakeClock.h"
#include "ui/PendingReviewEdits.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

class ReviewControllerTest : public test::ReviewModeFixture {
protected:
    ~ReviewControllerTest() override { database.pool->waitForIdle(); }

    std::unique_ptr<ReviewController> review(const QList<Asset>& clips, std::optional<QUuid> startID = std::nullopt)
    {
        auto controller = std::make_unique<ReviewController>(catalogue.repository, catalogue.tags, &availability,
                                                             itemsOf(clips), startID, clock);
        blockingWait(controller->loadInitialState());
        settle(*controller);
        return controller;
    }

    void settle(const ReviewController& controller)
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
        database.pool->waitForIdle();
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
    }

    std::optional<Tag> tagNamed(const QString& name) const { return blockingWait(catalogue.tags.existingTagNamed(name)); }

    static QStringList names(const QList<TagSuggestion>& tags)
    {
        QStringList shown;
        for (const TagSuggestion& tag : tags)
            shown.append(tag.displayName);
        return shown;
    }
};

// Each edit of review mode, on a clip of a library that takes writes and on one of a
// library that is gone: the catalogue, the clip's tags as shown and the pending marks.
TEST_F(ReviewControllerTest, EditsLandOnTheClipUnderReviewUnlessItsLibraryIsBlocked)
{
    const Library away = catalogue.addLibrary(QStringLiteral("Away"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {addClip(QStringLiteral("seed.mov"))}); // a quick tag: in use

    struct Case {
        const char* name;
        bool beachBefore;
        std::function<void(ReviewController&)> edit;
        QStringList tagsAfter; ///< the clip's tags in the catalogue afterwards, when it takes writes
        std::optional<qint64> ratingAfter = std::nullopt;
    };
    const Case cases[] = {
        {"quick tag on", false, [](ReviewController& r) { r.toggleQuickTag(0); }, {QStringLiteral("Beach")}},
        {"quick tag off", true, [](ReviewController& r) { r.toggleQuickTag(0); }, {}},
        {"chip removed", true, [](ReviewController& r) { r.removeAppliedTag(r.appliedTags().at(0)); }, {}},
        {"typed existing name",
         false,
         [](ReviewController& r) {
             r.entry().setQuery(QStringLiteral("beach"));
             r.entry().submit();
         },
         {QStringLiteral("Beach")}},
        {"typed new name",
         true,
         [](ReviewController& r) {
             r.entry().setQuery(QStringLiteral("Harbour"));
             r.entry().submit();
         },
         {QStringLiteral("Beach"), QStringLiteral("Harbour")}},
        {"rating", false, [](ReviewController& r) { r.setRating(4); }, {}, 4},
    };

    QList<std::pair<const Case*, Asset>> blockedClips;
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("open-%1.mov").arg(++n));
        blockedClips.append({&test, addClip(QStringLiteral("away-%1.mov").arg(n), std::nullopt, &away)});
        if (test.beachBefore) {
            catalogue.tagClips(beach, {clip});
            catalogue.tagClips(beach, {blockedClips.last().second});
        }
        auto controller = review({clip});
        ASSERT_FALSE(controller->blockedReason());
        ASSERT_EQ(names(controller->quickTags()).value(0), QStringLiteral("Beach"));

        test.edit(*controller);
        settle(*controller);
        EXPECT_EQ(names(controller->appliedTags()), test.tagsAfter);
        for (const QString& name : test.tagsAfter)
            EXPECT_EQ(links(tagNamed(name).value_or(Tag{}).id, clip), 1) << name.toStdString();
        EXPECT_EQ(links(beach.id, clip), test.tagsAfter.contains(QStringLiteral("Beach")) ? 1 : 0);
        EXPECT_EQ(storedRating(clip), test.ratingAfter);
        EXPECT_EQ(controller->displayedRating(), test.ratingAfter);
        EXPECT_TRUE(controller->pendingIDs().isEmpty());
        EXPECT_FALSE(controller->failure());
    }

    // The second library's folder goes away: its clips take no edit at all.
    ASSERT_TRUE(QDir().rename(folders.filePath(away.name), folders.filePath(QStringLiteral("gone"))));
    blockingWait(availability.refresh());
    for (const auto& [test, clip] : std::as_const(blockedClips)) {
        SCOPED_TRACE(test->name);
        auto controller = review({clip});
        ASSERT_TRUE(controller->blockedReason());
        const QStringList before = names(controller->appliedTags());

        test->edit(*controller);
        settle(*controller);
        EXPECT_EQ(names(controller->appliedTags()), before);
        EXPECT_EQ(links(beach.id, clip), test->beachBefore ? 1 : 0);
        EXPECT_FALSE(tagNamed(QStringLiteral("Harbour")) && links(tagNamed(QStringLiteral("Harbour"))->id, clip) > 0);
        EXPECT_FALSE(storedRating(clip));
        EXPECT_FALSE(controller->displayedRating());
        EXPECT_TRUE(controller->pendingIDs().isEmpty());
    }
}

// A tag change made while the catalogue refuses writes waits with the application: the clip's
// tags show it made (a removal gone), "Not saved yet" is said and no failure line; once the
// catalogue takes writes it is saved (a new name becomes its tag) and the tags are read again.
TEST_F(ReviewControllerTest, TagChangesTheCatalogueCannotTakeYetShowAsMadeAndAreSavedLater)
{
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {addClip(QStringLiteral("seed.mov"))}); // a quick tag: in use
    struct Case {
        const char* name;
        bool beachBefore;
        std::function<void(ReviewController&)> edit;
        QStringList tagsAfter;
    };
    const Case cases[] = {
        {"quick tag on", false, [](ReviewController& r) { r.toggleQuickTag(0); }, {QStringLiteral("Beach")}},
        {"quick tag off", true, [](ReviewController& r) { r.toggleQuickTag(0); }, {}},
        {"chip removed", true, [](ReviewController& r) { r.removeAppliedTag(r.appliedTags().at(0)); }, {}},
        {"typed new name", true, [](ReviewController& r) {
             r.entry().setQuery(QStringLiteral("Harbour"));
             r.entry().submit();
         },
         {QStringLiteral("Beach"), QStringLiteral("Harbour")}},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("held-%1.mov").arg(++n));
        if (test.beachBefore)
            catalogue.tagClips(beach, {clip});
        auto controller = review({clip});
        controller->setPendingEdits(&edits);
        setCatalogueWritable(false);
        test.edit(*controller);
        settle(*controller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting() && !edits.isWriting(); }, 10000));
        settle(*controller);
        EXPECT_EQ(names(controller->appliedTags()), test.tagsAfter);
        EXPECT_TRUE(controller->hasWaitingEdits());
        EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
        EXPECT_EQ(links(beach.id, clip), test.beachBefore ? 1 : 0);

        setCatalogueWritable(true);
        clock.advance(PendingReviewEdits::retryDelay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
        settle(*controller);
        EXPECT_FALSE(controller->hasWaitingEdits());
        EXPECT_EQ(names(controller->appliedTags()), test.tagsAfter);
        for (const QString& name : test.tagsAfter)
            EXPECT_EQ(links(tagNamed(name).value_or(Tag{}).id, clip), 1) << name.toStdString();
        EXPECT_EQ(links(beach.id, clip), test.tagsAfter.contains(QStringLiteral("Beach")) ? 1 : 0);
        EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
    }
}

// Stars given in review mode while the catalogue cannot take them show as given,
// wait among the application's kept edits, and are saved once it can.
TEST_F(ReviewControllerTest, ARatingTheCatalogueCannotTakeYetShowsAsGivenAndIsSavedLater)
{
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    const Asset clip = addClip(QStringLiteral("held.mov"));
    auto controller = review({clip});
    controller->setPendingEdits(&edits);
    setCatalogueWritable(false);
    controller->setRating(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting() && !edits.isWriting(); }, 10000));
    settle(*controller);
    EXPECT_EQ(controller->displayedRating(), 4);
    EXPECT_TRUE(controller->hasWaitingEdits());
    EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
    EXPECT_EQ(edits.unsavedCount(), 1);

    setCatalogueWritable(true);
    clock.advance(PendingReviewEdits::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
    settle(*controller);
    EXPECT_FALSE(controller->hasWaitingEdits());
    EXPECT_EQ(controller->displayedRating(), 4);
    EXPECT_EQ(storedRating(clip), 4);
    EXPECT_FALSE(controller->failure()) << controller->failure()->toStdString();
}

// A rating or tag given in review mode that waited and then could not be saved whole says why
// once its late write ends: a folder that takes no sidecar (the catalogue holds it), or a
// catalogue that refuses it for good (the clip shows what the catalogue holds again), which
// review mode opened on the clip afterwards says too.
TEST_F(ReviewControllerTest, AnEditThatWaitedAndThenFailedSaysWhy)
{
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {addClip(QStringLiteral("seed.mov"))}); // a quick tag: in use
    struct Case {
        const char* name;
        const char* refusedTable; // none: the clip's folder takes no sidecar
        std::function<void(ReviewController&)> edit;
        std::optional<int> rating; // shown, and stored
        QStringList tags;          // shown, and stored
    };
    const Case cases[] = {
        {"a rating, its folder takes no sidecar", nullptr, [](ReviewController& r) { r.setRating(4); }, 4, {}},
        {"a rating the catalogue refuses", "asset_review", [](ReviewController& r) { r.setRating(4); }, std::nullopt, {}},
        {"a quick tag, its folder takes no sidecar", nullptr, [](ReviewController& r) { r.toggleQuickTag(0); }, std::nullopt, {QStringLiteral("Beach")}},
        {"a quick tag the catalogue refuses", "asset_tag", [](ReviewController& r) { r.toggleQuickTag(0); }, std::nullopt, {}},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("late-%1.mov").arg(++n));
        auto controller = review({clip});
        controller->setPendingEdits(&edits);
        setCatalogueWritable(false);
        test.edit(*controller);
        settle(*controller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting() && !edits.isWriting(); }, 10000));

        auto readOnly = freeTheCatalogueToFail(test.refusedTable, folders.filePath(library.name));
        clock.advance(PendingReviewEdits::retryDelay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
        settle(*controller);
        readOnly.reset();
        if (test.refusedTable)
            refuseChangesTo(test.refusedTable, false);
        ASSERT_TRUE(controller->failure().has_value()) << "nothing says the edit was not saved whole";
        EXPECT_EQ(controller->displayedRating(), test.rating);
        EXPECT_EQ(storedRating(clip), test.rating);
        EXPECT_EQ(names(controller->appliedTags()), test.tags);
        EXPECT_EQ(links(beach.id, clip), test.tags.size());
        if (test.refusedTable) {
            auto reopened = review({clip});
            reopened->setPendingEdits(&edits);
            EXPECT_EQ(reopened->failure(), controller->failure()) << "said until the clip's next edit";
        } else {
            EXPECT_EQ(*controller->failure(), QStringLiteral("Vellumtrove can't write next to %1. The location may be read-only.").arg(clip.filename));
        }
    }
}

// Steps move within the list without wrapping; one that moves drops what belonged to
// the clip before: the typed text, the pending marks and the failure line.
TEST_F(ReviewControllerTest, StepsMoveWithoutWrappingAndLeaveTheClipBeforeBehind)
{
    const QList<Asset> clips = {addClip(QStringLiteral("a.mov")), addClip(QStringLiteral("b.mov")), addClip(QStringLiteral("c.mov"))};
    struct Case {
        const char* name;
        int start;
        int shrinkTo; ///< the list handed over before the step; 0 keeps it
        int delta;
        int index;
        bool moved;
    };
    const Case cases[] = {
        {"forward", 0, 0, +1, 1, true},
        {"back", 2, 0, -1, 1, true},
        {"before the first", 0, 0, -1, 0, false},
        {"past the last", 2, 0, +1, 2, false},
        {"from past the end of a shrunk list", 2, 1, +1, 0, true},
        {"from past the end, backwards", 2, 2, -1, 1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto controller = review(clips, clips.at(test.start).id);
        ASSERT_EQ(controller->index(), test.start);
        if (test.shrinkTo > 0) {
            controller->setItems(itemsOf(clips.mid(0, test.shrinkTo)));
            settle(*controller);
            ASSERT_FALSE(controller->currentItem());
        }
        controller->entry().setQuery(QStringLiteral("half-typ"));

        EXPECT_EQ(controller->step(test.delta), test.moved);
        EXPECT_EQ(controller->index(), test.index);
        EXPECT_EQ(controller->entry().query().isEmpty(), test.moved);
        settle(*controller);
        ASSERT_TRUE(controller->currentItem());
        EXPECT_EQ(controller->currentItem()->id(), clips.at(test.index).id);
        EXPECT_EQ(controller->appliedTagsClip(), clips.at(test.index).id);
        EXPECT_EQ(controller->entry().targets(), QList<QUuid>{clips.at(test.index).id});
    }
}

} // namespace
} // namespace vt

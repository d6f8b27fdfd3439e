// The application's hold on review edits the catalogue could not take yet: what waits, what a
// newer edit replaces, what a late write leaves standing, and how long each try waits.

#include "ui/PendingReviewEdits.h"

#include "catalogue/ClipWorkLimits.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>

namespace vt {
namespace {

using namespace std::chrono_literals;

const QString unwritable = QStringLiteral("Vellumtrove can't save changes to its catalogue right now.");

class PendingReviewEditsTest : public test::UiCatalogueFixture {
protected:
    PendingReviewEditsTest()
        : library(catalogue.addLibrary(QStringLiteral("Coast")))
    {
    }

    Asset addClip(const QString& name, std::optional<QString> notes = std::nullopt, std::optional<qint64> rating = std::nullopt)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = name;
        clip.notes = std::move(notes);
        clip.rating = rating;
        return catalogue.addClip(library, clip);
    }

    std::optional<AssetReview> review(const Asset& asset) const
    {
        return database.pool->readSync(
            [&](db::Connection& c) { return db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(asset.id)); });
    }
    std::optional<QString> storedNotes(const Asset& asset) const { return catalogue.storedNotes(asset); }
    std::optional<qint64> storedRating(const Asset& asset) const
    {
        const auto stored = review(asset);
        return stored ? stored->rating : std::nullopt;
    }

    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isWriting(); }, 10000));
    }

    std::optional<QString> storedProfile(const Asset& asset) const
    {
        const auto capture = database.pool->readSync(
            [&](db::Connection& c) { return db::fetchOne<AssetCapture>(c, QStringLiteral("WHERE asset_id = ?"), db::args(asset.id)); });
        return capture ? capture->colorProfile : std::nullopt;
    }
    /// The live tag `name` stands for, if any.
    std::optional<Tag> tagNamed(const QString& name) const { return blockingWait(catalogue.tags.existingTagNamed(name)); }

    test::FakeClock clock;
    Library library;
    PendingReviewEdits edits{catalogue.repository, catalogue.tags, clock};
};

// What waits and what the catalogue ends up with: the newest edit of each clip and part is
// written, an older one that waited never after it, and a value the part took after the edit
// stands against a late write of it.
TEST_F(PendingReviewEditsTest, TheNewestEditOfEachPartReachesTheCatalogueAndNothingOlderOverwritesIt)
{
    struct Case {
        const char* name;
        // Runs with the catalogue refusing writes; the clip starts with the notes "old" and three stars.
        std::function<void(const Asset&)> whileRefused;
        // Runs once the catalogue takes writes again, before the waiting edits' next try.
        std::function<void(const Asset&)> onceWritable;
        std::optional<QString> notes;
        std::optional<qint64> rating;
        int waitingBeforeTheTry;
    };
    const Case cases[] = {
        {"notes and a rating wait side by side",
         [&](const Asset& clip) {
             edits.saveNotes(clip.id, QStringLiteral("  low tide "));
             edits.saveRating(clip.id, 4);
         },
         {},
         QStringLiteral("low tide"),
         4,
         2},
        {"a newer note replaces the one that waits",
         [&](const Asset& clip) {
             edits.saveNotes(clip.id, QStringLiteral("low tide"));
             settle();
             edits.saveNotes(clip.id, QStringLiteral("low tide, grey"));
         },
         {},
         QStringLiteral("low tide, grey"),
         3,
         1},
        {"a newer note stored while the older waits is not overwritten",
         [&](const Asset& clip) { edits.saveNotes(clip.id, QStringLiteral("low tide")); },
         [&](const Asset& clip) {
             edits.saveNotes(clip.id, QStringLiteral("high tide"));
             settle();
         },
         QStringLiteral("high tide"),
         3,
         0},
        {"notes another program wrote after the edit stand",
         [&](const Asset& clip) { edits.saveNotes(clip.id, QStringLiteral("low tide")); },
         [&](const Asset& clip) { blockingWait(catalogue.repository.setNotes(QStringLiteral("from the harness"), clip.id)); },
         QStringLiteral("from the harness"),
         3,
         1},
        {"a rating set elsewhere after the edit stands, the notes that wait are saved",
         [&](const Asset& clip) {
             edits.saveRating(clip.id, 2);
             edits.saveNotes(clip.id, QStringLiteral("low tide"));
         },
         [&](const Asset& clip) { blockingWait(catalogue.repository.setRating(5, {clip.id})); },
         QStringLiteral("low tide"),
         5,
         2},
        {"a cleared rating waits like any other", [&](const Asset& clip) { edits.saveRating(clip.id, std::nullopt); }, {}, QStringLiteral("old"), std::nullopt, 1},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("clip-%1.mov").arg(n++), QStringLiteral("old"), 3);
        log::LogCapture logs;
        QSignalSpy ended(&edits, &PendingReviewEdits::writeEnded);
        setCatalogueWritable(false);
        test.whileRefused(clip);
        settle();
        ASSERT_FALSE(ended.isEmpty());
        EXPECT_EQ(ended.last().at(1).value<std::optional<QString>>(), unwritable);
        EXPECT_TRUE(ended.last().at(3).toBool()) << "waits";
        EXPECT_EQ(storedNotes(clip), QStringLiteral("old"));
        setCatalogueWritable(true);
        if (test.onceWritable)
            test.onceWritable(clip);
        EXPECT_EQ(edits.waitingEdits().size(), test.waitingBeforeTheTry);
        clock.advance(PendingReviewEdits::retryDelay);
        settle();
        letWorkEnd();
        EXPECT_FALSE(edits.hasWaiting());
        EXPECT_EQ(storedNotes(clip), test.notes);
        EXPECT_EQ(storedRating(clip), test.rating);
        const QString log = logs.messages(QStringLiteral("inspector")).join(u'\n');
        EXPECT_TRUE(log.contains(QStringLiteral("failed"))) << "each failure is logged";
    }
}

// While the catalogue keeps refusing, each try follows the last after the same short pause,
// however many failed before (a lock held for minutes is taken within a pause of its end); a
// note the catalogue refuses for good (over the limit) never waits; giving up logs every edit
// that waited.
TEST_F(PendingReviewEditsTest, TriesAgainEverySecondAndGivesUpOnlyWhenTold)
{
    const Asset clip = addClip(QStringLiteral("stubborn.mov"), QStringLiteral("old"));
    const Asset other = addClip(QStringLiteral("long.mov"));
    QSignalSpy started(&edits, &PendingReviewEdits::writeStarted);
    setCatalogueWritable(false);
    edits.saveNotes(clip.id, QStringLiteral("low tide"));
    settle();
    ASSERT_EQ(started.size(), 1);
    for (int failed = 1; failed <= 40; ++failed) {
        SCOPED_TRACE(failed);
        const qsizetype before = started.size();
        clock.advance(PendingReviewEdits::retryDelay - 1ms);
        ASSERT_EQ(started.size(), before) << "not yet";
        clock.advance(1ms);
        ASSERT_EQ(started.size(), before + 1);
        settle();
    }
    EXPECT_TRUE(edits.hasWaiting());

    // Refused for good: the line says why, and nothing waits.
    QSignalSpy ended(&edits, &PendingReviewEdits::writeEnded);
    setCatalogueWritable(true);
    edits.saveNotes(other.id, QString(ClipWorkLimits::notesLength + 1, QLatin1Char('x')));
    settle();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended.at(0).at(1).value<std::optional<QString>>());
    EXPECT_FALSE(ended.at(0).at(3).toBool());
    EXPECT_FALSE(edits.waiting(other.id, SidecarPart::notes));

    setCatalogueWritable(false);
    log::LogCapture logs;
    edits.abandon();
    EXPECT_FALSE(edits.hasWaiting());
    EXPECT_TRUE(logs.messages(QStringLiteral("inspector"))
                    .join(u'\n')
                    .contains(QStringLiteral("Quitting without the notes of clip ") + clip.id.toString(QUuid::WithoutBraces)));
    setCatalogueWritable(true);
    clock.advance(PendingReviewEdits::retryDelay * 10);
    settle();
    EXPECT_EQ(storedNotes(clip), QStringLiteral("old")) << "given up";
}

// Tags applied or taken off and colour profiles, of one clip or of several, wait like the
// rating and the notes: one waiting edit for each clip, written together once the catalogue
// takes writes; a newer edit of a clip's tag or profile replaces its part of a waiting one, a
// clip's own waiting edits never count as newer than each other, and a change made elsewhere
// after the edit stands.
TEST_F(PendingReviewEditsTest, TagsAndProfilesOfSeveralClipsWaitAndAreSavedLikeEveryOtherEdit)
{
    const Tag dusk = catalogue.addTag(QStringLiteral("dusk"));
    const Tag surf = catalogue.addTag(QStringLiteral("surf"));
    struct Clips {
        Asset a, b;
    };
    struct Case {
        const char* name;
        std::function<void(const Clips&)> whileRefused;
        std::function<void(const Clips&)> onceWritable; // before the waiting edits' next try
        qsizetype unsaved;
        std::function<void(const Clips&)> expect;
    };
    const Case cases[] = {
        {"a tag applied to two clips", [&](const Clips& c) { edits.applyTag({c.a.id, c.b.id}, dusk.id); }, {}, 2, [&](const Clips& c) {
             EXPECT_EQ(links(dusk, c.a), 1);
             EXPECT_EQ(links(dusk, c.b), 1); }},
        {"a tag taken off", [&](const Clips& c) { edits.removeTag({c.a.id}, surf.id); }, {}, 1, [&](const Clips& c) {
             EXPECT_EQ(links(surf, c.a), 0);
             EXPECT_EQ(links(surf, c.b), 1); }},
        {"a new name becomes its tag when saved",
         [&](const Clips& c) {
             const QUuid standIn = edits.keepTagNamed({c.a.id, c.b.id}, QStringLiteral("Low Tide"), unwritable);
             EXPECT_EQ(edits.keepTagNamed({c.a.id}, QStringLiteral("low tide"), unwritable), standIn) << "the same name, the same tag";
             EXPECT_FALSE(tagNamed(QStringLiteral("Low Tide")));
         },
         {},
         2,
         [&](const Clips& c) {
             const std::optional<Tag> made = tagNamed(QStringLiteral("low tide"));
             ASSERT_TRUE(made);
             EXPECT_EQ(links(*made, c.a), 1);
             EXPECT_EQ(links(*made, c.b), 1);
         }},
        {"a tag taken off after its waiting application replaces it",
         [&](const Clips& c) {
             edits.applyTag({c.a.id}, dusk.id);
             settle();
             edits.removeTag({c.a.id}, dusk.id);
         },
         {},
         1,
         [&](const Clips& c) { EXPECT_EQ(links(dusk, c.a), 0); }},
        {"two tags waiting on one clip are both saved",
         [&](const Clips& c) {
             edits.removeTag({c.a.id}, surf.id);
             edits.applyTag({c.a.id}, dusk.id);
         },
         {},
         2,
         [&](const Clips& c) {
             EXPECT_EQ(links(surf, c.a), 0);
             EXPECT_EQ(links(dusk, c.a), 1);
         }},
        {"a tag saved by hand while another waits does not stand it aside",
         [&](const Clips& c) { edits.applyTag({c.a.id}, dusk.id); },
         [&](const Clips& c) {
             edits.removeTag({c.a.id}, surf.id);
             settle();
         },
         1,
         [&](const Clips& c) {
             EXPECT_EQ(links(surf, c.a), 0);
             EXPECT_EQ(links(dusk, c.a), 1);
         }},
        {"tags changed elsewhere after the edit stand",
         [&](const Clips& c) { edits.applyTag({c.a.id, c.b.id}, dusk.id); },
         [&](const Clips& c) { blockingWait(catalogue.tags.removeTag(surf.id, {c.b.id})); }, 2,
         [&](const Clips& c) {
             EXPECT_EQ(links(dusk, c.a), 1);
             EXPECT_EQ(links(dusk, c.b), 0);
         }},
        {"a profile for two clips", [&](const Clips& c) { edits.setColorProfile({c.a.id, c.b.id}, QStringLiteral("S-Log3")); }, {}, 2, [&](const Clips& c) {
             EXPECT_EQ(storedProfile(c.a), QStringLiteral("S-Log3"));
             EXPECT_EQ(storedProfile(c.b), QStringLiteral("S-Log3")); }},
        {"a newer profile of one clip replaces its part of the waiting one",
         [&](const Clips& c) {
             edits.setColorProfile({c.a.id, c.b.id}, QStringLiteral("S-Log3"));
             edits.setColorProfile({c.b.id}, std::nullopt);
         },
         {},
         2,
         [&](const Clips& c) {
             EXPECT_EQ(storedProfile(c.a), QStringLiteral("S-Log3"));
             EXPECT_EQ(storedProfile(c.b), std::nullopt);
         }},
        {"a profile set elsewhere after the edit stands",
         [&](const Clips& c) { edits.setColorProfile({c.a.id, c.b.id}, QStringLiteral("S-Log3")); },
         [&](const Clips& c) { blockingWait(catalogue.repository.updateCapture(QStringLiteral("HLG"), {c.b.id})); }, 2,
         [&](const Clips& c) {
             EXPECT_EQ(storedProfile(c.a), QStringLiteral("S-Log3"));
             EXPECT_EQ(storedProfile(c.b), QStringLiteral("HLG"));
         }},
        {"a rating for two clips", [&](const Clips& c) { edits.rateClips({c.a.id, c.b.id}, 4); }, {}, 2, [&](const Clips& c) {
             EXPECT_EQ(storedRating(c.a), 4);
             EXPECT_EQ(storedRating(c.b), 4); }},
        {"a rating set elsewhere after the edit of two clips stands",
         [&](const Clips& c) { edits.rateClips({c.a.id, c.b.id}, 4); },
         [&](const Clips& c) { blockingWait(catalogue.repository.setRating(1, {c.b.id})); }, 2,
         [&](const Clips& c) {
             EXPECT_EQ(storedRating(c.a), 4);
             EXPECT_EQ(storedRating(c.b), 1);
         }},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test::CatalogueBuilder::Clip clip;
        clip.colorProfile.emplace(QStringLiteral("Rec.709"));
        clip.relativePath = QStringLiteral("tagged-%1-a.mov").arg(n);
        const Asset a = catalogue.addClip(library, clip);
        clip.relativePath = QStringLiteral("tagged-%1-b.mov").arg(n++);
        const Asset b = catalogue.addClip(library, clip);
        catalogue.tagClips(surf, {a, b});
        const Clips clips{a, b};
        setCatalogueWritable(false);
        test.whileRefused(clips);
        settle();
        EXPECT_EQ(edits.unsavedCount(), test.unsaved);
        EXPECT_TRUE(edits.isWaiting(a.id));
        EXPECT_EQ(links(dusk, a), 0);
        EXPECT_EQ(storedProfile(a), QStringLiteral("Rec.709"));
        setCatalogueWritable(true);
        if (test.onceWritable)
            test.onceWritable(clips);
        clock.advance(PendingReviewEdits::retryDelay);
        settle();
        letWorkEnd();
        EXPECT_FALSE(edits.hasWaiting());
        EXPECT_EQ(edits.unsavedCount(), 0);
        test.expect(clips);
    }
}

// The first write's outcome tells the view that its edit waits; giving up logs each clip's
// waiting tag and profile, and nothing of them is written afterwards.
TEST_F(PendingReviewEditsTest, WaitingTagsAndProfilesAreToldAndLoggedWhenGivenUp)
{
    const Tag dusk = catalogue.addTag(QStringLiteral("dusk"));
    const Asset a = addClip(QStringLiteral("given-up-a.mov"));
    const Asset b = addClip(QStringLiteral("given-up-b.mov"));
    setCatalogueWritable(false);
    QFuture<PendingReviewEdits::Outcome> tagged = edits.applyTag({a.id, b.id}, dusk.id);
    QFuture<PendingReviewEdits::Outcome> profiled = edits.setColorProfile({a.id}, QStringLiteral("V-Log"));
    edits.keepTagNamed({b.id}, QStringLiteral("kelp"), unwritable);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tagged.isFinished() && profiled.isFinished(); }, 10000));
    for (const QFuture<PendingReviewEdits::Outcome>& future : {tagged, profiled}) {
        EXPECT_TRUE(future.result().waits);
        EXPECT_FALSE(future.result().stored);
        EXPECT_EQ(future.result().failure, unwritable);
    }
    settle();
    EXPECT_EQ(edits.unsavedCount(), 4);
    ASSERT_EQ(edits.waitingTagEdits(b.id).size(), 2);
    EXPECT_EQ(edits.waitingTagEdits(b.id).last().tagName, QStringLiteral("kelp"));
    EXPECT_EQ(edits.waiting(a.id, SidecarPart::colorProfile)->profile, QStringLiteral("V-Log"));

    log::LogCapture logs;
    edits.abandon();
    const QString log = logs.messages(QStringLiteral("inspector")).join(u'\n');
    for (const auto& [part, clip] : {std::pair{"new tag", a}, {"new tag", b}, {"colour profile", a}})
        EXPECT_TRUE(log.contains(QStringLiteral("Quitting without the %1 of clip %2").arg(QLatin1String(part), clip.id.toString(QUuid::WithoutBraces))))
            << part;
    setCatalogueWritable(true);
    clock.advance(PendingReviewEdits::retryDelay * 3);
    settle();
    letWorkEnd();
    EXPECT_EQ(links(dusk, a), 0);
    EXPECT_FALSE(tagNamed(QStringLiteral("kelp")));
}

// A marker added or removed waits like the rating and the notes: each is found as it waits,
// counted among what is not saved, and saved once the catalogue takes writes; a marker removed
// while its addition waits is never stored.
TEST_F(PendingReviewEditsTest, MarkersAddedOrRemovedWaitAndAreSavedLikeEveryOtherEdit)
{
    const Asset clip = addClip(QStringLiteral("marked.mov"));
    const auto marker = [&](double seconds) {
        return AssetMarker{QUuid::createUuid(), clip.id, seconds, QStringLiteral("highlight"), std::nullopt, test::CatalogueBuilder::at(0)};
    };
    const AssetMarker stored = marker(5);
    database.pool->writeSync([&](db::Connection& c) { LibraryRepository::insertMarker(c, stored); });
    const auto positions = [&] {
        QList<double> shown;
        for (const AssetMarker& row : database.pool->readSync([&](db::Connection& c) { return LibraryRepository::markers(c, clip.id); }))
            shown.append(row.positionSeconds);
        return shown;
    };
    const AssetMarker added = marker(12), dropped = marker(20);

    setCatalogueWritable(false);
    edits.addMarker(added);
    edits.removeMarker(clip.id, stored.id);
    edits.addMarker(dropped);
    edits.saveRating(clip.id, 2);
    settle();
    const std::optional<PendingReviewEdits::Edit> adding = edits.waiting(clip.id, SidecarPart::markers, added.id);
    ASSERT_TRUE(adding);
    EXPECT_EQ(adding->marker, added);
    const std::optional<PendingReviewEdits::Edit> removing = edits.waiting(clip.id, SidecarPart::markers, stored.id);
    ASSERT_TRUE(removing) << "a waiting removal is found";
    EXPECT_FALSE(removing->marker);
    EXPECT_EQ(edits.markerEdits(clip.id).size(), 3);
    EXPECT_EQ(edits.unsavedCount(), 4);
    EXPECT_TRUE(edits.isWaitingFailure(clip.id, unwritable));

    edits.removeMarker(clip.id, dropped.id); // replaces its addition, and waits in its place
    settle();
    const std::optional<PendingReviewEdits::Edit> droppedEdit = edits.waiting(clip.id, SidecarPart::markers, dropped.id);
    ASSERT_TRUE(droppedEdit);
    EXPECT_FALSE(droppedEdit->marker);
    EXPECT_EQ(edits.unsavedCount(), 4);

    setCatalogueWritable(true);
    clock.advance(PendingReviewEdits::retryDelay);
    settle();
    letWorkEnd();
    EXPECT_FALSE(edits.hasWaiting());
    EXPECT_TRUE(edits.markerEdits(clip.id).isEmpty());
    EXPECT_EQ(positions(), QList<double>{12});
    EXPECT_EQ(storedRating(clip), 2);
    EXPECT_EQ(sidecarMarkers(library, clip), QList<double>{12});
}

// Whether an edit waits is known once the catalogue has its write, however long the clip's
// sidecar then takes (a drive that does not answer): from then on nothing waits, and the
// edit's own end comes when the sidecar's does.
TEST_F(PendingReviewEditsTest, AnEditNoLongerWaitsOnceTheCatalogueHoldsItWhateverItsSidecarDoes)
{
    const Asset clip = addClip(QStringLiteral("slow.mov"), QStringLiteral("old"));
    SidecarStore& store = catalogue.sidecars->store;
    std::atomic<bool> stuck{true};
    store.writeBytes = [&](int, const QByteArray&) {
        while (stuck)
            QThread::msleep(5);
        errno = EIO;
        return false;
    };
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "a late write" : "the first write");
        stuck = true;
        if (late) {
            setCatalogueWritable(false);
            edits.saveNotes(clip.id, QStringLiteral("slow tide"));
            settle();
            ASSERT_TRUE(edits.hasWaiting());
            setCatalogueWritable(true);
            clock.advance(PendingReviewEdits::retryDelay);
        } else {
            edits.saveRating(clip.id, 2);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isWritingCatalogue(); }, 10000));
        EXPECT_TRUE(edits.isWriting()) << "its sidecar is being written";
        EXPECT_FALSE(edits.hasWaiting());
        stuck = false;
        settle();
    }
    store.writeBytes = nullptr;
    EXPECT_EQ(storedRating(clip), 2);
    EXPECT_EQ(storedNotes(clip), QStringLiteral("slow tide"));
}

// A late write the catalogue refuses for good (here a rule of the catalogue's own) is said
// for its clip and part only, so each view says what it shows; the clip's next edit clears it.
TEST_F(PendingReviewEditsTest, ALateWriteRefusedForGoodIsSaidForItsPartOnly)
{
    const Tag dusk = catalogue.addTag(QStringLiteral("dusk"));
    struct Case {
        const char* name;
        SidecarPart part;
        const char* table;
        std::function<void(const Asset&)> edit;
    };
    const Case cases[] = {
        {"a rating", SidecarPart::rating, "asset_review", [&](const Asset& c) { edits.saveRating(c.id, 3); }},
        {"a tag", SidecarPart::tags, "asset_tag", [&](const Asset& c) { edits.applyTag({c.id}, dusk.id); }},
        {"a profile", SidecarPart::colorProfile, "asset_capture", [&](const Asset& c) { edits.setColorProfile({c.id}, QStringLiteral("HLG")); }},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("refused-%1.mov").arg(++n));
        setCatalogueWritable(false);
        test.edit(clip);
        settle();
        ASSERT_TRUE(edits.isWaiting(clip.id, test.part));
        setCatalogueWritable(true);
        refuseChangesTo(test.table);
        clock.advance(PendingReviewEdits::retryDelay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
        refuseChangesTo(test.table, false);
        EXPECT_TRUE(edits.failureOf(clip.id, test.part));
        EXPECT_FALSE(edits.failureOf(clip.id, allSidecarParts & ~SidecarParts(test.part)))
            << "said by a view that does not show it";

        edits.saveNotes(clip.id, QStringLiteral("next"));
        settle();
        EXPECT_FALSE(edits.failureOf(clip.id)) << "the clip's next edit";
    }
}

} // namespace
} // namespace vt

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

    /// The catalogue refuses every write, as a read-only database file or a full drive does,
    /// or takes them again.
    void setCatalogueWritable(bool writable)
    {
        database.pool->withWriter([writable](db::Connection& c) {
            c.execute(writable ? QStringLiteral("PRAGMA query_only = OFF") : QStringLiteral("PRAGMA query_only = ON"));
        });
    }

    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isWriting(); }, 10000));
    }

    test::FakeClock clock;
    Library library;
    PendingReviewEdits edits{catalogue.repository, clock};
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

} // namespace
} // namespace vt

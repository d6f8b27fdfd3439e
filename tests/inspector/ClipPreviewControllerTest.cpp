/*
 * Marks moments through ClipPreviewController and compares the signals it sends with what reaches
 * the catalogue and the sidecar. A write runs in the background: tests wait for isWriting() to
 * turn false or for all work to end before they read the results. markerAdded carries an optional
 * text for a sidecar that could not be written, markerFailed says that no row was stored, and
 * markerWaiting says that the marker is kept for another try. The last signal comes into play when
 * the controller is given a PendingReviewEdits object.
 */
#include "inspector/ClipPreviewController.h"

#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "platform/LogCapture.h"
#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace vt {
namespace {

class ClipPreviewControllerTest : public test::UiCatalogueFixture {
protected:
    ClipPreviewControllerTest()
        : library(catalogue.addLibrary(QStringLiteral("Kärtchen")))
    {
    }

    // Reads the rows from the database itself, so the checks do not depend on what the controller
    // reports.
    QList<AssetMarker> stored(const QUuid& assetID)
    {
        return database.pool->readSync([&](db::Connection& c) { return LibraryRepository::markers(c, assetID); });
    }

    QList<double> sidecarMarkers(const Asset& clip) const { return UiCatalogueFixture::sidecarMarkers(library, clip); }

    Library library;
};

// Marking a moment: a highlight at the player's time (before the start counts as the
// start, no number writes nothing), its sidecar, and what the view is told.
TEST_F(ClipPreviewControllerTest, MarkingWritesAHighlightAndTellsTheOutcome)
{
    enum class Clip {
        known,
        unknown
    };
    struct Case {
        const char* name;
        Clip clip;
        double seconds;
        bool readOnlyFolder;
        std::optional<double> storedAt; // none: no marker row
        int added;
        bool sidecarFails;
        int failed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A position of -0.2 is stored as 0.0, while NaN and infinity are dropped without any signal.
    // A refused sidecar still counts as added, because the row is in the catalogue; an unknown
    // clip is the one case that fails.
    const Case cases[] = {
        {"a moment", Clip::known, 12.5, false, 12.5, 1, false, 0},
        {"before the start", Clip::known, -0.2, false, 0.0, 1, false, 0},
        {"no number", Clip::known, nan, false, std::nullopt, 0, false, 0},
        {"infinite", Clip::known, std::numeric_limits<double>::infinity(), false, std::nullopt, 0, false, 0},
        {"sidecar refused", Clip::known, 4.0, true, 4.0, 1, true, 0},
        {"clip not in the catalogue", Clip::unknown, 3.0, false, std::nullopt, 0, false, 1},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The running number keeps the file names apart within the shared library, and the
        // non-ASCII letters take the sidecar's path through the same test.
        const Asset clip = catalogue.addClip(library, QStringLiteral("Tag %1 – Über.mov").arg(++index));
        // A random id has no asset row in the catalogue, so a marker for it cannot be stored.
        const QUuid target = test.clip == Clip::known ? clip.id : QUuid::createUuid();
        ClipPreviewController controller(catalogue.repository);
        QSignalSpy added(&controller, &ClipPreviewController::markerAdded);
        QSignalSpy failed(&controller, &ClipPreviewController::markerFailed);
        {
            // The folder stays read-only until the write and its follow-up work have ended;
            // otherwise the sidecar could still be written after the guard is gone.
            std::optional<test::ReadOnlyFolder> readOnly;
            if (test.readOnlyFolder) {
                readOnly.emplace(folders.filePath(library.name));
                ASSERT_TRUE(readOnly->active());
            }
            log::LogCapture logs;
            controller.markMoment(target, test.seconds);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWriting(); }, 10000));
            letWorkEnd();
        }
        ASSERT_EQ(added.size(), test.added);
        if (test.added) {
            // The text is present only for the refused sidecar, which tells a full success from a
            // row without its sidecar.
            EXPECT_EQ(added.at(0).at(0).value<std::optional<QString>>().has_value(), test.sidecarFails);
        }
        ASSERT_EQ(failed.size(), test.failed);
        if (test.failed) {
            EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
        }

        const QList<AssetMarker> rows = stored(target);
        if (!test.storedAt) {
            EXPECT_TRUE(rows.isEmpty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_DOUBLE_EQ(rows[0].positionSeconds, *test.storedAt);
        EXPECT_EQ(rows[0].kind, QStringLiteral("highlight"));
        EXPECT_EQ(rows[0].label, std::nullopt);
        // A refused write leaves the clip without sidecar markers, while its row stays in the
        // catalogue.
        EXPECT_EQ(sidecarMarkers(clip), test.sidecarFails ? QList<double>{} : QList<double>{*test.storedAt});
    }
}

// A marker set while the catalogue cannot take writes is not lost: it waits in the review
// edits (counted, found, confirmed as kept once, no failure said) and is stored with its sidecar
// at the next try once the catalogue takes writes again.
TEST_F(ClipPreviewControllerTest, AMarkerTheCatalogueCouldNotTakeWaitsAndIsSavedOnceItCan)
{
    const Asset clip = catalogue.addClip(library, QStringLiteral("held.mov"));
    test::FakeClock clock;
    // Declared before the controller that gets its address, so it is destroyed after it. Its
    // retries run on the fake clock and happen only when the test advances it.
    PendingReviewEdits edits(catalogue.repository, clock);
    ClipPreviewController controller(catalogue.repository, &edits);
    QSignalSpy added(&controller, &ClipPreviewController::markerAdded);
    QSignalSpy waiting(&controller, &ClipPreviewController::markerWaiting);
    QSignalSpy failed(&controller, &ClipPreviewController::markerFailed);
    const auto setWritable = [&](bool writable) {
        // SQLite's query_only makes writes on this connection fail while reads go on working. It
        // stays in force until it is switched off again.
        database.pool->withWriter([writable](db::Connection& c) {
            c.execute(writable ? QStringLiteral("PRAGMA query_only = OFF") : QStringLiteral("PRAGMA query_only = ON"));
        });
    };
    setWritable(false);
    controller.markMoment(clip.id, 9.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWriting(); }, 10000));
    EXPECT_EQ(waiting.size(), 1);
    EXPECT_TRUE(failed.isEmpty()) << "a marker that waits is no failure";
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(edits.unsavedCount(), 1);
    ASSERT_EQ(edits.markerEdits(clip.id).size(), 1);
    EXPECT_EQ(edits.markerEdits(clip.id).at(0).marker->positionSeconds, 9.5);
    EXPECT_TRUE(stored(clip.id).isEmpty());
    // This try takes place while the catalogue still refuses writes. The marker goes on waiting,
    // and the waiting signal must not be sent a second time.
    clock.advance(PendingReviewEdits::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWriting(); }, 10000));
    EXPECT_EQ(waiting.size(), 1) << "said once, whatever its tries do";

    setWritable(true);
    clock.advance(PendingReviewEdits::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !added.isEmpty(); }, 10000));
    letWorkEnd();
    // An empty optional means that the sidecar was written along with the row.
    EXPECT_EQ(added.at(0).at(0).value<std::optional<QString>>(), std::nullopt);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(edits.hasWaiting());
    ASSERT_EQ(stored(clip.id).size(), 1);
    EXPECT_DOUBLE_EQ(stored(clip.id).at(0).positionSeconds, 9.5);
    EXPECT_EQ(sidecarMarkers(clip), QList<double>{9.5});
}

// A marker asked for is written even when the preview goes away meanwhile; nobody is told.
TEST_F(ClipPreviewControllerTest, TheWriteOutlivesTheController)
{
    const Asset clip = catalogue.addClip(library, QStringLiteral("gone.mov"));
    auto controller = std::make_unique<ClipPreviewController>(catalogue.repository);
    int told = 0;
    QObject::connect(controller.get(), &ClipPreviewController::markerAdded, [&] { ++told; });
    controller->markMoment(clip.id, 7.0);
    // Destroyed right after the request, without waiting for the write. The write must therefore
    // not depend on the controller, and its result has no one left to reach.
    controller.reset();
    letWorkEnd();
    ASSERT_EQ(stored(clip.id).size(), 1);
    EXPECT_EQ(sidecarMarkers(clip), QList<double>{7.0});
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace vt

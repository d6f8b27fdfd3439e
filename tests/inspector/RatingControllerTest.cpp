/*
 * Runs RatingController against the fixture's catalogue and looks for the outcome in three places:
 * the asset_review row, the clip's sidecar file and the ratingWritten signal. Refusals are made
 * from outside the controller, by SQL triggers that abort writes or by a folder made read-only.
 * Writes run in the background, so each test waits for them to end before it reads anything back.
 * One test rates two clips in a single call, the other destroys the controller straight after
 * asking.
 */
#include "inspector/RatingController.h"

#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "platform/LogCapture.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

class RatingControllerTest : public test::UiCatalogueFixture {
protected:
    // The library's name and one clip's file name hold letters outside ASCII, so folder and
    // sidecar paths are tried with them too.
    RatingControllerTest()
        : library(catalogue.addLibrary(QStringLiteral("Kärtchen")))
    {
    }

    Asset addClip(const QString& path, std::optional<qint64> rating)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = path;
        clip.rating = rating;
        return catalogue.addClip(library, clip);
    }

    // Reads the row with SQL of its own, so the check doesn't lean on the controller or repository
    // being tested.
    std::optional<qint64> storedRating(const Asset& clip) const
    {
        return database.pool->readSync([&](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT rating FROM asset_review WHERE asset_id = ?"), db::args(clip.id));
        });
    }

    // A sidecar that can't be opened counts as no rating, so the cleared case also passes when
    // there is no file.
    std::optional<qint64> sidecarRating(const Asset& clip) const
    {
        QFile file(SidecarStore::sidecarPath(folders.filePath(library.name) + QLatin1Char('/') + clip.relativePath));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return SidecarDocument::decode(file.readAll()).rating;
    }

    // Inserts and updates each need a trigger, as a clip may or may not have a review row yet.
    // Calls must come in pairs: SQLite fails when a trigger is created twice or dropped while
    // absent.
    void refuseReviews(bool refused)
    {
        database.pool->writeSync([&](db::Connection& c) {
            if (refused) {
                c.execute(QStringLiteral("CREATE TRIGGER refuse_review_insert BEFORE INSERT ON asset_review "
                                         "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
                c.execute(QStringLiteral("CREATE TRIGGER refuse_review_update BEFORE UPDATE ON asset_review "
                                         "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
            } else {
                c.execute(QStringLiteral("DROP TRIGGER refuse_review_insert"));
                c.execute(QStringLiteral("DROP TRIGGER refuse_review_update"));
            }
        });
    }

    Library library;
};

// One write rates every clip asked for, or clears their rating; a refused catalogue keeps
// the old ratings and a refused sidecar keeps the new one, each with a line to show.
TEST_F(RatingControllerTest, OneWriteRatesEveryClipOrSaysWhyNot)
{
    enum class Refusal {
        none,
        catalogue,
        sidecar
    };
    struct Case {
        const char* name;
        std::optional<int> rating;
        Refusal refusal;
        std::optional<qint64> storedAfter; // both clips; the first was rated 2, the second not at all
        bool fails;
    };
    const Case cases[] = {
        {"rated", 4, Refusal::none, 4, false},
        {"cleared", std::nullopt, Refusal::none, std::nullopt, false},
        {"catalogue refuses", 5, Refusal::catalogue, std::nullopt, true},
        {"sidecar refused", 3, Refusal::sidecar, 3, true},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ++index;
        // The index gives each case its own folder, so making one read-only touches no other
        // case's clips.
        const Asset rated = addClip(QStringLiteral("Tag %1/rated – é.mov").arg(index), 2);
        const Asset unrated = addClip(QStringLiteral("Tag %1/unrated.mov").arg(index), std::nullopt);
        RatingController controller(catalogue.repository);
        QSignalSpy written(&controller, &RatingController::ratingWritten);
        {
            // Declared inside the block so that the guard is gone before results are compared and
            // the next case starts.
            std::optional<test::ReadOnlyFolder> readOnly;
            if (test.refusal == Refusal::sidecar) {
                readOnly.emplace(folders.filePath(library.name) + QStringLiteral("/Tag %1").arg(index));
                ASSERT_TRUE(readOnly->active());
            }
            if (test.refusal == Refusal::catalogue)
                refuseReviews(true);
            log::LogCapture logs;
            controller.setRating({rated.id, unrated.id}, test.rating);
            // The write must be over before the triggers are dropped, or a late statement could
            // slip through and the refusal would not happen.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWriting(); }, 10000));
            letWorkEnd();
            if (test.refusal == Refusal::catalogue)
                refuseReviews(false);
        }
        ASSERT_EQ(written.size(), 1);
        // The signal carries an optional sentence; no value means that neither the catalogue nor a
        // sidecar refused.
        const auto failure = written.at(0).at(0).value<std::optional<QString>>();
        EXPECT_EQ(failure.has_value(), test.fails);
        // The two clips differ here, so storedAfter isn't used: the first keeps its 2 and the
        // second stays unrated.
        if (test.refusal == Refusal::catalogue) {
            EXPECT_EQ(storedRating(rated), 2);
            EXPECT_EQ(storedRating(unrated), std::nullopt);
            continue;
        }
        // A refused sidecar doesn't undo the catalogue: both clips read back 3 although a failure
        // was signalled.
        EXPECT_EQ(storedRating(rated), test.storedAfter);
        EXPECT_EQ(storedRating(unrated), test.storedAfter);
        if (test.refusal == Refusal::none) {
            EXPECT_EQ(sidecarRating(rated), test.storedAfter);
            EXPECT_EQ(sidecarRating(unrated), test.storedAfter);
        }
    }
}

// A rating asked for is written even when the inspector has moved on; nobody is told.
TEST_F(RatingControllerTest, TheWriteOutlivesTheController)
{
    const Asset clip = addClip(QStringLiteral("gone.mov"), std::nullopt);
    auto controller = std::make_unique<RatingController>(catalogue.repository);
    int told = 0;
    QObject::connect(controller.get(), &RatingController::ratingWritten, [&] { ++told; });
    // Nothing waits between this call and the reset, so the write has to finish without its
    // controller.
    controller->setRating({clip.id}, 5);
    controller.reset();
    // Also gives a late notification its chance to arrive before told is compared with zero.
    letWorkEnd();
    EXPECT_EQ(storedRating(clip), 5);
    EXPECT_EQ(sidecarRating(clip), 5);
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace vt

/*
 * Checks that saving a collection runs as one background write at a time and reports its outcome
 * once through a signal. Each test asks a controller to save, lets the event loop and the
 * remaining work finish, then compares the signal, the log and the stored rows. Failures are
 * provoked inside the database by a trigger that aborts inserts, so the real write path runs up to
 * the point of refusal.
 */
#include "browser/SaveCollectionController.h"

#include "catalogue/RecordMappings.h"
#include "platform/LogCapture.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace vt {
namespace {

class SaveCollectionControllerTest : public test::UiCatalogueFixture {
protected:
    QList<SmartCollection> collections() const
    {
        return database.pool->readSync([](db::Connection& c) { return db::fetchAll<SmartCollection>(c); });
    }

    // Calls must come in pairs, true and then false: creating a trigger that exists, or dropping
    // one that does not, is an SQL error.
    void refuseCollections(bool refuse)
    {
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(refuse ? QStringLiteral("CREATE TRIGGER refuse_collections BEFORE INSERT ON collection "
                                              "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")
                             : QStringLiteral("DROP TRIGGER refuse_collections"));
        });
    }

    static SmartCollection collection(const QString& name)
    {
        return SmartCollection::make(name, QStringLiteral("strand möwe"), QStringLiteral("leaf"), test::CatalogueBuilder::at(60));
    }
};

// A save writes one row however often it is asked while its write runs; a refused write
// stores nothing, says why, and lets the next save try again.
TEST_F(SaveCollectionControllerTest, OneRowPerSaveAndARefusedWriteSaysWhy)
{
    struct Case {
        const char* name;
        bool refused;
        int presses;
        qsizetype rowsAfter; // in the catalogue, counted over the cases
    };
    // The totals run on because the cases share one catalogue: three presses add a single row (1
    // to 2), the refused case adds none, and the last adds one more (3).
    const Case cases[] = {
        {"one press", false, 1, 1},
        {"pressed again during the write", false, 3, 2},
        {"refused", true, 2, 2},
        {"after a refusal", false, 1, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.refused)
            refuseCollections(true);
        SaveCollectionController controller(catalogue.repository);
        QList<std::pair<SmartCollection, QString>> finished;
        QObject::connect(&controller, &SaveCollectionController::finished,
                         [&](const SmartCollection& saved, const QString& error) { finished.append({saved, error}); });
        const SmartCollection asked = collection(QStringLiteral("Strand – %1").arg(QLatin1String(test.name)));
        log::LogCapture logs;
        EXPECT_TRUE(controller.save(asked));
        EXPECT_TRUE(controller.isSaving());
        // Starts at 1 because the save above was the first press, so a case with 3 presses makes
        // two more here. Both are turned down while the write runs, and "another" is never stored.
        for (int press = 1; press < test.presses; ++press)
            EXPECT_FALSE(controller.save(collection(QStringLiteral("another"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isSaving(); }, 10000));
        // Finishes leftover work before the checks, so that a second signal or a late row would be
        // counted.
        letWorkEnd();
        if (test.refused)
            refuseCollections(false);

        ASSERT_EQ(finished.size(), 1);
        // The signal hands back the collection that was asked for, even when it was refused.
        EXPECT_EQ(finished.at(0).first, asked);
        const QString error = finished.at(0).second;
        // One plain sentence; the database's words go to the log only.
        EXPECT_EQ(error, test.refused ? QStringLiteral("Vellumtrove can't save changes to its catalogue right now.") : QString());
        EXPECT_EQ(logs.messages(QStringLiteral("browser")).filter(QStringLiteral("the disk is full")).size(), test.refused ? 1 : 0);
        EXPECT_EQ(collections().size(), test.rowsAfter);
    }
}

// A sheet closed during the write: the row is stored all the same, and nobody is told.
TEST_F(SaveCollectionControllerTest, TheWriteOutlivesTheController)
{
    auto controller = std::make_unique<SaveCollectionController>(catalogue.repository);
    int told = 0;
    QObject::connect(controller.get(), &SaveCollectionController::finished, [&] { ++told; });
    ASSERT_TRUE(controller->save(collection(QStringLiteral("Strand"))));
    // Destroyed while the write is under way. This also ends the signal connection, so the write
    // must not need the controller to complete.
    controller.reset();
    // With no controller left to ask about progress, the test waits for the background work
    // itself.
    letWorkEnd();
    ASSERT_EQ(collections().size(), 1);
    EXPECT_EQ(collections()[0].name, QStringLiteral("Strand"));
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace vt

#include "app/UpdateController.h"

#include "FakeUpdater.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace vt {
namespace {

TEST(UpdateController, StartsTheUpdaterAndReadsItsFlagAtOnce)
{
    for (bool canCheck : {false, true}) {
        auto updater = std::make_unique<test::FakeUpdater>(canCheck);
        test::FakeUpdater* fake = updater.get();
        UpdateController controller(std::move(updater));
        EXPECT_EQ(fake->starts, 1);
        EXPECT_EQ(controller.canCheckForUpdates(), canCheck);
    }
}

TEST(UpdateController, FollowsReportsFromAnyThreadAndIgnoresRepeats)
{
    auto updater = std::make_unique<test::FakeUpdater>(false);
    test::FakeUpdater* fake = updater.get();
    UpdateController controller(std::move(updater));
    QSignalSpy changes(&controller, &UpdateController::canCheckForUpdatesChanged);

    std::thread([fake] { fake->set(true); }).join();
    EXPECT_FALSE(controller.canCheckForUpdates()); // assigned on the main thread, not in the report
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.canCheckForUpdates(); }, 5000)) << "the report to be handled";
    EXPECT_EQ(changes.count(), 1);

    fake->set(true); // a report repeating the value

    // The value is read afresh when the report is handled, not taken from the report.
    fake->set(false, false);
    std::thread([fake] { Q_EMIT fake->canCheckForUpdatesChanged(); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.canCheckForUpdates(); }, 5000)) << "the second report to be handled";
    // Reports are handled in order: the repeat was handled before, and changed nothing.
    EXPECT_EQ(changes.count(), 2);
}

TEST(UpdateController, TheShippedUpdaterCannotCheck)
{
    UpdateController controller;
    EXPECT_FALSE(controller.canCheckForUpdates());
    controller.updater().checkForUpdates(); // does nothing, never fails
}

} // namespace
} // namespace vt

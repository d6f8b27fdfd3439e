#pragma once

#include "app/AppEnvironment.h"
#include "app/RootView.h"

#include "AppTestSupport.h"
#include "platform/UserDefaults.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/AppCommandBus.h"

#include <QTest>

#include <memory>

namespace vt::test {

/// The root view as the application builds it, with its real panes, over a
/// window test's catalogue; the tour already seen and the watcher idle.
class RootViewFixture : public UiCatalogueFixture {
protected:
    void SetUp() override { UserDefaults().setHasSeenOnboarding(true); }
    void TearDown() override
    {
        // The start-up scans end before the catalogue goes.
        if (environment && environment->scanCoordinator()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return environment->scanCoordinator()->runningLibraries().isEmpty(); }, 10000));
        }
        UserDefaults().setHasSeenOnboarding(false);
    }

    /// The root view, shown at `size`.
    RootView& makeView(QSize size = QSize(1000, 700))
    {
        environment = environmentOver(database, adjustSources);
        RootView::Options options;
        StartupTask::Steps quiet;
        quiet.hasSeenOnboarding = [] { return true; };
        quiet.startWatching = []() -> QCoro::Task<void> { co_return; };
        options.startupSteps = quiet;
        view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
        view->resize(size);
        view->show();
        return *view;
    }

    /// Changes what the container is built from before makeView() builds it.
    std::function<void(AppEnvironment::Sources&)> adjustSources;
    FakeDialogs dialogs;
    AppCommandBus bus;
    std::unique_ptr<AppEnvironment> environment;
    std::unique_ptr<RootView> view;
};

} // namespace vt::test

#pragma once

#include "app/VellumtroveApp.h"

#include "FakeUpdater.h"

#include <QSignalSpy>
#include "support-ui/FakeDialogs.h"

#include <memory>

namespace vt::test {

/// A container over an open catalogue (a window test's own), following no mounts.
inline std::unique_ptr<AppEnvironment> environmentOver(AppDatabase database,
                                                       const std::function<void(AppEnvironment::Sources&)>& adjust = {})
{
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    sources.makeCatalogueFolder = [folder = database.folder] { return folder; };
    sources.openDatabase = [database](const QString&) { return database; };
    sources.makeMountMonitor = nullptr;
    if (adjust)
        adjust(sources);
    return std::make_unique<AppEnvironment>(std::move(sources));
}

/// The whole application over the current data home, with fake dialogs and a
/// fake updater the test can reach.
struct TestApp {
    explicit TestApp(bool canCheckForUpdates = false, AppEnvironment::Sources sources = AppEnvironment::Sources::defaults(),
                     std::function<void()> onUpdaterStart = {})
    {
        VellumtroveApp::Options options;
        options.sources = std::move(sources);
        auto fakeUpdater = std::make_unique<FakeUpdater>(canCheckForUpdates);
        fakeUpdater->onStart = std::move(onUpdaterStart);
        updater = fakeUpdater.get();
        options.updater = std::move(fakeUpdater);
        auto fakeDialogs = std::make_unique<FakeDialogs>();
        dialogs = fakeDialogs.get();
        options.dialogs = std::move(fakeDialogs);
        // The start-up task's steps touch the catalogue and may show the tour;
        // tests of the shell keep it quiet.
        StartupTask::Steps quiet;
        quiet.hasSeenOnboarding = [] { return true; };
        options.rootView.startupSteps = quiet;
        app = std::make_unique<VellumtroveApp>(std::move(options));
    }
    // The application quits before it goes, as the real one does.
    ~TestApp()
    {
        if (!app || app->hasQuit())
            return;
        QSignalSpy ended(app.get(), &VellumtroveApp::quitEnded);
        app->requestQuit();
        if (ended.isEmpty()) // with nothing to wait for it ends at once
            ended.wait(10000);
    }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    std::unique_ptr<VellumtroveApp> app;
    FakeUpdater* updater = nullptr;
    FakeDialogs* dialogs = nullptr;
};

} // namespace vt::test

// The root view with its real sidebar column: choosing a row selects what the
// browser shows, and the sidebar follows the root view's own choices.
#include "app/RootView.h"

#include "app/AppEnvironment.h"
#include "browser/SidebarModel.h"
#include "browser/SidebarView.h"
#include "platform/UserDefaults.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/AppCommandBus.h"

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

class RootViewSidebarTest : public test::UiCatalogueFixture {
protected:
    void SetUp() override { UserDefaults::shared().setHasSeenOnboarding(true); }
    void TearDown() override
    {
        // The start-up scans end before the catalogue goes.
        if (environment && environment->scanCoordinator())
            EXPECT_TRUE(QTest::qWaitFor([&] { return environment->scanCoordinator()->runningLibraries().isEmpty(); }, 10000));
        UserDefaults::shared().setHasSeenOnboarding(false);
    }

    RootView& makeView()
    {
        AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
        sources.openDatabase = [db = database] { return db; };
        sources.makeMountMonitor = nullptr;
        environment = std::make_unique<AppEnvironment>(std::move(sources));
        RootView::Options options;
        StartupTask::Steps quiet;
        quiet.hasSeenOnboarding = [] { return true; };
        options.startupSteps = quiet;
        view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
        view->resize(1000, 700);
        view->show();
        return *view;
    }

    test::FakeDialogs dialogs;
    AppCommandBus bus;
    std::unique_ptr<AppEnvironment> environment;
    std::unique_ptr<RootView> view;
};

TEST_F(RootViewSidebarTest, TheSidebarChoosesWhatTheBrowserShowsAndFollowsTheRootView)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    RootView& root = makeView();
    auto* sidebar = root.sidebar()->findChild<SidebarView*>();
    ASSERT_TRUE(sidebar);
    const LibrarySelection shown = LibrarySelection::library(coast.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->model()->indexOf(shown).isValid(); }, 5000));

    const QModelIndex row = sidebar->model()->indexOf(shown);
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, sidebar->list()->visualRect(row).center());
    EXPECT_EQ(root.selection(), LibrarySelection::library(coast.id));

    const LibrarySelection tag = LibrarySelection::tag(QUuid::createUuid());
    root.setSelection(tag);
    EXPECT_EQ(sidebar->selection(), tag);
    root.setSelection(LibrarySelection::library(coast.id));

    // Removing the shown library (confirmed) brings the browser back to all clips.
    dialogs.alertAnswers = {0};
    sidebar->removeLibrary(coast);
    EXPECT_TRUE(QTest::qWaitFor([&] { return root.selection() == LibrarySelection::all(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sidebar->model()->indexOf(shown).isValid(); }, 5000));
}

} // namespace
} // namespace vt

// The root view with its real sidebar column: choosing a row selects what the
// browser shows, and the sidebar follows the root view's own choices.
#include "RootViewFixture.h"
#include "browser/SidebarModel.h"
#include "browser/SidebarView.h"

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using RootViewSidebarTest = test::RootViewFixture;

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

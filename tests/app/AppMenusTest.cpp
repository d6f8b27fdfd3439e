#include "app/AppMenus.h"
#include "app/UpdateController.h"

#include "FakeUpdater.h"
#include "ui/AppCommandBus.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

// A main window with the menus, a command bus and an update controller over a fake updater.
class AppMenusTest : public ::testing::Test {
protected:
    explicit AppMenusTest(bool canCheck = false)
    {
        auto fake = std::make_unique<test::FakeUpdater>(canCheck);
        updater = fake.get();
        updates = std::make_unique<UpdateController>(std::move(fake));
        m_window.setCentralWidget(new QWidget);
        m_window.resize(900, 560);
        AppMenus::Actions actions;
        actions.showAbout = [this] { acted.append(QStringLiteral("about")); };
        actions.showHelp = [this] { acted.append(QStringLiteral("help")); };
        actions.showSettings = [this] { acted.append(QStringLiteral("settings")); };
        actions.quit = [this] { acted.append(QStringLiteral("quit")); };
        m_menus = new AppMenus(m_window.menuBar(), bus, *updates, actions, &m_window);
    }

    QMainWindow& window() { return m_window; }
    AppMenus& menus() { return *m_menus; }

    void showActive()
    {
        window().show();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    QStringList posted(const std::function<void()>& act)
    {
        QSignalSpy spy(&bus, &AppCommandBus::posted);
        act();
        QStringList names;
        for (const QList<QVariant>& call : spy)
            names.append(call.constFirst().toString());
        return names;
    }

    AppCommandBus bus;
    test::FakeUpdater* updater = nullptr;
    std::unique_ptr<UpdateController> updates;
    QStringList acted;

private:
    QMainWindow m_window;
    AppMenus* m_menus = nullptr;
};

TEST_F(AppMenusTest, MenusHoldTheirItemsInOrderWithCtrlForCommand)
{
    auto items = [&](const char* menu) {
        QStringList list;
        for (QAction* action : menus().menu(QString::fromLatin1(menu))->actions())
            list.append(action->isSeparator() ? QStringLiteral("-")
                                              : action->text() + (action->shortcut().isEmpty() ? QString() : QLatin1Char('|') + action->shortcut().toString()));
        return list;
    };
    EXPECT_EQ(items("fileMenu"), (QStringList{QStringLiteral("New Library…|Ctrl+N"), QStringLiteral("Export Catalog…|Ctrl+Shift+E"), QStringLiteral("-"),
                                              QStringLiteral("Settings…|Ctrl+,"), QStringLiteral("Quit|Ctrl+Q")}));
    EXPECT_EQ(items("toolsMenu"), (QStringList{QStringLiteral("Review…|Ctrl+R"), QStringLiteral("Find Duplicates…|Ctrl+Shift+D"),
                                               QStringLiteral("Re-read Metadata from Files…"), QStringLiteral("-"), QStringLiteral("Manage Tags…|Ctrl+Shift+T")}));
    EXPECT_EQ(items("playbackMenu"), QStringList{QStringLiteral("Play / Pause|Space")});
    EXPECT_EQ(items("helpMenu"), (QStringList{QStringLiteral("Vellumtrove Help|Ctrl+?"), QStringLiteral("-"), QStringLiteral("Show the Quick Tour Again"),
                                              QStringLiteral("-"), QStringLiteral("About Vellumtrove"), QStringLiteral("Check for Updates…")}));
    QStringList bar;
    for (QAction* action : window().menuBar()->actions())
        bar.append(action->text());
    EXPECT_EQ(bar, (QStringList{QStringLiteral("File"), QStringLiteral("Tools"), QStringLiteral("Playback"), QStringLiteral("Help")}));
}

// Every posting item posts its command once, chosen from the menu or by its keys.
TEST_F(AppMenusTest, EachItemPostsItsCommandOnceFromTheMenuAndFromTheKeyboard)
{
    showActive();
    const struct {
        const char* action;
        const QString& command;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"newLibraryAction", AppCommand::requestNewLibrary, Qt::Key_N, Qt::ControlModifier},
        {"exportCatalogAction", AppCommand::exportCatalog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier},
        {"reviewAction", AppCommand::startReview, Qt::Key_R, Qt::ControlModifier},
        {"findDuplicatesAction", AppCommand::findDuplicates, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier},
        {"refreshMetadataAction", AppCommand::refreshMetadata, Qt::Key_unknown, {}},
        {"manageTagsAction", AppCommand::manageTags, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier},
        {"showOnboardingAction", AppCommand::showOnboarding, Qt::Key_unknown, {}},
        {"playPauseAction", AppCommand::togglePlayback, Qt::Key_Space, Qt::NoModifier},
    };
    for (const auto& c : cases) {
        QAction* action = menus().action(QString::fromLatin1(c.action));
        ASSERT_TRUE(action) << c.action;
        EXPECT_TRUE(action->isEnabled()) << c.action;
        EXPECT_EQ(posted([&] { action->trigger(); }), QStringList{c.command}) << c.action;
        if (c.key != Qt::Key_unknown)
            EXPECT_EQ(posted([&] { QTest::keyClick(&window(), c.key, c.modifiers); }), QStringList{c.command}) << c.action;
    }
}

TEST_F(AppMenusTest, SpaceInATextFieldTypesASpaceInsteadOfPlaying)
{
    showActive();
    auto* field = new QLineEdit(window().centralWidget());
    auto* notes = new QPlainTextEdit(window().centralWidget());
    auto* button = new QPushButton(QStringLiteral("Other"), window().centralWidget());
    field->show();
    notes->show();
    button->show();

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("dusk"));
    EXPECT_TRUE(posted([&] { QTest::keyClick(field, Qt::Key_Space); }).isEmpty());
    QTest::keyClicks(field, QStringLiteral("sky"));
    EXPECT_EQ(field->text(), QStringLiteral("dusk sky"));

    notes->setFocus();
    EXPECT_TRUE(posted([&] { QTest::keyClick(notes, Qt::Key_Space); }).isEmpty());
    EXPECT_EQ(notes->toPlainText(), QStringLiteral(" "));

    window().setFocus();
    EXPECT_EQ(posted([&] { QTest::keyClick(&window(), Qt::Key_Space); }), QStringList{AppCommand::togglePlayback});
}

TEST_F(AppMenusTest, CheckForUpdatesIsDisabledWhileTheUpdaterCannotCheck)
{
    QAction* check = menus().action(QStringLiteral("checkForUpdatesAction"));
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled());
    check->trigger(); // a disabled action does nothing
    EXPECT_EQ(updater->checks, 0);

    updater->set(true);
    QTRY_VERIFY(check->isEnabled());
    check->trigger();
    EXPECT_EQ(updater->checks, 1);
    updater->set(false);
    QTRY_VERIFY(!check->isEnabled());
}

class AppMenusCanCheckTest : public AppMenusTest {
protected:
    AppMenusCanCheckTest()
        : AppMenusTest(true)
    {
    }
};

TEST_F(AppMenusCanCheckTest, AnUpdaterThatCanCheckAtOnceEnablesTheItemFromTheStart)
{
    EXPECT_TRUE(menus().action(QStringLiteral("checkForUpdatesAction"))->isEnabled());
}

TEST_F(AppMenusTest, TheActingItemsRunTheirActionsAndPostNothing)
{
    showActive();
    EXPECT_TRUE(posted([&] {
        QTest::keyClick(&window(), Qt::Key_Question, Qt::ControlModifier);
        QTest::keyClick(&window(), Qt::Key_Comma, Qt::ControlModifier);
        menus().action(QStringLiteral("aboutAction"))->trigger();
        QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
    }).isEmpty());
    EXPECT_EQ(acted, (QStringList{QStringLiteral("help"), QStringLiteral("settings"), QStringLiteral("about"), QStringLiteral("quit")}));
}

} // namespace
} // namespace vt

/*
 * Drives the application's menus in a real window and checks what they list, which keys they show
 * and which command each item runs. The fixture listens to the commands' QActions and notes the
 * object name of each one triggered, so a test performs an act and compares the recorded names
 * with those it expects. Tests that press keys first make the window active, because Qt matches
 * window shortcuts only there. Menus and commands share the same actions, so disabling a command
 * also disables its item.
 */
#include "app/AppMenus.h"
#include "app/AppCommands.h"

#include "support-ui/Screenshots.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

// A main window with the menus over commands that record what runs, the updater able to check.
class AppMenusTest : public ::testing::Test {
protected:
    AppMenusTest()
    {
        // The window takes ownership of this empty widget, which later serves as the parent for
        // the text fields of the Space test.
        m_window.setCentralWidget(new QWidget);
        m_window.resize(900, 560);
        for (AppCommands::Command command : AppCommands::all()) {
            QAction* action = commands.action(command);
            // The name is copied when the connection is made, and the lambda runs directly inside
            // the trigger, so the record is complete as soon as the act returns.
            QObject::connect(action, &QAction::triggered, [this, name = action->objectName()] { acted.append(name); });
        }
        // A disabled action ignores trigger(), so without this the item could not run like the
        // others.
        commands.action(AppCommands::Command::checkForUpdates)->setEnabled(true);
        m_menus = new AppMenus(m_window.menuBar(), commands, &m_window);
    }

    QMainWindow& window() { return m_window; }
    AppMenus& menus() { return *m_menus; }

    // Must stay void, since ASSERT_TRUE returns without a value. A failure leaves only this
    // helper, and the calling test carries on with the failure recorded.
    void showActive()
    {
        window().show();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    // Clearing first means the result holds this act's commands alone, in the order they ran. A
    // command that ran twice appears twice, so comparing with a one-name list also catches double
    // runs.
    QStringList ran(const std::function<void()>& act)
    {
        acted.clear();
        act();
        return acted;
    }

    // A menu item and the keys that choose it (Qt::Key_unknown: none).
    struct Item {
        // The action's object name, used both to look the item up and as the entry expected in the
        // record.
        const char* action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };

    // The item is enabled exactly when it runs something, and chosen from its menu or by
    // its keys it runs `expected` (nothing: it is greyed out).
    void expectItemRuns(const Item& item, const QStringList& expected)
    {
        QAction* action = menus().action(QString::fromLatin1(item.action));
        // Stops here on an unknown name, before the pointer is used below.
        ASSERT_TRUE(action) << item.action;
        EXPECT_EQ(action->isEnabled(), !expected.isEmpty()) << item.action;
        EXPECT_EQ(ran([&] { action->trigger(); }), expected) << item.action;
        if (item.key != Qt::Key_unknown) {
            // The key goes to the window and has to find the action through Qt's shortcut
            // matching. Two enabled actions claiming the same keys would be ambiguous and trigger
            // neither, which shows up here as an empty record.
            EXPECT_EQ(ran([&] { QTest::keyClick(&window(), item.key, item.modifiers); }), expected) << item.action;
        }
    }

    // Declared before the window and so destroyed after it, which keeps the actions alive for as
    // long as the menu bar that shows them.
    AppCommands commands;
    QStringList acted;

private:
    QMainWindow m_window;
    AppMenus* m_menus = nullptr;
};

TEST_F(AppMenusTest, MenusHoldTheirItemsInOrderWithCtrlForCommand)
{
    // Flattens a menu to one string per entry: a separator becomes "-", an action with keys
    // "Quit|Ctrl+Q", and one without keys just its text. A moved item, an extra separator or a
    // lost shortcut therefore changes the list.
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
                                              QStringLiteral("-"), QStringLiteral("About Vellumtrove"), QStringLiteral("-"),
                                              QStringLiteral("Check for Updates…")}));
    // The menus show the commands' own actions, so an item greys out with its command.
    for (const char* menu : {"fileMenu", "toolsMenu", "playbackMenu", "helpMenu"}) {
        for (QAction* action : menus().menu(QString::fromLatin1(menu))->actions())
            EXPECT_TRUE(action->isSeparator() || action->parent() == &commands) << action->text().toStdString();
    }
    QStringList bar;
    for (QAction* action : window().menuBar()->actions())
        bar.append(action->text());
    EXPECT_EQ(bar, (QStringList{QStringLiteral("File"), QStringLiteral("Tools"), QStringLiteral("Playback"), QStringLiteral("Help")}));

    showActive();
    QMenu* help = menus().menu(QStringLiteral("helpMenu"));
    // popup() returns at once, where exec() would block the test. The wait that follows lets the
    // menu reach the screen before it is captured.
    help->popup(window().mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    test::keepScreenshot(*help, QStringLiteral("menu-help.png"));
    help->close();
}

// Every item runs its command once, chosen from the menu or by its keys.
TEST_F(AppMenusTest, EachItemRunsItsCommandOnceFromTheMenuAndFromTheKeyboard)
{
    showActive();
    const Item cases[] = {
        {"newLibraryAction", Qt::Key_N, Qt::ControlModifier},
        {"exportCatalogAction", Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier},
        {"settingsAction", Qt::Key_Comma, Qt::ControlModifier},
        {"quitAction", Qt::Key_Q, Qt::ControlModifier},
        {"reviewAction", Qt::Key_R, Qt::ControlModifier},
        {"findDuplicatesAction", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier},
        {"refreshMetadataAction", Qt::Key_unknown, {}},
        {"manageTagsAction", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier},
        {"playPauseAction", Qt::Key_Space, Qt::NoModifier},
        {"helpAction", Qt::Key_Question, Qt::ControlModifier},
        {"showOnboardingAction", Qt::Key_unknown, {}},
        {"aboutAction", Qt::Key_unknown, {}},
        {"checkForUpdatesAction", Qt::Key_unknown, {}},
    };
    for (const Item& item : cases)
        expectItemRuns(item, {QString::fromLatin1(item.action)});
}

// Only "Check for Updates…" greys out, while the updater cannot check: neither the item nor
// (had it any) its keys run it. Every other item stays enabled.
TEST_F(AppMenusTest, OnlyCheckForUpdatesGreysOut)
{
    showActive();
    commands.action(AppCommands::Command::checkForUpdates)->setEnabled(false);
    // The fixture enables nothing but the update check, so this also shows that the other commands
    // start out enabled.
    for (AppCommands::Command command : AppCommands::all()) {
        QAction* action = commands.action(command);
        EXPECT_EQ(action->isEnabled(), command != AppCommands::Command::checkForUpdates) << action->objectName().toStdString();
    }
    // An empty expectation demands both that the item is disabled and that triggering it records
    // nothing.
    expectItemRuns({"checkForUpdatesAction", Qt::Key_unknown, {}}, {});
    QMenu* help = menus().menu(QStringLiteral("helpMenu"));
    help->popup(window().mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    test::keepScreenshot(*help, QStringLiteral("menu-help-cannot-check.png"));
    help->close();
}

// Space is both a character and the play shortcut. Qt first offers the key to the focused widget,
// and a text editor claims printable keys, so the shortcut stays silent. Each of the three editor
// classes is tried separately.
TEST_F(AppMenusTest, SpaceInATextFieldTypesASpaceInsteadOfPlaying)
{
    showActive();
    auto* field = new QLineEdit(window().centralWidget());
    auto* notes = new QPlainTextEdit(window().centralWidget());
    auto* rich = new QTextEdit(window().centralWidget());
    // Children added to a window already on screen stay hidden until shown, and a hidden widget
    // cannot take the focus.
    field->show();
    notes->show();
    rich->show();

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("dusk"));
    EXPECT_TRUE(ran([&] { QTest::keyClick(field, Qt::Key_Space); }).isEmpty());
    // Typing on after the space proves it landed in place: "dusk", then " ", then "sky" gives
    // "dusk sky".
    QTest::keyClicks(field, QStringLiteral("sky"));
    EXPECT_EQ(field->text(), QStringLiteral("dusk sky"));

    notes->setFocus();
    EXPECT_TRUE(ran([&] { QTest::keyClick(notes, Qt::Key_Space); }).isEmpty());
    EXPECT_EQ(notes->toPlainText(), QStringLiteral(" "));

    rich->setFocus();
    EXPECT_TRUE(ran([&] { QTest::keyClick(rich, Qt::Key_Space); }).isEmpty());
    EXPECT_EQ(rich->toPlainText(), QStringLiteral(" "));

    // With the focus out of the editors nothing claims the key, so the same Space now plays.
    window().setFocus();
    EXPECT_EQ(ran([&] { QTest::keyClick(&window(), Qt::Key_Space); }), QStringList{QStringLiteral("playPauseAction")});
}

TEST_F(AppMenusTest, TheActingItemsRunTheirActions)
{
    showActive();
    // All four acts share one recording, so their order is checked as well. About has no keys and
    // is triggered directly between the key presses.
    EXPECT_EQ(ran([&] {
                  QTest::keyClick(&window(), Qt::Key_Question, Qt::ControlModifier);
                  QTest::keyClick(&window(), Qt::Key_Comma, Qt::ControlModifier);
                  menus().action(QStringLiteral("aboutAction"))->trigger();
                  QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
              }),
              (QStringList{QStringLiteral("helpAction"), QStringLiteral("settingsAction"), QStringLiteral("aboutAction"), QStringLiteral("quitAction")}));
}

} // namespace
} // namespace vt

/*
 * Fills a catalogue with names that hold bidirectional controls, opens the main window on it and
 * checks that none of them can reorder shown text or reach a screen reader. Each planted name puts
 * a control between q and z, so a leftover can be told from the isolates the program adds. One
 * walk goes over the widgets for labels, buttons and tooltips, another over the accessibility tree
 * for names and descriptions. The test moves from a selected clip to a tag, then to the other
 * windows and review mode.
 */
#include "app/MainWindow.h"

#include "app/AppCommands.h"
#include "app/InspectorColumn.h"
#include "app/RootViewPanes.h"
#include "catalogue/AssetReview.h"
#include "catalogue/RecordMappings.h"
#include "inspector/InspectorView.h"
#include "inspector/SingleClipInspector.h"

#include "AppTestSupport.h"
#include "support-ui/CatalogueBuilder.h"
#include "support-ui/Screenshots.h"
#include "support/ScratchEnvironment.h"
#include "ui/PlainText.h"
#include "ui/TagChip.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vt {
namespace {

// Every bidirectional control (Unicode's Bidi_Control).
const char16_t bidiControls[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x061C};

// Each name of the catalogue holds "q", a control, then "z": nowhere may a control stand between them.
QString nameWith(const QString& before, char16_t control, const QString& after = {})
{
    return before + QStringLiteral("q") + QChar(control) + QStringLiteral("z") + after;
}

// Uses the program's own test for controls, while the pattern in expectShownSafely spells them
// out, so a gap in the former would still show for names.
bool holdsBidiControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return PlainText::isBidiControl(c.unicode()); });
}

/// Shown text may hold the isolates that keep names apart, each closed, and nothing else
/// of direction; no name may keep a control of its own.
void expectShownSafely(const QString& text, const std::string& where)
{
    // An isolate right after q counts too: one that wraps a whole name stands before its first
    // letter or after its z, so it does not match.
    static const QRegularExpression controlInAName(QStringLiteral("q[\\x{061C}\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    EXPECT_FALSE(text.contains(controlInAName)) << where << ": " << text.toStdString();
    // U+2066 to U+2068 open an isolate and U+2069 closes one. Only the totals are compared: a text
    // with one wrapped name gives 1 and 1.
    const auto opened = text.count(QChar(0x2066)) + text.count(QChar(0x2067)) + text.count(QChar(0x2068));
    EXPECT_EQ(opened, text.count(QChar(0x2069))) << where << ": every isolate closed: " << text.toStdString();
    QString rest = text;
    // With the isolates taken out, a mark or override anywhere in the text fails, not just one
    // inside a name.
    rest.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
    EXPECT_FALSE(holdsBidiControl(rest)) << where << ": " << text.toStdString();
}

/// What a screen reader reads holds no direction control at all.
void expectReadPlainly(const QString& text, const std::string& where)
{
    EXPECT_FALSE(holdsBidiControl(text)) << where << ": " << text.toStdString();
}

/// Roles of what a user operates: a screen reader must have a name to say for each.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

struct Walk {
    int visited = 0;
    /// Controls read without a name (a tooltip is not one), hidden ones included: they show in time.
    QStringList unnamed;
};

// Goes depth first, checking the name and description of each node as it is met and only gathering
// the unnamed controls, so that one message can list them all.
void walkAccessible(QAccessibleInterface* node, int depth, Walk& walk)
{
    // The limit keeps the recursion finite if the tree is very deep or loops back on itself.
    if (!node || !node->isValid() || depth > 40)
        return;
    ++walk.visited;
    const std::string role = std::to_string(int(node->role()));
    const QString name = node->text(QAccessible::Name);
    expectReadPlainly(name, "accessible name (role " + role + ")");
    expectReadPlainly(node->text(QAccessible::Description), "accessible description (role " + role + ")");
    // A read-only text field is not operated: what it holds is what is read.
    const bool operated = isControl(node->role()) && !(node->role() == QAccessible::EditableText && node->state().readOnly);
    if (operated && name.trimmed().isEmpty()) {
        // Items inside a view may have no QObject of their own; those are listed as item with an
        // empty object name.
        const QObject* object = node->object();
        walk.unnamed.append(QStringLiteral("%1 %2 (role %3)")
                                .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("item"),
                                     object ? object->objectName() : QString(), QString::number(int(node->role()))));
    }
    for (int i = 0; i < node->childCount(); ++i)
        walkAccessible(node->child(i), depth + 1, walk);
}

/// Every control of the window, shown or hidden (it shows in time), has a name to be read by.
void expectEveryControlNamed(QWidget& window)
{
    Walk walk;
    walkAccessible(QAccessible::queryAccessibleInterface(&window), 0, walk);
    // An empty tree has nothing unnamed and would pass, so a minimum is asked for; it is low
    // because small dialogs come through here as well.
    EXPECT_GT(walk.visited, 5) << "the walk reached the window's controls";
    EXPECT_TRUE(walk.unnamed.isEmpty()) << "controls without a name: " << walk.unnamed.join(QStringLiteral(", ")).toStdString();
}

/// Walks every widget of the window: what it shows, its tooltip, and what it is read as.
void expectWindowSafe(QWidget& window)
{
    expectReadPlainly(window.windowTitle(), "window title");
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const std::string where = widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(widget))
            expectShownSafely(label->text(), where);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            expectShownSafely(button->text(), where);
        if (!widget->toolTip().isEmpty()) {
            // A tooltip may be HTML, where a tag or an entity could hide a control from the
            // pattern. The document turns it into the text that is shown.
            QTextDocument tip;
            tip.setHtml(widget->toolTip());
            expectShownSafely(tip.toPlainText(), where + " tooltip");
        }
        expectReadPlainly(widget->accessibleName(), where + " accessible name");
        expectReadPlainly(widget->accessibleDescription(), where + " accessible description");
    }
    Walk walk;
    walkAccessible(QAccessible::queryAccessibleInterface(&window), 0, walk);
    EXPECT_GT(walk.visited, 50) << "the walk reached the window's controls";
    EXPECT_TRUE(walk.unnamed.isEmpty()) << "controls without a name: " << walk.unnamed.join(QStringLiteral(", ")).toStdString();
}

class NamesOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The builder is local to SetUp, so it is gone before the test starts the program on the
        // same catalogue.
        test::CatalogueBuilder catalogue(AppDatabase(home.makeCatalogueFolder()), folders.path());
        const Library library = catalogue.addLibrary(nameWith(QStringLiteral("Shoot "), 0x202E));
        int added = 0;
        for (const char16_t control : bidiControls) {
            test::CatalogueBuilder::Clip clip;
            // The digits and spaces after the z have weak or no direction of their own, so a
            // control left in the name could visibly shift them.
            clip.relativePath = nameWith(QStringLiteral("day1/"), control, QStringLiteral(" 1 2.mov"));
            // Rises from 1 to 12 with the twelve controls, so the last clip added is the newest.
            clip.addedSeconds = ++added;
            clip.colorProfile = QStringLiteral("Rec. 709");
            clips.append(catalogue.addClip(library, clip));
        }
        first = clips.last(); // the newest, shown first
        for (const auto& [word, control] : {std::pair{"tag ", char16_t(0x202E)}, std::pair{"mood ", char16_t(0x2067)}}) {
            const Tag tag = catalogue.addTag(nameWith(QString::fromLatin1(word), control));
            // Only this clip is tagged, and with both tags: they are the two chips awaited in the
            // test.
            catalogue.tagClips(tag, {first});
            tags.append(tag);
        }
        catalogue.addCollection(nameWith(QStringLiteral("saved "), 0x202E), QStringLiteral("tag"));
        catalogue.database.pool->writeSync([&](db::Connection& c) {
            db::insert(c, AssetMarker{QUuid::createUuid(), first.id, 1.0, std::nullopt, nameWith(QStringLiteral("cut "), 0x202E),
                                      test::CatalogueBuilder::at(0)});
            c.execute(QStringLiteral("UPDATE asset_capture SET camera_make = 'Sony', camera_model = ?, lens_model = ? WHERE asset_id = ?"),
                      db::args(nameWith(QStringLiteral("FX"), 0x202E, QStringLiteral("6")), nameWith(QStringLiteral("FE "), 0x2067, QStringLiteral(" 1 2")),
                               first.id));
        });
        catalogue.turnOffAutoSync();
    }

    test::ScratchDataHome home;
    QTemporaryDir folders;
    QList<Asset> clips;
    Asset first;
    QList<Tag> tags;
};

TEST_F(NamesOnScreen, NoNameReordersItselfAndEveryControlHasANameReadPlainly)
{
    test::TestApp app;
    MainWindow& window = app.app->mainWindow();
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RootView& root = window.rootView();
    // The clips may arrive after the window is up, so all of them are awaited before one is
    // selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == clips.size(); }, 5000));

    root.setSelectedAssetIDs({first.id});
    auto* column = dynamic_cast<InspectorColumn*>(root.inspector());
    ASSERT_TRUE(column && column->view());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const SingleClipInspector* single = column->view()->singleClipInspector();
        return single && single->item().id() == first.id;
    },
                                5000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<TagChip*> chips = column->findChildren<TagChip*>();
        // all_of is true for an empty list, so the count of two has to be tested with it.
        return chips.size() == 2 && std::all_of(chips.begin(), chips.end(), [](const TagChip* chip) { return chip->isVisible(); });
    },
                                5000));
    // The marker's name also holds an override; without this wait the walk could run before its
    // label exists and miss it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->findChild<QWidget*>(QStringLiteral("markerLabel")) != nullptr; }, 5000));
    // A new word typed into the tag entry: the list under it offers to create the tag.
    auto* entry = column->findChild<QLineEdit*>(QStringLiteral("tagEntry"));
    ASSERT_TRUE(entry);
    QTest::keyClicks(entry, QStringLiteral("dusk"));
    auto* createRow = column->findChild<QWidget*>(QStringLiteral("createTagRow"));
    ASSERT_TRUE(createRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return createRow->isVisible(); }, 5000));
    // Lets pending layout and paint events run, so the screenshot and the walk see the settled
    // window.
    QCoreApplication::processEvents();
    test::keepScreenshot(window, QStringLiteral("names-with-direction-controls.png"));
    {
        SCOPED_TRACE("a clip selected");
        expectWindowSafe(window);
    }

    // A tag's name is the view's title: drawn isolated in the header, read plainly in the window's title.
    root.setSelection(LibrarySelection::tag(tags.first().id));
    // The stored name is tag q, U+202E, z. A title that starts with tag qz shows that the control
    // was dropped rather than isolated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowTitle().startsWith(QStringLiteral("tag qz")); }, 5000)) << window.windowTitle().toStdString();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("tag qz \u2014 Vellumtrove"));
    {
        SCOPED_TRACE("a tag selected");
        expectWindowSafe(window);
    }

    // The other windows, each as it opens.
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } windows[] = {
        {"settings", [&] { app.app->showSettings(); return app.app->settingsWindow(); }},
        {"help", [&] { app.app->showHelp(); return app.app->helpWindow(); }},
        {"new library", [&] { root.presentSheet(RootSheet::newLibrary); return static_cast<QWidget*>(root.sheet()); }},
        {"manage tags", [&] { root.presentSheet(RootSheet::manageTags); return static_cast<QWidget*>(root.sheet()); }},
        {"duplicates", [&] { root.presentSheet(RootSheet::findDuplicates); return static_cast<QWidget*>(root.sheet()); }},
    };
    for (const auto& other : windows) {
        SCOPED_TRACE(other.name);
        QWidget* shown = other.open();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        QCoreApplication::processEvents();
        // These windows are checked through the accessibility tree alone; that walk covers
        // direction controls in names and descriptions as well as missing names.
        expectEveryControlNamed(*shown);
        shown->close();
    }
    app.app->commands().action(AppCommands::Command::review)->trigger();
    // Read without a wait, so triggering the command has to enter review mode before it returns.
    ASSERT_TRUE(root.isReviewing());
    {
        SCOPED_TRACE("review mode");
        expectEveryControlNamed(window);
    }
}

} // namespace
} // namespace vt

/*
 * Drives a help window through its own widgets and checks that the topic list, the window's
 * selection and the page agree. The fixture owns one window and a fake for the dialogs. Its
 * helpers find child widgets by object name and read the list through its model, so a renamed
 * widget or role breaks them. Tests show the window first, because the visibility checks mean
 * nothing before that, then type, click or set a selection and compare the three. The scene tests
 * work without the fixture: they open windows through the static entry point and flush deferred
 * deletions to see them go.
 */
#include "app/HelpChapter.h"
#include "app/HelpWindow.h"
#include "app/InlineMarkdown.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/Screenshots.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QPointer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Holds one window per test, built anew each time, so no search text or selection carries over
// from test to test. The window is not shown here: a test that asks about visibility must call
// show() first.
class HelpWindowTest : public ::testing::Test {
protected:
    // GoogleTest runs this once, before the first test of the suite. The chapter icons checked
    // below must not be null, so the theme has to be in place before a window is built.
    static void SetUpTestSuite() { IconProvider::installFallbackTheme(); }

    // These lookups go by object name and give null when nothing matches. Most callers use the
    // result unchecked, so a renamed widget shows up as a crash and not as a failed expectation.
    QLineEdit* searchField() const { return window.findChild<QLineEdit*>(QStringLiteral("helpSearch")); }
    QTreeView* list() const { return window.findChild<QTreeView*>(QStringLiteral("helpTopics")); }
    QAbstractItemModel* model() const { return list()->model(); }
    QString pageTitle() const { return window.findChild<QLabel*>(QStringLiteral("helpPageTitle"))->text(); }
    EmptyStateView* emptyState() const { return window.findChild<EmptyStateView*>(QStringLiteral("helpEmpty")); }
    // Takes the first QScrollArea in the window, without a name. The topic list cannot be picked
    // by mistake: a QTreeView derives from QAbstractScrollArea, not from QScrollArea.
    bool showsPage() const { return window.findChild<QScrollArea*>()->isVisible(); }

    // The labels come in the order of the child objects, and the first test compares them one by
    // one with the parsed paragraphs, so the page has to create them in reading order.
    QList<QLabel*> paragraphs() const
    {
        return window.findChild<QWidget*>(QStringLiteral("helpPage"))->findChildren<QLabel*>(QStringLiteral("helpParagraph"));
    }

    /// The listed topic ids, by chapter: "chapter: topic topic".
    QStringList listed() const
    {
        // Walks the two levels of the model, chapters at the root and topics below them. A chapter
        // titled "Finding" with two topics gives "Finding: search collections"; a list without
        // chapters gives an empty result.
        QStringList result;
        for (int c = 0; c < model()->rowCount(); ++c) {
            const QModelIndex chapter = model()->index(c, 0);
            QString line = chapter.data().toString() + u':';
            for (int t = 0; t < model()->rowCount(chapter); ++t)
                line += u' ' + model()->index(t, 0, chapter).data(HelpWindow::topicRole).toString();
            result.append(line);
        }
        return result;
    }

    QModelIndex chapter(int c) const { return model()->index(c, 0); }

    // Finds a topic's index by its id, not by its position, so it still works when a search has
    // moved the rows. A topic that is not listed gives an invalid index, which tests use as proof
    // that it is hidden and which click() refuses.
    QModelIndex row(const QString& id) const
    {
        for (int c = 0; c < model()->rowCount(); ++c)
            for (int t = 0; t < model()->rowCount(chapter(c)); ++t)
                if (model()->index(t, 0, chapter(c)).data(HelpWindow::topicRole).toString() == id)
                    return model()->index(t, 0, chapter(c));
        return {};
    }

    // Reads the list's own selection, which can differ from window.selection(): a topic filtered
    // out of the list has no row to select while the window still holds its id. An empty string
    // means that no row is selected.
    QString selectedRow() const
    {
        const QModelIndexList rows = list()->selectionModel()->selectedIndexes();
        return rows.isEmpty() ? QString() : rows.first().data(HelpWindow::topicRole).toString();
    }

    // Sends a real mouse click to the middle of a row. The assertion leaves only this helper when
    // the index is invalid; the calling test goes on, with the failure recorded.
    void click(const QModelIndex& index, Qt::KeyboardModifiers modifiers = {})
    {
        ASSERT_TRUE(index.isValid());
        // A row scrolled out of view has a rectangle outside the viewport and the click would miss
        // it, so the scrolling comes before visualRect() is read.
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, list()->visualRect(index).center());
    }

    // Replaces the search text key by key. Clearing comes first because key clicks add to what the
    // field holds; the field then passes through each prefix of the text, as it does for a user.
    void type(const QString& text)
    {
        searchField()->clear();
        QTest::keyClicks(searchField(), text);
    }

    // Declared before the window, which is constructed with it. Members are destroyed in reverse
    // order, so the window goes first and the fake outlives it.
    test::FakeDialogs dialogs;
    HelpWindow window{dialogs};
};

// Pins the state of a window nobody has touched: sizes, empty search, the first topic selected in
// both window and list, its page, and the full list of chapters.
TEST_F(HelpWindowTest, OpensOnWhatVellumtroveDoesWithEveryChapterListed)
{
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vellumtrove Help"));
    EXPECT_EQ(window.size(), QSize(900, 620));
    EXPECT_EQ(window.minimumSize(), QSize(860, 560));
    EXPECT_EQ(searchField()->placeholderText(), QStringLiteral("Search help"));
    EXPECT_TRUE(window.search().isEmpty());

    EXPECT_EQ(window.selection(), QStringLiteral("getting-started"));
    EXPECT_EQ(selectedRow(), QStringLiteral("getting-started"));
    EXPECT_TRUE(showsPage());
    EXPECT_EQ(pageTitle(), QStringLiteral("What Vellumtrove does"));

    // One label per paragraph of the body, rich text, selectable, in order.
    const QList<InlineMarkdown::Paragraph> expected = InlineMarkdown::paragraphs(window.selectedTopic()->body);
    const QList<QLabel*> labels = paragraphs();
    // The sizes must match before the loop indexes both lists. The fixed count that follows also
    // rules out the case where both are empty and the loop checks nothing.
    ASSERT_EQ(labels.size(), expected.size());
    ASSERT_EQ(labels.size(), 4);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i]->text(), expected[i].text);
        EXPECT_EQ(labels[i]->textFormat(), Qt::RichText);
        EXPECT_TRUE(labels[i]->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(labels[i]->wordWrap());
    }
    // Seeing the tag in the label's text shows that the bold marks of the body became markup and
    // were not escaped or left as asterisks.
    EXPECT_TRUE(labels[1]->text().contains(QStringLiteral("<b>Your files are never touched.</b>")));

    // Chapters with their symbols, topics in order; headings cannot be chosen.
    EXPECT_EQ(listed(), QStringList({"Getting started: getting-started libraries where",
                                     "Organising: tagging review ratings hierarchy",
                                     "Finding: search collections duplicates",
                                     "Your footage: colour using offline",
                                     "Keeping things current: watching rereading backup"}));
    QStringList symbols;
    for (int c = 0; c < model()->rowCount(); ++c) {
        symbols.append(chapter(c).data(HelpWindow::symbolRole).toString());
        // Without the selectable flag, neither a click nor the arrow keys can make a heading the
        // current choice; the test on choosing rows tries both.
        EXPECT_FALSE(model()->flags(chapter(c)) & Qt::ItemIsSelectable);
        EXPECT_FALSE(chapter(c).data(Qt::DecorationRole).value<QIcon>().isNull()) << symbols.back().toStdString();
    }
    EXPECT_EQ(symbols, QStringList({"sparkles", "tag", "magnifyingglass", "film", "arrow.clockwise"}));
    EXPECT_EQ(row(QStringLiteral("review")).data(HelpWindow::summaryRole).toString(),
              QStringLiteral("Tagging a shoot without touching the mouse"));
}

// The search filters the list alone. The selection and the page stay as they were, even when the
// chosen topic is hidden or nothing is listed at all.
TEST_F(HelpWindowTest, TypingNarrowsTheListWhileThePageStaysOnTheChosenTopic)
{
    window.show();
    // Blanks around the word and capitals are deliberate: search() must return the text exactly as
    // typed, while the list must equal the one filtered by plain "duplicates".
    type(QStringLiteral("  DUPLICATES "));
    EXPECT_EQ(window.search(), QStringLiteral("  DUPLICATES "));
    // Builds the expected lines in the same "title: id id" form that listed() produces, from the
    // chapters' own filter, so the test does not break when a help text gains or loses the word.
    QStringList expected;
    for (const HelpChapter& chapter : HelpChapter::filtered(HelpChapter::all(), QStringLiteral("duplicates"))) {
        QString line = chapter.title + u':';
        for (const HelpTopic& topic : chapter.topics)
            line += u' ' + topic.id;
        expected.append(line);
    }
    EXPECT_EQ(listed(), expected);
    EXPECT_FALSE(row(QStringLiteral("getting-started")).isValid());
    // The page is looked up among all topics, so the hidden topic stays shown.
    EXPECT_EQ(window.selection(), QStringLiteral("getting-started"));
    EXPECT_EQ(pageTitle(), QStringLiteral("What Vellumtrove does"));

    // This is the title of a chapter, yet the list ends up empty: a match on a heading does not
    // bring in the topics below it.
    type(QStringLiteral("organising"));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_TRUE(showsPage());
    EXPECT_EQ(pageTitle(), QStringLiteral("What Vellumtrove does"));

    // Listed again, the topic's row is selected again.
    searchField()->clear();
    // Clearing the field brings back the five chapters. The filtering took the row away, so its
    // selection has to be restored from the topic the window still holds.
    EXPECT_EQ(listed().size(), 5);
    EXPECT_EQ(selectedRow(), QStringLiteral("getting-started"));
}

// Covers the ways to choose a topic from the list, by mouse, by arrow key and within a narrowed
// list, and checks that a heading changes nothing.
TEST_F(HelpWindowTest, ChoosingARowShowsItsTopicAndHeadingsCannotBeChosen)
{
    window.show();
    click(row(QStringLiteral("review")));
    EXPECT_EQ(window.selection(), QStringLiteral("review"));
    EXPECT_EQ(pageTitle(), QStringLiteral("Review mode"));
    // The key table: rows as typed lines, keys as code.
    bool table = false;
    // Looks for the paragraph that holds the table's separator line. The flag is needed because
    // the loop would pass without checking anything if no paragraph had one.
    for (const QLabel* label : paragraphs()) {
        if (!label->text().contains(QStringLiteral("|---|")))
            continue;
        table = true;
        EXPECT_TRUE(label->text().contains(QStringLiteral("<code>Alt+1</code>")));
        // Seven breaks mean at least eight lines in a single label, so the rows of the table were
        // neither joined together nor split into paragraphs.
        EXPECT_GE(label->text().count(QStringLiteral("<br>")), 7);
    }
    EXPECT_TRUE(table);

    // Clicks the heading "Finding". Both the window's topic and the selected row must stay on
    // "review", so the click may not even clear the selection.
    click(chapter(2));
    EXPECT_EQ(window.selection(), QStringLiteral("review"));
    EXPECT_EQ(selectedRow(), QStringLiteral("review"));

    // The keyboard steps over headings from one chapter into the next.
    click(row(QStringLiteral("hierarchy")));
    // "hierarchy" is the last topic of its chapter and "search" the first of the next, so one
    // press of Down has to pass the heading between them, and Up has to come back the same way.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(window.selection(), QStringLiteral("search"));
    EXPECT_EQ(pageTitle(), QStringLiteral("Searching"));
    QTest::keyClick(list(), Qt::Key_Up);
    EXPECT_EQ(window.selection(), QStringLiteral("hierarchy"));

    // A row chosen while a search narrows the list.
    type(QStringLiteral("nas"));
    // The index is looked up after the typing, since filtering can change the rows. "offline" must
    // be among the matches, or click() fails on an invalid index.
    click(row(QStringLiteral("offline")));
    EXPECT_EQ(pageTitle(), QStringLiteral("When the drive isn't connected"));
}

// Reaches the state without a topic in two ways, by clearing the list's selection and by an
// unknown id, and then leaves it again with a known one.
TEST_F(HelpWindowTest, WithoutATopicTheDetailShowsTheEmptyState)
{
    window.show();
    // Ctrl-clicking the chosen row empties the list's selection.
    click(row(QStringLiteral("getting-started")), Qt::ControlModifier);
    EXPECT_TRUE(window.selection().isEmpty());
    EXPECT_FALSE(window.selectedTopic().has_value());
    EXPECT_FALSE(showsPage());
    ASSERT_TRUE(emptyState()->isVisible());
    EXPECT_EQ(emptyState()->symbol(), QStringLiteral("questionmark.circle"));
    EXPECT_EQ(emptyState()->title(), QStringLiteral("Nothing matches that"));
    EXPECT_EQ(emptyState()->description(), QStringLiteral("Try a different word, or pick a topic on the left."));

    // An id that belongs to no topic is accepted without failing: the empty state stays and no row
    // is selected.
    window.setSelection(QStringLiteral("no-such-topic"));
    EXPECT_TRUE(emptyState()->isVisible());
    EXPECT_TRUE(selectedRow().isEmpty());

    // A valid id has to undo the whole state at once: page visible again, row selected, title
    // replaced.
    window.setSelection(QStringLiteral("backup"));
    EXPECT_TRUE(showsPage());
    EXPECT_EQ(selectedRow(), QStringLiteral("backup"));
    EXPECT_EQ(pageTitle(), QStringLiteral("Backing up your catalogue"));
}

TEST_F(HelpWindowTest, PageLinksOpenInTheBrowserOnlyForWebAddresses)
{
    window.show();
    // The signal is emitted on the label directly, so the test covers what the window does with a
    // link target, whatever links the paragraph really contains.
    QLabel* paragraph = paragraphs().first();
    for (const char* link : {"https://example.org/help", "http://example.org", "file:///etc/passwd", "javascript:alert(1)",
                             "mailto:a@example.org", "/relative", "smb://nas/share"})
        Q_EMIT paragraph->linkActivated(QString::fromLatin1(link));
    // Of the seven targets just the two web addresses arrive, in the order they were activated.
    // File, script, mail, relative and share targets leave no trace in the fake.
    EXPECT_EQ(dialogs.openedUrls, QList<QUrl>({QUrl(QStringLiteral("https://example.org/help")), QUrl(QStringLiteral("http://example.org"))}));
}

// Follows one window from opening to deletion and then a second one, to show that a repeated
// request reuses the open window and that a closed one leaves no state behind.
TEST(HelpWindowScene, OneWindowAtATimeEachStartingAfresh)
{
    IconProvider::installFallbackTheme();
    test::FakeDialogs dialogs;
    // Counts the help windows among the application's top-level widgets. The comparison yields a
    // bool, which adds 1 for a help window and 0 for other widgets.
    const auto openWindows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<HelpWindow*>(widget) != nullptr;
        return count;
    };
    // The same pointer is passed to each call. A QPointer becomes null by itself when its widget
    // is destroyed, which is how the test sees that the closed window is really gone.
    QPointer<HelpWindow> open;
    QPointer<HelpWindow> first = HelpWindow::showHelpWindow(dialogs, open);
    first->setSelection(QStringLiteral("review"));
    first->findChild<QLineEdit*>(QStringLiteral("helpSearch"))->setText(QStringLiteral("keys"));
    // The topic and search set just before must survive this call: it returns the same window and
    // does not reset it.
    EXPECT_EQ(HelpWindow::showHelpWindow(dialogs, open), first.data());
    EXPECT_EQ(openWindows(), 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->selection(), QStringLiteral("review"));

    first->close();
    // An object marked with deleteLater() lives until its deferred delete event is handled. The
    // test runs no event loop, so it sends these events itself; null stands for all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(open.isNull());
    HelpWindow* second = HelpWindow::showHelpWindow(dialogs, open);
    EXPECT_EQ(openWindows(), 1);
    EXPECT_EQ(second->selection(), QStringLiteral("getting-started"));
    EXPECT_TRUE(second->search().isEmpty());
    // The window was given `dialogs`, a local of this test, so it is closed and deleted before
    // that goes out of scope.
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Escape and Ctrl+W put the window away, wherever the keyboard is in it (the search field
// holding text, the topic list).
TEST(HelpWindowScene, EscapeAndCtrlWCloseTheWindow)
{
    IconProvider::installFallbackTheme();
    test::FakeDialogs dialogs;
    // Each case names the widget that has the focus when the keys arrive, because a line edit and
    // a tree view handle key presses themselves and could swallow them.
    struct Case {
        const char* name;
        QKeySequence keys;
        const char* focus;
    };
    const Case cases[] = {
        {"Escape in the search field", QKeySequence(Qt::Key_Escape), "helpSearch"},
        {"Escape in the topic list", QKeySequence(Qt::Key_Escape), "helpTopics"},
        {"Ctrl+W in the search field", QKeySequence(Qt::CTRL | Qt::Key_W), "helpSearch"},
        {"Ctrl+W in the topic list", QKeySequence(Qt::CTRL | Qt::Key_W), "helpTopics"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QPointer<HelpWindow> open;
        QPointer<HelpWindow> window = HelpWindow::showHelpWindow(dialogs, open);
        // Focus and window shortcuts depend on the window being active, so sending the keys any
        // earlier would make the result a matter of timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The field holds text in each case, so an Escape that merely emptied the search would
        // leave the window open and fail.
        window->findChild<QLineEdit*>(QStringLiteral("helpSearch"))->setText(QStringLiteral("keys"));
        auto* focus = window->findChild<QWidget*>(QString::fromLatin1(test.focus));
        ASSERT_TRUE(focus);
        focus->setFocus();
        QTest::keySequence(focus, test.keys);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << "the window is still open";
        // Runs only after a failure: it removes the leftover window so that the next case does not
        // start with it.
        if (window) {
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// The first page a user sees, the page with the key table and the one with the
// filter words, saved for a person to look at: set VT_SCREENSHOT_DIR and run
// under xvfb-run.
TEST_F(HelpWindowTest, GrabsTheFirstPage)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first picture is kept for the comparison below, and its number of colours tells a drawn
    // page from a blank one.
    const QPixmap first = test::keepScreenshot(window, QStringLiteral("help-window.png"));
    EXPECT_EQ(selectedRow(), QStringLiteral("getting-started"));
    EXPECT_EQ(pageTitle(), QStringLiteral("What Vellumtrove does"));
    EXPECT_TRUE(showsPage());
    EXPECT_FALSE(paragraphs().isEmpty());
    EXPECT_GT(test::colourCount(first), 8) << "the window was grabbed blank";

    window.setSelection(QStringLiteral("review"));
    const QPixmap review = test::keepScreenshot(window, QStringLiteral("help-window-review.png"));
    EXPECT_EQ(selectedRow(), QStringLiteral("review"));
    ASSERT_TRUE(window.selectedTopic().has_value());
    EXPECT_EQ(pageTitle(), window.selectedTopic()->title);
    EXPECT_NE(pageTitle(), QStringLiteral("What Vellumtrove does"));
    // Comparing the pixels catches a page that changed its title label but was not drawn again
    // before the second grab.
    EXPECT_NE(review.toImage(), first.toImage()) << "the second grab still shows the first page";

    // The page with the list of filter words.
    window.setSelection(QStringLiteral("search"));
    test::keepScreenshot(window, QStringLiteral("help-window-search.png"));
    EXPECT_EQ(pageTitle(), QStringLiteral("Searching"));
}

} // namespace
} // namespace vt

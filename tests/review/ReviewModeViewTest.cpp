/*
 * Drives a ReviewModeView with keys, clicks and new clip lists, and compares what its controller
 * holds, what its widgets show and what the catalogue and sidecars store. A typical test seeds
 * clips and tags, opens the view on a list of them, acts, and reads the result through the
 * fixture's helpers. Ratings show at once but are stored later, and tags load after each step, so
 * on-screen values are checked straight away while stored ratings and loaded tags are waited for.
 * Where a late result could spoil an outcome, letWorkEnd() runs before the final checks. Tags have
 * to be in the catalogue before the view that should offer them as quick tags is opened.
 */
#include "review/ReviewModeView.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "review/QuickTagRow.h"
#include "ui/WrappedText.h"
#include "ui/OneLineLabel.h"
#include "review/ReviewModeFixture.h"
#include "scanning/LibraryAvailability.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/PreviewImages.h"
#include "support-ui/Screenshots.h"
#include "ui/Appearance.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"
#include "ui/RatingControl.h"
#include "ui/TagChip.h"
#include "ui/ThumbnailImageView.h"
#include "ui/WrappingChips.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QStyle>
#include <QStyleOptionButton>

#include <memory>

namespace vt {
namespace {

using test::disconnected;

// Adds nothing to its base. The catalogue, library folder, availability and services come from the
// fixture, and this name groups the tests under their own suite.
class ReviewModeViewTest : public test::ReviewModeFixture {};

// Builds the view directly instead of through open(), because the moments before the keyboard goes
// live are part of what is checked. The other tests press keys as soon as open() returns.
TEST_F(ReviewModeViewTest, OpensOnTheSelectedClipWithItsTagsLoadedBeforeKeysGoLive)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    // Only c has a tag, so the case that starts on c must show a chip and the other cases must
    // show the "no tags" hint.
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach")), {c});
    struct Case {
        const char* name;
        std::optional<QUuid> startID;
        int index;
        QString position;
        QString fileName;
    };
    // An id that is not in the list falls back to the first clip, just like no id. The position
    // text counts from one: index 2 of three clips reads "3 of 3".
    const Case cases[] = {
        {"no start", std::nullopt, 0, QStringLiteral("1 of 3"), QStringLiteral("a.mov")},
        {"start unknown", QUuid::createUuid(), 0, QStringLiteral("1 of 3"), QStringLiteral("a.mov")},
        {"start second", b.id, 1, QStringLiteral("2 of 3"), QStringLiteral("b.mov")},
        {"start third", c.id, 2, QStringLiteral("3 of 3"), QStringLiteral("c.mov")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto view = std::make_unique<ReviewModeView>(catalogue.repository, itemsOf({a, b, c}), test.startID, services());
        view->resize(1200, 760);
        view->show();
        // Keys do nothing until the start-up load has given the canvas the keyboard.
        EXPECT_FALSE(view->focusField());
        EXPECT_FALSE(press(*view, Qt::Key_Right));
        // Canvas focus marks the end of opening. Everything below is read without another wait, so
        // a view that took the keyboard before its tags were loaded would fail here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->focusField() == ReviewModeView::Field::canvas; }, 10000));
        EXPECT_EQ(view->controller().index(), test.index);
        EXPECT_EQ(labelText(*view, "reviewTitle"), QStringLiteral("Review"));
        EXPECT_EQ(labelText(*view, "reviewPosition"), test.position);
        EXPECT_EQ(view->controller().currentItem()->asset.filename, test.fileName);
        EXPECT_EQ(view->controller().appliedTagsClip(), view->controller().currentItem()->id()) << "tags loaded before the keyboard went live";
        EXPECT_EQ(chipNames(*view), test.index == 2 ? QStringList{QStringLiteral("Beach")} : QStringList{});
        // The hint and the chips exclude each other: it shows exactly when the clip has no tags.
        EXPECT_EQ(shown(*view, "reviewNoTags"), test.index != 2);
    }
}

TEST_F(ReviewModeViewTest, ArrowsAndButtonsStepToBothEndsWithoutWrappingAndAlwaysConsumeTheKey)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    // The walk below ends on b, so b is the clip whose tag proves that the tags follow the steps.
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dog")), {b});
    auto view = open({a, b, c});
    auto* previous = view->findChild<QPushButton*>(QStringLiteral("reviewPrevious"));
    auto* next = view->findChild<QPushButton*>(QStringLiteral("reviewNext"));
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(IconProvider::symbolOf(previous), QStringLiteral("chevron.left"));

    struct Step {
        int key;
        bool autoRepeat;
        int index;
    };
    // Starting from index 0 the walk goes 0, 1, 2, 2, 1. Held keys step just like fresh presses,
    // in both directions.
    const Step steps[] = {
        {Qt::Key_Left, false, 0}, // nothing before the first clip, still consumed
        {Qt::Key_Right, false, 1},
        {Qt::Key_Right, true, 2},
        {Qt::Key_Right, false, 2}, // no wrap-around at the end
        {Qt::Key_Left, true, 1},
    };
    for (const Step& step : steps) {
        // True even where the index stays put: a press at either end is still consumed and does
        // not travel on to another handler.
        EXPECT_TRUE(press(*view, step.key, Qt::NoModifier, {}, step.autoRepeat));
        EXPECT_EQ(view->controller().index(), step.index);
        EXPECT_EQ(labelText(*view, "reviewPosition"), QStringLiteral("%1 of 3").arg(step.index + 1));
        EXPECT_EQ(view->preview()->assetID(), view->controller().currentItem()->id()) << "the preview follows the clip at once";
    }
    // The preview changes with the step itself, but the tags arrive from a load. The chips are
    // only read once the controller reports that the tags it holds belong to b.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->controller().appliedTagsClip() == b.id; }, 10000));
    EXPECT_EQ(chipNames(*view), QStringList{QStringLiteral("Dog")});

    // From index 1 this reaches the last clip, where Next turns itself off. Two clicks on Previous
    // then lead back to index 0.
    next->click();
    EXPECT_EQ(view->controller().index(), 2);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    previous->click();
    previous->click();
    EXPECT_EQ(view->controller().index(), 0);
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::canvas) << "the buttons never take the keyboard";
}

TEST_F(ReviewModeViewTest, TheStepButtonsAreBorderedRoundA34PointFrame)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    auto view = open({a, b});
    // The symbol is as tall as one line of the title3 font, so the expected size is derived from
    // the application font and not fixed in pixels.
    const int symbolSide = QFontMetrics(Appearance::font(Appearance::TextStyle::title3, QApplication::font())).height();
    for (const char* name : {"reviewPrevious", "reviewNext"}) {
        SCOPED_TRACE(name);
        auto* button = view->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isFlat()) << "a bezel round the symbol";
        EXPECT_EQ(button->iconSize(), QSize(symbolSide, symbolSide));
        // Inside the bezel, the symbol sits in a frame of at least 34 × 34.
        QStyleOptionButton option;
        // The option takes over the button's current size and state. The style needs both to work
        // out which area is left inside the bezel.
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_GE(contents.width(), ReviewModeView::stepFrameSide);
        EXPECT_GE(contents.height(), ReviewModeView::stepFrameSide);
        // An upper bound beside the lower ones: with a frame side of 34 the whole button must stay
        // narrower than 68.
        EXPECT_LT(button->width(), 2 * ReviewModeView::stepFrameSide) << "no wider than the frame and its bezel";
    }
}

// With digits of equal width, a change from "1 of 2" to "2 of 2" does not shift the text beside
// it.
TEST_F(ReviewModeViewTest, ThePositionAndTheQuickTagNumbersKeepTheirWidthDigitForDigit)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    // Two tags in use give two quick tag rows, so more than one number is checked.
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach")), {a});
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dog")), {b});
    auto view = open({a, b});
    EXPECT_TRUE(Appearance::hasMonospacedDigits(view->findChild<QLabel*>(QStringLiteral("reviewPosition"))));
    // Stops the test when rows are missing. With an empty list the loop below would pass without
    // checking anything.
    ASSERT_EQ(view->quickTagRows().size(), 2);
    for (QuickTagRow* row : view->quickTagRows())
        EXPECT_TRUE(Appearance::hasMonospacedDigits(row->findChild<QLabel*>(QStringLiteral("quickTagNumber")))) << row->number();
}

// Reads the names through QAccessible, the interface that assistive tools use, so a name that
// exists only as a tooltip or an object name does not count.
TEST_F(ReviewModeViewTest, TheArrowsTheTagEntryAndTheRatingHaveAccessibleNames)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    auto view = open({a, b});
    const struct {
        const char* objectName;
        const char* name;
    } cases[] = {
        {"reviewPrevious", "Previous"},
        {"reviewNext", "Next"},
        {"reviewTagEntry", "Add tag"},
    };
    for (const auto& c : cases) {
        // Looked up as a plain QWidget because the table mixes push buttons with the tag entry.
        auto* widget = view->findChild<QWidget*>(QString::fromLatin1(c.objectName));
        ASSERT_TRUE(widget) << c.objectName;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), QString::fromLatin1(c.name)) << c.objectName;
    }
    auto* rating = view->findChild<RatingControl*>();
    ASSERT_TRUE(rating);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(rating);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Rating"));
    // The clips were added without a rating, and the value has to say so in words instead of being
    // empty.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Not rated"));
}

TEST_F(ReviewModeViewTest, AltDigitsRateTheCurrentClipInTheCatalogueAndItsSidecar)
{
    // b starts with 4 while a has no rating. Stepping between them therefore always changes the
    // shown value, and Alt+0 has something to clear.
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"), 4);
    auto view = open({a, b});

    // Alt+3: shown at once, then stored with its sidecar.
    EXPECT_TRUE(press(*view, Qt::Key_3, Qt::AltModifier));
    EXPECT_EQ(view->controller().displayedRating(), 3);
    EXPECT_EQ(view->ratingControl()->accessibleValue(), QStringLiteral("3 of 5"));
    // A rating goes to two places, the catalogue and the sidecar beside the clip. The wait ends
    // only when both hold the 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRating(a) == 3 && sidecarRating(a) == 3; }, 10000));

    // The clip list still says "no rating", yet after stepping away and back the 3 stands.
    press(*view, Qt::Key_Right);
    EXPECT_EQ(view->controller().displayedRating(), 4);
    press(*view, Qt::Key_Left);
    EXPECT_EQ(view->controller().displayedRating(), 3);

    // Alt+0 on the clip stored with 4: no rating at once, and cleared in the catalogue.
    press(*view, Qt::Key_Right);
    EXPECT_TRUE(press(*view, Qt::Key_0, Qt::AltModifier));
    // No rating is an absent value, not zero. The same holds for the stored rating below: a stored
    // 0 would keep that wait from ending.
    EXPECT_EQ(view->controller().displayedRating(), std::nullopt);
    EXPECT_EQ(view->ratingControl()->accessibleValue(), QStringLiteral("Not rated"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storedRating(b) && !sidecarRating(b); }, 10000));

    // Alt+6 to Alt+9 are consumed and change nothing; so is a held Alt+5 repeating.
    for (int key : {Qt::Key_6, Qt::Key_7, Qt::Key_9})
        EXPECT_TRUE(press(*view, key, Qt::AltModifier));
    // Still empty from the Alt+0 above: digits over five neither set a rating nor get cut down to
    // five.
    EXPECT_EQ(view->controller().displayedRating(), std::nullopt);
    // A repeating press that also carries the keypad modifier still counts as Alt+5. It is
    // consumed and does set the rating, from none to 5.
    EXPECT_TRUE(press(*view, Qt::Key_5, Qt::AltModifier | Qt::KeypadModifier, QStringLiteral("5"), true));
    EXPECT_EQ(view->controller().displayedRating(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRating(b) == 5; }, 10000));
    // The changes made while b was on screen have not touched the 3 stored for a.
    EXPECT_EQ(storedRating(a), 3);

    // The stars rate the same way: a click on star 2, then on the shown star to clear it.
    RatingControl& stars = *view->ratingControl();
    QTest::mouseClick(&stars, Qt::LeftButton, {}, starCentre(stars, 2));
    EXPECT_EQ(view->controller().displayedRating(), 2);
    // Waiting for the 2 before the second click proves that both writes reach the catalogue, the
    // new rating and then its removal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRating(b) == 2; }, 10000));
    QTest::mouseClick(&stars, Qt::LeftButton, {}, starCentre(stars, 2));
    EXPECT_EQ(view->controller().displayedRating(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storedRating(b); }, 10000));
}

TEST_F(ReviewModeViewTest, KeysOutsideTheMapOrAwayFromTheCanvasAreLeftAlone)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    auto view = open({a, b});
    // A key with consumed set to false is reported as not handled, which leaves it free for other
    // parts of the window.
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool consumed;
    };
    // The catalogue has no tags in this test, so 4 has no quick tag to apply. The digit is
    // consumed all the same, with and without Ctrl, while plain 0 is not part of the map.
    const Key keys[] = {
        {"plain 0", Qt::Key_0, Qt::NoModifier, false},
        {"a letter", Qt::Key_X, Qt::NoModifier, false},
        {"Up", Qt::Key_Up, Qt::NoModifier, false},
        {"Return", Qt::Key_Return, Qt::NoModifier, false},
        {"a digit", Qt::Key_4, Qt::NoModifier, true},
        {"Ctrl+digit", Qt::Key_4, Qt::ControlModifier, true},
    };
    for (const Key& key : keys)
        EXPECT_EQ(press(*view, key.key, key.modifiers), key.consumed) << key.name;
    EXPECT_EQ(view->controller().index(), 0);
    EXPECT_EQ(storedRating(a), std::nullopt);

    // "t" gives the entry the keyboard without typing into it.
    EXPECT_TRUE(press(*view, Qt::Key_T, Qt::NoModifier, QStringLiteral("t")));
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::entry);
    EXPECT_TRUE(view->entryField()->text().isEmpty());
    EXPECT_TRUE(view->entryField()->hasFocus());

    // While the entry has it, the map ignores everything but the rating keys: no step, no
    // closing; Alt+3 rates and types nothing into the field.
    QSignalSpy closing(view.get(), &ReviewModeView::closeRequested);
    QTest::keyClicks(view->entryField(), QStringLiteral("sun"));
    EXPECT_FALSE(press(*view, Qt::Key_Right));
    // Sent to the entry itself and with the text "3", as a real key press would be. If the rating
    // key were not caught first, the field would read "sun3".
    EXPECT_TRUE(press(*view->entryField(), Qt::Key_3, Qt::AltModifier, QStringLiteral("3")));
    EXPECT_EQ(view->controller().index(), 0);
    EXPECT_EQ(view->controller().displayedRating(), 3);
    EXPECT_EQ(view->entryField()->text(), QStringLiteral("sun"));
    // The controller keeps its own copy of the typed text, and the two must agree.
    EXPECT_EQ(view->controller().entry().query(), QStringLiteral("sun"));
    // A button that took the keyboard by a click: the same.
    auto* next = view->findChild<QWidget*>(QStringLiteral("reviewNext"));
    ASSERT_TRUE(next);
    EXPECT_TRUE(press(*next, Qt::Key_5, Qt::AltModifier, QStringLiteral("5")));
    EXPECT_EQ(view->controller().displayedRating(), 5);
    EXPECT_TRUE(press(*view->entryField(), Qt::Key_0, Qt::AltModifier, QStringLiteral("0")));
    EXPECT_EQ(view->controller().displayedRating(), std::nullopt);
    EXPECT_EQ(view->entryField()->text(), QStringLiteral("sun"));

    // Escape in the entry: first empties it, then hands the keyboard back, never closing.
    EXPECT_TRUE(press(*view->entryField(), Qt::Key_Escape));
    EXPECT_TRUE(view->entryField()->text().isEmpty());
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::entry);
    EXPECT_TRUE(press(*view->entryField(), Qt::Key_Escape));
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::canvas);
    EXPECT_EQ(closing.count(), 0);
    // With the keyboard back on the canvas, the arrow that was ignored while the entry had it
    // steps again.
    EXPECT_TRUE(press(*view, Qt::Key_Right));
    EXPECT_EQ(view->controller().index(), 1);

    // A step empties the entry and takes the keyboard back to the canvas.
    press(*view, Qt::Key_T);
    QTest::keyClicks(view->entryField(), QStringLiteral("dog"));
    // Calls step() directly, since an arrow key does nothing while the entry has the keyboard. The
    // index goes from 1 back to 0.
    view->step(-1);
    EXPECT_TRUE(view->controller().entry().query().isEmpty());
    EXPECT_TRUE(view->entryField()->text().isEmpty());
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::canvas);
}

// The view does not close itself, it only asks to be closed. That is why the same view can ask a
// second time through Done after Escape.
TEST_F(ReviewModeViewTest, EscapeAndDoneLeaveReviewMode)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    auto view = open({a});
    QSignalSpy closing(view.get(), &ReviewModeView::closeRequested);
    EXPECT_TRUE(press(*view, Qt::Key_Escape));
    EXPECT_EQ(closing.count(), 1);
    view->findChild<QPushButton*>(QStringLiteral("reviewDone"))->click();
    EXPECT_EQ(closing.count(), 2);
}

TEST_F(ReviewModeViewTest, AClipInADisconnectedLibraryCanBeBrowsedButNotChanged)
{
    const Asset a = addClip(QStringLiteral("a.mov"), 2), b = addClip(QStringLiteral("b.mov"));
    // Comes before open(), so the view has to find the library missing from the start instead of
    // being told of a change.
    disconnectLibrary();
    auto view = open({a, b});

    EXPECT_EQ(view->controller().blockedReason(), disconnected);
    EXPECT_TRUE(shown(*view, "reviewBlockedNotice"));
    EXPECT_EQ(labelText(*view, "reviewBlockedText"), disconnected);
    EXPECT_EQ(IconProvider::symbolOf(view->findChild<QLabel*>(QStringLiteral("reviewBlockedSymbol"))), QStringLiteral("lock"));
    EXPECT_FALSE(shown(*view, "reviewEntrySection"));
    EXPECT_FALSE(view->ratingControl()->isEnabled());

    // Rating keys are consumed and change nothing; "t" keeps the keyboard on the canvas.
    EXPECT_TRUE(press(*view, Qt::Key_3, Qt::AltModifier));
    // Refused at once: the 3 is not even shown for a moment, unlike a rating that the catalogue
    // turns down later.
    EXPECT_EQ(view->controller().displayedRating(), 2);
    EXPECT_TRUE(press(*view, Qt::Key_T));
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::canvas);
    EXPECT_TRUE(press(*view, Qt::Key_Right));
    EXPECT_EQ(view->controller().index(), 1);
    // b has no rating, so Alt+0 alone could not show a difference. The click on the fourth star is
    // the attempt that would leave a trace.
    EXPECT_TRUE(press(*view, Qt::Key_0, Qt::AltModifier));
    QTest::mouseClick(view->ratingControl(), Qt::LeftButton, {}, starCentre(*view->ratingControl(), 4));
    EXPECT_EQ(view->controller().displayedRating(), std::nullopt);
    // Gives any write that was started by mistake the time to land. Without it, unchanged values
    // could merely mean that the write was not finished yet.
    letWorkEnd();
    EXPECT_EQ(storedRating(a), 2);
    EXPECT_EQ(storedRating(b), std::nullopt);

    // The drive comes back: the notice goes and the clip can be rated again.
    ASSERT_TRUE(QDir().rename(folders.filePath(QStringLiteral("away")), folders.filePath(library.name)));
    // The view learns about the drive through the availability, so the refresh has to follow the
    // rename. No further wait is needed before the notice is gone.
    blockingWait(availability.refresh());
    EXPECT_FALSE(shown(*view, "reviewBlockedNotice"));
    EXPECT_TRUE(shown(*view, "reviewEntrySection"));
    EXPECT_TRUE(view->ratingControl()->isEnabled());
    press(*view, Qt::Key_1, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRating(b) == 1; }, 10000));
}

// A shorter list does not pull the position back by itself. The view stays past the end until the
// user steps, so a list that shrinks never puts another clip under the user's keys unasked.
TEST_F(ReviewModeViewTest, ANewListShorterThanThePositionShowsNothingToReviewUntilAStepBack)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach")), {c});
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dog")), {b});
    // Opens on the last clip, index 2, which the two-clip list below no longer reaches.
    auto view = open({a, b, c}, c.id);
    ASSERT_EQ(chipNames(*view), QStringList{QStringLiteral("Beach")});

    view->setItems(itemsOf({a, b}));
    // The index stays 2 although the list now ends at 1. There is then no current clip, and code
    // that uses currentItem() must be ready for null.
    EXPECT_EQ(view->controller().index(), 2);
    EXPECT_EQ(view->controller().currentItem(), nullptr);
    EXPECT_TRUE(shown(*view, "reviewEmptyState"));
    EXPECT_EQ(view->findChild<EmptyStateView*>(QStringLiteral("reviewEmptyState"))->title(), QStringLiteral("Nothing to review"));
    EXPECT_FALSE(shown(*view, "reviewClipContent"));
    EXPECT_FALSE(shown(*view, "reviewPosition")) << "never \"3 of 2\"";
    EXPECT_FALSE(shown(*view, "reviewFileName"));
    EXPECT_TRUE(shown(*view, "reviewKeyLegend"));
    EXPECT_EQ(view->ratingControl()->rating(), std::nullopt);
    // Consumed even without a clip, and there is nothing to rate.
    EXPECT_TRUE(press(*view, Qt::Key_3, Qt::AltModifier));
    EXPECT_EQ(view->controller().displayedRating(), std::nullopt);

    // Either arrow goes back onto the last clip, and its tags load.
    struct Arrow {
        const char* name;
        int key;
    };
    // Each round first has to get past the end again. In the first round the index is already 2
    // and step(+1) stays there. In the second it is 1, left by the arrow before, and the step
    // moves it to 2. Dropping c then leaves index 2 in a list of two.
    for (const Arrow arrow : {Arrow{"Left", Qt::Key_Left}, Arrow{"Right", Qt::Key_Right}}) {
        view->setItems(itemsOf({a, b, c}));
        view->step(+1);
        view->setItems(itemsOf({a, b}));
        EXPECT_EQ(view->controller().currentItem(), nullptr) << arrow.name;
        EXPECT_TRUE(press(*view, arrow.key)) << arrow.name;
        // Both arrows lead to index 1, the last clip of two. From past the end even Right goes
        // back, since there is nothing ahead.
        EXPECT_EQ(view->controller().index(), 1) << arrow.name;
    }
    EXPECT_EQ(labelText(*view, "reviewPosition"), QStringLiteral("2 of 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->controller().appliedTagsClip() == b.id; }, 10000));
    EXPECT_EQ(chipNames(*view), QStringList{QStringLiteral("Dog")});

    // Another clip at the same position: its own tags replace the old ones.
    view->setItems(itemsOf({a, c}));
    EXPECT_EQ(view->controller().currentItem()->id(), c.id);
    // The index is still 1 but the clip is another one, so the tags must be loaded by the clip's
    // id and not kept because the position is the same.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->controller().appliedTagsClip() == c.id; }, 10000));
    EXPECT_EQ(chipNames(*view), QStringList{QStringLiteral("Beach")});

    // An empty list: nothing ever moves, and the header has no position.
    view->setItems({});
    // With no clips there is no last one to return to, so the arrow is consumed without effect.
    EXPECT_TRUE(press(*view, Qt::Key_Left));
    EXPECT_EQ(view->controller().currentItem(), nullptr);
    EXPECT_FALSE(shown(*view, "reviewPosition"));
}

// Loads are not cancelled and may finish after the user has moved on. A result must only be
// applied when its clip is still the current one.
TEST_F(ReviewModeViewTest, TagsOfAnEarlierClipAreNeverShownForTheCurrentOne)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dog")), {b});
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach")), {a});
    auto view = open({a, b, c});

    // Whenever a load lands, the chips on screen must be those of the clip under review then.
    const QHash<QUuid, QStringList> tagsOf{
        {a.id, {QStringLiteral("Beach")}}, {b.id, {QStringLiteral("Dog")}}, {c.id, {}}};
    int landed = 0;
    QObject::connect(view.get(), &ReviewModeView::appliedTagsLoaded, view.get(), [&] {
        ++landed;
        // A failure here leaves only the lambda, not the test, and so keeps the next line from
        // using a null clip.
        ASSERT_TRUE(view->controller().currentItem());
        const QUuid current = view->controller().currentItem()->id();
        EXPECT_EQ(view->controller().appliedTagsClip(), current);
        EXPECT_EQ(chipNames(*view), tagsOf.value(current)) << chipNames(*view).join(u',').toStdString();
    });
    // A step starts b's load; before it can land, the list puts c at the same place.
    view->step(+1);
    view->setItems(itemsOf({a, c, b}));
    // Several steps in a row, each starting a load that is never cancelled.
    view->step(+1);
    view->step(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->controller().appliedTagsClip() == c.id; }, 10000));
    letWorkEnd(); // any late load lands meanwhile
    // Makes sure that the checks in the lambda ran at all. The exact number of loads that report
    // back is left open.
    EXPECT_GE(landed, 1);
    EXPECT_EQ(view->controller().currentItem()->id(), c.id);
    EXPECT_EQ(view->controller().appliedTagsClip(), c.id);
    EXPECT_TRUE(chipNames(*view).isEmpty());
}

TEST_F(ReviewModeViewTest, AFailedRatingWriteDropsTheShownRating)
{
    // Starts with a rating, so falling back to the stored 2 can be told apart from just clearing
    // the stars.
    const Asset a = addClip(QStringLiteral("a.mov"), 2);
    auto view = open({a});
    // The catalogue refuses every change of a review row.
    database.pool->writeSync([](db::Connection& c) {
        // The trigger aborts each UPDATE of the table, so writes fail while reads still work. The
        // view can then fall back to the stored value.
        c.executeScript(QStringLiteral("CREATE TRIGGER refuse_review BEFORE UPDATE ON asset_review BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    });
    EXPECT_TRUE(press(*view, Qt::Key_5, Qt::AltModifier));
    EXPECT_EQ(view->controller().displayedRating(), 5) << "shown at once";
    // The 5 goes away only when the failed write reports back, hence the wait. The stars follow
    // the controller without a second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->controller().displayedRating() == 2; }, 10000)) << "not saved, so not shown as saved";
    EXPECT_EQ(view->ratingControl()->rating(), 2);
    EXPECT_EQ(storedRating(a), 2);

    // Once the catalogue takes it again, a rating stays.
    database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("DROP TRIGGER refuse_review")); });
    press(*view, Qt::Key_4, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRating(a) == 4; }, 10000));
    // The 4 is already stored here. Letting the remaining work end shows that finishing a good
    // write does not drop the shown rating as a failed one does.
    letWorkEnd();
    EXPECT_EQ(view->controller().displayedRating(), 4);
}

// A rating the catalogue refuses says so on review's error line, for the
// clip on screen only.
TEST_F(ReviewModeViewTest, ARefusedRatingIsShownOnTheErrorLineOfItsClip)
{
    const Asset a = addClip(QStringLiteral("a.mov"), 2), b = addClip(QStringLiteral("b.mov"), 2);
    auto view = open({a, b});
    auto* error = view->findChild<WrappedText*>(QStringLiteral("reviewError"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(shown(*view, "reviewError"));
    database.pool->writeSync([](db::Connection& c) {
        c.executeScript(QStringLiteral("CREATE TRIGGER refuse_review BEFORE UPDATE ON asset_review BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    });
    EXPECT_TRUE(press(*view, Qt::Key_5, Qt::AltModifier));
    // The line appears only after the write has failed, not with the key press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*view, "reviewError"); }, 10000));
    EXPECT_EQ(error->text(), QStringLiteral("Vellumtrove can't save changes to its catalogue right now."));
    EXPECT_EQ(storedRating(a), 2);
    EXPECT_EQ(storedRating(b), 2);
    // The next clip is not marked by the failure of the one before.
    press(*view, Qt::Key_Right);
    // Read without waiting: the step itself takes the message away.
    EXPECT_FALSE(shown(*view, "reviewError"));
    database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("DROP TRIGGER refuse_review")); });
}

// The sidecar beside a clip whose folder is gone cannot be written: the
// catalogue keeps the rating, and the line says the sidecar failed.
TEST_F(ReviewModeViewTest, ARatingWhoseSidecarFailsKeepsTheRatingAndSaysSo)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    auto view = open({a});
    // The folder goes while the view is open and no availability refresh follows. The rating is
    // therefore still accepted, and the failure comes from writing the sidecar.
    ASSERT_TRUE(QDir().rename(folders.filePath(library.name), folders.filePath(QStringLiteral("away"))));
    EXPECT_TRUE(press(*view, Qt::Key_3, Qt::AltModifier));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*view, "reviewError"); }, 10000));
    EXPECT_EQ(labelText(*view, "reviewError"),
              QStringLiteral("Vellumtrove can't write next to a.mov. The drive or folder holding its library isn't connected."));
    // Unlike a refusal by the catalogue, a failed sidecar does not undo anything: the 3 stays
    // stored and shown beside the message.
    EXPECT_EQ(storedRating(a), 3);
    EXPECT_EQ(view->controller().displayedRating(), 3);
    ASSERT_TRUE(QDir().rename(folders.filePath(QStringLiteral("away")), folders.filePath(library.name)));
}

TEST_F(ReviewModeViewTest, QuickTagsAreTheMostUsedTagsMarkedWhenTheClipCarriesThem)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    {
        // This view is gone again before any tag exists. The rows are then checked on a second
        // view, opened after the tags were added.
        auto view = open({a});
        EXPECT_TRUE(view->quickTagRows().isEmpty());
        EXPECT_TRUE(shown(*view, "reviewQuickTagHint"));
    }
    // Beach is on three clips, Dog on two, Sun on one and the last tag on none, which gives the
    // order and leaves the unused tag out. The view below lists only a and b, yet Sun, carried by
    // c alone, still gets a row: uses are counted over the catalogue, not over the list under
    // review.
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach")), {a, b, c});
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dog")), {b, c});
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Sun")), {c});
    catalogue.addTag(QStringLiteral("Unused"));
    auto view = open({a, b});
    const QList<QuickTagRow*> rows = view->quickTagRows();
    ASSERT_EQ(rows.size(), 3);
    QStringList names;
    for (QuickTagRow* row : rows)
        names.append(QStringLiteral("%1 %2").arg(row->number()).arg(row->tag().displayName));
    EXPECT_EQ(names, (QStringList{QStringLiteral("1 Beach"), QStringLiteral("2 Dog"), QStringLiteral("3 Sun")}));
    EXPECT_FALSE(shown(*view, "reviewQuickTagHint"));
    // a carries only Beach. After the step to b, Dog is marked as well.
    EXPECT_TRUE(rows[0]->isApplied());
    EXPECT_FALSE(rows[1]->isApplied());
    press(*view, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->controller().appliedTagsClip() == b.id; }, 10000));
    EXPECT_TRUE(rows[1]->isApplied());
    EXPECT_FALSE(rows[2]->isApplied());
    // A marked row is filled and an unmarked one is fully transparent.
    EXPECT_EQ(rows[1]->fillColor().alphaF() > 0, true);
    EXPECT_EQ(rows[2]->fillColor().alpha(), 0);
}

TEST_F(ReviewModeViewTest, AQuickTagWithTheLongestNameIsCutInsideItsColumn)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    // W is among the widest letters, so a hundred of them ask for far more room than the column
    // has.
    const QString huge = QString(100, QLatin1Char('W')); // the longest name a tag takes
    catalogue.tagClips(catalogue.addTag(huge), {a});
    // A short name for comparison: it must not be cut.
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dawn")), {a});
    auto view = open({a});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->quickTagRows().size() == 2; }, 10000));
    // Brings the layout up to date, so that the sizes below are not those from before the rows
    // were filled.
    view->layout()->activate();
    // If the long name counted towards the minimum width, the layout would force the whole window
    // wider.
    EXPECT_LE(view->minimumSizeHint().width(), 1200) << "the window keeps its width";
    EXPECT_EQ(view->width(), 1200);
    for (QuickTagRow* row : view->quickTagRows()) {
        SCOPED_TRACE(row->tag().displayName.left(20).toStdString());
        auto* name = row->findChild<OneLineLabel*>(QStringLiteral("quickTagName"));
        ASSERT_TRUE(name);
        // The row's right edge, converted to the view's coordinates, since a row's own position is
        // relative to its parent.
        EXPECT_LE(row->mapTo(view.get(), QPoint(row->width(), 0)).x(), view->width()) << "the row stays inside the window";
        EXPECT_LE(name->geometry().right(), row->width());
        EXPECT_LE(name->sizeHint().height(), name->fontMetrics().height() + 4) << "one line";
        // Elided for the long name and only for that one.
        EXPECT_EQ(name->isElided(), row->tag().displayName == huge);
    }
    test::keepScreenshot(*view, QStringLiteral("review-mode-long-quick-tag.png"));
}

TEST_F(ReviewModeViewTest, ScreenshotsShowEverySection)
{
    const Asset a = addClip(QStringLiteral("A001_C014_0612XK_sunset-over-the-harbour-wide.mov"), 3),
                b = addClip(QStringLiteral("b.mov"));
    // The ampersand and angle brackets can be read as a shortcut mark or as markup by Qt widgets.
    // The chips have to show them as typed.
    const Tag beach = catalogue.addTag(QStringLiteral("Beach")), golden = catalogue.addTag(QStringLiteral("Golden hour")),
              harbour = catalogue.addTag(QStringLiteral("Harbour & boats <wide>"));
    catalogue.tagClips(beach, {a, b});
    catalogue.tagClips(golden, {a});
    // On b only, so the pictures of a also contain a quick tag that is not marked.
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Drone")), {b});
    catalogue.tagClips(harbour, {a});
    thumbnails.stills.insert(a.id, test::solidImage(QColor(60, 110, 160), {320, 180}));
    thumbnails.sheets.insert(a.id, test::nineCellSheet());

    auto view = open({a, b});
    // a carries Beach, Golden hour and Harbour. Drone belongs to b and must not be counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->controller().appliedTags().size() == 3; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(chipNames(*view), (QStringList{QStringLiteral("Beach"), QStringLiteral("Golden hour"),
                                             QStringLiteral("Harbour & boats <wide>")}));
    EXPECT_TRUE(shown(*view, "reviewEntrySection"));
    EXPECT_EQ(view->entryField()->placeholderText(), QStringLiteral("Type a tag, press Return… (T)"));
    QStringList legend;
    for (QLabel* key : view->findChildren<QLabel*>(QStringLiteral("legendKey")))
        legend.append(key->text());
    EXPECT_EQ(legend, (QStringList{QStringLiteral("←  →"), QStringLiteral("1–9"), QStringLiteral("Alt+1–5"),
                                   QStringLiteral("T"), QStringLiteral("Esc")}));
    // Scrubbing: the pointer halfway across the preview shows the sheet's fifth frame.
    QWidget* preview = view->preview();
    // The pointer enters near the corner first, so the move to the middle is a move within the
    // preview.
    QTest::mouseMove(preview, QPoint(10, 10));
    QTest::mouseMove(preview, QPoint(preview->width() / 2, preview->height() / 2));
    // The sheet is not there at once, and the frame index is only read after it has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->preview()->state().contactSheet.isNull(); }, 5000));
    // Counted from zero: half of nine cells is 4.5, which falls into the cell with index 4, the
    // fifth.
    EXPECT_EQ(view->preview()->state().scrubIndex, 4);
    test::keepScreenshot(*view, QStringLiteral("review-mode.png"));

    // The same clip in a disconnected library: the notice, and no entry.
    disconnectLibrary();
    EXPECT_TRUE(shown(*view, "reviewBlockedNotice"));
    QTest::qWait(300); // the new layout and the stars' fade
    test::keepScreenshot(*view, QStringLiteral("review-mode-blocked.png"));

    // The library is still disconnected here, so the empty state has to work on top of the blocked
    // one.
    view->setItems({});
    EXPECT_EQ(view->ratingControl()->rating(), std::nullopt);
    QTest::qWait(300);
    test::keepScreenshot(*view, QStringLiteral("review-mode-empty.png"));
}

} // namespace
} // namespace vt

/*
 * Drives tagging in review mode through key presses, typed text and clicks, then checks that the
 * view, the catalogue and the sidecar files agree. A typical test seeds tags, opens a view, acts,
 * checks what must show at once, calls settle() and checks what was stored. Checks placed before
 * settle() are about the immediate response, such as a pending chip, so their order matters. The
 * pause in typing comes from the fake clock: suggestions are searched for only after a test
 * advances it, which lets a test press Return before or after the list exists. Where a lookup has
 * to be still running during the next key press, the readers of the database are held back.
 */
#include "review/ReviewModeView.h"

#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarWriter.h"
#include "platform/LogCapture.h"
#include "review/QuickTagRow.h"
#include "review/ReviewModeFixture.h"
#include "support-ui/SampleTags.h"
#include "support-ui/Screenshots.h"
#include "support-ui/TypingSpeeds.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/MergePromptView.h"
#include "ui/PlainText.h"
#include "ui/SuggestionList.h"
#include "ui/SuggestionRow.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <vector>

namespace vt {
namespace {

using test::displayNames;

class ReviewModeTaggingTest : public test::ReviewModeFixture {
protected:
    // Runs before the fixture's members and bases are destroyed, so work still in the pool ends
    // while the catalogue it uses exists.
    ~ReviewModeTaggingTest() override { database.pool->waitForIdle(); }

    /// Waits until every change and load the view started has ended and the catalogue is idle.
    static void settle(ReviewModeView& view, const AppDatabase& db)
    {
        // Events are processed before isWorking() is read, so that work waiting in the event queue
        // has a chance to start. The second pass, after the pool is idle, delivers what was posted
        // to this thread in the meantime. A failed ASSERT here leaves only settle(), and the
        // calling test goes on.
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.controller().isWorking(); }, 10000));
        db.pool->waitForIdle();
        QCoreApplication::processEvents();
    }
    void settle(ReviewModeView& view) { settle(view, database); }

    /// "t" on the canvas, then the text into the entry, then the pause in typing.
    void typeTag(ReviewModeView& view, const QString& text)
    {
        // The "t" is sent only from the canvas. When the entry already has the keyboard, the text
        // is typed straight in after whatever is there, so a test that wants a fresh word must see
        // to it that the entry is empty.
        if (view.focusField() != ReviewModeView::Field::entry) {
            ASSERT_TRUE(press(view, Qt::Key_T, Qt::NoModifier, QStringLiteral("t")));
        }
        QTest::keyClicks(view.entryField(), text);
        // No real time passes: moving the fake clock by exactly the search delay is what sets off
        // the search for suggestions.
        clock.advance(ReviewModeView::searchDelay);
        settle(view);
    }
    static bool pressInEntry(ReviewModeView& view, int key) { return press(*view.entryField(), key); }

    qint64 usage(const Tag& tag) const
    {
        // A tag without a row gives -1, which a test can tell from a tag that exists and is on no
        // clip (0).
        return database.pool->readSync([&](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT usage_count FROM tag WHERE id = ?"), db::args(tag.id)).value_or(-1);
        });
    }
    qint64 tagCount() const
    {
        // Tags marked as deleted are not counted.
        return database.pool->readSync([](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM tag WHERE deleted_at IS NULL")).value_or(-1);
        });
    }
    QStringList sidecarTags(const Asset& clip) const
    {
        // A clip without a sidecar and a sidecar without tags both give an empty list. The names
        // in it are in lower case, as in "beach" for the tag shown as Beach.
        const auto document = SidecarStore().read(library.rootPathHint + QLatin1Char('/') + clip.relativePath);
        return document ? document->tags : QStringList{};
    }
    // Aliases count too: once "beachh" has become an alias of Beach, looking it up gives Beach.
    std::optional<Tag> tagNamed(const QString& name) const { return blockingWait(catalogue.tags.existingTagNamed(name)); }

    static QList<SuggestionRow*> rows(const ReviewModeView& view)
    {
        // The list may hold rows that are not on show, so only the visible ones are returned, in
        // list order. Indexes into the result then match the highlight.
        QList<SuggestionRow*> shown;
        for (SuggestionRow* row : view.suggestionList()->rows())
            if (row->isVisible())
                shown.append(row);
        return shown;
    }
    static QPushButton* promptButton(const ReviewModeView& view, const char* name)
    {
        // Null when no question is up, so a test asserts that there is one before it clicks a
        // button.
        return view.mergePromptView() ? view.mergePromptView()->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }
    static TagChip* chip(const ReviewModeView& view, const QString& name)
    {
        for (TagChip* chip : view.appliedChips()->chips())
            if (chip->tag().displayName == name)
                return chip;
        return nullptr;
    }

    /// Keeps every reader of the catalogue busy until release(), so lookups wait.
    struct ReadersHeld {
        // This must be at least the number of readers the pool has. With one reader left free, a
        // lookup could finish while a test relies on it being stuck.
        static constexpr int readers = 5;
        explicit ReadersHeld(const AppDatabase& db)
        {
            for (int i = 0; i < readers; ++i)
                held.push_back(db.pool->read([this](db::Connection&) {
                    // The semaphore starts with no permits, so the read blocks here and keeps its
                    // reader until release().
                    gate.acquire();
                    return 0;
                }));
        }
        // Leaving the scope lets the readers go, so a test that ends the block early through a
        // failed ASSERT does not leave the pool stuck.
        ~ReadersHeld() { release(); }
        void release()
        {
            // One permit for each blocked read. The flag makes a second call harmless, which
            // matters because the destructor calls release() again after an explicit call.
            if (!released)
                gate.release(readers);
            released = true;
            // The blocked reads use this object's semaphore, so it may not be destroyed until
            // every one of them has returned.
            EXPECT_TRUE(QTest::qWaitFor([&] { return std::all_of(held.begin(), held.end(), [](const auto& t) { return t.isReady(); }); }, 10000));
        }
        // Declared before the tasks, so it is destroyed after them.
        QSemaphore gate;
        std::vector<QCoro::Task<int>> held;
        bool released = false;
    };
};

// ---- quick tags ----

TEST_F(ReviewModeTaggingTest, QuickTagsGoOnAndOffTheClipWithLinksCountsAndSidecars)
{
    // Clip a starts with no tags, while Beach is on two clips and Dog on one. The counts below
    // follow from that: Beach goes from 2 to 3 and back to 2, and Dog from 1 to 2.
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach")), dog = catalogue.addTag(QStringLiteral("Dog"));
    catalogue.tagClips(beach, {b, c});
    catalogue.tagClips(dog, {c});
    auto view = open({a, b, c});
    ASSERT_EQ(displayNames(view->controller().quickTags()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog")}));
    QuickTagRow* beachRow = view->quickTagRows().at(0);

    // Key 1: the chip shows at once, pending, at the end; then the catalogue has it.
    EXPECT_TRUE(press(*view, Qt::Key_1, Qt::NoModifier, QStringLiteral("1")));
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});
    // Applying shows as pending until the catalogue has the link. These checks must come before
    // settle(), which lets the change finish and clears the mark.
    EXPECT_TRUE(view->controller().pendingIDs().contains(beach.id));
    EXPECT_TRUE(chip(*view, QStringLiteral("Beach"))->isPending());
    EXPECT_TRUE(beachRow->isApplied());
    settle(*view);
    EXPECT_EQ(links(beach, a), 1);
    EXPECT_EQ(usage(beach), 3);
    EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("beach")});
    EXPECT_TRUE(view->controller().pendingIDs().isEmpty());
    EXPECT_FALSE(chip(*view, QStringLiteral("Beach"))->isPending());

    // Key 1 again: off at once, without a pending mark; the count and the sidecar follow.
    EXPECT_TRUE(press(*view, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), true));
    EXPECT_TRUE(view->controller().appliedTags().isEmpty());
    EXPECT_TRUE(view->controller().pendingIDs().isEmpty());
    EXPECT_FALSE(beachRow->isApplied());
    settle(*view);
    EXPECT_EQ(links(beach, a), 0);
    EXPECT_EQ(usage(beach), 2);
    EXPECT_TRUE(sidecarTags(a).isEmpty());

    // A digit beyond the two quick tags: consumed, and nothing changes anywhere.
    for (int key : {Qt::Key_3, Qt::Key_9}) {
        // With two quick tags, 3 is the first digit that has none and 9 the last digit on the
        // keyboard. Settling after each key gives a wrongly started change time to show.
        EXPECT_TRUE(press(*view, key));
        settle(*view);
        EXPECT_TRUE(view->controller().appliedTags().isEmpty());
    }
    EXPECT_EQ(usage(beach), 2);
    EXPECT_EQ(usage(dog), 1);

    // The row toggles as its digit does, and leaves a half-typed entry alone.
    press(*view, Qt::Key_T);
    // The clock is not advanced, so "su" stays a half-typed word with no search behind it when the
    // row is clicked.
    QTest::keyClicks(view->entryField(), QStringLiteral("su"));
    view->quickTagRows().at(1)->click();
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Dog")});
    EXPECT_EQ(view->controller().entry().query(), QStringLiteral("su"));
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::entry);
    settle(*view);
    EXPECT_EQ(links(dog, a), 1);
    EXPECT_EQ(usage(dog), 2);
    // Only Dog is left in the file, since Beach was taken off a above.
    EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("dog")});
}

TEST_F(ReviewModeTaggingTest, ADigitRightAfterAStepDecidesOnTheNewClipsTags)
{
    // Beach is on a and not on b, so the same key means "take off" for one clip and "put on" for
    // the other. A decision made on the wrong clip's tags therefore shows in the links.
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {a});
    auto view = open({a, b});
    ASSERT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});

    // b's tags have not loaded yet (the chips still show a's Beach): key 1 must apply to b.
    press(*view, Qt::Key_Right);
    // Confirms that the test hits the moment it is about: the tags held by the controller are not
    // yet b's. Deciding on them would find Beach present and remove it.
    EXPECT_NE(view->controller().appliedTagsClip(), b.id);
    EXPECT_TRUE(press(*view, Qt::Key_1));
    settle(*view);
    EXPECT_EQ(links(beach, b), 1) << "applied to the clip the key was pressed on";
    EXPECT_EQ(links(beach, a), 1) << "never taken off the clip before";
    EXPECT_EQ(sidecarTags(b), QStringList{QStringLiteral("beach")});
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});
    EXPECT_EQ(view->controller().appliedTagsClip(), b.id);

    // Twice before the load: on, then off again, in the order pressed.
    press(*view, Qt::Key_Left);
    // Clip a carries Beach at this point, so the first press takes it off and the second puts it
    // back, leaving one link. If both presses were decided on the same loaded tags, the link would
    // end up missing.
    press(*view, Qt::Key_1);
    press(*view, Qt::Key_1);
    settle(*view);
    EXPECT_EQ(links(beach, a), 1);
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});

    // Pressed, then stepped away before the load landed: still decided on that clip's tags.
    press(*view, Qt::Key_Right);
    // Clip b got Beach in the first part, so this press removes it, although a is the current clip
    // by the time the tags are known. The count drops from 2 to 1.
    press(*view, Qt::Key_1);
    press(*view, Qt::Key_Left);
    settle(*view);
    EXPECT_EQ(links(beach, b), 0);
    EXPECT_EQ(links(beach, a), 1);
    EXPECT_EQ(usage(beach), 1);
}

TEST_F(ReviewModeTaggingTest, TagsThatCannotBeReadAreNotShownAsNoneAndDecideNoQuickTag)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {a, b});
    auto view = open({a, b});
    ASSERT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});
    // With the table renamed, queries that need the tags' names fail, while links and ratings can
    // still be read and written. That is how the test can go on checking the catalogue while the
    // view cannot read tags. The flag picks the direction, and the table must be put back before
    // the tags can load again.
    const auto namesAway = [&](bool away) {
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(away ? QStringLiteral("ALTER TABLE tag_localization RENAME TO tag_localization_away")
                           : QStringLiteral("ALTER TABLE tag_localization_away RENAME TO tag_localization"));
        });
    };

    // b's tags cannot be read: no chips, the error line says why, and key 1 (Beach, which
    // b carries) waits rather than deciding on tags it does not know.
    namesAway(true);
    // Clip a's tags were read by open() before the table went away, so it is b's load that fails.
    press(*view, Qt::Key_Right);
    settle(*view);
    EXPECT_TRUE(view->controller().appliedTags().isEmpty());
    EXPECT_FALSE(shown(*view, "reviewNoTags")) << "unread tags are not shown as none";
    // The controller does not claim to hold b's tags after a failed load. This is what separates
    // "unknown" from "known to be empty".
    EXPECT_NE(view->controller().appliedTagsClip(), b.id);
    EXPECT_TRUE(shown(*view, "reviewError"));
    EXPECT_EQ(labelText(*view, "reviewError"), QStringLiteral("Vellumtrove can't read this clip's tags right now."));
    test::keepScreenshot(*view, QStringLiteral("review-tags-unread.png"));

    // A rating that is saved mends nothing the line says: the line stays.
    EXPECT_TRUE(press(*view, Qt::Key_3, Qt::AltModifier));
    settle(*view);
    EXPECT_EQ(storedRating(b), 3);
    EXPECT_EQ(sidecarRating(b), 3);
    EXPECT_TRUE(shown(*view, "reviewError")) << "a saved rating took the line away";
    EXPECT_EQ(labelText(*view, "reviewError"), QStringLiteral("Vellumtrove can't read this clip's tags right now."));

    // The key counts as consumed although nothing is decided yet. Beach is on b, so a decision
    // made now would show as a link count of 0 or as a second change later on.
    EXPECT_TRUE(press(*view, Qt::Key_1));
    settle(*view);
    EXPECT_EQ(links(beach, b), 1) << "nothing decided on unknown tags";

    // Read again (the clip shown anew): the tags show, the line goes, and the waiting key
    // decides on them, taking Beach off.
    namesAway(false);
    // The table coming back does not reload anything by itself here; stepping away and returning
    // makes the view load b's tags afresh.
    press(*view, Qt::Key_Left);
    press(*view, Qt::Key_Right);
    settle(*view);
    EXPECT_EQ(view->controller().appliedTagsClip(), b.id);
    EXPECT_FALSE(shown(*view, "reviewError"));
    // The press made while the tags were unknown is carried out now, against the loaded tags: b
    // has Beach, so it goes from 1 link to 0, and a keeps its own.
    EXPECT_EQ(links(beach, b), 0);
    EXPECT_EQ(links(beach, a), 1);
}

// ---- the entry ----

TEST_F(ReviewModeTaggingTest, TGivesTheEntryTheKeyboardWithoutTypingAndItsKeysStayInIt)
{
    // This test builds its own window and does not use open(), because the shortcut has to belong
    // to the window round the view.
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    catalogue.addTag(QStringLiteral("Sand"));
    catalogue.addTag(QStringLiteral("Sandbank"));
    // The window's Play/Pause shortcut on Space, as the main menu has it.
    QWidget window;
    // The layout, the view and the action have the window as their parent and are deleted with it.
    // The window is a local, so it goes before the fixture's services do.
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ReviewModeView(catalogue.repository, itemsOf({a, b}), std::nullopt, services(), &window);
    layout->addWidget(view);
    auto* play = new QAction(&window);
    play->setShortcut(QKeySequence(Qt::Key_Space));
    window.addAction(play);
    QSignalSpy played(play, &QAction::triggered);
    window.resize(1200, 760);
    window.show();
    QApplication::setActiveWindow(&window);
    // A window shortcut works only while its window is active, so the test has to wait for that
    // before it sends Space.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->focusField() == ReviewModeView::Field::canvas; }, 10000));
    // On the canvas, Space is the window's: the shortcut works here.
    QTest::keyClick(view, Qt::Key_Space);
    // This one trigger shows that the shortcut works. Without it, the counts of 0 further down
    // could just mean that it was never live.
    ASSERT_EQ(played.count(), 1);
    played.clear();

    QTest::keyClick(view, Qt::Key_T);
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::entry);
    EXPECT_TRUE(view->entryField()->hasFocus());
    EXPECT_EQ(view->entryField()->text(), QString()) << "the t that moved the keyboard is not typed";

    // Now letters, digits and spaces are text: no quick tag, no step, no playback.
    QTest::keyClicks(view->entryField(), QStringLiteral("t 1 san"));
    // The text holds a "t", a digit and two spaces, each of which has a meaning on the canvas or
    // in the window.
    EXPECT_EQ(view->controller().entry().query(), QStringLiteral("t 1 san"));
    EXPECT_EQ(played.count(), 0);
    EXPECT_TRUE(view->controller().appliedTags().isEmpty());
    // Emptied so that the next word is searched for on its own and matches both tags.
    view->entryField()->clear();
    QTest::keyClicks(view->entryField(), QStringLiteral("san"));
    clock.advance(ReviewModeView::searchDelay);
    settle(*view);
    ASSERT_EQ(rows(*view).size(), 2);

    // Up and Down move the highlight within the rows and never step the clip.
    struct Move {
        int key;
        int highlight;
    };
    // There are two rows, so the highlight runs from 0 to 1. Up on the first row and Down on the
    // last leave it where it is, with no wrapping round.
    for (const Move move : {Move{Qt::Key_Up, 0}, Move{Qt::Key_Down, 1}, Move{Qt::Key_Down, 1}, Move{Qt::Key_Up, 0}}) {
        QTest::keyClick(view->entryField(), Qt::Key(move.key));
        EXPECT_EQ(view->controller().entry().highlight(), move.highlight);
        EXPECT_TRUE(rows(*view).at(move.highlight)->isHighlighted());
    }
    // Still the first clip: the arrow keys went to the list and not to the view.
    EXPECT_EQ(view->controller().index(), 0);
    EXPECT_EQ(played.count(), 0);
}

TEST_F(ReviewModeTaggingTest, ReturnAppliesTheHighlightedSuggestionWhileTheListShows)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    const Tag sand = catalogue.addTag(QStringLiteral("Sand")), sandbank = catalogue.addTag(QStringLiteral("Sandbank"));
    auto view = open({a});

    typeTag(*view, QStringLiteral("san"));
    ASSERT_EQ(displayNames(view->controller().entry().suggestions()), (QStringList{QStringLiteral("Sand"), QStringLiteral("Sandbank")}));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("reviewSuggestionBox"))->isVisible());
    // The first row is highlighted to begin with, so one Down reaches Sandbank, and Return must
    // take that row and not the first one.
    pressInEntry(*view, Qt::Key_Down);
    EXPECT_TRUE(pressInEntry(*view, Qt::Key_Return));
    // At once: the chip, pending, and an empty entry that keeps the keyboard.
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Sandbank")});
    EXPECT_TRUE(view->controller().pendingIDs().contains(sandbank.id));
    EXPECT_TRUE(view->controller().entry().query().isEmpty());
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("reviewSuggestionBox"))->isVisible());
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::entry);
    settle(*view);
    EXPECT_EQ(links(sandbank, a), 1);
    // Sand matched the typed text as well, so this catches a Return that ignores the highlight.
    EXPECT_EQ(links(sand, a), 0);
    EXPECT_EQ(usage(sandbank), 1);
    EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("sandbank")});
    EXPECT_TRUE(view->controller().pendingIDs().isEmpty());

    // Escape empties the text; the rows still held for it must not be applied by Return.
    typeTag(*view, QStringLiteral("san"));
    pressInEntry(*view, Qt::Key_Escape);
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("reviewSuggestionBox"))->isVisible());
    // The press is still consumed with nothing to apply, so it does not travel on to other
    // handlers. Sand was the first row for "san" and would gain a link if the old rows were used.
    EXPECT_TRUE(pressInEntry(*view, Qt::Key_Return));
    settle(*view);
    EXPECT_EQ(links(sand, a), 0);
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Sandbank")});

    // Return within the pause after a keystroke acts on the list of the text before it.
    view->controller().removeAppliedTag(view->controller().appliedTags().at(0));
    settle(*view);
    ASSERT_EQ(links(sandbank, a), 0);
    view->entryField()->clear();
    typeTag(*view, QStringLiteral("sandb"));
    ASSERT_EQ(displayNames(view->controller().entry().suggestions()), QStringList{QStringLiteral("Sandbank")});
    // The clock stays put after the "q", so the list still belongs to "sandb" and offers Sandbank.
    // Return takes that row: no tag "sandbq" is created and no question is asked.
    QTest::keyClicks(view->entryField(), QStringLiteral("q"));
    pressInEntry(*view, Qt::Key_Return);
    settle(*view);
    EXPECT_EQ(links(sandbank, a), 1);
    EXPECT_FALSE(tagNamed(QStringLiteral("sandbq")));
    EXPECT_FALSE(view->controller().entry().mergeCandidate());
}

TEST_F(ReviewModeTaggingTest, ReturnWithTooLittleTextDoesNothingAndKeepsIt)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    auto view = open({a});
    // Taken before the loop, so one comparison at the end covers every text in it.
    const qint64 before = tagCount();
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("  b\t"), QStringLiteral("   "), QStringLiteral("é"),
                                QStringLiteral("??"), QStringLiteral("\n\n")}) {
        SCOPED_TRACE(text.toStdString());
        // setText replaces what the round before left in place. It also puts in tabs and line
        // breaks as characters, where sending them as keys could move the keyboard or act as
        // Return.
        view->entryField()->setText(text);
        // Read back from the field, so the later comparison holds for the text as the field keeps
        // it.
        const QString shown = view->entryField()->text();
        clock.advance(ReviewModeView::searchDelay);
        settle(*view);
        // The key is consumed even though it changes nothing, and the text stays so that the user
        // can go on typing.
        EXPECT_TRUE(pressInEntry(*view, Qt::Key_Return));
        settle(*view);
        EXPECT_EQ(view->controller().entry().query(), shown);
        EXPECT_FALSE(view->controller().entry().mergeCandidate());
        EXPECT_TRUE(view->controller().appliedTags().isEmpty());
    }
    EXPECT_EQ(tagCount(), before);
    EXPECT_TRUE(sidecarTags(a).isEmpty());
}

TEST_F(ReviewModeTaggingTest, TypedWordsApplyAnExistingTagOrBecomeANewOne)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    const Tag sea = catalogue.addTag(QStringLiteral("Sea"));
    // The alias lets the typed word reach Sea although the two names have nothing in common.
    blockingWait(catalogue.tags.addAlias(QStringLiteral("ocean"), sea.id));
    auto view = open({a});

    // Return before the pause: no list yet, so the exact lookup finds the alias's tag.
    press(*view, Qt::Key_T);
    // "Ocean " differs from the alias "ocean" in its capital and in the blank at the end, and must
    // match all the same.
    QTest::keyClicks(view->entryField(), QStringLiteral("Ocean "));
    pressInEntry(*view, Qt::Key_Return);
    settle(*view);
    EXPECT_EQ(links(sea, a), 1);
    // Return has emptied the entry, so the next word can be typed without clearing it first.
    EXPECT_TRUE(view->controller().entry().query().isEmpty());
    EXPECT_FALSE(view->controller().entry().mergeCandidate());

    // Nothing like it: a tag of kind subject, named as typed (trimmed of blanks), then linked.
    QTest::keyClicks(view->entryField(), QStringLiteral(" Xylophone"));
    pressInEntry(*view, Qt::Key_Return);
    settle(*view);
    const std::optional<Tag> created = tagNamed(QStringLiteral("xylophone"));
    // The lookup uses lower case while the chip below reads "Xylophone": the name keeps its
    // capital, and the sidecar gets the lower-case form.
    ASSERT_TRUE(created);
    EXPECT_EQ(created->kind, TagKind::subject);
    EXPECT_EQ(links(*created, a), 1);
    EXPECT_EQ(displayNames(view->controller().appliedTags()), (QStringList{QStringLiteral("Sea"), QStringLiteral("Xylophone")}));
    EXPECT_EQ(sidecarTags(a), (QStringList{QStringLiteral("sea"), QStringLiteral("xylophone")}));
    EXPECT_TRUE(view->controller().entry().query().isEmpty());
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::entry);

    // Back on the canvas before the new tag exists: it lands, and the keyboard stays put.
    QTest::keyClicks(view->entryField(), QStringLiteral("Lighthouse"));
    {
        // Keeps the lookup for "Lighthouse" from finishing, so both Escapes are handled while the
        // outcome of Return is still open. The end of the block lets it run.
        ReadersHeld readers(database);
        pressInEntry(*view, Qt::Key_Return);
        pressInEntry(*view, Qt::Key_Escape);
        pressInEntry(*view, Qt::Key_Escape);
        // Checked before the readers are let go, so the tag lands with the keyboard already back
        // on the canvas.
        ASSERT_EQ(view->focusField(), ReviewModeView::Field::canvas);
    }
    settle(*view);
    const std::optional<Tag> lighthouse = tagNamed(QStringLiteral("lighthouse"));
    ASSERT_TRUE(lighthouse);
    EXPECT_EQ(links(*lighthouse, a), 1);
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::canvas);
    EXPECT_TRUE(view->hasFocus());
    // Clip a is the only one, so there is nothing to step to, and the key is consumed anyway.
    EXPECT_TRUE(press(*view, Qt::Key_Left)) << "the keyboard map is still live";
}

// Review mode's entry at any typing speed, each word begun right after Return: every
// Return tags the clip with the word typed before it, in the catalogue and the sidecar; the
// keys typed after it stay for the next word, so none is lost and none runs into the next.
TEST_F(ReviewModeTaggingTest, EveryReturnAppliesItsWordHoweverFastTheTyping)
{
    int n = 0;
    for (const test::TypingSpeed& speed : test::typingSpeeds()) {
        SCOPED_TRACE(speed.name);
        // Each speed gets its own clip, so links and sidecar tags from one round cannot count for
        // another.
        const Asset clip = addClip(QStringLiteral("fast-%1.mov").arg(++n));
        // Tags pile up from round to round in the same catalogue, so the count is taken afresh
        // here.
        const qint64 tagsBefore = tagCount();
        auto view = open({clip});
        ASSERT_TRUE(press(*view, Qt::Key_T, Qt::NoModifier, QStringLiteral("t")));
        test::typeEachWordWithReturn(view->entryField(), speed);
        settle(*view);

        QStringList linked;
        for (const QString& word : speed.words) {
            const std::optional<Tag> tag = tagNamed(word);
            // A word counts only if its tag exists and is on this clip. A lost word is then
            // missing from the list and shows in the comparison.
            if (tag && links(*tag, clip) == 1)
                linked.append(tag->canonicalKey);
        }
        // Both sides are put in order before they are compared, so the test does not depend on the
        // order in which the changes were stored.
        const std::string expected = test::sortedWords(speed.words);
        EXPECT_EQ(test::sortedWords(linked), expected);
        EXPECT_EQ(test::sortedWords(sidecarTags(clip)), expected);
        // Each word must add exactly one tag. If two words had run together, three words would add
        // two tags and the count would fall short.
        EXPECT_EQ(tagCount(), tagsBefore + speed.words.size()) << "no word merged into another";
        EXPECT_EQ(test::sortedWords(displayNames(view->controller().appliedTags())), expected);
        EXPECT_TRUE(view->entryField()->text().isEmpty());
        EXPECT_FALSE(view->controller().entry().mergeCandidate());
    }
}

TEST_F(ReviewModeTaggingTest, ANearNameAsksFirstAndEitherAnswerTagsTheClip)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    // Beach is on b and c, which is where the "2 clips" in the question comes from.
    catalogue.tagClips(beach, {b, c});
    auto view = open({a});

    press(*view, Qt::Key_T);
    QTest::keyClicks(view->entryField(), QStringLiteral("beachh"));
    pressInEntry(*view, Qt::Key_Return);
    settle(*view);
    ASSERT_TRUE(view->controller().entry().mergeCandidate());
    ASSERT_TRUE(view->mergePromptView() && view->mergePromptView()->isVisible());
    // The names stand between the Unicode marks U+2068 and U+2069, which isolate their writing
    // direction: a right-to-left name then cannot reorder the sentence round it. The marks are
    // part of the text and have to match.
    EXPECT_EQ(view->mergePromptView()->message(), QStringLiteral("“\u2068beachh\u2069” looks a lot like “\u2068Beach\u2069”, which is on 2 clips."));
    EXPECT_EQ(promptButton(*view, "mergePromptUseExisting")->text(), QStringLiteral("Use “\u2068Beach\u2069”"));
    // Nothing is written while the question stands; typing and Escape leave it up.
    EXPECT_EQ(view->controller().entry().query(), QStringLiteral("beachh"));
    EXPECT_FALSE(tagNamed(QStringLiteral("beachh")));
    EXPECT_EQ(links(beach, a), 0);
    // One Escape does not count as an answer, so the buttons can still be used afterwards.
    pressInEntry(*view, Qt::Key_Escape);
    EXPECT_TRUE(view->controller().entry().mergeCandidate());

    // "Use “Beach”": the chip at once, the entry and the question gone, the word an alias.
    promptButton(*view, "mergePromptUseExisting")->click();
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});
    // The question is gone from the controller at once, while the prompt's widget is looked for
    // only after settle().
    EXPECT_FALSE(view->controller().entry().mergeCandidate());
    settle(*view);
    EXPECT_FALSE(view->mergePromptView());
    EXPECT_EQ(links(beach, a), 1);
    EXPECT_EQ(usage(beach), 3);
    // "beachh" now leads to Beach, so typing it again would find the tag and not ask.
    EXPECT_EQ(tagNamed(QStringLiteral("beachh"))->id, beach.id);
    EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("beach")});

    // "Create anyway": the prompt and the text stay until the new tag exists.
    QTest::keyClicks(view->entryField(), QStringLiteral("beech"));
    pressInEntry(*view, Qt::Key_Return);
    settle(*view);
    ASSERT_TRUE(view->controller().entry().mergeCandidate());
    EXPECT_EQ(view->controller().entry().mergeCandidate()->candidate.tag.id, beach.id);
    promptButton(*view, "mergePromptCreateAnyway")->click();
    // Unlike the first answer, this one keeps the question and the text until the tag is stored,
    // so these two checks must come before settle().
    EXPECT_TRUE(view->controller().entry().mergeCandidate());
    EXPECT_EQ(view->controller().entry().query(), QStringLiteral("beech"));
    settle(*view);
    const std::optional<Tag> beech = tagNamed(QStringLiteral("beech"));
    ASSERT_TRUE(beech);
    // A different id shows that a tag of its own was made and that the word did not become another
    // alias.
    EXPECT_NE(beech->id, beach.id);
    EXPECT_EQ(beech->kind, TagKind::subject);
    EXPECT_EQ(links(*beech, a), 1);
    EXPECT_FALSE(view->controller().entry().mergeCandidate());
    EXPECT_FALSE(view->mergePromptView());
    EXPECT_TRUE(view->controller().entry().query().isEmpty());
    EXPECT_EQ(sidecarTags(a), (QStringList{QStringLiteral("beach"), QStringLiteral("beech")}));
}

TEST_F(ReviewModeTaggingTest, ARowAlreadyOnTheClipIsAppliedAgainWithoutADoubleChipOrLink)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    // The clip has the tag before the view opens, so its link count and usage are both 1 from the
    // start and must still be 1 at the end.
    catalogue.tagClips(beach, {a});
    auto view = open({a});

    typeTag(*view, QStringLiteral("bea"));
    ASSERT_EQ(rows(*view).size(), 1);
    EXPECT_TRUE(rows(*view).at(0)->isApplied());
    SuggestionRow* row = rows(*view).at(0);
    // mouseClick aims at the middle of the widget, which means nothing until the layout has given
    // the row a size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->height() > 0; }, 5000)) << "laid out before it is clicked";
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});
    // Even a tag that is already there goes through the pending state, because the change is sent
    // to the catalogue again.
    EXPECT_TRUE(view->controller().pendingIDs().contains(beach.id));
    EXPECT_TRUE(chip(*view, QStringLiteral("Beach"))->isPending());
    EXPECT_EQ(view->focusField(), ReviewModeView::Field::entry);
    settle(*view);
    EXPECT_EQ(links(beach, a), 1);
    EXPECT_EQ(usage(beach), 1);
    EXPECT_TRUE(view->controller().pendingIDs().isEmpty());
    EXPECT_EQ(view->appliedChips()->chips().size(), 1);
}

TEST_F(ReviewModeTaggingTest, AClickOnAChipTakesItsTagOffTheClip)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach")), dog = catalogue.addTag(QStringLiteral("Dog"));
    catalogue.tagClips(beach, {a, b});
    catalogue.tagClips(dog, {a});
    auto view = open({a, b});
    // Valid only until the applied tags change, so the test looks the chip up again after each
    // change and does not keep this pointer.
    TagChip* dogChip = chip(*view, QStringLiteral("Dog"));
    ASSERT_TRUE(dogChip);
    EXPECT_EQ(dogChip->toolTip(), PlainText::toolTip(QStringLiteral("Remove “\u2068Dog\u2069”")));
    EXPECT_FALSE(dogChip->findChild<QWidget*>(QStringLiteral("tagChipRemove"))->isVisible()) << "the whole chip is the button";

    // The click lands 3 pixels from the left edge, well away from where a remove button would sit
    // at the end of the chip.
    QTest::mouseClick(dogChip, Qt::LeftButton, {}, QPoint(3, dogChip->height() / 2));
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});
    // Removal shows no pending mark, in contrast to applying, where the chip waits for the
    // catalogue.
    EXPECT_TRUE(view->controller().pendingIDs().isEmpty());
    settle(*view);
    EXPECT_EQ(links(dog, a), 0);
    EXPECT_EQ(usage(dog), 0);
    EXPECT_EQ(links(beach, a), 1);
    EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("beach")});
    EXPECT_EQ(displayNames(view->controller().appliedTags()), QStringList{QStringLiteral("Beach")});

    // A pending chip takes no click: Dog is quick tag 2, applied again and clicked at once.
    ASSERT_EQ(view->controller().quickTags().value(1).id, dog.id);
    press(*view, Qt::Key_2);
    TagChip* pending = chip(*view, QStringLiteral("Dog"));
    ASSERT_TRUE(pending && pending->isPending());
    // Clicked before settle(), while the change is still under way. A click that got through would
    // take Dog off again and leave no link.
    QTest::mouseClick(pending, Qt::LeftButton, {}, QPoint(3, pending->height() / 2));
    EXPECT_EQ(displayNames(view->controller().appliedTags()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog")}));
    settle(*view);
    EXPECT_EQ(links(dog, a), 1);

    // In a library that cannot be changed, a chip neither removes nor offers to.
    ASSERT_TRUE(QDir().rename(folders.filePath(library.name), folders.filePath(QStringLiteral("away"))));
    blockingWait(availability.refresh());
    TagChip* blocked = chip(*view, QStringLiteral("Beach"));
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(blocked->toolTip().isEmpty());
    QTest::mouseClick(blocked, Qt::LeftButton, {}, QPoint(3, blocked->height() / 2));
    // Called on the controller directly as well, so the refusal is tested there and does not rest
    // on the chip ignoring the click.
    view->controller().removeAppliedTag(blocked->tag());
    settle(*view);
    EXPECT_EQ(links(beach, a), 1);
    EXPECT_EQ(displayNames(view->controller().appliedTags()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog")}));
}

// A tag put on or taken off a clip whose folder takes no writes stands in the
// catalogue and waits in the backlog; the error line says the sidecar failed.
TEST_F(ReviewModeTaggingTest, ATagChangeWhoseSidecarCannotBeWrittenShowsOnTheErrorLine)
{
    // Put in place before any tag is changed, so that failed writes have somewhere to be recorded.
    catalogue.tags.sidecarWriter->backlog = std::make_shared<SidecarBacklog>();
    const SidecarBacklog& backlog = *catalogue.tags.sidecarWriter->backlog;
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    const Tag beach = catalogue.addTag(QStringLiteral("Beach")), dog = catalogue.addTag(QStringLiteral("Dog"));
    // Beach is on other clips but not on a, so it is offered as quick tag 1 and the first press
    // adds it.
    catalogue.tagClips(beach, {b, c});
    catalogue.tagClips(dog, {a}); // a's sidecar exists and must change either way
    ASSERT_EQ(sidecarTags(a), QStringList{QStringLiteral("dog")});
    struct Case {
        const char* name;
        // The beginning of the log line; what follows it is not compared.
        const char* logged;
        qint64 links; // of Beach on a afterwards
    };
    // Key 1 toggles the quick tag Beach: on, then off again.
    const QList<Case> cases{{"applying", "Applying a tag failed: ", 1}, {"removing", "Removing a tag failed: ", 0}};
    // The order of the cases matters: "removing" starts from the link that "applying" leaves on a.
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        auto view = open({a});
        ASSERT_EQ(view->controller().quickTags().value(0).id, beach.id);
        EXPECT_FALSE(shown(*view, "reviewError"));
        {
            // Lives only in this block, with the checks that need the failure inside it. Opening
            // the view comes before it, so the folder is still writable then.
            const test::ReadOnlyFolder readOnly(folders.filePath(library.name));
            // If the folder could still be written to, the sidecar would be saved and the checks
            // below would say nothing, so the test stops here.
            ASSERT_TRUE(readOnly.active());
            log::LogCapture logs;
            EXPECT_TRUE(press(*view, Qt::Key_1, Qt::NoModifier, QStringLiteral("1")));
            settle(*view);
            EXPECT_TRUE(shown(*view, "reviewError"));
            EXPECT_EQ(labelText(*view, "reviewError"), QStringLiteral("Vellumtrove can't write next to a.mov. The location may be read-only."));
            const QStringList lines = logs.messages(QStringLiteral("review"));
            // Exactly one line: a single failure must not be logged twice. The lines are joined in
            // the message to show what else was written.
            ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(change.logged))) << lines[0].toStdString();
        }
        EXPECT_EQ(links(beach, a), change.links);
        // Dog is on a throughout, which accounts for the extra one: two tags after applying Beach,
        // one after removing it.
        EXPECT_EQ(view->controller().appliedTags().size(), change.links + 1);
        // The clip's id is what waits in the backlog, which is how the file can be brought up to
        // date later.
        EXPECT_TRUE(backlog.pending().contains(a.id));
        EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("dog")}); // the old file stays as it was
    }
}

// ---- the clip a change belongs to ----

TEST_F(ReviewModeTaggingTest, AStepDuringTheLookupLeavesTheTagOnTheClipWhereReturnWasPressed)
{
    const Asset a = addClip(QStringLiteral("a.mov")), b = addClip(QStringLiteral("b.mov")), c = addClip(QStringLiteral("c.mov"));
    const Tag zebra = catalogue.addTag(QStringLiteral("Zebra")), beach = catalogue.addTag(QStringLiteral("Beach"));
    // Beach is on c, which is not opened here. It has to exist for "beachh" to be a near name, and
    // its links to a must stay at 0.
    catalogue.tagClips(beach, {c});
    struct Case {
        const char* name;
        QString typed;
    };
    // An existing tag, a near name (the question is never asked on the next clip), a new word.
    const Case cases[] = {{"existing", QStringLiteral("zebra")}, {"near", QStringLiteral("beachh")}, {"new", QStringLiteral("Kite")}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Opened without a start id, so each round begins on a, the first clip. The catalogue is
        // shared by the rounds, and the tags they put on a add up.
        auto view = open({a, b});
        press(*view, Qt::Key_T);
        QTest::keyClicks(view->entryField(), test.typed);
        {
            // The lookup that Return starts cannot finish while this exists, so the step to b is
            // sure to come first. Without it the lookup might be done before the next key, and the
            // test would prove nothing.
            ReadersHeld readers(database);
            pressInEntry(*view, Qt::Key_Return);
            press(*view->entryField(), Qt::Key_Escape);
            press(*view->entryField(), Qt::Key_Escape);
            // Sent to the view and not to the entry, since the two Escapes have given the keyboard
            // back to the canvas.
            ASSERT_TRUE(press(*view, Qt::Key_Right));
            ASSERT_EQ(view->controller().currentItem()->id(), b.id);
        }
        settle(*view);
        EXPECT_EQ(view->controller().appliedTagsClip(), b.id);
        EXPECT_TRUE(view->controller().appliedTags().isEmpty()) << displayNames(view->controller().appliedTags()).join(u',').toStdString();
        // For "beachh" the answer is dropped: the question would concern a, and b is on show, so
        // it is neither asked nor answered for the user.
        EXPECT_FALSE(view->controller().entry().mergeCandidate());
        EXPECT_TRUE(view->controller().pendingIDs().isEmpty());
        EXPECT_EQ(view->focusField(), ReviewModeView::Field::canvas) << "the keyboard stays where the user put it";
        EXPECT_TRUE(sidecarTags(b).isEmpty());
    }
    EXPECT_EQ(links(zebra, a), 1);
    EXPECT_EQ(links(zebra, b), 0);
    EXPECT_FALSE(tagNamed(QStringLiteral("beachh")));
    // The near name left nothing behind: no tag of its own, and no link to the tag it resembles.
    EXPECT_EQ(links(beach, a), 0);
    const std::optional<Tag> kite = tagNamed(QStringLiteral("kite"));
    ASSERT_TRUE(kite);
    EXPECT_EQ(links(*kite, a), 1);
    EXPECT_EQ(links(*kite, b), 0);
    // Zebra was applied before Kite, yet the file lists them in alphabetical order, so the
    // expectation does not follow the order of the rounds.
    EXPECT_EQ(sidecarTags(a), (QStringList{QStringLiteral("kite"), QStringLiteral("zebra")}));
}

TEST_F(ReviewModeTaggingTest, ScreenshotOfTheEntryWithSuggestionsAndAPrompt)
{
    const Asset a = addClip(QStringLiteral("A001_C014_harbour.mov"), 4), b = addClip(QStringLiteral("b.mov"));
    for (const QString& name : {QStringLiteral("Sand"), QStringLiteral("Sandbank"), QStringLiteral("Sandstone cliffs")})
        catalogue.tagClips(catalogue.addTag(name), {b});
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {a, b});
    // Gives Beach a word that starts with "sand", so it turns up among the suggestions although
    // its own name does not match.
    blockingWait(catalogue.tags.addAlias(QStringLiteral("sandy shore"), beach.id));
    auto view = open({a, b});
    typeTag(*view, QStringLiteral("sand"));
    // Three tags match by name and Beach by its alias, which makes four.
    ASSERT_EQ(rows(*view).size(), 4);
    // Each row: dot, name, the word it was found by, and a check mark on the clip's tags; no counts.
    for (SuggestionRow* row : rows(*view)) {
        SCOPED_TRACE(row->suggestion().displayName.toStdString());
        // Beach is both the only suggested tag on clip a and the only one found by an alias, so
        // one flag decides what the check mark and the alias text should be.
        const bool onClip = row->suggestion().id == beach.id;
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("suggestionRowCheckmark"))->isVisible(), onClip);
        EXPECT_FALSE(row->findChild<QLabel*>(QStringLiteral("suggestionRowCount"))->isVisible());
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("suggestionRowName"))->font().pointSizeF(),
                  Appearance::font(Appearance::TextStyle::callout, row->font()).pointSizeF())
            << "names in the callout font";
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("suggestionRowAlias"))->text(),
                  onClip ? QStringLiteral("· \u2068sandy shore\u2069") : QString());
    }
    pressInEntry(*view, Qt::Key_Down);
    // Real time, unlike the fake clock: it gives layout and painting a chance to catch up before
    // the picture is taken.
    QTest::qWait(50);
    test::keepScreenshot(*view, QStringLiteral("review-mode-suggestions.png"));

    // setText replaces "sand". typeTag() would add to it and search for "sandbeachh".
    view->entryField()->setText(QStringLiteral("beachh"));
    clock.advance(ReviewModeView::searchDelay);
    settle(*view);
    pressInEntry(*view, Qt::Key_Return);
    settle(*view);
    // The prompt must be there before the second picture is taken, or the picture would show the
    // plain entry.
    ASSERT_TRUE(view->mergePromptView());
    QTest::qWait(50);
    test::keepScreenshot(*view, QStringLiteral("review-mode-merge-prompt.png"));
}

} // namespace
} // namespace vt

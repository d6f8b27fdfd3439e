/*
 * Drives ReviewSection through its own widgets, by typing notes, clicking stars and removing
 * markers, and compares what it shows with the catalogue and the sidecar files. The pause before a
 * note is saved and the delay before a retry run on a fake clock, so they pass when a test
 * advances it, while the writes themselves take real time and are waited for. The usual order is
 * therefore edit, advance the clock, settle, then compare. Faults come from outside the section: a
 * catalogue connection set to query only, a folder made read-only or moved, or a file function of
 * the sidecar store replaced by one that fails.
 */
#include "inspector/ReviewSection.h"
#include "ui/WrappedText.h"
#include "ui/ActionOutcome.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"

#include "catalogue/ClipWorkLimits.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarWriter.h"
#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/db/CatalogueFailure.h"
#include "ui/RatingPainter.h"
#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/RatingControl.h"
#include "ui/Appearance.h"
#include "ui/FilledBox.h"
#include "support-ui/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <memory>

namespace vt {
namespace {

// The same sentence is expected from the waiting line and from the status text, so both are
// compared with this one constant.
const QString waitingText = QStringLiteral("Not saved yet: the catalogue is busy");

// The one line the section shows about its clip's edits: that one waits for the catalogue,
// or a failure; empty when none shows. Never both.
QString lineShown(const QWidget& section)
{
    const auto* waiting = section.findChild<QLabel*>(QStringLiteral("reviewWaiting"));
    const auto* error = section.findChild<WrappedText*>(QStringLiteral("reviewError"));
    // isHidden() asks for the widget's own flag, so the answer also holds for a section that was
    // never shown, where isVisible() would be false for every child.
    const bool waits = waiting && !waiting->isHidden();
    const bool failed = error && !error->isHidden();
    // Two visible lines give a joined text that equals none of the expected ones, so the
    // comparison fails and prints both sentences.
    if (waits && failed)
        return QStringLiteral("two lines: ") + waiting->text() + QStringLiteral(" / ") + error->text();
    return waits ? waiting->text() : failed ? error->text()
                                            : QString();
}

using namespace std::chrono_literals;

using test::notConnected;

// Gives each test one library and the fake clock its sections run on. The sections are locals of
// the tests, so they are gone before the fixture's clock and library are destroyed.
class ReviewSectionTest : public test::UiCatalogueFixture {
protected:
    ReviewSectionTest()
        : library(catalogue.addLibrary(QStringLiteral("Card")))
    {
    }

    Asset addClip(const QString& name, std::optional<QString> notes = std::nullopt)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = name;
        clip.notes = std::move(notes);
        return catalogue.addClip(library, clip);
    }

    // Gives the clip as the catalogue holds it at the time of the call. Tests use that both to
    // hand a section fresh data and to keep an older state for later.
    AssetListItem itemOf(const Asset& asset) const { return catalogue.listItem(asset); }

    // The section starts from the notes and rating stored at this moment; later changes reach it
    // through setItem().
    std::unique_ptr<ReviewSection> sectionFor(const Asset& asset, std::optional<QString> reason = std::nullopt)
    {
        return std::make_unique<ReviewSection>(catalogue.repository, itemOf(asset), std::move(reason), clock);
    }

    std::optional<QString> storedNotes(const Asset& asset) const { return catalogue.storedNotes(asset); }

    // The clip must be in the catalogue, as the fetched row is used without a check.
    QDateTime updatedAt(const Asset& asset) const
    {
        return database.pool->readSync([&](db::Connection& c) {
            return db::fetchOne<Asset>(c, QStringLiteral("WHERE id = ?"), db::args(asset.id))->updatedAt;
        });
    }

    // The row is inserted directly, then the repository is told of the change and waited for, as a
    // section already open has to hear of it. Every marker gets the same at(0) value, so that
    // value can't account for the order in which markers are listed.
    void addMarker(const Asset& asset, double seconds, std::optional<QString> label = std::nullopt)
    {
        const AssetMarker marker{QUuid::createUuid(), asset.id, seconds, QStringLiteral("highlight"), std::move(label), test::CatalogueBuilder::at(0)};
        database.pool->writeSync([&](db::Connection& c) { LibraryRepository::insertMarker(c, marker); });
        blockingWait(catalogue.repository.markersDidChange(asset.id));
    }

    // The cursor goes to the end first, so the text is appended: notes "old" and typed " mine"
    // give "old mine". Key events are used because a disabled editor ignores them, whereas
    // insertPlainText() would still change its text.
    static void type(ReviewSection& section, const QString& text)
    {
        section.notesEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(section.notesEditor(), text);
    }

    // No sidecar and a sidecar without notes both come back as nullopt.
    std::optional<QString> sidecarNotes(const Asset& asset) const
    {
        const auto document = SidecarStore().read(sidecarOf(asset));
        return document ? document->notes : std::nullopt;
    }

    // Returns at once when no save is running. It doesn't advance the clock, so a draft still in
    // its pause stays unsaved. After a timeout the ASSERT leaves this helper alone; the calling
    // test goes on to its next line.
    static void settle(ReviewSection& section)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section.isSavingNote(); }, 10000));
    }

    // Gives the path of the clip itself, which is what SidecarStore::read() takes. The metadata
    // file's own path comes from passing this through SidecarStore::sidecarPath().
    QString sidecarOf(const Asset& asset) const { return library.rootPathHint + QLatin1Char('/') + asset.relativePath; }

    // The texts come in the order of the widget tree, not of the screen, so the expected lists
    // rely on the rows being children in listing order.
    static QStringList rowTexts(const ReviewSection& section, const char* name)
    {
        QStringList texts;
        for (QLabel* label : section.findChildren<QLabel*>(QString::fromLatin1(name)))
            texts.append(label->text());
        return texts;
    }

    test::FakeClock clock;
    Library library;
};

// Follows one note from the first key to the end of its save, with the status text checked at each
// stage: empty, waiting for the pause, saving, empty again.
TEST_F(ReviewSectionTest, ABurstOfTypingIsSavedOnceAfterThePause)
{
    const Asset clip = addClip(QStringLiteral("a.mov"));
    auto section = sectionFor(clip);
    QSignalSpy saves(section.get(), &ReviewSection::noteSaveStarted);
    EXPECT_TRUE(section->statusText().isEmpty());
    EXPECT_EQ(section->notesEditor()->placeholderText(), QStringLiteral("Notes…"));

    type(*section, QStringLiteral("a"));
    EXPECT_EQ(section->statusText(), QStringLiteral("Saves automatically"));
    clock.advance(300ms);
    type(*section, QStringLiteral("b"));
    clock.advance(300ms);
    type(*section, QStringLiteral("c"));
    // Each key starts the pause again. The keys fall at 0, 300 and 600 ms, so the save is due at
    // 1300 ms: 699 ms after the last key nothing has started, and one millisecond more starts it.
    clock.advance(699ms);
    EXPECT_EQ(saves.count(), 0);
    clock.advance(1ms);
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(saves[0][0].toString(), QStringLiteral("abc"));
    // Checked before settle() runs the event loop, while the save has started and its end hasn't
    // been heard of yet.
    EXPECT_EQ(section->statusText(), QStringLiteral("Saving…"));
    settle(*section);
    EXPECT_EQ(storedNotes(clip), QStringLiteral("abc"));
    EXPECT_FALSE(section->isEditingNotes());
    EXPECT_TRUE(section->statusText().isEmpty());
    // Goes far past another pause, to show that the finished save left no second one waiting.
    clock.advance(5s);
    EXPECT_EQ(saves.count(), 1);
}

// Each case compares two values after the save: what the catalogue holds, trimmed, and what the
// editor holds, untouched.
TEST_F(ReviewSectionTest, StorageIsTrimmedWhileTheEditorKeepsWhatWasTyped)
{
    const struct {
        const char* name;
        std::optional<QString> before;
        QString typed;
        std::optional<QString> stored;
    } cases[] = {
        {"spaces around a word", std::nullopt, QStringLiteral("  word  "), QStringLiteral("word")},
        {"line breaks around a word", std::nullopt, QStringLiteral("\nword\n\n"), QStringLiteral("word")},
        {"only blanks clear the notes", QStringLiteral("old"), QStringLiteral("   "), std::nullopt},
        {"everything deleted clears the notes", QStringLiteral("old"), QString(), std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Asset clip = addClip(QStringLiteral("trim-%1.mov").arg(n++), c.before);
        auto section = sectionFor(clip);
        // The old text is deleted with a key press in every case. The last case types nothing
        // afterwards, so there the deletion itself has to count as the edit that gets saved.
        section->notesEditor()->selectAll();
        QTest::keyClick(section->notesEditor(), Qt::Key_Delete);
        if (!c.typed.isEmpty())
            section->notesEditor()->insertPlainText(c.typed);
        clock.advance(ReviewSection::noteSaveDelay);
        settle(*section);
        // Blank notes are stored as no value, not as an empty string: three spaces over "old"
        // leave nullopt in the catalogue while the draft keeps its three spaces.
        EXPECT_EQ(storedNotes(clip), c.stored) << c.name;
        EXPECT_EQ(section->noteDraft(), c.typed) << c.name;
    }
}

// Covers the section's whole life with no edit: building it, a time longer than the pause, and its
// destruction. Filling the editor with stored notes must not be taken for typing.
TEST_F(ReviewSectionTest, ShowingAClipWithNotesWritesNothing)
{
    const Asset clip = addClip(QStringLiteral("kept.mov"), QStringLiteral("Keeper, <b>not bold</b>"));
    const QDateTime before = updatedAt(clip);
    auto section = sectionFor(clip);
    QSignalSpy saves(section.get(), &ReviewSection::noteSaveStarted);
    // The tags come back character for character, so the notes are handled as plain text and not
    // as markup.
    EXPECT_EQ(section->noteDraft(), QStringLiteral("Keeper, <b>not bold</b>"));
    EXPECT_FALSE(section->isEditingNotes());
    EXPECT_TRUE(section->statusText().isEmpty());
    clock.advance(5s);
    section.reset(); // going away with nothing typed writes nothing either
    // Waits after the section is gone, so that a write begun by its destructor would show in
    // updatedAt. The spy keeps its records and covers the destructor as well.
    letWorkEnd();
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(updatedAt(clip), before);
}

// Each case runs the user's part and the write from elsewhere, then hands the section the clip as
// now stored. What decides is whether the editor holds words that the catalogue doesn't have yet.
TEST_F(ReviewSectionTest, NotesWrittenElsewhereReachTheEditorUnlessTheUserHasWordsOfTheirOwn)
{
    // Notes a scan read from a sidecar, or another program wrote, reach the catalogue
    // while the section shows the clip; the section hears of them through setItem().
    const auto writeElsewhere = [&](const Asset& clip, const QString& notes) {
        blockingWait(catalogue.repository.setNotes(notes, clip.id));
    };
    const auto saveTyped = [&](ReviewSection& section, const QString& text) {
        type(section, text);
        clock.advance(ReviewSection::noteSaveDelay);
        settle(section);
    };
    struct Case {
        const char* name;
        std::function<void(ReviewSection&, const Asset&)> before; // the user's part, then the write elsewhere
        QString shown;                                            // the editor afterwards
        std::optional<QString> stored;                            // the catalogue at the end
    };
    // One character more than the catalogue accepts, so the save is refused and the draft remains
    // the user's own.
    const QString tooLong(ClipWorkLimits::notesLength + 1, QLatin1Char('x'));
    const Case cases[] = {
        {"nothing typed: the new notes show", [&](ReviewSection&, const Asset& clip) { writeElsewhere(clip, QStringLiteral("from the card")); },
         QStringLiteral("from the card"), QStringLiteral("from the card")},
        {"a draft waiting for its pause stays and is saved",
         [&](ReviewSection& section, const Asset& clip) {
             // The clock isn't advanced here, so "theirs" is stored first. The draft's save comes
             // later in the loop and replaces it with "old mine".
             type(section, QStringLiteral(" mine"));
             writeElsewhere(clip, QStringLiteral("theirs"));
         },
         QStringLiteral("old mine"), QStringLiteral("old mine")},
        {"a draft the catalogue refused stays",
         [&](ReviewSection& section, const Asset& clip) {
             // The overlong text never reaches the catalogue, so the two part ways for good: the
             // editor keeps the draft and the catalogue keeps "theirs".
             section.notesEditor()->selectAll();
             section.notesEditor()->insertPlainText(tooLong);
             clock.advance(ReviewSection::noteSaveDelay);
             settle(section);
             writeElsewhere(clip, QStringLiteral("theirs"));
         },
         tooLong, QStringLiteral("theirs")},
        {"a saved draft keeps its spaces when read back, then follows a later write",
         [&](ReviewSection& section, const Asset& clip) {
             // Kept from before the save to be handed over after it, as a slow read would be. It
             // still says "old", which must not replace the newer text.
             const AssetListItem beforeSave = itemOf(clip);
             saveTyped(section, QStringLiteral(" spaced  "));
             section.setItem(beforeSave); // a read made before the save committed
             EXPECT_EQ(section.noteDraft(), QStringLiteral("old spaced  "));
             section.setItem(itemOf(clip)); // the save read back
             // The catalogue holds the trimmed "old spaced", yet reading back the section's own
             // save must not take the two trailing spaces from under the user's cursor.
             EXPECT_EQ(section.noteDraft(), QStringLiteral("old spaced  "));
             QTest::qWait(2); // a later write has a later time
             writeElsewhere(clip, QStringLiteral("later"));
         },
         QStringLiteral("later"), QStringLiteral("later")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset clip = addClip(QStringLiteral("elsewhere-%1.mov").arg(n++), QStringLiteral("old"));
        auto section = sectionFor(clip);
        QSignalSpy saves(section.get(), &ReviewSection::noteSaveStarted);
        c.before(*section, clip);
        // Counted after the case's own saves and before setItem(), so a save caused by showing the
        // new text would stand out as an extra one.
        const qsizetype savesBefore = saves.count();
        section->setItem(itemOf(clip));
        EXPECT_EQ(section->noteDraft(), c.shown);
        // Showing the catalogue's text is no edit: nothing more is saved for it.
        const bool draftWaits = section->isEditingNotes();
        clock.advance(ReviewSection::noteSaveDelay);
        settle(*section);
        EXPECT_EQ(saves.count(), savesBefore + (draftWaits ? 1 : 0));
        EXPECT_EQ(storedNotes(clip), c.stored);
    }
}

// Uses two sections: one stays and saves its draft once the block is lifted, the other is
// destroyed while blocked and must leave its clip's notes alone.
TEST_F(ReviewSectionTest, NothingIsSavedWhileTheLibraryIsBlocked)
{
    const Asset clip = addClip(QStringLiteral("b.mov"), QStringLiteral("stored"));
    auto section = sectionFor(clip);
    QSignalSpy saves(section.get(), &ReviewSection::noteSaveStarted);
    type(*section, QStringLiteral(" draft"));

    section->setBlockedReason(notConnected);
    EXPECT_FALSE(section->notesEditor()->isEnabled());
    EXPECT_FALSE(section->ratingControl()->isEnabled());
    auto* reason = section->findChild<QLabel*>(QStringLiteral("blockedReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), notConnected);
    EXPECT_FALSE(reason->isHidden());
    // Two seconds is well past the 700 ms pause, so it is the block that holds the draft back.
    clock.advance(2s);
    EXPECT_EQ(saves.count(), 0);
    type(*section, QStringLiteral("ignored")); // a disabled editor takes no keys
    EXPECT_EQ(section->noteDraft(), QStringLiteral("stored draft"));

    // Blocked when the section goes away: the draft is not written either.
    const Asset other = addClip(QStringLiteral("other.mov"), QStringLiteral("kept"));
    auto gone = sectionFor(other);
    type(*gone, QStringLiteral(" lost"));
    gone->setBlockedReason(notConnected);
    // The result is checked at the end of the test, after the first section's save has gone
    // through, which gives an unwanted write from here time to show.
    gone.reset();

    // Edits allowed again: the held-back draft gets its pause and is saved.
    section->setBlockedReason(std::nullopt);
    // The label is hidden and not deleted, so the pointer found while blocked can still be used.
    EXPECT_TRUE(reason->isHidden());
    clock.advance(ReviewSection::noteSaveDelay);
    ASSERT_EQ(saves.count(), 1);
    settle(*section);
    EXPECT_EQ(storedNotes(clip), QStringLiteral("stored draft"));
    EXPECT_EQ(storedNotes(other), QStringLiteral("kept"));
}

// Leaving must save the draft at once, since nobody is left to wait for the pause. Each way of
// leaving is checked in the catalogue and in the sidecar.
TEST_F(ReviewSectionTest, APendingDraftIsSavedWhenTheSectionGoesAway)
{
    enum class Away {
        anotherClipSelected,
        windowClosed
    };
    for (const Away away : {Away::anotherClipSelected, Away::windowClosed}) {
        const Asset clip = addClip(QStringLiteral("away-%1.mov").arg(int(away)));
        QWidget window;
        // Lets the window be shown and closed, with the events that belong to it, without
        // appearing on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto* layout = new QVBoxLayout(&window);
        // The layout makes the window the section's parent, which then owns it. Deleting the
        // section by hand also takes it out of the window's children, so it isn't freed twice.
        auto* section = new ReviewSection(catalogue.repository, itemOf(clip), std::nullopt, clock);
        layout->addWidget(section);
        window.show();
        type(*section, QStringLiteral("half a thought"));
        // Shorter than the pause, and the clock isn't moved again, so a save seen below can't come
        // from the timer.
        clock.advance(300ms);
        if (away == Away::anotherClipSelected)
            delete section; // the inspector builds a new section for the next clip
        else
            window.close();
        // The closed window is still in scope here, so in that case the save has to come from the
        // closing and not from the section's destructor.
        EXPECT_TRUE(QTest::qWaitFor([&] { return storedNotes(clip) == QStringLiteral("half a thought"); }, 10000)) << int(away);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarNotes(clip) == QStringLiteral("half a thought"); }, 10000)) << int(away);
    }
}

// Saves of one clip don't overlap. Text typed while one is running must neither be lost nor be
// counted as saved when that one ends.
TEST_F(ReviewSectionTest, TextTypedDuringASaveIsSavedAfterIt)
{
    const Asset clip = addClip(QStringLiteral("c.mov"));
    auto section = sectionFor(clip);
    QSignalSpy saves(section.get(), &ReviewSection::noteSaveStarted);
    type(*section, QStringLiteral("first"));
    clock.advance(ReviewSection::noteSaveDelay);
    ASSERT_TRUE(section->isSavingNote());
    type(*section, QStringLiteral(" second"));
    clock.advance(ReviewSection::noteSaveDelay); // the pause ends while the first save runs
    settle(*section);
    EXPECT_TRUE(section->isEditingNotes()) << "the newer text still waits";
    EXPECT_EQ(section->statusText(), QStringLiteral("Saves automatically"));
    // The pause that ended during the first save started nothing. The newer text was given another
    // one, which has to pass in full before the second save starts.
    clock.advance(ReviewSection::noteSaveDelay);
    settle(*section);
    ASSERT_EQ(saves.count(), 2);
    EXPECT_EQ(saves[1][0].toString(), QStringLiteral("first second"));
    EXPECT_EQ(storedNotes(clip), QStringLiteral("first second"));
    EXPECT_FALSE(section->isEditingNotes());
}

// Checks the marker rows against the catalogue while markers are added and removed, and then the
// sidecar, which follows each removal.
TEST_F(ReviewSectionTest, MarkersAreListedInOrderAndRemovalReachesTheSidecar)
{
    const Asset clip = addClip(QStringLiteral("m.mov"));
    // Added as 75.5, 5 and 30 seconds, so a list in order of insertion would fail the comparison
    // below.
    addMarker(clip, 75.5);
    addMarker(clip, 5.0);
    addMarker(clip, 30.0, QStringLiteral("<b>Take</b> & go"));
    auto section = sectionFor(clip);
    auto* block = section->findChild<QWidget*>(QStringLiteral("markersBlock"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->markers().size() == 3; }, 10000));
    EXPECT_FALSE(block->isHidden());
    // 75.5 seconds is shown as 1:16, so half a second goes up to the next whole one.
    EXPECT_EQ(rowTexts(*section, "markerTime"), (QStringList{QStringLiteral("0:05"), QStringLiteral("0:30"), QStringLiteral("1:16")}));
    // A marker without a label shows the word "Marker". One with a label shows it through
    // PlainText::name(), with its tags left as characters.
    EXPECT_EQ(rowTexts(*section, "markerLabel"), (QStringList{QStringLiteral("Marker"), PlainText::name(QStringLiteral("<b>Take</b> & go")), QStringLiteral("Marker")}));
    for (QLabel* label : section->findChildren<QLabel*>(QStringLiteral("markerLabel")))
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // A marker set elsewhere (the preview) shows up while the section is shown.
    addMarker(clip, 90.0, QStringLiteral("late"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->markers().size() == 4; }, 10000));

    QList<QToolButton*> removes = section->findChildren<QToolButton*>(QStringLiteral("removeMarkerButton"));
    ASSERT_EQ(removes.size(), 4);
    EXPECT_EQ(removes[1]->toolTip(), QStringLiteral("Remove this marker"));
    // The second button belongs to the second row, the marker at 30 seconds, so 5, 75.5 and 90
    // must remain.
    removes[1]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->markers().size() == 3; }, 10000));
    EXPECT_EQ(rowTexts(*section, "markerTime"), (QStringList{QStringLiteral("0:05"), QStringLiteral("1:16"), QStringLiteral("1:30")}));
    QList<double> positions;
    // The sidecar may be written later than the list changes on screen, so it is read again until
    // it matches. The positions are cleared on each try, or they would pile up.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        positions.clear();
        const auto document = SidecarStore().read(sidecarOf(clip));
        for (const SidecarDocument::Marker& marker : document ? document->markers : QList<SidecarDocument::Marker>{})
            positions.append(marker.positionSeconds);
        return positions == QList<double>{5.0, 75.5, 90.0};
    },
                                10000));

    // While blocked no marker can be removed; the list stays.
    section->setBlockedReason(notConnected);
    for (QToolButton* remove : section->findChildren<QToolButton*>(QStringLiteral("removeMarkerButton")))
        EXPECT_FALSE(remove->isEnabled());
    section->setBlockedReason(std::nullopt);

    // Removing them all takes the heading away with the last row.
    while (!section->markers().isEmpty()) {
        // The buttons are looked up afresh on each turn because the rows change after a removal.
        // Waiting for the count to drop by one keeps the next click from landing on a row that is
        // already on its way out.
        const qsizetype before = section->markers().size();
        section->findChildren<QToolButton*>(QStringLiteral("removeMarkerButton")).first()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return section->markers().size() == before - 1; }, 10000));
    }
    EXPECT_TRUE(block->isHidden());
    // With no markers left, a missing sidecar is as good as one with an empty list.
    EXPECT_TRUE(QTest::qWaitFor([&] { const auto document = SidecarStore().read(sidecarOf(clip)); return !document || document->markers.isEmpty(); }, 10000));
}

// Measures the drawn result as well as the widget properties: the box is rendered into an image
// and single pixels are compared with its fill colour.
TEST_F(ReviewSectionTest, TheNotesLieInARoundedBoxAndMarkerTimesKeepTheCaptionFont)
{
    const Asset clip = addClip(QStringLiteral("plain.mov"));
    addMarker(clip, 75.5);
    auto section = sectionFor(clip);
    section->resize(300, 260);
    section->show();
    // The section has to be on show before anything is measured, as the layout then gives the box
    // and the editor their final geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->markers().size() == 1; }, 10000));
    test::keepScreenshot(*section, QStringLiteral("review-section-empty-notes.png"));

    // The editor draws no background of its own: 6 points in from every side of a box
    // with corners of radius 6, which paints the one background behind both.
    QPlainTextEdit* editor = section->notesEditor();
    auto* box = section->findChild<FilledBox*>(QStringLiteral("notesBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(editor->parentWidget(), box);
    EXPECT_EQ(box->radius(), 6);
    EXPECT_EQ(editor->geometry(), box->rect().adjusted(6, 6, -6, -6));
    EXPECT_EQ(editor->frameShape(), QFrame::NoFrame);
    EXPECT_GE(editor->height(), 54);
    EXPECT_LE(editor->height(), 120);
    // Red makes a background drawn by the editor or its viewport visible: the pixel taken inside
    // the editor below would be red and not the box's colour.
    QPalette loud = editor->palette();
    loud.setColor(QPalette::Base, Qt::red);
    editor->setPalette(loud);
    editor->viewport()->setPalette(loud);
    QImage picture(box->size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the image transparent wherever the box itself paints
    // nothing, which is what the corner pixel is tested for.
    box->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "a rounded corner";
    EXPECT_EQ(picture.pixelColor(box->width() / 2, 2), box->fillColor()) << "the box, above the editor";
    // The editor ends 6 points before the box does, so a point 12 in from the right and bottom
    // lies inside it, clear of the placeholder at the top.
    EXPECT_EQ(picture.pixelColor(box->width() - 12, box->height() - 12), box->fillColor()) << "the box, through the editor";

    // "Notes…" sits where typed text starts: 11 points in from the box's leading edge and
    // 12 down from its top, in the tertiary style.
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Notes…"));
    EXPECT_EQ(editor->palette().color(QPalette::PlaceholderText), Appearance::tertiary(editor->palette()));
    // In an empty document the caret marks where the first letter will go. Of the 11 and 12
    // points, 6 each are the editor's inset in the box; the other 5 and 6 come from within the
    // editor.
    const QRect caret = editor->cursorRect(QTextCursor(editor->document()));
    EXPECT_EQ(editor->viewport()->mapTo(box, QPoint(caret.center().x(), caret.top())), QPoint(11, 12));

    // The marker's time: the caption font with monospaced digits, through the kit's one helper.
    auto* time = section->findChild<QLabel*>(QStringLiteral("markerTime"));
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(Appearance::hasMonospacedDigits(time));
    EXPECT_EQ(time->font(), Appearance::withMonospacedDigits(Appearance::font(Appearance::TextStyle::caption, QApplication::font())));
}

// Two labels try the row from different sides: one far too wide, which must be cut, and one with
// line breaks, which must be folded into a single line and fit.
TEST_F(ReviewSectionTest, AMarkerLabelKeepsToOneLineCutAtTheRowsEnd)
{
    const Asset clip = addClip(QStringLiteral("m.mov"));
    const QString huge = QString(200, QLatin1Char('W')); // the longest label a marker takes
    addMarker(clip, 5.0, huge);
    addMarker(clip, 10.0, QStringLiteral("first\nsecond\r\nthird"));
    auto section = sectionFor(clip);
    section->resize(300, 600);
    section->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->markers().size() == 2; }, 10000));
    // Carries out any layout still pending, so the widths read below belong to the two rows and
    // not to the empty list.
    section->layout()->activate();
    EXPECT_LE(section->minimumSizeHint().width(), 300) << "the inspector column keeps its width";
    const QList<OneLineLabel*> labels = section->findChildren<OneLineLabel*>(QStringLiteral("markerLabel"));
    ASSERT_EQ(labels.size(), 2);
    // The line feed and the CR LF pair each turn into one return sign, so three lines show two
    // signs. The name stands between the isolate characters U+2068 and U+2069, which keep its
    // writing direction from affecting the text around it.
    const struct {
        bool cut;
        QString shown; // empty: cut
    } expected[] = {{true, {}}, {false, QStringLiteral("\u2068first\u21B5second\u21B5third\u2069")}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OneLineLabel* label = labels[i];
        // The label's right edge, in the section's own coordinates, must not pass the section's.
        EXPECT_LE(label->mapTo(section.get(), QPoint(label->width(), 0)).x(), section->width());
        EXPECT_LE(label->sizeHint().height(), label->fontMetrics().height() + 4) << "one line";
        EXPECT_EQ(label->isElided(), expected[i].cut);
        if (expected[i].cut) {
            // Direction controls may follow the ellipsis, so they are taken off before the last
            // character is looked at. The full label stays within reach in the tooltip.
            EXPECT_TRUE(PlainText::withoutBidiControls(label->text()).endsWith(QChar(0x2026)));
            EXPECT_EQ(label->toolTip(), PlainText::toolTip(PlainText::name(huge)));
        } else {
            EXPECT_EQ(label->text(), expected[i].shown);
        }
    }
}

// A refused note must leave three things right: the reason on the error line, the old notes in the
// catalogue, and an editor whose next draft can still be saved.
TEST_F(ReviewSectionTest, ANoteTheCatalogueRefusesIsShownAsAnErrorNotAsSaved)
{
    const Asset clip = addClip(QStringLiteral("long.mov"), QStringLiteral("short"));
    auto section = sectionFor(clip);
    auto* error = section->findChild<WrappedText*>(QStringLiteral("reviewError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isHidden());

    section->notesEditor()->selectAll();
    section->notesEditor()->insertPlainText(QString(ClipWorkLimits::notesLength + 1, QLatin1Char('x')));
    clock.advance(ReviewSection::noteSaveDelay);
    settle(*section);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), ClipWorkLimitError::notesTooLong(ClipWorkLimits::notesLength + 1).description());
    EXPECT_EQ(storedNotes(clip), QStringLiteral("short"));

    // A shorter draft saves and takes the message away.
    section->notesEditor()->setPlainText(QStringLiteral("fits"));
    clock.advance(ReviewSection::noteSaveDelay);
    settle(*section);
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(storedNotes(clip), QStringLiteral("fits"));
}

// A catalogue that refuses every write, as a read-only database file does.
void makeCatalogueReadOnly(AppDatabase& database)
{
    // query_only belongs to a single connection, so it is set on the writer's. Reads still work,
    // which lets a test look up what is stored while writes are refused.
    database.pool->withWriter([](db::Connection& c) { c.execute(QStringLiteral("PRAGMA query_only = ON")); });
}

// Has to follow makeCatalogueReadOnly() before a test expects a write to succeed, as the setting
// stays on the connection until it is changed.
void makeCatalogueWritable(AppDatabase& database)
{
    database.pool->withWriter([](db::Connection& c) { c.execute(QStringLiteral("PRAGMA query_only = OFF")); });
}

// Takes the star's rectangle from the painter, using the control's current size, compactness and
// font, so the click lands where the star is drawn. Stars count from 1: clicking star 3 sets a
// rating of 3.
void clickStar(RatingControl& control, int n)
{
    const QPoint centre = RatingPainter::starRect(QRectF(control.rect()), control.isCompact(), control.font(), n).center().toPoint();
    QTest::mouseClick(&control, Qt::LeftButton, {}, centre);
}

// While a rating waits for the catalogue, the waiting line stands for the failures of its
// tries; a note refused for good meanwhile (over the limit) is said all the same.
TEST_F(ReviewSectionTest, AnEditRefusedForGoodIsSaidWhileAnotherWaits)
{
    const Asset clip = addClip(QStringLiteral("busy.mov"), QStringLiteral("short"));
    auto section = sectionFor(clip);
    auto* error = section->findChild<WrappedText*>(QStringLiteral("reviewError"));
    auto* waiting = section->findChild<QLabel*>(QStringLiteral("reviewWaiting"));
    ASSERT_TRUE(error && waiting);
    makeCatalogueReadOnly(database);
    clickStar(*section->ratingControl(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiting->isHidden(); }, 10000));
    EXPECT_TRUE(error->isHidden()) << "the failure of the rating's try is what the waiting line says";

    section->notesEditor()->selectAll();
    section->notesEditor()->insertPlainText(QString(ClipWorkLimits::notesLength + 1, QLatin1Char('x')));
    clock.advance(ReviewSection::noteSaveDelay);
    // Waits for the note alone. The rating is still held back by the read-only catalogue, as the
    // waiting line shows.
    settle(*section);
    EXPECT_FALSE(waiting->isHidden());
    EXPECT_FALSE(error->isHidden()) << "a note refused for good is hidden behind the waiting rating";
    EXPECT_EQ(error->text(), ClipWorkLimitError::notesTooLong(ClipWorkLimits::notesLength + 1).description());
    makeCatalogueWritable(database);
    // A writable catalogue isn't enough by itself: the waiting rating is tried again after the
    // retry delay, which has to pass on the fake clock.
    clock.advance(PendingReviewEdits::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->isHidden(); }, 10000));
    letWorkEnd();
}

// A rating the catalogue or the sidecar refuses is never dropped without a
// word: the section's error line says why, the log has the whole failure,
// and a catalogue write that stood keeps its value.
TEST_F(ReviewSectionTest, ARefusedRatingWriteShowsOnTheErrorLine)
{
    const QString sentence = QStringLiteral("Vellumtrove can't save changes to its catalogue right now.");
    const QString notWritable = QStringLiteral("Vellumtrove can't write next to a.mov. The location may be read-only.");
    // Hides test::notConnected inside this test. Here it is the whole sentence for a.mov, not the
    // reason given to setBlockedReason().
    const QString notConnected = QStringLiteral("Vellumtrove can't write next to a.mov. The drive or folder holding its library isn't connected.");
    const QString nameRefused = QStringLiteral("Vellumtrove can't write next to a.mov. The drive refused the name of its metadata file, "
                                               ".a.mov.vellumtrove.");
    struct Case {
        const char* name;
        // The fault lasts as long as the returned handle, so it is undone even when an ASSERT
        // leaves the test halfway.
        std::function<std::shared_ptr<void>()> breakIt; // undone when the result goes
        QString shown;
        std::optional<qint64> stored; // in the catalogue afterwards
        QString logged;               // in the inspector's log line
    };
    const QList<Case> cases{
        {"clip's folder read-only",
         [this] {
             auto readOnly = std::make_shared<test::ReadOnlyFolder>(library.rootPathHint);
             EXPECT_TRUE(readOnly->active());
             return std::shared_ptr<void>(readOnly);
         },
         notWritable, 3, notWritable},
        {"library folder moved away",
         [this] {
             const QString root = library.rootPathHint;
             EXPECT_TRUE(QDir().rename(root, root + QStringLiteral(" moved")));
             // The pointer is null but the deleter still runs when the last copy goes, so it
             // serves purely to move the folder back.
             return std::shared_ptr<void>(nullptr, [root](void*) { QDir().rename(root + QStringLiteral(" moved"), root); });
         },
         notConnected, 3, notConnected},
        // A FAT driver that takes no names outside ASCII answers EINVAL; the drive is writable.
        {"the drive refuses the sidecar's name",
         [this] {
             SidecarStore& store = catalogue.sidecars->store;
             // Fails the way rename() does, with -1 and the reason in errno. EINVAL is what leads
             // to the sentence about the refused name.
             store.renameFile = [](const QByteArray&, const QByteArray&) {
                 errno = EINVAL;
                 return -1;
             };
             // An empty function gives the store its normal renaming back, which the rating of 4
             // written later depends on.
             return std::shared_ptr<void>(nullptr, [&store](void*) { store.renameFile = nullptr; });
         },
         nameRefused, 3, nameRefused},
        {"catalogue read-only",
         [this] {
             makeCatalogueReadOnly(database);
             return std::shared_ptr<void>(nullptr, [this](void*) { makeCatalogueWritable(database); });
         },
         // The catalogue may take it later: it waits, and the section says so.
         waitingText, std::nullopt, QStringLiteral("attempt to write a readonly database")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same name because the expected sentences contain it. That is why the
        // row and the sidecar are removed at the end of each turn.
        const Asset clip = addClip(QStringLiteral("a.mov"));
        auto section = sectionFor(clip);
        section->resize(320, 400);
        section->show();
        auto* error = section->findChild<WrappedText*>(QStringLiteral("reviewError"));
        ASSERT_NE(error, nullptr);
        {
            const std::shared_ptr<void> broken = c.breakIt();
            log::LogCapture logs;
            clickStar(*section->ratingControl(), 3);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !lineShown(*section).isEmpty(); }, 10000));
            EXPECT_EQ(lineShown(*section), c.shown);
            const QStringList lines = logs.messages(QStringLiteral("inspector"));
            // Exactly one line even for the rating that waits: the fake clock stands still, so no
            // retry falls due in the meantime.
            ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Setting the rating failed: "))) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(c.logged)) << lines[0].toStdString();
            const auto review = database.pool->readSync([&](db::Connection& db) {
                return db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id));
            });
            EXPECT_EQ(review ? review->rating : std::nullopt, c.stored);
        }
        // Once writes go through again, the next rating clears the line.
        clickStar(*section->ratingControl(), 4);
        EXPECT_TRUE(QTest::qWaitFor([&] { return lineShown(*section).isEmpty(); }, 10000));
        EXPECT_EQ(SidecarStore().read(sidecarOf(clip))->rating, 4);
        // The section goes before the clip's row does, so it can't show or write a clip that is no
        // longer there.
        section.reset();
        database.pool->writeSync([&](db::Connection& db) { db.execute(QStringLiteral("DELETE FROM asset WHERE id = ?"), db::args(clip.id)); });
        QFile::remove(SidecarStore::sidecarPath(sidecarOf(clip)));
    }
}

// Notes the catalogue cannot store show the plain sentence, never SQLite's words.
TEST_F(ReviewSectionTest, NotesInAReadOnlyCatalogueShowThePlainSentence)
{
    const Asset clip = addClip(QStringLiteral("b.mov"), QStringLiteral("before"));
    auto section = sectionFor(clip);
    auto* error = section->findChild<WrappedText*>(QStringLiteral("reviewError"));
    ASSERT_NE(error, nullptr);
    makeCatalogueReadOnly(database);
    log::LogCapture logs;
    section->notesEditor()->setPlainText(QStringLiteral("after"));
    clock.advance(ReviewSection::noteSaveDelay);
    settle(*section);
    // The notes wait for the catalogue: said once, in plain words, without "Saving…".
    EXPECT_EQ(lineShown(*section), waitingText);
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(section->statusText(), waitingText);
    // SQLite's own message belongs in the log, where it helps to find the cause, while the section
    // shows the plain sentence.
    EXPECT_TRUE(logs.messages(QStringLiteral("inspector")).join(QLatin1Char('\n')).contains(QStringLiteral("attempt to write a readonly database")));
    EXPECT_EQ(storedNotes(clip), QStringLiteral("before"));
    // The section is destroyed after this line and still holds the unsaved notes, so the catalogue
    // accepts writes again before that happens.
    makeCatalogueWritable(database);
}

// A line that says only the clip's sidecar failed (the catalogue holds the edit) goes
// once that sidecar has been written, by the backlog's retry or by a later write of
// the clip; while the sidecar still waits, or when the line is about a write the
// catalogue refused, it stays.
TEST_F(ReviewSectionTest, ASidecarFailureLineGoesOnceTheClipsSidecarIsWritten)
{
    // The application's writers share one backlog; the retry is the backlog's writeAgain().
    const auto backlog = std::make_shared<SidecarBacklog>();
    catalogue.sidecars->backlog = backlog;
    catalogue.tags.sidecarWriter->backlog = backlog;
    SidecarStore& store = catalogue.sidecars->store;
    const auto fillDrive = [&store] {
        store.writeBytes = [](int, const QByteArray&) {
            // The reason is passed on in errno: ENOSPC is what gives the "no space left" sentence
            // expected below.
            errno = ENOSPC;
            return false;
        };
    };
    // Tries again the clips that are in the backlog at the time of the call, and returns when that
    // attempt is over, whether or not it succeeded.
    const auto retry = [&] {
        blockingWait(catalogue.sidecars->writeAgain(catalogue.repository.locator(), backlog->pending().keys()));
    };

    enum class Then {
        retry,          // the backlog's retry writes the clip
        writeElsewhere, // another view's edit of the clip writes it
        refuseAndRetry, // a refused write's line replaces it, then the retry writes the clip
    };
    struct Case {
        const char* name;
        bool notes; // the edit: the notes, else the rating
        Then then;
    };
    const Case cases[] = {
        {"rating, then the retry", false, Then::retry},
        {"notes, then the retry", true, Then::retry},
        {"rating, then a write from elsewhere", false, Then::writeElsewhere},
        {"notes, then a refused rating and the retry", true, Then::refuseAndRetry},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error sentence names the clip, so a name of its own per case shows that the line is
        // about this clip.
        const QString name = QStringLiteral("clip%1.mov").arg(++n);
        const Asset clip = addClip(name);
        auto section = sectionFor(clip);
        section->resize(320, 400);
        section->show();
        auto* error = section->findChild<WrappedText*>(QStringLiteral("reviewError"));
        ASSERT_NE(error, nullptr);

        fillDrive();
        if (c.notes) {
            section->notesEditor()->setPlainText(QStringLiteral("waves"));
            clock.advance(ReviewSection::noteSaveDelay);
            settle(*section);
        } else {
            clickStar(*section->ratingControl(), 4);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isHidden(); }, 10000));
        EXPECT_EQ(error->text(), QStringLiteral("Vellumtrove can't write next to %1. There's no space left on the drive holding it.").arg(name));
        // Just this clip is waiting, because each earlier case ended with an empty backlog.
        EXPECT_EQ(backlog->pending().keys(), QList<QUuid>{clip.id});

        // A retry while the drive is still full writes nothing: the line stays.
        retry();
        // Lets a message that would hide the line arrive first. Checked right after the retry, the
        // line could still be showing simply because nothing had been delivered yet.
        letWorkEnd();
        QCoreApplication::processEvents();
        EXPECT_FALSE(error->isHidden());
        store.writeBytes = nullptr;

        if (c.then == Then::refuseAndRetry) {
            makeCatalogueReadOnly(database);
            clickStar(*section->ratingControl(), 2);
            ASSERT_TRUE(QTest::qWaitFor([&] { return lineShown(*section) == waitingText; }, 10000));
            // The clock isn't advanced after this, so the refused rating of 2 stays waiting
            // although the catalogue would now take it. The retry below is then about the notes'
            // sidecar alone.
            makeCatalogueWritable(database);
        }
        // This edit goes through the repository, not the section, and changes the notes, yet the
        // sidecar must also hold the rating of 4 afterwards: writing the clip brings its earlier
        // failed edit along.
        if (c.then == Then::writeElsewhere)
            EXPECT_TRUE(blockingWait(catalogue.repository.setNotes(QStringLiteral("from the grid"), clip.id)).succeeded());
        else
            retry();
        const auto document = SidecarStore().read(sidecarOf(clip));
        ASSERT_TRUE(document);
        if (c.notes)
            EXPECT_EQ(document->notes, QStringLiteral("waves"));
        else
            EXPECT_EQ(document->rating, 4);
        EXPECT_TRUE(backlog->isEmpty());

        if (c.then == Then::refuseAndRetry) {
            // Gives the news of the written sidecar time to reach the section, where it must leave
            // the waiting line alone because that line is about the catalogue.
            letWorkEnd();
            QCoreApplication::processEvents();
            EXPECT_EQ(lineShown(*section), waitingText) << "the refused rating still waits";
        } else {
            // No further edit is made and the clock isn't moved, so the line has to go on the news
            // of the written sidecar alone.
            EXPECT_TRUE(QTest::qWaitFor([&] { return error->isHidden(); }, 5000));
        }
    }
}

} // namespace
} // namespace vt

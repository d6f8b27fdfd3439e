/*
 * Exercises the clip preview as a user meets it: a still picture with a play control, then a
 * player with corner buttons, an enlarged dialog and messages when playback fails. The view reads
 * a real catalogue but gets a fake player, thumbnails, clock and file access through its services.
 * Tests find widgets by object name and act through clicks, keys or the command bus. Catalogue
 * reads and writes finish in the background, so results are polled with a time limit, while the
 * confirmation's duration follows the fake clock. Hiding or destroying the view must end the
 * player and its access.
 */
#include "inspector/ClipPreviewView.h"

#include "inspector/EnlargedPlayerDialog.h"
#include "inspector/PlayerView.h"
#include "platform/LogCapture.h"
#include "scanning/LibraryAvailability.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeMediaPlayer.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "ui/ThumbnailImageView.h"
#include "support-ui/PreviewImages.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/AppCommandBus.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <QVideoSink>
#include <QVideoFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

using namespace std::chrono_literals;
using test::FakeMediaPlayer;

// Provides one online clip with a file and one offline clip without, both with a still. show() has
// to be called before the helpers that look inside the view.
class ClipPreviewViewTest : public test::UiCatalogueFixture {
protected:
    ClipPreviewViewTest()
    {
        IconProvider::installFallbackTheme();
        library = catalogue.addLibrary(QStringLiteral("Shoot"));
        test::CatalogueBuilder::Clip online;
        online.relativePath = QStringLiteral("day1/harbour.mov");
        clip = catalogue.addClip(library, online);
        test::CatalogueBuilder::Clip gone;
        gone.relativePath = QStringLiteral("gone.mov");
        gone.availability = AssetAvailability::offline;
        gone.writeFile = false;
        offline = catalogue.addClip(library, gone);
        // Plain colours, so that tests can compare single pixels; 320 by 180 has the shape of 16
        // to 9.
        thumbnails.stills[clip.id] = test::solidImage(QColor(40, 120, 200), QSize(320, 180));
        thumbnails.stills[offline.id] = test::solidImage(QColor(200, 120, 40), QSize(320, 180));
    }

    // Builds a fresh view for the clip and shows it. The counts of accesses and made players
    // belong to the fixture and carry on from one view to the next.
    ClipPreviewView& show(const Asset& asset)
    {
        ClipPreviewView::Services services;
        services.thumbnails = &thumbnails;
        services.availability = &availability;
        services.commands = &commands;
        services.makePlayer = FakeMediaPlayer::factory(players);
        // Access is granted each time and only counted. Equal counts of starts and stops mean that
        // nothing is still held.
        services.fileAccess = {[this](const QString&) {
                                   ++accessStarts;
                                   return true;
                               },
                               [this](const QString&) { ++accessStops; }};
        services.clock = &clock;
        // The new view is built before the assignment destroys the old one, so for a moment both
        // exist. Tests that need the old player gone first reset the view themselves.
        view = std::make_unique<ClipPreviewView>(asset, catalogue.repository, services);
        view->resize(480, 270);
        view->show();
        settle();
        return *view;
    }

    // Handling one event can post another, so several rounds are run. This does not wait for
    // background work; tests use qWaitFor or letWorkEnd() for that.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    template <typename T = QWidget>
    T* child(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // A widget that does not exist counts as not shown. A hidden parent makes its children
    // invisible too, so this is false for everything while the view itself is hidden.
    bool shown(const char* name) const
    {
        QWidget* widget = child(name);
        return widget && widget->isVisible();
    }

    // The oldest player still alive, or null. Tests compare this pointer to tell the same player
    // from a newly loaded one.
    FakeMediaPlayer* player() const { return players->alive.empty() ? nullptr : players->alive.front(); }

    /// Presses play and waits for the clip to be loaded.
    FakeMediaPlayer* play()
    {
        QTest::mouseClick(child<QToolButton>("playControl"), Qt::LeftButton);
        // The path is read from the catalogue before a player can be made, so the player appears
        // some time after the click.
        EXPECT_TRUE(QTest::qWaitFor([&] { return player() != nullptr; }, 5000));
        settle();
        return player();
    }

    QList<AssetMarker> markers(const QUuid& assetID) const
    {
        return database.pool->writeSync([&](db::Connection& db) { return LibraryRepository::markers(db, assetID); });
    }

    QString markerSymbol() const { return IconProvider::symbolOf(child("markMomentButton")); }

    /// Whether the still has come from the thumbnail catalogue.
    bool stillArrived() const
    {
        // The widget can be there before its picture, so both are checked.
        const auto* still = view->findChild<ThumbnailImageView*>(QStringLiteral("previewThumbnail"));
        return still && !still->state().still.isNull();
    }

    Library library;
    Asset clip;
    Asset offline;
    test::FakeThumbnailCatalog thumbnails;
    LibraryAvailability availability{catalogue.repository, nullptr};
    AppCommandBus commands;
    test::FakeClock clock;
    std::shared_ptr<FakeMediaPlayer::Log> players = std::make_shared<FakeMediaPlayer::Log>();
    int accessStarts = 0;
    int accessStops = 0;
    // Declared last and so destroyed first, while the clock, the command bus and the fakes it
    // points to still exist.
    std::unique_ptr<ClipPreviewView> view;
};

TEST_F(ClipPreviewViewTest, AnOnlineClipShowsItsStillUntilPlayBringsThePlayer)
{
    show(clip);
    EXPECT_TRUE(shown("previewThumbnail"));
    EXPECT_TRUE(shown("playControl"));
    EXPECT_EQ(IconProvider::symbolOf(child("playControl")), QStringLiteral("play.circle.fill"));
    EXPECT_EQ(child("playControl")->toolTip(), PlainText::toolTip(QStringLiteral("Play (Space)")));
    EXPECT_FALSE(shown("previewCornerButtons"));
    EXPECT_TRUE(players->madeFor.isEmpty()) << "nothing loads before play is pressed";
    // The box keeps a 16 to 9 shape: 320 / 16 * 9 = 180.
    EXPECT_EQ(view->heightForWidth(320), 180);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillArrived(); }, 10000));
    test::keepScreenshot(*view, QStringLiteral("clip-preview-still.png"));

    FakeMediaPlayer* playing = play();
    ASSERT_NE(playing, nullptr);
    // Both paths are cleaned, so that a doubled or redundant separator does not count as a
    // difference.
    EXPECT_EQ(QDir::cleanPath(playing->path), QDir::cleanPath(folders.path() + QStringLiteral("/Shoot/day1/harbour.mov")));
    EXPECT_TRUE(playing->playing);
    EXPECT_TRUE(shown("playerView"));
    // The player has to draw into the sink of the visible picture widget; with another sink it
    // would run without showing anything.
    EXPECT_EQ(playing->sink, child<PlayerView>("playerView")->videoSink());
    EXPECT_TRUE(shown("previewThumbnail")) << "the still stays until the first frame is painted";
    EXPECT_FALSE(shown("playControl"));
    EXPECT_TRUE(shown("previewCornerButtons"));
    EXPECT_EQ(markerSymbol(), QStringLiteral("bookmark.fill"));
    EXPECT_EQ(child("markMomentButton")->toolTip(), PlainText::toolTip(QStringLiteral("Mark this moment")));
    EXPECT_EQ(IconProvider::symbolOf(child("openLargerButton")), QStringLiteral("arrow.up.left.and.arrow.down.right"));
    EXPECT_EQ(child("openLargerButton")->toolTip(), PlainText::toolTip(QStringLiteral("Open larger")));
    test::keepScreenshot(*view, QStringLiteral("clip-preview-player.png"));

    // Hiding the preview unloads it: the player goes, its access ends once, the still comes back.
    view->hide();
    // Unloading happens within hide() itself, so no waiting is needed before this check.
    EXPECT_EQ(players->alive.size(), 0u);
    EXPECT_EQ(accessStarts, 1);
    EXPECT_EQ(accessStops, 1);
    view->show();
    settle();
    EXPECT_TRUE(shown("previewThumbnail"));
    EXPECT_TRUE(shown("playControl"));
    EXPECT_FALSE(shown("previewCornerButtons"));
}

TEST_F(ClipPreviewViewTest, MinimisingAndRestoringTheWindowKeepsTheClipPlayingWhereItWas)
{
    // The preview inside a window, as in the inspector; the window manager minimises and
    // restores the window, and Qt hands its widgets spontaneous hide and show events.
    show(clip);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    view->setParent(&window);
    // The window is a local object and deletes its children, while the fixture's pointer owns the
    // view as well. The guard is declared after the window and so runs before the window's
    // destructor, which prevents a double deletion, also when an assertion leaves early.
    const auto giveBack = qScopeGuard([&] { view->setParent(nullptr); }); // the fixture destroys it
    layout->addWidget(view.get());
    window.resize(480, 270);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    FakeMediaPlayer* playing = play();
    ASSERT_NE(playing, nullptr);
    playing->setDuration(10);
    playing->moveTo(4.5);
    const int pauses = playing->pauses;

    // Records only spontaneous events, which come from the window system. A call to hide() in the
    // program sends a hide event that is not spontaneous, and that difference decides whether the
    // clip is unloaded. Returning false passes each event on to the view.
    struct SpontaneousEvents : QObject {
        QStringList seen;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if ((event->type() == QEvent::Hide || event->type() == QEvent::Show) && event->spontaneous())
                seen.append(event->type() == QEvent::Hide ? QStringLiteral("hide") : QStringLiteral("show"));
            return false;
        }
    } events;
    view->installEventFilter(&events);
    window.setWindowState(Qt::WindowMinimized);
    settle();
    window.setWindowState(Qt::WindowNoState);
    settle();
    view->removeEventFilter(&events);
    // Confirms that the platform really delivered both events; without them the checks below would
    // pass without testing anything.
    EXPECT_EQ(events.seen, (QStringList{QStringLiteral("hide"), QStringLiteral("show")})) << "what a window manager's minimise delivers";

    EXPECT_EQ(players->alive.size(), 1u);
    EXPECT_EQ(player(), playing) << "the same player, not a new load";
    EXPECT_TRUE(playing->playing);
    // Compared with the count from before, so a pause followed by a new play would be noticed as
    // well.
    EXPECT_EQ(playing->pauses, pauses);
    EXPECT_EQ(playing->current, 4.5);
    EXPECT_TRUE(playing->seeks.empty());
    EXPECT_EQ(accessStops, 0);
    EXPECT_TRUE(shown("playerView"));
    EXPECT_TRUE(shown("previewCornerButtons"));

    // Taking the preview out of the window still unloads it.
    view->hide();
    EXPECT_TRUE(players->alive.empty());
    EXPECT_EQ(accessStops, 1);
}

TEST_F(ClipPreviewViewTest, ThePlayControlIsAWhiteSymbolOnABlackVeilOverTheStill)
{
    show(clip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillArrived(); }, 10000));
    const QImage image = test::keepScreenshot(*view, QStringLiteral("clip-preview-play-control.png")).toImage();
    const qreal ratio = image.devicePixelRatio();
    const QRect control = child("playControl")->geometry();
    // Takes a point in widget coordinates and scales it to image pixels, since the screenshot is
    // larger on a high-density screen.
    const auto at = [&](QPoint point) { return image.pixelColor(point * ratio); };
    const QColor still(40, 120, 200);
    const int radius = 22;
    // The symbol in the middle is white.
    EXPECT_EQ(at(control.center()), QColor(Qt::white));
    // Around it, inside the circle, the still shows through black at 45 % (and its faint shadow).
    for (const QPoint offset : {QPoint(0, radius - 5), QPoint(0, 5 - radius), QPoint(5 - radius, 0)}) {
        const QColor veiled = at(control.center() + offset);
        SCOPED_TRACE(testing::Message() << offset.x() << "," << offset.y() << ": " << veiled.name().toStdString());
        // Black at 45 % leaves 0.55 of the colour, so a blue of 200 becomes 110, and the shadow
        // darkens it a little more. The tolerance accepts ratios from 0.44 to 0.60.
        EXPECT_NEAR(veiled.blueF() / still.blueF(), 0.52, 0.08);
        EXPECT_NEAR(veiled.greenF() / still.greenF(), 0.52, 0.08);
    }
    // Well outside it, the still itself.
    const QColor clear = at(control.center() + QPoint(0, radius + 14));
    // This point lies 22 + 14 = 36 below the centre, beyond the edge of the circle, where the
    // still should keep its own colour.
    EXPECT_LE(std::abs(clear.blue() - still.blue()), 6) << clear.name().toStdString();
}

TEST_F(ClipPreviewViewTest, TheStillStaysUntilThePlayersFirstFrameIsPainted)
{
    show(clip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillArrived(); }, 10000));
    FakeMediaPlayer* playing = play();
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(playing->sink, nullptr);
    // Grabs the view anew on each call and samples halfway across and a third of the way down,
    // above the centre.
    const auto middle = [&] {
        const QImage image = view->grab().toImage();
        return image.pixelColor(QPoint(view->width() / 2, view->height() / 3) * image.devicePixelRatio());
    };
    // Allows a difference of 6 per channel, since scaling and colour conversion may shift a value
    // slightly.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
    };

    // Playing, no frame yet (the media framework may take seconds to start): the still,
    // with the player's controls over it, not a black box.
    settle();
    EXPECT_TRUE(shown("playerView"));
    EXPECT_TRUE(shown("playerControls"));
    EXPECT_TRUE(shown("previewThumbnail"));
    EXPECT_TRUE(near(middle(), QColor(40, 120, 200))) << middle().name().toStdString();
    test::keepScreenshot(*view, QStringLiteral("clip-preview-before-first-frame.png"));

    // The first frame takes its place.
    QVideoFrame frame(QVideoFrameFormat(QSize(160, 90), QVideoFrameFormat::Format_XRGB8888));
    // The frame's memory can be written only while it is mapped.
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    // Sets each byte to 0xe0, which is 224, so the colour channels are equal and the frame is an
    // even light grey. The mapped size also covers padding at the ends of the rows.
    std::memset(frame.bits(0), 0xe0, size_t(frame.mappedBytes(0)));
    // Unmapped before it goes to the sink, so that the frame can be read from there on.
    frame.unmap();
    playing->sink->setVideoFrame(frame);
    // The still leaves only after the frame has been painted, not when it arrives at the sink, so
    // this has to be polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("previewThumbnail"); }, 5000));
    EXPECT_TRUE(near(middle(), QColor(224, 224, 224))) << middle().name().toStdString();
    test::keepScreenshot(*view, QStringLiteral("clip-preview-first-frame.png"));
}

// The command bus reaches the view without the play control, so hiding the button is not enough:
// the request itself has to be ignored for an offline clip.
TEST_F(ClipPreviewViewTest, AnOfflineClipHasNoPlayControlAndIgnoresPlayPause)
{
    show(offline);
    EXPECT_TRUE(shown("previewThumbnail"));
    EXPECT_FALSE(shown("playControl"));
    commands.requestTogglePlayback();
    letWorkEnd(); // a load would have read the clip's path
    EXPECT_TRUE(players->madeFor.isEmpty());
    EXPECT_EQ(view->model().loadedAssetID(), std::nullopt);
}

// The clip keeps its id and only its availability changes, so the view has to react to the new
// state although it is the same clip.
TEST_F(ClipPreviewViewTest, AClipThatGoesAwayWhileLoadedLosesItsPlayerAndPlaysAgainOnceBack)
{
    show(clip);
    for (const AssetAvailability away : {AssetAvailability::offline, AssetAvailability::missing}) {
        SCOPED_TRACE(int(away));
        // The list of made players grows over both passes, so loads are counted from here: one
        // before the clip goes away and a second once it is back.
        const qsizetype loadsBefore = players->madeFor.size();
        ASSERT_NE(play(), nullptr);
        Asset gone = clip;
        gone.availability = away;
        view->setAsset(gone);
        settle();
        EXPECT_TRUE(players->alive.empty()) << "no player is left on a file that is away";
        EXPECT_FALSE(shown("playerView"));
        EXPECT_FALSE(shown("previewCornerButtons"));
        EXPECT_TRUE(shown("previewThumbnail"));
        EXPECT_FALSE(shown("playControl"));
        // With the player gone, the access it needed must have ended too.
        EXPECT_EQ(accessStarts, accessStops);
        commands.requestTogglePlayback();
        letWorkEnd();
        EXPECT_EQ(players->madeFor.size(), loadsBefore + 1);

        // Back where it was: play loads it afresh.
        view->setAsset(clip);
        settle();
        ASSERT_TRUE(shown("playControl"));
        FakeMediaPlayer* again = play();
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->playing);
        EXPECT_EQ(players->madeFor.size(), loadsBefore + 2);
        // Hiding unloads the player and showing brings the play control back, which the next pass
        // clicks in play().
        view->hide();
        view->show();
        settle();
    }
}

TEST_F(ClipPreviewViewTest, PlayPauseLoadsThenTogglesAndRestartsAtTheEnd)
{
    show(clip);
    commands.requestTogglePlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player() != nullptr; }, 5000));
    settle();
    FakeMediaPlayer* fake = player();
    fake->duration = 10;
    EXPECT_TRUE(fake->playing);

    // The steps build on one another: each starts from the playing state the step before left
    // behind, so their order matters.
    struct Step {
        const char* name;
        double positionBefore;
        bool playingAfter;
        std::vector<double> seeks;
    };
    // The position of 10 appears twice. While the clip is playing there, the toggle pauses it
    // without a seek; once it is paused at the end, the next toggle seeks to 0 and plays.
    const Step steps[] = {
        {"pauses", 4, false, {}},
        {"plays on where it stopped", 4, true, {}},
        {"pauses again", 10, false, {}},
        {"at the end starts again", 10, true, {0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        fake->current = step.positionBefore;
        fake->seeks.clear();
        commands.requestTogglePlayback();
        settle();
        EXPECT_EQ(fake->playing, step.playingAfter);
        EXPECT_EQ(fake->seeks, step.seeks);
    }
    // Toggling four times used the player of the first request; none of the steps loaded the clip
    // again.
    EXPECT_EQ(players->madeFor.size(), 1);

    // A hidden preview does not listen.
    view->hide();
    commands.requestTogglePlayback();
    letWorkEnd();
    EXPECT_TRUE(players->alive.empty());
}

// A hold must pause a running clip, keep a load that is under way from starting to play, and block
// new loads. Each case tries both ways to start while the hold lasts.
TEST_F(ClipPreviewViewTest, WhilePlaybackIsHeldThePreviewStaysPaused)
{
    struct Case {
        const char* name;
        bool loadedBefore;    ///< the clip was playing when the hold began
        bool pressDuringLoad; ///< play was pressed, the hold began while the load ran
    };
    const Case cases[] = {
        {"playing clip", true, false},
        {"load under way", false, true},
        {"nothing loaded", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries from earlier cases would break the check that nothing was loaded during the
        // hold.
        players->madeFor.clear();
        show(clip);
        if (c.loadedBefore) {
            ASSERT_NE(play(), nullptr);
        }
        if (c.pressDuringLoad)
            view->startPlayback();
        // In the load case the hold begins after the play request. The player is still made, but
        // it must come up paused.
        commands.setPlaybackHeld(true);
        if (c.pressDuringLoad) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return player() != nullptr; }, 5000));
        }
        commands.requestTogglePlayback();
        if (shown("playControl"))
            QTest::mouseClick(child<QToolButton>("playControl"), Qt::LeftButton);
        settle();
        if (FakeMediaPlayer* fake = player()) {
            EXPECT_FALSE(fake->playing);
            // The clip that was playing has its one play call from before the hold; a player made
            // during the hold must have none.
            EXPECT_EQ(fake->plays, c.loadedBefore ? 1 : 0);
        } else {
            EXPECT_TRUE(players->madeFor.isEmpty()) << "nothing loads while held";
        }

        commands.setPlaybackHeld(false);
        // One toggle after the hold has to bring all three cases to a playing clip, whether it is
        // paused or not loaded at all.
        commands.requestTogglePlayback();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player() && player()->playing; }, 5000));
        // Destroys this view and its player now, because the next show() would build its view
        // first and player() could still return the old player.
        view.reset();
    }
}

// The error of a player that was made but cannot decode the clip appears on screen and in the log.
// It must not be final: the next request makes a new player.
TEST_F(ClipPreviewViewTest, AClipThatCannotPlaySaysSoUntilTheNextLoadPlays)
{
    log::LogCapture capture;
    show(clip);
    FakeMediaPlayer* failing = play();
    ASSERT_NE(failing, nullptr);
    failing->fail(QStringLiteral("No decoder for this stream"));
    settle();
    EXPECT_TRUE(shown("playerError"));
    EXPECT_EQ(child("playerError")->toolTip(), PlainText::toolTip(QStringLiteral("No decoder for this stream")));
    EXPECT_TRUE(capture.contains(QStringLiteral("player"), QStringLiteral("Cannot play harbour.mov: No decoder for this stream")));
    test::keepScreenshot(*view, QStringLiteral("clip-preview-error.png"));

    // Play / Pause loads the clip afresh; a player that works clears the message.
    commands.requestTogglePlayback();
    // Waits for the second player by count, since the failed one may still be there and alone
    // proves nothing about a new load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return players->madeFor.size() == 2 && player() && player()->playing; }, 5000));
    settle();
    EXPECT_FALSE(shown("playerError"));
    EXPECT_TRUE(shown("playerControls"));
    EXPECT_EQ(accessStarts - accessStops, 1) << "the failed load's access ended";
}

TEST_F(ClipPreviewViewTest, AFileThatCannotBeFoundForPlayingSaysWhyInThePlayersPlace)
{
    // A damaged catalogue row whose stored path leaves the library: nothing is opened.
    test::CatalogueBuilder::Clip outside;
    outside.relativePath = QStringLiteral("../elsewhere.mov");
    outside.writeFile = false;
    const Asset stray = catalogue.addClip(library, outside);
    // The clip counts as online, so the play control is offered; the refusal shows only once the
    // path is looked up.
    show(stray);
    QTest::mouseClick(child<QToolButton>("playControl"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("previewLoadFailure"); }, 5000));
    EXPECT_EQ(child<QLabel>("previewLoadFailure")->text(), QStringLiteral("This clip can't be played"));
    EXPECT_EQ(child("previewLoadFailure")->toolTip(),
              PlainText::toolTip(QStringLiteral("The clip\u2019s stored path leads outside its library.")));
    EXPECT_FALSE(shown("playControl"));
    EXPECT_TRUE(players->madeFor.isEmpty());
    // The path was refused before any access to it was started.
    EXPECT_EQ(accessStarts, 0);

    // Another clip's load clears the message.
    view.reset();
    show(clip);
    EXPECT_FALSE(shown("previewLoadFailure"));
    ASSERT_NE(play(), nullptr);
    EXPECT_FALSE(shown("previewLoadFailure"));
}

// The view goes away between the play request and the catalogue's answer. Whichever comes first,
// no player may remain and each started access must have been stopped.
TEST_F(ClipPreviewViewTest, ALoadEndingAfterTheViewWentAwayLeavesNothingBehind)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "view destroyed" : "view hidden");
        show(clip);
        // Set after show(), so only what this pass does is counted.
        accessStarts = accessStops = 0;
        // Play starts a catalogue read; the view goes before it answers (a read that
        // happens to be done already makes its player at once, and the going view unloads it).
        view->startPlayback();
        if (destroy)
            view.reset();
        else
            view->hide();
        letWorkEnd(); // the read has answered and the load has ended
        EXPECT_TRUE(players->alive.empty());
        EXPECT_EQ(accessStarts, accessStops);
        // The pointer is empty after the destroying pass; only the hidden view can still be asked
        // for its player.
        if (view) {
            EXPECT_EQ(view->model().player(), nullptr);
        }
    }
}

TEST_F(ClipPreviewViewTest, MarkingWritesAHighlightThenConfirmsForAMoment)
{
    show(clip);
    FakeMediaPlayer* fake = play();
    ASSERT_NE(fake, nullptr);
    fake->current = 12.5;
    QTest::mouseClick(child<QToolButton>("markMomentButton"), Qt::LeftButton);
    // The write takes real time and is polled, while the confirmation runs on the fake clock. The
    // checkmark therefore cannot vanish before the test has seen it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return markerSymbol() == QStringLiteral("checkmark"); }, 5000));

    const QList<AssetMarker> written = markers(clip.id);
    ASSERT_EQ(written.size(), 1);
    EXPECT_DOUBLE_EQ(written[0].positionSeconds, 12.5);
    EXPECT_EQ(written[0].kind, QStringLiteral("highlight"));
    EXPECT_EQ(written[0].label, std::nullopt);

    // The checkmark stays until exactly 900 ms have passed: it is still there at 899 and gone one
    // millisecond later.
    clock.advance(899ms);
    EXPECT_EQ(markerSymbol(), QStringLiteral("checkmark"));
    clock.advance(1ms);
    EXPECT_EQ(markerSymbol(), QStringLiteral("bookmark.fill"));

    // A time before the start counts as the start; a time the player cannot tell writes nothing.
    fake->current = -0.2;
    QTest::mouseClick(child<QToolButton>("markMomentButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return markers(clip.id).size() == 2; }, 5000));
    // The marker at 0.0 was written after the one at 12.5 and still comes first, so the list is
    // ordered by position.
    EXPECT_DOUBLE_EQ(markers(clip.id).front().positionSeconds, 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return markerSymbol() == QStringLiteral("checkmark"); }, 5000));
    // Lets the second confirmation run out, so that a checkmark after the next click could come
    // only from that click.
    clock.advance(900ms);

    fake->current = std::numeric_limits<double>::quiet_NaN();
    QTest::mouseClick(child<QToolButton>("markMomentButton"), Qt::LeftButton);
    // Nothing is expected to happen, so there is no change to wait for; the test lets all work end
    // before it counts.
    letWorkEnd();
    EXPECT_EQ(markers(clip.id).size(), 2);
    EXPECT_EQ(markerSymbol(), QStringLiteral("bookmark.fill"));
}

TEST_F(ClipPreviewViewTest, AFailedInsertShowsNoConfirmation)
{
    // A clip the catalogue does not hold: it plays from its library, but its marker cannot be written.
    Asset stranger = clip;
    // Only the id is new. The library and path are copied from the real clip, so the file is found
    // and plays, but no asset row exists for the marker.
    stranger.id = QUuid::createUuid();
    show(stranger);
    FakeMediaPlayer* fake = play();
    ASSERT_NE(fake, nullptr);
    fake->current = 3;
    // Attached before the click, so the signal cannot be missed.
    QSignalSpy failures(view.get(), &ClipPreviewView::markerFailed);
    QTest::mouseClick(child<QToolButton>("markMomentButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() > 0; }, 5000)) << "the user is told";
    letWorkEnd();
    EXPECT_TRUE(markers(stranger.id).isEmpty());
    EXPECT_EQ(markerSymbol(), QStringLiteral("bookmark.fill"));
}

TEST_F(ClipPreviewViewTest, ABlockedLibraryDisablesMarkingButNotTheLargerPlayer)
{
    show(clip);
    ASSERT_NE(play(), nullptr);
    // Moves the library's folder away while the clip is loaded, as when a drive is unplugged. The
    // refresh that follows lets the availability notice it.
    ASSERT_TRUE(QDir(folders.path()).rename(QStringLiteral("Shoot"), QStringLiteral("Shoot-unplugged")));
    QCoro::waitFor(availability.refresh());
    settle();
    // Confirms that the library counts as blocked, which the disabled button below depends on.
    ASSERT_TRUE(availability.bannerMessage(library.id));

    EXPECT_FALSE(child("markMomentButton")->isEnabled());
    EXPECT_EQ(child("markMomentButton")->toolTip(), PlainText::toolTip(QStringLiteral("This library can't be edited right now")));
    EXPECT_TRUE(child("openLargerButton")->isEnabled());

    // Should the action run all the same, it writes nothing.
    player()->current = 2;
    // Calls the action directly, past the disabled button, so the action has to check the library
    // itself.
    view->markMoment();
    letWorkEnd();
    EXPECT_TRUE(markers(clip.id).isEmpty());
}

// Goes through opening, using and closing the dialog twice, once for each way to close it. One
// PlayerView moves between box and dialog, so the player keeps its sink and needs no second load.
TEST_F(ClipPreviewViewTest, TheLargerPlayerBorrowsThePictureAndPausesWhenClosed)
{
    struct Way {
        const char* name;
        bool returnKey;
    };
    for (const Way way : {Way{"Return", true}, Way{"Done", false}}) {
        SCOPED_TRACE(way.name);
        show(clip);
        FakeMediaPlayer* fake = play();
        ASSERT_NE(fake, nullptr);
        // Kept for the whole pass: the same pointer has to turn up in the dialog and be back in
        // the view afterwards.
        auto* pictureInBox = child<PlayerView>("playerView");

        QTest::mouseClick(child<QToolButton>("openLargerButton"), Qt::LeftButton);
        settle();
        EnlargedPlayerDialog* dialog = view->enlargedPlayer();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_GE(dialog->width(), 720);
        EXPECT_GE(dialog->height(), 460);
        EXPECT_EQ(dialog->findChild<PlayerView*>(), pictureInBox) << "the one picture moved into the dialog";
        EXPECT_TRUE(fake->playing) << "opening does not interrupt playback";
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("enlargedFilename"))->text(), PlainText::name(QStringLiteral("harbour.mov")));
        const QRect picture = pictureInBox->geometry();
        // 16 / 9 is about 1.778; the tolerance of 0.02 leaves room for sizes rounded to whole
        // pixels.
        EXPECT_NEAR(double(picture.width()) / picture.height(), 16.0 / 9.0, 0.02);
        if (way.returnKey)
            test::keepScreenshot(*dialog, QStringLiteral("enlarged-player.png"));
        // The larger player's keys: the arrows step five seconds, Space pauses and plays.
        fake->moveTo(3);
        QTest::keyClick(pictureInBox, Qt::Key_Right);
        // Stops the test before back() is called, which is undefined on an empty list.
        ASSERT_FALSE(fake->seeks.empty());
        // From 3 seconds, the right arrow goes five seconds on, to 8.
        EXPECT_DOUBLE_EQ(fake->seeks.back(), 8.0);
        QTest::keyClick(pictureInBox, Qt::Key_Space);
        EXPECT_FALSE(fake->playing);
        QTest::keyClick(pictureInBox, Qt::Key_Space);
        EXPECT_TRUE(fake->playing);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("doneButton"))->focusPolicy(), Qt::NoFocus)
            << "Space never presses Done";

        if (way.returnKey)
            QTest::keyClick(dialog, Qt::Key_Return);
        else
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
        settle();
        // The view forgets the dialog once it is closed, so this null also tells that no larger
        // player is open.
        EXPECT_EQ(view->enlargedPlayer(), nullptr);
        EXPECT_FALSE(fake->playing);
        EXPECT_EQ(pictureInBox->parentWidget(), view.get()) << "the picture came back to the box";
        EXPECT_TRUE(pictureInBox->isVisible());
        EXPECT_EQ(fake->sink, pictureInBox->videoSink());
        // Ends this pass's player before the next view is built, so that player() finds the new
        // one.
        view.reset();
    }
}

TEST_F(ClipPreviewViewTest, TheLargerPlayerOfAnUnloadedClipShowsOnlyItsRow)
{
    // A null player stands for a clip that is not loaded. The dialog then has no picture but keeps
    // its file name and its minimum width.
    EnlargedPlayerDialog dialog(nullptr, QStringLiteral("Done"));
    dialog.show();
    settle();
    EXPECT_EQ(dialog.findChild<PlayerView*>(), nullptr);
    // A file name is shown as it stands, never translated or read as markup.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("enlargedFilename"))->text(), PlainText::name(QStringLiteral("Done")));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("enlargedFilename"))->textFormat(), Qt::PlainText);
    EXPECT_GE(dialog.width(), 720);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ClipPreviewViewTest, TheLargerPlayerCutsALongFileNameAndKeepsDoneOnScreen)
{
    // 236 letters and the four characters of .MOV make a name of 240 characters. W is among the
    // widest letters, and a word without spaces gives the layout no place to break.
    const QString word = QString(236, QLatin1Char('W'));
    const struct {
        const char* what;
        QString filename;
        bool cut;
    } cases[] = {
        {"a 240-character name", word + QStringLiteral(".MOV"), true},
        {"a long name with spaces", QStringLiteral("golden hour over the harbour ").repeated(8) + QStringLiteral(".MOV"), true},
        {"a line break", QStringLiteral("first\n") + word.left(200) + QStringLiteral(".MOV"), true},
        {"a right-to-left override", QStringLiteral("ab\u202E") + word.left(200) + QStringLiteral(".MOV"), true},
        {"an ampersand", QStringLiteral("Fish & Chips.MOV"), false},
        {"markup", QStringLiteral("<b>bold</b>.MOV"), false},
    };
    // Shows each name in a dialog of its own and checks the layout first, since it must hold for
    // short and long names alike. The text is compared after that, by whether it had to be cut.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnlargedPlayerDialog dialog(nullptr, c.filename);
        dialog.show();
        settle();
        auto* name = dialog.findChild<QLabel*>(QStringLiteral("enlargedFilename"));
        auto* done = dialog.findChild<QPushButton*>(QStringLiteral("doneButton"));
        ASSERT_TRUE(name && done);
        test::keepScreenshot(dialog, QStringLiteral("enlarged-player-%1.png").arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'))));
        // A laptop screen holds the sheet: it asks for its own minimum, whatever the name.
        EXPECT_LE(dialog.minimumSizeHint().width(), EnlargedPlayerDialog::minimumContentSize.width());
        EXPECT_EQ(dialog.width(), EnlargedPlayerDialog::minimumContentSize.width());
        // Maps the button's right edge into the dialog's coordinates; a value above the dialog's
        // width would put part of the button out of sight.
        EXPECT_LE(done->mapTo(&dialog, QPoint(done->width(), 0)).x(), dialog.width());
        // The name has to end before the button begins, so a long name gives way instead of
        // covering it.
        EXPECT_LE(name->geometry().right(), done->geometry().left());
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        // The name as it is shown uncut, which can differ from the file name itself, for instance
        // by added direction marks.
        const QString whole = PlainText::name(c.filename);
        if (c.cut) {
            // Cut in the middle: the start and the extension stay in sight.
            EXPECT_TRUE(name->text().contains(QChar(0x2026)));
            EXPECT_TRUE(name->text().startsWith(whole.left(3)));
            // U+2069 closes a stretch of text with its own direction. It has to survive the cut,
            // or a right-to-left mark in the name could affect the text around it.
            EXPECT_TRUE(name->text().endsWith(QStringLiteral(".MOV\u2069")));
            EXPECT_FALSE(name->text().contains(QLatin1Char('\n')));
            EXPECT_EQ(name->toolTip(), PlainText::toolTip(whole)) << "the whole name on hover";
        } else {
            // A short name is shown whole, with its ampersand or tags as plain characters, and
            // needs no tooltip because nothing is hidden.
            EXPECT_EQ(name->text(), whole);
            EXPECT_TRUE(name->toolTip().isEmpty());
        }
    }
}

} // namespace
} // namespace vt

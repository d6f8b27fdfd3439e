/*
 * Drives a shown PlayerView with mouse and key events and with changes made on a fake player, then
 * checks what comes back. Results are read in three ways: from child widgets looked up by object
 * name, from the seeks, plays and pauses the fake records, and from pixels grabbed off the view.
 * The fixture builds a fresh theme, player and view, in that order, for each test. Inside a test,
 * state carries over from step to step, so several tables of cases depend on their order or clear
 * the recorded seeks before each row.
 */
#include "inspector/PlayerView.h"

#include "support-ui/FakeMediaPlayer.h"
#include "support-ui/Screenshots.h"
#include "ui/DurationFormat.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace vt {
namespace {

using test::FakeMediaPlayer;

// NaN, the value for a duration nobody knows. It compares unequal even to itself, so code that
// receives it has to ask whether it is finite or above zero, not whether it equals this.
constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

class PlayerViewTest : public ::testing::Test {
protected:
    // Shown at a fixed size so that the slider has a real geometry for onGroove() to measure, and
    // because isVisible() is false for children of a window that is not shown.
    PlayerViewTest()
    {
        view.resize(480, 270);
        view.show();
    }

    // findChild() gives null unless both the object name and the type T match. The callers use the
    // result unchecked, so these names have to stay in step with the view's.
    template <typename T = QWidget>
    T* child(const char* name) const
    {
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    QString elapsed() const { return child<QLabel>("playerElapsedTime")->text(); }
    QString total() const { return child<QLabel>("playerTotalTime")->text(); }
    QSlider* slider() const { return child<QSlider>("playerPosition"); }

    /// A point on the slider's groove at `fraction` of its travel.
    QPoint onGroove(double fraction) const
    {
        // Filled in by hand because QSlider's own initStyleOption() is protected. The style needs
        // range, position and orientation to place the handle.
        QStyleOptionSlider option;
        option.initFrom(slider());
        option.orientation = Qt::Horizontal;
        option.minimum = slider()->minimum();
        option.maximum = slider()->maximum();
        option.sliderPosition = slider()->sliderPosition();
        const QRect groove = slider()->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider());
        const QRect handle = slider()->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider());
        // The handle's centre travels the groove's width less one handle, starting half a handle
        // in. With a groove 300 wide at x = 0 and a handle of 20, the span is 280 and a fraction
        // of 0.5 lands on 10 + 140 = 150.
        const int span = groove.width() - handle.width();
        return QPoint(groove.x() + handle.width() / 2 + int(fraction * span), slider()->height() / 2);
    }
    // `button` is the one that caused the event, `held` those down after it: left and left for a
    // press, none and left for a move, left and none for a release. sendEvent() delivers before it
    // returns, so expectations can follow directly.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, slider()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(slider(), &event);
    }

    // The theme comes first, as in the application: the view picks its symbols as it is made.
    bool themed = (IconProvider::installFallbackTheme(), true);
    // Declared before the view, which is built on its address. Members are destroyed in reverse,
    // so the player outlives the view.
    FakeMediaPlayer player{QStringLiteral("/clips/harbour.mov"), nullptr};
    PlayerView view{&player};
};

TEST_F(PlayerViewTest, TheSliderAndTimesFollowThePlayer)
{
    // No duration yet: nothing to move through.
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_EQ(elapsed(), QStringLiteral("0:00"));
    EXPECT_EQ(total(), QStringLiteral("--:--"));

    struct Case {
        double position;
        double duration;
        const char* elapsed;
        const char* total;
        bool movable;
    };
    // Times are in seconds and the labels round to the nearest one, halves upwards: 59.5 reads
    // 1:00, 3599.5 carries into the hours, 8.5 reads 0:09 and 4.25 reads 0:04. An unknown duration
    // still counts the elapsed time but turns the slider off, and the row after it checks that it
    // comes back on.
    const Case cases[] = {
        {0, 10, "0:00", "0:10", true},
        {59.5, 120, "1:00", "2:00", true},
        {3599.5, 7200, "1:00:00", "2:00:00", true},
        {12, unknown, "0:12", "--:--", false},
        {4.25, 8.5, "0:04", "0:09", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Duration first, so that the new position is within range when it is announced: 59.5 s
        // would lie beyond the 10 s of the row before.
        player.setDuration(c.duration);
        player.moveTo(c.position);
        EXPECT_EQ(elapsed(), QString::fromLatin1(c.elapsed));
        EXPECT_EQ(total(), QString::fromLatin1(c.total));
        EXPECT_EQ(child("playerElapsedTime")->accessibleName(), QStringLiteral("Elapsed time ") + QString::fromLatin1(c.elapsed));
        EXPECT_EQ(child("playerTotalTime")->accessibleName(), QStringLiteral("Total time ") + QString::fromLatin1(c.total));
        EXPECT_EQ(slider()->isEnabled(), c.movable);
        if (c.movable) {
            // The slider counts in milliseconds: 8.5 s gives a maximum of 8500, and 4.25 s a value
            // of 4250.
            EXPECT_EQ(slider()->maximum(), qRound(c.duration * 1000));
            EXPECT_EQ(slider()->value(), qRound(c.position * 1000));
        }
    }
    EXPECT_TRUE(player.seeks.empty()) << "following the player never seeks it";
    test::keepScreenshot(view, QStringLiteral("player-view-controls.png"));
}

TEST_F(PlayerViewTest, ADragOrAClickSeeksOnceOnRelease)
{
    player.setDuration(100);
    player.moveTo(10);
    struct Case {
        const char* name;
        double from;
        double to;
    };
    // The drag moves at 0.1, 0.2 and on to 0.7, then to 0.75 by the separate move below. The click
    // starts where it ends, so the loop sends nothing and only that one move in place remains.
    for (const Case c : {Case{"drag", 0.1, 0.75}, Case{"click", 0.4, 0.4}}) {
        SCOPED_TRACE(c.name);
        player.seeks.clear();
        mouse(QEvent::MouseButtonPress, onGroove(c.from), Qt::LeftButton, Qt::LeftButton);
        for (double at = c.from; at < c.to; at += 0.1)
            mouse(QEvent::MouseMove, onGroove(at), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, onGroove(c.to), Qt::NoButton, Qt::LeftButton);
        // The player moving on does not pull the handle from under the pointer.
        player.moveTo(11);
        EXPECT_TRUE(player.seeks.empty()) << "nothing seeks before the release";
        // While the button is held the label tells the handle's time, not the player's: about 0:75
        // in seconds for the drag, although the player has gone on to 11.
        EXPECT_EQ(elapsed(), DurationFormat::text(slider()->sliderPosition() / 1000.0));
        mouse(QEvent::MouseButtonRelease, onGroove(c.to), Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(player.seeks.size(), 1u);
        // With a duration of 100 s, 0.75 of the travel is 75 s. The slider is narrower than the
        // 480 pixel view, so one pixel is worth more than 0.2 s and an exact match cannot be asked
        // for.
        EXPECT_NEAR(player.seeks[0], c.to * 100, 3.0);
    }
}

TEST_F(PlayerViewTest, TheCataloguedDurationStandsInWhileTheBackendReportsNone)
{
    struct Case {
        double backend;
        double catalogued;
        const char* total;
        int maximum; ///< of the slider, in milliseconds; 0: not movable
    };
    // The backend's duration wins when it is above zero, as 18 does over 20. Zero counts as
    // unknown from either source, and with neither known the slider is off.
    const Case cases[] = {
        {unknown, 20, "0:20", 20000},
        {0, 20, "0:20", 20000}, // a backend that says 0 for Matroska
        {18, 20, "0:18", 18000},
        {unknown, unknown, "--:--", 0},
        {unknown, 0, "--:--", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.backend << " / " << c.catalogued);
        player.setDuration(c.backend);
        player.setCataloguedDuration(c.catalogued);
        EXPECT_EQ(total(), QString::fromLatin1(c.total));
        EXPECT_EQ(slider()->isEnabled(), c.maximum > 0);
        if (c.maximum > 0) {
            EXPECT_EQ(slider()->maximum(), c.maximum);
        }
    }

    // With only the catalogue's length, a click half-way seeks half-way, and the end restarts.
    player.setDuration(unknown);
    player.setCataloguedDuration(20);
    player.seeks.clear();
    mouse(QEvent::MouseButtonPress, onGroove(0.5), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, onGroove(0.5), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_NEAR(player.seeks[0], 10, 0.6);
    // 20 s is the end by the catalogue alone, so Play has to go back to 0 before it starts.
    player.moveTo(20);
    QTest::mouseClick(child<QToolButton>("playPauseControl"), Qt::LeftButton);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(player.current, 0);
}

TEST_F(PlayerViewTest, ThePlayPauseButtonDrawsItsSymbolInEveryState)
{
    auto* button = child<QToolButton>("playPauseControl");
    // The symbol is white on the dark bar: count the nearly white pixels of the button.
    const auto drawn = [&] {
        const QImage image = button->grab().toImage();
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
        return lit;
    };
    player.setDuration(10);
    struct State {
        const char* name;
        std::function<void()> reach;
        const char* symbol;
    };
    // Each step starts from the state the one before left, so the order matters: the same click
    // plays in the second row and pauses in the third. The last row can still be drawn although a
    // failure hides the controls, since grab() renders hidden widgets too.
    const State states[] = {
        {"ready", [] {}, "play.fill"},
        {"playing", [&] { QTest::mouseClick(button, Qt::LeftButton); }, "pause.fill"},
        {"paused", [&] { QTest::mouseClick(button, Qt::LeftButton); }, "play.fill"},
        {"sought", [&] { player.seek(5); }, "play.fill"},
        {"ended", [&] { player.play(); player.moveTo(10); player.pause(); }, "play.fill"},
        {"failed", [&] { player.fail(QStringLiteral("Internal data stream error.")); }, "play.fill"},
    };
    QImage playing;
    QImage paused;
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.reach();
        // The symbol's name alone could be right while nothing is painted, so the pixels are
        // counted as well.
        EXPECT_EQ(IconProvider::symbolOf(button), QString::fromLatin1(state.symbol));
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_GT(drawn(), 8) << "no symbol drawn";
        // QByteArrayView compares the characters; == on two const char* would compare addresses.
        if (QByteArrayView(state.name) == "playing")
            playing = button->grab().toImage();
        if (QByteArrayView(state.name) == "paused")
            paused = button->grab().toImage();
    }
    EXPECT_NE(playing, paused) << "playing and paused look the same";
    view.setPlayer(nullptr);
}

// A 320x180 frame in `layout`, red in BT.601 studio range.
QVideoFrame redFrame(QVideoFrameFormat::PixelFormat layout)
{
    QVideoFrameFormat format(QSize(320, 180), layout);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    QVideoFrame frame(format);
    // A failed map gives an invalid frame, which the tests catch with isValid() before they use
    // it.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // 4:2:2 halves the chroma in width only and keeps all 180 rows; 4:2:0 halves the height too,
    // leaving 90.
    const int chromaRows = layout == QVideoFrameFormat::Format_YUV422P ? 180 : 90;
    // Y 81, U 90, V 240 decodes to about (254, 0, 0). Whole lines are filled, padding included, so
    // the stride needs no care.
    std::memset(frame.bits(0), 81, size_t(frame.bytesPerLine(0)) * 180);
    std::memset(frame.bits(1), 90, size_t(frame.bytesPerLine(1)) * chromaRows);
    std::memset(frame.bits(2), 240, size_t(frame.bytesPerLine(2)) * chromaRows);
    frame.unmap();
    return frame;
}

TEST_F(PlayerViewTest, EveryPlanarFrameTheBackendsHandOverIsPainted)
{
    // A red picture in the planar layouts the backends deliver: GStreamer gives ProRes
    // and DNxHD as YUV422P, which Qt cannot draw by itself.
    for (const QVideoFrameFormat::PixelFormat layout : {QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_YUV422P}) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(layout).toStdString());
        const QVideoFrame frame = redFrame(layout);
        ASSERT_TRUE(frame.isValid());
        view.videoSink()->setVideoFrame(frame);
        const QImage painted = view.grab().toImage();
        // A third of the way down keeps clear of the controls. Frame and view are both 16:9, so no
        // black bars fall here.
        const QColor middle = painted.pixelColor(painted.width() / 2, painted.height() / 3);
        // The limits leave room for rounding, yet swapped chroma planes would come out blue and
        // fail.
        EXPECT_GT(middle.red(), 200) << middle.name().toStdString();
        EXPECT_LT(middle.green(), 60) << middle.name().toStdString();
        EXPECT_LT(middle.blue(), 60) << middle.name().toStdString();
    }
}

TEST_F(PlayerViewTest, AFrameIsReadWhenPaintedNotWhenHandedOver)
{
    // Qt's GStreamer sink hands each frame over from its streaming thread and fails the
    // stream when the hand-over outlasts its wait, so the view only keeps the frame then.
    // A frame still mapped for writing cannot be read: had the view read it at the
    // hand-over, it would have nothing to paint.
    QVideoFrame frame = redFrame(QVideoFrameFormat::Format_YUV422P);
    ASSERT_TRUE(frame.isValid());
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    view.videoSink()->setVideoFrame(frame);
    // Copies of a QVideoFrame share their data and mapping, so this also makes the view's copy
    // readable. It has to come after the hand-over and before the grab.
    frame.unmap();
    QImage painted = view.grab().toImage();
    QColor middle = painted.pixelColor(painted.width() / 2, painted.height() / 3);
    EXPECT_GT(middle.red(), 200) << middle.name().toStdString();

    // The backend's empty frame (a stop or a flush) clears the picture.
    view.videoSink()->setVideoFrame(QVideoFrame());
    painted = view.grab().toImage();
    middle = painted.pixelColor(painted.width() / 2, painted.height() / 3);
    EXPECT_EQ(middle, QColor(Qt::black)) << middle.name().toStdString();
}

TEST_F(PlayerViewTest, KeysPlayPauseAndStepOnlyWhereAsked)
{
    player.setDuration(30);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(IconProvider::symbolOf(child("playPauseControl")), QStringLiteral("pause.fill"));
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(IconProvider::symbolOf(child("playPauseControl")), QStringLiteral("play.fill"));

    // The arrow keys step only in the enlarged player.
    player.moveTo(10);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(player.seeks.empty());

    view.setArrowKeysStep(true);
    struct Step {
        Qt::Key key;
        double from;
        double to;
    };
    // Steps are 5 s and stop at the clip's ends: 2 - 5 gives 0, and 28 + 5 gives 30, the duration.
    const Step steps[] = {
        {Qt::Key_Right, 10, 15},
        {Qt::Key_Left, 10, 5},
        {Qt::Key_Left, 2, 0},
        {Qt::Key_Right, 28, 30},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.from);
        player.seeks.clear();
        player.moveTo(step.from);
        QTest::keyClick(&view, step.key);
        ASSERT_EQ(player.seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(player.seeks[0], step.to);
    }

    // The play/pause button, and a clip at its end starts again.
    player.moveTo(30);
    QTest::mouseClick(child<QToolButton>("playPauseControl"), Qt::LeftButton);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(player.current, 0);

    // A player still waiting to play (its file loading, or stalled) is told to play again
    // by the button and by Space, not paused; one that buffers while it plays on pauses.
    player.status = QMediaPlayer::StalledMedia;
    // The counters already hold the earlier plays and pauses, so the checks below measure from
    // here. The two plays expected are one from the button and one from Space.
    const int pauses = player.pauses;
    const int plays = player.plays;
    QTest::mouseClick(child<QToolButton>("playPauseControl"), Qt::LeftButton);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(player.pauses, pauses);
    EXPECT_EQ(player.plays, plays + 2);
    player.status = QMediaPlayer::BufferingMedia;
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(player.pauses, pauses + 1);
}

TEST_F(PlayerViewTest, AFailureTakesThePicturesPlaceUntilAnotherPlayer)
{
    player.setDuration(10);
    EXPECT_FALSE(child("playerError")->isVisible());
    player.fail(QStringLiteral("Could not open file: <b>Invalid data</b>"));
    EXPECT_TRUE(child("playerError")->isVisible());
    EXPECT_EQ(child<QLabel>("playerError")->text(), QStringLiteral("This clip can't be played"));
    // The label shows a general sentence and the backend's own words go into the tool tip. Qt
    // would render markup found there, hence the comparison with PlainText's form of the text.
    EXPECT_EQ(child("playerError")->toolTip(), PlainText::toolTip(QStringLiteral("Could not open file: <b>Invalid data</b>")));
    EXPECT_FALSE(child("playerControls")->isVisible());
    test::keepScreenshot(view, QStringLiteral("player-view-error.png"));

    FakeMediaPlayer next(QStringLiteral("/clips/harbour.mov"), nullptr);
    view.setPlayer(&next);
    EXPECT_FALSE(child("playerError")->isVisible());
    EXPECT_TRUE(child("playerControls")->isVisible());
    // The sink moves with the view: the new player gets it, and the old one is left with none, so
    // it can no longer deliver frames here.
    EXPECT_EQ(next.sink, view.videoSink());
    EXPECT_EQ(player.sink, nullptr);
    // `next` is local and dies before the fixture's view, so the view has to let go of it first.
    view.setPlayer(nullptr);
}

} // namespace
} // namespace vt

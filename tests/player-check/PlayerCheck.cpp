// Plays clips through QtMediaPlayer and the player view the way the preview
// does, a few at a time, and reports each step on stdout, one line each. Run as
// a child process by the inspector tests, once per media backend (QT_MEDIA_BACKEND
// is read once per process), so that a backend that crashes shows as a crashed
// child and the clips it had in hand as the ones it died on.
//
//   vt_player_check [--batch N] <catalogued seconds>:<clip> ...
//
// Lines: "backend NAME", "audio yes|no", "batch I J …" before each batch starts,
// then for each clip I either "ok I …" or "failed I STEP …". Each clip: play
// with the button, its first frame shown at 0:00, past one second; a total
// time, the backend's or the catalogued one; pause with the button; a click
// a quarter along the slider moves the time and the picture back there; play
// on to the end, which stands at the catalogued length with the last frame shown;
// a click at the middle of the slider of the ended clip moves the time there (and the
// picture, under GStreamer). The picture must be painted, and the button must
// draw its symbol playing, paused and ended. Exit status: 0 when every clip passed, 1 otherwise.

#include "inspector/PlayerView.h"
#include "inspector/QtMediaPlayer.h"
#include "ui/IconProvider.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextStream>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Clip {
    int index = 0;
    QString path;
    double catalogued = std::nan("");
    std::unique_ptr<vt::QtMediaPlayer> player;
    std::unique_ptr<vt::PlayerView> view;
    QString failedStep; ///< empty while every step passed
    QStringList notes;
    double firstFrame = std::nan(""); ///< the backend's time of the first frame shown
    double lastFrame = std::nan("");  ///< and of the latest
    double timeAtFirstFrame = std::nan("");

    /// How far into the clip the picture shown is.
    double shownSeconds() const { return lastFrame - firstFrame; }

    QToolButton* button() const { return view->findChild<QToolButton*>(QStringLiteral("playPauseControl")); }
    QSlider* slider() const { return view->findChild<QSlider*>(QStringLiteral("playerPosition")); }
    QString total() const { return view->findChild<QLabel*>(QStringLiteral("playerTotalTime"))->text(); }
    bool alive() const { return failedStep.isEmpty(); }
    bool broken() const { return !player->errorText().isEmpty(); }
    void fail(const QString& step)
    {
        if (alive())
            failedStep = step;
    }
};

// The white of the button's symbol: how many of its pixels are nearly white.
int symbolPixels(QToolButton* button)
{
    const QImage image = button->grab().toImage();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
    return lit;
}

// Where a user clicks to go `fraction` of the way along the slider.
QPoint sliderPoint(QSlider* slider, double fraction)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    return QPoint(groove.left() + int(std::lround(fraction * (groove.width() - 1))), slider->height() / 2);
}

// Waits until every clip still in the run meets `done` or has failed in the
// backend; the others fail `step`.
void step(std::vector<Clip*>& clips, const QString& name, const std::function<bool(Clip&)>& done, int milliseconds = 30000)
{
    waitFor(
        [&] {
            for (Clip* clip : clips)
                if (clip->alive() && !clip->broken() && !done(*clip))
                    return false;
            return true;
        },
        milliseconds);
    for (Clip* clip : clips) {
        if (!clip->alive())
            continue;
        if (clip->broken() || !done(*clip))
            clip->fail(name);
    }
}

void checkSymbol(Clip& clip, const QString& state)
{
    const int lit = symbolPixels(clip.button());
    if (lit < 8)
        clip.fail(QStringLiteral("symbol-") + state);
}

void run(std::vector<Clip*> clips)
{
    QStringList numbers;
    for (Clip* clip : clips)
        numbers << QString::number(clip->index);
    out << "batch " << numbers.join(u' ') << Qt::endl;

    for (Clip* clip : clips) {
        clip->player = std::make_unique<vt::QtMediaPlayer>(clip->path);
        clip->player->setCataloguedDuration(clip->catalogued);
        clip->view = std::make_unique<vt::PlayerView>(clip->player.get());
        clip->view->resize(480, 270);
        clip->view->show();
        QObject::connect(clip->view->videoSink(), &QVideoSink::videoFrameChanged, clip->view.get(), [clip](const QVideoFrame& frame) {
            if (!frame.isValid() || frame.startTime() < 0)
                return;
            clip->lastFrame = double(frame.startTime()) / 1.0e6;
            if (std::isnan(clip->firstFrame)) {
                clip->firstFrame = clip->lastFrame;
                clip->timeAtFirstFrame = clip->player->currentSeconds();
            }
        });
    }
    for (Clip* clip : clips)
        QTest::mouseClick(clip->button(), Qt::LeftButton);
    step(clips, QStringLiteral("play"), [](Clip& c) { return c.player->currentSeconds() > 1.0; });
    for (Clip* clip : clips) {
        if (!clip->alive())
            continue;
        // The clip's time starts at its first frame, whatever the container's first time stamp.
        if (!(clip->timeAtFirstFrame < 0.5))
            clip->fail(QStringLiteral("start"));
        clip->notes << QStringLiteral("first frame at %1").arg(clip->timeAtFirstFrame, 0, 'f', 2);
        checkSymbol(*clip, QStringLiteral("playing"));
        // The picture is painted above the controls (a test picture, bright in most places).
        const QImage picture = clip->view->grab(QRect(0, 0, 480, 180)).toImage();
        int lit = 0;
        for (int y = 0; y < picture.height(); y += 4)
            for (int x = 0; x < picture.width(); x += 4)
                lit += qGray(picture.pixel(x, y)) > 40 ? 1 : 0;
        if (lit < 200)
            clip->fail(QStringLiteral("picture"));
        const double total = clip->player->totalSeconds();
        const bool fromBackend = std::isfinite(clip->player->durationSeconds()) && clip->player->durationSeconds() > 0;
        clip->notes << QStringLiteral("played past %1").arg(clip->player->currentSeconds(), 0, 'f', 2)
                    << QStringLiteral("total %1 %2").arg(total, 0, 'f', 2).arg(fromBackend ? QStringLiteral("backend") : QStringLiteral("catalogued"));
        if (!std::isfinite(total) || clip->total() == QStringLiteral("--:--") || !clip->slider()->isEnabled())
            clip->fail(QStringLiteral("total"));
    }

    for (Clip* clip : clips)
        if (clip->alive())
            QTest::mouseClick(clip->button(), Qt::LeftButton);
    step(
        clips, QStringLiteral("pause"), [](Clip& c) { return !c.player->isPlaying(); }, 10000);
    for (Clip* clip : clips)
        if (clip->alive())
            checkSymbol(*clip, QStringLiteral("paused"));

    // A click a quarter along the slider, back from where it was paused, moves the time and
    // the picture there.
    for (Clip* clip : clips)
        if (clip->alive())
            QTest::mouseClick(clip->slider(), Qt::LeftButton, Qt::NoModifier, sliderPoint(clip->slider(), 0.25));
    step(
        clips, QStringLiteral("paused seek"), [](Clip& c) {
            const double target = c.player->totalSeconds() * 0.25;
            return std::abs(c.player->currentSeconds() - target) < 0.15 && std::abs(c.shownSeconds() - target) < 0.15;
        },
        10000);
    for (Clip* clip : clips)
        if (clip->alive())
            clip->notes << QStringLiteral("sought %1 to %2 showing %3")
                               .arg(clip->player->totalSeconds() * 0.25, 0, 'f', 2)
                               .arg(clip->player->currentSeconds(), 0, 'f', 2)
                               .arg(clip->shownSeconds(), 0, 'f', 2);

    // Played on to the end, the clip stops there, at its catalogued length, its last
    // frame shown: a seek does not end it early.
    for (Clip* clip : clips)
        if (clip->alive())
            QTest::mouseClick(clip->button(), Qt::LeftButton);
    step(
        clips, QStringLiteral("end"), [](Clip& c) { return !c.player->isPlaying(); }, 20000);
    for (Clip* clip : clips) {
        if (!clip->alive())
            continue;
        checkSymbol(*clip, QStringLiteral("ended"));
        clip->notes << QStringLiteral("ended at %1 showing %2")
                           .arg(clip->player->currentSeconds(), 0, 'f', 2)
                           .arg(clip->shownSeconds(), 0, 'f', 2);
        if (std::isfinite(clip->catalogued)
            && !(std::abs(clip->player->currentSeconds() - clip->catalogued) < 0.3 && std::abs(clip->shownSeconds() - clip->catalogued) < 0.3))
            clip->fail(QStringLiteral("end"));
        // As the preview pauses an ended clip when another is chosen.
        clip->player->pause();
    }

    // A click at the middle of the slider of an ended clip moves the time there, and under
    // GStreamer the picture too (Qt 6.4's FFmpeg backend keeps showing the last frame).
    const bool pictureFollows = vt::QtMediaPlayer::backend() == QLatin1String("gstreamer");
    for (Clip* clip : clips)
        if (clip->alive())
            QTest::mouseClick(clip->slider(), Qt::LeftButton, Qt::NoModifier, sliderPoint(clip->slider(), 0.5));
    step(
        clips, QStringLiteral("seek"), [pictureFollows](Clip& c) {
            const double middle = c.player->totalSeconds() / 2;
            return std::abs(c.player->currentSeconds() - middle) < 0.15 && !c.player->isPlaying()
                   && (!pictureFollows || std::abs(c.shownSeconds() - middle) < 0.15);
        },
        10000);
    for (Clip* clip : clips) {
        if (clip->alive()) {
            clip->notes << QStringLiteral("sought after the end to %1 showing %2")
                               .arg(clip->player->currentSeconds(), 0, 'f', 2)
                               .arg(clip->shownSeconds(), 0, 'f', 2);
            checkSymbol(*clip, QStringLiteral("sought"));
        }
    }

    for (Clip* clip : clips) {
        if (clip->alive())
            out << "ok " << clip->index << ' ' << clip->notes.join(QStringLiteral(", ")) << Qt::endl;
        else
            out << "failed " << clip->index << ' ' << clip->failedStep << " at " << clip->player->currentSeconds()
                << " showing " << clip->shownSeconds() << " error " << clip->player->errorText() << Qt::endl;
        // Let go as the preview does when another clip is chosen: paused, then gone.
        clip->player->pause();
        clip->view.reset();
        clip->player.reset();
    }
}

} // namespace

int main(int argc, char** argv)
{
    vt::QtMediaPlayer::chooseBackend();
    QApplication app(argc, argv);
    // The symbols come from the icon theme, as in the program.
    vt::IconProvider::installFallbackTheme();
    QStringList arguments = app.arguments().mid(1);
    int batch = 6;
    if (arguments.size() >= 2 && arguments[0] == QStringLiteral("--batch")) {
        batch = std::max(1, arguments[1].toInt());
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty()) {
        out << "usage: vt_player_check [--batch N] <catalogued seconds>:<clip> ..." << Qt::endl;
        return 1;
    }
    std::vector<std::unique_ptr<Clip>> clips;
    for (const QString& argument : arguments) {
        auto clip = std::make_unique<Clip>();
        clip->index = int(clips.size());
        const qsizetype colon = argument.indexOf(u':');
        bool number = false;
        const double seconds = argument.left(colon).toDouble(&number);
        clip->catalogued = number ? seconds : std::nan("");
        clip->path = argument.mid(colon + 1);
        clips.push_back(std::move(clip));
    }

    out << "backend " << vt::QtMediaPlayer::backend() << Qt::endl;
    {
        vt::QtMediaPlayer probe(clips.front()->path);
        out << "audio " << (probe.hasAudioOutput() ? "yes" : "no") << Qt::endl;
    }
    bool passed = true;
    for (size_t first = 0; first < clips.size(); first += size_t(batch)) {
        std::vector<Clip*> group;
        for (size_t i = first; i < std::min(clips.size(), first + size_t(batch)); ++i)
            group.push_back(clips[i].get());
        run(group);
        for (Clip* clip : group)
            passed = passed && clip->alive();
    }
    return passed ? 0 : 1;
}

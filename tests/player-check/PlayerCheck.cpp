// Plays one clip through QtMediaPlayer the way the preview does and reports
// each step on stdout, one line each. Run as a child process by the inspector
// tests, so that a backend that crashes shows as a crashed child, once per
// backend (QT_MEDIA_BACKEND is read once per process).
//
//   vt_player_check <clip>
//
// Exit status: 0 when every step passed, 1 on a failed step or a player error.

#include "inspector/QtMediaPlayer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTextStream>
#include <QVideoSink>

#include <cmath>
#include <functional>

namespace {

QTextStream out(stdout);

bool waitFor(const std::function<bool()>& done, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int fail(const QString& step, const vt::QtMediaPlayer& player)
{
    out << "failed " << step << " position " << player.currentSeconds() << " error " << player.errorText() << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    vt::QtMediaPlayer::chooseBackend();
    QApplication app(argc, argv);
    if (argc < 2) {
        out << "usage: vt_player_check <clip>" << Qt::endl;
        return 1;
    }
    vt::QtMediaPlayer player(QString::fromLocal8Bit(argv[1]));
    QVideoSink sink;
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&frames] { ++frames; });
    player.setVideoSink(&sink);
    out << "audio " << (player.hasAudioOutput() ? "yes" : "no") << Qt::endl;

    player.play();
    if (!waitFor([&] { return player.currentSeconds() > 1.0 || !player.errorText().isEmpty(); }) || !player.errorText().isEmpty())
        return fail(QStringLiteral("play"), player);
    out << "played past " << player.currentSeconds() << " frames " << frames << Qt::endl;

    player.pause();
    if (!waitFor([&] { return !player.isPlaying(); }))
        return fail(QStringLiteral("pause"), player);
    out << "paused" << Qt::endl;

    player.seek(0.25);
    if (!waitFor([&] { return player.currentSeconds() < 0.8; }))
        return fail(QStringLiteral("seek"), player);
    out << "sought to " << player.currentSeconds() << Qt::endl;

    player.play();
    // The clip plays to its end and stops there.
    if (!waitFor([&] { return !player.isPlaying() || !player.errorText().isEmpty(); }) || !player.errorText().isEmpty())
        return fail(QStringLiteral("end"), player);
    out << "ended" << Qt::endl;
    return 0;
}

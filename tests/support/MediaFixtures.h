#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

namespace vt::test {

/// Whether the ffmpeg command line is installed.
bool haveFfmpeg();

/// Runs `ffmpeg -y -v error <ffmpegArgs> <dir>/<name>` and returns the clip's path.
/// On failure it records a test failure with ffmpeg's own message and returns an empty text.
QString makeClip(const QString& dir, const QString& name, const QStringList& ffmpegArgs);

/// lavfi input of a moving test picture: "-f lavfi -i testsrc2=size=WxH:rate=R:duration=S".
QStringList testPicture(int width = 64, int height = 36, const QString& rate = QStringLiteral("25"),
                        double seconds = 1.0);
/// lavfi input of a 440 Hz tone: "-f lavfi -i sine=frequency=440:sample_rate=R:duration=S".
QStringList testTone(int sampleRate = 48000, double seconds = 1.0);

/// Fast H.264 settings: "-c:v libx264 -preset ultrafast -pix_fmt yuv420p".
QStringList h264();

/// Overwrites the display matrix of the `trackNumber`-th 'tkhd' box (1 = first) of a
/// QuickTime/MPEG-4 file in place (values in file order: a b u c d v x y w).
bool setTrackMatrix(const QString& path, const std::array<qint32, 9>& matrix, int trackNumber = 1);

} // namespace vt::test

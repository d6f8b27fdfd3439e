#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <array>
#include <memory>

class QTemporaryDir;

namespace vt::test {

/// Whether the ffmpeg command line is installed.
bool haveFfmpeg();

/// The blank-separated words of `text`: ffmpeg arguments written as one line.
QStringList words(const QString& text);

/// A suite whose tests share clips made in one temporary folder for the whole
/// suite; each test is skipped when ffmpeg is not installed.
class MediaClipSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    /// The suite's folder.
    static QString folder();
};

/// Runs `ffmpeg -y -v error <ffmpegArgs> <dir>/<name>` and returns the clip's path.
/// On failure it records a test failure with ffmpeg's own message and returns an empty text.
QString makeClip(const QString& dir, const QString& name, const QStringList& ffmpegArgs);

/// Makes each clip of `names` (a name may lead into sub-folders, made as needed) under
/// `dir` with makeClip(). Call it through ASSERT_NO_FATAL_FAILURE.
void makeClips(const QString& dir, const QStringList& names, const QStringList& ffmpegArgs);

/// Copies the clip at `clip` into `dir` as "clip-NNN.mp4" for NNN from `first` to `last`,
/// each with its number appended so that every copy has a fingerprint of its own. Call
/// it through ASSERT_NO_FATAL_FAILURE.
void makeDistinctCopies(const QString& clip, const QString& dir, int first, int last);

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

/// One key of a hand-made timed-metadata track.
struct TimedKey {
    quint32 localId;
    QByteArray keySpace; ///< four characters, e.g. "mdta"
    QByteArray key;      ///< e.g. "com.apple.quicktime.video-orientation"
    quint32 dataType;    ///< QuickTime well-known type: 1 UTF-8, 23 float32, 67 int32, ...
};

/// One record of a timed-metadata sample: a local key id and its raw value bytes.
struct TimedValue {
    quint32 localId;
    QByteArray value;
};

/// Writes a QuickTime movie holding one timed-metadata ('mebx') track with the given key
/// table and one sample per entry of `samples` (ffmpeg cannot write such tracks).
bool writeTimedMetadataMovie(const QString& path, const QList<TimedKey>& keys, const QList<QList<TimedValue>>& samples);

/// Big-endian bytes of a 32-bit integer / float, for timed values.
QByteArray bigEndian32(qint32 value);
QByteArray bigEndianFloat(float value);

} // namespace vt::test

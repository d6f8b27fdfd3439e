#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace vt::media {

/// What kind of samples a track carries.
enum class TrackKind {
    Video,
    Audio,
    Data,
    Subtitle,
    Other
};

/// The facts a container declares about one track, read without decoding.
struct MediaTrack {
    int index = -1;
    TrackKind kind = TrackKind::Other;
    /// Cover art and similar still pictures that FFmpeg presents as video streams.
    bool isAttachedPicture = false;
    /// Stored frame size with the pixel aspect applied and no display transform.
    std::optional<double> naturalWidth;
    std::optional<double> naturalHeight;
    /// Nominal frame rate as a 32-bit float, the precision the container timing gives.
    std::optional<float> nominalFrameRate;
    /// Bits per second as the container estimates them.
    std::optional<qint64> estimatedDataRate;
    /// Sample description code, most significant byte first ('avc1' = 0x61766331).
    std::optional<quint32> codecFourCC;
    /// FFmpeg's short codec name ("h264", "prores", ...).
    QString codecName;
    /// Colour description as CoreMedia-style constant texts (see ColorNames.h).
    std::optional<QString> colorPrimaries;
    std::optional<QString> transferFunction;
    std::optional<QString> ycbcrMatrix;
    /// The sample description's depth field (24 for ordinary colour video).
    std::optional<qint64> depth;
    /// Bits per component of the decoded picture (8, 10, 12).
    std::optional<qint64> bitsPerComponent;
    std::optional<qint64> audioChannels;
    std::optional<double> audioSampleRate;
    /// The track's display matrix (a b u / c d v / x y w, 16.16 and 2.30 fixed point).
    std::optional<std::array<qint32, 9>> displayMatrix;
    /// The container's codec tag of a data track ('mebx' for timed metadata).
    std::optional<quint32> dataFourCC;
    /// The container's own track id of a data track (QuickTime tkhd track id).
    std::optional<int> trackId;
};

/// Degrees 0..359 by which a display matrix turns the picture, from its first row (a, b):
/// atan2(b, a) rounded to whole degrees.
qint64 displayRotationDegrees(double a, double b);

/// The printable text of a four-character code: bytes from the most significant, each
/// printable ASCII byte kept (space included), every other byte dropped.
QString fourCCText(quint32 code);

} // namespace vt::media

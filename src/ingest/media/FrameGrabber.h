#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace vt::media {

class FrameBufferPool;
class MediaFile;

/// Limits of a frame grabber.
struct FrameGrabberOptions {
    /// Budget for opening and for each read of the file.
    std::chrono::milliseconds deadline{10'000};
    /// Largest decoded frame (width times height) the grabber accepts; bigger ones are refused
    /// before any memory is spent on them.
    qint64 maxPixels = 8192LL * 8192LL;
    /// Turn frames as the track's display matrix says (a portrait phone clip comes out upright).
    bool applyRotation = false;
    /// Decoding threads; each holds frames of its own in flight.
    int decoderThreads = 2;
    /// When above 0, the decoder gets one thread per this many pixels of its frames, up
    /// to `decoderThreads`, all slice threads: large frames use several cores while the
    /// decoder holds no more frames than with one thread (frame threads each hold one).
    qint64 pixelsPerThread = 0;
    /// With a tolerance, a key frame that starts within it before the requested time is
    /// decoded on its own: nothing before it is decoded and the decoder holds that one
    /// picture, where decoding forward holds the group's reference pictures. Off, the
    /// frame is the first one starting within the window.
    bool keyFramesWithinTolerance = false;
    /// Frame memory shared with other decoders; without one the decoder's frames come
    /// from FFmpeg's own allocator and leave with it.
    std::shared_ptr<FrameBufferPool> framePool;
    /// The decoder opens at the first grab (or FrameGrabber::openDecoder()), not with the
    /// grabber: one that waits for its turn to decode holds no decoder and no frame pool.
    bool openDecoderLater = false;
};

/// A height for a box to fit within that never limits: the frame's height follows from its
/// aspect and the box's width alone.
inline constexpr int unboundedHeight = 1 << 24;

/// One frame asked of FrameGrabber::framesAt(): frameAt()'s arguments.
struct FrameRequest {
    double seconds = 0.0;
    QSize fitWithin;
    double toleranceSeconds = 0.0;
};

/// What FrameGrabber::framesAt() got for one request: the image, or why there is none.
struct GrabbedFrame {
    std::optional<QImage> image;
    QString error;
};

/// Decodes single frames of a clip's first video track into RGB images, converting with
/// the colour matrix and range the clip declares (BT.601, BT.709, BT.2020). The file stays
/// open between grabs, so several frames of one clip (a contact sheet) cost one open.
/// Not thread-safe: use one grabber per thread.
class FrameGrabber {
public:
    /// Opens the clip; throws MediaError when it cannot be opened, has no video track, has
    /// no decoder, or its frames exceed the pixel cap.
    explicit FrameGrabber(const QString& path, const FrameGrabberOptions& options = {});
    /// Decodes from a clip that is open already, so that its facts and its frames cost one
    /// open. `file` must outlive the grabber and is not to be used while the grabber lives;
    /// afterwards it reads as before. Throws as the other constructor does.
    explicit FrameGrabber(MediaFile& file, const FrameGrabberOptions& options = {});
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    /// The clip's duration in seconds, when the container states one.
    std::optional<double> durationSeconds() const;
    /// The picture size with the pixel aspect applied (no rotation).
    QSize displaySize() const;
    /// Degrees 0..359 the track's display matrix turns the picture by.
    qint64 rotationDegrees() const;
    /// Opens the decoder, when the options left that for later; throws MediaError when it
    /// cannot be opened. Grabbing frames opens it too.
    void openDecoder();
    /// The threads the decoder was opened with (or is to be).
    int decoderThreads() const;
    /// Starts the read budget afresh, for the file's next read after the grabber sat idle
    /// (waiting for its turn to decode): a borrowed file's reads answer to this budget.
    void restartDeadline();

    /// Whether the index knows a key frame starting within `toleranceSeconds` before
    /// `seconds`: with the options' key frames taken, a grab there decodes that one frame.
    bool hasKeyFrameWithin(double seconds, double toleranceSeconds) const;
    /// Bytes of frame memory the decoder holds at most: one decoded frame (with the
    /// per-picture tables of long-GOP decoders) times the frames in flight, that is the
    /// frame handed out, one per frame thread, and for long-GOP codecs decoding forward
    /// the reference and reordered pictures. With `keyFramesOnly` no grab decodes forward.
    qint64 frameMemory(bool keyFramesOnly) const;
    /// Reference and reordered pictures a long-GOP decoder is reckoned to hold while
    /// decoding forward (HEVC from cameras and encoders' fast presets hold six).
    static constexpr int forwardPictures = 6;

    /// The frame on screen at `seconds` (the last one starting at or before it; the first
    /// frame for earlier times, the last for later ones), scaled down to fit `fitWithin`
    /// with its aspect kept (an invalid size keeps the display size), then turned when the
    /// options ask for it. Format_RGB32.
    /// With a `toleranceSeconds` above 0 the first frame starting no earlier than that much
    /// before `seconds` will do, so decoding stops as soon as it reaches the window instead
    /// of running on to the exact time. A key frame starting within the window is taken
    /// when the options allow it, though an earlier frame of the window may exist.
    /// Throws MediaError when no frame can be decoded.
    QImage frameAt(double seconds, QSize fitWithin = {}, double toleranceSeconds = 0.0);

    /// The frames of `requests`, in the order asked, each the picture frameAt() gives for it
    /// when asked alone. The requests whose frames lie in one group of pictures (or past the
    /// last key frame) are served together by one forward decode from its key frame, so no
    /// picture of the clip is decoded twice; each frame is converted as soon as it is found.
    /// A request no frame can be decoded for gets no image and the reason.
    QList<GrabbedFrame> framesAt(const QList<FrameRequest>& requests);
    /// Pictures the decoder has given so far.
    qint64 picturesDecoded() const;

private:
    friend class MediaFile;
    /// The colour fields (primaries, transfer, matrix: FFmpeg's values) of the parameter sets
    /// the decoder read when it opened, where it reads them then; otherwise of the first frame
    /// it gives from the file's start; none when no frame decodes.
    std::optional<std::array<int, 3>> firstFrameColour();
    /// The index of the stream this grabber decodes.
    int streamIndex() const;

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vt::media

#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace vt::media {
class FrameGrabber;
struct FrameRequest;
struct GrabbedFrame;
} // namespace vt::media

namespace vt {

/// Turns a clip into a contact sheet: one strip of up to nine upright frames from 2 % to
/// 98 % of the clip, each in a cell 200 pixels wide. Stateless; logs and throws nothing.
class ContactSheetBuilder {
public:
    static constexpr int cellWidth = 200;
    static constexpr int frameCount = 9;
    /// With fewer frames read there is no sheet.
    static constexpr int minimumFrames = 4;

    /// The nine times frames are asked for, as seconds into a clip of `duration` seconds.
    static QList<double> requestedTimes(double duration);
    /// How far from each requested time a frame may lie: half a ninth of the duration,
    /// at least a quarter of a second.
    static double tolerance(double duration);

    /// The sheet of the clip at `path`; none when the file cannot be read, its duration is
    /// unknown or not above 0, or fewer than four frames decode. Decodes on a worker
    /// thread; the task resumes on the caller's thread.
    static QCoro::Task<std::optional<QImage>> makeContactSheet(QString path);
    /// The same, on the calling thread.
    static std::optional<QImage> makeContactSheetNow(const QString& path);
    /// The same from a clip that is open already (its grabber turning frames upright).
    static std::optional<QImage> makeContactSheetNow(media::FrameGrabber& grabber);

    /// The nine frames a sheet asks a grabber for, in time order; none when `duration` is
    /// unknown, not finite or not above 0 (such a clip has no sheet).
    static QList<media::FrameRequest> frameRequests(std::optional<double> duration);
    /// The sheet of what a grabber gave for frameRequests(): the frames that were read, in
    /// time order (each one that was not is logged and leaves no gap).
    static std::optional<QImage> sheetFromGrabs(const QList<media::FrameRequest>& requests,
                                                const QList<media::GrabbedFrame>& grabs);

    /// The sheet of frames that were read, in time order: none with fewer than four.
    static std::optional<QImage> sheetFromFrames(const QList<QImage>& frames);

    /// Draws frames side by side on black, cell height from the first frame, each frame
    /// fitted and centred in its cell. None for no frames or a surface that cannot be made.
    static std::optional<QImage> composeStrip(const QList<QImage>& frames);
};

} // namespace vt

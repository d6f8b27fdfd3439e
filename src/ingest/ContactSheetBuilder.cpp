/*
 * Builds one horizontal strip of frames spread over a clip. The blocking path opens a grabber,
 * derives the frame requests from the duration, grabs them in one call and draws the frames that
 * succeeded from left to right. The coroutine runs that same path on a pool thread. An unopenable
 * file, an unusable duration or too few frames each give no sheet.
 */
#include "ingest/ContactSheetBuilder.h"

#include "ingest/media/FrameGrabber.h"
#include "platform/Error.h"
#include "platform/Logging.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPainter>
#include <QtConcurrent>

#include <cmath>

namespace vt {

QList<double> ContactSheetBuilder::requestedTimes(double duration)
{
    QList<double> times;
    times.reserve(frameCount);
    for (int i = 0; i < frameCount; ++i)
        times.append((i * 0.125 * 0.96 + 0.02) * duration);
    return times;
}

double ContactSheetBuilder::tolerance(double duration)
{
    // Half of a ninth of the duration, but at least a quarter second: 90 s gives 5 s, 2 s gives
    // 0.25 s. Even counted on both sides of a time, 11.1% of the duration stays below the 12%
    // spacing, so in clips of 4.5 s or more neighbouring windows do not overlap.
    return std::max(0.25, duration / 9.0 * 0.5);
}

std::optional<QImage> ContactSheetBuilder::makeContactSheetNow(const QString& path)
{
    media::FrameGrabberOptions options;
    options.applyRotation = true;
    options.keyFramesWithinTolerance = true;
    std::optional<media::FrameGrabber> grabber;
    try {
        // Built in place inside an optional, so that a throwing constructor is caught here while
        // the grabber outlives the try block.
        grabber.emplace(path, options);
    } catch (const std::exception& error) {
        qCDebug(log::thumbnails, "No contact sheet for %s: %s", qUtf8Printable(QFileInfo(path).fileName()),
                qUtf8Printable(describe(error)));
        return std::nullopt;
    }
    return makeContactSheetNow(*grabber);
}

std::optional<QImage> ContactSheetBuilder::makeContactSheetNow(media::FrameGrabber& grabber)
{
    // One open for all nine frames, decoded together, in time order.
    const QList<media::FrameRequest> requests = frameRequests(grabber.durationSeconds());
    if (requests.isEmpty())
        return std::nullopt;
    return sheetFromGrabs(requests, grabber.framesAt(requests));
}

QList<media::FrameRequest> ContactSheetBuilder::frameRequests(std::optional<double> duration)
{
    QList<media::FrameRequest> requests;
    // An infinite or NaN duration would spread into every requested time. The empty list tells the
    // caller that there is no sheet to make.
    if (!duration || !std::isfinite(*duration) || *duration <= 0.0)
        return requests;
    const double window = tolerance(*duration);
    for (double time : requestedTimes(*duration))
        requests.append(media::FrameRequest{time, QSize(cellWidth, media::unboundedHeight), window});
    return requests;
}

std::optional<QImage> ContactSheetBuilder::sheetFromGrabs(const QList<media::FrameRequest>& requests,
                                                          const QList<media::GrabbedFrame>& grabs)
{
    QList<QImage> frames;
    // Grabs are matched to requests by position; the request is needed only for the time in the
    // log line.
    for (qsizetype i = 0; i < grabs.size(); ++i) {
        if (grabs[i].image) {
            frames.append(*grabs[i].image);
        } else {
            // A frame that cannot be read leaves no gap.
            qCDebug(log::thumbnails, "A contact sheet frame at %.2f s is left out: %s", requests.value(i).seconds,
                    qUtf8Printable(grabs[i].error));
        }
    }
    return sheetFromFrames(frames);
}

QCoro::Task<std::optional<QImage>> ContactSheetBuilder::makeContactSheet(QString path)
{
    // The lambda holds its own copy of the path, since it runs on another thread.
    QFuture<std::optional<QImage>> future = QtConcurrent::run([path] { return makeContactSheetNow(path); });
    std::optional<QImage> sheet = co_await future;
    co_return sheet;
}

std::optional<QImage> ContactSheetBuilder::sheetFromFrames(const QList<QImage>& frames)
{
    // This minimum applies only here; composeStrip() itself accepts a single frame.
    if (frames.size() < minimumFrames)
        return std::nullopt;
    return composeStrip(frames);
}

std::optional<QImage> ContactSheetBuilder::composeStrip(const QList<QImage>& frames)
{
    if (frames.isEmpty())
        return std::nullopt;
    const QSize first = frames.first().size();
    // The first frame alone sets the cell shape, and the others are fitted into it. A 1920x1080
    // first frame makes cells 9/16 as high as they are wide.
    const qint64 cellHeight = std::max<qint64>(1, qint64(std::max(0, first.height())) * cellWidth / std::max(1, first.width()));
    const qint64 width = qint64(cellWidth) * frames.size();
    // A strip beyond what an image can address is no strip.
    if (cellHeight > 32767 || width > 32767)
        return std::nullopt;

    QImage strip(int(width), int(cellHeight), QImage::Format_RGBX8888);
    if (strip.isNull())
        return std::nullopt;
    // The black shows as bars wherever a frame does not fill its cell.
    strip.fill(Qt::black);

    QPainter painter(&strip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double h = double(cellHeight);
    const double cellAspect = cellHeight > 1 ? cellWidth / h : double(cellWidth);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QImage& frame = frames[i];
        // The position comes from the index, so a null frame leaves its cell black and the others
        // stay in place.
        if (frame.isNull())
            continue;
        const double x = double(cellWidth) * double(i);
        const double aspect = frame.width() / std::max(1.0, double(frame.height()));
        QRectF target;
        // Fits the whole frame without cropping: a wider one fills the width and is centred
        // vertically, any other fills the height. A 4:3 frame in a 16:9 cell is drawn at 3/4 of
        // the cell width, with 1/8 left black on each side.
        if (aspect > cellAspect) {
            const double drawnHeight = cellWidth / aspect;
            target = QRectF(x, (h - drawnHeight) / 2.0, cellWidth, drawnHeight);
        } else {
            const double drawnWidth = aspect * h;
            target = QRectF(x + (cellWidth - drawnWidth) / 2.0, 0.0, drawnWidth, h);
        }
        painter.drawImage(target, frame);
    }
    // The painter must let go of the strip before the image is moved into the result.
    painter.end();
    return strip;
}

} // namespace vt

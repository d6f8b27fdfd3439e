/*
 * Makes preview images from clips and keeps them as JPEG files. Making goes from makeThumbnail()
 * through makeThumbnailNow() and thumbnailFrom() to the frame grabber, and needs no store object.
 * Writing, loading and removing all derive the path from folder and clip id through filePath(), so
 * a change there loses sight of files already written. Failures in makeThumbnail() and the load
 * methods come back as none, whereas the constructor and the write methods throw.
 */
#include "ingest/ThumbnailStore.h"

#include "ingest/media/FrameGrabber.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtConcurrent>

#include <cmath>

namespace vt {

namespace {

void makeFolder(const QString& folder)
{
    // mkpath also succeeds when the folder already exists, so this can run before each write.
    if (!QDir().mkpath(folder))
        throw FileError(QCoreApplication::translate("ThumbnailStore", "The folder “%1” couldn’t be created.").arg(folder));
}

} // namespace

ThumbnailStore::ThumbnailError::ThumbnailError(Kind kind)
    : Error(text(kind))
    , m_kind(kind)
{
}

QString ThumbnailStore::ThumbnailError::text(Kind kind)
{
    switch (kind) {
    case Kind::encodingFailed:
        return QCoreApplication::translate("ThumbnailStore", "The thumbnail could not be encoded.");
    case Kind::noFrameAvailable:
        return QCoreApplication::translate("ThumbnailStore", "No frame could be read from this clip.");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new kind is not handled.
    return {};
}

ThumbnailStore::ThumbnailStore(const QString& catalogueFolder)
    : m_cacheDirectory(cacheFolder(catalogueFolder))
    , m_rootDirectory(m_cacheDirectory + QStringLiteral("/thumbnails"))
    , m_contactSheetDirectory(m_cacheDirectory + QStringLiteral("/contact-sheets"))
{
    makeFolder(m_rootDirectory);
    makeFolder(m_contactSheetDirectory);
}

QString ThumbnailStore::cacheFolder(const QString& catalogueFolder)
{
    return catalogueFolder + QLatin1Char('/') + QLatin1String(cacheFolderName);
}

QString ThumbnailStore::filePath(const QString& folder, const QUuid& id)
{
    // The extra two-character level spreads the files over many folders: an id whose text starts
    // with "3F" is stored in the subfolder "3F".
    const QString name = uuidText(id);
    return folder + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name + QStringLiteral(".jpg");
}

double ThumbnailStore::thumbnailTime(std::optional<double> durationSeconds)
{
    if (!durationSeconds || !std::isfinite(*durationSeconds))
        return 0.0;
    const double d = *durationSeconds;
    // A 10 s clip gives 2.0 and a 0.8 s clip 0.4; exactly 1.0 still takes the middle, 0.5. A
    // duration of -3 gives -1.5, which max raises to 0.
    if (d > 1.0)
        return 0.2 * d;
    return std::max(0.0, d / 2.0);
}

std::optional<QImage> ThumbnailStore::makeThumbnailNow(const QString& path, int maxWidth)
{
    // Opening the clip and decoding the frame both sit in this block, so a failure in either
    // becomes none.
    try {
        media::FrameGrabberOptions options;
        options.applyRotation = true;
        options.keyFramesWithinTolerance = true;
        media::FrameGrabber grabber(path, options);
        return thumbnailFrom(grabber, maxWidth);
    } catch (const std::exception& error) {
        qCDebug(log::thumbnails, "No thumbnail for %s: %s", qUtf8Printable(QFileInfo(path).fileName()),
                qUtf8Printable(describe(error)));
        return std::nullopt;
    }
}

QImage ThumbnailStore::thumbnailFrom(media::FrameGrabber& grabber, int maxWidth)
{
    const media::FrameRequest request = thumbnailRequest(grabber.durationSeconds(), maxWidth);
    return grabber.frameAt(request.seconds, request.fitWithin, request.toleranceSeconds);
}

media::FrameRequest ThumbnailStore::thumbnailRequest(std::optional<double> durationSeconds, int maxWidth)
{
    // A default QSize is invalid and stands for no limit here. Otherwise only the width binds, as
    // the height is passed as unbounded.
    const QSize fit = maxWidth > 0 ? QSize(maxWidth, media::unboundedHeight) : QSize();
    return media::FrameRequest{thumbnailTime(durationSeconds), fit, thumbnailTolerance};
}

QCoro::Task<std::optional<QImage>> ThumbnailStore::makeThumbnail(QString path, int maxWidth)
{
    QFuture<std::optional<QImage>> future = QtConcurrent::run([path, maxWidth] { return makeThumbnailNow(path, maxWidth); });
    std::optional<QImage> image = co_await future;
    co_return image;
}

void ThumbnailStore::writeThumbnail(const QImage& image, const QUuid& id) const
{
    write(image, m_rootDirectory, id, thumbnailQuality);
}

void ThumbnailStore::writeContactSheet(const QImage& image, const QUuid& id) const
{
    write(image, m_contactSheetDirectory, id, contactSheetQuality);
}

void ThumbnailStore::write(const QImage& image, const QString& folder, const QUuid& id, int quality) const
{
    const QString path = filePath(folder, id);
    // Also brings back "media-cache" and the kind's folder after the cache was cleared.
    makeFolder(QFileInfo(path).path());

    // Encoded in memory first, so a failure leaves the file on disk untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // The null check comes first, so the writer is never handed an image without pixels.
    if (image.isNull() || !writer.write(image) || bytes.isEmpty())
        throw ThumbnailError(ThumbnailError::Kind::encodingFailed);

    // QSaveFile writes to a temporary file and replaces the target only in commit(). A short write
    // skips commit(), and the destructor then discards the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QCoreApplication::translate("ThumbnailStore", "The preview “%1” couldn’t be saved: %2")
                            .arg(path, file.errorString()));
}

std::optional<QImage> ThumbnailStore::load(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QImageReader reader(path);
    QImage image = reader.read();
    // A damaged file or one in an unknown format makes read() return a null image, which callers
    // would otherwise take for a picture.
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> ThumbnailStore::loadThumbnail(const QUuid& id) const
{
    return load(filePath(m_rootDirectory, id));
}

std::optional<QImage> ThumbnailStore::loadContactSheet(const QUuid& id) const
{
    return load(filePath(m_contactSheetDirectory, id));
}

std::optional<QImage> ThumbnailStore::thumbnailImage(const QUuid& id) const
{
    return load(filePath(m_rootDirectory, id));
}

std::function<std::optional<QImage>(const QUuid& id)> ThumbnailStore::thumbnailLoader() const
{
    return [store = *this](const QUuid& id) { return store.loadThumbnail(id); };
}

void ThumbnailStore::removeMedia(const QUuid& id) const
{
    // For a missing file remove() just returns false, so a clip with one preview or none goes the
    // same way. The two-character folders stay.
    QFile::remove(filePath(m_rootDirectory, id));
    QFile::remove(filePath(m_contactSheetDirectory, id));
}

} // namespace vt

#pragma once

#include "platform/Error.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vt::media {
class FrameGrabber;
struct FrameRequest;
} // namespace vt::media

namespace vt {

/// The preview files on disk: one JPEG thumbnail and one JPEG contact sheet per clip, in
/// "media-cache/thumbnails" and "media-cache/contact-sheets" of the catalogue folder, each
/// file named by the clip id's upper-case text in a folder of its first two characters.
/// A small value without state besides the two folders; every operation goes to disk.
class ThumbnailStore {
public:
    /// Why a preview could not be made or stored.
    class ThumbnailError : public Error {
    public:
        enum class Kind {
            encodingFailed,
            noFrameAvailable
        };

        explicit ThumbnailError(Kind kind);
        Kind kind() const { return m_kind; }
        /// The user-visible text of a kind, translated for the current locale.
        static QString text(Kind kind);

        bool operator==(const ThumbnailError& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    /// The preview cache folder's name inside the catalogue folder.
    static constexpr const char* cacheFolderName = "media-cache";
    /// The width the ingest asks thumbnails for.
    static constexpr int ingestThumbnailWidth = 640;
    /// JPEG qualities (0 smallest file, 100 least compression).
    static constexpr int thumbnailQuality = 70;
    static constexpr int contactSheetQuality = 55;
    /// How far from the requested time the thumbnail frame may lie, in seconds.
    static constexpr double thumbnailTolerance = 0.5;

    /// Opens the store in the preview cache folder of `catalogueFolder`, creating both
    /// preview folders with their parents; throws FileError when either cannot be created.
    explicit ThumbnailStore(const QString& catalogueFolder);

    /// The preview cache folder ("media-cache" in the catalogue folder), which holds both.
    const QString& cacheDirectory() const { return m_cacheDirectory; }
    /// The thumbnails folder.
    const QString& rootDirectory() const { return m_rootDirectory; }
    /// The contact-sheets folder.
    const QString& contactSheetDirectory() const { return m_contactSheetDirectory; }

    /// The preview cache folder of a catalogue folder.
    static QString cacheFolder(const QString& catalogueFolder);

    /// The file of a clip in `folder`: folder/XX/<ID>.jpg, ID the id's upper-case text and
    /// XX its first two characters.
    static QString filePath(const QString& folder, const QUuid& id);

    /// The time a thumbnail frame is taken at: a fifth into clips longer than a second,
    /// else the middle (0 for a duration that is unknown, not finite or negative).
    static double thumbnailTime(std::optional<double> durationSeconds);

    /// One upright frame of the clip near thumbnailTime(), at most `maxWidth` pixels wide
    /// (no limit for 0 or less), its height following the aspect. None when the clip
    /// cannot be read or decoded, logged at debug level. Decodes on a worker thread; the
    /// task resumes on the caller's thread.
    static QCoro::Task<std::optional<QImage>> makeThumbnail(QString path, int maxWidth);
    /// The same, on the calling thread.
    static std::optional<QImage> makeThumbnailNow(const QString& path, int maxWidth);
    /// The same frame from a clip that is open already (its grabber turning frames
    /// upright); throws MediaError when no frame can be decoded.
    static QImage thumbnailFrom(media::FrameGrabber& grabber, int maxWidth);
    /// What thumbnailFrom() asks the grabber for, for a clip of `durationSeconds`.
    static media::FrameRequest thumbnailRequest(std::optional<double> durationSeconds, int maxWidth);

    /// Stores a clip's thumbnail as JPEG of quality 70, replacing any earlier one in one
    /// step. Throws ThumbnailError (encodingFailed) or FileError; an existing file then stays.
    void writeThumbnail(const QImage& image, const QUuid& id) const;
    /// Stores a clip's contact sheet as JPEG of quality 55, like writeThumbnail().
    void writeContactSheet(const QImage& image, const QUuid& id) const;

    /// The clip's stored thumbnail; none when there is no file or it is not an image.
    std::optional<QImage> loadThumbnail(const QUuid& id) const;
    /// The clip's stored contact sheet; none when there is no file or it is not an image.
    std::optional<QImage> loadContactSheet(const QUuid& id) const;
    /// The clip's stored thumbnail decoded as a bitmap (for colour-profile detection).
    std::optional<QImage> thumbnailImage(const QUuid& id) const;
    /// loadThumbnail() of this store as a function for the services that only read
    /// thumbnails; it holds a copy of the store and may be called from any thread.
    std::function<std::optional<QImage>(const QUuid& id)> thumbnailLoader() const;

    /// Deletes the clip's thumbnail and contact sheet; every failure is ignored.
    void removeMedia(const QUuid& id) const;

private:
    void write(const QImage& image, const QString& folder, const QUuid& id, int quality) const;
    static std::optional<QImage> load(const QString& path);

    QString m_cacheDirectory;
    QString m_rootDirectory;
    QString m_contactSheetDirectory;
};

} // namespace vt

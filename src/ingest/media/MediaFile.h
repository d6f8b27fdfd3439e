#pragma once

#include "ingest/media/MediaTrack.h"
#include "ingest/media/MetadataItem.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

struct AVFormatContext;

namespace vt::media {

class FrameGrabber;
namespace detail {
class Deadline;
}

/// Routes FFmpeg's messages of the whole process into the log, the media framework's
/// playback included, instead of raw to stderr; the program calls it before anything
/// decodes. Opening a file does it too.
void installFfmpegLogging();

/// How a media file is opened.
struct MediaFileOptions {
    /// Budget for opening and for each later read; past it FFmpeg's I/O gives up.
    std::chrono::milliseconds deadline{10'000};
    /// When the container declares no colour, decode the first frame to read the colour the
    /// bitstream declares (H.264, HEVC, AV1, VP9, MPEG-2), as the platform players do.
    bool readBitstreamColour = true;
    /// Largest frame (width times height) that is ever decoded.
    qint64 maxPixels = 8192LL * 8192LL;
};

/// An open media container (libavformat): its duration, tracks and metadata items,
/// read from the headers without decoding any frame.
class MediaFile {
public:
    /// Opens the file at `path`; throws MediaError when it is missing, unreadable or not media.
    static std::unique_ptr<MediaFile> open(const QString& path, const MediaFileOptions& options = {});
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    /// The file's duration in seconds, when the container states one.
    std::optional<double> durationSeconds() const;
    /// Every track in file order.
    const QList<MediaTrack>& tracks() const;
    /// The first track of a kind; cover art never counts as a video track.
    const MediaTrack* firstTrack(TrackKind kind) const;
    /// The major brand of the leading 'ftyp' box, as the demuxer reports it.
    std::optional<QString> majorBrand() const;

    /// Items that map to a common key (make, model, creation date, software, location).
    QList<MetadataItem> commonMetadata() const;
    /// The file-level items of one metadata format, in file order.
    QList<MetadataItem> metadata(MetadataFormat format) const;
    /// The first `maxGroups` timed-metadata groups of a data track, for the tracks whose
    /// samples FFmpeg can name; every other track gives no groups.
    QList<QList<MetadataItem>> timedMetadataGroups(const MediaTrack& track, int maxGroups);

    /// What the `readBitstreamColour` option does, for a file opened without it: the first
    /// frame is decoded by `grabber`, a grabber over this file, instead of a decoder of
    /// the file's own.
    void readBitstreamColour(FrameGrabber& grabber);

private:
    friend class FrameGrabber;
    MediaFile();
    /// For a grabber over this file.
    AVFormatContext* formatContext() const;
    const QString& path() const;
    /// The deadline the file's reads answer to.
    detail::Deadline& readDeadline() const;

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vt::media

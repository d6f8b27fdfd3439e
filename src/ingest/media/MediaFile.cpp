/*
 * Opens a media container through libavformat and turns what it declares into tracks, metadata
 * items and a duration. MediaFile::open() builds the state in a fixed order: the format context,
 * the stream facts, one track per stream, the colour when asked for, then the metadata items. The
 * accessors answer from those stored results or from the format context without reading packets.
 * Reading the bitstream's colour and the timed metadata does move the shared read position and the
 * streams' discard settings, so both put the discard settings back. Reads answer to one deadline
 * held beside the context, which a frame grabber borrowing the file uses as well.
 */
#include "ingest/media/MediaFile.h"

#include "ingest/media/ColorNames.h"
#include "ingest/media/FfmpegSupport.h"
#include "ingest/media/FrameGrabber.h"
#include "ingest/media/MediaError.h"
#include "ingest/media/TimedMetadataKeys.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vt::media {

using namespace detail;

// Walks the code from its top byte down and keeps printable ASCII only, so 0x61766331 gives "avc1"
// while 0x61760031 gives "av1". The text can be shorter than four characters, and is empty for 0.
QString fourCCText(quint32 code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (byte >= 0x20 && byte <= 0x7E)
            text.append(QChar(byte));
    }
    return text;
}

// Takes the angle of the vector (a, b) and brings it into 0..359: (0, 1) gives 90, and (0, -1)
// gives -90, which becomes 270.
qint64 displayRotationDegrees(double a, double b)
{
    const double degrees = std::round(std::atan2(b, a) * 180.0 / M_PI);
    // The remainder keeps the sign of the dividend in C++, hence the correction for negative
    // values.
    qint64 reduced = static_cast<qint64>(degrees) % 360;
    if (reduced < 0)
        reduced += 360;
    return reduced;
}

namespace {

// FFmpeg keeps codec tags in file byte order read little-endian ('avc1' is 0x31637661).
quint32 fromFfmpegTag(unsigned int tag)
{
    // Reverses the four bytes: 0x31637661 becomes 0x61766331, whose top byte is the 'a'. Applying
    // it twice gives the input back.
    return ((tag & 0xFFu) << 24) | ((tag & 0xFF00u) << 8) | ((tag >> 8) & 0xFF00u) | (tag >> 24);
}

// The code is taken from the file only for the QuickTime family and only when it is set; otherwise
// it is looked up by codec id, and there is none when the table does not know the codec.
std::optional<quint32> videoFourCC(const AVCodecParameters* par, bool isMov)
{
    if (isMov && par->codec_tag != 0)
        return fromFfmpegTag(par->codec_tag);
    // Other containers carry no sample-description code (MPEG-TS puts its stream type in
    // the tag, AVI a Windows code): name the codec as a QuickTime file would.
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), nullptr};
    // The table list must end with a null pointer, which is how the lookup knows where to stop; 0
    // means no table has the codec.
    const unsigned int tag = av_codec_get_tag(tables, par->codec_id);
    if (tag != 0)
        return fromFfmpegTag(tag);
    return std::nullopt;
}

// Prefers the depth of the pixel format's first component (10 for yuv420p10) and falls back on the
// raw sample size the codec parameters state. An unknown pixel format has no descriptor, so the
// pointer is tested first.
std::optional<qint64> bitsPerComponent(const AVCodecParameters* par)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    if (desc && desc->nb_components > 0 && desc->comp[0].depth > 0)
        return desc->comp[0].depth;
    if (par->bits_per_raw_sample > 0)
        return par->bits_per_raw_sample;
    return std::nullopt;
}

// Copies the stream's facts into a value that holds no pointer to the stream. Zero or negative
// numbers mean unknown in FFmpeg, so such fields are left at their defaults instead of being
// stored as measurements.
MediaTrack describeStream(const AVStream* st, bool isMov)
{
    const AVCodecParameters* par = st->codecpar;
    MediaTrack track;
    track.index = st->index;
    track.codecName = QString::fromUtf8(avcodec_get_name(par->codec_id));
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: track.kind = TrackKind::Video; break;
    case AVMEDIA_TYPE_AUDIO: track.kind = TrackKind::Audio; break;
    case AVMEDIA_TYPE_DATA: track.kind = TrackKind::Data; break;
    case AVMEDIA_TYPE_SUBTITLE: track.kind = TrackKind::Subtitle; break;
    default: track.kind = TrackKind::Other; break;
    }
    // Cover art arrives as a video stream; the flag lets firstTrack() and the colour lookup pass
    // over it.
    track.isAttachedPicture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;

    if (track.kind == TrackKind::Video) {
        if (par->width > 0 && par->height > 0) {
            // The container's pixel aspect goes before the codec's, and square pixels are assumed
            // when neither is valid. Only the width is stretched: 1440x1080 with 4:3 pixels gives
            // 1920x1080.
            AVRational sar = st->sample_aspect_ratio;
            if (sar.num <= 0 || sar.den <= 0)
                sar = par->sample_aspect_ratio;
            const double aspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
            track.naturalWidth = par->width * aspect;
            track.naturalHeight = par->height;
        }
        // The average rate is preferred and the stream's base rate stands in when there is no
        // average; 30000/1001 is stored as about 29.97.
        AVRational rate = st->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            track.nominalFrameRate = static_cast<float>(av_q2d(rate));
        if (par->bit_rate > 0)
            track.estimatedDataRate = par->bit_rate;
        track.codecFourCC = videoFourCC(par, isMov);
        track.colorPrimaries = colorPrimariesName(par->color_primaries);
        track.transferFunction = transferFunctionName(par->color_trc);
        track.ycbcrMatrix = ycbcrMatrixName(par->color_space);
        if (par->bits_per_coded_sample > 0)
            track.depth = par->bits_per_coded_sample;
        track.bitsPerComponent = bitsPerComponent(par);
        size_t size = 0;
        const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
        // The matrix is nine 32-bit integers, 36 bytes, so shorter side data is ignored rather
        // than read past its end. The bytes are copied out because the side data belongs to the
        // stream.
        if (matrix && size >= 9 * sizeof(int32_t)) {
            std::array<qint32, 9> values{};
            std::memcpy(values.data(), matrix, sizeof values);
            track.displayMatrix = values;
        }
    } else if (track.kind == TrackKind::Audio) {
        if (par->ch_layout.nb_channels > 0)
            track.audioChannels = par->ch_layout.nb_channels;
        if (par->sample_rate > 0)
            track.audioSampleRate = par->sample_rate;
        if (par->bit_rate > 0)
            track.estimatedDataRate = par->bit_rate;
        track.codecFourCC = par->codec_tag ? std::optional<quint32>(fromFfmpegTag(par->codec_tag)) : std::nullopt;
    } else if (track.kind == TrackKind::Data || track.kind == TrackKind::Other) {
        // For the QuickTime family this is the track's id in the movie box, not its position in
        // the stream list. timedMetadataGroups() needs it to find the track's key table.
        track.trackId = st->id;
        if (par->codec_tag)
            track.dataFourCC = fromFfmpegTag(par->codec_tag);
    }
    return track;
}

// The classic QuickTime / iTunes atoms behind the names libavformat gives them.
const QHash<QString, QString>& atomForKey()
{
    // Built at the first call and shared afterwards. Keys missing here are used unchanged by
    // collectItems(), which also handles "encoder" itself because its atom depends on the file's
    // brand.
    static const QHash<QString, QString> table{
        {QStringLiteral("make"), QStringLiteral("©mak")},
        {QStringLiteral("model"), QStringLiteral("©mod")},
        {QStringLiteral("date"), QStringLiteral("©day")},
        {QStringLiteral("location"), QStringLiteral("©xyz")},
        {QStringLiteral("title"), QStringLiteral("©nam")},
        {QStringLiteral("artist"), QStringLiteral("©ART")},
        {QStringLiteral("album"), QStringLiteral("©alb")},
        {QStringLiteral("comment"), QStringLiteral("©cmt")},
        {QStringLiteral("composer"), QStringLiteral("©wrt")},
        {QStringLiteral("genre"), QStringLiteral("©gen")},
        {QStringLiteral("description"), QStringLiteral("©des")},
        {QStringLiteral("copyright"), QStringLiteral("cprt")},
        {QStringLiteral("keywords"), QStringLiteral("©key")},
        {QStringLiteral("director"), QStringLiteral("©dir")},
        {QStringLiteral("producer"), QStringLiteral("©prd")},
    };
    return table;
}

// Keys libavformat makes up from boxes that are not metadata items.
bool isSynthesisedKey(const QString& key)
{
    return key == QLatin1String("major_brand") || key == QLatin1String("minor_version")
           || key == QLatin1String("compatible_brands") || key == QLatin1String("creation_time");
}

// Needs a leading letter and at least one dot-separated part, as in "com.apple.quicktime.make";
// plain names such as "title" fail. The pattern is not anchored at its end, so the separate test
// turns away keys with a space further on.
bool isReverseDnsKey(const QString& key)
{
    static thread_local const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z0-9_-]+)+"));
    return pattern.match(key).hasMatch() && !key.contains(QLatin1Char(' '));
}

// Tries the form with milliseconds first, then plain ISO. Text that neither parses gives no date,
// and the item still keeps its string.
std::optional<QDateTime> lenientDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// An absent brand gives an empty string, which majorBrand() reports as no value.
QString majorBrandOf(const AVFormatContext* fmt)
{
    const AVDictionaryEntry* entry = av_dict_get(fmt->metadata, "major_brand", nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

// Keeps the metadata format beside the item, so that metadata() can filter by it without parsing
// the identifier.
struct RawItem {
    MetadataFormat format;
    MetadataItem item;
};

} // namespace

struct MediaFile::Impl {
    // Declared before the format context and so destroyed after it: openFormat() is given this
    // object's address, and the context's reads answer to it.
    Deadline deadline;
    QString path;
    FormatContextPtr format;
    QList<MediaTrack> tracks;
    bool isMov = false;
    // Filled once by collectItems(), in the order of the container's dictionary; commonMetadata()
    // and metadata() are filters over this one list.
    QList<RawItem> items;

    explicit Impl(std::chrono::milliseconds budget)
        : deadline(budget)
    {
    }

    void collectItems();
    MediaTrack* trackWantingBitstreamColour(qint64 maxPixels);
    void readBitstreamColour(qint64 maxPixels);
};

// Sample descriptions without a 'colr' box leave the colour to the bitstream (the H.264 and
// HEVC VUI, AV1 and VP9 headers). Decoders that read the stream's parameter sets when they
// open (HEVC, AV1) tell it from there; for the others the first decoded frame does. Files
// that declare their colour in the container cost nothing.
MediaTrack* MediaFile::Impl::trackWantingBitstreamColour(qint64 maxPixels)
{
    // The result points into the track list, so callers can write the colour in place; it holds
    // only while the list is not changed.
    MediaTrack* video = nullptr;
    for (MediaTrack& track : tracks)
        if (track.kind == TrackKind::Video && !track.isAttachedPicture) {
            video = &track;
            break;
        }
    // A single named colour field is enough to count as declared, so a partly declared colour is
    // not completed from the bitstream.
    if (!video || video->colorPrimaries || video->transferFunction || video->ycbcrMatrix)
        return nullptr;
    const AVCodecParameters* par = format->streams[video->index]->codecpar;
    if (par->color_primaries != AVCOL_PRI_UNSPECIFIED || par->color_trc != AVCOL_TRC_UNSPECIFIED
        || par->color_space != AVCOL_SPC_UNSPECIFIED)
        return nullptr; // declared, only with values we do not name
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_MPEG2VIDEO:
        break;
    default:
        return nullptr;
    }
    // Widening before multiplying matters: 65536 by 65536 is 4294967296, which does not fit an
    // int.
    if (qint64(par->width) * qint64(par->height) > maxPixels)
        return nullptr;
    return video;
}

// Works on a decoder of its own, opened only for this. Failure at any step leaves the track's
// colour unset and does not stop the file from opening.
void MediaFile::Impl::readBitstreamColour(qint64 maxPixels)
{
    MediaTrack* video = trackWantingBitstreamColour(maxPixels);
    if (!video)
        return;
    AVFormatContext* fmt = format.get();
    AVStream* stream = fmt->streams[video->index];
    const AVCodecParameters* par = stream->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    CodecContextPtr codec = decoder ? allocateCodecContext(decoder) : nullptr;
    if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0)
        return;
    // One thread is enough for a single picture, and further frame threads would each hold frames
    // of their own.
    codec->thread_count = 1;
    codec->max_pixels = maxPixels;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return;
    // A decoder that knows its picture format after opening has read the parameter sets,
    // which is where the bitstream's colour is declared: no picture need be decoded (at 6K
    // one costs hundreds of megabytes of reference frames).
    if (codec->pix_fmt != AV_PIX_FMT_NONE) {
        // Returning here leaves the read position and the discard settings untouched, since no
        // packet has been read.
        video->colorPrimaries = colorPrimariesName(codec->color_primaries);
        video->transferFunction = transferFunctionName(codec->color_trc);
        video->ycbcrMatrix = ycbcrMatrixName(codec->colorspace);
        return;
    }

    // The demuxer skips the packets of all streams but this one while the first frame is sought.
    // The old settings are kept by stream index because the context is shared with later readers.
    QList<AVDiscard> saved;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        saved.append(fmt->streams[i]->discard);
        fmt->streams[i]->discard = fmt->streams[i] == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const FramePtr frame = decodeFirstFrame(fmt, stream, codec.get(), deadline);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = saved[int(i)];
    // Decoding consumed packets from the start of the file, so go back for the next reader. This
    // runs whether or not a frame was found, hence before the test below.
    av_seek_frame(fmt, stream->index, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
                  AVSEEK_FLAG_BACKWARD);
    if (!frame)
        return;
    video->colorPrimaries = colorPrimariesName(frame->color_primaries);
    video->transferFunction = transferFunctionName(frame->color_trc);
    video->ycbcrMatrix = ycbcrMatrixName(frame->colorspace);
}

// Does the same job with a decoder the caller already has, saving a second one. The largest
// possible limit switches off the pixel test in the track lookup.
void MediaFile::readBitstreamColour(FrameGrabber& grabber)
{
    // The grabber has refused frames above its own cap already.
    MediaTrack* video = d->trackWantingBitstreamColour(std::numeric_limits<qint64>::max());
    // The grabber decodes the first video track, the one the colour belongs to.
    if (!video || video->index != grabber.streamIndex())
        return;
    const auto colour = grabber.firstFrameColour();
    if (!colour)
        return;
    // The array holds primaries, transfer and matrix in that order, as plain integers with
    // FFmpeg's enum values.
    video->colorPrimaries = colorPrimariesName(static_cast<AVColorPrimaries>((*colour)[0]));
    video->transferFunction = transferFunctionName(static_cast<AVColorTransferCharacteristic>((*colour)[1]));
    video->ycbcrMatrix = ycbcrMatrixName(static_cast<AVColorSpace>((*colour)[2]));
}

// The file keeps ownership; the pointer is not to be freed by the caller and ends with the file.
AVFormatContext* MediaFile::formatContext() const { return d->format.get(); }

// Hands out the file's own deadline, not a copy, so a restart by the caller gives this file's
// reads a fresh budget.
Deadline& MediaFile::readDeadline() const { return d->deadline; }

const QString& MediaFile::path() const { return d->path; }

void MediaFile::Impl::collectItems()
{
    // The entries are gathered first because the language test below has to search all the keys,
    // including those that come later.
    QList<QPair<QString, QString>> entries;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with the ignore-suffix flag matches each entry, and passing the previous entry
    // continues from there.
    while ((entry = av_dict_get(format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        entries.append({QString::fromUtf8(entry->key), QString::fromUtf8(entry->value)});

    // libavformat repeats a language-tagged atom as "key-eng" beside "key"; one item, not two.
    static thread_local const QRegularExpression languageVariant(QStringLiteral("^(.+)-([a-z]{3})$"));
    auto hasKey = [&](const QString& key) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    };
    // Brands are four characters padded with spaces, so the two trailing ones are part of the
    // comparison.
    const bool isQuickTimeBrand = majorBrandOf(format.get()) == QLatin1String("qt  ");

    for (const auto& [key, value] : entries) {
        if (isSynthesisedKey(key))
            continue;
        // "title-eng" is dropped only when "title" is present too; on its own it stays, as it is
        // then the sole copy of the value.
        if (const auto match = languageVariant.match(key); match.hasMatch() && hasKey(match.captured(1)))
            continue;

        RawItem raw;
        raw.item.stringValue = value;
        // Set only for the few keys with a common meaning; items without it are left out of
        // commonMetadata() but stay reachable through metadata().
        std::optional<QString> common;
        bool isDate = false;
        if (isReverseDnsKey(key)) {
            raw.format = MetadataFormat::QuickTimeMetadata;
            raw.item.identifier = QStringLiteral("mdta/") + key;
            if (key == QLatin1String("com.apple.quicktime.make"))
                common = QString::fromLatin1(commonKey::make);
            else if (key == QLatin1String("com.apple.quicktime.model"))
                common = QString::fromLatin1(commonKey::model);
            else if (key == QLatin1String("com.apple.quicktime.creationdate"))
                common = QString::fromLatin1(commonKey::creationDate);
            else if (key == QLatin1String("com.apple.quicktime.software"))
                common = QString::fromLatin1(commonKey::software);
            else if (key == QLatin1String("com.apple.quicktime.location.ISO6709"))
                common = QString::fromLatin1(commonKey::location);
            isDate = key == QLatin1String("com.apple.quicktime.creationdate");
        } else {
            // A key without a known atom stands for itself, so no entry is lost for lack of a
            // mapping.
            const QString atom = atomForKey().value(key, key);
            if (key == QLatin1String("make"))
                common = QString::fromLatin1(commonKey::make);
            else if (key == QLatin1String("model"))
                common = QString::fromLatin1(commonKey::model);
            else if (key == QLatin1String("date"))
                common = QString::fromLatin1(commonKey::creationDate);
            else if (key == QLatin1String("encoder"))
                common = QString::fromLatin1(commonKey::software);
            else if (key == QLatin1String("location"))
                common = QString::fromLatin1(commonKey::location);
            isDate = key == QLatin1String("date");
            // The same plain key gets a different identifier by file type: "title" becomes
            // "udta/©nam" in a QuickTime file or a container outside that family, and "itsk/©nam"
            // in an MPEG-4 file.
            if (!isMov || isQuickTimeBrand) {
                raw.format = MetadataFormat::QuickTimeUserData;
                raw.item.identifier = QStringLiteral("udta/") + (key == QLatin1String("encoder") ? QStringLiteral("©swr") : atom);
            } else if (key == QLatin1String("location")) {
                // MPEG-4 files carry a location in the 3GPP 'loci' box.
                raw.format = MetadataFormat::ISOUserData;
                raw.item.identifier = QStringLiteral("uiso/loci");
            } else {
                raw.format = MetadataFormat::iTunesMetadata;
                raw.item.identifier = QStringLiteral("itsk/") + (key == QLatin1String("encoder") ? QStringLiteral("©too") : atom);
            }
        }
        raw.item.commonKey = common;
        if (isDate)
            raw.item.dateValue = lenientDate(value);
        items.append(raw);
    }
}

MediaFile::MediaFile() = default;
// Defined here, where Impl is a complete type, as destroying it requires.
MediaFile::~MediaFile() = default;

// The order matters: tracks are described after the stream info is read, the colour is written
// into those tracks, and the items depend on isMov. The file owns each part as it is made, so an
// exception on the way releases them.
std::unique_ptr<MediaFile> MediaFile::open(const QString& path, const MediaFileOptions& options)
{
    std::unique_ptr<MediaFile> file(new MediaFile);
    file->d = std::make_unique<Impl>(options.deadline);
    Impl& d = *file->d;
    d.path = path;
    d.format = openFormat(path, &d.deadline);
    AVFormatContext* fmt = d.format.get();
    // libavformat names this demuxer with a comma-separated list covering mov, mp4 and relatives,
    // so the test is for a part of the name.
    d.isMov = fmt->iformat && QByteArray(fmt->iformat->name).contains("mov");

    readStreamInfo(fmt, d.deadline, path);

    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        d.tracks.append(describeStream(fmt->streams[i], d.isMov));
    if (options.readBitstreamColour)
        d.readBitstreamColour(options.maxPixels);
    d.collectItems();
    return file;
}

// The container's duration is in microseconds, so 12345000 gives 12.345. Without one, the longest
// stream duration is used, and there is no value when no stream states one either.
std::optional<double> MediaFile::durationSeconds() const
{
    const AVFormatContext* fmt = d->format.get();
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration >= 0)
        return fmt->duration / double(AV_TIME_BASE);
    std::optional<double> longest;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->duration == AV_NOPTS_VALUE || st->duration < 0)
            continue;
        // Stream durations count ticks of the stream's own time base: 90000 ticks of 1/30000 are 3
        // seconds. The finite test drops results from a time base with a zero denominator.
        const double seconds = st->duration * av_q2d(st->time_base);
        if (std::isfinite(seconds) && (!longest || seconds > *longest))
            longest = seconds;
    }
    return longest;
}

const QList<MediaTrack>& MediaFile::tracks() const { return d->tracks; }

// The pointer refers to the file's own list and must not outlive the file; null means there is no
// such track.
const MediaTrack* MediaFile::firstTrack(TrackKind kind) const
{
    for (const MediaTrack& track : d->tracks)
        if (track.kind == kind && !track.isAttachedPicture)
            return &track;
    return nullptr;
}

std::optional<QString> MediaFile::majorBrand() const
{
    const QString brand = majorBrandOf(d->format.get());
    if (brand.isEmpty())
        return std::nullopt;
    return brand;
}

QList<MetadataItem> MediaFile::commonMetadata() const
{
    QList<MetadataItem> result;
    for (const RawItem& raw : d->items)
        if (raw.item.commonKey)
            result.append(raw.item);
    return result;
}

QList<MetadataItem> MediaFile::metadata(MetadataFormat format) const
{
    QList<MetadataItem> result;
    for (const RawItem& raw : d->items)
        if (raw.format == format)
            result.append(raw.item);
    return result;
}

// Each packet of the track gives one group, up to maxGroups. Tracks of another kind, a missing key
// table or an index outside this file give an empty list before any packet is read.
QList<QList<MetadataItem>> MediaFile::timedMetadataGroups(const MediaTrack& track, int maxGroups)
{
    // libavformat demuxes 'mebx' tracks as data streams but skips the key table of their
    // sample description; that table is read from the movie box directly.
    constexpr quint32 mebx = 0x6D656278;
    if (!d->isMov || track.dataFourCC != mebx || !track.trackId || maxGroups <= 0)
        return {};
    AVFormatContext* fmt = d->format.get();
    if (track.index < 0 || unsigned(track.index) >= fmt->nb_streams)
        return {};
    const auto keys = readTimedMetadataKeys(d->path, quint32(*track.trackId));
    if (!keys || keys->isEmpty())
        return {};

    AVStream* stream = fmt->streams[track.index];
    QList<AVDiscard> saved;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        saved.append(fmt->streams[i]->discard);
        fmt->streams[i]->discard = fmt->streams[i] == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    // The budget may have run out while the file sat idle, so it starts afresh before the seek.
    d->deadline.restart();
    const qint64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Starting with its own seek makes the result independent of where earlier reads stopped. Any
    // sample will do as a starting point, not just one marked as a key frame.
    av_seek_frame(fmt, stream->index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);

    QList<QList<MetadataItem>> groups;
    PacketPtr packet(av_packet_alloc());
    // Other streams' packets are discarded by the demuxer, so the loop ends soon after
    // the track's first samples; the cap guards against files that never do.
    for (int reads = 0; packet && groups.size() < maxGroups && reads < 100'000; ++reads) {
        // The budget limits each read, not the whole loop; the loop's length is limited by the
        // group and read counts.
        d->deadline.restart();
        // End of file and read errors both end the loop, and the groups found so far are still
        // returned.
        if (av_read_frame(fmt, packet.get()) < 0)
            break;
        // The byte array copies the packet's data, so the packet can be released straight
        // afterwards.
        if (packet->stream_index == stream->index)
            groups.append(decodeTimedMetadataSample(
                QByteArray(reinterpret_cast<const char*>(packet->data), packet->size), *keys));
        // The packet is reused for the next read, so its buffer has to be released each time
        // round, also when it belonged to another stream.
        av_packet_unref(packet.get());
    }
    // Without this the other streams would stay discarded, and a later reader of the shared
    // context would get no packets from them.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = saved[int(i)];
    return groups;
}

} // namespace vt::media

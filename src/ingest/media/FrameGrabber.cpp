#include "ingest/media/FrameGrabber.h"

#include "ingest/media/FfmpegSupport.h"
#include "ingest/media/FrameBufferPool.h"
#include "ingest/media/MediaError.h"
#include "ingest/media/MediaFile.h"
#include "ingest/media/MediaTrack.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace vt::media {

using namespace detail;

namespace {

QString tr(const char* text) { return QCoreApplication::translate("vt::media::FrameGrabber", text); }

// The deprecated full-range "J" formats become their plain twins with a full-range flag.
AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    default: return format;
    }
}

} // namespace

struct FrameGrabber::Impl {
    FrameGrabberOptions options;
    Deadline ownDeadline;
    // A borrowed file's reads answer to the deadline it was opened with (FFmpeg's file
    // protocol keeps the callback it was opened with), so the grabber restarts that one.
    Deadline& deadline;
    FormatContextPtr ownFormat;        ///< the file this grabber opened itself
    AVFormatContext* format = nullptr; ///< its own file or a borrowed one
    // What a borrowed file had before the grabber took it over, given back at the end.
    void* borrowedOpaque = nullptr;
    QList<AVDiscard> borrowedDiscard;
    const AVCodec* decoder = nullptr;
    int threadCount = 1;
    int threadType = 0;    ///< FFmpeg's thread types the decoder may use; 0 leaves its default
    CodecContextPtr codec; ///< made when the decoder opens
    bool opened = false;   ///< the decoder is open
    bool pooled = false;   ///< the decoder's frames come from options.framePool
    AVStream* stream = nullptr;
    QString path;
    // The decoder's position is kept between grabs: a later time whose key frame lies at or
    // before that position is reached by decoding on, not by seeking back and decoding the
    // same stretch again (contact sheets ask for nine times in order).
    bool continuable = false;
    qint64 lastPts = AV_NOPTS_VALUE; ///< start of the last frame the decoder gave
    FramePtr heldBack;               ///< a frame received past the previous time, not used yet
    qint64 pictures = 0;             ///< pictures the decoder gave, all grabs together

    explicit Impl(const FrameGrabberOptions& o, Deadline* shared = nullptr)
        : options(o)
        , ownDeadline(o.deadline)
        , deadline(shared ? *shared : ownDeadline)
    {
    }
    ~Impl();

    /// Finds the video stream and prepares its decoder, which is not opened yet.
    void prepareDecoder();
    /// Opens the decoder prepared before, once; throws MediaError when it cannot be opened.
    void openDecoder();
    FramePtr decodeAt(double seconds, double toleranceSeconds);
    /// One way through decodeAt(): the frame found, none when nothing decoded. A `tolerant`
    /// grab may decode on from the previous one. With
    /// `skipEarly`, frames no other frame refers to are not decoded while they start before
    /// the acceptable window; `skipped` tells whether any packet was sent so.
    FramePtr decodePass(qint64 target, qint64 acceptable, bool tolerant, bool skipEarly, bool& skipped);
    /// The key frame starting latest within [acceptable, target], decoded on its own; none
    /// when the index knows of no key frame there or it decodes to a frame outside.
    FramePtr keyFrameWithin(qint64 target, qint64 acceptable);
    /// The key frame of `key`, an index entry, decoded on its own; none when it gives none.
    FramePtr keyFrame(const AVIndexEntry* key);
    const AVIndexEntry* keyEntryWithin(qint64 target, qint64 acceptable) const;
    /// How far the index's decoding times run ahead of the frames' own times.
    qint64 decodeLead() const;
    /// The stream times of a grab: the target and the earliest acceptable frame start.
    std::pair<qint64, qint64> window(double seconds, double toleranceSeconds) const;
    /// Reads on to the stream's next key packet and decodes it alone; none when no key
    /// packet comes within `maxReads` packets or it gives no frame. Leaves the decoder
    /// flushed, holding no picture.
    FramePtr decodeNextKeyFrame(int maxReads);
    FramePtr firstFrame();
    /// Reads the grabbed stream's next packet into `packet`; false at the end of the file (or
    /// an unreadable rest). Throws MediaError when the file does not answer in time.
    bool readPacket(AVPacket* packet);
    /// What became of a packet sent to the decoder.
    enum class Sent {
        taken,   ///< decoded, or refused as damaged
        dropped, ///< the decoder had no room for it
        failed,  ///< the decoder cannot go on
    };
    /// Sends `packet` to the decoder and lets go of it. Frames no other frame refers to are
    /// not decoded when they start before `skipBefore`; `skipped` tells whether any was so.
    Sent sendPacket(AVPacket* packet, qint64 skipBefore, bool& skipped);
    QImage convert(const AVFrame* frame, QSize fitWithin) const;
    /// frameAt()'s picture: converted, fitted and turned.
    QImage image(const AVFrame* frame, QSize fitWithin) const;

    /// One request of a batch, while its group of pictures is decoded.
    struct Wanted {
        qsizetype index = 0; ///< into the requests
        qint64 target = 0;
        qint64 acceptable = 0;
        bool wide = false;    ///< the window spans two frames or more
        bool settled = false; ///< served, or left to a grab of its own
        bool alone = false;   ///< to be grabbed on its own afterwards
    };
    /// Serves `wanted` (sorted by target, all of one group of pictures) by one decode forward
    /// from the group's key frame, each request getting the frame decodeAt() would choose;
    /// `deliver` takes each as it is found. No frame is held beside the decoder's: requests
    /// whose answer would be a frame already let go (a window the frames jump over, one past
    /// the last frame) are marked `alone`, as are those this cannot settle as decodeAt() would.
    void decodeGroup(std::vector<Wanted*>& wanted, const std::function<void(Wanted&, const AVFrame*)>& deliver);
};

FrameGrabber::FrameGrabber(const QString& path, const FrameGrabberOptions& options)
    : d(std::make_unique<Impl>(options))
{
    d->path = path;
    d->ownFormat = openFormat(path, &d->deadline);
    d->format = d->ownFormat.get();
    readStreamInfo(d->format, d->deadline, path);
    d->prepareDecoder();
    if (!options.openDecoderLater)
        d->openDecoder();
}

FrameGrabber::FrameGrabber(MediaFile& file, const FrameGrabberOptions& options)
    : d(std::make_unique<Impl>(options, &file.readDeadline()))
{
    d->path = file.path();
    d->format = file.formatContext();
    // The file's reads answer to this grabber's deadline until it is given back.
    d->borrowedOpaque = d->format->interrupt_callback.opaque;
    d->format->interrupt_callback.opaque = &d->deadline;
    for (unsigned i = 0; i < d->format->nb_streams; ++i)
        d->borrowedDiscard.append(d->format->streams[i]->discard);
    d->prepareDecoder();
    if (!options.openDecoderLater)
        d->openDecoder();
}

FrameGrabber::Impl::~Impl()
{
    // The decoder's frames go back to the pool while it still counts the decoder as a
    // user; once it is detached it keeps no more of them than it keeps for the next one.
    heldBack.reset();
    codec.reset();
    if (pooled)
        options.framePool->detach();
    if (ownFormat || !format)
        return;
    format->interrupt_callback.opaque = borrowedOpaque;
    for (unsigned i = 0; i < format->nb_streams && int(i) < borrowedDiscard.size(); ++i)
        format->streams[i]->discard = borrowedDiscard[int(i)];
}

void FrameGrabber::Impl::prepareDecoder()
{
    AVFormatContext* fmt = format;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream = st;
            break;
        }
    }
    if (!stream)
        throw MediaError(tr("%1 has no video track.").arg(path));
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i] != stream)
            fmt->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters* par = stream->codecpar;
    if (qint64(par->width) * qint64(par->height) > options.maxPixels)
        throw MediaError(tr("%1 has frames of %2 by %3 pixels, more than this application decodes.")
                             .arg(path)
                             .arg(par->width)
                             .arg(par->height));

    decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder)
        throw MediaError(tr("%1 uses a video codec that cannot be decoded (%2).")
                             .arg(path, QString::fromUtf8(avcodec_get_name(par->codec_id))));
    // Ingest decodes several clips at once: a few threads per decoder keep the cores busy,
    // where one per core each held a frame pool of its own (twice the peak memory, no faster).
    threadCount = std::max(1, options.decoderThreads);
    if (options.pixelsPerThread > 0) {
        const qint64 pixels = std::max<qint64>(1, qint64(par->width) * par->height);
        const qint64 wanted = (pixels + options.pixelsPerThread - 1) / options.pixelsPerThread;
        threadCount = int(std::clamp<qint64>(wanted, 1, threadCount));
        threadType = FF_THREAD_SLICE;
    }
}

void FrameGrabber::Impl::openDecoder()
{
    if (opened)
        return;
    // The context alone is most of a megabyte for some decoders (HEVC): it is made here,
    // not while the grabber waits.
    if (!codec) {
        codec = allocateCodecContext(decoder);
        if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
            throw MediaError(tr("%1 could not be prepared for decoding.").arg(path));
        codec->thread_count = threadCount;
        if (threadType != 0)
            codec->thread_type = threadType;
        codec->pkt_timebase = stream->time_base;
        // The decoder refuses bigger frames itself, also when a stream changes size mid-way.
        codec->max_pixels = options.maxPixels;
    }
    if (options.framePool && !pooled) {
        options.framePool->attach(codec.get());
        pooled = true;
    }
    if (const int status = avcodec_open2(codec.get(), decoder, nullptr); status < 0)
        throw MediaError(tr("%1 could not be prepared for decoding (%2).").arg(path, ffmpegErrorText(status)));
    opened = true;
}

void FrameGrabber::openDecoder()
{
    d->openDecoder();
}

FrameGrabber::~FrameGrabber() = default;

int FrameGrabber::decoderThreads() const
{
    return d->opened ? d->codec->thread_count : d->threadCount;
}

void FrameGrabber::restartDeadline()
{
    d->deadline.restart();
}

std::optional<double> FrameGrabber::durationSeconds() const
{
    const AVFormatContext* fmt = d->format;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration >= 0)
        return fmt->duration / double(AV_TIME_BASE);
    if (d->stream->duration != AV_NOPTS_VALUE && d->stream->duration >= 0)
        return d->stream->duration * av_q2d(d->stream->time_base);
    return std::nullopt;
}

QSize FrameGrabber::displaySize() const
{
    const AVCodecParameters* par = d->stream->codecpar;
    AVRational sar = d->stream->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0)
        sar = par->sample_aspect_ratio;
    const double aspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
    const int width = std::max(1, int(std::lround(par->width * aspect)));
    return QSize(width, par->height);
}

std::pair<qint64, qint64> FrameGrabber::Impl::window(double seconds, double toleranceSeconds) const
{
    const AVRational base = stream->time_base;
    const qint64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    const qint64 target = start + qint64(clamped / av_q2d(base));
    // The earliest frame start that is close enough; the target itself without a tolerance.
    const double tolerance = std::isfinite(toleranceSeconds) ? std::max(0.0, toleranceSeconds) : 0.0;
    const qint64 acceptable = target - qint64(std::min(tolerance, clamped) / av_q2d(base));
    return {target, acceptable};
}

bool FrameGrabber::hasKeyFrameWithin(double seconds, double toleranceSeconds) const
{
    const auto [target, acceptable] = d->window(seconds, toleranceSeconds);
    return d->keyEntryWithin(target, acceptable) != nullptr;
}

qint64 FrameGrabber::frameMemory(bool keyFramesOnly) const
{
    const AVCodecParameters* par = d->stream->codecpar;
    int width = FFALIGN(std::max(1, par->width), 64);
    int height = FFALIGN(std::max(1, par->height), 64);
    const auto format = static_cast<AVPixelFormat>(par->format);
    qint64 frame = format != AV_PIX_FMT_NONE ? av_image_get_buffer_size(format, width, height, 64) : -1;
    if (frame <= 0)
        frame = qint64(width) * height * 3; // 4:4:4 at 8 bits, or 4:2:0 at 16
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    // Long-GOP decoders keep motion and filter tables beside each picture: a quarter more.
    if (!intraOnly)
        frame += frame / 4;
    // Before it opens, the decoder is reckoned with the frame threads FFmpeg will give it.
    const bool frameThreaded = d->opened ? (d->codec->active_thread_type & FF_THREAD_FRAME) != 0
                                         : d->threadCount > 1 && (d->threadType == 0 || (d->threadType & FF_THREAD_FRAME))
                                               && (d->decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS);
    const int frameThreads = frameThreaded ? std::max(1, decoderThreads()) : 0;
    int pictures = 1 + frameThreads;
    if (!intraOnly && !keyFramesOnly)
        pictures += forwardPictures;
    return frame * pictures;
}

FramePtr FrameGrabber::Impl::decodeAt(double seconds, double toleranceSeconds)
{
    const AVRational base = stream->time_base;
    const auto [target, acceptable] = window(seconds, toleranceSeconds);
    const double tolerance = std::isfinite(toleranceSeconds) ? std::max(0.0, toleranceSeconds) : 0.0;

    if (options.keyFramesWithinTolerance && tolerance > 0.0) {
        if (FramePtr key = keyFrameWithin(target, acceptable))
            return key;
    }

    // Most of what a grab decodes lies before its window and is thrown away; frames that no
    // other frame refers to (the B-frames of most long-GOP material) need not be decoded
    // there at all. The answer is the same when it lies in the window. Outside it (a gap in
    // the frames wider than the window, the clip's end) the answer may have been one of the
    // skipped frames, so the grab is done again with every frame. Windows of a frame or
    // two would need that often: they decode everything from the start.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    const bool wideWindow = rate.num > 0 && rate.den > 0 && (target - acceptable) * av_q2d(base) >= 2.0 / av_q2d(rate);
    bool skipped = false;
    FramePtr best = decodePass(target, acceptable, tolerance > 0.0, wideWindow, skipped);
    const auto inWindow = [&](const AVFrame* frame) {
        const qint64 pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : target;
        return pts >= acceptable && pts <= target;
    };
    if (skipped && (!best || !inWindow(best.get()))) {
        continuable = false;
        heldBack.reset();
        best = decodePass(target, acceptable, tolerance > 0.0, false, skipped);
    }
    if (!best)
        throw MediaError(tr("No frame of %1 could be decoded.").arg(path));
    return best;
}

qint64 FrameGrabber::Impl::decodeLead() const
{
    const qint64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
    return first ? std::max<qint64>(0, start - first->timestamp) : 0;
}

const AVIndexEntry* FrameGrabber::Impl::keyEntryWithin(qint64 target, qint64 acceptable) const
{
    // Indexes of reordered streams hold decoding times, which run ahead of the frames' own
    // by the reorder delay: the first key frame's lies that far before the stream's start.
    const qint64 lead = decodeLead();
    const int entry = av_index_search_timestamp(stream, target - lead, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(stream, entry) : nullptr;
    if (!key)
        return nullptr;
    // Leading frames of an open GOP may start before their key frame; a frame's worth of
    // slack per reordered frame, and the decoded frame's own time settles it.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    qint64 slack = 0;
    if (rate.num > 0 && rate.den > 0)
        slack = av_rescale_q(stream->codecpar->video_delay + 1, av_inv_q(rate), stream->time_base);
    return key->timestamp + lead >= acceptable - slack ? key : nullptr;
}

FramePtr FrameGrabber::Impl::keyFrameWithin(qint64 target, qint64 acceptable)
{
    const AVIndexEntry* key = keyEntryWithin(target, acceptable);
    if (!key)
        return {};
    FramePtr frame = keyFrame(key);
    if (!frame)
        return {};
    const qint64 pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || pts < acceptable || pts > target)
        return {};
    return frame;
}

FramePtr FrameGrabber::Impl::keyFrame(const AVIndexEntry* key)
{
    continuable = false;
    heldBack.reset();
    lastPts = AV_NOPTS_VALUE;
    deadline.restart();
    // Demuxers that know the frames' own times (QuickTime) seek by those.
    if (av_seek_frame(format, stream->index, key->timestamp + decodeLead(), AVSEEK_FLAG_BACKWARD) < 0)
        return {};
    return decodeNextKeyFrame(64);
}

FramePtr FrameGrabber::Impl::decodeNextKeyFrame(int maxReads)
{
    avcodec_flush_buffers(codec.get());
    codec->skip_frame = AVDISCARD_DEFAULT;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        throw MediaError(tr("Out of memory while decoding %1.").arg(path));
    for (int read = 0; read < maxReads; ++read) {
        if (!readPacket(packet.get()))
            return {};
        if (!(packet->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(packet.get());
            continue;
        }
        // The key packet alone, then the end of the stream: the decoder gives the picture
        // at once instead of holding it back for frames that would follow.
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        FramePtr result;
        if (sent >= 0) {
            avcodec_send_packet(codec.get(), nullptr);
            while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
                ++pictures;
                if (!result) {
                    result.reset(av_frame_alloc());
                    if (result)
                        av_frame_move_ref(result.get(), frame.get());
                }
                av_frame_unref(frame.get());
            }
        }
        avcodec_flush_buffers(codec.get());
        return result;
    }
    return {};
}

FramePtr FrameGrabber::Impl::decodePass(qint64 target, qint64 acceptable, bool tolerant, bool skipEarly, bool& skipped)
{
    AVFormatContext* fmt = format;
    const AVRational base = stream->time_base;
    const qint64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    skipped = false;

    // Decoding on is only sound when a frame near (not exactly at) the time will do.
    bool resume = false;
    if (continuable && tolerant && lastPts != AV_NOPTS_VALUE && lastPts < acceptable) {
        const int entry = av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(stream, entry) : nullptr;
        resume = key && key->timestamp <= lastPts;
    }
    continuable = false;
    deadline.restart();

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr best;
    if (!packet || !frame)
        throw MediaError(tr("Out of memory while decoding %1.").arg(path));

    // After a seek, frames before the first key frame are decoded from references the decoder
    // never saw: they are skipped. A seek that lands behind the key frame the target needs
    // (MPEG program streams seek by timestamps, not key frames) is retried further back.
    bool needKey = false;
    bool keyTooLate = false;
    // Weighs one decoded frame; true when the wanted frame is settled.
    auto consider = [&](AVFrame* decoded) {
        const qint64 pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : target;
        if (needKey) {
            if (!decoded->key_frame)
                return false;
            needKey = false;
            if (pts > target) {
                keyTooLate = true;
                return true;
            }
        }
        lastPts = pts;
        if (pts > target && best) {
            heldBack.reset(av_frame_clone(decoded));
            return true;
        }
        // A pass that skips frames is done again in full when it misses the window, so it
        // keeps no frame from before the window: one held beside the decoder's references
        // is a picture more at the peak (some 60 MB at 6K).
        if (skipEarly && pts < acceptable) {
            skipped = true;
            return false;
        }
        best.reset(av_frame_clone(decoded));
        return pts >= acceptable;
    };
    // Takes every frame the decoder has ready; true when the wanted frame is settled.
    auto drain = [&]() {
        while (true) {
            const int status = avcodec_receive_frame(codec.get(), frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return false;
            if (status < 0)
                return false; // a damaged frame: keep going with the next one
            ++pictures;
            const bool settled = consider(frame.get());
            av_frame_unref(frame.get());
            if (settled)
                return true;
        }
    };

    if (resume) {
        if (FramePtr earlier = std::move(heldBack); earlier && consider(earlier.get())) {
            continuable = true;
            return best;
        }
        if (drain()) {
            continuable = true;
            return best;
        }
    }

    // Decoding from the start. Program and transport streams seek by the time stamps of
    // packets, and the first of those may follow the key frame: they go back to their first byte.
    auto seekToStart = [&] {
        const int flags = fmt->iformat->flags;
        if ((flags & AVFMT_TS_DISCONT) && !(flags & AVFMT_NO_BYTE_SEEK) && av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0)
            return;
        av_seek_frame(fmt, stream->index, start, AVSEEK_FLAG_BACKWARD);
    };
    // Seconds before the target that a seek goes back: 0 first, then further each time the
    // key frame found lies past the target, until the stream's start.
    double backoff = 0.0;
    bool first = true;
    while (true) {
        if (!resume || !first) {
            heldBack.reset();
            best.reset();
            qint64 seekTo = target - qint64(backoff / av_q2d(base));
            if (seekTo <= start || av_seek_frame(fmt, stream->index, seekTo, AVSEEK_FLAG_BACKWARD) < 0) {
                seekTo = start;
                seekToStart();
            }
            avcodec_flush_buffers(codec.get());
            needKey = seekTo > start;
            keyTooLate = false;
        }
        first = false;

        // Long-GOP files cost up to one GOP of decoding; the cap only guards against files
        // whose timestamps never reach the target.
        constexpr int maxPackets = 10'000;
        bool packetLost = false;
        bool settled = false;
        for (int read = 0; read < maxPackets && !settled; ++read) {
            if (!readPacket(packet.get()))
                break; // flushed below
            const Sent sent = sendPacket(packet.get(), skipEarly ? acceptable : std::numeric_limits<qint64>::min(), skipped);
            if (sent == Sent::failed)
                break;
            packetLost = packetLost || sent == Sent::dropped;
            settled = drain();
        }
        if (settled && !keyTooLate) {
            // A decoder that dropped a packet cannot be decoded on from here.
            continuable = !packetLost;
            return best;
        }
        if (!settled) {
            avcodec_send_packet(codec.get(), nullptr);
            drain();
        }
        if (!needKey && !keyTooLate)
            break; // decoded from a key frame to the end
        backoff = backoff == 0.0 ? 1.0 : backoff * 4.0;
    }
    return best;
}

bool FrameGrabber::Impl::readPacket(AVPacket* packet)
{
    while (true) {
        deadline.restart();
        if (av_read_frame(format, packet) < 0) {
            if (deadline.expired())
                throw MediaError(tr("%1 did not answer in time.").arg(path));
            return false;
        }
        if (packet->stream_index == stream->index)
            return true;
        av_packet_unref(packet);
    }
}

FrameGrabber::Impl::Sent FrameGrabber::Impl::sendPacket(AVPacket* packet, qint64 skipBefore, bool& skipped)
{
    const bool early = packet->pts != AV_NOPTS_VALUE && packet->pts < skipBefore;
    codec->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    skipped = skipped || early;
    const int sent = avcodec_send_packet(codec.get(), packet);
    av_packet_unref(packet);
    if (sent == AVERROR(EAGAIN))
        return Sent::dropped;
    if (sent < 0 && sent != AVERROR_INVALIDDATA)
        return Sent::failed;
    return Sent::taken;
}

FramePtr FrameGrabber::Impl::firstFrame()
{
    // The first frame the decoder gives from the file's start, whatever its time.
    continuable = false;
    deadline.restart();
    heldBack.reset();
    av_seek_frame(format, stream->index, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
                  AVSEEK_FLAG_BACKWARD);
    // Its first key frame decoded alone holds one picture; decoding on until a reordering
    // decoder lets the first frame out would hold several.
    if (FramePtr key = decodeNextKeyFrame(64))
        return key;
    av_seek_frame(format, stream->index, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
                  AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec.get());
    codec->skip_frame = AVDISCARD_DEFAULT;
    FramePtr frame = decodeFirstFrame(format, stream, codec.get(), deadline);
    // The next grab seeks and starts the decoder afresh.
    avcodec_flush_buffers(codec.get());
    return frame;
}

std::optional<std::array<int, 3>> FrameGrabber::firstFrameColour()
{
    // A decoder that knows its picture format once opened has read the parameter sets
    // (HEVC, AV1), which is where the bitstream declares its colour: no picture is decoded
    // for it (at 6K one costs as much as decoding a frame of the previews again).
    try {
        d->openDecoder();
    } catch (const MediaError&) {
        return std::nullopt;
    }
    const AVCodecContext* codec = d->codec.get();
    if (codec->pix_fmt != AV_PIX_FMT_NONE)
        return std::array<int, 3>{int(codec->color_primaries), int(codec->color_trc), int(codec->colorspace)};
    const FramePtr frame = d->firstFrame();
    if (!frame)
        return std::nullopt;
    return std::array<int, 3>{int(frame->color_primaries), int(frame->color_trc), int(frame->colorspace)};
}

int FrameGrabber::streamIndex() const { return d->stream->index; }

QImage FrameGrabber::Impl::convert(const AVFrame* frame, QSize fitWithin) const
{
    if (frame->width <= 0 || frame->height <= 0 || qint64(frame->width) * frame->height > options.maxPixels)
        throw MediaError(tr("%1 has frames of %2 by %3 pixels, more than this application decodes.")
                             .arg(path)
                             .arg(frame->width)
                             .arg(frame->height));
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0)
        sar = stream->sample_aspect_ratio;
    const double aspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
    double width = frame->width * aspect;
    double height = frame->height;
    if (fitWithin.isValid() && !fitWithin.isEmpty()) {
        const double scale = std::min({fitWithin.width() / width, fitWithin.height() / height, 1.0});
        width *= scale;
        height *= scale;
    }
    const int outWidth = std::max(1, int(std::lround(width)));
    const int outHeight = std::max(1, int(std::lround(height)));
    if (qint64(outWidth) * outHeight > options.maxPixels)
        throw MediaError(tr("%1 has frames of %2 by %3 pixels, more than this application decodes.")
                             .arg(path)
                             .arg(outWidth)
                             .arg(outHeight));

    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = plainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
    SwsContextPtr sws(sws_getContext(frame->width, frame->height, source, outWidth, outHeight, AV_PIX_FMT_RGB32,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!sws)
        throw MediaError(tr("Frames of %1 cannot be converted to RGB.").arg(path));
    const AVColorSpace space = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : codec->colorspace;
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(swsColorMatrix(space, frame->height)), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    QImage image(outWidth, outHeight, QImage::Format_RGB32);
    if (image.isNull())
        throw MediaError(tr("Out of memory while decoding %1.").arg(path));
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

qint64 FrameGrabber::rotationDegrees() const
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(d->stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return 0;
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    return displayRotationDegrees(matrix[0] / 65536.0, matrix[1] / 65536.0);
}

QImage FrameGrabber::Impl::image(const AVFrame* frame, QSize fitWithin) const
{
    qint64 rotation = 0;
    if (options.applyRotation) {
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (data && size >= 9 * sizeof(int32_t)) {
            int32_t matrix[9];
            std::memcpy(matrix, data, sizeof matrix);
            rotation = displayRotationDegrees(matrix[0] / 65536.0, matrix[1] / 65536.0);
        }
    }
    // Fit the turned picture: a portrait frame is fitted by its upright size.
    const bool quarterTurn = rotation == 90 || rotation == 270;
    QImage picture = convert(frame, quarterTurn ? fitWithin.transposed() : fitWithin);
    if (rotation != 0)
        picture = picture.transformed(QTransform().rotate(double(rotation)));
    return picture;
}

QImage FrameGrabber::frameAt(double seconds, QSize fitWithin, double toleranceSeconds)
{
    d->openDecoder();
    FramePtr frame = d->decodeAt(seconds, toleranceSeconds);
    return d->image(frame.get(), fitWithin);
}

qint64 FrameGrabber::picturesDecoded() const
{
    return d->pictures;
}

void FrameGrabber::Impl::decodeGroup(std::vector<Wanted*>& wanted, const std::function<void(Wanted&, const AVFrame*)>& deliver)
{
    AVFormatContext* fmt = format;
    const qint64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    continuable = false;
    heldBack.reset();
    lastPts = AV_NOPTS_VALUE;

    // Seeks as decodePass() does for the earliest request: every request of the group
    // finds the same key frame.
    const qint64 first = wanted.front()->target;
    bool needKey = false;
    if (first <= start || av_seek_frame(fmt, stream->index, first, AVSEEK_FLAG_BACKWARD) < 0) {
        const int flags = fmt->iformat->flags;
        if (!((flags & AVFMT_TS_DISCONT) && !(flags & AVFMT_NO_BYTE_SEEK) && av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0))
            av_seek_frame(fmt, stream->index, start, AVSEEK_FLAG_BACKWARD);
    } else {
        needKey = true;
    }
    avcodec_flush_buffers(codec.get());

    // As decodePass() skips for one wide window, frames no other frame refers to are not
    // decoded before the earliest window still open, once no narrow window is open (for
    // one of those decodePass() decodes every frame). A request whose frame then lies
    // outside its window may have been one of them: it is grabbed again on its own.
    bool skipped = false;
    // Whether decodePass() would hold a frame from before a narrow window: the answer when
    // the next one jumps past the window. No frame is kept for that (it would be a picture
    // beside the decoder's own); such a rare window is grabbed on its own.
    bool earlier = false;
    qsizetype open = qsizetype(wanted.size());
    auto settle = [&](Wanted& w, const AVFrame* frame) {
        w.settled = true;
        --open;
        if (!frame)
            return;
        // After skipping, a frame from outside the window may not be the one decodePass()
        // finds: it decodes such a window again in full, and so does the request alone.
        const qint64 pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : w.target;
        if (skipped && (pts < w.acceptable || pts > w.target)) {
            w.alone = true;
            return;
        }
        deliver(w, frame);
    };
    // Frames starting before this need not be decoded unless others refer to them.
    auto skipBefore = [&] {
        qint64 earliest = std::numeric_limits<qint64>::max();
        for (const Wanted* w : wanted) {
            if (w->settled)
                continue;
            if (!w->wide)
                return std::numeric_limits<qint64>::min();
            earliest = std::min(earliest, w->acceptable);
        }
        return earliest;
    };

    auto consider = [&](AVFrame* decoded) {
        if (needKey) {
            if (!decoded->key_frame)
                return;
            needKey = false;
            // The key frame lies past a request's time: decodePass() would seek further back.
            for (Wanted* w : wanted) {
                const qint64 pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : w->target;
                if (!w->settled && pts > w->target) {
                    w->alone = true;
                    settle(*w, nullptr);
                }
            }
        }
        lastPts = decoded->best_effort_timestamp;
        for (Wanted* w : wanted) {
            if (w->settled)
                continue;
            const qint64 pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : w->target;
            if (pts > w->target && earlier && !w->wide) {
                w->alone = true;
                settle(*w, nullptr);
                continue;
            }
            // decodePass() for a wide window keeps no frame from before it.
            if (w->wide && pts < w->acceptable) {
                skipped = true;
                continue;
            }
            if (pts >= w->acceptable || pts > w->target)
                settle(*w, decoded);
        }
        earlier = true;
    };

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        throw MediaError(tr("Out of memory while decoding %1.").arg(path));
    auto drain = [&] {
        while (open > 0) {
            const int status = avcodec_receive_frame(codec.get(), frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            if (status < 0)
                return; // a damaged frame: keep going with the next one
            ++pictures;
            consider(frame.get());
            av_frame_unref(frame.get());
        }
    };

    constexpr int maxPackets = 10'000;
    for (int read = 0; read < maxPackets && open > 0; ++read) {
        if (!readPacket(packet.get()) || sendPacket(packet.get(), skipBefore(), skipped) == Sent::failed)
            break; // flushed below
        drain();
    }
    if (open > 0) {
        avcodec_send_packet(codec.get(), nullptr);
        drain();
    }
    // Past the last frame the answer is the last one decoded, which is not kept; without a
    // key frame decodePass() would seek further back. Either way the request is grabbed on
    // its own.
    for (Wanted* w : wanted) {
        if (w->settled)
            continue;
        w->alone = true;
        settle(*w, nullptr);
    }
    avcodec_flush_buffers(codec.get());
    codec->skip_frame = AVDISCARD_DEFAULT;
}

QList<GrabbedFrame> FrameGrabber::framesAt(const QList<FrameRequest>& requests)
{
    QList<GrabbedFrame> results(requests.size());
    try {
        d->openDecoder();
    } catch (const std::exception& error) {
        for (GrabbedFrame& result : results)
            result.error = describe(error);
        return results;
    }
    auto grabAlone = [&](qsizetype i) {
        const FrameRequest& request = requests.at(i);
        try {
            results[i].image = frameAt(request.seconds, request.fitWithin, request.toleranceSeconds);
        } catch (const std::exception& error) {
            results[i].error = describe(error);
        }
    };

    // Requests are grouped by the key frame a seek to their time finds in the index.
    // Without an index, or where seeks go by bytes, each is grabbed on its own.
    const int flags = d->format->iformat->flags;
    const bool indexed = avformat_index_get_entry(d->stream, 0) != nullptr && !(flags & AVFMT_TS_DISCONT);
    const qint64 lead = d->decodeLead();
    AVRational rate = d->stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = d->stream->r_frame_rate;

    std::vector<Impl::Wanted> wanted(size_t(requests.size()));
    std::map<qint64, std::vector<Impl::Wanted*>> groups; // by key frame time, in time order
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const FrameRequest& request = requests.at(i);
        Impl::Wanted& w = wanted[size_t(i)];
        w.index = i;
        const auto [target, acceptable] = d->window(request.seconds, request.toleranceSeconds);
        w.target = target;
        w.acceptable = acceptable;
        w.wide = rate.num > 0 && rate.den > 0 && (target - acceptable) * av_q2d(d->stream->time_base) >= 2.0 / av_q2d(rate);
        const int entry = indexed ? av_index_search_timestamp(d->stream, target - lead, AVSEEK_FLAG_BACKWARD) : -1;
        const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(d->stream, entry) : nullptr;
        const double tolerance = std::isfinite(request.toleranceSeconds) ? std::max(0.0, request.toleranceSeconds) : 0.0;
        // A window without a tolerance is grabbed exactly, on its own.
        if (!key || tolerance <= 0.0) {
            w.alone = true;
            continue;
        }
        groups[key->timestamp].push_back(&w);
    }

    auto deliver = [&](Impl::Wanted& w, const AVFrame* frame) {
        try {
            const FrameRequest& request = requests.at(w.index);
            results[w.index].image = d->image(frame, request.fitWithin);
        } catch (const std::exception& error) {
            results[w.index].error = describe(error);
        }
    };
    auto inWindow = [](const Impl::Wanted& w, const AVFrame* frame) {
        const qint64 pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : w.target;
        return pts >= w.acceptable && pts <= w.target;
    };

    for (auto& [keyTime, group] : groups) {
        std::sort(group.begin(), group.end(), [](const Impl::Wanted* a, const Impl::Wanted* b) { return a->target < b->target; });
        try {
            // The group's key frame alone, where it lies within every window: it holds one
            // picture where decoding forward holds the group's references.
            if (d->options.keyFramesWithinTolerance
                && std::all_of(group.begin(), group.end(),
                               [&](const Impl::Wanted* w) { return d->keyEntryWithin(w->target, w->acceptable) != nullptr; })) {
                if (FramePtr key = d->keyFrame(d->keyEntryWithin(group.front()->target, group.front()->acceptable)); key) {
                    std::vector<Impl::Wanted*> rest;
                    for (Impl::Wanted* w : group) {
                        if (inWindow(*w, key.get())) {
                            w->settled = true;
                            deliver(*w, key.get());
                        } else {
                            rest.push_back(w);
                        }
                    }
                    group = std::move(rest);
                }
                if (group.empty())
                    continue;
            }
            d->decodeGroup(group, deliver);
        } catch (const std::exception& error) {
            // The file stopped answering, or ran out of memory: what was found stays.
            for (Impl::Wanted* w : group) {
                if (!results[w->index].image && !w->alone)
                    results[w->index].error = describe(error);
            }
        }
    }
    d->continuable = false;
    d->heldBack.reset();
    for (const Impl::Wanted& w : wanted)
        if (w.alone)
            grabAlone(w.index);
    return results;
}

} // namespace vt::media

#include "ingest/media/FfmpegSupport.h"

#include "ingest/media/FrameBufferPool.h"
#include "ingest/media/MediaError.h"
#include "ingest/media/MediaFile.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QFile>

#include <mutex>

#include <sys/stat.h>

namespace vt::media::detail {

namespace {

// Set as the opaque value of the contexts this layer makes, so their messages can be told
// from those of the media framework, which uses FFmpeg in the same process.
char ownContextMark;

bool isOwnWork(void* object)
{
    if (!object)
        return false;
    const AVClass* kind = *static_cast<const AVClass* const*>(object);
    if (kind == avformat_get_class())
        return static_cast<const AVFormatContext*>(object)->opaque == &ownContextMark;
    if (kind == avcodec_get_class()) {
        const auto* codec = static_cast<const AVCodecContext*>(object);
        // A decoder that shares frame memory carries its pool instead of the mark.
        return codec->opaque == &ownContextMark || FrameBufferPool::isAttached(codec);
    }
    // The framework scales frames for playback too, but its scaler seldom speaks; ours does
    // when a frame cannot be converted.
    return kind == sws_get_class();
}

// FFmpeg's own messages (a damaged packet, an unknown box) go to our log instead of raw to
// stderr: about our own work under the media category, about the framework's playback under
// its own, which is quiet unless asked for. FFmpeg may deliver one line in several calls, so
// the pieces are gathered per thread until the line ends.
void logFfmpegMessage(void* object, int level, const char* format, va_list arguments)
{
    if (level > av_log_get_level())
        return;
    thread_local int printPrefix = 1;
    thread_local QByteArray pending;
    char piece[1024];
    av_log_format_line2(object, level, format, arguments, piece, sizeof piece, &printPrefix);
    pending += piece;
    if (!pending.endsWith('\n'))
        return;
    pending.chop(1);
    if (!isOwnWork(object))
        qCDebug(log::mediaFramework, "FFmpeg: %s", pending.constData());
    else if (level <= AV_LOG_ERROR)
        qCWarning(log::media, "FFmpeg: %s", pending.constData());
    else
        qCDebug(log::media, "FFmpeg: %s", pending.constData());
    pending.clear();
}

} // namespace

void initialiseFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(&logFfmpegMessage);
    });
}

QString ffmpegErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

int Deadline::interruptCallback(void* opaque)
{
    return static_cast<const Deadline*>(opaque)->expired() ? 1 : 0;
}

void readStreamInfo(AVFormatContext* format, Deadline& deadline, const QString& path)
{
    // QuickTime and MPEG-4 sample descriptions already hold everything we need; other
    // containers may need a look at the first packets, which costs reads (never on mov). An
    // MPEG program stream (.mpg, .vob) declares no streams at all until packets are read.
    bool incomplete = format->nb_streams == 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && (par->width <= 0 || (st->avg_frame_rate.num <= 0 && st->r_frame_rate.num <= 0)))
            incomplete = true;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
            incomplete = true;
    }
    if (!incomplete && format->duration != AV_NOPTS_VALUE)
        return;
    deadline.restart();
    const int status = avformat_find_stream_info(format, nullptr);
    if (status < 0 && deadline.expired())
        throw MediaError(QCoreApplication::translate("vt::media", "%1 did not answer in time.").arg(path));
}

FramePtr decodeFirstFrame(AVFormatContext* format, const AVStream* stream, AVCodecContext* codec, Deadline& deadline)
{
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return {};
    bool decoded = false;
    bool flushed = false;
    for (int reads = 0; !decoded && reads < 64; ++reads) {
        deadline.restart();
        if (av_read_frame(format, packet.get()) < 0) {
            avcodec_send_packet(codec, nullptr);
            flushed = true;
            decoded = avcodec_receive_frame(codec, frame.get()) == 0;
            break;
        }
        if (packet->stream_index == stream->index && avcodec_send_packet(codec, packet.get()) >= 0)
            decoded = avcodec_receive_frame(codec, frame.get()) == 0;
        av_packet_unref(packet.get());
    }
    if (!decoded && !flushed) { // frame-threaded or reordering decoders hold frames back
        avcodec_send_packet(codec, nullptr);
        decoded = avcodec_receive_frame(codec, frame.get()) == 0;
    }
    if (!decoded)
        return {};
    return frame;
}

int swsColorMatrix(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

CodecContextPtr allocateCodecContext(const AVCodec* decoder)
{
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (codec)
        codec->opaque = &ownContextMark;
    return codec;
}

FormatContextPtr openFormat(const QString& path, Deadline* deadline)
{
    initialiseFfmpeg();
    const QByteArray encoded = QFile::encodeName(path);
    // Opening a FIFO or a device blocks in the kernel, where no deadline can reach it.
    struct stat info {};
    if (::stat(encoded.constData(), &info) != 0)
        throw MediaError(QCoreApplication::translate("vt::media", "%1 could not be found.").arg(path));
    if (!S_ISREG(info.st_mode))
        throw MediaError(QCoreApplication::translate("vt::media", "%1 is not a regular file.").arg(path));
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw MediaError(QCoreApplication::translate("vt::media", "Out of memory while opening %1.").arg(path));
    raw->opaque = &ownContextMark;
    raw->interrupt_callback.callback = &Deadline::interruptCallback;
    raw->interrupt_callback.opaque = deadline;
    // Only plain files: no protocol names ("http:", "concat:") taken from a file name.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // A relative name starting with a protocol-like prefix must still mean a file.
    const QByteArray url = QByteArrayLiteral("file:") + encoded;
    const int status = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) // avformat_open_input frees the context on failure
        throw MediaError(QCoreApplication::translate("vt::media", "%1 could not be opened as media (%2).")
                             .arg(path, ffmpegErrorText(status)));
    return FormatContextPtr(raw);
}

} // namespace vt::media::detail

namespace vt::media {

void installFfmpegLogging()
{
    detail::initialiseFfmpeg();
}

} // namespace vt::media

#pragma once

// Internal to the media layer: FFmpeg headers, owning handles and the
// interrupt deadline. Nothing outside src/ingest/media includes this.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <chrono>
#include <memory>

namespace vt::media::detail {

/// Quiets FFmpeg's own logging once per process (only errors get through) and routes what
/// remains to the log: about files and decoders of this layer to the media category, about
/// anything else (the media framework's playback) to the media-framework category.
void initialiseFfmpeg();

/// FFmpeg's error text for a return code.
QString ffmpegErrorText(int code);

/// A deadline FFmpeg's I/O polls through its interrupt callback, so that a
/// file on a dead network share cannot hold a thread forever.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds budget)
        : m_budget(budget)
    {
        restart();
    }
    void restart() { m_end = std::chrono::steady_clock::now() + m_budget; }
    bool expired() const { return std::chrono::steady_clock::now() > m_end; }
    static int interruptCallback(void* opaque);

private:
    std::chrono::milliseconds m_budget;
    std::chrono::steady_clock::time_point m_end;
};

struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;

struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

struct SwsFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsFreer>;

/// The swscale matrix (SWS_CS_…) for pictures of `height` lines declaring `space`. swscale
/// assumes BT.601 unless told otherwise; HD material without a declared matrix is taken as
/// BT.709, as players do.
int swsColorMatrix(AVColorSpace space, int height);

/// A decoder context for `decoder`, marked as this layer's own for the log.
CodecContextPtr allocateCodecContext(const AVCodec* decoder);

/// Opens `path` with the deadline installed as its interrupt callback; the deadline must
/// outlive the context. Throws MediaError when the file cannot be opened.
FormatContextPtr openFormat(const QString& path, Deadline* deadline);

/// Reads the first packets when the container's header leaves the streams unknown or
/// incomplete (MPEG program streams declare none). The probe and the frame grabber both use
/// it, so they see the same streams. Throws MediaError when the deadline passes.
void readStreamInfo(AVFormatContext* format, Deadline& deadline, const QString& path);

/// The first frame `codec` gives for `stream`, reading from where `format` stands (at most
/// 64 packets, then the decoder's held-back frames); none when nothing decodes. The decoder
/// may be left draining: flush it before it decodes again.
FramePtr decodeFirstFrame(AVFormatContext* format, const AVStream* stream, AVCodecContext* codec, Deadline& deadline);

} // namespace vt::media::detail

#pragma once

// Header only, so that the benchmarks use it without the test support library.

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vt::test {

/// Decodes every frame of the clip's best video stream with a bare FFmpeg decoder on one
/// thread, letting go of each frame as soon as it has it: the least a decoder of the clip
/// does and holds. `beforeOpen` may set up the decoder before it opens (a frame pool);
/// the decoder is freed before this returns. The frames decoded, or -1 when the clip
/// cannot be opened or decoded.
inline qint64 decodeEveryFrame(const QString& path, const std::function<void(AVCodecContext*)>& beforeOpen = {})
{
    AVFormatContext* demuxer = nullptr;
    if (avformat_open_input(&demuxer, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(demuxer, nullptr);
    const int index = av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = index >= 0 ? avcodec_find_decoder(demuxer->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    qint64 frames = -1;
    if (decoder && avcodec_parameters_to_context(decoder, demuxer->streams[index]->codecpar) >= 0) {
        decoder->thread_count = 1;
        decoder->pkt_timebase = demuxer->streams[index]->time_base;
        if (beforeOpen)
            beforeOpen(decoder);
        if (avcodec_open2(decoder, codec, nullptr) >= 0) {
            frames = 0;
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto drain = [&] {
                while (avcodec_receive_frame(decoder, frame) == 0) {
                    ++frames;
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(demuxer, packet) >= 0) {
                if (packet->stream_index == index) {
                    avcodec_send_packet(decoder, packet);
                    drain();
                }
                av_packet_unref(packet);
            }
            avcodec_send_packet(decoder, nullptr);
            drain();
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&demuxer);
    return frames;
}

} // namespace vt::test

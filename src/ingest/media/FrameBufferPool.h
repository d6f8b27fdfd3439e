#pragma once

// Internal to the media layer, like FfmpegSupport.h.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

struct AVCodecContext;
struct AVFrame;

namespace vt::media::detail {

/// Frame memory shared by the decoders of the process.
///
/// FFmpeg gives every decoder pools of its own, cleared as they are allocated and freed with
/// the decoder. Ingest opens a decoder per clip, so each clip paid for clearing and faulting
/// in a fresh set of full-size frames (a fifth of an ingest's time). Here a buffer goes back
/// to the pool when its last frame lets go of it and serves the next frame of the same size,
/// in any decoder. Idle buffers are kept up to a cap, oldest given back first, and all of them
/// are given back when the last decoder using the pool closes.
class FrameBufferPool {
public:
    /// The process's pool.
    static FrameBufferPool& instance();

    /// Installs the pool as `codec`'s frame allocator and counts the decoder as a user;
    /// call before avcodec_open2(). Formats the pool does not serve (hardware frames,
    /// decoders that allocate their own) go to FFmpeg's allocator.
    void attach(AVCodecContext* codec);
    /// The decoder attached before is closed or about to be; the last one to go gives the
    /// idle buffers back.
    void detach();

    /// Bytes held in idle buffers.
    std::size_t idleBytes() const;
    /// Bytes of frames the decoders hold now, and the most they held at once since
    /// resetPeak(): the decoders' own measure of the frame memory they need.
    std::size_t liveBytes() const;
    std::size_t peakLiveBytes() const;
    void resetPeak();
    /// Largest number of idle bytes kept between frames.
    static constexpr std::size_t idleCap = 48u << 20;

private:
    FrameBufferPool() = default;
    static int getBuffer(AVCodecContext* codec, AVFrame* frame, int flags);
    static void giveBack(void* opaque, std::uint8_t* data);
    std::uint8_t* take(std::size_t size);
    void trimLocked(std::size_t keep);

    struct Idle {
        std::size_t size;
        std::uint8_t* data;
    };
    mutable std::mutex m_mutex;
    std::deque<Idle> m_idle; ///< oldest first
    std::size_t m_idleBytes = 0;
    std::size_t m_liveBytes = 0;
    std::size_t m_peakLiveBytes = 0;
    int m_users = 0;
};

} // namespace vt::media::detail

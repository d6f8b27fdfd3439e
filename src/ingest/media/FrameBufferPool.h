#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct AVCodecContext;
struct AVFrame;

namespace vt::media {

/// Frame memory shared by the decoders that are given the same pool (FrameGrabberOptions).
///
/// FFmpeg gives every decoder pools of its own, cleared as they are allocated and freed with
/// the decoder. Ingest opens a decoder per clip, so each clip paid for clearing and faulting
/// in a fresh set of full-size frames (a fifth of an ingest's time). Here a buffer goes back
/// to the pool when its last frame lets go of it and serves the next frame of the same size,
/// in any decoder. While decoders decode, idle buffers are kept up to what they held at most
/// at once since the last one closed (as FFmpeg's pools keep theirs), so that frame after frame
/// of a large picture is served without allocating; beyond that, and when a decoder closes,
/// they are kept up to a cap, oldest given back first. All of them are given back when the
/// last decoder using the pool closes.
/// Each buffer is mapped pages of its own, zero when fresh: rows the decoder never writes (those
/// that align the picture's height, padding) cost no memory, where clearing would fault them in.
/// Make it with std::make_shared: a frame still held when its decoder and the pool's owners
/// are gone keeps the pool alive until it lets go.
class FrameBufferPool : public std::enable_shared_from_this<FrameBufferPool> {
public:
    FrameBufferPool();
    ~FrameBufferPool();
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;

    /// Installs the pool as `codec`'s frame allocator (its opaque value becomes the pool)
    /// and counts the decoder as a user; call before avcodec_open2(), and keep the pool
    /// alive until the decoder is freed. Formats the pool does not serve (hardware frames,
    /// decoders that allocate their own) go to FFmpeg's allocator.
    void attach(AVCodecContext* codec);
    /// The decoder attached before is closed or about to be; the last one to go gives the
    /// idle buffers back.
    void detach();
    /// Whether `codec` (or the copy a frame thread decodes with) has a pool attached.
    static bool isAttached(const AVCodecContext* codec);

    /// Bytes held in idle buffers.
    std::size_t idleBytes() const;
    /// Bytes of frames the decoders hold now, and the most they held at once since
    /// resetPeak(): the decoders' own measure of the frame memory they need.
    std::size_t liveBytes() const;
    std::size_t peakLiveBytes() const;
    void resetPeak();
    /// Idle bytes kept beyond what the decoders held at most, and when a decoder closes.
    static constexpr std::size_t idleCap = 48u << 20;

private:
    struct Lease;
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
    std::size_t m_highWaterBytes = 0; ///< most live bytes since a decoder last closed
    int m_users = 0;
};

} // namespace vt::media

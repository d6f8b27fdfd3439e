#include "ingest/media/FrameBufferPool.h"

#include "ingest/media/FfmpegSupport.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace vt::media {

using namespace detail;

namespace {

// FFmpeg's SIMD code reads up to this far past a line; its own allocator pads each plane so.
constexpr std::size_t planePadding = 16 + 64 - 1;
// Sizes are rounded up, so that planes of nearly equal size share buffers; a whole number of
// pages, as buffers are mapped.
constexpr std::size_t sizeStep = 4096;

// A buffer is mapped on its own: its pages read as zero, as FFmpeg's own allocator clears
// fresh frames, yet cost no memory until written. Rows a decoder never writes (those that
// align the picture's height, a plane's padding) stay so; clearing the buffer ourselves
// would fault every page of it in (some 0.3 MB of each 6K picture).
std::uint8_t* mapBuffer(std::size_t size)
{
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(data);
}

void unmapBuffer(std::uint8_t* data, std::size_t size)
{
    ::munmap(data, size);
}

} // namespace

// What a buffer handed to a frame knows: its size and the pool it goes back to, kept alive
// by it.
struct FrameBufferPool::Lease {
    std::shared_ptr<FrameBufferPool> pool;
    std::size_t size;
};

FrameBufferPool::FrameBufferPool() = default;

FrameBufferPool::~FrameBufferPool()
{
    const std::lock_guard lock(m_mutex);
    trimLocked(0);
}

bool FrameBufferPool::isAttached(const AVCodecContext* codec)
{
    // The allocator travels with the context into its frame threads' copies, as the
    // opaque value does; unlike that value it can be told without reading what it points to.
    return codec->get_buffer2 == &FrameBufferPool::getBuffer;
}

void FrameBufferPool::attach(AVCodecContext* codec)
{
    // The opaque value travels with the context into the copies frame threads decode
    // with, which are what the allocator is called with.
    codec->opaque = this;
    codec->get_buffer2 = &FrameBufferPool::getBuffer;
    const std::lock_guard lock(m_mutex);
    ++m_users;
}

void FrameBufferPool::detach()
{
    const std::lock_guard lock(m_mutex);
    if (--m_users <= 0) {
        m_users = 0;
        trimLocked(0);
    } else {
        // What the closed decoder held is no measure for the next one.
        trimLocked(idleCap);
    }
    m_highWaterBytes = m_liveBytes;
}

std::size_t FrameBufferPool::idleBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_idleBytes;
}

std::size_t FrameBufferPool::liveBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_liveBytes;
}

std::size_t FrameBufferPool::peakLiveBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_peakLiveBytes;
}

void FrameBufferPool::resetPeak()
{
    const std::lock_guard lock(m_mutex);
    m_peakLiveBytes = m_liveBytes;
}

std::uint8_t* FrameBufferPool::take(std::size_t size)
{
    {
        const std::lock_guard lock(m_mutex);
        m_liveBytes += size;
        m_peakLiveBytes = std::max(m_peakLiveBytes, m_liveBytes);
        m_highWaterBytes = std::max(m_highWaterBytes, m_liveBytes);
        // The most recently returned buffer first: its pages are the likeliest in cache.
        for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
            if (it->size != size)
                continue;
            std::uint8_t* data = it->data;
            m_idleBytes -= size;
            m_idle.erase(std::next(it).base());
            return data;
        }
    }
    // Zero, as FFmpeg's own allocator clears fresh frames; a buffer used before holds an
    // earlier frame, as one of FFmpeg's pools would.
    std::uint8_t* data = mapBuffer(size);
    if (!data) {
        const std::lock_guard lock(m_mutex);
        m_liveBytes -= size;
    }
    return data;
}

void FrameBufferPool::giveBack(void* opaque, std::uint8_t* data)
{
    const std::unique_ptr<Lease> lease(static_cast<Lease*>(opaque));
    FrameBufferPool& pool = *lease->pool;
    const std::size_t size = lease->size;
    {
        const std::lock_guard lock(pool.m_mutex);
        pool.m_liveBytes -= size;
        // Up to what the decoders held at once, idle and live together: such buffers cost
        // no memory beyond their peak, and a frame of 6K and more (larger than the cap)
        // serves the next one instead of its being allocated, cleared and faulted in anew.
        const std::size_t limit = std::max(idleCap, pool.m_highWaterBytes - pool.m_liveBytes);
        if (pool.m_users > 0 && size <= limit) {
            pool.m_idle.push_back({size, data});
            pool.m_idleBytes += size;
            pool.trimLocked(limit);
            return;
        }
    }
    unmapBuffer(data, size);
}

void FrameBufferPool::trimLocked(std::size_t keep)
{
    while (m_idleBytes > keep && !m_idle.empty()) {
        unmapBuffer(m_idle.front().data, m_idle.front().size);
        m_idleBytes -= m_idle.front().size;
        m_idle.pop_front();
    }
}

int FrameBufferPool::getBuffer(AVCodecContext* codec, AVFrame* frame, int flags)
{
    // A pool made otherwise than by make_shared cannot be kept alive by its buffers.
    const std::shared_ptr<FrameBufferPool> pool = static_cast<FrameBufferPool*>(codec->opaque)->weak_from_this().lock();
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!pool || codec->codec_type != AVMEDIA_TYPE_VIDEO || !(codec->codec->capabilities & AV_CODEC_CAP_DR1) || !desc
        || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return avcodec_default_get_buffer2(codec, frame, flags);

    // The layout FFmpeg's own allocator gives: dimensions aligned as the decoder needs, line
    // sizes widened together until every plane's is aligned.
    int width = frame->width;
    int height = frame->height;
    int strideAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(codec, &width, &height, strideAlign);
    int linesize[4] = {};
    bool unaligned = true;
    while (unaligned) {
        if (av_image_fill_linesizes(linesize, static_cast<AVPixelFormat>(frame->format), width) < 0)
            return AVERROR(EINVAL);
        width += width & ~(width - 1);
        unaligned = false;
        for (int i = 0; i < 4; ++i)
            unaligned = unaligned || (strideAlign[i] > 0 && linesize[i] % strideAlign[i] != 0);
    }
    const ptrdiff_t lines[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(frame->format), height, lines) < 0)
        return AVERROR(EINVAL);

    std::memset(frame->data, 0, sizeof frame->data);
    std::memset(frame->linesize, 0, sizeof frame->linesize);
    frame->extended_data = frame->data;
    auto fail = [frame](int status) {
        for (AVBufferRef*& buffer : frame->buf)
            av_buffer_unref(&buffer);
        std::memset(frame->data, 0, sizeof frame->data);
        return status;
    };
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        if (sizes[i] > std::size_t(INT_MAX) - planePadding - sizeStep)
            return fail(AVERROR(EINVAL));
        const std::size_t size = (sizes[i] + planePadding + sizeStep - 1) / sizeStep * sizeStep;
        // The lease first: a buffer once taken is only ever given back through one.
        std::unique_ptr<Lease> lease(new (std::nothrow) Lease{pool, size});
        if (!lease)
            return fail(AVERROR(ENOMEM));
        std::uint8_t* data = pool->take(size);
        if (!data)
            return fail(AVERROR(ENOMEM));
        frame->buf[i] = av_buffer_create(data, size, &FrameBufferPool::giveBack, lease.get(), 0);
        if (!frame->buf[i]) {
            giveBack(lease.release(), data);
            return fail(AVERROR(ENOMEM));
        }
        lease.release(); // the buffer's now: giveBack() ends it
        frame->data[i] = data;
        frame->linesize[i] = linesize[i];
    }
    return 0;
}

} // namespace vt::media

#pragma once

#include "ingest/media/FrameBudget.h"
#include "platform/OwnedThreadPool.h"

#include <QtGlobal>

#include <memory>

class QThreadPool;

namespace vt {

namespace media {
class FrameBufferPool;
}

/// What the ingests that use it share to read clips' pictures: the threads
/// that decode previews (one decoder per clip in work), the bound on the decoded frames
/// those decoders hold at once (MediaIngestService::decodedFrameBound), and, when given, the frame memory they reuse.
/// The service container holds the application's, so that the clips decoding at
/// once stay within one bound whatever the number of runs: the budget decides how
/// many of them hold a decoder. Each decoder's frames (about 30 MB for 8-bit HD
/// decoding forward, over 500 MB for 10-bit 6K HEVC) are most of an ingest's
/// memory. An ingest given none makes its own.
///
/// Decoding on threads of its own, not on the shared pool, also bounds what the
/// allocator keeps: each thread allocates from an arena of its own, which stays
/// at the high-water mark of the frames it held.
class PreviewDecoders {
public:
    /// `frames`: the frame memory the decoders share; without it each decoder's
    /// frames are its own.
    explicit PreviewDecoders(std::shared_ptr<media::FrameBufferPool> frames = nullptr);
    ~PreviewDecoders();
    PreviewDecoders(const PreviewDecoders&) = delete;
    PreviewDecoders& operator=(const PreviewDecoders&) = delete;

    QThreadPool& threads() const { return *m_threads; }
    media::FrameBudget& budget() const { return *m_budget; }
    const std::shared_ptr<media::FrameBufferPool>& frames() const { return m_frames; }

private:
    std::shared_ptr<media::FrameBufferPool> m_frames;
    // Outlives the threads: a decode still running when they are left behind
    // (a read stuck on a share) keeps it too.
    std::unique_ptr<media::FrameBudget> m_budget;
    OwnedThreadPool m_threads;
};

} // namespace vt

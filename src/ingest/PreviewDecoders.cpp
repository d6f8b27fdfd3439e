/*
 * Sets up the decode threads and the frame budget from MediaIngestService's limits, and on
 * destruction gives running decodes a limited time to finish.
 */
#include "ingest/PreviewDecoders.h"

#include "ingest/MediaIngestService.h"

#include <QThreadPool>

namespace vt {

PreviewDecoders::PreviewDecoders(std::shared_ptr<media::FrameBufferPool> frames)
    : m_frames(std::move(frames))
    , m_budget(std::make_unique<media::FrameBudget>(MediaIngestService::decodedFrameBound))
    , m_threads(QStringLiteral("preview decoders"), MediaIngestService::maximumInFlight)
{
}

PreviewDecoders::~PreviewDecoders()
{
    // release() leaks the budget for the rest of the process; destroying it would leave those
    // decodes with a dangling reference.
    if (!m_threads.finish(OwnedThreadPool::endLimit))
        (void)m_budget.release(); // still admitting the decodes left behind
}

} // namespace vt

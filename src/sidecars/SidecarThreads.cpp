/*
 * Finds or makes a library's pool under one mutex, so simultaneous first calls share a single
 * pool.
 */
#include "sidecars/SidecarThreads.h"

namespace vt {

QThreadPool* SidecarThreads::forLibrary(const QUuid& libraryID)
{
    const std::lock_guard lock(m_mutex);
    std::shared_ptr<OwnedThreadPool>& pool = m_pools[libraryID];
    if (!pool)
        pool = std::make_shared<OwnedThreadPool>(QStringLiteral("sidecar"), perLibrary);
    return pool->get();
}

} // namespace vt

/*
 * Creates one backlog, one queue and one set of threads, and gives every writer it makes shared
 * ownership of all three, so they outlive this object while a writer remains.
 */
#include "sidecars/CatalogueSidecars.h"

#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarQueue.h"
#include "sidecars/SidecarThreads.h"
#include "sidecars/SidecarWriter.h"

namespace vt {

CatalogueSidecars::CatalogueSidecars(const AppDatabase& database)
    : backlog(std::make_shared<SidecarBacklog>())
    , queue(std::make_shared<SidecarQueue>())
    , threads(std::make_shared<SidecarThreads>())
{
    // Done before makeWriter() can hand out the backlog.
    SidecarBacklog::takeOverList(database);
}

std::shared_ptr<SidecarWriter> CatalogueSidecars::makeWriter() const
{
    auto writer = std::make_shared<SidecarWriter>();
    writer->queue = queue;
    writer->backlog = backlog;
    writer->threads = threads;
    return writer;
}

} // namespace vt

#include "sidecars/CatalogueSidecars.h"

#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarQueue.h"
#include "sidecars/SidecarWriter.h"

namespace vt {

CatalogueSidecars::CatalogueSidecars(const QString& catalogueFolder)
    : backlog(std::make_shared<SidecarBacklog>(catalogueFolder + QStringLiteral("/sidecars-to-write")))
    , queue(std::make_shared<SidecarQueue>())
{
}

std::shared_ptr<SidecarWriter> CatalogueSidecars::makeWriter() const
{
    auto writer = std::make_shared<SidecarWriter>();
    writer->queue = queue;
    writer->backlog = backlog;
    return writer;
}

} // namespace vt

#include "ingest/MetadataProviderChain.h"

#include <algorithm>

namespace vt {

QCoro::Task<PartialCaptureMetadata> MetadataProviderChain::extract(QString filePath, MetadataProviderList providers)
{
    std::stable_sort(providers.begin(), providers.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
    PartialCaptureMetadata merged;
    for (const auto& provider : providers) {
        if (!provider->canRead(filePath))
            continue;
        const PartialCaptureMetadata found = co_await provider->extract(filePath);
        merged.merge(found);
    }
    co_return merged;
}

} // namespace vt

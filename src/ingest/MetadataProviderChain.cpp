/*
 * Builds one capture record by asking the providers in turn and merging each answer into the
 * result. The order matters because merge() keeps values already held. The loop awaits each
 * provider before asking the next, so within one call no two run at once.
 */
#include "ingest/MetadataProviderChain.h"

#include "platform/Logging.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <algorithm>

namespace vt {

QCoro::Task<PartialCaptureMetadata> MetadataProviderChain::extract(QString filePath, MetadataProviderList providers,
                                                                   std::chrono::milliseconds budget)
{
    std::stable_sort(providers.begin(), providers.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
    // A fixed point in time, not a duration: if the first provider uses 3000 of 5000 ms, the next
    // gets the same deadline with 2000 ms left.
    const QDeadlineTimer deadline(budget);
    PartialCaptureMetadata merged;
    for (qsizetype i = 0; i < providers.size(); ++i) {
        const auto& provider = providers[i];
        if (deadline.hasExpired()) {
            QStringList skipped;
            for (qsizetype j = i; j < providers.size(); ++j)
                skipped.append(providers[j]->identifier());
            qCWarning(log::ingest, "Metadata of %s took longer than %lld ms; skipped: %s", qUtf8Printable(filePath),
                      static_cast<long long>(budget.count()), qUtf8Printable(skipped.join(QLatin1String(", "))));
            break;
        }
        if (!provider->canRead(filePath))
            continue;
        const PartialCaptureMetadata found = co_await provider->extractWithin(filePath, deadline);
        merged.merge(found);
    }
    co_return merged;
}

} // namespace vt

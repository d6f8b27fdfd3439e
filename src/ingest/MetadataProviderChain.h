#pragma once

#include "ingest/MetadataProvider.h"

#include <QList>

#include <memory>

namespace vt {

/// Providers as the chain takes them; shared and read-only once built.
using MetadataProviderList = QList<std::shared_ptr<const MetadataProvider>>;

/// Runs capture metadata providers for one clip and merges their findings.
class MetadataProviderChain {
public:
    /// The process-wide list: camera XML (5), XMP (6), media framework (10),
    /// container brand (50), metadata tool (50), built once on first use.
    static const MetadataProviderList& defaultProviders();

    /// Runs the providers one after another by ascending priority (ties keep list order),
    /// skipping those that cannot read the clip, and merges their results; earlier wins.
    static QCoro::Task<PartialCaptureMetadata> extract(QString filePath, MetadataProviderList providers);
};

} // namespace vt

#pragma once

#include "ingest/MetadataProvider.h"

#include <QList>

#include <chrono>
#include <memory>

namespace vt {

class CameraProfileRegistry;

/// Providers as the chain takes them; shared and read-only once built.
using MetadataProviderList = QList<std::shared_ptr<const MetadataProvider>>;

/// Runs capture metadata providers for one clip and merges their findings.
class MetadataProviderChain {
public:
    /// The application's list: camera XML (5), XMP (6), media framework (10),
    /// container brand (50), metadata tool (50); the camera XML and metadata tool
    /// providers name cameras and profiles through `registry`. The application's
    /// container builds it once and hands it to the ingest.
    static MetadataProviderList defaultProviders(const CameraProfileRegistry& registry);

    /// How long the reading of one clip's metadata may take. A clip's own bytes decide how much
    /// work its boxes and XML cost, so a crafted clip must not hold ingest for longer.
    static constexpr std::chrono::milliseconds readingBudget{5000};

    /// Runs the providers one after another by ascending priority (ties keep list order),
    /// skipping those that cannot read the clip, and merges their results; earlier wins.
    /// The providers share one `budget`: each gets what is left of it, and once it is spent
    /// the remaining providers are skipped (with a warning) and what was found counts.
    static QCoro::Task<PartialCaptureMetadata> extract(QString filePath, MetadataProviderList providers,
                                                       std::chrono::milliseconds budget = readingBudget);
};

} // namespace vt

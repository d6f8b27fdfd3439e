#pragma once

#include "ingest/PartialCaptureMetadata.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QString>

namespace vt {

/// A source of capture metadata for one clip; the chain runs providers by ascending priority.
/// Providers never fail: what they cannot read stays absent, and an unreadable file gives
/// the empty record.
class MetadataProvider {
public:
    virtual ~MetadataProvider() = default;

    /// Lower numbers run earlier and win over higher ones.
    virtual int priority() const = 0;
    /// A short name of the provider, for logs and the developer tool.
    virtual QString identifier() const = 0;
    /// Whether the provider can be asked now about the clip at `filePath` (an absolute path).
    virtual bool canRead(const QString& filePath) const = 0;
    /// Reads the clip at `filePath` (an absolute path); never throws. Implementations that
    /// suspend copy the path first: the caller's text need not outlive the first suspension.
    virtual QCoro::Task<PartialCaptureMetadata> extract(const QString& filePath) const = 0;
    /// As extract(), for a provider that reads the clip's bytes itself: it stops reading once
    /// `deadline` has passed and keeps what it found by then. Others ignore the deadline.
    virtual QCoro::Task<PartialCaptureMetadata> extractWithin(const QString& filePath, QDeadlineTimer deadline) const
    {
        Q_UNUSED(deadline);
        return extract(filePath);
    }
    /// Gets ready for `clips` clips asked at once, ahead of the first (such as starting the
    /// helper processes that will serve them); returns at once, the work goes on elsewhere.
    /// What it readies is let go of like the rest by releaseIdleResources().
    virtual void prepare(int clips) const { Q_UNUSED(clips); }
    /// Lets go of what the provider keeps between clips (such as helper processes waiting
    /// for the next clip); called when a run ends. The next clip starts afresh.
    virtual void releaseIdleResources() const {}
};

} // namespace vt

#pragma once

#include "platform/OwnedThreadPool.h"

class QThreadPool;

namespace vt {

/// The threads the scanning services run on, apart from the global pool: a walk,
/// a long fingerprinting pass or a stat stuck on a share must not hold up other
/// work. The service container holds the application's and hands them to the
/// scan coordinator's scanners, the availability and the watcher; whoever
/// creates a scanner keeps its threads alive until the scanner's work has ended.
/// Work still running when they go (a stat in the kernel) keeps its pool and
/// does not hold up the process's end (OwnedThreadPool).
class ScanThreads {
public:
    ScanThreads();

    /// The scanners' operations, one at a time per scanner.
    QThreadPool& scanners() const { return *m_scanners; }
    /// One thread per core for the fingerprints of all scanners: several scans
    /// at once share the cores instead of each taking them all.
    QThreadPool& fingerprints() const { return *m_fingerprints; }
    /// File-system checks that can block (BlockingCheck).
    QThreadPool& checks() const { return *m_checks; }
    /// One thread for the sweeps of temporary files after scans (SidecarSweep):
    /// a sweep that waits on a drive holds up no scan or check.
    QThreadPool& sweeps() const { return *m_sweeps; }

private:
    OwnedThreadPool m_checks;
    OwnedThreadPool m_sweeps;
    OwnedThreadPool m_fingerprints;
    OwnedThreadPool m_scanners;
};

} // namespace vt

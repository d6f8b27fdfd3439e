#pragma once

#include "scanning/ScanCoordinator.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>

namespace vt::test {

/// Scans for a real scan coordinator whose progress the test scripts: each
/// run reports its library's phases (`phasesFor`, else `phases`) and then ends,
/// or, with `hold`, stays at its last phase until release() or a cancel.
/// Ingest does nothing. The object must outlive the coordinator's jobs.
class ScriptedScans {
public:
    using Phase = ScanProgress::Phase;

    /// The workers to give the coordinator.
    ScanCoordinator::Workers workers();

    QList<Phase> phases{ScanProgress::Preparing{}};
    QHash<QUuid, QList<Phase>> phasesFor;
    bool hold = false;

    /// The libraries scans were started for, in order.
    QList<QUuid> started;
    /// Ends every held run.
    void release();
    /// Makes the held run of `libraryID` report `phase`.
    void report(const QUuid& libraryID, const Phase& phase);

private:
    struct Run;
    QList<std::weak_ptr<Run>> m_runs;
};

} // namespace vt::test

/*
 * Scripts the scans of a real coordinator through a list of runs the test can still reach. The
 * scan factory records a run, and the scan, once started, copies its channel into that run and
 * plays its phases. After that, a held scan ends or gets further phases through the same shared
 * channel.
 */
#include "support-ui/ScriptedScans.h"

#include "scanning/ScanProgressChannel.h"

namespace vt::test {

struct ScriptedScans::Run {
    QUuid libraryID;
    std::shared_ptr<ScanProgressChannel> channel;
};

namespace {

class ScriptedScan final : public ScanCoordinator::ScanRun {
public:
    ScriptedScan(std::shared_ptr<void> run, std::function<void(const Library&, ScriptedScan&)> onStart)
        : m_run(std::move(run))
        , m_onStart(std::move(onStart))
    {
    }
    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override
    {
        // The channel must exist before the callback runs, which copies it into the run and pushes
        // phases to it.
        channel = ScanProgressChannel::create([] {});
        m_onStart(library, *this);
        return ScanProgressChannel::stream(channel);
    }
    void cancel() override
    {
        // A scan cancelled before its progress was asked for has no channel yet.
        if (channel)
            channel->finish();
    }
    std::shared_ptr<ScanProgressChannel> channel;

private:
    // Held only to keep the run alive, since the list has weak pointers. The type is void because
    // Run is private to ScriptedScans.
    std::shared_ptr<void> m_run;
    std::function<void(const Library&, ScriptedScan&)> m_onStart;
};

class IdleIngest final : public ScanCoordinator::IngestRun {
public:
    QCoro::Task<qint64> ingest(Library, bool, ProgressCallback) override { co_return 0; }
    void cancel() override {}
};

} // namespace

ScanCoordinator::Workers ScriptedScans::workers()
{
    ScanCoordinator::Workers workers;
    workers.makeScan = [this]() -> std::unique_ptr<ScanCoordinator::ScanRun> {
        auto run = std::make_shared<Run>();
        m_runs.append(run);
        return std::make_unique<ScriptedScan>(run, [this, run](const Library& library, ScriptedScan& scan) {
            run->libraryID = library.id;
            run->channel = scan.channel;
            started.append(library.id);
            // An empty list set for a library counts as its script: no phase is reported, and
            // `phases` is not used instead.
            for (const Phase& phase : phasesFor.value(library.id, phases))
                scan.channel->push(ScanProgress{library.id, phase});
            if (!hold)
                scan.channel->finish();
        });
    };
    workers.makeIngest = [] { return std::make_unique<IdleIngest>(); };
    return workers;
}

void ScriptedScans::release()
{
    // Runs whose scan is gone no longer lock, and those never started have no channel; both are
    // passed over.
    for (const std::weak_ptr<Run>& weak : std::as_const(m_runs)) {
        if (auto run = weak.lock(); run && run->channel)
            run->channel->finish();
    }
}

void ScriptedScans::report(const QUuid& libraryID, const Phase& phase)
{
    // The newest run of the library is the one still held.
    for (auto weak = m_runs.crbegin(); weak != m_runs.crend(); ++weak) {
        if (auto run = weak->lock(); run && run->channel && run->libraryID == libraryID) {
            run->channel->push(ScanProgress{libraryID, phase});
            return;
        }
    }
}

} // namespace vt::test

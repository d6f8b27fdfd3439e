#pragma once

#include "scanning/ScanCoordinator.h"
#include "scanning/ScanProgressChannel.h"

#include <QList>

#include <memory>

namespace vt::test {

/// A scan whose phases the test scripts. With `holdBeforeEnd` its stream stays
/// open after them, so the test can push more through `channel`, until the
/// test finishes it or the coordinator cancels the scan.
struct FakeScanRun : ScanCoordinator::ScanRun {
    QList<ScanProgress::Phase> phases;
    bool holdBeforeEnd = false;
    std::shared_ptr<ScanProgressChannel> channel;
    bool cancelled = false;
    QList<QUuid> behind; ///< what sidecarsBehind() gives
    int* live = nullptr; ///< when set, counts the runs that still exist

    ~FakeScanRun() override
    {
        if (live)
            --*live;
    }

    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override
    {
        channel = ScanProgressChannel::create([] {});
        for (const ScanProgress::Phase& phase : phases)
            channel->push(ScanProgress{library.id, phase});
        if (!holdBeforeEnd)
            channel->finish();
        return ScanProgressChannel::stream(channel);
    }
    QList<QUuid> sidecarsBehind() const override { return behind; }
    void cancel() override
    {
        cancelled = true;
        if (channel)
            channel->finish();
    }
};

} // namespace vt::test

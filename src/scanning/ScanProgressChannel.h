#pragma once

#include "platform/AsyncChannel.h"
#include "scanning/ScanProgress.h"

namespace vt {

/// The queue between a scan running on its worker thread and the one consumer
/// reading its progress on a thread with an event loop. Unbounded: the scan
/// never waits for its consumer; once nobody listens, it stops.
using ScanProgressChannel = AsyncChannel<ScanProgress>;

} // namespace vt

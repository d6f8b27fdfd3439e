/*
 * Names the four thread pools and fixes their sizes; only the fingerprint pool grows with the
 * machine's cores.
 */
#include "scanning/ScanThreads.h"

#include <QThread>

#include <algorithm>

namespace vt {

ScanThreads::ScanThreads()
    : m_checks(QStringLiteral("vt-blocking-checks"), 8)
    , m_sweeps(QStringLiteral("vt-sidecar-sweeps"), 1)
    , m_fingerprints(QStringLiteral("vt-fingerprints"), std::max(1, QThread::idealThreadCount()))
    , m_scanners(QStringLiteral("vt-scanners"), 16)
{
}

} // namespace vt

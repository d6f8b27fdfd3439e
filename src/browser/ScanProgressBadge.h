#pragma once

#include "scanning/ScanProgress.h"

#include <QColor>
#include <QLocale>
#include <QString>

namespace vt {

/// What a library row shows at its trailing edge while the library has a
/// background job: a spinner (with the files found so far while the folder is
/// walked), the processed-of-total count, or a symbol once the job has ended.
struct ScanProgressBadge {
    bool spinning = false;
    /// "1,234" beside the spinner, or "1234/5678" alone; empty when none.
    QString text;
    /// The processed-of-total count is drawn at caption size.
    bool isCaption = false;
    /// "checkmark.circle.fill" or "exclamationmark.triangle.fill"; empty when none.
    QString symbol;
    QColor symbolColor;

    /// The badge for `phase`; counts beside the spinner follow `locale`'s grouping.
    static ScanProgressBadge forPhase(const ScanProgress::Phase& phase, const QLocale& locale = QLocale());

    bool operator==(const ScanProgressBadge&) const = default;
};

} // namespace vt

#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace vt {

/// Sizes in bytes as the user sees them: decimal file-size units chosen by
/// size (bytes, KB, MB, GB, TB, PB), zero spelled out, no exact byte count.
class ByteCountFormat {
public:
    /// "Zero bytes", "1 byte", "999 bytes", "1 KB", "1.5 MB", "1.23 GB"; negative sizes keep their sign.
    static QString file(qint64 bytes, const QLocale& locale = QLocale());

    /// a + b, held at the largest value instead of overflowing (totals of many sizes).
    static qint64 add(qint64 a, qint64 b);
};

} // namespace vt

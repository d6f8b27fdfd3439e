#pragma once

#include "browser/ScanProgressBadge.h"
#include "catalogue/Library.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vt {

class LibraryAvailability;
class ScanCoordinator;

/// The sidebar's row for one library: its record, its clip count (the sidebar
/// reads every library's in one grouped read), and what the row shows at its
/// trailing edge. The first that applies wins:
/// the library's background job as a badge (even while the library is
/// blocked), an orange symbol when the library cannot be changed (its drive
/// is gone, or its folder is read-only), else the clip count. Reads the
/// availability and the scan coordinator when asked; either may be absent.
/// Main thread only.
class LibraryRow : public QObject {
    Q_OBJECT
public:
    LibraryRow(Library library, LibraryAvailability* availability, ScanCoordinator* scans, QObject* parent = nullptr);

    const Library& library() const { return m_library; }
    /// A newer record of the same library; the count stays.
    void setLibrary(const Library& library) { m_library = library; }

    /// The library's live clips as last read; 0 until the first read.
    qint64 count() const { return m_lastCount; }
    /// Takes a newly read count (countChanged() when it differs).
    void setCount(qint64 count);

    /// Why the library cannot be changed now; none when it can.
    std::optional<QString> blockedReason() const;
    /// The running or just-ended job's badge; none without a job.
    std::optional<ScanProgressBadge> badge() const;
    /// The orange symbol shown in place of the count: "bolt.horizontal.circle"
    /// for a drive that is not connected, else "lock"; empty when the row
    /// shows a badge or is not blocked.
    QString availabilitySymbol() const;
    /// The count in `locale`'s grouping; empty when a badge or symbol stands in its place.
    QString countText(const QLocale& locale = QLocale()) const;
    /// The reason the library cannot be changed, else its folder.
    QString toolTip() const;

Q_SIGNALS:
    void countChanged();

private:
    Library m_library;
    QPointer<LibraryAvailability> m_availability;
    QPointer<ScanCoordinator> m_scans;
    qint64 m_lastCount = 0;
};

} // namespace vt

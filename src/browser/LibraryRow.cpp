/*
 * Derives the row's badge, symbol, count text and tooltip afresh on each call from the scan
 * coordinator and the availability object; only the library record and the count are stored. The
 * symbol and the count text both give way to a badge, and split the remaining cases by whether
 * there is a blocked reason. A changed badge or reason emits nothing here, as countChanged()
 * covers the count alone.
 */
#include "browser/LibraryRow.h"

#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"

namespace vt {

LibraryRow::LibraryRow(Library library, LibraryAvailability* availability, ScanCoordinator* scans, QObject* parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_availability(availability)
    , m_scans(scans)
{
}

void LibraryRow::setCount(qint64 count)
{
    if (count == m_lastCount)
        return;
    m_lastCount = count;
    Q_EMIT countChanged();
}

std::optional<QString> LibraryRow::blockedReason() const
{
    if (!m_availability)
        return std::nullopt;
    return m_availability->bannerMessage(m_library.id);
}

std::optional<ScanProgressBadge> LibraryRow::badge() const
{
    if (!m_scans)
        return std::nullopt;
    const auto entry = m_scans->progress().constFind(m_library.id);
    if (entry == m_scans->progress().cend())
        return std::nullopt;
    // A running or just-ended job shows also while the library is blocked.
    return ScanProgressBadge::forPhase(entry->phase);
}

QString LibraryRow::availabilitySymbol() const
{
    if (badge() || !blockedReason())
        return {};
    // A blocked reason exists here, so m_availability is not null. A library without a
    // reachability entry is not taken as disconnected and gets the lock.
    const auto reachable = m_availability->reachable().constFind(m_library.id);
    const bool disconnected = reachable != m_availability->reachable().cend() && !*reachable;
    return disconnected ? QStringLiteral("bolt.horizontal.circle") : QStringLiteral("lock");
}

QString LibraryRow::countText(const QLocale& locale) const
{
    if (badge() || blockedReason())
        return {};
    return locale.toString(m_lastCount);
}

QString LibraryRow::toolTip() const
{
    return blockedReason().value_or(m_library.rootPathHint);
}

} // namespace vt

/*
 * Keeps one cached message current from two inputs: the availability's change signals and the
 * library list handed to setLibraries(). Both end in reevaluate(), which works the message out
 * afresh through of() and signals only when the result differs. The availability is held weakly,
 * so once it is destroyed the next evaluation gives no reason.
 */
#include "inspector/BlockedReason.h"

#include "scanning/LibraryAvailability.h"

namespace vt {

BlockedReason::BlockedReason(LibraryAvailability* availability, QObject* parent)
    : QObject(parent)
    , m_availability(availability)
{
    if (availability) {
        connect(availability, &LibraryAvailability::reachableChanged, this, &BlockedReason::reevaluate);
        connect(availability, &LibraryAvailability::readOnlyChanged, this, &BlockedReason::reevaluate);
    }
}

void BlockedReason::setLibraries(const QList<QUuid>& libraryIDs)
{
    m_libraries = libraryIDs;
    reevaluate();
}

std::optional<QString> BlockedReason::of(const LibraryAvailability* availability, const QList<QUuid>& libraryIDs)
{
    if (!availability)
        return std::nullopt;
    for (const QUuid& id : libraryIDs) {
        if (std::optional<QString> message = availability->bannerMessage(id))
            return message;
    }
    return std::nullopt;
}

void BlockedReason::reevaluate()
{
    std::optional<QString> reason = of(m_availability.data(), m_libraries);
    if (reason == m_reason)
        return;
    // Stored before the signal, so a slot that calls reason() reads the new text.
    m_reason = std::move(reason);
    Q_EMIT reasonChanged();
}

} // namespace vt

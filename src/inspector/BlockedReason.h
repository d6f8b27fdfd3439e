#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

class LibraryAvailability;

/// Why the clips an inspector shows cannot be changed right now (their
/// library's drive is not connected, or its folder is read-only), following
/// the availability as drives come and go. No reason means edits are allowed;
/// a reason is never an error. Main thread only.
class BlockedReason : public QObject {
    Q_OBJECT
public:
    /// `availability` may be null: then nothing is ever blocked.
    explicit BlockedReason(LibraryAvailability* availability, QObject* parent = nullptr);

    /// The libraries of the clips shown, in the order of the clips.
    void setLibraries(const QList<QUuid>& libraryIDs);
    const QList<QUuid>& libraries() const { return m_libraries; }

    /// The reason for the libraries set now.
    const std::optional<QString>& reason() const { return m_reason; }
    bool isBlocked() const { return m_reason.has_value(); }

    /// The rule itself: the availability's banner message for the first of
    /// `libraryIDs` that has one, so a selection across several libraries is
    /// blocked when any of them is (no edit is written where its sidecar
    /// cannot be); none without an availability service.
    static std::optional<QString> of(const LibraryAvailability* availability, const QList<QUuid>& libraryIDs);

Q_SIGNALS:
    /// The reason appeared, went or changed its text.
    void reasonChanged();

private:
    void reevaluate();

    QPointer<LibraryAvailability> m_availability;
    QList<QUuid> m_libraries;
    std::optional<QString> m_reason;
};

} // namespace vt

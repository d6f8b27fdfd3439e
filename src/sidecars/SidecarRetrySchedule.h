#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace vt {

class SidecarBacklog;

/// Asks for the sidecar backlog to be written again while it is not empty.
/// Some causes of a failed write end without any event the program sees (space
/// freed on a full drive, a folder removed from a sidecar's place), so the
/// backlog is tried again at growing intervals: the first `firstInterval`
/// after a write failed, each later one twice as late, up to `longestInterval`.
/// A write that succeeds in a library where clips wait asks at once. It only
/// asks (due()); the receiver writes, off the timer's call. Main thread.
class SidecarRetrySchedule : public QObject {
    Q_OBJECT
public:
    explicit SidecarRetrySchedule(std::shared_ptr<SidecarBacklog> backlog, QObject* parent = nullptr);

    std::chrono::milliseconds firstInterval{std::chrono::seconds(10)};
    std::chrono::milliseconds longestInterval{std::chrono::minutes(10)};

    /// The wait before the next try; none while nothing waits.
    std::optional<std::chrono::milliseconds> waiting() const;

    /// The wait is over (the timer calls it; a test may call it instead of waiting):
    /// due() while clips wait, then a wait twice as long.
    void fire();

Q_SIGNALS:
    /// Time to write the waiting clips again.
    void due();

private:
    void startWaiting();
    void stopWaiting();

    const std::shared_ptr<SidecarBacklog> m_backlog;
    QTimer m_timer;
    std::chrono::milliseconds m_next{0};
};

} // namespace vt

#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace vt {

class SidecarBacklog;

/// Asks for the sidecars behind their work to be written again while some
/// are left. Some causes of a failed write end without any event the program
/// sees (space freed on a full drive, a folder removed from a sidecar's place),
/// so the clips are tried again at growing intervals: the first
/// `firstInterval` after a write failed, each later one twice as late, up to
/// `longestInterval`, for as long as the passes of writing again leave clips
/// behind in libraries that can be written (passEnded()). A write that
/// succeeds in a library where clips failed asks at once. It only asks
/// (due()); the receiver writes, off the timer's call. Main thread.
class SidecarRetrySchedule : public QObject {
    Q_OBJECT
public:
    explicit SidecarRetrySchedule(std::shared_ptr<SidecarBacklog> backlog, QObject* parent = nullptr);

    std::chrono::milliseconds firstInterval{std::chrono::seconds(10)};
    std::chrono::milliseconds longestInterval{std::chrono::minutes(10)};

    /// The wait before the next try; none while nothing is left to try.
    std::optional<std::chrono::milliseconds> waiting() const;

    /// The wait is over (the timer calls it; a test may call it instead of
    /// waiting): due(), then a wait twice as long. Nothing while not waiting.
    void fire();

    /// A pass of writing again ended, asked by due() or by anything else (a
    /// library that became writable): `clipsLeft` when it left clips behind in
    /// libraries that can be written, or a write failed while it ran. The
    /// schedule then waits for the next try (a wait under way keeps its
    /// length); otherwise it stops, and the next failure starts over.
    void passEnded(bool clipsLeft);

Q_SIGNALS:
    /// Time to write the clips behind again.
    void due();

private:
    void startWaiting();
    void tryAgain();

    const std::shared_ptr<SidecarBacklog> m_backlog;
    QTimer m_timer;
    std::chrono::milliseconds m_next{0};
};

} // namespace vt

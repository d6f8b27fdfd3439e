#pragma once

#include <QDeadlineTimer>
#include <QObject>

namespace vt {

/// Emits allEnded() each time the last FollowUpWork::Hold goes, on the thread
/// that let go of it: connect with a receiver on the thread that should hear it.
/// One per process, never destroyed, since work may end on another thread while
/// the process ends.
class FollowUpNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void allEnded();
};

/// Work that goes on after its caller stopped waiting: a catalogue edit's
/// re-index and sidecar writes carry on when the window that started the edit
/// drops its task or closes. A QCoro task keeps its own frame until its body
/// ends, whoever holds the task object, but then nothing would know it is
/// there: the process could end in the middle of it, leaving the clip's
/// sidecar behind the catalogue and the task's frames never freed.
///
/// FollowUpWork is the process's owner of such work: a task holds a Hold for
/// as long as it runs, and whoever ends the process waits until none is left:
/// the application awaits it through its job tracker, a test's main here. Waiting changes nothing in
/// what the work does or in what order (each clip's sidecar queue stays as
/// it is), nor how long the task's own caller waits for it.
class FollowUpWork {
public:
    /// Counts the task that holds it as running: a local of the coroutine
    /// body, taken before its first co_await. Any thread.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    /// Tasks that hold a Hold now.
    static int runningCount();

    /// Tells when the last Hold goes (FollowUpNotifier::allEnded()).
    static FollowUpNotifier& notifier();

    /// Runs the calling thread's events until no task holds a Hold or the
    /// deadline passes; true when none is left. The work resumes on the
    /// threads that started it, so the main thread calls this for the work
    /// the windows started.
    static bool waitForAll(QDeadlineTimer deadline);
};

} // namespace vt

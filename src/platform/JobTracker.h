#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace vt {

/// The register of the process's background work: scans, ingests, and the
/// writes that follow an edit (sidecars, re-indexing, seeding). A job holds a
/// Ticket while it runs. Quitting cancels what can be cancelled and awaits the
/// rest from the running event loop, so no destructor ever has to wait.
///
/// Follow-up writes started by the repositories are counted through
/// FollowUpWork (any thread may hold one); the tracker adds them to its own
/// jobs. Main thread only.
class JobTracker : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        scan,
        ingest,
        followUp,
    };

    struct State;

    /// One job's place in the tracker, held by the job for as long as it runs.
    /// Move-only; one that outlives its tracker does nothing.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        /// Ends the job's registration now (the destructor does it otherwise).
        void finish();
        bool isActive() const { return m_id != 0; }

    private:
        friend class JobTracker;
        std::weak_ptr<State> m_state;
        quint64 m_id = 0;
    };

    explicit JobTracker(QObject* parent = nullptr);
    ~JobTracker() override;

    /// Registers a job of `kind`. `cancel` stops it early; without one the job
    /// runs to its end and is only waited for. Once cancelAll() has been
    /// called, a new job's `cancel` runs at once.
    [[nodiscard]] Ticket start(Kind kind, std::function<void()> cancel = {});

    /// Jobs of `kind` running now; follow-up work held through FollowUpWork included.
    int count(Kind kind) const;
    /// No job of any kind runs.
    bool isIdle() const;

    /// Cancels every job that can be cancelled, and every one started from now on.
    void cancelAll();
    bool isCancelling() const;

    /// Completes once no job runs, or when `limit` has passed; true when none is left.
    /// Runs no event loop of its own: the caller's loop goes on meanwhile.
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit);

Q_SIGNALS:
    void jobStarted(vt::JobTracker::Kind kind);
    void jobFinished(vt::JobTracker::Kind kind);
    /// cancelAll() was called.
    void cancelRequested();
    /// No job runs any more: the last of the tracker's own jobs, or the last
    /// follow-up work, ended.
    void idle();

private:
    void finished(Kind kind);

    std::shared_ptr<State> m_state;
};

} // namespace vt

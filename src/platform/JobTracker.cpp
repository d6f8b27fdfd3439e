/*
 * Keeps a table of running jobs and tells when none is left. start() adds an entry and returns a
 * Ticket; when the Ticket finishes or is destroyed, the entry goes and the tracker signals it.
 * Follow-up work is counted apart, by FollowUpWork, so being idle needs both an empty table and no
 * Hold. Tickets reach the table through a weak pointer and may therefore outlive the tracker.
 */
#include "platform/JobTracker.h"

#include "platform/FollowUpWork.h"
#include "platform/SignalWait.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>

#include <algorithm>

namespace vt {

using namespace std::chrono_literals;

struct JobTracker::State {
    struct Entry {
        Kind kind;
        std::function<void()> cancel;
    };
    JobTracker* owner = nullptr;
    QHash<quint64, Entry> jobs;
    // Starts at 1 because id 0 marks a Ticket without a job.
    quint64 nextID = 1;
    bool cancelling = false;
};

JobTracker::Ticket::Ticket(Ticket&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

JobTracker::Ticket& JobTracker::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        // The job held until now ends before the other one is taken over.
        finish();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

JobTracker::Ticket::~Ticket()
{
    finish();
}

void JobTracker::Ticket::finish()
{
    // Clearing the id first makes a repeated finish() do nothing.
    const quint64 id = std::exchange(m_id, 0);
    const std::shared_ptr<State> state = m_state.lock();
    m_state.reset();
    if (id == 0 || !state)
        return;
    const auto found = state->jobs.constFind(id);
    if (found == state->jobs.cend())
        return;
    // Copied out because erase() invalidates the iterator.
    const Kind kind = found->kind;
    state->jobs.erase(found);
    if (state->owner)
        state->owner->finished(kind);
}

JobTracker::JobTracker(QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->owner = this;
    // The last step of follow-up work may end on another thread and post nothing here.
    connect(&FollowUpWork::notifier(), &FollowUpNotifier::allEnded, this, [this] {
        // Checked again on arrival, as new work may have begun since the signal was sent.
        if (isIdle())
            Q_EMIT idle();
    });
}

JobTracker::~JobTracker()
{
    m_state->owner = nullptr;
}

JobTracker::Ticket JobTracker::start(Kind kind, std::function<void()> cancel)
{
    Ticket ticket;
    ticket.m_state = m_state;
    ticket.m_id = m_state->nextID++;
    // Entered before jobStarted() is emitted, so receivers already see the job in count().
    m_state->jobs.insert(ticket.m_id, State::Entry{kind, cancel});
    Q_EMIT jobStarted(kind);
    // Work that starts while the process quits stops at once.
    if (m_state->cancelling && cancel)
        cancel();
    return ticket;
}

int JobTracker::count(Kind kind) const
{
    int running = kind == Kind::followUp ? FollowUpWork::runningCount() : 0;
    for (const State::Entry& entry : std::as_const(m_state->jobs))
        running += entry.kind == kind ? 1 : 0;
    return running;
}

bool JobTracker::isIdle() const
{
    return m_state->jobs.isEmpty() && FollowUpWork::runningCount() == 0;
}

void JobTracker::cancelAll()
{
    // Set before the signal, so a job started by a receiver is cancelled in start(). The loop
    // below then cancels it again, so a cancel function must tolerate repeated calls.
    m_state->cancelling = true;
    Q_EMIT cancelRequested();
    // A cancel may end its job (and others) at once: call them from a copy.
    QList<std::function<void()>> cancels;
    for (const State::Entry& entry : std::as_const(m_state->jobs))
        if (entry.cancel)
            cancels.append(entry.cancel);
    for (const auto& cancel : std::as_const(cancels))
        cancel();
}

bool JobTracker::isCancelling() const
{
    return m_state->cancelling;
}

QCoro::Task<bool> JobTracker::whenIdle(std::chrono::milliseconds limit)
{
    // The tracker may be destroyed during the wait; the result is then false.
    QPointer<JobTracker> self(this);
    const QDeadlineTimer deadline(limit);
    // A job that starts meanwhile is waited for too, within the same limit.
    while (self && !self->isIdle() && !deadline.hasExpired()) {
        // With a limit of 5000 ms and 3000 ms already spent, the next wait gets 2000 ms.
        const std::chrono::milliseconds left(std::max<qint64>(0, deadline.remainingTime()));
        co_await emittedWithin(self.data(), &JobTracker::idle, left);
    }
    co_return self && self->isIdle();
}

void JobTracker::finished(Kind kind)
{
    Q_EMIT jobFinished(kind);
    // Tested after jobFinished(), whose receivers may start another job.
    if (isIdle())
        Q_EMIT idle();
}

} // namespace vt

#pragma once

#include "platform/db/DatabasePool.h"
#include "ui/Clock.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

/// A live query held by a widget: runs `fetch` on a reader at once and again
/// after every commit that changed what it read, and hands each new result to
/// the widget on the main thread. A result equal to the last one is skipped.
/// When a read fails the widget keeps its last values and the query starts
/// again after `retryDelay`. Destroying the adapter (with its widget) or
/// stop() ends it; nothing is delivered afterwards. Main thread only.
///
/// A thin layer over the access layer's observations, so a widget never
/// depends on how they are delivered.
template <typename T>
class LiveQuery {
public:
    using Fetch = std::function<T(db::Connection&)>;
    using Receiver = std::function<void(const T&)>;
    /// Whether two results show the same thing (a repeat is not delivered).
    using Same = std::function<bool(const T&, const T&)>;

    /// Retries after a failed read wait on `clock`.
    explicit LiveQuery(Clock& clock = Clock::system())
        : m_clock(&clock)
    {
    }
    LiveQuery(const LiveQuery&) = delete;
    LiveQuery& operator=(const LiveQuery&) = delete;
    ~LiveQuery() { stop(); }

    /// Starts the query on `pool`, ending any query started before (its last value is forgotten).
    /// Repeats are found with `same`, else with T's ==; a T without one delivers every result.
    void start(std::shared_ptr<db::DatabasePool> pool, Fetch fetch, Receiver receiver, Same same = {})
    {
        stop();
        m_state = std::make_shared<State>();
        m_state->pool = std::move(pool);
        m_state->fetch = std::move(fetch);
        m_state->receiver = std::move(receiver);
        m_state->same = std::move(same);
        if constexpr (std::equality_comparable<T>) {
            if (!m_state->same)
                m_state->same = [](const T& a, const T& b) { return a == b; };
        }
        m_state->retryDelay = retryDelay;
        m_state->clock = m_clock;
        observe(m_state);
    }

    /// Ends the query; a delivery already queued is dropped.
    void stop()
    {
        if (!m_state)
            return;
        if (m_state->delivering) {
            // Called from the receiver, inside the observation's own callback:
            // the observation must outlive that call, so it ends on the next turn.
            auto ending = std::make_shared<db::ValueObservation>(std::move(m_state->observation));
            QTimer::singleShot(0, [ending] { ending->cancel(); });
        } else {
            m_state->observation.cancel();
        }
        m_state->retry.reset();
        m_state.reset();
    }

    /// Whether a query runs (also while it waits to retry after a failed read).
    bool isActive() const { return bool(m_state); }
    /// The last result delivered, if any.
    const std::optional<T>& value() const
    {
        static const std::optional<T> none;
        return m_state ? m_state->last : none;
    }
    /// How many reads have failed since start().
    int failureCount() const { return m_state ? m_state->failures : 0; }

    /// How long to wait before reading again after a failed read.
    std::chrono::milliseconds retryDelay{Clock::readRetryDelay};

private:
    struct State {
        std::shared_ptr<db::DatabasePool> pool;
        Fetch fetch;
        Receiver receiver;
        Same same;
        std::chrono::milliseconds retryDelay{};
        Clock* clock = nullptr;
        db::ValueObservation observation;
        std::optional<T> last;
        std::unique_ptr<QObject> retry; // context of a pending retry
        int failures = 0;
        bool delivering = false;
    };

    static void observe(const std::shared_ptr<State>& state)
    {
        std::weak_ptr<State> weak = state;
        state->observation = state->pool->observe(
            state->fetch,
            std::function<void(T)>([weak](T value) {
                auto live = weak.lock();
                if (!live)
                    return;
                if (live->last && live->same && live->same(*live->last, value))
                    return;
                live->last = std::move(value);
                // The receiver may stop or restart the query: keep the state until it returns.
                live->delivering = true;
                live->receiver(*live->last);
                live->delivering = false;
            }),
            [weak](std::exception_ptr) {
                auto live = weak.lock();
                if (!live)
                    return;
                ++live->failures;
                live->retry = std::make_unique<QObject>();
                live->clock->schedule(live->retry.get(), live->retryDelay, [weak] {
                    if (auto again = weak.lock()) {
                        again->retry.release()->deleteLater();
                        observe(again);
                    }
                });
            });
    }

    Clock* m_clock;
    std::shared_ptr<State> m_state;
};

} // namespace vt

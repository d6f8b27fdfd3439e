#pragma once

#include "platform/db/DatabasePool.h"

#include <QTimer>

#include <qcoro/qcoroasyncgenerator.h>

#include <deque>

namespace vt::db {

namespace detail {

/// Values of a live query waiting for an asynchronous consumer.
template <typename T>
class ObservationQueue : public std::enable_shared_from_this<ObservationQueue<T>> {
public:
    void push(T value)
    {
        m_values.push_back(std::move(value));
        wake();
    }
    void fail(std::exception_ptr error)
    {
        m_error = error;
        wake();
    }
    bool ready() const { return !m_values.empty() || m_error; }
    T take()
    {
        if (m_values.empty())
            std::rethrow_exception(m_error);
        T value = std::move(m_values.front());
        m_values.pop_front();
        return value;
    }

    struct Awaiter {
        ObservationQueue* queue;
        bool await_ready() const noexcept { return queue->ready(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { queue->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return Awaiter{this}; }

private:
    // Resume from a fresh event, never from inside the observation's own
    // callback: the consumer may drop the sequence (and the observation) there.
    void wake()
    {
        if (!m_waiter)
            return;
        QTimer::singleShot(0, [weak = this->weak_from_this()] {
            auto queue = weak.lock();
            if (queue && queue->m_waiter && queue->ready())
                std::exchange(queue->m_waiter, {}).resume();
        });
    }

    std::deque<T> m_values;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

} // namespace detail

template <typename F, typename T>
QCoro::AsyncGenerator<T> DatabasePool::values(F fetch)
{
    auto queue = std::make_shared<detail::ObservationQueue<T>>();
    std::weak_ptr<detail::ObservationQueue<T>> weak = queue;
    ValueObservation observation = observe(
        std::move(fetch),
        [weak](T value) {
            if (auto q = weak.lock())
                q->push(std::move(value));
        },
        [weak](std::exception_ptr error) {
            if (auto q = weak.lock())
                q->fail(error);
        });
    while (true) {
        co_await queue->next();
        co_yield queue->take();
    }
}

} // namespace vt::db

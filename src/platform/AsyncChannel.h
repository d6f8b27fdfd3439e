#pragma once

#include <QMetaObject>
#include <QObject>

#include <qcoro/qcoroasyncgenerator.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vt {

/// The queue between producers of values, on any thread, and the one consumer
/// reading them as an AsyncGenerator on a thread with an event loop: a scan's
/// progress, a live query's results. Unbounded: a producer never waits.
///
/// The consumer side only ever suspends on this queue, never inside an awaited
/// task, so dropping it at any moment is safe: the queue forgets the suspended
/// reader and reports that nobody listens. The reader is resumed from a fresh
/// event on its own thread, never from a producer's thread and never from
/// inside push(): the consumer may drop the stream, and what feeds it, there.
template <typename T>
class AsyncChannel : public std::enable_shared_from_this<AsyncChannel<T>> {
public:
    /// Creates the queue; the consumer will read on the calling thread.
    /// `onConsumerGone` runs once when the consumer stops listening (the
    /// generator was destroyed, finished or never read).
    static std::shared_ptr<AsyncChannel> create(std::function<void()> onConsumerGone = {})
    {
        return std::shared_ptr<AsyncChannel>(new AsyncChannel(std::move(onConsumerGone)));
    }

    ~AsyncChannel()
    {
        if (m_context)
            m_context->deleteLater();
    }

    /// Appends a value (any thread). Ignored once the stream has ended or the consumer is gone.
    void push(T value)
    {
        std::lock_guard lock(m_mutex);
        if (m_ended || m_consumerGone)
            return;
        m_values.push_back(std::move(value));
        wakeLocked();
    }

    /// Ends the stream after the values already pushed (any thread).
    void finish() { end(nullptr); }

    /// Ends the stream after the values already pushed by throwing `error` to the consumer (any thread).
    void fail(std::exception_ptr error) { end(std::move(error)); }

    /// Whether the consumer stopped listening.
    bool consumerGone() const
    {
        std::lock_guard lock(m_mutex);
        return m_consumerGone;
    }

    /// The consumer's stream. Call once, on the thread create() ran on.
    static QCoro::AsyncGenerator<T> stream(std::shared_ptr<AsyncChannel> channel)
    {
        // The link is a parameter of the generator's frame, so even a stream
        // that is dropped before it is first read tells the producer nobody listens.
        return read(ConsumerLink(std::move(channel)));
    }

private:
    explicit AsyncChannel(std::function<void()> onConsumerGone)
        : m_context(new QObject)
        , m_onConsumerGone(std::move(onConsumerGone))
    {
    }

    struct Awaiter {
        AsyncChannel* channel;
        bool await_ready() const
        {
            std::lock_guard lock(channel->m_mutex);
            return channel->readyLocked();
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(channel->m_mutex);
            if (channel->readyLocked())
                return false;
            channel->m_reader = handle;
            return true;
        }
        void await_resume() const noexcept {}
    };

    /// Ties the consumer's lifetime to the generator's frame.
    class ConsumerLink {
    public:
        explicit ConsumerLink(std::shared_ptr<AsyncChannel> channel)
            : m_channel(std::move(channel))
        {
        }
        ConsumerLink(ConsumerLink&& other) noexcept
            : m_channel(std::move(other.m_channel))
        {
        }
        ConsumerLink& operator=(ConsumerLink&&) = delete;
        ~ConsumerLink()
        {
            if (m_channel)
                m_channel->detachConsumer();
        }
        AsyncChannel* operator->() const { return m_channel.get(); }

    private:
        std::shared_ptr<AsyncChannel> m_channel;
    };

    static QCoro::AsyncGenerator<T> read(ConsumerLink link)
    {
        ConsumerLink local(std::move(link));
        while (true) {
            co_await Awaiter{local.operator->()};
            std::optional<T> value = local->take();
            if (!value)
                co_return;
            co_yield std::move(*value);
        }
    }

    void end(std::exception_ptr error)
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        m_error = std::move(error);
        wakeLocked();
    }

    bool readyLocked() const { return !m_values.empty() || m_ended; }

    void wakeLocked()
    {
        if (!m_reader || m_wakePosted || !m_context)
            return;
        m_wakePosted = true;
        QMetaObject::invokeMethod(
            m_context, [self = this->shared_from_this()] { self->resumeReader(); }, Qt::QueuedConnection);
    }

    void resumeReader()
    {
        std::coroutine_handle<> reader;
        {
            std::lock_guard lock(m_mutex);
            m_wakePosted = false;
            if (m_consumerGone || !m_reader || !readyLocked())
                return;
            reader = std::exchange(m_reader, {});
        }
        reader.resume();
    }

    /// The next value; none at the end of the stream; throws the failure it ended with.
    std::optional<T> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_values.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return std::nullopt;
        }
        T value = std::move(m_values.front());
        m_values.pop_front();
        return value;
    }

    void detachConsumer()
    {
        QObject* context = nullptr;
        std::function<void()> onGone;
        {
            std::lock_guard lock(m_mutex);
            if (m_consumerGone)
                return;
            m_consumerGone = true;
            m_reader = {};
            m_values.clear();
            context = std::exchange(m_context, nullptr);
            onGone = std::move(m_onConsumerGone);
        }
        // A wake already posted still finds the object alive and, seeing the
        // consumer gone, does nothing.
        if (context)
            context->deleteLater();
        if (onGone)
            onGone();
    }

    mutable std::mutex m_mutex;
    std::deque<T> m_values;
    bool m_ended = false;
    std::exception_ptr m_error;
    bool m_consumerGone = false;
    bool m_wakePosted = false;
    std::coroutine_handle<> m_reader;
    QObject* m_context = nullptr; // lives on the consumer's thread; deleted when the consumer goes
    std::function<void()> m_onConsumerGone;
};

} // namespace vt

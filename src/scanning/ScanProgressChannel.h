#pragma once

#include "scanning/ScanProgress.h"

#include <QObject>

#include <qcoro/qcoroasyncgenerator.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vt {

/// The queue between a scan running on its worker thread and the one consumer
/// reading its progress on a thread with an event loop. Unbounded: the scan
/// never waits for its consumer.
///
/// The consumer side is an AsyncGenerator that only ever suspends on this
/// queue, never inside an awaited task, so dropping it at any moment is safe:
/// the queue forgets the suspended reader and reports that nobody listens.
class ScanProgressChannel : public std::enable_shared_from_this<ScanProgressChannel> {
public:
    /// Creates the queue; the consumer will read on the calling thread.
    /// `onConsumerGone` runs once when the consumer stops listening (the
    /// generator was destroyed, finished or never read).
    static std::shared_ptr<ScanProgressChannel> create(std::function<void()> onConsumerGone);
    ~ScanProgressChannel();

    /// Appends a value (any thread). Ignored after finish() or once the consumer is gone.
    void push(ScanProgress value);
    /// Ends the stream after the values already pushed (any thread).
    void finish();
    /// Whether the consumer stopped listening.
    bool consumerGone() const;

    /// The consumer's stream. Call once, on the thread create() ran on.
    static QCoro::AsyncGenerator<ScanProgress> stream(std::shared_ptr<ScanProgressChannel> channel);

private:
    explicit ScanProgressChannel(std::function<void()> onConsumerGone);

    struct Awaiter {
        ScanProgressChannel* channel;
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };

    /// Ties the consumer's lifetime to the generator's frame.
    class ConsumerLink {
    public:
        explicit ConsumerLink(std::shared_ptr<ScanProgressChannel> channel);
        ConsumerLink(ConsumerLink&& other) noexcept;
        ConsumerLink& operator=(ConsumerLink&&) = delete;
        ~ConsumerLink();
        ScanProgressChannel* operator->() const { return m_channel.get(); }

    private:
        std::shared_ptr<ScanProgressChannel> m_channel;
    };

    bool readyLocked() const { return !m_values.empty() || m_finished; }
    void wakeLocked();
    void resumeReader();
    std::optional<ScanProgress> take();
    void detachConsumer();

    mutable std::mutex m_mutex;
    std::deque<ScanProgress> m_values;
    bool m_finished = false;
    bool m_consumerGone = false;
    bool m_wakePosted = false;
    std::coroutine_handle<> m_reader;
    QObject* m_context = nullptr; // lives on the consumer's thread; deleted when the consumer goes
    std::function<void()> m_onConsumerGone;
};

} // namespace vt

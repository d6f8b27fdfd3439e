/*
 * Hands progress values from a producer on any thread to one coroutine that reads them on the
 * thread where the channel was created. push() and finish() change the state under the mutex and
 * post a wake to that thread, where resumeReader() continues the coroutine and take() empties the
 * queue. Values queued before finish() are still delivered. When the stream is dropped, its link
 * detaches the consumer, which discards the queue and calls the callback given to create().
 */
#include "scanning/ScanProgressChannel.h"

#include <QMetaObject>

namespace vt {

std::shared_ptr<ScanProgressChannel> ScanProgressChannel::create(std::function<void()> onConsumerGone)
{
    return std::shared_ptr<ScanProgressChannel>(new ScanProgressChannel(std::move(onConsumerGone)));
}

// The context object belongs to the thread that constructs the channel, and queued wakes run
// there. That thread must therefore be the reader's and have an event loop.
ScanProgressChannel::ScanProgressChannel(std::function<void()> onConsumerGone)
    : m_context(new QObject)
    , m_onConsumerGone(std::move(onConsumerGone))
{
}

// The last reference may be dropped on the producer's thread, so the context is left for its own
// thread to delete.
ScanProgressChannel::~ScanProgressChannel()
{
    if (m_context)
        m_context->deleteLater();
}

void ScanProgressChannel::push(ScanProgress value)
{
    std::lock_guard lock(m_mutex);
    if (m_finished || m_consumerGone)
        return;
    m_values.push_back(std::move(value));
    wakeLocked();
}

void ScanProgressChannel::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    wakeLocked();
}

bool ScanProgressChannel::consumerGone() const
{
    std::lock_guard lock(m_mutex);
    return m_consumerGone;
}

// The reader is resumed from a fresh event on its own thread, never from the
// producer's thread and never from inside push().
void ScanProgressChannel::wakeLocked()
{
    // One posted wake is enough for several values: after three quick pushes the reader resumes
    // once and takes all three. With no reader suspended no wake is needed, as the next await
    // looks at the queue first.
    if (!m_reader || m_wakePosted || !m_context)
        return;
    m_wakePosted = true;
    QMetaObject::invokeMethod(
        m_context, [self = shared_from_this()] { self->resumeReader(); }, Qt::QueuedConnection);
}

void ScanProgressChannel::resumeReader()
{
    std::coroutine_handle<> reader;
    {
        // The state is checked again because the consumer may have gone between the posting of the
        // wake and its arrival.
        std::lock_guard lock(m_mutex);
        m_wakePosted = false;
        if (m_consumerGone || !m_reader || !readyLocked())
            return;
        // Taking the handle out ensures it is resumed only once per suspension. The resume waits
        // until the lock is released because the coroutine locks the same mutex in take().
        reader = std::exchange(m_reader, {});
    }
    reader.resume();
}

std::optional<ScanProgress> ScanProgressChannel::take()
{
    std::lock_guard lock(m_mutex);
    if (m_values.empty())
        return std::nullopt;
    ScanProgress value = std::move(m_values.front());
    m_values.pop_front();
    return value;
}

void ScanProgressChannel::detachConsumer()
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
        // The callback is moved out so that it runs at most once, and outside the lock, where it
        // may call back into the channel.
        onGone = std::move(m_onConsumerGone);
    }
    // A wake already posted still finds the object alive and, seeing the
    // consumer gone, does nothing.
    if (context)
        context->deleteLater();
    if (onGone)
        onGone();
}

bool ScanProgressChannel::Awaiter::await_ready() const
{
    std::lock_guard lock(channel->m_mutex);
    return channel->readyLocked();
}

bool ScanProgressChannel::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    // Checks again under the lock that also stores the handle. A value pushed after await_ready()
    // found no reader to wake, so suspending without this check could leave it unread. Returning
    // false continues the coroutine at once.
    std::lock_guard lock(channel->m_mutex);
    if (channel->readyLocked())
        return false;
    channel->m_reader = handle;
    return true;
}

ScanProgressChannel::ConsumerLink::ConsumerLink(std::shared_ptr<ScanProgressChannel> channel)
    : m_channel(std::move(channel))
{
}

// The moved-from link is left empty, so only the link that ends up holding the channel detaches
// the consumer.
ScanProgressChannel::ConsumerLink::ConsumerLink(ConsumerLink&& other) noexcept
    : m_channel(std::move(other.m_channel))
{
}

ScanProgressChannel::ConsumerLink::~ConsumerLink()
{
    if (m_channel)
        m_channel->detachConsumer();
}

QCoro::AsyncGenerator<ScanProgress> ScanProgressChannel::stream(std::shared_ptr<ScanProgressChannel> channel)
{
    // The link is a parameter of the generator's frame, so even a stream that
    // is dropped before it is first read tells the producer nobody listens.
    struct Reader {
        static QCoro::AsyncGenerator<ScanProgress> read(ConsumerLink link)
        {
            ConsumerLink local(std::move(link));
            while (true) {
                co_await Awaiter{local.operator->()};
                std::optional<ScanProgress> value = local->take();
                if (!value)
                    co_return;
                co_yield std::move(*value);
            }
        }
    };
    return Reader::read(ConsumerLink(std::move(channel)));
}

} // namespace vt

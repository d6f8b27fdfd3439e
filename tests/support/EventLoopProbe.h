#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

namespace vt::test {

/// Counts the turns of the main thread's event dispatcher while it exists:
/// every processEvents(), QEventLoop or wait that runs events wakes it. Wrap
/// code that must run no event loop (a destructor after shutdown) and expect
/// a count of zero.
class EventLoopProbe {
public:
    EventLoopProbe()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { ++m_turns; });
        m_blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { ++m_turns; });
    }
    ~EventLoopProbe()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_blocking);
    }
    EventLoopProbe(const EventLoopProbe&) = delete;
    EventLoopProbe& operator=(const EventLoopProbe&) = delete;

    /// Dispatcher turns seen so far.
    int turns() const { return m_turns; }

private:
    int m_turns = 0;
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_blocking;
};

} // namespace vt::test

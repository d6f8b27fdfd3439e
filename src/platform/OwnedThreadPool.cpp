/*
 * Ends a privately held thread pool without letting stuck work block its owner: the destructor
 * deletes the pool only when finish() reports it idle, and otherwise leaves it allocated.
 */
#include "platform/OwnedThreadPool.h"

#include "platform/Logging.h"

#include <QThread>
#include <QThreadPool>

namespace vt {

OwnedThreadPool::OwnedThreadPool(const QString& name, int maximumThreads)
    : m_pool(new QThreadPool)
{
    m_pool->setObjectName(name);
    m_pool->setMaxThreadCount(maximumThreads);
}

OwnedThreadPool::~OwnedThreadPool()
{
    // QThreadPool's own destructor waits without a limit, so it may run only on an idle pool.
    if (finish(endLimit))
        delete m_pool;
}

bool OwnedThreadPool::finish(std::chrono::milliseconds limit)
{
    if (m_leftBehind)
        return false;
    // Never on one of its own threads: that thread would wait for itself.
    if (!m_pool->contains(QThread::currentThread()) && m_pool->waitForDone(int(limit.count())))
        return true;
    qCWarning(log::app, "Work on the %s threads is still running; they are left to the process's end",
              qUtf8Printable(m_pool->objectName()));
    m_leftBehind = true;
    return false;
}

} // namespace vt

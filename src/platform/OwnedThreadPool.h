#pragma once

#include <QString>

#include <chrono>

class QThreadPool;

namespace vt {

/// A thread pool that belongs to the object holding it, not to the process.
///
/// Its end waits a short while for work still running on it. Work still running
/// after that (a stat or a read stuck on a share that stopped answering) keeps
/// the pool: it is left to the process's end rather than holding that end up,
/// and the work finds its threads intact whenever it returns.
class OwnedThreadPool {
public:
    OwnedThreadPool(const QString& name, int maximumThreads);
    ~OwnedThreadPool();
    OwnedThreadPool(const OwnedThreadPool&) = delete;
    OwnedThreadPool& operator=(const OwnedThreadPool&) = delete;

    QThreadPool& operator*() const { return *m_pool; }
    QThreadPool* operator->() const { return m_pool; }
    QThreadPool* get() const { return m_pool; }

    /// Waits at most `limit` for the pool's work to end; true when none is left.
    /// Work still running then keeps the pool alive past this object's end.
    bool finish(std::chrono::milliseconds limit);

    /// How long the end waits for work still running.
    static constexpr std::chrono::milliseconds endLimit{200};

private:
    QThreadPool* m_pool = nullptr;
    bool m_leftBehind = false;
};

} // namespace vt

#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace vt {

/// The one instance of a platform service this process uses (its language
/// model, word embeddings, image classifier): the shipped `Shipped` until it
/// is replaced; replacing it with null brings a shipped one back. Thread-safe.
template <typename Service, typename Shipped>
class ProcessWide {
public:
    std::shared_ptr<Service> get()
    {
        QMutexLocker lock(&m_mutex);
        if (!m_current)
            m_current = std::make_shared<Shipped>();
        return m_current;
    }

    void set(std::shared_ptr<Service> service)
    {
        QMutexLocker lock(&m_mutex);
        m_current = std::move(service);
    }

private:
    QMutex m_mutex;
    std::shared_ptr<Service> m_current;
};

} // namespace vt

#pragma once

#include "ingest/ThumbnailCatalog.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

namespace vt::test {

/// A thumbnail catalogue whose "disk" is two maps the test fills, which counts what it is
/// asked and, while `holdLoads` is set, keeps every load waiting until release(). Loads
/// found on the "disk" are remembered like the real catalogue's in-memory caches. The base
/// class's preview store, never read, lies in an empty scratch folder of the process.
class FakeThumbnailCatalog : public ThumbnailCatalog {
    Q_OBJECT
public:
    FakeThumbnailCatalog()
        : ThumbnailCatalog(ThumbnailStore(scratchFolder()))
    {
    }

    /// The stored thumbnails and contact sheets by clip id.
    QHash<QUuid, QImage> stills;
    QHash<QUuid, QImage> sheets;
    /// While set, loads wait for release().
    bool holdLoads = false;

    int imageRequests(const QUuid& id) const { return m_imageRequests.value(id); }
    int sheetRequests(const QUuid& id) const { return m_sheetRequests.value(id); }
    int waitingLoads() const { return m_waiting; }
    /// Drops a clip's still from the "memory", as the cache's limit would.
    void evict(const QUuid& id) { m_cachedStills.remove(id); }
    /// Lets every waiting load answer.
    void release() { Q_EMIT released(); }

    QCoro::Task<std::optional<QImage>> image(QUuid id) override
    {
        ++m_imageRequests[id];
        co_await waitIfHeld();
        if (!stills.contains(id))
            co_return std::nullopt;
        m_cachedStills.insert(id);
        co_return stills.value(id);
    }

    QCoro::Task<std::optional<QImage>> contactSheet(QUuid id) override
    {
        ++m_sheetRequests[id];
        co_await waitIfHeld();
        if (!sheets.contains(id))
            co_return std::nullopt;
        co_return sheets.value(id);
    }

    bool hasCachedImage(QUuid id) const override { return m_cachedStills.contains(id); }

Q_SIGNALS:
    void released();

private:
    static QString scratchFolder()
    {
        static const QTemporaryDir folder;
        return folder.path();
    }

    QCoro::Task<void> waitIfHeld()
    {
        if (!holdLoads)
            co_return;
        ++m_waiting;
        co_await qCoro(this, &FakeThumbnailCatalog::released);
        --m_waiting;
    }

    QHash<QUuid, int> m_imageRequests;
    QHash<QUuid, int> m_sheetRequests;
    QSet<QUuid> m_cachedStills;
    int m_waiting = 0;
};

} // namespace vt::test

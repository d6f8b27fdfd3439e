#pragma once

#include "ingest/ThumbnailStore.h"
#include "platform/TaskScope.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace vt {

/// The views' side of the preview store: decoded thumbnails and contact sheets of recently
/// shown clips kept in memory, missing ones loaded from disk off the main thread, and a
/// revision counter whose every change makes the shown thumbnails ask again. Holds the one
/// opened ThumbnailStore. Main thread only.
class ThumbnailCatalog : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 revision READ revision WRITE setRevision NOTIFY revisionChanged)
public:
    static constexpr int imageCacheLimit = 400;
    static constexpr int sheetCacheLimit = 30;

    /// A catalogue over the store newly opened in `catalogueFolder`; none (silently) when
    /// the store cannot be opened.
    static std::unique_ptr<ThumbnailCatalog> open(const QString& catalogueFolder);

    explicit ThumbnailCatalog(ThumbnailStore store, QObject* parent = nullptr);

    /// The change counter; 0 at creation.
    qint64 revision() const { return m_revision; }
    /// Stores a new revision and notifies; the current value again does nothing.
    void setRevision(qint64 revision);
    /// Moves the revision on by one, so every shown thumbnail asks again (for previews
    /// stored or replaced meanwhile).
    void nextRevision() { setRevision(m_revision + 1); }

    /// The clip's thumbnail: from memory, else read from disk on a worker; none when there
    /// is no readable file (not remembered, so a later file is found).
    virtual QCoro::Task<std::optional<QImage>> image(QUuid id);
    /// The clip's contact sheet, like image().
    virtual QCoro::Task<std::optional<QImage>> contactSheet(QUuid id);
    /// Whether the clip's thumbnail is held in memory; asking does not count as a use.
    virtual bool hasCachedImage(QUuid id) const;

    /// The opened preview store.
    const ThumbnailStore& store() const { return m_store; }

Q_SIGNALS:
    void revisionChanged(qint64 revision);

private:
    using Loader = std::optional<QImage> (ThumbnailStore::*)(const QUuid&) const;
    QCoro::Task<std::optional<QImage>> lookUp(QCache<QUuid, QImage>& cache, Loader load, QUuid id);

    qint64 m_revision = 0;
    const ThumbnailStore m_store;
    QCache<QUuid, QImage> m_imageCache{imageCacheLimit};
    QCache<QUuid, QImage> m_sheetCache{sheetCacheLimit};
    /// Tells the loads the callers await whether the catalogue still lives; last, so
    /// the tokens go stale before any member goes.
    TaskScope m_tasks;
};

} // namespace vt

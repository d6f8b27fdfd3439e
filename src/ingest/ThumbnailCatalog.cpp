#include "ingest/ThumbnailCatalog.h"

#include "platform/Error.h"
#include "platform/Logging.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

namespace vt {

namespace {

// Loads for shown thumbnails go ahead of utility work (cache measuring) in the shared pool.
constexpr int userInitiatedPriority = 1;

} // namespace

std::unique_ptr<ThumbnailCatalog> ThumbnailCatalog::open(const QString& catalogueFolder)
{
    try {
        return std::make_unique<ThumbnailCatalog>(ThumbnailStore(catalogueFolder));
    } catch (const std::exception& error) {
        qCCritical(log::thumbnails, "The preview store cannot be opened: %s", qUtf8Printable(describe(error)));
        return nullptr;
    }
}

ThumbnailCatalog::ThumbnailCatalog(ThumbnailStore store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

void ThumbnailCatalog::setRevision(qint64 revision)
{
    if (revision == m_revision)
        return;
    m_revision = revision;
    Q_EMIT revisionChanged(m_revision);
}

QCoro::Task<std::optional<QImage>> ThumbnailCatalog::image(QUuid id)
{
    return lookUp(m_imageCache, &ThumbnailStore::loadThumbnail, id);
}

QCoro::Task<std::optional<QImage>> ThumbnailCatalog::contactSheet(QUuid id)
{
    return lookUp(m_sheetCache, &ThumbnailStore::loadContactSheet, id);
}

bool ThumbnailCatalog::hasCachedImage(QUuid id) const
{
    return m_imageCache.contains(id);
}

QCoro::Task<std::optional<QImage>> ThumbnailCatalog::lookUp(QCache<QUuid, QImage>& cache, Loader load, QUuid id)
{
    const QUuid key = id;
    if (const QImage* cached = cache.object(key))
        co_return *cached;

    const ThumbnailStore store = m_store;
    QFuture<std::optional<QImage>> future =
        QtConcurrent::task([store, load, key] { return (store.*load)(key); }).withPriority(userInitiatedPriority).spawn();
    // The catalogue lives as long as the process; the token only keeps a late load from
    // touching a catalogue a test has already dropped.
    const TaskToken token = m_tasks.token();
    std::optional<QImage> loaded = co_await future;
    if (loaded && token)
        cache.insert(key, new QImage(*loaded));
    co_return loaded;
}

} // namespace vt

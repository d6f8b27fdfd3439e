/*
 * Feeds a SidebarModel through up to four live queries, each pairing a database read with a
 * handler that passes the result to one of the model's setters. The queries are started
 * separately, so no section may count on another's data having arrived first. m_observing guards
 * start() and stop(), so a repeated call returns before it touches a query.
 */
#include "browser/SidebarObserver.h"

#include "browser/SidebarModel.h"

namespace vt {

SidebarObserver::SidebarObserver(LibraryRepository repository, std::optional<TagRepository> tags, SidebarModel& model)
    : m_repository(std::move(repository))
    , m_tags(std::move(tags))
    , m_model(model)
{
}

void SidebarObserver::start()
{
    if (m_observing)
        return;
    m_observing = true;
    // The handlers capture the model and not this object, so a delivery reads no member of the
    // observer.
    SidebarModel& model = m_model;
    const auto pool = m_repository.database.pool;
    m_libraries.start(
        pool, [](db::Connection& db) { return LibraryRepository::liveLibraries(db); },
        [&model](const QList<Library>& libraries) { model.setLibraries(libraries); });
    // One grouped read counts every library's clips, and so the total.
    m_counts.start(
        pool, [](db::Connection& db) { return LibraryRepository::clipCounts(db); },
        [&model](const QHash<QUuid, qint64>& counts) { model.setClipCounts(counts); });
    if (m_tags) {
        // The language is read once: names stay in it while the sidebar is on screen.
        const QString language = TagRepository::currentLanguageCode();
        m_usedTags.start(
            m_tags->database.pool, [language](db::Connection& db) { return TagRepository::usedTags(db, language); },
            [&model](const QList<TagSuggestion>& tags) { model.setUsedTags(tags); });
    }
    m_collections.start(
        pool, [](db::Connection& db) { return LibraryRepository::liveCollections(db); },
        [&model](const QList<SmartCollection>& collections) { model.setCollections(collections); });
}

void SidebarObserver::stop()
{
    if (!m_observing)
        return;
    m_observing = false;
    m_libraries.stop();
    m_counts.stop();
    // start() skips this query without a tag repository, so it may be stopped without having run.
    m_usedTags.stop();
    m_collections.stop();
}

} // namespace vt

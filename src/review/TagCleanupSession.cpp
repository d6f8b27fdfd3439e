/*
 * Carries the sheet's tag reads, merges and filings to the tag repository and runs the duplicate
 * search on a worker thread. Loading and searching are coroutines that wait here, while a merge or
 * filing hands back the repository's own task.
 */
#include "review/TagCleanupSession.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vt {

TagCleanupSession::TagCleanupSession(TagRepository tags, std::shared_ptr<WordEmbeddings> embeddings)
    : m_tags(std::move(tags))
    , m_embeddings(embeddings ? std::move(embeddings) : std::make_shared<UnavailableWordEmbeddings>())
{
}

QCoro::Task<QList<TagRepository::TagWithWords>> TagCleanupSession::loadTags() const
{
    // The language is taken afresh for every load.
    const QString language = TagRepository::currentLanguageCode();
    auto read = m_tags.database.pool->read([language](db::Connection& db) { return TagRepository::allTagsWithWords(db, language, loadLimit); });
    co_return co_await std::move(read);
}

QCoro::Task<QList<TagCleanupSession::DuplicatePair>> TagCleanupSession::findPairs(QList<TagRepository::TagWithWords> tags) const
{
    // The worker lambda holds its own share of the embeddings and the moved list, so it touches
    // nothing of this session while it runs.
    const std::shared_ptr<WordEmbeddings> embeddings = m_embeddings;
    QFuture<QList<DuplicatePair>> detection = QtConcurrent::run([tags = std::move(tags), embeddings] { return findDuplicatePairs(tags, *embeddings); });
    co_return co_await detection;
}

QCoro::Task<SidecarOutcome> TagCleanupSession::merge(const DuplicatePair& pair) const
{
    return m_tags.merge(pair.mergedAway().id, pair.kept().id);
}

QCoro::Task<void> TagCleanupSession::setParent(std::optional<QUuid> parent, QUuid tag) const
{
    return m_tags.setParent(parent, tag);
}

} // namespace vt

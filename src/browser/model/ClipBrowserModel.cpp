#include "browser/model/ClipBrowserModel.h"

#include "catalogue/ClipChanges.h"
#include "catalogue/LibraryRepository.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"
#include "scanning/LibraryAvailability.h"
#include "tags/ClipSearch.h"
#include "tags/TagRepository.h"
#include "ui/ActionOutcome.h"
#include "ui/Clock.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <utility>

namespace vt {

ClipBrowserModel::ClipBrowserModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_language(TagRepository::currentLanguageCode())
    , m_rows(new ClipListModel(this))
    , m_selection(new QItemSelectionModel(m_rows, this))
{
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_applyingSelection)
            Q_EMIT selectedIDsChanged(selectedIDs());
    });
    if (m_services.database) {
        QPointer<ClipBrowserModel> self = this;
        m_changes = ClipChanges::observe(
            *m_services.database->pool,
            [self](const QSet<QUuid>& ids) {
                if (self)
                    self->clipsChanged(ids);
            },
            [self] {
                // Another program wrote: every clip held, being read or being searched may have changed.
                if (!self)
                    return;
                if (self->m_searchChanges)
                    self->m_searchChanges->all = true;
                QSet<QUuid> held(self->m_records.keyBegin(), self->m_records.keyEnd());
                self->clipsChanged(held.unite(self->m_reading));
            });
    }
    if (auto* availability = m_services.availability)
        connect(availability, &LibraryAvailability::reachableChanged, this, &ClipBrowserModel::repaintLibraries);
}

ClipBrowserModel::~ClipBrowserModel() = default;

void ClipBrowserModel::setScope(const ClipListScope& scope)
{
    if (m_scopeSet && scope == m_scope)
        return;
    const bool changed = m_scopeSet;
    m_scope = scope;
    m_scopeSet = true;
    // A search submitted for the scope before is no longer wanted.
    cancelSearch();
    if (changed) {
        m_pageLimit = ClipList::pageSize;
        m_loadingMore = false;
    }
    startBaseList();
    readScopeName();
    Q_EMIT stateChanged();
}

void ClipBrowserModel::readScopeName()
{
    m_scopeNameRead.cancel();
    m_scopeNameWatch.stop();
    m_scopeName.reset();
    const QUuid id = m_scope.id;
    switch (m_scope.kind) {
    case ClipListScope::Kind::allLibraries:
    case ClipListScope::Kind::library:
        return;
    case ClipListScope::Kind::tag:
        if (!m_services.tags)
            return;
        m_scopeNameRead.restart([this, id, pool = m_services.tags->database.pool](TaskToken token) -> QCoro::Task<void> {
            std::optional<QString> name;
            try {
                const QString language = TagRepository::currentLanguageCode();
                auto read = pool->read([id, language](db::Connection& db) { return TagRepository::tag(db, language, id); });
                if (const auto tag = co_await std::move(read))
                    name = tag->displayName;
            } catch (...) {
                qCWarning(log::app, "Could not read a tag's name: %s", qUtf8Printable(describe(std::current_exception())));
            }
            if (!token)
                co_return;
            m_scopeName = name;
            Q_EMIT scopeNameRead();
            // A tag renamed, merged away or deleted after this read renames the header.
            const QString language = TagRepository::currentLanguageCode();
            followScopeName(pool, [id, language](db::Connection& db) -> std::optional<QString> {
                if (auto tag = TagRepository::tag(db, language, id))
                    return tag->displayName;
                return std::nullopt;
            });
        });
        return;
    case ClipListScope::Kind::collection:
        if (!m_services.database)
            return;
        m_scopeNameRead.restart([this, id, pool = m_services.database->pool](TaskToken token) -> QCoro::Task<void> {
            std::optional<SmartCollection> collection;
            try {
                auto read = pool->read([id](db::Connection& db) { return LibraryRepository::fetchSmartCollection(db, id); });
                collection = co_await std::move(read);
            } catch (...) {
                qCWarning(log::app, "Could not read a collection: %s", qUtf8Printable(describe(std::current_exception())));
            }
            if (!token)
                co_return;
            m_scopeName = collection ? std::optional<QString>(collection->name) : std::nullopt;
            Q_EMIT scopeNameRead();
            Q_EMIT collectionQueryRead(collection ? collection->query : QString());
            // Only the name is followed: the saved search ran once, for the scope's choice.
            followScopeName(pool, [id](db::Connection& db) -> std::optional<QString> {
                if (auto collection = LibraryRepository::fetchSmartCollection(db, id))
                    return collection->name;
                return std::nullopt;
            });
        });
        return;
    }
}

void ClipBrowserModel::followScopeName(std::shared_ptr<db::DatabasePool> pool,
                                       std::function<std::optional<QString>(db::Connection&)> readName)
{
    // A failed read keeps the name shown and tries again, as every live read does.
    m_scopeNameWatch.start(std::move(pool), std::move(readName), [this](const std::optional<QString>& name) {
        if (name == m_scopeName)
            return;
        m_scopeName = name;
        Q_EMIT scopeNameRead();
    });
}

const QList<AssetListItem>& ClipBrowserModel::displayedAssets() const
{
    return m_searchResults ? *m_searchResults : m_assets;
}

const ClipRecord* ClipBrowserModel::record(const QUuid& id) const
{
    const auto found = m_records.constFind(id);
    return found == m_records.cend() ? nullptr : &*found;
}

QSet<QUuid> ClipBrowserModel::selectedIDs() const
{
    QSet<QUuid> ids;
    for (const QModelIndex& index : m_selection->selectedIndexes())
        if (const QUuid id = m_rows->id(index.row()); !id.isNull())
            ids.insert(id);
    return ids;
}

bool ClipBrowserModel::hasPendingReads() const
{
    if (m_rereading)
        return true;
    for (const QUuid& id : m_stale)
        if (m_records.contains(id))
            return true;
    return false;
}

QItemSelection ClipBrowserModel::selectionOf(const QSet<QUuid>& ids) const
{
    QItemSelection wanted;
    const QList<int> rows = m_rows->rows(ids);
    for (qsizetype at = 0; at < rows.size();) {
        qsizetype end = at;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        wanted.select(m_rows->index(rows[at]), m_rows->index(rows[end]));
        at = end + 1;
    }
    return wanted;
}

void ClipBrowserModel::setSelectedIDs(const QSet<QUuid>& ids)
{
    // The caller knows what it selected: nothing is reported back.
    m_applyingSelection = true;
    m_selection->select(selectionOf(ids), QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
}

void ClipBrowserModel::startBaseList()
{
    m_pages.cancel();
    if (!m_services.database) {
        m_baseQuery.stop();
        return;
    }
    // Only the ids of the pages asked for are read (and the scope's count), never the
    // whole scope's: a catalogue of any size opens as fast as its first page.
    const ClipListScope scope = m_scope;
    const int limit = m_pageLimit;
    m_baseQuery.start(
        m_services.database->pool, [scope, limit](db::Connection& db) { return ClipList::head(db, scope, limit); },
        [this](const ClipList::Head& head) {
            // A bigger page whose first ids are those listed reads only the clips past them.
            const qsizetype listed = m_listedIDs.size();
            const bool more = m_loadingMore && listed > 0 && head.ids.mid(0, listed) == m_listedIDs;
            m_ids = head.ids;
            m_scopeTotal = head.total;
            m_hasIDs = true;
            loadPages(more ? listed : 0);
            Q_EMIT stateChanged();
        });
}

void ClipBrowserModel::loadPages(qsizetype from)
{
    if (!m_services.database)
        return;
    // Reads the records of the shown ids from `from` on, page by page; the rows take the
    // new ids with the first page, so the list before stays until then.
    const QList<QUuid> shown = m_ids.mid(0, m_pageLimit);
    const qsizetype total = m_scopeTotal;
    const QList<AssetListItem> kept = from == 0 ? QList<AssetListItem>() : m_assets;
    const quint64 revision = m_nextRevision++;
    const quint64 load = ++m_pageLoads;
    m_pages.restart([this, shown, total, kept, from, revision, load, language = m_language, database = *m_services.database](TaskToken token) -> QCoro::Task<void> {
        // The new ids are compared with those shown off the main thread, while the first
        // page is read: the rows then only move where they changed.
        const QList<QUuid> onShow = m_rows->ids();
        QFuture<ClipListModel::Difference> compared =
            QtConcurrent::run([onShow, shown] { return ClipListModel::difference(onShow, shown); });
        QList<AssetListItem> loaded = kept;
        bool first = true;
        for (qsizetype start = from; start < shown.size() || first; start += ClipList::pageSize) {
            const QList<QUuid> page = shown.mid(start, ClipList::pageSize);
            QList<ClipRecord> records;
            // A commit that touches these clips while they are read is read again once they land.
            m_reading = QSet<QUuid>(page.cbegin(), page.cend());
            if (!page.isEmpty()) {
                try {
                    auto read = database.pool->read([page, language](db::Connection& db) { return readRecords(db, page, language); });
                    records = co_await std::move(read);
                } catch (...) {
                    qCWarning(log::app, "Could not read the clips of a page: %s", qUtf8Printable(describe(std::current_exception())));
                    if (!token)
                        co_return;
                    // What is shown stays, and the pages are read again shortly, unless a
                    // newer list has started its own read by then.
                    clock().schedule(this, retryDelay, [this, from, load] {
                        if (load == m_pageLoads)
                            loadPages(from);
                    });
                    co_return;
                }
            }
            if (!token)
                co_return;
            for (ClipRecord& record : records) {
                record.revision = revision;
                loaded.append(record.item);
            }
            if (first) {
                const ClipListModel::Difference change = co_await compared;
                if (!token)
                    co_return;
                m_shownTotal = total;
                if (!m_searchResults) {
                    // Clips that leave the list leave the selection; the rest of it stays put.
                    const QSet<QUuid> selected = selectedIDs();
                    m_applyingSelection = true;
                    m_rows->setIDs(shown, onShow, change);
                    m_applyingSelection = false;
                    if (const QSet<QUuid> kept = selectedIDs(); kept != selected)
                        Q_EMIT selectedIDsChanged(kept);
                }
                dropRecordsNotHeld(shown);
            }
            takeRecords(records, !m_searchResults);
            m_reading.clear();
            rereadStale();
            first = false;
        }
        m_assets.clear();
        m_assets.reserve(loaded.size());
        // The base list carries the newest record of each clip, also one read again meanwhile.
        for (const AssetListItem& item : std::as_const(loaded))
            m_assets.append(m_records.contains(item.id()) ? m_records.value(item.id()).item : item);
        m_listedIDs = shown;
        m_listed = true;
        m_loadingMore = false;
        followDuplicates();
        Q_EMIT stateChanged();
        if (!m_searchResults)
            Q_EMIT assetsChanged(m_assets);
    });
}

void ClipBrowserModel::takeRecords(const QList<ClipRecord>& records, bool shown)
{
    QList<AssetListItem> items;
    items.reserve(records.size());
    for (const ClipRecord& record : records) {
        auto found = m_records.find(record.id());
        if (found == m_records.end()) {
            m_records.insert(record.id(), record);
        } else if (found->revision < record.revision) {
            *found = record;
        } else {
            items.append(found->item); // a newer read of this clip is already held
            continue;
        }
        items.append(record.item);
    }
    if (shown)
        m_rows->updateItems(items);
}

void ClipBrowserModel::loadMore()
{
    if (m_loadingMore || m_searchResults || m_assets.size() < m_pageLimit)
        return;
    m_loadingMore = true;
    m_pageLimit += ClipList::pageSize;
    Q_EMIT stateChanged();
    // The ids of the bigger page are read first; their delivery reads the new clips.
    startBaseList();
}

void ClipBrowserModel::submitSearch(const QString& rawText)
{
    const QString text = TextRules::trimmedOfBlanks(rawText);
    // Only the latest search shows its results.
    cancelSearch();
    if (text.isEmpty()) {
        clearSearch();
        Q_EMIT assetsChanged(m_assets);
        return;
    }
    if (!m_services.database)
        return;
    const std::optional<QUuid> libraryID = ClipSearch::libraryOf(m_scope);
    const quint64 revision = m_nextRevision++;
    m_searchChanges.emplace();
    m_search.restart([this, text, libraryID, revision, language = m_language, database = *m_services.database](TaskToken token) -> QCoro::Task<void> {
        QList<ClipRecord> records;
        std::optional<QString> failure;
        try {
            auto read = database.pool->read([text, libraryID, language](db::Connection& db) {
                return recordsOf(db, ClipSearch::results(db, text, libraryID), language);
            });
            records = co_await std::move(read);
        } catch (...) {
            // A refused search says why in its own words; the catalogue's words go to the log only.
            qCWarning(log::app, "A search failed: %s", qUtf8Printable(describe(std::current_exception())));
            failure = ActionOutcome::userText(std::current_exception(), ActionOutcome::Access::read);
        }
        // A later search, another scope, a cleared search or the model's end drops this one.
        if (!token)
            co_return;
        const std::optional<SearchChanges> changed = std::exchange(m_searchChanges, std::nullopt);
        for (ClipRecord& record : records)
            record.revision = revision;
        takeRecords(records, false);
        // A found clip that a commit touched while the search ran may have been read
        // before that commit: unless a newer read of it is held, it is read again.
        if (changed) {
            for (const ClipRecord& record : std::as_const(records)) {
                const auto held = m_records.constFind(record.id());
                if (held != m_records.cend() && held->revision == revision && (changed->all || changed->ids.contains(record.id())))
                    m_stale.insert(record.id());
            }
        }
        QList<AssetListItem> results;
        results.reserve(records.size());
        for (const ClipRecord& record : std::as_const(records))
            results.append(m_records.value(record.id()).item);
        m_searchResults = results;
        m_searchFailure = failure;
        dropRecordsNotHeld(m_ids.mid(0, m_pageLimit));
        followDuplicates();
        showList(results);
        rereadStale();
        Q_EMIT stateChanged();
        Q_EMIT assetsChanged(results);
    });
}

void ClipBrowserModel::cancelSearch()
{
    m_search.cancel();
    m_searchChanges.reset();
}

void ClipBrowserModel::clearSearch()
{
    cancelSearch();
    if (!m_searchResults) {
        m_searchFailure.reset();
        return;
    }
    m_searchResults.reset();
    m_searchFailure.reset();
    dropRecordsNotHeld(m_ids.mid(0, m_pageLimit));
    followDuplicates();
    showList(m_assets);
    Q_EMIT stateChanged();
}

void ClipBrowserModel::showList(const QList<AssetListItem>& items)
{
    // The selection follows the clips: those still listed stay selected.
    const QSet<QUuid> selected = selectedIDs();
    m_applyingSelection = true;
    m_rows->setItems(items);
    m_selection->select(selectionOf(selected), QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
    const QSet<QUuid> kept = selectedIDs();
    if (kept != selected)
        Q_EMIT selectedIDsChanged(kept);
}

void ClipBrowserModel::dropRecordsNotHeld(const QList<QUuid>& baseIDs)
{
    // Only the clips of the base list and of the search shown are followed.
    QSet<QUuid> held(baseIDs.cbegin(), baseIDs.cend());
    if (m_searchResults)
        for (const AssetListItem& item : std::as_const(*m_searchResults))
            held.insert(item.id());
    m_records.removeIf([&](const auto& entry) { return !held.contains(entry.key()); });
    m_stale.intersect(held);
}

void ClipBrowserModel::clipsChanged(const QSet<QUuid>& ids)
{
    if (m_searchChanges && !m_searchChanges->all) {
        m_searchChanges->ids.unite(ids);
        // More clips than a search can find: reading all it finds again is the cheaper bound.
        if (m_searchChanges->ids.size() > ClipList::searchLimit) {
            m_searchChanges->all = true;
            m_searchChanges->ids.clear();
        }
    }
    bool any = false;
    for (const QUuid& id : ids) {
        if (m_records.contains(id) || m_reading.contains(id)) {
            m_stale.insert(id);
            any = true;
        }
    }
    if (any)
        rereadStale();
}

void ClipBrowserModel::rereadStale()
{
    // One read at a time; clips that change meanwhile wait for the next, and so do
    // clips whose first read has not landed yet.
    if (m_rereading || !m_services.database)
        return;
    QList<QUuid> ids;
    for (const QUuid& id : std::as_const(m_stale))
        if (m_records.contains(id))
            ids.append(id);
    if (ids.isEmpty())
        return;
    for (const QUuid& id : std::as_const(ids))
        m_stale.remove(id);
    m_rereading = true;
    m_rereadCount += quint64(ids.size());
    const quint64 revision = m_nextRevision++;
    m_tasks.start([this, ids, revision, language = m_language, database = *m_services.database](TaskToken token) -> QCoro::Task<void> {
        QList<ClipRecord> records;
        bool failed = false;
        try {
            auto read = database.pool->read([ids, language](db::Connection& db) { return readRecords(db, ids, language); });
            records = co_await std::move(read);
        } catch (...) {
            qCWarning(log::app, "Could not read changed clips again: %s", qUtf8Printable(describe(std::current_exception())));
            failed = true;
        }
        if (!token)
            co_return;
        m_rereading = false;
        if (failed) {
            // What is shown stays; the clips are read again shortly (or with the next change).
            for (const QUuid& id : ids)
                if (m_records.contains(id))
                    m_stale.insert(id);
            Q_EMIT rereadFinished(QSet<QUuid>(ids.cbegin(), ids.cend()));
            clock().schedule(this, retryDelay, [this] { rereadStale(); });
            co_return;
        }
        QSet<QUuid> changed;
        QList<AssetListItem> items;
        for (ClipRecord& record : records) {
            auto found = m_records.find(record.id());
            // A clip no longer held, or already held from a newer read, is left alone.
            if (found == m_records.end() || found->revision > revision)
                continue;
            record.revision = revision;
            if (!found->sameContent(record))
                changed.insert(record.id());
            *found = record;
            items.append(record.item);
        }
        if (!changed.isEmpty()) {
            const auto refreshed = [&](QList<AssetListItem>& list) {
                for (AssetListItem& item : list)
                    if (changed.contains(item.id()))
                        item = m_records.value(item.id()).item;
            };
            refreshed(m_assets);
            if (m_searchResults)
                refreshed(*m_searchResults);
            m_rows->updateItems(items);
            Q_EMIT recordsChanged(changed);
        }
        Q_EMIT rereadFinished(QSet<QUuid>(ids.cbegin(), ids.cend()));
        rereadStale();
    });
}

Clock& ClipBrowserModel::clock() const
{
    return m_services.clock ? *m_services.clock : Clock::system();
}

void ClipBrowserModel::followDuplicates()
{
    if (!m_services.database)
        return;
    // The marks of the clips held, not a grouping of every clip: each held clip is
    // looked up by its fingerprint. Asked again only when the clips held change.
    QList<QUuid> held = m_listedIDs;
    if (m_searchResults)
        for (const AssetListItem& item : std::as_const(*m_searchResults))
            held.append(item.id());
    if (held == m_duplicatesOf && m_duplicates.isActive())
        return;
    m_duplicatesOf = held;
    m_duplicates.start(
        m_services.database->pool, [held](db::Connection& db) { return LibraryRepository::sharedFingerprints(db, held); },
        [this](const QSet<QString>& fingerprints) {
            if (fingerprints == m_duplicateFingerprints)
                return;
            m_duplicateFingerprints = fingerprints;
            m_rows->setDuplicateFingerprints(fingerprints);
            Q_EMIT duplicateFingerprintsChanged(fingerprints);
        });
}

void ClipBrowserModel::repaintLibraries()
{
    // Reachability is not part of a record: the rows draw it afresh, nothing is read.
    m_rows->repaintAll();
    Q_EMIT recordsChanged(QSet<QUuid>(m_records.keyBegin(), m_records.keyEnd()));
}

QList<ClipRecord> ClipBrowserModel::readRecords(db::Connection& db, const QList<QUuid>& ids, const QString& language)
{
    return recordsOf(db, LibraryRepository::listItems(db, ids), language);
}

QList<ClipRecord> ClipBrowserModel::recordsOf(db::Connection& db, const QList<AssetListItem>& items, const QString& language)
{
    QList<QUuid> ids;
    ids.reserve(items.size());
    for (const AssetListItem& item : items)
        ids.append(item.id());
    // Tags and markers of all the clips in a few statements, not two per clip.
    QHash<QUuid, QList<TagSuggestion>> tags = TagRepository::tagsByAsset(db, ids, language);
    QHash<QUuid, QList<AssetMarker>> markers = LibraryRepository::markersByAsset(db, ids);
    QList<ClipRecord> records;
    records.reserve(items.size());
    for (const AssetListItem& item : items) {
        ClipRecord record;
        record.item = item;
        record.tags = tags.take(item.id());
        // How often a tag is used is not the clip's: every use elsewhere would change it.
        for (TagSuggestion& tag : record.tags)
            tag.usageCount = 0;
        record.markers = markers.take(item.id());
        records.append(std::move(record));
    }
    return records;
}

} // namespace vt

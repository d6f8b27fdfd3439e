#pragma once

#include "browser/ClipListModel.h"
#include "browser/model/ClipRecord.h"
#include "catalogue/AppDatabase.h"
#include "platform/db/ValueObservation.h"
#include "tags/ClipList.h"
#include "tags/TagRepository.h"
#include "ui/LiveQuery.h"
#include "platform/TaskScope.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <optional>

namespace vt {

class Clock;
class LibraryAvailability;

/// What the browser shows, beneath its widgets: the scope, its clips page by page, the
/// submitted search and the selected clips. The rows (rows()) and the one selection
/// (selection()) are what the grid, the inspector and review mode bind to.
///
/// It also reads what the browser shows around the clips: the name of the scope's tag or
/// collection with a collection's saved search, and the fingerprints shared by several
/// clips, which mark their rows.
///
/// The model follows the catalogue: the scope's ids as they change, and the records of
/// the clips it holds. A committed write that touches a held clip (its row, media,
/// capture, review, markers or tags) has just those clips read again off the main
/// thread, and their rows change in place; a write that touches no held clip costs no
/// read. The clips a search finds are read again when a commit touched them while the
/// search was read. A library that goes out of reach or comes back repaints its rows.
/// Main thread only.
class ClipBrowserModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::optional<AppDatabase> database{};
        LibraryAvailability* availability = nullptr;
        /// Names a tag scope; without it a tag has no name.
        std::optional<TagRepository> tags{};
        /// Times the next try after a failed read (the system's when null).
        Clock* clock = nullptr;
    };

    /// How long a failed read of clips waits before it is tried again.
    static constexpr std::chrono::milliseconds retryDelay = Clock::readRetryDelay;

    explicit ClipBrowserModel(Services services, QObject* parent = nullptr);
    ~ClipBrowserModel() override;

    /// The rows shown: the search results while a search is shown, else the loaded pages.
    ClipListModel* rows() const { return m_rows; }
    /// The selected clips, over rows().
    QItemSelectionModel* selection() const { return m_selection; }

    /// Shows the clips of `scope`; a change returns to the first page and drops a search.
    /// A tag's or collection's name is read anew.
    void setScope(const ClipListScope& scope);
    const ClipListScope& scope() const { return m_scope; }
    /// The name of the scope's tag or collection once read, following later renames; none
    /// before, when it is not found or cannot be read, and for a library or all libraries.
    const std::optional<QString>& scopeName() const { return m_scopeName; }

    /// How many clips the scope holds (not only those loaded), as of the list on show.
    qsizetype totalCount() const { return m_shownTotal; }
    /// Whether the scope's ids have arrived.
    bool hasCount() const { return m_hasIDs; }
    /// Whether the first list is still being read: nothing is known yet of what to show.
    bool isLoading() const { return m_services.database && !m_listed; }
    /// The base list: the records of the loaded pages, in order.
    const QList<AssetListItem>& assets() const { return m_assets; }
    int pageLimit() const { return m_pageLimit; }
    bool isLoadingMore() const { return m_loadingMore; }
    /// Whether a read of the model has not ended yet: a page, a search, records, the
    /// scope's name (dropped ones included, until they reach their next check).
    bool isReading() const
    {
        return m_pages.isRunning() || m_search.isRunning() || m_tasks.runningCount() > 0 || m_scopeNameRead.isRunning();
    }
    /// Asks for the next page when the last one was full and no search is shown.
    void loadMore();

    /// Runs the search of `text` (trimmed of blanks) in the scope; blank text shows the
    /// base list again. Only the latest search for the current scope shows its results.
    void submitSearch(const QString& text);
    /// Drops the search shown (and one still running).
    void clearSearch();
    bool isShowingSearch() const { return m_searchResults.has_value(); }
    const std::optional<QList<AssetListItem>>& searchResults() const { return m_searchResults; }
    /// Why the shown search failed (empty text when no reason is known); none when it did not.
    const std::optional<QString>& searchFailure() const { return m_searchFailure; }
    /// The list shown: the search results while they are shown, else the base list.
    const QList<AssetListItem>& displayedAssets() const;

    /// The record held for a clip (loaded or found); null when none.
    const ClipRecord* record(const QUuid& id) const;

    /// The selected clips among the rows, and selecting exactly the shown ones of `ids`
    /// (not reported back through selectedIDsChanged()).
    QSet<QUuid> selectedIDs() const;
    void setSelectedIDs(const QSet<QUuid>& ids);

    /// The fingerprints that the held clips (the loaded pages and the search shown)
    /// share with another live clip, following the catalogue.
    const QSet<QString>& duplicateFingerprints() const { return m_duplicateFingerprints; }

    /// How many clip records were read again after commits, since the model was made.
    quint64 rereadCount() const { return m_rereadCount; }
    /// Whether changed clips wait to be read again or are being read.
    bool hasPendingReads() const;

Q_SIGNALS:
    /// The list shown changed: after a load, a page, a finished or dropped search.
    void assetsChanged(const QList<vt::AssetListItem>& items);
    /// Held clips were read again and their records changed (rows updated in place).
    void recordsChanged(const QSet<QUuid>& ids);
    /// A read of changed clips ended (whether or not anything changed).
    void rereadFinished(const QSet<QUuid>& ids);
    /// The count, the paging or the search state changed.
    void stateChanged();
    /// The selection changed, by the user or because clips left the list.
    void selectedIDsChanged(const QSet<QUuid>& ids);
    /// The scope's name was read (scopeName()), or changed in the catalogue since.
    void scopeNameRead();
    /// The scope is a collection and its saved search was read: `query`, or empty text
    /// when the collection is not found or cannot be read. Sent after scopeNameRead().
    void collectionQueryRead(const QString& query);
    /// duplicateFingerprints() changed.
    void duplicateFingerprintsChanged(const QSet<QString>& fingerprints);

private:
    void startBaseList();
    void readScopeName();
    /// Follows the scope's name after its first read, through `readName`.
    void followScopeName(std::shared_ptr<db::DatabasePool> pool, std::function<std::optional<QString>(db::Connection&)> readName);
    void loadPages(qsizetype from);
    /// Drops the search running, with what it noted of the commits meanwhile.
    void cancelSearch();
    void showList(const QList<AssetListItem>& items);
    void clipsChanged(const QSet<QUuid>& ids);
    void rereadStale();
    Clock& clock() const;
    void takeRecords(const QList<ClipRecord>& records, bool shown);
    void dropRecordsNotHeld(const QList<QUuid>& baseIDs);
    void repaintLibraries();
    void followDuplicates();
    QItemSelection selectionOf(const QSet<QUuid>& ids) const;

    /// The records of `ids` (with tags and markers), inside the caller's read.
    static QList<ClipRecord> readRecords(db::Connection& db, const QList<QUuid>& ids, const QString& language);
    /// The records of clips whose list items were just read, inside the same read.
    static QList<ClipRecord> recordsOf(db::Connection& db, const QList<AssetListItem>& items, const QString& language);

    Services m_services;
    QString m_language;
    ClipListModel* m_rows = nullptr;
    QItemSelectionModel* m_selection = nullptr;

    ClipListScope m_scope;
    bool m_scopeSet = false;
    /// The first ids of the scope, as many as the pages asked for.
    QList<QUuid> m_ids;
    qsizetype m_scopeTotal = 0;
    bool m_hasIDs = false;
    bool m_listed = false;
    /// The ids the base list was read for.
    QList<QUuid> m_listedIDs;
    qsizetype m_shownTotal = 0;
    QList<AssetListItem> m_assets;
    int m_pageLimit = ClipList::pageSize;
    bool m_loadingMore = false;
    LiveQuery<ClipList::Head> m_baseQuery;
    ViewTask m_pages;
    quint64 m_pageLoads = 0; // page loads started, so a retry knows when it was overtaken

    std::optional<QList<AssetListItem>> m_searchResults;
    std::optional<QString> m_searchFailure;
    /// The search running: restarting or cancelling it drops its result.
    ViewTask m_search;
    /// The clips that commits touched while the search runs (all of them when another
    /// program wrote): its read may be older than these commits.
    struct SearchChanges {
        QSet<QUuid> ids;
        bool all = false;
    };
    /// Present exactly while a search runs.
    std::optional<SearchChanges> m_searchChanges;
    TaskScope m_tasks;

    std::optional<QString> m_scopeName;
    ViewTask m_scopeNameRead;
    LiveQuery<std::optional<QString>> m_scopeNameWatch;
    LiveQuery<QSet<QString>> m_duplicates;
    QList<QUuid> m_duplicatesOf;
    QSet<QString> m_duplicateFingerprints;

    QHash<QUuid, ClipRecord> m_records;
    quint64 m_nextRevision = 1;
    db::ValueObservation m_changes;
    QSet<QUuid> m_stale;
    /// The clips of the page being read.
    QSet<QUuid> m_reading;
    bool m_rereading = false;
    quint64 m_rereadCount = 0;
    bool m_applyingSelection = false;
};

} // namespace vt

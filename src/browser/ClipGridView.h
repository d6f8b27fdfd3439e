#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "platform/LanguageModel.h"
#include "tags/ClipList.h"
#include "tags/TagRepository.h"
#include "platform/TaskScope.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QSet>
#include <QToolBar>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QSlider;
class QStackedWidget;

namespace vt {

class ClipBrowserModel;
class ClipCollectionView;
class Clock;
class EdgeTransition;
class EmptyStateView;
class LibraryAvailability;
class LibraryStatusBanner;
class OneLineLabel;
class SaveCollectionSheet;
class SearchFieldView;
class ThumbnailCatalog;

/// The main pane of the browser: the clips of the selected scope page by page, or the
/// results of the last search in their place; a header with the title and the count, the
/// empty states, the loading footer and the inspector column beside the clips.
///
/// What it shows comes from its ClipBrowserModel (model()): the scope's clips page by page,
/// following the catalogue's records, the submitted search and the selection. A search runs
/// only when its text is submitted; only the latest search for the current scope may show
/// its results, and a failed search says so. The owner always receives the list on screen.
/// The subtitle counts the scope's clips, not the page loaded. Above it all (or in its
/// window's toolbar area), the toolbar: the brand mark in the middle, the activity control
/// and the thumbnail-size slider at the end; over the search field, the banner of a library
/// that cannot be changed. Main thread only.
class ClipGridView : public QWidget {
    Q_OBJECT
public:
    /// The services the grid reads through; any of them may be absent.
    struct Services {
        std::optional<AppDatabase> database{};
        std::optional<TagRepository> tags{};
        LibraryAvailability* availability = nullptr;
        ThumbnailCatalog* thumbnails = nullptr;
        /// Saves a shown search as a collection; without it the field offers no save.
        std::optional<LibraryRepository> repository{};
        /// The search field's language model (none offered when null) and clock (the system's when null).
        std::shared_ptr<LanguageModel> languageModel{};
        Clock* clock = nullptr;
    };

    explicit ClipGridView(Services services, QWidget* parent = nullptr);
    ~ClipGridView() override;

    /// Shows the clips of `scope`; a change resets paging and drops a running search.
    void setScope(const ClipListScope& scope);
    const ClipListScope& scope() const { return m_scope; }

    /// Selects these clips in the grid, without reporting them back.
    void setSelectedIDs(const QSet<QUuid>& ids);
    /// Lays `inspector` out to the right of the clips, at `width`, while `visible`.
    void setInspector(QWidget* inspector, int width, bool visible);

    /// The search text (the field's), and running the search it holds.
    QString searchText() const;
    void setSearchText(const QString& text);
    void runSearch();
    /// Asks for the next page of the base list, when there is one.
    void loadMore();

    /// The list on screen: the search results while they are shown, else the base list.
    const QList<AssetListItem>& displayedAssets() const;
    /// The base list: the records of the loaded pages, in order.
    const QList<AssetListItem>& assets() const;
    bool isShowingSearch() const;
    int pageLimit() const;
    bool isLoadingMore() const;
    /// The model beneath the grid, which the inspector and review mode bind to as well.
    ClipBrowserModel* model() const { return m_model; }
    /// The header's texts.
    QString title() const;
    /// The title as the header and the window show it: a tag's or collection's
    /// name in a direction isolate, so that its characters cannot reorder the text
    /// around it.
    QString shownTitle() const;
    QString subtitle() const;

    /// The toolbar: the brand mark, the activity control and the thumbnail-size slider. It
    /// heads the pane until an owner moves it (a main window's toolbar area).
    QToolBar* toolbar() const { return m_toolbar; }
    /// Puts the background-activity control in its toolbar place.
    void setActivityControl(QWidget* control);
    /// The text of the library's banner; empty while none is shown.
    QString bannerReason() const;

    /// Parts the owner marks: the search row and the grid area.
    QWidget* searchRow() const { return m_searchRow; }
    QWidget* gridArea() const;
    ClipCollectionView* collectionView() const { return m_collection; }
    SearchFieldView* searchField() const { return m_searchField; }
    /// The save-collection sheet the star opened, while it is open.
    SaveCollectionSheet* saveSheet() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    /// The list on screen changed (after every load and every finished search).
    void assetsChanged(const QList<vt::AssetListItem>& items);
    /// The user changed the selection, or a search deselected clips it did not find.
    void selectedIDsChanged(const QSet<QUuid>& ids);
    /// The header's title changed; `title` is the `shownTitle`.
    void titleChanged(const QString& title);
    /// Clips held by the grid changed in the catalogue (their records, tags or markers,
    /// or their library's reachability); sent after assetsChanged() with the new records.
    void recordsChanged(const QSet<QUuid>& ids);

private:
    void startTitle();
    void clearSearch();
    void refresh();
    void updateBanner();
    void report();
    void saveSearch();
    void placeSearchField();

    /// Around the search field in its row.
    static constexpr QMargins searchRowMargins{16, 10, 16, 6};

    Services m_services;
    ClipListScope m_scope;
    bool m_scopeSet = false;

    ClipBrowserModel* m_model = nullptr;
    TaskScope m_tasks;

    OneLineLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_searchRow = nullptr;
    SearchFieldView* m_searchField = nullptr;
    int m_searchFieldHeight = 0;
    QPointer<SaveCollectionSheet> m_saveSheet;
    LibraryStatusBanner* m_banner = nullptr;
    QPointer<QToolBar> m_toolbar;
    QWidget* m_activitySlot = nullptr;
    QSlider* m_itemWidth = nullptr;
    QStackedWidget* m_area = nullptr;
    QWidget* m_loading = nullptr;
    EmptyStateView* m_noClips = nullptr;
    EmptyStateView* m_noResults = nullptr;
    QWidget* m_clips = nullptr;
    ClipCollectionView* m_collection = nullptr;
    QWidget* m_footer = nullptr;
    EdgeTransition* m_footerTransition = nullptr;
    QBoxLayout* m_row = nullptr;
    QWidget* m_divider = nullptr;
};

} // namespace vt

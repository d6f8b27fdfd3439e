/*
 * Builds the browser's main pane as one widget tree and keeps its header, banner, search field and
 * page stack matched to a ClipBrowserModel that holds the lists, the search and the selection.
 * User actions go down to the model (submitted text, paging requests, a new scope), and its
 * signals come back to refresh(), which derives what is shown from the model's present state.
 * report() then hands the owner the list on screen. The search field is placed by hand over the
 * layout, so an event filter moves it whenever its row or its size hint changes.
 */
#include "browser/ClipGridView.h"

#include "browser/BrandMarkView.h"
#include "browser/ClipCollectionView.h"
#include "browser/LibraryStatusBanner.h"
#include "browser/SaveCollectionSheet.h"
#include "browser/SearchFieldView.h"
#include "browser/model/ClipBrowserModel.h"
#include "catalogue/LibraryRepository.h"
#include "platform/TextRules.h"
#include "scanning/LibraryAvailability.h"
#include "ui/BusyIndicator.h"
#include "ui/Clock.h"
#include "ui/EdgeTransition.h"
#include "ui/EmptyStateView.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QSlider>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace vt {

// Builds the tree from top to bottom, then connects it, then calls refresh() once to fill the
// header and pick a page before any signal arrives. The search field's signals are connected
// before the model exists, and their slots use the model, so nothing in between may change or
// submit the field's text. Widgets made without a parent get one from the layout, toolbar or stack
// they are added to.
ClipGridView::ClipGridView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar: the brand mark in the middle, the controls at its end. It heads the pane
    // until a main window takes it as its own toolbar, where the brand centres over the window.
    m_toolbar = new QToolBar(tr("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("gridToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // A main window's context menu lists the toggle action of each of its toolbars; hiding the
    // action keeps the user from switching this one off there.
    m_toolbar->toggleViewAction()->setVisible(false);
    // Qt's own button for what a narrow window cannot fit carries no name of its own.
    if (auto* more = m_toolbar->findChild<QAbstractButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(tr("More Toolbar Items"));
    auto* toolbarContent = new QWidget;
    toolbarContent->setObjectName(QStringLiteral("gridToolbarContent"));
    // The content is a single toolbar item, so it must expand to the toolbar's width for the
    // stretches below to have spare room to share.
    toolbarContent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* toolbarLayout = new QGridLayout(toolbarContent);
    toolbarLayout->setContentsMargins(12, 4, 12, 4);
    // Columns 0 and 2 stretch equally, which holds the brand in column 1 around the middle
    // although column 0 is empty.
    toolbarLayout->setColumnStretch(0, 1);
    toolbarLayout->setColumnStretch(2, 1);
    auto* brand = new BrandMarkView;
    brand->setObjectName(QStringLiteral("brandMark"));
    toolbarLayout->addWidget(brand, 0, 1, Qt::AlignCenter);
    auto* controls = new QWidget;
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->setSpacing(8);
    m_activitySlot = new QWidget;
    m_activitySlot->setObjectName(QStringLiteral("activitySlot"));
    auto* slotLayout = new QHBoxLayout(m_activitySlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->addWidget(m_activitySlot);
    m_itemWidth = new QSlider(Qt::Horizontal);
    m_itemWidth->setObjectName(QStringLiteral("thumbnailSizeSlider"));
    // Range and value are set before valueChanged is connected, so the starting value is not
    // passed on. The collection view starts from the same default width, so the two agree until
    // the slider moves.
    m_itemWidth->setRange(int(ClipTileGeometry::minimumPreferredWidth), int(ClipTileGeometry::maximumPreferredWidth));
    m_itemWidth->setValue(int(ClipTileGeometry::defaultPreferredWidth));
    m_itemWidth->setFixedWidth(110);
    m_itemWidth->setAccessibleName(tr("Thumbnail Size"));
    PlainText::setToolTip(m_itemWidth, tr("Thumbnail size"));
    controlsLayout->addWidget(m_itemWidth);
    toolbarLayout->addWidget(controls, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    m_toolbar->addWidget(toolbarContent);
    outer->addWidget(m_toolbar);

    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    outer->addLayout(m_row, 1);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("gridColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    m_banner = new LibraryStatusBanner;
    m_banner->setObjectName(QStringLiteral("libraryStatusBanner"));
    m_banner->hide();
    columnLayout->addWidget(m_banner);

    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 10, 16, 0);
    headerLayout->setSpacing(2);
    // A tag's or collection's name may be long: it is cut, never widening the window.
    m_title = new OneLineLabel(Qt::ElideRight);
    PlainText::styleAsHeading(m_title);
    m_title->setFullText(tr("All Libraries"));
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_subtitle = PlainText::label({});
    m_subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_subtitle);
    columnLayout->addWidget(header);

    // The field lies over the rows below it, so that its list of suggestions covers the
    // grid rather than pushing it down; the row keeps the field's place without the list.
    m_searchRow = new QWidget;
    m_searchRow->setObjectName(QStringLiteral("searchRow"));
    columnLayout->addWidget(m_searchRow);
    // The field is a child of the column and belongs to no layout. As a child of the search row it
    // would be clipped to the row's height and its suggestions could not reach over the grid.
    m_searchField = new SearchFieldView(m_services.tags, m_services.languageModel,
                                        m_services.clock ? *m_services.clock : Clock::system(), column);
    connect(m_searchField, &SearchFieldView::submitted, this, &ClipGridView::runSearch);
    // Typing does not run a search; the refresh is needed because whether the search can be saved
    // depends on the text.
    connect(m_searchField, &SearchFieldView::textChanged, this, &ClipGridView::refresh);
    connect(m_searchField, &SearchFieldView::saveRequested, this, &ClipGridView::saveSearch);
    // The filters go on once both widgets exist, because placeSearchField() reads both.
    m_searchRow->installEventFilter(this);
    m_searchField->installEventFilter(this);

    m_area = new QStackedWidget;
    m_area->setObjectName(QStringLiteral("clipArea"));
    m_noClips = new EmptyStateView(QStringLiteral("film.stack"), tr("No clips yet"),
                                   tr("Create a library and point it at a folder. Vellumtrove scans every subfolder and "
                                      "catalogues the footage it finds — your files stay exactly where they are."));
    m_noClips->setObjectName(QStringLiteral("noClipsView"));
    m_noResults = new EmptyStateView;
    m_noResults->setObjectName(QStringLiteral("noResultsView"));
    // Until the first list is read nothing is known: "No clips yet" would be a guess.
    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("clipsLoadingView"));
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addStretch(1);
    auto* loadingSpinner = new BusyIndicator;
    loadingSpinner->setAccessibleName(tr("Loading clips"));
    loadingSpinner->setRunning(true);
    loadingLayout->addWidget(loadingSpinner, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);

    m_clips = new QWidget;
    auto* clipsLayout = new QVBoxLayout(m_clips);
    clipsLayout->setContentsMargins(0, 0, 0, 0);
    clipsLayout->setSpacing(0);
    // The model is made before the view that binds to it. Sharing it gives the grid, the inspector
    // and review mode one list and one selection.
    m_model = new ClipBrowserModel(
        {.database = m_services.database, .availability = m_services.availability, .tags = m_services.tags, .clock = m_services.clock}, this);
    m_collection = new ClipCollectionView(m_services.thumbnails);
    m_collection->setObjectName(QStringLiteral("clipCollection"));
    m_collection->setBrowserModel(m_model);
    clipsLayout->addWidget(m_collection, 1);
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("loadingFooter"));
    m_footer->setBackgroundRole(QPalette::Window);
    m_footer->setAutoFillBackground(true);
    auto* footerLayout = new QHBoxLayout(m_footer);
    footerLayout->setContentsMargins(0, 7, 0, 7);
    footerLayout->setSpacing(8);
    auto* busy = new BusyIndicator;
    busy->setRunning(true);
    auto* loading = PlainText::label(tr("Loading more clips…"));
    loading->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = loading->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    loading->setFont(caption);
    footerLayout->addStretch(1);
    footerLayout->addWidget(busy);
    footerLayout->addWidget(loading);
    footerLayout->addStretch(1);
    clipsLayout->addWidget(m_footer);
    m_footerTransition = new EdgeTransition(m_footer);

    m_area->addWidget(m_loading);
    m_area->addWidget(m_noClips);
    m_area->addWidget(m_noResults);
    m_area->addWidget(m_clips);
    columnLayout->addWidget(m_area, 1);
    m_row->addWidget(column, 1);
    placeSearchField();

    // The view is the connection's context, so the connection ends with the view.
    connect(m_itemWidth, &QSlider::valueChanged, m_collection, [this](int width) { m_collection->setItemWidth(width); });
    connect(m_collection, &ClipCollectionView::needMore, this, &ClipGridView::loadMore);
    connect(m_model, &ClipBrowserModel::selectedIDsChanged, this, &ClipGridView::selectedIDsChanged);
    connect(m_model, &ClipBrowserModel::stateChanged, this, &ClipGridView::refresh);
    connect(m_model, &ClipBrowserModel::scopeNameRead, this, &ClipGridView::refresh);
    // A collection is its saved search: the field takes its text and runs it.
    connect(m_model, &ClipBrowserModel::collectionQueryRead, this, [this](const QString& query) {
        // runSearch() reads the field, so the collection's text has to be in it first.
        m_searchField->setText(query);
        runSearch();
        refresh();
    });
    connect(m_model, &ClipBrowserModel::assetsChanged, this, [this] {
        // The pane is brought up to date before the owner is told, so an owner that reads the
        // title or subtitle in its slot gets the values that go with the new list.
        refresh();
        report();
    });
    // Changed records reach the owner as the list on screen with its new records.
    connect(m_model, &ClipBrowserModel::recordsChanged, this, [this](const QSet<QUuid>& ids) {
        // The list goes out before the ids, so that an owner looking up a changed id already holds
        // its new record.
        report();
        Q_EMIT recordsChanged(ids);
    });

    // Without an availability service no file location is set and updateBanner() keeps the banner
    // hidden.
    if (auto* availability = m_services.availability) {
        connect(availability, &LibraryAvailability::reachableChanged, this, &ClipGridView::updateBanner);
        connect(availability, &LibraryAvailability::readOnlyChanged, this, &ClipGridView::updateBanner);
        // The view keeps this callback and may call it later; the guarded pointer makes it answer
        // with no path once the service is gone.
        QPointer<LibraryAvailability> guarded = availability;
        m_collection->setFileLocation([guarded](const Asset& asset) -> std::optional<QString> {
            return guarded ? guarded->filePath(asset) : std::nullopt;
        });
        // The availability outlives its refresh; nothing here touches the view.
        m_tasks.start([availability](TaskToken) -> QCoro::Task<void> {
            auto refresh = availability->refresh();
            co_await std::move(refresh);
        });
    }
    refresh();
}

// While the toolbar is still inside the pane, QWidget deletes it with the other children. The
// pointer is guarded because a window that took the toolbar may have deleted it first.
ClipGridView::~ClipGridView()
{
    // A toolbar a window took over goes with the pane whose controls it holds.
    if (m_toolbar && !isAncestorOf(m_toolbar))
        delete m_toolbar.data();
}

// Only watches: the events still go on to their widgets. Move and Resize arrive after the row's
// geometry has changed, so the new rectangle can be read at once.
bool ClipGridView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((watched == m_searchRow && (type == QEvent::Move || type == QEvent::Resize))
        || (watched == m_searchField && type == QEvent::LayoutRequest))
        placeSearchField();
    return QWidget::eventFilter(watched, event);
}

// Sizes the row for the bare field and lays the field over it at its full height. With a field 30
// high the row is 10 + 30 + 6 = 46. If the list raises the hint to 180, the remembered 30 keeps
// the row at 46 while the field reaches 10 + 180 = 190, covering 144 of what lies below.
// isVisibleTo() also gives the right answer before the window is shown.
void ClipGridView::placeSearchField()
{
    const int height = m_searchField->sizeHint().height();
    // The row keeps the field's height as it was without the list.
    if (!m_searchField->suggestionList()->isVisibleTo(m_searchField))
        m_searchFieldHeight = height;
    // The layout applies a new height later, so the geometry read next can be the old one; the
    // row's Resize event then brings a second call. Setting an unchanged height causes no further
    // resize, so this settles.
    m_searchRow->setFixedHeight(searchRowMargins.top() + m_searchFieldHeight + searchRowMargins.bottom());
    const QRect row = m_searchRow->geometry();
    m_searchField->setGeometry(row.left() + searchRowMargins.left(), row.top() + searchRowMargins.top(),
                               row.width() - searchRowMargins.left() - searchRowMargins.right(), height);
    // The clip area was added to the column after the field and would otherwise be stacked above
    // it, hiding the suggestions.
    m_searchField->raise();
}

// The first call goes through even when it names the default scope, so that the model is given a
// scope at least once; later calls with the same scope do nothing. m_scope is stored first because
// startTitle() and updateBanner() read it, and the model changes scope before startTitle() asks
// whether it still shows a search.
void ClipGridView::setScope(const ClipListScope& scope)
{
    if (m_scopeSet && scope == m_scope)
        return;
    m_scope = scope;
    m_scopeSet = true;
    m_model->setScope(scope);
    startTitle();
    updateBanner();
    refresh();
}

void ClipGridView::setSelectedIDs(const QSet<QUuid>& ids)
{
    m_collection->setSelectedIDs(ids);
}

void ClipGridView::setInspector(QWidget* inspector, int width, bool visible)
{
    // The divider is made on the first call and added before the inspector, which gives the order
    // clips, divider, inspector. Further calls with the same inspector change only its width and
    // visibility.
    if (!m_divider) {
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::VLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        m_divider = divider;
        m_row->addWidget(m_divider);
    }
    inspector->setFixedWidth(width);
    inspector->setBackgroundRole(QPalette::AlternateBase);
    // A child widget paints its background role only when it fills its own background.
    inspector->setAutoFillBackground(true);
    if (m_row->indexOf(inspector) < 0)
        m_row->addWidget(inspector);
    inspector->setVisible(visible);
    m_divider->setVisible(visible);
}

void ClipGridView::setActivityControl(QWidget* control)
{
    m_activitySlot->layout()->addWidget(control);
}

QString ClipGridView::bannerReason() const
{
    // isHidden() tells whether the banner itself was hidden, so the reason is also right while the
    // whole pane is not on screen.
    return m_banner->isHidden() ? QString() : m_banner->reason();
}

QWidget* ClipGridView::gridArea() const
{
    return m_area;
}

// Only a library scope can have a banner; in the others the reason stays unset, which clears and
// hides it. Visibility follows whether there is a reason, not whether its text is empty.
void ClipGridView::updateBanner()
{
    std::optional<QString> reason;
    if (m_scope.kind == ClipListScope::Kind::library && m_services.availability)
        reason = m_services.availability->bannerMessage(m_scope.id);
    m_banner->setReason(reason.value_or(QString()));
    m_banner->setVisible(reason.has_value());
}

QString ClipGridView::searchText() const
{
    return m_searchField->text();
}

void ClipGridView::setSearchText(const QString& text)
{
    m_searchField->setText(text);
}

const QList<AssetListItem>& ClipGridView::displayedAssets() const
{
    return m_model->displayedAssets();
}

const QList<AssetListItem>& ClipGridView::assets() const
{
    return m_model->assets();
}

bool ClipGridView::isShowingSearch() const
{
    return m_model->isShowingSearch();
}

int ClipGridView::pageLimit() const
{
    return m_model->pageLimit();
}

bool ClipGridView::isLoadingMore() const
{
    return m_model->isLoadingMore();
}

void ClipGridView::loadMore()
{
    m_model->loadMore();
}

void ClipGridView::startTitle()
{
    // The model reads a tag's or collection's name (and a collection's search) itself.
    if (m_scope.kind != ClipListScope::Kind::allLibraries && m_scope.kind != ClipListScope::Kind::library)
        return;
    // Results found in another scope never stay under this one.
    if (!m_searchField->text().isEmpty() || m_model->isShowingSearch()) {
        // Text that was typed but never submitted is dropped as well. The field is emptied before
        // clearSearch(), whose refresh() reads it to decide whether saving is offered, and
        // report() then gives the owner the base list again.
        m_searchField->setText({});
        clearSearch();
        report();
    }
}

// Shared by the field's submit signal, a collection's saved query and outside callers. The text is
// passed on untrimmed.
void ClipGridView::runSearch()
{
    m_model->submitSearch(m_searchField->text());
}

void ClipGridView::clearSearch()
{
    m_model->clearSearch();
    refresh();
}

// A tag or collection goes by its generic word until the model has read the name; scopeNameRead
// then triggers the refresh that replaces it.
QString ClipGridView::title() const
{
    switch (m_scope.kind) {
    case ClipListScope::Kind::library:
        return tr("Library");
    case ClipListScope::Kind::tag:
        return m_model->scopeName().value_or(tr("Tag"));
    case ClipListScope::Kind::collection:
        return m_model->scopeName().value_or(tr("Collection"));
    case ClipListScope::Kind::allLibraries:
        break;
    }
    return tr("All Libraries");
}

QString ClipGridView::shownTitle() const
{
    // The generic words are the application's own text and stay as they are: with no name read,
    // "Tag" is returned plain, while a name that was read is wrapped.
    const QString title = this->title();
    // A tag's or collection's name is the user's: isolated, on one line.
    const bool named = m_model->scopeName() && title == *m_model->scopeName();
    return named ? PlainText::name(title) : title;
}

QString ClipGridView::subtitle() const
{
    // Present results take precedence even when empty, so a search without hits reads as 0 found.
    // A failure is looked for only within this branch.
    if (const auto& results = m_model->searchResults()) {
        if (m_model->searchFailure())
            return tr("Search failed");
        return tr("%Ln found", nullptr, int(results->size()));
    }
    // With 100 of 250 clips loaded the count given is 250; with none loaded the line is blank.
    if (m_model->assets().isEmpty())
        return {};
    // The scope's clips, as the sidebar counts them, not the pages loaded so far.
    return tr("%Ln clips", nullptr, int(m_model->totalCount()));
}

// Recomputes everything shown from the model and the field, so it can be called repeatedly and
// from any signal. titleChanged() is sent only when the text differs.
void ClipGridView::refresh()
{
    const QString shown = shownTitle();
    // The comparison uses the full text, since the label may be showing a shortened one.
    if (m_title->fullText() != shown) {
        m_title->setFullText(shown);
        Q_EMIT titleChanged(shown);
    }
    PlainText::setLabel(m_subtitle, subtitle());
    // The page's content is set even while another page is in front, so it is right when the
    // choice below brings it up.
    if (const auto& failure = m_model->searchFailure()) {
        m_noResults->setContent(QStringLiteral("exclamationmark.triangle"), tr("Search Failed"), *failure);
    } else {
        m_noResults->setContent(QStringLiteral("magnifyingglass"), tr("No Results"), tr("Check the spelling or try a new search."));
    }
    // The order decides the page: clips on screen win, even while more are loading; then an empty
    // or failed search; then a list still being read; and only an empty list that has been read
    // says there are no clips.
    if (!displayedAssets().isEmpty())
        m_area->setCurrentWidget(m_clips);
    else if (m_model->isShowingSearch())
        m_area->setCurrentWidget(m_noResults);
    else
        m_area->setCurrentWidget(m_model->isLoading() ? m_loading : static_cast<QWidget*>(m_noClips));
    // A page that loads in a moment still shows its footer for the length of its transitions.
    m_footerTransition->setWanted(m_model->isLoadingMore() && !m_model->isShowingSearch());
    // A shown search with words in the field can be kept as a collection.
    m_searchField->setSaveEnabled(m_services.repository && m_model->isShowingSearch()
                                  && !TextRules::trimmedOfBlanks(m_searchField->text()).isEmpty());
}

void ClipGridView::report()
{
    Q_EMIT assetsChanged(displayedAssets());
}

void ClipGridView::saveSearch()
{
    // One sheet at a time: the guarded pointer becomes null when the closed sheet is deleted, and
    // only then can another be opened. Without a repository there is nowhere to save.
    if (!m_services.repository || m_saveSheet)
        return;
    // The text as it stands, untrimmed: the collection reruns exactly what was searched.
    m_saveSheet = new SaveCollectionSheet(*m_services.repository, m_searchField->text(), window(),
                                          CollectionTitleGenerator(m_services.languageModel));
    // Deletion on close is what resets m_saveSheet; a sheet that was merely hidden would block
    // every later save.
    m_saveSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_saveSheet->open();
}

SaveCollectionSheet* ClipGridView::saveSheet() const
{
    // Null before the first save and again after the sheet has been deleted.
    return m_saveSheet;
}

} // namespace vt

#include "app/RootView.h"

#include "app/AppEnvironment.h"
#include "app/ClipGridPane.h"
#include "app/InspectorPane.h"
#include "app/ReviewPane.h"
#include "app/SidebarPane.h"
#include "app/TourOverlay.h"
#include "app/WindowChromeConfigurator.h"
#include "platform/UserDefaults.h"
#include "ui/AppCommandBus.h"
#include "ui/Clock.h"
#include "ui/Dialogs.h"
#include "ui/IconProvider.h"
#include "ui/OpacityTransition.h"
#include "ui/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QSplitter>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

namespace vt {
namespace {

// Marks the browser while review mode covers it.
constexpr const char* coveredProperty = "coveredByReview";

// The browser as screen readers see it: while covered, invisible and without children,
// whatever Qt would say of the widgets, which stay shown under review mode.
class CoverableAccessible final : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (covered())
            state.invisible = true;
        return state;
    }
    int childCount() const override { return covered() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override { return covered() ? nullptr : QAccessibleWidget::child(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return covered() ? -1 : QAccessibleWidget::indexOfChild(child);
    }

private:
    bool covered() const { return widget()->property(coveredProperty).toBool(); }
};

// The browser's split, under a class name of its own, so that screen readers get its
// coverable face rather than Qt's face of a splitter.
class BrowserSplit final : public QSplitter {
    Q_OBJECT
public:
    using QSplitter::QSplitter;
};

QAccessibleInterface* coverableAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String(BrowserSplit::staticMetaObject.className()))
        return nullptr;
    return new CoverableAccessible(static_cast<QWidget*>(object), QAccessible::Splitter);
}

} // namespace

RootView::RootView(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, QWidget* parent)
    : RootView(environment, bus, dialogs, Options{}, parent)
{
}

RootView::RootView(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, Options options, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_dialogs(dialogs)
    , m_options(std::move(options))
    , m_services{environment, dialogs, &bus}
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
    , m_controller(environment, dialogs, {[this] { return m_selection; }, m_options.now, this})
{
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (environment.repository())
        layout->addWidget(makeBrowser());
    else
        layout->addWidget(makeFailureView(environment.startupError().value_or(QString())));
    new WindowChromeConfigurator(this);
}

RootView::~RootView()
{
    if (m_review)
        m_services.commands->setPlaybackHeld(false);
}

QWidget* RootView::makeFailureView(const QString& detail)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("failureView"));
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("failureSymbol"));
    IconProvider::apply(symbol, QStringLiteral("exclamationmark.triangle"), QSize(48, 48));
    auto* title = PlainText::heading(tr("Vellumtrove can't open its library"), 1.4);
    title->setObjectName(QStringLiteral("failureTitle"));
    auto* text = PlainText::label(detail.isEmpty() ? AppEnvironment::unopenedCatalogueText() : detail);
    text->setObjectName(QStringLiteral("failureDetail"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    return view;
}

QWidget* RootView::makeBrowser()
{
    auto* split = new BrowserSplit(Qt::Horizontal);
    split->setObjectName(QStringLiteral("rootSplit"));
    split->setChildrenCollapsible(false);

    m_sidebar = m_options.panes.makeSidebar(m_services, nullptr);
    m_sidebar->setObjectName(QStringLiteral("sidebarColumn"));
    m_sidebar->setProperty(WindowChromeConfigurator::sidebarProperty, true);
    m_sidebar->setProperty(TourOverlay::stopProperty, QStringLiteral("sidebar"));
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_sidebar->setSelection(m_selection);

    m_grid = m_options.panes.makeGrid(m_services, nullptr);
    m_grid->setObjectName(QStringLiteral("clipColumn"));
    m_inspector = m_options.panes.makeInspector(m_services, nullptr);
    m_inspector->setObjectName(QStringLiteral("inspectorColumn"));
    m_grid->setInspector(m_inspector, m_isInspectorVisible);
    m_grid->setSelection(m_selection);
    m_inspector->setItems({});

    split->addWidget(m_sidebar);
    split->addWidget(m_grid);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarIdealWidth, 1200});

    connect(m_sidebar, &SidebarPane::selectionChosen, this, &RootView::setSelection);
    connect(m_sidebar, &SidebarPane::createLibraryRequested, this, [this] { presentSheet(RootSheet::newLibrary); });
    connect(m_grid, &ClipGridPane::assetsChanged, this, [this](const QList<AssetListItem>& items) {
        m_visibleAssets = items;
        updateInspector();
        if (m_review)
            m_review->setItems(items);
    });
    connect(m_grid, &ClipGridPane::selectedAssetIDsChanged, this, &RootView::updateInspector);
    // The records came with assetsChanged(); what the panes read of a clip themselves follows here.
    connect(m_grid, &ClipGridPane::recordsChanged, this, [this](const QSet<QUuid>& ids) {
        if (m_inspector)
            m_inspector->recordsChanged(ids);
        if (m_review)
            m_review->recordsChanged(ids);
    });
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(coverableAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_browser = split;
    return split;
}

void RootView::setSelection(const LibrarySelection& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    if (m_sidebar)
        m_sidebar->setSelection(selection);
    if (m_grid) {
        m_grid->setSelectedAssetIDs({});
        m_grid->setSelection(selection);
    }
    updateInspector();
}

QSet<QUuid> RootView::selectedAssetIDs() const
{
    return m_grid ? m_grid->selectedAssetIDs() : QSet<QUuid>();
}

void RootView::setSelectedAssetIDs(const QSet<QUuid>& ids)
{
    if (m_grid)
        m_grid->setSelectedAssetIDs(ids);
    updateInspector();
}

QList<AssetListItem> RootView::inspectorItems() const
{
    const QSet<QUuid> selected = selectedAssetIDs();
    QList<AssetListItem> items;
    for (const AssetListItem& item : m_visibleAssets) {
        if (selected.contains(item.id()))
            items.append(item);
    }
    return items;
}

void RootView::updateInspector()
{
    if (m_inspector)
        m_inspector->setItems(inspectorItems());
}

void RootView::startExport()
{
    m_controller.startExport();
}

void RootView::startMetadataRefresh()
{
    m_controller.startMetadataRefresh();
}

void RootView::presentSheet(RootSheet sheet)
{
    // The failure view hosts no sheets.
    if (!m_browser)
        return;
    if (m_sheet && m_activeSheet == sheet)
        return;
    if (m_sheet) {
        QDialog* old = m_sheet;
        m_sheet = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    m_activeSheet = sheet;
    QDialog* dialog = m_options.panes.makeSheet(m_services, sheet, this);
    if (!dialog)
        return;
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_sheet == dialog)
            m_sheet = nullptr;
        dialog->deleteLater();
    });
    m_sheet = dialog;
    dialog->open();
}

void RootView::startReview()
{
    if (!m_browser || m_visibleAssets.isEmpty() || m_review)
        return;
    // Review starts at the first selected clip in the grid's order.
    const QList<AssetListItem> selected = inspectorItems();
    const std::optional<QUuid> startID = selected.isEmpty() ? std::nullopt : std::optional(selected.constFirst().id());
    m_review = m_options.panes.makeReview(m_services, m_visibleAssets, startID, this);
    m_review->setObjectName(QStringLiteral("reviewMode"));
    connect(m_review, &ReviewPane::closeRequested, this, [this] {
        ReviewPane* leaving = m_review;
        m_review = nullptr;
        setCoveredByReview(false);
        m_services.commands->setPlaybackHeld(false);
        if (!leaving)
            return;
        // It fades away over a browser that takes clicks and keys again at once.
        leaving->disconnect(this);
        OpacityTransition::fadeOutAndDelete(leaving);
    });
    // Review mode owns Play / Pause while it is open; the inspector's player
    // under it pauses and stays paused.
    m_services.commands->setPlaybackHeld(true);
    placeOverlays();
    m_review->show();
    m_review->raise();
    m_review->setFocus();
    // Once it covers the browser whole: until then the browser shows through.
    OpacityTransition::afterFadeIn(m_review, m_review, [this, shown = QPointer<ReviewPane>(m_review)] {
        if (shown && m_review == shown)
            setCoveredByReview(true);
    });
}

void RootView::setCoveredByReview(bool covered)
{
    // Review mode is opaque and covers the browser whole. The browser stays as it is
    // under it (its player paused, its lists current), but screen readers are told it
    // is not there, so they offer no control that nobody can see or reach; it comes
    // back as review mode starts to fade away over it.
    if (m_browser && m_browser->property(coveredProperty).toBool() != covered) {
        m_browser->setProperty(coveredProperty, covered);
        QAccessible::State changed;
        changed.invisible = true;
        QAccessibleStateChangeEvent stateChange(m_browser, changed);
        QAccessible::updateAccessibility(&stateChange);
        QAccessibleEvent reorder(m_browser, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
    // The tour, laid over the whole window, waits under review mode.
    if (m_tour)
        m_tour->setVisible(!covered);
}

void RootView::showOnboarding()
{
    m_isShowingOnboarding = true;
    if (!m_browser || m_tour)
        return;
    m_tour = m_options.panes.makeTour(m_services, this);
    m_tour->setObjectName(QStringLiteral("quickTour"));
    connect(m_tour, &TourOverlay::finished, this, &RootView::finishOnboarding);
    placeOverlays();
    OpacityTransition::fadeIn(m_tour);
    // Review mode, when on screen, covers the tour: it shows when review mode ends.
    m_tour->setVisible(!m_review);
    m_tour->raise();
    if (m_review)
        m_review->raise();
}

void RootView::finishOnboarding()
{
    m_isShowingOnboarding = false;
    if (TourOverlay* leaving = m_tour) {
        leaving->disconnect(this);
        OpacityTransition::fadeOutAndDelete(leaving);
    }
    m_tour = nullptr;
    m_environment.userDefaults().setHasSeenOnboarding(true);
}

void RootView::placeOverlays()
{
    if (m_tour)
        m_tour->place(this);
    if (m_review)
        m_review->setGeometry(rect());
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_tasks.start([this](TaskToken token) { return runStartup(token); });
}

QCoro::Task<void> RootView::waitForFirstList()
{
    if (!m_grid || !m_grid->isReadingFirstList())
        co_return;
    // Opened by the first frame with tiles (or a first list with no clips, which has
    // none), by the end of the wait or by the view's end, whichever comes first. The
    // task awaits a future; `gate` only carries the connections and the clock's wait.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> opened = promise->future();
    auto* gate = new QObject;
    const auto open = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    // The grid reports its list also while it reads (an empty one at first).
    connect(m_grid, &ClipGridPane::assetsChanged, gate, [grid = m_grid, open](const QList<AssetListItem>& items) {
        if (!grid || (!grid->isReadingFirstList() && items.isEmpty()))
            open();
    });
    connect(m_grid, &ClipGridPane::tilesPainted, gate, open);
    connect(this, &QObject::destroyed, gate, open);
    m_clock.schedule(gate, firstListWait, open);
    co_await opened;
    gate->deleteLater();
}

QCoro::Task<void> RootView::runStartup(TaskToken token)
{
    // The parent of the move offer's alert: none once the view has gone.
    QPointer<RootView> self(this);
    // The launch scans, the ingest they start and the recount read and write the whole
    // catalogue: begun in the same instant as the grid's first read they compete with
    // it for the catalogue's readers and the cores, and the first clips come late.
    // Every step still runs, in its order, once the grid shows its first list.
    QCoro::Task<void> firstList = waitForFirstList();
    co_await firstList;
    if (!token)
        co_return;
    StartupTask::Steps steps = m_options.startupSteps
                                   ? *m_options.startupSteps
                                   : StartupTask::Steps::forEnvironment(m_environment, [self, &dialogs = m_dialogs, &settings = m_environment.userDefaults(),
                                                                                        location = m_options.installLocation] {
                                         return MoveToApplications::offerMoveToApplicationsIfNeeded(settings, dialogs, self, location);
                                     });
    // Tasks are named: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<void> running = StartupTask::run(std::move(steps), m_clock, this, [this, token] {
        if (token)
            showOnboarding();
    });
    co_await running;
    if (token)
        Q_EMIT startupFinished();
}

QCoro::Task<void> RootView::exportCatalog()
{
    return m_controller.exportCatalog();
}

QCoro::Task<void> RootView::confirmMetadataRefresh()
{
    return m_controller.confirmMetadataRefresh();
}

void RootView::performMetadataRefresh()
{
    m_controller.performMetadataRefresh();
}

} // namespace vt

#include "RootView.moc"

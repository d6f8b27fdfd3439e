/*
 * Fits the clip grid view into the window's grid pane: calls on the pane are passed down to the
 * view or its model, and the view's signals are passed up as the pane's own. The selection is not
 * stored here, so the view and its model stay the single source for it. The column itself adds the
 * scan activity control, the tour stops and the title of the window it sits in.
 */
#include "app/ClipGridColumn.h"

#include "app/AppEnvironment.h"
#include "app/TourOverlay.h"
#include "browser/ClipCollectionView.h"
#include "browser/ClipGridView.h"
#include "browser/model/ClipBrowserModel.h"
#include "browser/ScanActivityView.h"
#include "ui/PlainText.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vt {
namespace {

// Turns a sidebar selection into the scope the grid lists. The id is read only for a library, tag
// or collection; `all` leaves the switch and ends at the scope of all libraries, whatever its id
// holds.
ClipListScope scopeOf(const LibrarySelection& selection)
{
    switch (selection.kind) {
    case LibrarySelection::Kind::library:
        return ClipListScope::library(selection.id);
    case LibrarySelection::Kind::tag:
        return ClipListScope::tag(selection.id);
    case LibrarySelection::Kind::collection:
        return ClipListScope::collection(selection.id);
    case LibrarySelection::Kind::all:
        break;
    }
    return ClipListScope::allLibraries();
}

} // namespace

ClipGridColumn::ClipGridColumn(const RootViewPanes::Services& services, QWidget* parent)
    : ClipGridPane(parent)
{
    AppEnvironment& environment = services.environment;
    // Created without a parent; adding it to the layout below makes the column its parent, and so
    // its owner.
    m_view = new ClipGridView({.database = environment.database(),
                               .tags = environment.tags(),
                               .availability = environment.availability(),
                               .thumbnails = environment.thumbnails(),
                               .repository = environment.repository(),
                               .languageModel = environment.languageModel()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Without a catalogue there is no repository to dereference, so the view then gets no activity
    // control.
    if (environment.repository()) {
        auto* activity = new ScanActivityView(*environment.repository(), environment.scanCoordinator());
        activity->followReviewEdits(environment.reviewEdits());
        m_view->setActivityControl(activity);
    }
    // The stops of the quick tour.
    m_view->searchRow()->setProperty(TourOverlay::stopProperty, QStringLiteral("search"));
    m_view->gridArea()->setProperty(TourOverlay::stopProperty, QStringLiteral("grid"));
    // Signals connected straight to the pane's signals, so listeners need to know only the pane.
    connect(m_view, &ClipGridView::assetsChanged, this, &ClipGridPane::assetsChanged);
    connect(m_view, &ClipGridView::selectedIDsChanged, this, &ClipGridPane::selectedAssetIDsChanged);
    connect(m_view, &ClipGridView::recordsChanged, this, &ClipGridPane::recordsChanged);
    connect(m_view, &ClipGridView::titleChanged, this, &ClipGridColumn::updateWindowTitle);
    connect(m_view->collectionView(), &ClipCollectionView::tilesPainted, this, &ClipGridPane::tilesPainted);
}

bool ClipGridColumn::isReadingFirstList() const
{
    return m_view->model()->isLoading();
}

void ClipGridColumn::setSelection(const LibrarySelection& selection)
{
    m_view->setScope(scopeOf(selection));
}

void ClipGridColumn::setSelectedAssetIDs(const QSet<QUuid>& ids)
{
    m_view->setSelectedIDs(ids);
}

QSet<QUuid> ClipGridColumn::selectedAssetIDs() const
{
    return m_view->model()->selectedIDs();
}

// The inspector is made elsewhere, so its tour stop is marked when it is handed over, not in the
// constructor with the others.
void ClipGridColumn::setInspector(QWidget* inspector, bool visible)
{
    inspector->setProperty(TourOverlay::stopProperty, QStringLiteral("inspector"));
    m_view->setInspector(inspector, inspectorWidth, visible);
}

QToolBar* ClipGridColumn::toolbar() const
{
    return m_view->toolbar();
}

QString ClipGridColumn::windowTitleFor(const QString& title)
{
    return tr("%1 — Vellumtrove").arg(title);
}

// The event is only observed: it goes on to the base class whether or not the title was refreshed.
bool ClipGridColumn::event(QEvent* event)
{
    // The column may be placed in its window after its title was set.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        updateWindowTitle();
    return ClipGridPane::event(event);
}

void ClipGridColumn::updateWindowTitle()
{
    // window() returns the column itself while it has no parent window; the title is then left
    // alone until a later event or title change.
    if (QWidget* top = window(); m_view && top != this)
        PlainText::setWindowTitle(top, windowTitleFor(m_view->shownTitle()));
}

} // namespace vt

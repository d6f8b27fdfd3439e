/*
 * Supplies the application's real windows for the root view's maker functions. Two local classes
 * adapt the browser's sidebar and the review view to the pane interfaces: each builds the inner
 * view in a layout without margins, passes calls down to it and relays its signals upward as the
 * pane's own. The other makers construct their widgets directly. The makers capture nothing and
 * read the services from their arguments when called, so the set itself holds no state.
 */
#include "app/RootViewPanes.h"

#include "app/AppEnvironment.h"
#include "app/ClipGridColumn.h"
#include "app/ClipGridPane.h"
#include "app/InspectorColumn.h"
#include "app/InspectorPane.h"
#include "app/ReviewPane.h"
#include "app/SidebarPane.h"
#include "app/OnboardingOverlay.h"
#include "browser/DuplicatesView.h"
#include "browser/SidebarView.h"
#include "browser/NewLibrarySheet.h"
#include "review/ReviewModeView.h"
#include "review/TagCleanupView.h"
#include "ui/OpacityTransition.h"

#include <QDialog>
#include <QVBoxLayout>

namespace vt {
namespace {

// The sidebar column: the browser's sidebar over the shell's services.
class BrowserSidebar final : public SidebarPane {
public:
    BrowserSidebar(const RootViewPanes::Services& services, QWidget* parent)
        : SidebarPane(parent)
    {
        AppEnvironment& environment = services.environment;
        // Created without a parent: adding the view to the layout below makes it a child of this
        // pane, which then deletes it. The repository is passed by reference, so it must exist
        // before the sidebar is built.
        m_view = new SidebarView({*environment.repository(), environment.tags(), environment.scanCoordinator(),
                                  environment.availability(), environment.mediaCache(), &services.dialogs});
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // Signals are joined to the interface's signals, so the root view can listen to a
        // SidebarPane without knowing the view inside.
        connect(m_view, &SidebarView::selectionChosen, this, &SidebarPane::selectionChosen);
        connect(m_view, &SidebarView::createLibraryRequested, this, &SidebarPane::createLibraryRequested);
    }
    void setSelection(const LibrarySelection& selection) override { m_view->setSelection(selection); }

private:
    SidebarView* m_view;
};

// Review mode over the whole window: the review view fills the pane.
class ReviewModePane final : public ReviewPane {
public:
    ReviewModePane(const RootViewPanes::Services& services, QList<AssetListItem> items, std::optional<QUuid> startID,
                   QWidget* parent)
        : ReviewPane(parent)
    {
        const AppEnvironment& environment = services.environment;
        // The first three services are set by position, in the order the struct declares them; the
        // optional extras follow by name.
        ReviewModeView::Services reviewServices{environment.tags(), environment.availability(), environment.thumbnails()};
        reviewServices.edits = environment.reviewEdits();
        reviewServices.languageModel = environment.languageModel();
        reviewServices.wordEmbeddings = environment.wordEmbeddings();
        // The items and the services are moved into the view, so neither may be read after this
        // line.
        m_view = new ReviewModeView(*environment.repository(), std::move(items), startID, std::move(reviewServices), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // Focus given to the pane lands in the review view, so a caller can focus the pane without
        // knowing what fills it.
        setFocusProxy(m_view);
        connect(m_view, &ReviewModeView::closeRequested, this, &ReviewPane::closeRequested);

        // Fades in over the browser (and out again, as the root view lets it go).
        OpacityTransition::fadeIn(this);
    }
    void setItems(const QList<AssetListItem>& items) override { m_view->setItems(items); }
    void recordsChanged(const QSet<QUuid>& ids) override { m_view->recordsChanged(ids); }

private:
    ReviewModeView* m_view;
};

} // namespace

RootViewPanes RootViewPanes::application()
{
    RootViewPanes panes;
    panes.makeSidebar = [](const Services& services, QWidget* parent) -> SidebarPane* { return new BrowserSidebar(services, parent); };
    panes.makeGrid = [](const Services& services, QWidget* parent) -> ClipGridPane* {
        return new ClipGridColumn(services, parent);
    };
    panes.makeInspector = [](const Services& services, QWidget* parent) -> InspectorPane* {
        return new InspectorColumn(services, parent);
    };
    panes.makeReview = [](const Services& services, QList<AssetListItem> items, std::optional<QUuid> startID,
                          QWidget* parent) -> ReviewPane* {
        return new ReviewModePane(services, std::move(items), startID, parent);
    };
    // The return type has to be spelled out, because the branches return nullptr and three
    // unrelated pointer types, from which none could be deduced.
    panes.makeSheet = [](const Services& services, RootSheet sheet, QWidget* parent) -> QDialog* {
        switch (sheet) {
        case RootSheet::newLibrary:
            // The check must come before the dereference in the call below. A null result tells
            // the caller that there is no dialog to show.
            if (!services.environment.repository())
                return nullptr;
            return new NewLibrarySheet(*services.environment.repository(), services.environment.scanCoordinator(), services.dialogs, parent);
        case RootSheet::manageTags:
            if (!services.environment.tags())
                return nullptr;
            return new TagCleanupView(*services.environment.tags(), services.environment.wordEmbeddings(), services.dialogs, parent);
        case RootSheet::findDuplicates:
            if (!services.environment.database())
                return nullptr;
            return new DuplicatesView(*services.environment.repository(), DuplicateFinder(*services.environment.database()),
                                      services.environment.thumbnails(), services.dialogs, parent);
        }
        // Reached only for a value outside the enumeration. The switch has no default branch, so a
        // compiler can warn when a new sheet is added without a case.
        return nullptr;
    };
    // The tour takes none of the services; the parameter is there only to fit the maker's
    // signature.
    panes.makeTour = [](const Services&, QWidget* parent) -> TourOverlay* { return new OnboardingOverlay(parent); };
    return panes;
}

} // namespace vt

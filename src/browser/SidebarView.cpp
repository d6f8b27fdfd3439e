/*
 * Joins the list, its model, delegate and observer into one widget, with m_selection as the record
 * of what the browser shows. A choice in the list passes through listSelectionChanged() to
 * choose(), which stores and reports it. setSelection() goes the other way, from m_selection to
 * the list, and m_showingSelection keeps that from being taken for a user's choice. Showing the
 * widget starts the observer and hiding it stops it, while one timer turns the spinners of all
 * rows.
 */
#include "browser/SidebarView.h"

#include "browser/LibraryRow.h"
#include "browser/SidebarModel.h"
#include "browser/SidebarObserver.h"
#include "browser/SidebarRowDelegate.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vt {
// m_scans, m_availability and m_controller are initialised from m_services, not from the
// parameter, which has been moved from by then. This relies on m_services being declared before
// them in the class.
SidebarView::SidebarView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_scans(m_services.scans)
    , m_availability(m_services.availability)
    , m_controller({m_services.repository, m_services.scans, m_services.mediaCache, m_services.dialogs}, this)
{
    // The browser leaves a library it shows once its removal has ended, also when
    // the removal failed: the user asked to leave it.
    connect(&m_controller, &SidebarController::removalEnded, this, [this](const QUuid& libraryID) {
        // Compared when the removal ends, not when it starts, so a user who has moved to something
        // else meanwhile stays there.
        if (m_selection == LibrarySelection::library(libraryID)) {
            setSelection(LibrarySelection::all());
            Q_EMIT selectionChosen(LibrarySelection::all());
        }
    });
    setObjectName(QStringLiteral("sidebar"));
    m_model = new SidebarModel(m_services.availability, m_services.scans, this);
    // The observer holds the model by reference. The model is a child, deleted in QObject's
    // destructor after the members are gone, so the observer ends first.
    m_observer = std::make_unique<SidebarObserver>(m_services.repository, m_services.tags, *m_model);
    m_delegate = new SidebarRowDelegate(this);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->installEventFilter(this);
    m_list->setAutoFillBackground(false);

    auto* newLibrary = new QPushButton(tr("New Library"));
    newLibrary->setObjectName(QStringLiteral("newLibraryButton"));
    IconProvider::apply(newLibrary, QStringLiteral("plus"));
    newLibrary->setFlat(true);
    newLibrary->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 2px 0px; }"));
    newLibrary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    newLibrary->setCursor(Qt::PointingHandCursor);
    m_newLibrary = newLibrary;
    auto* footer = new QWidget;
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 8, 12, 8);
    footerLayout->addWidget(newLibrary);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(footer);

    connect(newLibrary, &QPushButton::clicked, this, &SidebarView::createLibraryRequested);
    // setModel() gives the list a new selection model, so this connection has to come after it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::listSelectionChanged);
    connect(m_list, &QListView::clicked, this, &SidebarView::rowClicked);
    // A reset empties the list's selection without emitting selectionChanged. The list's own
    // handling was connected earlier, by setModel(), and so runs first; the row for m_selection is
    // then looked up afresh, as its position may have moved.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        showSelectionInList();
        updateSpinner();
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeContextMenu(m_list->indexAt(at), this);
        if (!menu)
            return;
        // popup() returns at once, while the menu is still open, so the menu deletes itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    m_spinner.setInterval(80);
    // The step lives in the delegate and the model reports no change for it, so the viewport is
    // told to repaint. A full turn takes BusyIndicator::steps times 80 ms.
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % BusyIndicator::steps;
        m_delegate->setSpinnerStep(m_spinnerStep);
        m_list->viewport()->update();
    });
    if (m_scans) {
        connect(m_scans, &ScanCoordinator::progressChanged, this, [this] {
            m_model->libraryStatesChanged();
            updateSpinner();
        });
    }
    if (m_availability) {
        connect(m_availability, &LibraryAvailability::reachableChanged, m_model, &SidebarModel::libraryStatesChanged);
        connect(m_availability, &LibraryAvailability::readOnlyChanged, m_model, &SidebarModel::libraryStatesChanged);
    }
    showSelectionInList();
}

// Defined here because unique_ptr needs the complete SidebarObserver to delete it, and the header
// only declares that class.
SidebarView::~SidebarView() = default;

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    // Return, Enter or Space on the show-all button presses it, as a click does;
    // the key is claimed before a window shortcut on it (Play / Pause on Space) takes it.
    if (watched == m_list && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        const QModelIndex current = m_list->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && current.isValid()
            && m_model->kind(current) == SidebarModel::RowKind::tagsButton) {
            // Accepting the ShortcutOverride below makes Qt deliver the key as a KeyPress, which
            // comes back through this filter and does the pressing. Returning true keeps the list
            // from handling the key as well.
            if (event->type() == QEvent::KeyPress) {
                rowClicked(current);
                return true;
            }
            // Enter on the number pad carries KeypadModifier, so that one is ignored; with Ctrl or
            // Shift held, the key is left to a window shortcut.
            if ((keyEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A minimised window that comes back also gets here, but its observer was left running, so
    // start() returns early.
    m_observer->start();
    updateSpinner();
}

void SidebarView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps following the catalogue; a sidebar taken off screen does not.
    if (!event->spontaneous())
        m_observer->stop();
    // isVisible() stays true for a minimised window, so the timer may go on there, in step with
    // the observer.
    updateSpinner();
}

bool SidebarView::isObserving() const
{
    return m_observer->isObserving();
}

void SidebarView::setSelection(const LibrarySelection& selection)
{
    m_selection = selection;
    showSelectionInList();
}

void SidebarView::choose(const LibrarySelection& selection)
{
    // Stored before the signal goes out, so a receiver that reads selection() or calls
    // setSelection() already meets the new value.
    setSelection(selection);
    Q_EMIT selectionChosen(selection);
}

// Highlights the row for m_selection, or none when no row stands for it. With moveCurrent false,
// select() changes the highlight alone and leaves the current index, where the keyboard is, in
// place.
void SidebarView::showSelectionInList(bool moveCurrent)
{
    // The selection model emits selectionChanged from within the calls below; the flag makes
    // listSelectionChanged() ignore it.
    m_showingSelection = true;
    const QModelIndex row = m_model->indexOf(m_selection);
    if (!row.isValid())
        m_list->selectionModel()->clearSelection();
    else if (moveCurrent)
        m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    m_showingSelection = false;
}

void SidebarView::listSelectionChanged()
{
    if (m_showingSelection)
        return;
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    const std::optional<LibrarySelection> chosen = selected.isEmpty() ? std::nullopt : m_model->selectionAt(selected.first());
    if (!chosen) {
        // Only rows that stand for a selection change it. The keyboard's place
        // stays on the header or button, so the next key moves on from there.
        showSelectionInList(false);
        return;
    }
    // Highlighting the row already shown is no new choice and is not reported again.
    if (*chosen != m_selection)
        choose(*chosen);
}

// Acts on the button row alone; a click on any other row takes effect through the selection
// change.
void SidebarView::rowClicked(const QModelIndex& index)
{
    if (index.isValid() && m_model->kind(index) == SidebarModel::RowKind::tagsButton)
        m_model->setShowAllTags(!m_model->showAllTags());
}

// Runs the timer only while a visible row spins, so an idle or hidden sidebar is not repainted
// every 80 ms.
void SidebarView::updateSpinner()
{
    if (isVisible() && m_model->isAnyRowSpinning())
        m_spinner.start();
    else
        m_spinner.stop();
}

QMenu* SidebarView::makeContextMenu(const QModelIndex& index, QWidget* parent)
{
    if (!index.isValid())
        return nullptr;
    // The menu belongs to `parent`, which may be another widget than this one, so its actions
    // check that the sidebar still exists.
    QPointer<SidebarView> self(this);
    if (const LibraryRow* row = m_model->libraryRow(index)) {
        // Copied, since the row object may be gone when the action is triggered: the model can
        // change while the menu is open.
        const Library library = row->library();
        auto* menu = new QMenu(parent);
        menu->setObjectName(QStringLiteral("libraryMenu"));
        menu->addAction(tr("Scan Now"), this, [self, library] {
            if (self)
                self->scanNow(library);
        });
        menu->addSeparator();
        menu->addAction(tr("Remove Library"), this, [self, library] {
            if (self)
                self->removeLibrary(library);
        });
        return menu;
    }
    if (const auto collection = m_model->collectionAt(index)) {
        auto* menu = new QMenu(parent);
        menu->setObjectName(QStringLiteral("collectionMenu"));
        menu->addAction(tr("Delete Collection"), this, [self, collection = *collection] {
            if (self)
                self->deleteCollection(collection);
        });
        return menu;
    }
    // Headers, "All Libraries", tags and the button row have no menu.
    return nullptr;
}

void SidebarView::scanNow(const Library& library)
{
    if (m_scans)
        m_scans->scan(library);
}

void SidebarView::removeLibrary(const Library& library)
{
    m_controller.removeLibrary(library);
}

// Unlike a removed library, which is left when its removal ends, the collection is left before the
// deletion starts.
void SidebarView::deleteCollection(const SmartCollection& collection)
{
    // The browser leaves the collection before it is deleted.
    if (m_selection == LibrarySelection::collection(collection.id))
        choose(LibrarySelection::all());
    m_controller.deleteCollection(collection);
}

} // namespace vt

#pragma once

#include "browser/LibrarySelection.h"
#include "browser/SidebarController.h"
#include "catalogue/Library.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SmartCollection.h"
#include "tags/TagRepository.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QListView;
class QMenu;
class QModelIndex;

namespace vt {

class Dialogs;
class LibraryAvailability;
class MediaCacheManager;
class ScanCoordinator;
class SidebarModel;
class SidebarObserver;
class SidebarRowDelegate;

/// The source list in the main window's first column: "All Libraries" and
/// each library with its clip count and job, the saved collections and the
/// tags in use, with "New Library" pinned below. Choosing a row chooses what
/// the browser shows. While on screen its rows follow the catalogue (see
/// SidebarObserver); a failed read keeps what is shown and tries again. It scans a
/// library on request, removes one (after asking, with its job stopped
/// first) and deletes a saved collection. Main thread only.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    /// What the sidebar uses of the shell's services; every pointer may be null.
    struct Services {
        LibraryRepository repository;
        std::optional<TagRepository> tags;
        ScanCoordinator* scans = nullptr;
        LibraryAvailability* availability = nullptr;
        MediaCacheManager* mediaCache = nullptr;
        Dialogs* dialogs = nullptr;
    };

    explicit SidebarView(Services services, QWidget* parent = nullptr);
    ~SidebarView() override;

    const LibrarySelection& selection() const { return m_selection; }
    /// Shows `selection` as chosen without reporting it; no row is highlighted
    /// when none stands for it (a tag no longer in use).
    void setSelection(const LibrarySelection& selection);

    QListView* list() const { return m_list; }
    SidebarModel* model() const { return m_model; }
    QAbstractButton* newLibraryButton() const { return m_newLibrary; }

    /// The context menu of the row at `index`, owned by `parent`; null for rows without one.
    QMenu* makeContextMenu(const QModelIndex& index, QWidget* parent);

    /// Asks the scan coordinator to scan the library (it drops the request while a job runs).
    void scanNow(const Library& library);
    /// Asks to confirm, then stops the library's job, removes the library and
    /// its clips from the catalogue and their previews from the cache, and
    /// shows all clips when the library was shown. Runs on after the sidebar is gone.
    void removeLibrary(const Library& library);
    /// Shows all clips at once when the collection is shown, then deletes it.
    void deleteCollection(const SmartCollection& collection);

    /// Whether the rows follow the catalogue (the sidebar is on screen).
    bool isObserving() const;
    /// Whether a removal or a deletion it started has not ended yet.
    bool isWorking() const { return m_controller.isWorking(); }

Q_SIGNALS:
    /// The user, or the sidebar itself, chose what the browser shows.
    void selectionChosen(const vt::LibrarySelection& selection);
    /// "New Library" was pressed.
    void createLibraryRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void choose(const LibrarySelection& selection);
    void showSelectionInList(bool moveCurrent = true);
    void listSelectionChanged();
    void rowClicked(const QModelIndex& index);
    void updateSpinner();

    Services m_services;
    QPointer<ScanCoordinator> m_scans;
    QPointer<LibraryAvailability> m_availability;
    SidebarController m_controller;
    LibrarySelection m_selection;

    SidebarModel* m_model;
    SidebarRowDelegate* m_delegate;
    QListView* m_list;
    QAbstractButton* m_newLibrary;
    QTimer m_spinner;
    int m_spinnerStep = 0;
    bool m_showingSelection = false;

    std::unique_ptr<SidebarObserver> m_observer;
};

} // namespace vt

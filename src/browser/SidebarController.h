#pragma once

#include "catalogue/Library.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SmartCollection.h"
#include "platform/TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

class QWidget;

namespace vt {

class Dialogs;
class MediaCacheManager;
class ScanCoordinator;

/// The sidebar's two catalogue changes without its widgets: removing a library (after
/// asking, with its job stopped first and its previews cleared after) and deleting a saved
/// collection. A failure is logged and told in an alert. Once asked (for a library: once
/// confirmed), a change runs to its end whatever becomes of the controller; its alerts and
/// its outcome reach the sidebar only while the controller lives. Main thread only.
class SidebarController final : public QObject {
    Q_OBJECT
public:
    /// What the changes use; every pointer may be null (no dialogs: nothing is asked or told).
    struct Services {
        LibraryRepository repository;
        ScanCoordinator* scans = nullptr;
        MediaCacheManager* mediaCache = nullptr;
        Dialogs* dialogs = nullptr;
    };

    /// Alerts open over `dialogParent` (the sidebar), which must outlive the controller.
    explicit SidebarController(Services services, QWidget* dialogParent = nullptr, QObject* parent = nullptr);
    ~SidebarController() override;

    /// Asks to confirm, then stops the library's job, removes the library and its clips
    /// from the catalogue and their previews from the cache.
    void removeLibrary(const Library& library);
    /// Deletes the collection.
    void deleteCollection(const SmartCollection& collection);
    /// Whether a change has not ended yet.
    bool isWorking() const { return m_tasks.runningCount() > 0; }

Q_SIGNALS:
    /// The library and its clips left the catalogue (and their previews the cache).
    void libraryRemoved(const QUuid& libraryID);
    /// A confirmed removal ended, whether the library left the catalogue or the
    /// removal failed (after its alert).
    void removalEnded(const QUuid& libraryID);

private:
    QCoro::Task<void> removeLibraryFlow(Library library, TaskToken token);
    QCoro::Task<void> deleteCollectionFlow(SmartCollection collection, TaskToken token);
    QCoro::Task<void> tellFailure(QString title, QString message);

    LibraryRepository m_repository;
    QPointer<ScanCoordinator> m_scans;
    QPointer<MediaCacheManager> m_mediaCache;
    Dialogs* m_dialogs = nullptr;
    QWidget* m_dialogParent = nullptr;
    TaskScope m_tasks;
};

} // namespace vt

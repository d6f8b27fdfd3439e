#pragma once

#include "app/SettingsForm.h"

#include "platform/TaskScope.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vt {

class BusyIndicator;
class Dialogs;
class MediaCacheManager;

/// The Storage tab of the settings window: how much the preview cache takes,
/// clearing it after a confirmation, and opening the catalogue folder. The
/// manager does all file work; this tab only asks it and follows its state.
/// Without a manager (the catalogue did not open) the size stays unknown and
/// clearing does nothing. Main thread only.
class StorageSettingsView : public SettingsForm {
    Q_OBJECT
public:
    /// `cache` may be null; `catalogueFolder` is empty when there is none to show.
    StorageSettingsView(MediaCacheManager* cache, QString catalogueFolder, Dialogs& dialogs, QWidget* parent = nullptr);

    /// True while the clear confirmation is up.
    bool isConfirmingClear() const { return m_isConfirmingClear; }
    /// Asks to confirm, then clears the preview cache.
    void confirmClear();
    /// Opens the catalogue folder (which holds the preview cache) in the file manager;
    /// nothing happens without one. When nothing opens it, an alert says so.
    void revealCatalogueFolder();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateCacheRow();
    QCoro::Task<void> askToClear(TaskToken token);

    QPointer<MediaCacheManager> m_cache;
    const QString m_catalogueFolder;
    Dialogs& m_dialogs;
    bool m_isConfirmingClear = false;
    QLabel* m_size = nullptr;
    BusyIndicator* m_busy = nullptr;
    QPushButton* m_clear = nullptr;
    ViewTask m_measuring;
    TaskScope m_tasks;
};

} // namespace vt

#pragma once

#include "app/MetadataSettingsView.h"

#include <QTabWidget>

namespace vt {

class AppEnvironment;
class Dialogs;
class StorageSettingsView;
class WatchingSettingsView;

/// The settings window's content: the tabs Storage, Watching and Metadata, in
/// that order, in a fixed area of 520 × 340 points, taller where a tab needs it. It reads the container's services
/// and keeps no state of its own. Main thread only.
class SettingsView : public QTabWidget {
    Q_OBJECT
public:
    SettingsView(AppEnvironment& environment, Dialogs& dialogs, QWidget* parent = nullptr);
    SettingsView(AppEnvironment& environment, Dialogs& dialogs, MetadataSettingsView::ExifToolLocator locator,
                 QWidget* parent = nullptr);

    static constexpr QSize contentSize{520, 340};
    /// The fixed size the view takes: `contentSize`, taller where a tab's content
    /// needs more, so that no tab has to scroll.
    QSize fittingSize() const;

    StorageSettingsView* storage() const { return m_storage; }
    WatchingSettingsView* watching() const { return m_watching; }
    MetadataSettingsView* metadata() const { return m_metadata; }

private:
    void addPage(QWidget* page, const QString& title, const QString& symbol);

    StorageSettingsView* m_storage;
    WatchingSettingsView* m_watching;
    MetadataSettingsView* m_metadata;
};

} // namespace vt

#pragma once

#include "app/SettingsForm.h"

#include <QList>
#include <QWidget>

class QComboBox;

namespace vt {

class UserDefaults;

/// The Watching tab of the settings window: live watching of local drives
/// (always on) and how often network shares are checked. The picked interval
/// is stored as "networkPollMinutes" at once; the library watcher follows the
/// stored setting and restarts its polling when, and only when, it changes.
/// Main thread only.
class WatchingSettingsView : public SettingsForm {
    Q_OBJECT
public:
    /// `settings` outlives the view.
    explicit WatchingSettingsView(UserDefaults& settings, QWidget* parent = nullptr);

    /// The intervals on offer, in minutes, in order; 0 means never.
    static QList<int> pollChoices();
    /// "Never — only when I ask" for 0, else "Every N minutes".
    static QString pollIntervalLabel(int minutes);

    /// The interval picker.
    QComboBox* picker() const { return m_picker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStoredInterval();

    UserDefaults& m_settings;
    QComboBox* m_picker;
};

} // namespace vt

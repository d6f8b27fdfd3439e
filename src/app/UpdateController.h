#pragma once

#include "app/Updater.h"

#include <QObject>

#include <memory>

namespace vt {

/// Holds the application's updater, started at launch, and mirrors its
/// "can check for updates" flag for the menu item that follows it. Created
/// right after the service container, whether or not the catalogue opened.
/// Main thread only.
class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    /// Starts `updater` (the shipped NullUpdater when none is given) and reads its flag.
    explicit UpdateController(std::unique_ptr<Updater> updater = nullptr, QObject* parent = nullptr);
    ~UpdateController() override;

    /// The updater's flag as last read on the main thread.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    /// The updater, which the "Check for Updates…" item asks to check.
    Updater& updater() const { return *m_updater; }

Q_SIGNALS:
    /// Emitted only when the flag's value changes.
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool canCheck);

    std::unique_ptr<Updater> m_updater;
    bool m_canCheckForUpdates = false;
};

} // namespace vt

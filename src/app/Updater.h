#pragma once

#include <QObject>

namespace vt {

/// The software-update component the update controller drives: started at
/// launch, it says whether it can check for updates now (and reports changes,
/// possibly from another thread) and checks when the user asks.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts the component; called once, at once after it is made.
    virtual void start() = 0;
    /// Whether a check can be started now; safe to call from any thread.
    virtual bool canCheckForUpdates() const = 0;
    /// Starts a check at the user's request; what follows is the component's.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    /// The value of canCheckForUpdates() may have changed (emitted from any thread).
    void canCheckForUpdatesChanged();
};

/// The shipped updater: this build has no update service, so it can never
/// check, and it downloads and runs nothing.
class NullUpdater final : public Updater {
    Q_OBJECT
public:
    using Updater::Updater;
    void start() override {}
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};

} // namespace vt

#pragma once

#include "app/AppCommands.h"
#include "ui/LiveQuery.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

namespace vt {

class AppCommandBus;
class AppEnvironment;
class LibraryAvailability;
class RootView;
class ScanCoordinator;
class UpdateController;

/// Follows what decides which commands apply: the root view (what it shows,
/// which clips are selected, review mode, the tour), the libraries with their
/// reachability and running jobs, the hold on Play / Pause and the updater.
/// Each change that alters the state is reported once. Main thread only.
class AppCommandContext : public QObject {
    Q_OBJECT
public:
    AppCommandContext(RootView& root, AppEnvironment& environment, AppCommandBus& bus, UpdateController& updates,
                      QObject* parent = nullptr);

    const AppCommands::State& state() const { return m_state; }

Q_SIGNALS:
    void stateChanged(const vt::AppCommands::State& state);

private:
    void update();
    qsizetype countRereadableLibraries() const;

    // Any of these may go first when the application ends.
    QPointer<RootView> m_root;
    QPointer<AppCommandBus> m_bus;
    QPointer<UpdateController> m_updates;
    QPointer<LibraryAvailability> m_availability;
    QPointer<ScanCoordinator> m_coordinator;

    LiveQuery<QList<QUuid>> m_libraries;
    QList<QUuid> m_libraryIDs;
    AppCommands::State m_state;
};

} // namespace vt

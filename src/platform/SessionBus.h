#pragma once

namespace vt::platform {

/// Keeps libdbus from starting a session bus of its own when the environment names
/// none. Call it first thing in main(), while the process has one thread.
///
/// With no DBUS_SESSION_BUS_ADDRESS and no bus socket in XDG_RUNTIME_DIR, libdbus
/// "autolaunches": Qt's D-Bus thread forks the program to run dbus-launch, and the
/// first use of the session bus (Qt's accessibility bridge, while the main window is
/// built) waits for its answer. A child forked while the program's other threads are
/// at work can hang before it runs anything, holding a lock one of them had (seen:
/// spinning in the allocator's lock), and the window never appears. Here such an
/// environment gets an address that refuses at once instead: the program runs as it
/// does without any bus.
void refuseSessionBusAutolaunch();

} // namespace vt::platform

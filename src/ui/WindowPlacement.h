#pragma once

class QWidget;

namespace vt {

/// Keeps windows whole on the screen they open on: a window larger than the
/// screen's available area is made to fit it (its minimum size too), and one
/// placed past an edge is moved inside.
class WindowPlacement {
public:
    /// Fits `window` (a top-level widget) on its screen now.
    static void fitOnScreen(QWidget* window);
    /// Fits `window` now and once more when the window manager's frame around it becomes
    /// known: on X11 that is only after the window has first shown, and a window fitted
    /// without its frame is that much too large.
    static void fitOnScreenWithFrame(QWidget* window);
    /// Fits every dialog of the application as it is shown (sheets, the settings
    /// window, alerts, the desktop's pickers). Called once at start-up; later calls do nothing.
    static void fitEveryWindowAsShown();
};

} // namespace vt

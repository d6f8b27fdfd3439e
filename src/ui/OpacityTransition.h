#pragma once

#include <functional>

class QObject;
class QWidget;

namespace vt {

/// Brings an overlay (review mode, the quick tour) on screen and takes it off with an
/// opacity transition. The opacity effect stays only while a transition runs; graphics
/// effects inside the widget (a shadow) rest meanwhile, since Qt cannot draw one inside another.
class OpacityTransition {
public:
    /// How long one way takes.
    static constexpr int durationMs = 200;

    /// Fades `widget` in from transparent; it takes clicks and keys at once.
    static void fadeIn(QWidget* widget);
    /// Fades `widget` out from where it is now, then deletes it. Meanwhile it takes neither
    /// clicks nor the keyboard, so the window below it is usable at once.
    static void fadeOutAndDelete(QWidget* widget);
    /// Whether `widget` is fading (in or out) now.
    static bool isFading(const QWidget* widget);
    /// Calls `then` (in `context`) once `widget` has faded in fully, or at once when it is
    /// not fading in; never when its fade-in is cut short by a fade-out.
    static void afterFadeIn(QWidget* widget, QObject* context, std::function<void()> then);
};

} // namespace vt

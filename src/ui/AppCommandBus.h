#pragma once

#include <QObject>

namespace vt {

/// Carries "Play / Pause" from the menus to the clip preview, which sits deep
/// in the inspector where the menus cannot reach it: the menus call
/// requestTogglePlayback(), every receiver connected to
/// togglePlaybackRequested() hears it; a request nobody listens for changes
/// nothing. It also holds who owns Play / Pause. One per application, handed
/// to the windows that request or receive. Main thread only.
class AppCommandBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Asks every receiver once to play or pause.
    void requestTogglePlayback();

    /// While held (review mode is open over the window), "Play / Pause" belongs
    /// to the holder: the inspector's preview pauses and neither plays nor
    /// toggles until the hold ends.
    void setPlaybackHeld(bool held);
    bool isPlaybackHeld() const { return m_playbackHeld; }

Q_SIGNALS:
    /// "Play / Pause" was asked for.
    void togglePlaybackRequested();
    void playbackHeldChanged(bool held);

private:
    bool m_playbackHeld = false;
};

} // namespace vt

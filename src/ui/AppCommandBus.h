#pragma once

#include <QObject>
#include <QString>

namespace vt {

/// The names of the commands posted on the bus.
namespace AppCommand {
inline const QString togglePlayback = QStringLiteral("com.vellumtrove.togglePlayback");
} // namespace AppCommand

/// Carries "Play / Pause" from the menus to the clip preview, which sits deep
/// in the inspector where the menus cannot reach it: the menus post a name,
/// every receiver connected to posted() hears it. No sender and no data
/// travel with a name; a name nobody listens for changes nothing. It also
/// holds who owns Play / Pause. One bus per application, handed to the
/// windows that post or receive. Main thread only.
class AppCommandBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Posts `name` once to every receiver.
    void post(const QString& name);

    /// While held (review mode is open over the window), "Play / Pause" belongs
    /// to the holder: the inspector's preview pauses and neither plays nor
    /// toggles until the hold ends.
    void setPlaybackHeld(bool held);
    bool isPlaybackHeld() const { return m_playbackHeld; }

Q_SIGNALS:
    /// A command was posted.
    void posted(const QString& name);
    void playbackHeldChanged(bool held);

private:
    bool m_playbackHeld = false;
};

} // namespace vt

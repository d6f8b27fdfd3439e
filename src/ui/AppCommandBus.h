#pragma once

#include <QObject>
#include <QString>

namespace vt {

/// The names of the commands the menus post.
namespace AppCommand {
inline const QString requestNewLibrary = QStringLiteral("com.vellumtrove.requestNewLibrary");
inline const QString exportCatalog = QStringLiteral("com.vellumtrove.exportCatalog");
inline const QString startReview = QStringLiteral("com.vellumtrove.startReview");
inline const QString findDuplicates = QStringLiteral("com.vellumtrove.findDuplicates");
inline const QString refreshMetadata = QStringLiteral("com.vellumtrove.refreshMetadata");
inline const QString manageTags = QStringLiteral("com.vellumtrove.manageTags");
inline const QString showOnboarding = QStringLiteral("com.vellumtrove.showOnboarding");
inline const QString togglePlayback = QStringLiteral("com.vellumtrove.togglePlayback");
} // namespace AppCommand

/// Carries the menu commands to the windows that act on them: the menus post
/// a name, every receiver connected to posted() hears it. No sender and no
/// data travel with a name; a name nobody listens for changes nothing. One
/// bus per application, handed to the windows that post or receive.
/// Main thread only.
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

/*
 * Passes playback requests on as signals and remembers the hold.
 */
#include "ui/AppCommandBus.h"

#include "platform/Logging.h"

#include <QThread>

namespace vt {

void AppCommandBus::requestTogglePlayback()
{
    Q_ASSERT(QThread::currentThread() == thread());
    qCDebug(log::app, "Command posted: com.vellumtrove.togglePlayback");
    Q_EMIT togglePlaybackRequested();
}

void AppCommandBus::setPlaybackHeld(bool held)
{
    if (m_playbackHeld == held)
        return;
    // Stored before the signal, so slots that read isPlaybackHeld() see the new state.
    m_playbackHeld = held;
    Q_EMIT playbackHeldChanged(held);
}

} // namespace vt

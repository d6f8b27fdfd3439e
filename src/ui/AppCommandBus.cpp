#include "ui/AppCommandBus.h"

#include "platform/Logging.h"

#include <QThread>

namespace vt {

void AppCommandBus::post(const QString& name)
{
    Q_ASSERT(QThread::currentThread() == thread());
    qCDebug(log::app, "Command posted: %s", qUtf8Printable(name));
    Q_EMIT posted(name);
}

void AppCommandBus::setPlaybackHeld(bool held)
{
    if (m_playbackHeld == held)
        return;
    m_playbackHeld = held;
    Q_EMIT playbackHeldChanged(held);
}

} // namespace vt

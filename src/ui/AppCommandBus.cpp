#include "ui/AppCommandBus.h"

#include <QThread>

namespace vt {

void AppCommandBus::post(const QString& name)
{
    Q_ASSERT(QThread::currentThread() == thread());
    Q_EMIT posted(name);
}

} // namespace vt

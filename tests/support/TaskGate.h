#pragma once

#include <QCoreApplication>
#include <QObject>

namespace vt::test {

/// Something a task waits for (`co_await qCoro(&gate, &TaskGate::opened)`), opened by the test.
class TaskGate : public QObject {
    Q_OBJECT
public:
    /// Emits and lets the waiting tasks resume (QCoro resumes them from the event loop).
    void open()
    {
        Q_EMIT opened();
        QCoreApplication::processEvents();
    }
Q_SIGNALS:
    void opened();
};

} // namespace vt::test

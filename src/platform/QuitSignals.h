#pragma once

#include <QObject>

class QSocketNotifier;

namespace vt::platform {

/// Turns the termination signals (SIGTERM, SIGINT, SIGHUP) into a main-thread
/// signal, so that a process ended from outside quits as the user's "Quit"
/// does, with its work finished. One at a time; the handlers are the
/// defaults again once it is gone.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    /// A termination signal arrived (its number); later ones while quitting arrive too.
    void quitRequested(int signalNumber);

private:
    void readSignals();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vt::platform

/*
 * Carries termination signals out of handler context into the Qt event loop. The handler writes
 * the signal's number as one byte to a socket pair, and a notifier on the other end wakes
 * readSignals(), which emits quitRequested() for each byte. The write end is file-wide, so it can
 * serve one instance at a time.
 */
#include "platform/QuitSignals.h"

#include "platform/Logging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, the only thing it may safely do.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void forwardSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code could be about to check.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (writeEnd >= 0) {
        // A full pipe already carries a request to quit: losing this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        qCWarning(log::app, "Termination signals are not handled: no socket pair");
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    // Set before the handlers are installed, so the first signal already finds a descriptor.
    writeEnd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Handlers go before the descriptors: a late signal would otherwise write to a closed or
    // reused number.
    for (int signalNumber : kSignals)
        ::signal(signalNumber, SIG_DFL);
    writeEnd = -1;
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void QuitSignals::readSignals()
{
    unsigned char byte = 0;
    // The socket is non-blocking, so read() fails once it is drained and the loop ends.
    while (::read(m_fds[0], &byte, 1) == 1) {
        qCInfo(log::app, "Quitting on signal %d", int(byte));
        Q_EMIT quitRequested(int(byte));
    }
}

} // namespace vt::platform

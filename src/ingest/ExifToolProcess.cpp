#include "ingest/ExifToolProcess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vt {

namespace {

using namespace std::chrono_literals;
using Clock = ExifToolProcess::Clock;

// How often a child is looked at while we wait for it to end, how long it gets to end
// after being asked to terminate before it is killed, and how long a long-lived process
// gets to end on its own once its input is closed.
constexpr auto pollInterval = 20ms;
constexpr auto terminateGrace = 1000ms;
constexpr auto closeGrace = 500ms;

// Waits for the child to end until `until`; true when it was reaped.
bool reapBefore(pid_t pid, Clock::time_point until)
{
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

void terminateAndReap(pid_t pid)
{
    // The child leads its own process group, so helpers it started go with it.
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    if (reapBefore(pid, Clock::now() + terminateGrace))
        return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Starts `program` with its standard input and output on the given descriptors (which the
// child receives as 0 and 1) and its standard error on the null device. The pid, or the
// error text.
std::variant<pid_t, QString> spawn(const QString& program, const QList<QByteArray>& arguments, int input, int output)
{
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> owned{path};
    owned.append(arguments);
    std::vector<char*> argv;
    for (QByteArray& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return qt_error_string(error);
    return pid;
}

enum class ReadEnd { complete, endOfFile, timedOut, tooLarge, failed };

// Reads from `fd` into `buffer` until `complete(buffer)` holds, the writer closes its end,
// `until` passes or more than `cap` bytes came.
ReadEnd readUntil(int fd, QByteArray& buffer, Clock::time_point until, qsizetype cap,
                  const std::function<bool(const QByteArray&)>& complete)
{
    char chunk[16384];
    for (;;) {
        if (complete && complete(buffer))
            return ReadEnd::complete;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (remaining.count() <= 0)
            return ReadEnd::timedOut;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(std::min<qint64>(remaining.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            return ReadEnd::failed;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return ReadEnd::failed;
        }
        if (got == 0)
            return ReadEnd::endOfFile;
        if (buffer.size() + got > cap)
            return ReadEnd::tooLarge;
        buffer.append(chunk, got);
    }
}

} // namespace

ExifToolProcess::Outcome ExifToolProcess::runOnce(const QString& program, const QList<QByteArray>& arguments,
                                                  Clock::time_point until, qsizetype outputCap)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {Status::launchFailed, {}, qt_error_string(errno)};
    const auto spawned = spawn(program, arguments, -1, pipeFds[1]);
    ::close(pipeFds[1]);
    if (const QString* error = std::get_if<QString>(&spawned)) {
        ::close(pipeFds[0]);
        return {Status::launchFailed, {}, *error};
    }
    const pid_t pid = std::get<pid_t>(spawned);

    // The deadline runs from the launch and covers reading: a child that neither ends nor
    // closes its output cannot hold this thread longer.
    Outcome outcome;
    const ReadEnd end = readUntil(pipeFds[0], outcome.output, until, outputCap, {});
    ::close(pipeFds[0]);
    if (end == ReadEnd::tooLarge)
        outcome.status = Status::tooLarge;
    else if (end == ReadEnd::timedOut || !reapBefore(pid, until))
        outcome.status = Status::timedOut;
    if (outcome.status != Status::answered) {
        terminateAndReap(pid);
        outcome.output.clear();
    }
    return outcome;
}

ExifToolProcess::ExifToolProcess(const QString& program, const QList<QByteArray>& arguments)
{
    // A socket for the requests: writing to it after the child is gone fails with EPIPE
    // instead of raising SIGPIPE in this process.
    int requestFds[2];
    int answerFds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requestFds) != 0) {
        m_launchError = qt_error_string(errno);
        return;
    }
    if (::pipe2(answerFds, O_CLOEXEC) != 0) {
        m_launchError = qt_error_string(errno);
        ::close(requestFds[0]);
        ::close(requestFds[1]);
        return;
    }
    const auto spawned = spawn(program, arguments, requestFds[1], answerFds[1]);
    ::close(requestFds[1]);
    ::close(answerFds[1]);
    m_input = requestFds[0];
    m_output = answerFds[0];
    if (const QString* error = std::get_if<QString>(&spawned)) {
        m_launchError = *error;
        closeFd(m_input);
        closeFd(m_output);
        return;
    }
    m_pid = std::get<pid_t>(spawned);
}

ExifToolProcess::~ExifToolProcess()
{
    if (m_pid <= 0)
        return;
    askToEnd();
    closeFd(m_output);
    if (!reapBefore(m_pid, Clock::now() + closeGrace))
        terminateAndReap(m_pid);
    m_pid = -1;
}

void ExifToolProcess::askToEnd()
{
    if (m_input < 0)
        return;
    // Ends the tool's request loop; it also ends when its input closes.
    static const char farewell[] = "-stay_open\nFalse\n";
    ::send(m_input, farewell, sizeof farewell - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    closeFd(m_input);
}

void ExifToolProcess::stop()
{
    closeFd(m_input);
    closeFd(m_output);
    if (m_pid > 0)
        terminateAndReap(m_pid);
    m_pid = -1;
}

bool ExifToolProcess::isUsable()
{
    if (m_pid <= 0 || m_input < 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1; // it ended on its own and is reaped now
        closeFd(m_input);
        closeFd(m_output);
        return false;
    }
    return true;
}

ExifToolProcess::Outcome ExifToolProcess::request(const QList<QByteArray>& arguments, Clock::time_point until,
                                                  qsizetype outputCap)
{
    if (m_pid <= 0)
        return {Status::ended, {}, {}};
    const QByteArray number = QByteArray::number(m_answered + 1);
    QByteArray message;
    for (const QByteArray& argument : arguments)
        message += argument + '\n';
    message += "-execute" + number + '\n';

    Outcome outcome;
    qsizetype sent = 0;
    while (sent < message.size()) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (remaining.count() <= 0) {
            outcome.status = Status::timedOut;
            break;
        }
        const ssize_t wrote = ::send(m_input, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry{m_input, POLLOUT, 0};
            ::poll(&entry, 1, int(std::min<qint64>(remaining.count(), 1000)));
            continue;
        }
        outcome.status = Status::ended;
        break;
    }

    if (outcome.status == Status::answered) {
        // The answer ends with the line "{ready<number>}".
        const QByteArray marker = "{ready" + number + "}\n";
        const ReadEnd end = readUntil(m_output, outcome.output, until, outputCap + marker.size(),
                                      [&marker](const QByteArray& buffer) { return buffer.endsWith(marker); });
        switch (end) {
        case ReadEnd::complete:
            outcome.output.chop(marker.size());
            ++m_answered;
            return outcome;
        case ReadEnd::timedOut: outcome.status = Status::timedOut; break;
        case ReadEnd::tooLarge: outcome.status = Status::tooLarge; break;
        case ReadEnd::endOfFile:
        case ReadEnd::failed: outcome.status = Status::ended; break;
        }
    }
    outcome.output.clear();
    stop();
    return outcome;
}

} // namespace vt

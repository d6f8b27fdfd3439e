#include "ingest/ExifToolProcess.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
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

// Children are forked on one thread that lives as long as the process, and each asks the
// kernel to kill it when that thread ends: the parent-death signal follows the thread that
// forked, and the threads of a pool come and go. So no helper outlives this process, however
// it ends (the tool itself keeps polling its input after the input closes). The thread is the
// process's, not a service's: sessions are made without a container too (tools, tests) and a
// provider's sessions may end after the container does, and ending the thread kills them all.
class Spawner {
public:
    // The one spawner of this process.
    static Spawner& instance()
    {
        // Never destroyed: its thread must outlive every other one.
        static Spawner* const spawner = new Spawner;
        return *spawner;
    }

    // Runs `job` on the spawner's thread and returns what it gave.
    std::variant<pid_t, QString> run(const std::function<std::variant<pid_t, QString>()>& job)
    {
        std::unique_lock lock(m_mutex);
        const quint64 ticket = ++m_queued;
        m_jobs.push_back(&job);
        m_wake.notify_all();
        m_done.wait(lock, [&] { return m_results.contains(ticket); });
        return m_results.take(ticket);
    }

private:
    Spawner()
    {
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        // Signals for the process go to its other threads; a child starts with none
        // blocked (see startChild()).
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_jobs.empty(); });
            const auto* job = m_jobs.front();
            m_jobs.pop_front();
            const quint64 ticket = ++m_served;
            lock.unlock();
            auto result = (*job)();
            lock.lock();
            m_results.insert(ticket, std::move(result));
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<const std::function<std::variant<pid_t, QString>()>*> m_jobs;
    QHash<quint64, std::variant<pid_t, QString>> m_results;
    quint64 m_queued = 0;
    quint64 m_served = 0;
};

// In the forked child: becomes a process group of its own that dies with its parent, takes
// `input` (or the null device), `output` and the null device as its standard descriptors
// and runs `path`. Only async-signal-safe calls. On failure the error number goes to
// `report`.
[[noreturn]] void startChild(pid_t parent, const char* path, char* const* argv, int input, int output, int nullDevice,
                             int report)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127); // the parent ended before the signal was set
    if (::dup2(input >= 0 ? input : nullDevice, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0
        || ::dup2(nullDevice, STDERR_FILENO) < 0) {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    }
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaultAction, nullptr);
    ::sigaction(SIGTERM, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environ);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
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

    const std::function<std::variant<pid_t, QString>()> job = [&]() -> std::variant<pid_t, QString> {
        // Above the standard descriptors, which the child overwrites, even when this process
        // runs with one of them closed.
        const int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const int nullDevice = opened < 0 ? -1 : ::fcntl(opened, F_DUPFD_CLOEXEC, 3);
        if (opened >= 0)
            ::close(opened);
        if (nullDevice < 0)
            return qt_error_string(errno);
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            const int error = errno;
            ::close(nullDevice);
            return qt_error_string(error);
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0)
            startChild(parent, path.constData(), argv.data(), input, output, nullDevice, report[1]);
        const int forkError = errno;
        if (pid > 0)
            ::setpgid(pid, pid); // as the child does: whichever comes first, the group exists
        ::close(nullDevice);
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            return qt_error_string(forkError);
        }
        // The report pipe closes at the exec; an error number on it means the exec failed.
        int childError = 0;
        ssize_t got;
        while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        if (got <= 0)
            return pid;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return qt_error_string(childError);
    };
    return Spawner::instance().run(job);
}

enum class ReadEnd {
    complete,
    endOfFile,
    timedOut,
    tooLarge,
    failed
};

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
    if (m_pid <= 0 || m_ahead > 0)
        return {Status::ended, {}, {}};
    const qint64 number = m_sent + 1;
    QByteArray message;
    for (const QByteArray& argument : arguments)
        message += argument + '\n';
    message += "-execute" + QByteArray::number(number) + '\n';

    Status status = Status::answered;
    if (!send(message, until, status)) {
        stop();
        return {status, {}, {}};
    }
    Outcome outcome = readAnswer(number, until, outputCap);
    if (outcome.status == Status::answered)
        ++m_answered;
    return outcome;
}

bool ExifToolProcess::sendAhead(const QList<QByteArray>& arguments)
{
    if (m_pid <= 0 || m_ahead > 0)
        return false;
    QByteArray message;
    for (const QByteArray& argument : arguments)
        message += argument + '\n';
    message += "-execute" + QByteArray::number(m_sent + 1) + '\n';
    // A fresh process's input takes a few lines at once; a full one is not waited for.
    Status status = Status::answered;
    if (!send(message, Clock::now(), status)) {
        stop();
        return false;
    }
    m_ahead = m_sent;
    return true;
}

ExifToolProcess::Outcome ExifToolProcess::readAnswerAhead(Clock::time_point until, qsizetype outputCap)
{
    if (m_ahead <= 0)
        return {Status::answered, {}, {}};
    Outcome outcome = readAnswer(std::exchange(m_ahead, 0), until, outputCap);
    outcome.output.clear();
    return outcome;
}

bool ExifToolProcess::send(const QByteArray& message, Clock::time_point until, Status& status)
{
    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t wrote = ::send(m_input, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (remaining.count() <= 0) {
                status = Status::timedOut;
                return false;
            }
            pollfd entry{m_input, POLLOUT, 0};
            ::poll(&entry, 1, int(std::min<qint64>(remaining.count(), 1000)));
            continue;
        }
        status = Status::ended;
        return false;
    }
    ++m_sent;
    return true;
}

ExifToolProcess::Outcome ExifToolProcess::readAnswer(qint64 number, Clock::time_point until, qsizetype outputCap)
{
    // The answer ends with the line "{ready<number>}".
    Outcome outcome;
    const QByteArray marker = "{ready" + QByteArray::number(number) + "}\n";
    const ReadEnd end = readUntil(m_output, outcome.output, until, outputCap + marker.size(),
                                  [&marker](const QByteArray& buffer) { return buffer.endsWith(marker); });
    switch (end) {
    case ReadEnd::complete:
        outcome.output.chop(marker.size());
        return outcome;
    case ReadEnd::timedOut: outcome.status = Status::timedOut; break;
    case ReadEnd::tooLarge: outcome.status = Status::tooLarge; break;
    case ReadEnd::endOfFile:
    case ReadEnd::failed: outcome.status = Status::ended; break;
    }
    outcome.output.clear();
    stop();
    return outcome;
}

} // namespace vt

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace vt {

/// One child process of the external `exiftool` program, run without a shell, its
/// standard error on the null device. Either a one-off run of a whole command line, or a
/// long-lived process ("-stay_open") that answers requests on its standard input one at a
/// time. Every wait is bounded by a deadline and every answer by a size cap; a process
/// past either is terminated, killed if it must be, and always reaped. Every process is
/// killed by the kernel when this one ends, however it ends.
class ExifToolProcess {
public:
    using Clock = std::chrono::steady_clock;

    /// How a run or a request ended.
    enum class Status {
        answered,     ///< the tool answered; its output may be empty
        launchFailed, ///< the program could not be started
        timedOut,     ///< the deadline passed first
        tooLarge,     ///< the tool printed more than the cap
        ended,        ///< the long-lived process ended or stopped reading before it answered
    };

    /// The outcome of a run or a request.
    struct Outcome {
        Status status = Status::answered;
        QByteArray output;   ///< what the tool printed (only for `answered`)
        QString launchError; ///< why the launch failed (only for `launchFailed`)
    };

    /// Runs `program` with `arguments` once: reads its standard output to its end and
    /// waits for it to exit, all before `until`. The exit status is not looked at.
    /// Blocks the calling thread.
    static Outcome runOnce(const QString& program, const QList<QByteArray>& arguments, Clock::time_point until,
                           qsizetype outputCap);

    /// Starts a long-lived process of `program` with `arguments` (which must make it read
    /// its requests from standard input). Throws nothing: `launchError` tells a failure.
    explicit ExifToolProcess(const QString& program, const QList<QByteArray>& arguments);
    /// Asks the process to end (see askToEnd()) and reaps it, terminating it when it does
    /// not end soon.
    ~ExifToolProcess();
    ExifToolProcess(const ExifToolProcess&) = delete;
    ExifToolProcess& operator=(const ExifToolProcess&) = delete;

    /// Why the process could not be started; empty when it runs.
    const QString& launchError() const { return m_launchError; }
    /// Whether the process takes requests: it was started, every request so far was
    /// answered, it was not asked to end, and it has not ended on its own.
    bool isUsable();
    /// The process id (-1 when it never started).
    pid_t pid() const { return m_pid; }
    /// Requests answered so far.
    qint64 requestsAnswered() const { return m_answered; }
    /// Tells the process to leave its request loop and closes its input, without waiting;
    /// it takes no requests afterwards. Lets several processes end at once before each
    /// is reaped.
    void askToEnd();

    /// Sends one request (one argument per line, "-execute" and a number after them) and
    /// reads the answer up to the tool's "{ready…}" line, all before `until`. No argument
    /// may hold a line break. Anything but `answered` leaves the process stopped and reaped.
    /// A request sent ahead must have been read first (readAnswerAhead()).
    Outcome request(const QList<QByteArray>& arguments, Clock::time_point until, qsizetype outputCap);

    /// Sends a request without waiting for its answer (a warm-up: the tool loads its code
    /// while nobody waits for it). False when it could not be sent; the process is stopped
    /// then. At most one request is ahead at a time.
    bool sendAhead(const QList<QByteArray>& arguments);
    /// Whether a request sent ahead has not been read yet.
    bool hasAnswerAhead() const { return m_ahead > 0; }
    /// Reads the answer of the request sent ahead, as request() reads one, and drops its
    /// output. Anything but `answered` leaves the process stopped and reaped.
    Outcome readAnswerAhead(Clock::time_point until, qsizetype outputCap);

private:
    void stop();
    bool send(const QByteArray& message, Clock::time_point until, Status& status);
    Outcome readAnswer(qint64 number, Clock::time_point until, qsizetype outputCap);

    pid_t m_pid = -1;
    int m_input = -1;  // our end of the child's standard input
    int m_output = -1; // our end of the child's standard output
    qint64 m_answered = 0;
    qint64 m_sent = 0;  // requests sent, each numbered by its place
    qint64 m_ahead = 0; // the number of the request sent ahead and not read yet
    QString m_launchError;
};

} // namespace vt

/*
 * Gives a test a real FAT32 drive by formatting an image file and mounting it through a FUSE
 * server run as a child process. Construction makes the image and then attaches it, keeping the
 * first reason that stops it. The mounted state, the server process and whether that process is
 * stopped are shared by the methods, so each attach after the first must follow a successful
 * detach.
 */
#include "support/Fat32Mount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::test {

namespace {

/// Runs `program` to its end; the reason it failed, or none.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    // The null input gives a program that asks a question an end of file instead of a wait that
    // would last until the timeout.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // False covers a program that never started as well as one still running after 30 seconds. The
    // second wait lets the killed process be reaped before the object goes.
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed (exit %3): %4")
            .arg(program, arguments.join(u' '), QString::number(process.exitCode()),
                 QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return std::nullopt;
}

/// The device of the file system holding `path`; -1 when it cannot be looked at.
qint64 deviceOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_dev) : -1;
}

} // namespace

// A failure does not throw: its reason stays in m_unavailable, and nothing is attached when the
// image could not be made.
Fat32Mount::Fat32Mount(const QString& folder, const QStringList& options)
    : m_image(folder + QStringLiteral("/fat32.img"))
    , m_mountPoint(folder + QStringLiteral("/Drive"))
    , m_options(options)
{
    m_unavailable = make();
    if (!m_unavailable)
        m_unavailable = attach();
}

Fat32Mount::~Fat32Mount()
{
    // A stopped server can't end by itself, so it must run again before detach() waits for it.
    answerAgain();
    if (m_mounted && !detach())
        ADD_FAILURE() << "could not unmount " << qPrintable(m_mountPoint);
}

// The image file is kept between the two steps, so the new server shows what the old one had
// written to it. Returns the reason for a failure, or none.
std::optional<QString> Fat32Mount::unplugAndPlugBack()
{
    if (!detach())
        return QStringLiteral("could not unmount %1").arg(m_mountPoint);
    return attach();
}

void Fat32Mount::stopAnswering()
{
    // The flag is set only when the signal was sent, and a second call does nothing while it is
    // set.
    if (m_server && m_server->processId() > 0 && !m_stopped)
        m_stopped = ::kill(pid_t(m_server->processId()), SIGSTOP) == 0;
}

void Fat32Mount::answerAgain()
{
    // The comparison is reversed here: a sent SIGCONT clears the flag, and a failed one leaves it
    // set so that a later call tries again.
    if (m_server && m_stopped)
        m_stopped = ::kill(pid_t(m_server->processId()), SIGCONT) != 0;
}

std::optional<QString> Fat32Mount::make()
{
    // Opening the device tests for permission as well as presence; the descriptor itself is not
    // needed.
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0)
        return QStringLiteral("/dev/fuse can't be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fuse);
    // The sbin folders are often not on an ordinary user's PATH, so they are searched when the
    // first lookup finds nothing.
    const QStringList systemFolders{QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")};
    QString makeFat = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"));
    if (makeFat.isEmpty())
        makeFat = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), systemFolders);
    m_fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
    m_unmount = QStandardPaths::findExecutable(QStringLiteral("fusermount"));
    if (m_unmount.isEmpty())
        m_unmount = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
    if (makeFat.isEmpty() || m_fusefat.isEmpty() || m_unmount.isEmpty())
        return QStringLiteral("mkfs.vfat (dosfstools), fusefat or fusermount is not installed (scripts/setup.sh installs them)");

    // 64 MB: room enough for FAT32's least number of clusters.
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(64 * 1024 * 1024))
        return QStringLiteral("the image file can't be made: %1").arg(image.errorString());
    // Closed before mkfs.vfat opens the same file by its path.
    image.close();
    if (auto failed = run(makeFat, {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-n"), QStringLiteral("CARD"), m_image}))
        return failed;
    QDir().mkpath(m_mountPoint);
    return std::nullopt;
}

std::optional<QString> Fat32Mount::attach()
{
    // A mount shows as a change of the folder's device number, so the number must be read before
    // the server starts.
    const qint64 before = deviceOf(m_mountPoint);
    // In the foreground, so that the server is this object's child: it can be
    // stopped, and it goes with the object.
    m_server = std::make_unique<QProcess>();
    m_server->setStandardInputFile(QProcess::nullDevice());
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(QProcess::nullDevice());
    // The extra options follow the fixed one in a single comma-separated argument: with "a" and
    // "b" it reads "rw+,a,b".
    m_server->start(m_fusefat, {QStringLiteral("-f"), QStringLiteral("-o"), (QStringList{QStringLiteral("rw+")} + m_options).join(u','), m_image,
                                m_mountPoint});
    if (!m_server->waitForStarted(10'000))
        return QStringLiteral("%1 did not start: %2").arg(m_fusefat, m_server->errorString());
    const QDeadlineTimer deadline(10'000);
    // Started does not mean mounted, so the folder is looked at every 20 ms. The wait ends early
    // if the server exits, and after 10 seconds at the latest.
    while (deviceOf(m_mountPoint) == before && m_server->state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(20);
    m_mounted = deviceOf(m_mountPoint) != before;
    if (!m_mounted)
        return QStringLiteral("fusefat started but nothing is mounted at %1").arg(m_mountPoint);
    return std::nullopt;
}

// True when the drive is unmounted. run() gives a reason on failure, so the lazy attempt is made
// only after the plain one failed, and m_mounted stays true only if both did. The server object is
// dropped in either case, which lets attach() begin with a new one.
bool Fat32Mount::detach()
{
    // A server still busy on a file is detached lazily rather than left mounted.
    m_mounted = run(m_unmount, {QStringLiteral("-u"), m_mountPoint}) && run(m_unmount, {QStringLiteral("-uz"), m_mountPoint});
    // Unmounted, the server ends by itself.
    if (m_server && !m_server->waitForFinished(10'000)) {
        m_server->kill();
        m_server->waitForFinished();
    }
    m_server.reset();
    return !m_mounted;
}

} // namespace vt::test

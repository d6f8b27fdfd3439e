#include "support/FuseDriveMount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

/// Runs `program` to its end; the reason it failed, or none. What it printed
/// goes to `output` when given.
std::optional<QString> run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed (exit %3): %4")
            .arg(program, arguments.join(u' '), QString::number(process.exitCode()),
                 QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return std::nullopt;
}

/// The device of the file system holding `path`; -1 when it cannot be looked at.
qint64 deviceOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_dev) : -1;
}

/// `name` on the path, or in the system folders a user's path may leave out.
QString findProgram(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}) : found;
}

} // namespace

QString FuseDriveMount::nameOf(Kind kind)
{
    switch (kind) {
    case Kind::fat32:
        return QStringLiteral("FAT32");
    case Kind::exfat:
        return QStringLiteral("exFAT");
    }
    return {};
}

FuseDriveMount::FuseDriveMount(Kind kind, const QString& folder, const QStringList& options)
    : m_kind(kind)
    , m_image(folder + (kind == Kind::fat32 ? QStringLiteral("/fat32.img") : QStringLiteral("/exfat.img")))
    , m_mountPoint(folder + QStringLiteral("/Drive"))
    , m_options(options)
{
    m_unavailable = make();
    if (!m_unavailable)
        m_unavailable = attach();
}

FuseDriveMount::~FuseDriveMount()
{
    answerAgain();
    if (m_mounted && !detach())
        ADD_FAILURE() << "could not unmount " << qPrintable(m_mountPoint);
}

std::optional<QString> FuseDriveMount::unplugAndPlugBack()
{
    if (!detach())
        return QStringLiteral("could not unmount %1").arg(m_mountPoint);
    return attach();
}

std::optional<QString> FuseDriveMount::unplug()
{
    if (!detach())
        return QStringLiteral("could not unmount %1").arg(m_mountPoint);
    return std::nullopt;
}

std::optional<QString> FuseDriveMount::plugBack()
{
    return attach();
}

void FuseDriveMount::stopAnswering()
{
    if (m_server && m_server->processId() > 0 && !m_stopped)
        m_stopped = ::kill(pid_t(m_server->processId()), SIGSTOP) == 0;
}

void FuseDriveMount::answerAgain()
{
    if (m_server && m_stopped)
        m_stopped = ::kill(pid_t(m_server->processId()), SIGCONT) != 0;
}

std::optional<QString> FuseDriveMount::make()
{
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0)
        return QStringLiteral("/dev/fuse can't be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fuse);
    m_unmount = findProgram(QStringLiteral("fusermount"));
    if (m_unmount.isEmpty())
        m_unmount = findProgram(QStringLiteral("fusermount3"));

    QString makeFileSystem;
    QStringList makeArguments;
    if (m_kind == Kind::fat32) {
        makeFileSystem = findProgram(QStringLiteral("mkfs.vfat"));
        m_serverProgram = findProgram(QStringLiteral("fusefat"));
        if (makeFileSystem.isEmpty() || m_serverProgram.isEmpty() || m_unmount.isEmpty())
            return QStringLiteral("mkfs.vfat (dosfstools), fusefat or fusermount is not installed (scripts/setup.sh installs them)");
        makeArguments = {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-n"), QStringLiteral("CARD"), m_image};
    } else {
        makeFileSystem = findProgram(QStringLiteral("mkfs.exfat"));
        m_serverProgram = findProgram(QStringLiteral("mount.exfat-fuse"));
        m_loopSetup = findProgram(QStringLiteral("losetup"));
        if (makeFileSystem.isEmpty() || m_serverProgram.isEmpty() || m_loopSetup.isEmpty() || m_unmount.isEmpty())
            return QStringLiteral(
                "mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse), losetup or fusermount is not installed (scripts/setup.sh installs them)");
        // The driver asks the kernel for a block-device mount, which only root may.
        if (::geteuid() != 0)
            return QStringLiteral("exfat-fuse mounts only a block device (a loop device here), which takes root");
        makeArguments = {QStringLiteral("-L"), QStringLiteral("CARD"), m_image};
    }

    // 64 MB: room enough for FAT32's least number of clusters.
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(64 * 1024 * 1024))
        return QStringLiteral("the image file can't be made: %1").arg(image.errorString());
    image.close();
    if (auto failed = run(makeFileSystem, makeArguments))
        return failed;
    QDir().mkpath(m_mountPoint);
    return std::nullopt;
}

std::optional<QString> FuseDriveMount::attach()
{
    if (m_kind == Kind::fat32)
        return startServer(m_image);
    QString loopDevice;
    if (auto failed = run(m_loopSetup, {QStringLiteral("--find"), QStringLiteral("--show"), m_image}, &loopDevice))
        return failed;
    const std::optional<QString> failed = startServer(loopDevice);
    // Let go at once: a loop device let go while mounted goes away by itself
    // once unmounted, whichever way the test ends.
    if (const auto released = run(m_loopSetup, {QStringLiteral("--detach"), loopDevice}); released && !failed)
        return released;
    return failed;
}

std::optional<QString> FuseDriveMount::startServer(const QString& source)
{
    const qint64 before = deviceOf(m_mountPoint);
    // In the foreground, so that the server is this object's child: it can be
    // stopped, and it goes with the object.
    m_server = std::make_unique<QProcess>();
    m_server->setStandardInputFile(QProcess::nullDevice());
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments;
    if (m_kind == Kind::fat32) {
        arguments = {QStringLiteral("-f"), QStringLiteral("-o"), (QStringList{QStringLiteral("rw+")} + m_options).join(u',')};
    } else {
        // exfat-fuse stays in the foreground only with its debug log (-d).
        arguments = {QStringLiteral("-d")};
        if (!m_options.isEmpty())
            arguments << QStringLiteral("-o") << m_options.join(u',');
    }
    arguments << source << m_mountPoint;
    m_server->start(m_serverProgram, arguments);
    if (!m_server->waitForStarted(10'000))
        return QStringLiteral("%1 did not start: %2").arg(m_serverProgram, m_server->errorString());
    const QDeadlineTimer deadline(10'000);
    while (deviceOf(m_mountPoint) == before && m_server->state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(20);
    m_mounted = deviceOf(m_mountPoint) != before;
    if (!m_mounted)
        return QStringLiteral("%1 started but nothing is mounted at %2").arg(QFileInfo(m_serverProgram).fileName(), m_mountPoint);
    return std::nullopt;
}

bool FuseDriveMount::detach()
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

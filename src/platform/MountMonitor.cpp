/*
 * Watches a mount table file and emits signals for the mount points that came or went. Both the
 * notifier on the open descriptor and a five-second timer lead to check(), which reads the file
 * afresh and compares the result with the stored set.
 */
#include "platform/MountMonitor.h"

#include "platform/MountTable.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace vt::platform {

MountMonitor::MountMonitor(QObject* parent, const QString& mountInfoPath)
    : QObject(parent)
    , m_path(mountInfoPath)
{
    m_mountPoints = read();
    // The kernel flags the mount table's file as exceptional when it changes.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    // If the file cannot be opened, the timer alone drives the checks.
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &MountMonitor::check);
    }
    m_fallback = new QTimer(this);
    m_fallback->setInterval(5000);
    connect(m_fallback, &QTimer::timeout, this, &MountMonitor::check);
    m_fallback->start();
}

MountMonitor::~MountMonitor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QSet<QString> MountMonitor::parseMountPoints(const QByteArray& mountInfo)
{
    QSet<QString> points;
    const MountTable table = MountTable::parse(mountInfo);
    for (const MountEntry& entry : table.entries())
        points.insert(entry.mountPoint);
    return points;
}

QSet<QString> MountMonitor::read() const
{
    QFile file(m_path);
    // Returning the last known set makes a failed read look like no change; an empty set would
    // report every volume as unmounted.
    if (!file.open(QIODevice::ReadOnly))
        return m_mountPoints;
    return parseMountPoints(file.readAll());
}

void MountMonitor::check()
{
    if (m_fd >= 0) {
        // Reading the file to its end re-arms the change flag.
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
    }
    const QSet<QString> now = read();
    // The new set is stored before any signal goes out, so a slot that calls mountPoints() already
    // sees it.
    const QSet<QString> before = std::exchange(m_mountPoints, now);
    for (const QString& point : now)
        if (!before.contains(point))
            Q_EMIT mounted(point);
    for (const QString& point : before)
        if (!now.contains(point))
            Q_EMIT unmounted(point);
}

} // namespace vt::platform

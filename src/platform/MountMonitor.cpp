#include "platform/MountMonitor.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace vt::platform {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
QString unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

} // namespace

MountMonitor::MountMonitor(QObject* parent, const QString& mountInfoPath)
    : QObject(parent)
    , m_path(mountInfoPath)
{
    m_mountPoints = read();
    // The kernel flags the mount table's file as exceptional when it changes.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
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
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4)
            points.insert(unescape(fields.at(4)));
    }
    return points;
}

QSet<QString> MountMonitor::read() const
{
    QFile file(m_path);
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
    const QSet<QString> before = std::exchange(m_mountPoints, now);
    for (const QString& point : now)
        if (!before.contains(point))
            Q_EMIT mounted(point);
    for (const QString& point : before)
        if (!now.contains(point))
            Q_EMIT unmounted(point);
}

} // namespace vt::platform

#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace vt::platform {

/// Tells when volumes are mounted or unmounted, from the kernel's mount table
/// (/proc/self/mountinfo flags a change; a slow timer backs it up).
class MountMonitor : public QObject {
    Q_OBJECT
public:
    explicit MountMonitor(QObject* parent = nullptr, const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    ~MountMonitor() override;

    /// The mount points as last read.
    const QSet<QString>& mountPoints() const { return m_mountPoints; }

    /// Reads the table again and reports what changed (also called by the monitor itself).
    void check();

    /// The mount points listed in a mountinfo text (octal escapes decoded).
    static QSet<QString> parseMountPoints(const QByteArray& mountInfo);

Q_SIGNALS:
    void mounted(const QString& mountPoint);
    void unmounted(const QString& mountPoint);

private:
    QSet<QString> read() const;

    QString m_path;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_fallback = nullptr;
    QSet<QString> m_mountPoints;
};

} // namespace vt::platform

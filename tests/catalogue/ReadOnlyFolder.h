#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::test {

/// Makes a folder unwritable while it lives: mode 0555 for an ordinary user;
/// for root (who ignores modes) the file system's immutable flag. A file (the
/// catalogue's database, say) is made unwritable the same way.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            struct stat info {};
            m_active = ::stat(m_path.constData(), &info) == 0 && ::chmod(m_path.constData(), 0555) == 0;
            m_mode = info.st_mode & 07777;
            return;
        }
        m_active = setImmutable(true);
    }
    ~ReadOnlyFolder()
    {
        if (!m_active)
            return;
        if (::geteuid() != 0)
            ::chmod(m_path.constData(), m_mode);
        else
            setImmutable(false);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    /// False when the folder could not be made read-only here (e.g. a file system without the flag).
    bool active() const { return m_active; }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray m_path;
    bool m_active = false;
    mode_t m_mode = 0755;
};

} // namespace vt::test

#include "platform/PathBeneath.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vt::platform {

namespace {

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

PathBeneath fromErrno(int error)
{
    switch (error) {
    case ELOOP:
    case EXDEV: // a part that leads out of the folder
        return PathBeneath::throughLink;
    case ENOENT:
    case ENOTDIR:
        return PathBeneath::absent;
    default:
        return PathBeneath::unknown;
    }
}

// Kernels before 5.6 lack openat2(); sandboxes may refuse it with EPERM.
bool openat2Unavailable(int error)
{
    return error == ENOSYS || error == EPERM || error == E2BIG || error == EINVAL;
}

// One part at a time: a folder part is opened with O_NOFOLLOW | O_DIRECTORY,
// the last part only looked at, never through a link.
PathBeneath walkBeneath(int folder, const QByteArray& relative)
{
    Descriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!current.valid())
        return PathBeneath::unknown;
    const QList<QByteArray> parts = relative.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (part.isEmpty() || part == ".")
            continue;
        struct stat info {};
        if (::fstatat(current.get(), part.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return fromErrno(errno);
        if (S_ISLNK(info.st_mode))
            return PathBeneath::throughLink;
        if (i == parts.size() - 1)
            return PathBeneath::reached;
        if (!S_ISDIR(info.st_mode))
            return PathBeneath::absent;
        const int next = ::openat(current.get(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Replaced by a link since it was looked at: O_PATH | O_NOFOLLOW
            // opens the link itself, which O_DIRECTORY refuses.
            const int error = errno;
            if (::fstatat(current.get(), part.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                return PathBeneath::throughLink;
            return fromErrno(error);
        }
        current.reset(next);
    }
    return PathBeneath::reached;
}

} // namespace

PathBeneath resolveBeneath(const QString& folder, const QString& relativePath, BeneathMethod method)
{
    const Descriptor root(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return fromErrno(errno) == PathBeneath::absent ? PathBeneath::absent : PathBeneath::unknown;
    const QByteArray relative = QFile::encodeName(relativePath);

#ifdef SYS_openat2
    if (method == BeneathMethod::partByPart)
        return walkBeneath(root.get(), relative);
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root.get(), relative.constData(), &how, sizeof how);
    if (fd >= 0) {
        ::close(int(fd));
        return PathBeneath::reached;
    }
    const int error = errno;
    if (!openat2Unavailable(error))
        return fromErrno(error);
#endif
    return walkBeneath(root.get(), relative);
}

} // namespace vt::platform

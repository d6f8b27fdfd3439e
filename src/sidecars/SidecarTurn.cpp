// A clip's turn at its sidecar: one byte of the catalogue's lock file.
#include "sidecars/SidecarTurn.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vt {

SidecarTurn::SidecarTurn(const QString& catalogueFolder, const QUuid& assetID, std::chrono::milliseconds patience)
    : SidecarTurn(catalogueFolder, QList<QUuid>{assetID}, patience)
{
}

SidecarTurn::SidecarTurn(const QString& catalogueFolder, const QList<QUuid>& assetIDs, std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    const QString path = lockPath(catalogueFolder);
    const QByteArray native = QFile::encodeName(path);
    const auto refused = [&](const char* step) {
        const int error = errno;
        return Unavailable(QStringLiteral("Could not %1 the sidecar lock %2: %3")
                               .arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(error)))
                               .toStdString(),
                           Unavailable::causeOf(error), path);
    };
    const auto fail = [&](const Unavailable& failure) {
        ::close(m_fd);
        m_fd = -1;
        throw failure;
    };
    QList<qint64> bytes;
    for (const QUuid& id : assetIDs)
        bytes.append(byteOf(id));
    std::sort(bytes.begin(), bytes.end());
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    const Clock::time_point giveUp = Clock::now() + patience;
    // A file replaced again each time it is taken is no lock at all.
    constexpr int mostReplacements = 8;
    for (int replaced = 0;; ++replaced) {
        m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw refused("open");
        // Asked again and again rather than waited for in the kernel, so that
        // a holder that never lets go is given up on.
        for (const qint64 at : std::as_const(bytes)) {
            struct flock byte {};
            byte.l_type = F_WRLCK;
            byte.l_whence = SEEK_SET;
            byte.l_start = off_t(at);
            byte.l_len = 1;
            std::chrono::milliseconds pause{2};
            while (::fcntl(m_fd, F_OFD_SETLK, &byte) != 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EACCES)
                    fail(refused("take"));
                const Clock::time_point now = Clock::now();
                if (now >= giveUp)
                    fail(Unavailable(
                        QStringLiteral("Gave up waiting for the sidecar lock %1 after %2 s: another program is at the clip's sidecar")
                            .arg(path)
                            .arg(double(patience.count()) / 1000.0)
                            .toStdString(),
                        Unavailable::Cause::held, path));
                std::this_thread::sleep_for(std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(giveUp - now)));
                pause = std::min(pause * 2, std::chrono::milliseconds(50));
            }
        }
        // The lock holds only in the file now at the path: one deleted or
        // replaced meanwhile (its holder may still be at the clip) is left
        // for the one the next taker opens.
        struct stat held {};
        struct stat standing {};
        if (::fstat(m_fd, &held) != 0)
            fail(refused("look at"));
        if (::stat(native.constData(), &standing) == 0) {
            if (standing.st_dev == held.st_dev && standing.st_ino == held.st_ino)
                return;
        } else if (errno != ENOENT) {
            fail(refused("look at"));
        }
        ::close(m_fd);
        m_fd = -1;
        if (replaced + 1 >= mostReplacements) {
            errno = ESTALE;
            throw refused("keep");
        }
    }
}
SidecarTurn::Unavailable::Cause SidecarTurn::Unavailable::causeOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Cause::noSpace;
    case EACCES:
    case EPERM:
        return Cause::noPermission;
    case EROFS:
        return Cause::readOnly;
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
        return Cause::inTheWay;
    default:
        return Cause::other;
    }
}

SidecarTurn::~SidecarTurn()
{
    ::close(m_fd); // lets the lock go
}

QString SidecarTurn::lockPath(const QString& catalogueFolder)
{
    return catalogueFolder + QStringLiteral("/sidecars.lock");
}

qint64 SidecarTurn::byteOf(const QUuid& assetID)
{
    // The id's bytes folded into 31 bits: the same byte in every program,
    // below any offset limit a file system may set on locks.
    quint32 folded = 0;
    const QByteArray bytes = assetID.toRfc4122();
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        folded ^= quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8
                  | quint32(quint8(bytes[at + 3]));
    return qint64(folded & 0x7fffffffu);
}
} // namespace vt

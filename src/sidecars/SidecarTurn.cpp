// A clip's turn at its sidecar: one byte of the catalogue's lock file.
#include "sidecars/SidecarTurn.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vt {

SidecarTurn::SidecarTurn(const QString& catalogueFolder, const QUuid& assetID)
{
    const QString path = lockPath(catalogueFolder);
    const auto refused = [&](const char* step) {
        return Unavailable(QStringLiteral("Could not %1 the sidecar lock %2: %3")
                               .arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(errno)))
                               .toStdString());
    };
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw refused("open");
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = off_t(byteOf(assetID));
    byte.l_len = 1;
    while (::fcntl(m_fd, F_OFD_SETLKW, &byte) != 0) {
        if (errno == EINTR)
            continue;
        const Unavailable failure = refused("take");
        ::close(m_fd);
        throw failure;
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

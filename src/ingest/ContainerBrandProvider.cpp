/*
 * Reads the first twelve bytes of a clip and turns the major brand found there into a container
 * brand and, where the table knows it, a camera make. extract() hands over to read(), which gets
 * the raw four characters from majorBrand() and passes them untrimmed to makerForBrand(), because
 * keys such as "crx " include their padding space. A file without a brand gives an empty result.
 */
#include "ingest/ContainerBrandProvider.h"

#include "platform/TextRules.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

ContainerBrandProvider::ContainerBrandProvider(int priority, QString identifier)
    : m_priority(priority)
    , m_identifier(std::move(identifier))
{
}

// Nothing is awaited, so the file is read on the calling thread.
QCoro::Task<PartialCaptureMetadata> ContainerBrandProvider::extract(const QString& filePath) const
{
    co_return read(filePath);
}

PartialCaptureMetadata ContainerBrandProvider::read(const QString& filePath)
{
    PartialCaptureMetadata result;
    const auto brand = majorBrand(filePath);
    if (!brand)
        return result;
    result.containerBrand = TextRules::trimmedOfBlanks(*brand);
    if (auto maker = makerForBrand(*brand))
        result.cameraMake = *maker;
    return result;
}

std::optional<QString> ContainerBrandProvider::majorBrand(const QString& filePath)
{
    // O_NONBLOCK keeps open() from waiting on a pipe that has no writer; the fstat() below then
    // turns away whatever is not a regular file.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    char header[12];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            got = ::pread(fd, header, sizeof header, 0);
        } while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    // A file shorter than twelve bytes, a failed read and a non-regular file (got still -1) all
    // end here.
    if (got != static_cast<ssize_t>(sizeof header))
        return std::nullopt;
    if (QLatin1String(header + 4, 4) != QLatin1String("ftyp"))
        return std::nullopt;
    return QString::fromLatin1(header + 8, 4);
}

std::optional<QString> ContainerBrandProvider::makerForBrand(const QString& brand)
{
    // "qt  " is absent: every QuickTime writer (recorders, converters, editors) uses it,
    // so it names no maker; that maker's devices name themselves in their own metadata.
    static const QHash<QString, QString> brandMakers{
        {QStringLiteral("XAVC"), QStringLiteral("Sony")},
        {QStringLiteral("MSNV"), QStringLiteral("Sony")},
        {QStringLiteral("crx "), QStringLiteral("Canon")},
        {QStringLiteral("CAEP"), QStringLiteral("Canon")},
        {QStringLiteral("pana"), QStringLiteral("Panasonic")},
        {QStringLiteral("NIKO"), QStringLiteral("Nikon")},
        {QStringLiteral("braw"), QStringLiteral("Blackmagic Design")},
    };
    const auto it = brandMakers.constFind(brand);
    if (it == brandMakers.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace vt

#include "sidecars/SidecarStore.h"

#include "platform/Identifiers.h"
#include "platform/Logging.h"

#include <QCborValue>
#include <QCoreApplication>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

enum class ReadFailure {
    none,
    absent,
    unavailable,
    tooLarge,
    notRegular,
    symbolicLink
};

// Reads a regular file of at most SidecarStore::maximumFileSize bytes. A FIFO,
// a device or a folder in the sidecar's place is never opened for reading in
// a way that could block or run out of memory, and a symbolic link is not
// followed (it could import another file's contents).
ReadFailure readSmallRegularFile(const QString& path, QByteArray& bytes, struct stat* shown = nullptr)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadFailure::absent;
        struct stat link {};
        if (errno == ELOOP && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return ReadFailure::symbolicLink;
        return ReadFailure::unavailable;
    }
    struct stat info {};
    ReadFailure result = ReadFailure::none;
    if (::fstat(fd, &info) != 0) {
        result = ReadFailure::unavailable;
    } else if (!S_ISREG(info.st_mode)) {
        result = ReadFailure::notRegular;
    } else if (info.st_size > SidecarStore::maximumFileSize) {
        result = ReadFailure::tooLarge;
    } else {
        // The file may grow while it is read: never take more than the cap.
        bytes.clear();
        char buffer[16384];
        while (true) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                result = ReadFailure::unavailable;
                break;
            }
            if (count == 0)
                break;
            bytes.append(buffer, count);
            if (bytes.size() > SidecarStore::maximumFileSize) {
                result = ReadFailure::tooLarge;
                break;
            }
        }
    }
    ::close(fd);
    if (shown)
        *shown = info;
    return result;
}

SidecarStore::FileStamp stampFrom(const struct stat& info)
{
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec, qint64(info.st_ino)};
}

std::optional<qint64> schemaVersionIn(const QByteArray& bytes)
{
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (!json.isObject())
        return std::nullopt;
    const QJsonValue value = json.object().value(QLatin1String("schemaVersion"));
    // QJsonValue holds a whole number in the 64-bit range as an integer, so 2.0 gives 2.
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    if (!value.isDouble() || !cbor.isInteger())
        return std::nullopt;
    return cbor.toInteger();
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

// What a file too large to read whole says of its format.
struct LargeFileFormat {
    /// False when it could not be looked through (it cannot be opened or read,
    /// it is not a regular file, or it is larger than maximumJudgedSize).
    bool judged = false;
    /// The largest whole-number "schemaVersion" member of its top-level object.
    std::optional<qint64> version;
};

// Looks through the file a piece at a time for the "schemaVersion" members of
// its top-level object, never holding more than a piece: strings (with their
// escapes) and nesting are followed, nothing else of the JSON is checked, so
// that a file cut short or damaged past its version still shows it.
LargeFileFormat largeFileFormat(const QByteArray& nativePath)
{
    LargeFileFormat format;
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return format;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > SidecarStore::maximumJudgedSize) {
        ::close(fd);
        return format;
    }
    const QByteArray wanted = QByteArrayLiteral("schemaVersion");
    const auto oneOf = [](char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; };
    int depth = 0;
    bool topObject = false;
    bool inString = false;
    bool escaped = false;
    bool keyNext = false;     // at the top level, the next string is a member's name
    bool readingKey = false;  // that name is being read
    bool versionNext = false; // the name was "schemaVersion": its value follows the colon
    bool readingValue = false;
    QByteArray key;
    QByteArray value;
    const auto takeValue = [&] {
        readingValue = false;
        // Judged as a version read whole is.
        if (const auto version = schemaVersionIn("{\"schemaVersion\":" + value + '}'))
            format.version = std::max(format.version.value_or(*version), *version);
    };
    char buffer[65536];
    qint64 total = 0;
    bool ended = false;
    while (!ended) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(fd);
            return format;
        }
        if (count == 0)
            break;
        total += count;
        if (total > SidecarStore::maximumJudgedSize) {
            ::close(fd);
            return format;
        }
        for (ssize_t i = 0; i < count && !ended; ++i) {
            const char c = buffer[i];
            if (readingValue) {
                if (value.isEmpty() && oneOf(c, " \t\r\n"))
                    continue;
                if (oneOf(c, "0123456789+-.eE") && value.size() < 64) {
                    value.append(c);
                    continue;
                }
                takeValue();
            }
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                if (readingKey) {
                    if (inString) {
                        if (key.size() <= wanted.size())
                            key.append(c);
                    } else {
                        readingKey = false;
                        versionNext = key == wanted;
                    }
                }
                continue;
            }
            switch (c) {
            case '"':
                inString = true;
                readingKey = depth == 1 && topObject && keyNext;
                keyNext = false;
                key.clear();
                break;
            case '{':
            case '[':
                if (depth == 0)
                    topObject = c == '{';
                keyNext = depth == 0 && topObject;
                ++depth;
                break;
            case '}':
            case ']':
                ended = --depth <= 0;
                break;
            case ',':
                keyNext = depth == 1 && topObject;
                break;
            case ':':
                if (depth == 1 && versionNext) {
                    readingValue = true;
                    value.clear();
                }
                versionNext = false;
                break;
            default:
                break;
            }
        }
    }
    if (readingValue)
        takeValue();
    ::close(fd);
    format.judged = true;
    return format;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

int fsyncRetrying(int fd)
{
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

SidecarStore::WriteError::WriteError(Kind kind, QString description, QString clipPath, qint64 version)
    : Error(std::move(description))
    , m_kind(kind)
    , m_clipPath(std::move(clipPath))
    , m_version(version)
{
}

SidecarStore::WriteError SidecarStore::WriteError::notWritable(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore", "Vellumtrove can't write next to %1. The location may be read-only.")
                             .arg(QFileInfo(clipPath).fileName());
    return WriteError(Kind::notWritable, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::notConnected(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "Vellumtrove can't write next to %1. The drive or folder holding its library isn't connected.")
                             .arg(QFileInfo(clipPath).fileName());
    return WriteError(Kind::notConnected, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::noSpace(const QString& clipPath)
{
    const QString text =
        QCoreApplication::translate("SidecarStore", "Vellumtrove can't write next to %1. There's no space left on the drive holding it.")
            .arg(QFileInfo(clipPath).fileName());
    return WriteError(Kind::noSpace, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::folderInTheWay(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "Vellumtrove can't write next to %1. A folder named %2 stands where "
                                                     "its metadata file goes.")
                             .arg(QFileInfo(clipPath).fileName(), QFileInfo(sidecarPath(clipPath)).fileName());
    return WriteError(Kind::folderInTheWay, text, clipPath, 0);
}

bool SidecarStore::WriteError::mayPassLater() const
{
    return m_kind == Kind::notWritable || m_kind == Kind::noSpace || m_kind == Kind::folderInTheWay || m_kind == Kind::notConnected;
}

SidecarStore::WriteError SidecarStore::WriteError::schemaTooNew(qint64 version)
{
    const QString text = QCoreApplication::translate(
                             "SidecarStore",
                             "This clip's metadata was written by a newer version of Vellumtrove (format %1). Update the app to edit it.")
                             .arg(QString::number(version));
    return WriteError(Kind::schemaTooNew, text, QString(), version);
}

SidecarStore::WriteError SidecarStore::WriteError::nameTooLong(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "The name of %1 is too long for Vellumtrove to save its metadata beside it. "
                                                     "A shorter file name leaves room for it.")
                             .arg(QFileInfo(clipPath).fileName());
    return WriteError(Kind::nameTooLong, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::nameRefused(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "Vellumtrove can't write next to %1. The drive refused the name of its "
                                                     "metadata file, %2.")
                             .arg(QFileInfo(clipPath).fileName(), QFileInfo(sidecarPath(clipPath)).fileName());
    return WriteError(Kind::nameRefused, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::symbolicLink(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "The metadata file beside %1 is a symbolic link. "
                                                     "Vellumtrove neither reads nor writes through it.")
                             .arg(QFileInfo(clipPath).fileName());
    return WriteError(Kind::symbolicLink, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::unjudgeable(const QString& clipPath, const QString& reason)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "Vellumtrove can't read the metadata file beside %1 (%2), so it may come "
                                                     "from a newer version and is left as it is.")
                             .arg(QFileInfo(clipPath).fileName(), reason);
    return WriteError(Kind::unjudgeable, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::notAFile(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "Vellumtrove can't save the metadata of %1: something other than a file "
                                                     "stands where its metadata file goes, and is left as it is.")
                             .arg(QFileInfo(clipPath).fileName());
    return WriteError(Kind::notAFile, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::documentTooLarge(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "The metadata of %1 would be larger than %2, too large to read back, "
                                                     "so it was not saved.")
                             .arg(QFileInfo(clipPath).fileName(), sizeText(maximumFileSize));
    return WriteError(Kind::documentTooLarge, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::notSetAside(const QString& clipPath, const QString& reason, const QString& failure)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "Vellumtrove can't read the metadata file beside %1 (%2) and couldn't "
                                                     "set it aside (%3), so it is left as it is.")
                             .arg(QFileInfo(clipPath).fileName(), reason, failure);
    return WriteError(Kind::notSetAside, text, clipPath, 0);
}

SidecarStore::WriteError SidecarStore::WriteError::otherContent(const QString& clipPath)
{
    const QString text = QCoreApplication::translate("SidecarStore",
                                                     "The metadata file beside %1 belongs to other footage, so Vellumtrove leaves "
                                                     "it as it is until the library's next scan. Your change is saved in the catalogue.")
                             .arg(QFileInfo(clipPath).fileName());
    return WriteError(Kind::otherContent, text, clipPath, 0);
}

namespace {

// Every sidecar's name: "." + the clip's file name + this.
constexpr char sidecarSuffix[] = ".vellumtrove";

} // namespace

QString SidecarStore::sidecarPath(const QString& clipPath)
{
    const QFileInfo clip(clipPath);
    return sidecarPathIn(clip.path(), clip.fileName());
}

QString SidecarStore::sidecarPathIn(QStringView root, QStringView relativeClipPath)
{
    const qsizetype slash = relativeClipPath.lastIndexOf(QLatin1Char('/'));
    QString path;
    path.reserve(root.size() + relativeClipPath.size() + qsizetype(sizeof sidecarSuffix) + 2);
    path.append(root);
    if (!root.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path.append(relativeClipPath.first(slash + 1))
        .append(QLatin1Char('.'))
        .append(relativeClipPath.sliced(slash + 1))
        .append(QLatin1String(sidecarSuffix));
    return path;
}

void SidecarStore::appendSidecarPath(QByteArray& path, QByteArrayView relativeClipPath)
{
    const qsizetype slash = relativeClipPath.lastIndexOf('/');
    path.append(relativeClipPath.first(slash + 1)).append('.').append(relativeClipPath.sliced(slash + 1)).append(sidecarSuffix);
}

QByteArrayView SidecarStore::clipNameOfSidecar(QByteArrayView name)
{
    const QByteArrayView suffix(sidecarSuffix);
    if (name.size() <= suffix.size() + 1 || name.front() != '.' || !name.endsWith(suffix))
        return {};
    return name.sliced(1, name.size() - 1 - suffix.size());
}

QString SidecarStore::temporaryPathIn(const QString& folder)
{
    return folder + QStringLiteral("/.") + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp");
}

bool SidecarStore::isTemporaryFileName(const QString& fileName)
{
    // "." + 36 characters + ".tmp"
    return fileName.size() == 41 && fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(QLatin1String(".tmp"))
           && uuidFromText(QStringView(fileName).mid(1, 36)).has_value();
}

bool SidecarStore::removeStaleTemporary(int folderFd, const char* name, qint64 madeBeforeNs)
{
    const QByteArrayView bytes(name, qsizetype(std::strlen(name)));
    if (bytes.size() != 41 || !bytes.endsWith(".tmp") || !isTemporaryFileName(QString::fromLatin1(bytes)))
        return false;
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    bool removed = false;
    // A file made since (or just before: the drive's clock is coarse, and a
    // busy machine may pause a write between making its file and locking it)
    // may be a write's that does not hold its lock yet.
    constexpr qint64 margin = 2'000'000'000;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && stampFrom(info).changedNs < madeBeforeNs - margin
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlinkat(folderFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

bool SidecarStore::isSidecarFileName(const QString& fileName)
{
    const QLatin1String suffix(sidecarSuffix);
    return fileName.size() > suffix.size() + 1 && fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(suffix);
}

QString SidecarStore::parkedPath(const QString& sidecarPath)
{
    return sidecarPath + QStringLiteral(".parked");
}

bool SidecarStore::isParkedFileName(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".parked")) && isSidecarFileName(fileName.chopped(7));
}

namespace {

constexpr char unreadableSuffix[] = ".unreadable";

} // namespace

QString SidecarStore::unreadablePath(const QString& sidecarPath, int number)
{
    QString path = sidecarPath + QLatin1String(unreadableSuffix);
    if (number > 1)
        path += QLatin1Char('.') + QString::number(number);
    return path;
}

bool SidecarStore::isUnreadableFileName(const QString& fileName)
{
    QStringView name(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot + 1 < name.size()
        && std::all_of(name.begin() + dot + 1, name.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        name.truncate(dot);
    const QLatin1String suffix(unreadableSuffix);
    return name.endsWith(suffix) && isSidecarFileName(name.chopped(suffix.size()).toString());
}

bool SidecarStore::moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link fails as well
    // when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

std::optional<SidecarDocument> SidecarStore::read(const QString& clipPath) const
{
    return readFile(clipPath).document;
}

SidecarStore::FileContent SidecarStore::readFile(const QString& clipPath) const
{
    return readAt(sidecarPath(clipPath));
}

SidecarStore::FileContent SidecarStore::readParked(const QString& clipPath) const
{
    return readAt(parkedPath(sidecarPath(clipPath)));
}

SidecarStore::FileContent SidecarStore::readAt(const QString& path) const
{
    if (onRead)
        onRead(path);
    FileContent content;
    struct stat info {};
    QString failure;
    switch (readSmallRegularFile(path, content.bytes, &info)) {
    case ReadFailure::absent:
    case ReadFailure::unavailable:
    case ReadFailure::notRegular:
    case ReadFailure::symbolicLink:
        content.bytes.clear();
        return content;
    case ReadFailure::tooLarge:
        content.bytes.clear();
        content.stamp = stampFrom(info);
        failure = QStringLiteral("The file is larger than %1 bytes.").arg(maximumFileSize);
        break;
    case ReadFailure::none:
        content.stamp = stampFrom(info);
        try {
            content.document = SidecarDocument::decode(content.bytes);
            return content;
        } catch (const SidecarDecodingError& error) {
            failure = error.description();
        }
        break;
    }
    qCCritical(log::sidecar, "Unreadable sidecar at %s: %s", qUtf8Printable(QFileInfo(path).fileName()), qUtf8Printable(failure));
    return content;
}

std::optional<SidecarStore::FileStamp> SidecarStore::stampOf(const QString& sidecarPath)
{
    return stampOf(QFile::encodeName(sidecarPath));
}

std::optional<SidecarStore::FileStamp> SidecarStore::stampOf(const QByteArray& nativeSidecarPath)
{
    struct stat info {};
    if (::lstat(nativeSidecarPath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return stampFrom(info);
}

std::optional<qint64> SidecarStore::existingSchemaVersion(const QString& sidecarPath) const
{
    QByteArray bytes;
    if (readSmallRegularFile(sidecarPath, bytes) != ReadFailure::none)
        return std::nullopt;
    return schemaVersionIn(bytes);
}

QString SidecarStore::checkReplaceable(const QString& clipPath) const
{
    const QString path = sidecarPath(clipPath);
    QByteArray bytes;
    switch (readSmallRegularFile(path, bytes)) {
    case ReadFailure::none: {
        // One parse where the document reads, the common case.
        std::optional<qint64> version;
        try {
            version = SidecarDocument::decode(bytes).schemaVersion;
        } catch (const SidecarDecodingError&) {
            version = schemaVersionIn(bytes);
            if (!version || *version < 2)
                return QCoreApplication::translate("SidecarStore", "it is damaged");
        }
        if (*version >= 2)
            throw WriteError::schemaTooNew(*version);
        return {};
    }
    case ReadFailure::absent:
        return {};
    case ReadFailure::symbolicLink:
        throw WriteError::symbolicLink(clipPath);
    case ReadFailure::tooLarge: {
        const QString reason = QCoreApplication::translate("SidecarStore", "it is larger than %1").arg(sizeText(maximumFileSize));
        const LargeFileFormat format = largeFileFormat(QFile::encodeName(path));
        if (!format.judged)
            throw WriteError::unjudgeable(clipPath, reason);
        if (format.version && *format.version >= 2)
            throw WriteError::schemaTooNew(*format.version);
        return reason;
    }
    case ReadFailure::notRegular: {
        // A folder in its place is never replaced by a rename, which reports it.
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return {};
        throw WriteError::notAFile(clipPath);
    }
    case ReadFailure::unavailable:
        throw WriteError::unjudgeable(clipPath, QCoreApplication::translate("SidecarStore", "it can't be opened"));
    }
    return {};
}

std::optional<SidecarStore::SetAside> SidecarStore::setAside(const QString& clipPath) const
{
    const QString reason = checkReplaceable(clipPath);
    if (reason.isEmpty())
        return std::nullopt;
    return SetAside{reason, moveAside(clipPath, reason)};
}

QString SidecarStore::moveAside(const QString& clipPath, const QString& reason)
{
    const QString path = sidecarPath(clipPath);
    const QByteArray from = QFile::encodeName(path);
    constexpr int mostNumbers = 100;
    for (int number = 1; number <= mostNumbers; ++number) {
        const QString kept = unreadablePath(path, number);
        const QByteArray to = QFile::encodeName(kept);
        if (QFile::encodeName(QFileInfo(kept).fileName()).size() > NAME_MAX)
            throw WriteError::notSetAside(clipPath, reason, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
        if (moveWithoutReplacing(from, to))
            return kept;
        int error = errno;
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
            // A drive with neither (FAT): the name is looked at first, in the
            // clip's turn, so no writer of this catalogue comes between.
            struct stat taken {};
            if (::lstat(to.constData(), &taken) == 0)
                continue;
            if (errno == ENOENT && ::rename(from.constData(), to.constData()) == 0)
                return kept;
            error = errno;
        }
        if (error != EEXIST)
            throw WriteError::notSetAside(clipPath, reason, QString::fromLocal8Bit(std::strerror(error)));
    }
    throw WriteError::notSetAside(clipPath, reason,
                                  QCoreApplication::translate("SidecarStore", "%1 names for it are taken").arg(mostNumbers));
}

SidecarStore::WrittenFile SidecarStore::write(const SidecarDocument& document, const QString& clipPath,
                                              const std::optional<QDateTime>& workTime,
                                              const std::function<void(const QByteArray& bytes)>& beforePlacing) const
{
    const QString path = sidecarPath(clipPath);
    const QByteArray nativePath = QFile::encodeName(path);
    if (QFile::encodeName(QFileInfo(path).fileName()).size() > NAME_MAX)
        throw WriteError::nameTooLong(clipPath);
    const QString unreadable = checkReplaceable(clipPath);

    const QByteArray bytes = document.encode();
    if (bytes.size() > maximumFileSize)
        throw WriteError::documentTooLarge(clipPath);
    if (beforePlacing)
        beforePlacing(bytes);

    const QString folder = QFileInfo(clipPath).path();
    const QString temporary = temporaryPathIn(folder);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);

    // A replaced sidecar keeps its mode (a user may have made it private).
    struct stat existing {};
    const bool replacing = ::lstat(nativePath.constData(), &existing) == 0 && S_ISREG(existing.st_mode);

    // The error of the first step that failed says why; the user sees it.
    const auto failure = [&](int error) {
        if (error == ENOSPC || error == EDQUOT)
            return WriteError::noSpace(clipPath);
        return WriteError::notWritable(clipPath);
    };
    const int fd = ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw failure(errno);
    // Held until the file is renamed (or removed): a temporary file nobody
    // holds was left by a write that was killed, and the next write into the
    // folder or the next scan removes it.
    struct HeldLock {
        int fd;
        ~HeldLock()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } held{::open(nativeTemporary.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (held.fd >= 0)
        ::flock(held.fd, LOCK_EX | LOCK_NB);
    int error = 0;
    const auto step = [&error](bool done) {
        if (!done && error == 0)
            error = errno != 0 ? errno : EIO;
        return done;
    };
    errno = 0;
    bool ok = step(writeBytes ? writeBytes(fd, bytes) : writeAll(fd, bytes));
    // The mode and the time are kept where the drive keeps them: FAT through a
    // user-space mount answers ENOSYS or EPERM to both, and the sidecar is
    // written all the same (the time is only the work's time for file
    // managers; whether the file changed is told by its stamp).
    if (ok && replacing && (changeMode ? changeMode(fd, existing.st_mode & 07777) : ::fchmod(fd, existing.st_mode & 07777)) != 0)
        qCDebug(log::sidecar, "Kept the default mode of %s: %s", qUtf8Printable(QFileInfo(path).fileName()), std::strerror(errno));
    if (ok && workTime) {
        // Set before the rename, so the file never stands under its name with
        // the time it was written at instead.
        const qint64 ms = workTime->toMSecsSinceEpoch();
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT; // access time
        times[1].tv_sec = ms / 1000;
        times[1].tv_nsec = (ms % 1000) * 1'000'000;
        if ((changeTimes ? changeTimes(fd, times) : ::futimens(fd, times)) != 0)
            qCDebug(log::sidecar, "Kept the write time of %s: %s", qUtf8Printable(QFileInfo(path).fileName()), std::strerror(errno));
    }
    // Flushed before the rename: otherwise a power cut can leave an empty
    // sidecar under the final name.
    ok = ok && step(fsyncRetrying(fd) == 0);
    struct stat written {};
    ok = ok && step(::fstat(fd, &written) == 0);
    ok = step(::close(fd) == 0) && ok;
    // An old file this build cannot read keeps its bytes under a name of its
    // own, set aside only once the new one is ready to take its place.
    std::optional<SetAside> setAside;
    if (ok && !unreadable.isEmpty()) {
        try {
            setAside = SetAside{unreadable, moveAside(clipPath, unreadable)};
        } catch (...) {
            ::unlink(nativeTemporary.constData());
            throw;
        }
    }
    int renameError = 0;
    if (ok && (renameFile ? renameFile(nativeTemporary, nativePath) : ::rename(nativeTemporary.constData(), nativePath.constData())) != 0) {
        renameError = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(nativeTemporary.constData());
        // What was set aside goes back under its name where nothing took it.
        if (setAside && moveWithoutReplacing(QFile::encodeName(setAside->keptPath), nativePath))
            setAside.reset();
        if (renameError == ENAMETOOLONG)
            throw WriteError::nameTooLong(clipPath);
        // The temporary file took its name in this folder: the drive is writable,
        // and refuses this name (a FAT driver that takes no names outside ASCII
        // answers EINVAL; one through FUSE, EPERM). EPERM over a file in place
        // may be the folder's sticky bit or the file's flags, so it names the
        // name only where nothing stands there.
        struct stat inTheWay {};
        if (renameError == EINVAL
            || (renameError == EPERM && ::lstat(nativePath.constData(), &inTheWay) != 0 && errno == ENOENT))
            throw WriteError::nameRefused(clipPath);
        if ((renameError == EISDIR || renameError == ENOTEMPTY || renameError == EEXIST)
            && ::lstat(nativePath.constData(), &inTheWay) == 0 && S_ISDIR(inTheWay.st_mode))
            throw WriteError::folderInTheWay(clipPath);
        throw failure(renameError != 0 ? renameError : error);
    }
    // Make the rename itself durable; a failure here leaves a valid file either way.
    const int directory = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsyncRetrying(directory);
        ::close(directory);
    }
    if (afterReplace)
        afterReplace(path);
    // The stamp as the drive keeps it (its own time resolution), taken after
    // the rename, which moves the change time on some file systems. Another
    // writer's file put in place meanwhile has another file number, so what
    // is recorded never passes off that file as ours.
    struct stat placed {};
    if (::lstat(nativePath.constData(), &placed) != 0 || !S_ISREG(placed.st_mode) || placed.st_ino != written.st_ino)
        return WrittenFile{FileStamp{qint64(bytes.size()), 0, 0, qint64(written.st_ino)}, bytes, setAside};
    return WrittenFile{stampFrom(placed), bytes, setAside};
}

} // namespace vt

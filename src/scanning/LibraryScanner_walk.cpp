// The folder walk: every media file below a library's root, in a fixed order.
#include "scanning/LibraryScanner.h"

#include "catalogue/SidecarStore.h"
#include "platform/Logging.h"
#include "scanning/MediaFileRules.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vt {

namespace {

constexpr qint64 kReportEvery = 256;

// Folders that are documents rather than folders to the user (application
// and editing-project bundles): the walk lists them but never enters them.
bool isPackageFolder(const QString& name)
{
    static const QSet<QString> extensions{
        QStringLiteral("app"),           QStringLiteral("bundle"),       QStringLiteral("framework"),
        QStringLiteral("plugin"),        QStringLiteral("kext"),         QStringLiteral("appex"),
        QStringLiteral("xpc"),           QStringLiteral("fcpbundle"),    QStringLiteral("fcpxmld"),
        QStringLiteral("photoslibrary"), QStringLiteral("imovielibrary"), QStringLiteral("tvlibrary"),
        QStringLiteral("theater"),       QStringLiteral("musiclibrary"), QStringLiteral("band"),
        QStringLiteral("logicx"),        QStringLiteral("rtfd"),         QStringLiteral("pages"),
        QStringLiteral("numbers"),       QStringLiteral("key"),          QStringLiteral("xcodeproj"),
        QStringLiteral("xcworkspace"),   QStringLiteral("playground"),   QStringLiteral("motn"),
        QStringLiteral("dvdproj"),       QStringLiteral("lrdata"),
    };
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

QDateTime dateOf(const struct timespec& time)
{
    // The catalogue keeps milliseconds; finer digits would only make equal dates differ.
    // Qt::UTC rather than a time zone object: such a date keeps no allocation of its own,
    // and the walk holds one per clip.
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

// One listed entry of a folder, with what the walk needs to know of it.
struct Entry {
    QByteArray bytes;
    QString name;
    bool media = false;
    unsigned char type = DT_UNKNOWN;
    bool statFailed = false;
    struct stat info {};
};

// A folder being walked: its entries in order and how far the walk got.
struct Frame {
    QString relativeFolder; // "" for the root, else "a/b"
    std::vector<Entry> entries;
    size_t next = 0;
};

// The clip name a hidden entry is the sidecar of, or nothing.
std::optional<QString> sidecarClipName(const char* raw)
{
    static constexpr QLatin1StringView suffix(".vellumtrove");
    const size_t length = std::strlen(raw);
    if (length <= size_t(suffix.size()) + 1 || std::memcmp(raw + length - suffix.size(), suffix.data(), suffix.size()) != 0)
        return std::nullopt;
    const QString name = QFile::decodeName(raw);
    if (!SidecarStore::isSidecarFileName(name))
        return std::nullopt;
    return name.mid(1, name.size() - 1 - suffix.size());
}

// Lists a folder in byte order of the names, without hidden entries (the
// sidecars and their temporary files among them); the names of the clips
// whose sidecars it saw go to `sidecarClips`. Media files and entries of
// unknown type are stat'ed while the folder is open, so that no path has to
// be resolved again per file. False when the folder cannot be opened.
bool listFolder(const QString& path, std::vector<Entry>& entries, std::vector<QString>* sidecarClips, int* openError = nullptr)
{
    const QByteArray native = QFile::encodeName(path);
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        if (openError)
            *openError = errno;
        return false;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        const char* raw = item->d_name;
        if (raw[0] == '.') {
            if (sidecarClips)
                if (std::optional<QString> clip = sidecarClipName(raw))
                    sidecarClips->push_back(std::move(*clip));
            continue;
        }
        const QByteArray bytes(raw);
        Entry entry;
        entry.bytes = bytes;
        entry.name = QFile::decodeName(bytes);
        // A name that is not valid text cannot be stored as a path and read
        // back; without this it would be unreadable at every scan.
        if (QFile::encodeName(entry.name) != bytes) {
            qCDebug(log::scanner, "Skipping an entry whose name is not valid UTF-8 in %s", qUtf8Printable(path));
            continue;
        }
        entry.type = item->d_type;
        entry.media = (entry.type == DT_REG || entry.type == DT_UNKNOWN) && MediaFileRules::isMediaFile(entry.name);
        const bool needsStat = entry.type == DT_UNKNOWN || (entry.type == DT_REG && entry.media);
        if (needsStat && ::fstatat(fd, raw, &entry.info, AT_SYMLINK_NOFOLLOW) != 0)
            entry.statFailed = true;
        if (needsStat && !entry.statFailed && entry.type == DT_UNKNOWN) {
            const mode_t mode = entry.info.st_mode;
            entry.type = S_ISDIR(mode) ? DT_DIR : S_ISREG(mode) ? DT_REG : S_ISLNK(mode) ? DT_LNK : DT_UNKNOWN;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Byte order of the UTF-8 names: the same tree always walks the same way,
    // which decides which clip a moved copy claims.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.bytes < b.bytes; });
    return true;
}

} // namespace

QList<LibraryScanner::FoundFile> LibraryScanner::walk(const QString& root, const QUuid& libraryID, const ProgressCallback& progress,
                                                      const StopFlags& stop, QStringList* unenteredFolders,
                                                      QSet<QString>* sidecarPaths)
{
    const QString rootPath = QDir::cleanPath(root);
    const QString base = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');

    // The listing shows which clips have a sidecar, so the import need not
    // look for one beside every clip.
    std::vector<QString> sidecarClips;
    std::vector<QString>* const sidecarsSeen = sidecarPaths ? &sidecarClips : nullptr;
    auto keepSidecars = [&](const QString& relativeFolder) {
        for (const QString& clip : sidecarClips)
            sidecarPaths->insert(relativeFolder.isEmpty() ? clip : relativeFolder + QLatin1Char('/') + clip);
        sidecarClips.clear();
    };

    std::vector<Frame> stack(1);
    int openError = 0;
    if (!listFolder(rootPath, stack.front().entries, sidecarsSeen, &openError))
        throw FileError(QStringLiteral("Could not read the folder \u201c%1\u201d: %2")
                            .arg(rootPath, QString::fromLocal8Bit(std::strerror(openError))));
    if (sidecarPaths)
        keepSidecars(QString());

    QList<FoundFile> found;
    qint64 counter = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        Entry& entry = frame.entries[frame.next++];
        const QString relativePath = frame.relativeFolder.isEmpty() ? entry.name : frame.relativeFolder + QLatin1Char('/') + entry.name;

        ++counter;
        if (counter % kReportEvery == 0) {
            if (stop.requested())
                throw ScanCancelled();
            if (progress)
                progress(ScanProgress{libraryID, ScanProgress::Enumerating{found.size()}});
        }
        if (entry.statFailed)
            continue;

        if (entry.type == DT_DIR) {
            if (MediaFileRules::isSkippedFolder(entry.name) || isPackageFolder(entry.name))
                continue;
            Frame child;
            child.relativeFolder = relativePath;
            // A folder that cannot be listed is passed over, and named to the caller: what
            // lies in it was not seen, which does not make it missing.
            int openError = 0;
            const bool listed = listFolder(base + relativePath, child.entries, sidecarsSeen, &openError);
            if (sidecarPaths)
                keepSidecars(relativePath);
            if (!listed) {
                qCWarning(log::scanner, "Could not enter the folder %s: %s", qUtf8Printable(relativePath),
                          std::strerror(openError));
                if (unenteredFolders)
                    unenteredFolders->append(relativePath);
            } else if (!child.entries.empty()) {
                stack.push_back(std::move(child)); // `frame` is not used after this
            }
            continue;
        }
        // Symbolic links are neither folders nor regular files: never followed, never catalogued.
        if (entry.type == DT_REG && entry.media) {
            FoundFile file;
            file.url = base + relativePath;
            file.relativePath = relativePath;
            file.filename = entry.name;
            file.size = qint64(entry.info.st_size);
            file.modifiedAt = dateOf(entry.info.st_mtim);
            found.append(std::move(file));
        }
    }

    if (progress)
        progress(ScanProgress{libraryID, ScanProgress::Enumerating{found.size()}});
    qCInfo(log::scanner, "Enumerated %lld media files", static_cast<long long>(found.size()));
    return found;
}

} // namespace vt

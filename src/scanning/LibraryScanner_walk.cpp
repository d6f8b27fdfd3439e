// The folder walk: every media file below a library's root, in a fixed order.
#include "scanning/LibraryScanner.h"
#include "scanning/FileTimes.h"
#include "scanning/FoundFileList.h"

#include "platform/Logging.h"
#include "scanning/MediaFileRules.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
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
        QStringLiteral("app"),
        QStringLiteral("bundle"),
        QStringLiteral("framework"),
        QStringLiteral("plugin"),
        QStringLiteral("kext"),
        QStringLiteral("appex"),
        QStringLiteral("xpc"),
        QStringLiteral("fcpbundle"),
        QStringLiteral("fcpxmld"),
        QStringLiteral("photoslibrary"),
        QStringLiteral("imovielibrary"),
        QStringLiteral("tvlibrary"),
        QStringLiteral("theater"),
        QStringLiteral("musiclibrary"),
        QStringLiteral("band"),
        QStringLiteral("logicx"),
        QStringLiteral("rtfd"),
        QStringLiteral("pages"),
        QStringLiteral("numbers"),
        QStringLiteral("key"),
        QStringLiteral("xcodeproj"),
        QStringLiteral("xcworkspace"),
        QStringLiteral("playground"),
        QStringLiteral("motn"),
        QStringLiteral("dvdproj"),
        QStringLiteral("lrdata"),
    };
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

// One listed entry of a folder: its name lies in the folder's name buffer.
struct Entry {
    qsizetype offset = 0;
    qint32 length = 0;
    unsigned char type = DT_UNKNOWN;
    bool media = false;
    bool statFailed = false;
    bool measured = false; // size and date read here
    qint64 size = 0;
    qint64 modified = 0;
};

// A folder being walked: its entries in order and how far the walk got.
struct Frame {
    QByteArray relativeFolder; // UTF-8; "" for the root, else "a/b"
    QByteArray names;          // the entries' names, one after another
    std::vector<Entry> entries;
    size_t next = 0;

    QByteArrayView name(const Entry& entry) const { return QByteArrayView(names.constData() + entry.offset, entry.length); }
};

// A name that is not valid text cannot be stored as a path and read back;
// without this check it would be unreadable at every scan.
bool isValidName(QByteArrayView bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
qsizetype utf8SequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = byte(at);
    const auto continuation = [&](qsizetype i, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(i);
        return b >= low && b <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

} // namespace

QString LibraryScanner::escapedName(QByteArrayView bytes)
{
    // Bytes that are not text, control characters and the backslash itself
    // as \xHH (the backslash as \\); well-formed characters as they are.
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(bytes.size() * 2);
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\\') {
            text.append("\\\\");
            ++i;
        } else if (b >= 0x20 && b < 0x7F) {
            text.append(char(b));
            ++i;
        } else if (const qsizetype length = b >= 0x80 ? utf8SequenceLength(bytes, i) : 0; length > 0) {
            text.append(bytes.data() + i, length);
            i += length;
        } else {
            text.append("\\x");
            text.append(hex[b >> 4]);
            text.append(hex[b & 0xF]);
            ++i;
        }
    }
    return QString::fromUtf8(text);
}

namespace {

// Whether names with this extension are media files. A name's extension
// decides it alone, so each distinct extension is judged once per walk, not
// once per file (judging it may ask the system's type registry).
class MediaNames {
public:
    bool isMedia(QByteArrayView name)
    {
        const qsizetype dot = name.lastIndexOf('.');
        if (dot < 0)
            return false;
        const QByteArray extension = QByteArray::fromRawData(name.data() + dot + 1, name.size() - dot - 1);
        if (const auto known = m_decided.constFind(extension); known != m_decided.cend())
            return *known;
        const bool media = MediaFileRules::isMediaFile(QFile::decodeName(QByteArray(name.data(), name.size())));
        m_decided.insert(QByteArray(extension.constData(), extension.size()), media);
        return media;
    }

private:
    QHash<QByteArray, bool> m_decided;
};

// Reports an entry whose name is not valid UTF-8, when it is one the walk
// would have entered or catalogued: a folder (not a package) or a media file.
// Links and other files would not have been catalogued anyway.
void leaveOut(int folder, const char* raw, QByteArrayView name, const QByteArray& relativeFolder, MediaNames& mediaNames,
              qint64* undecodable)
{
    struct stat info {};
    if (::fstatat(folder, raw, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const bool isFolder = S_ISDIR(info.st_mode) && !isPackageFolder(QFile::decodeName(raw));
    if (!isFolder && !(S_ISREG(info.st_mode) && mediaNames.isMedia(name)))
        return;
    QByteArray relative = relativeFolder;
    if (!relative.isEmpty())
        relative.append('/');
    relative.append(name.data(), name.size());
    const QString shown = LibraryScanner::escapedName(relative);
    if (isFolder)
        qCWarning(log::scanner, "Left out the folder %s and everything in it: its name is not valid UTF-8", qUtf8Printable(shown));
    else
        qCWarning(log::scanner, "Left out %s: its name is not valid UTF-8", qUtf8Printable(shown));
    if (undecodable)
        ++*undecodable;
}

// The clip name of a parked sidecar's file name (SidecarStore::parkedPath()),
// or none.
QByteArrayView parkedClipName(QByteArrayView name)
{
    const QByteArrayView suffix(".parked");
    if (!name.endsWith(suffix))
        return {};
    return SidecarStore::clipNameOfSidecar(name.chopped(suffix.size()));
}

// The walk's hooks a listing calls (see LibraryScanner::WalkHooks).
struct ListingHooks {
    const std::function<bool(QByteArrayView relativePath)>* needsStat = nullptr;
    const std::function<void(QByteArrayView relativeClipPath)>* sidecar = nullptr;
    const std::function<void(QByteArrayView relativePath)>* temporary = nullptr;
    const std::function<void(QByteArrayView relativeClipPath)>* parked = nullptr;
};

// Lists a folder in byte order of the names, without hidden entries (the
// sidecars and their temporary files among them); the clip of each sidecar
// whose clip name is valid text goes to the hooks' `sidecar`. Media files and
// entries of unknown type are stat'ed while the folder is open, so that no
// path has to be resolved again per file. False when the folder cannot be
// opened.
//
// An entry whose name is not valid UTF-8 cannot be catalogued; a media file
// or a folder the walk would enter is counted in `undecodable` and named in
// the log, so that it is never left out in silence.
//
// With the hooks' `needsStat`, a media file is stat'ed only when it says so;
// the others are read anyway, which shows their size and date. `scratch`
// holds the relative paths handed to the hooks.
bool listFolder(const QByteArray& path, Frame& frame, MediaNames& mediaNames, const ListingHooks& hooks, std::string& scratch,
                int* openError = nullptr, qint64* undecodable = nullptr)
{
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        if (openError)
            *openError = errno;
        return false;
    }
    const auto relativePathOf = [&](QByteArrayView name) {
        scratch.assign(frame.relativeFolder.constData(), size_t(frame.relativeFolder.size()));
        if (!scratch.empty())
            scratch.push_back('/');
        scratch.append(name.data(), size_t(name.size()));
        return QByteArrayView(scratch.data(), qsizetype(scratch.size()));
    };
    const bool wantsSidecars = hooks.sidecar && *hooks.sidecar;
    const bool asksStat = hooks.needsStat && *hooks.needsStat;
    const int fd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        const char* raw = item->d_name;
        if (raw[0] == '.') {
            if (wantsSidecars) {
                const QByteArrayView hidden(raw, qsizetype(std::strlen(raw)));
                if (const QByteArrayView clip = SidecarStore::clipNameOfSidecar(hidden); !clip.isEmpty() && isValidName(clip))
                    (*hooks.sidecar)(relativePathOf(clip));
                // A sidecar parked by a case-only rename that did not end:
                // its clip is looked at whatever stands under the sidecar's name.
                else if (const QByteArrayView parked = parkedClipName(hidden);
                         !parked.isEmpty() && isValidName(parked) && hooks.parked && *hooks.parked)
                    (*hooks.parked)(relativePathOf(parked));
                // The store's temporary file, maybe of a write killed before
                // its rename: only named here, for the sweep after the scan.
                // Opening it could wait in the kernel for a write stuck on
                // the drive.
                else if (hooks.temporary && *hooks.temporary && SidecarStore::isTemporaryFileName(QString::fromLatin1(raw)))
                    (*hooks.temporary)(relativePathOf(QByteArrayView(raw, qsizetype(std::strlen(raw)))));
            }
            continue;
        }
        const QByteArrayView name(raw, qsizetype(std::strlen(raw)));
        if (!isValidName(name)) {
            leaveOut(fd, raw, name, frame.relativeFolder, mediaNames, undecodable);
            continue;
        }
        Entry entry;
        entry.offset = frame.names.size();
        entry.length = qint32(name.size());
        entry.type = item->d_type;
        entry.media = (entry.type == DT_REG || entry.type == DT_UNKNOWN) && mediaNames.isMedia(name);
        bool statNow = entry.type == DT_UNKNOWN || (entry.type == DT_REG && entry.media);
        if (statNow && entry.type == DT_REG && asksStat)
            statNow = (*hooks.needsStat)(relativePathOf(name));
        if (statNow) {
            struct stat info {};
            if (::fstatat(fd, raw, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                entry.statFailed = true;
            } else {
                const mode_t mode = info.st_mode;
                if (entry.type == DT_UNKNOWN)
                    entry.type = S_ISDIR(mode) ? DT_DIR : S_ISREG(mode) ? DT_REG
                                                      : S_ISLNK(mode)   ? DT_LNK
                                                                        : DT_UNKNOWN;
                entry.size = qint64(info.st_size);
                entry.modified = msecsOf(info.st_mtim);
                entry.measured = true;
            }
        }
        frame.names.append(name);
        frame.entries.push_back(entry);
    }
    ::closedir(dir);
    // Byte order of the UTF-8 names: the same tree always walks the same way,
    // which decides which clip a moved copy claims.
    std::sort(frame.entries.begin(), frame.entries.end(),
              [&frame](const Entry& a, const Entry& b) { return frame.name(a) < frame.name(b); });
    return true;
}

} // namespace

FoundFileList LibraryScanner::walk(const QString& root, const QUuid& libraryID, const ProgressCallback& progress,
                                   const StopFlags& stop, QStringList* unenteredFolders, qint64* undecodableNames,
                                   const WalkHooks* hooks)
{
    const ListingHooks listing{hooks ? &hooks->needsStat : nullptr, hooks ? &hooks->sidecar : nullptr,
                               hooks ? &hooks->temporary : nullptr, hooks ? &hooks->parked : nullptr};
    std::string scratch; // reused by the listings
    qint64 undecodable = 0;
    const QString rootPath = QDir::cleanPath(root);
    QByteArray base = QFile::encodeName(rootPath);
    if (!base.endsWith('/'))
        base.append('/');

    MediaNames mediaNames;
    std::vector<Frame> stack(1);
    int openError = 0;
    if (!listFolder(QFile::encodeName(rootPath), stack.front(), mediaNames, listing, scratch, &openError, &undecodable))
        throw FileError(QStringLiteral("Could not read the folder \u201c%1\u201d: %2")
                            .arg(rootPath, QString::fromLocal8Bit(std::strerror(openError))));

    FoundFileList found(rootPath);
    std::string relativePath; // reused: a file costs no string of its own
    qint64 counter = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& entry = frame.entries[frame.next++];

        ++counter;
        if (counter % kReportEvery == 0) {
            if (stop.requested())
                throw ScanCancelled();
            if (progress)
                progress(ScanProgress{libraryID, ScanProgress::Enumerating{found.size()}});
        }
        if (entry.statFailed)
            continue;

        const QByteArrayView name = frame.name(entry);
        relativePath.assign(frame.relativeFolder.constData(), size_t(frame.relativeFolder.size()));
        if (!relativePath.empty())
            relativePath.push_back('/');
        const qsizetype nameStart = qsizetype(relativePath.size());
        relativePath.append(name.data(), size_t(name.size()));

        if (entry.type == DT_DIR) {
            const QString folderName = QString::fromUtf8(name);
            if (MediaFileRules::isSkippedFolder(folderName) || isPackageFolder(folderName))
                continue;
            Frame child;
            child.relativeFolder = QByteArray(relativePath.data(), qsizetype(relativePath.size()));
            // A folder that cannot be listed is passed over, and named to the caller: what
            // lies in it was not seen, which does not make it missing.
            int openError = 0;
            const bool listed = listFolder(base + child.relativeFolder, child, mediaNames, listing, scratch, &openError, &undecodable);
            if (!listed) {
                qCWarning(log::scanner, "Could not enter the folder %s: %s", child.relativeFolder.constData(),
                          std::strerror(openError));
                if (unenteredFolders)
                    unenteredFolders->append(QString::fromUtf8(child.relativeFolder));
            } else if (!child.entries.empty()) {
                stack.push_back(std::move(child)); // `frame` and `entry` are not used after this
            }
            continue;
        }
        // Symbolic links are neither folders nor regular files: never followed, never catalogued.
        if (entry.type == DT_REG && entry.media) {
            const bool measured = entry.measured;
            found.append(QByteArrayView(relativePath.data(), qsizetype(relativePath.size())), nameStart, entry.size,
                         measured ? std::optional<qint64>(entry.modified) : std::nullopt);
            if (hooks && hooks->found)
                hooks->found(found, found.size() - 1, measured); // `entry` is not used after this
        }
    }

    if (progress)
        progress(ScanProgress{libraryID, ScanProgress::Enumerating{found.size()}});
    qCInfo(log::scanner, "Enumerated %lld media files", static_cast<long long>(found.size()));
    if (undecodable > 0)
        qCWarning(log::scanner, "Left out %lld entries whose names are not valid UTF-8", static_cast<long long>(undecodable));
    if (undecodableNames)
        *undecodableNames = undecodable;
    return found;
}

} // namespace vt

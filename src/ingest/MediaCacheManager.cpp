/*
 * Measures and empties the preview cache folder on pool workers and publishes the size and a busy
 * flag on the object's own thread. The file-system work sits in static functions that walk the
 * tree through open folder descriptors and touch no member. Around them, measure() and clear() are
 * coroutines that start a worker, wait for it, and change members only while their token is still
 * valid. A clear ends with a measurement, so the published size follows the deletion.
 */
#include "ingest/MediaCacheManager.h"

#include "platform/Logging.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QtConcurrent>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

// Utility work (measuring, clearing) waits behind loads of shown thumbnails in the pool.
constexpr int utilityPriority = 0;
// The cache is two levels deep; a deeper tree is not ours and is not walked further.
constexpr int maximumDepth = 64;

bool isDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// Sums the allocation of every entry of the open folder `folderFd`, which it takes over.
qint64 allocatedBelow(int folderFd, int depth)
{
    // On success the stream owns the descriptor and closedir() closes it. On failure ownership
    // stays here, so it must be closed by hand.
    DIR* folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return 0;
    }
    qint64 total = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        struct stat info {};
        // An entry can vanish between being listed and being examined, so a failed lookup skips
        // that entry and the sum goes on.
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // st_blocks counts units of 512 bytes whatever the file system's own block size is: a
        // one-byte file that occupies 8 units adds 4096. A sparse file adds just what it occupies.
        total += qint64(info.st_blocks) * 512;
        if (S_ISDIR(info.st_mode) && depth < maximumDepth) {
            // O_NOFOLLOW covers the gap since the lookup: if the folder has been swapped for a
            // link by now, the open fails and the walk stays inside the tree.
            const int child = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += allocatedBelow(child, depth + 1);
        }
    }
    ::closedir(folder);
    return total;
}

// Deletes everything inside the open folder `folderFd`, which it takes over.
bool removeContents(int folderFd, int depth)
{
    DIR* folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return false;
    }
    // Once false this stays false, yet the loop carries on, so one stubborn entry doesn't keep its
    // siblings from being deleted.
    bool complete = true;
    while (const dirent* entry = ::readdir(folder)) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int child = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order of these tests decides who closes the child. removeContents() closes what
            // it is given, even when it fails, so the branch below closes the child just in the
            // case where the depth limit stopped the call.
            if (child < 0 || depth >= maximumDepth || !removeContents(child, depth + 1)) {
                if (child >= 0 && depth >= maximumDepth)
                    ::close(child);
                complete = false;
                continue;
            }
            // The deletion stands left of the && so that it is attempted even after an earlier
            // failure. With the operands swapped, the first failure would stop all later deletions
            // in this folder.
            complete = ::unlinkat(::dirfd(folder), entry->d_name, AT_REMOVEDIR) == 0 && complete;
        } else {
            complete = ::unlinkat(::dirfd(folder), entry->d_name, 0) == 0 && complete;
        }
    }
    ::closedir(folder);
    return complete;
}

} // namespace

MediaCacheManager::MediaCacheManager(ThumbnailStore store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

void MediaCacheManager::setSizeInBytes(std::optional<qint64> size)
{
    // An unchanged size sends no signal, so measuring the same total twice notifies once.
    if (size == m_sizeInBytes)
        return;
    m_sizeInBytes = size;
    Q_EMIT sizeInBytesChanged();
}

void MediaCacheManager::setIsWorking(bool working)
{
    if (working == m_isWorking)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged(working);
}

qint64 MediaCacheManager::directorySize(const QString& folder)
{
    // O_NOFOLLOW: a cache folder that is a link to elsewhere is not measured through.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return allocatedBelow(fd, 0);
}

bool MediaCacheManager::removeTree(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(native.constData()) == 0; // a link goes, its target stays
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool contents = removeContents(fd, 0);
    // rmdir() runs whatever the contents gave. It refuses a folder that still holds something, so
    // trying it after a partial deletion loses nothing.
    return ::rmdir(native.constData()) == 0 && contents;
}

QCoro::Task<void> MediaCacheManager::refreshSize()
{
    return measure(m_tasks.token());
}

QCoro::Task<void> MediaCacheManager::measure(TaskToken token)
{
    setIsWorking(true);
    // The worker gets its own copy of the folder path and calls a static function, so it never
    // reaches into this object, which may be destroyed meanwhile.
    QFuture<qint64> future = QtConcurrent::task([folder = m_store.cacheDirectory()] { return directorySize(folder); })
                                 .withPriority(utilityPriority)
                                 .spawn();
    const qint64 size = co_await future;
    // A stale token means the manager may be gone, so no member may be touched past this point
    // without this check.
    if (!token)
        co_return;
    setSizeInBytes(size);
    setIsWorking(false);
}

QCoro::Task<void> MediaCacheManager::clearAll()
{
    return clear(m_tasks.token());
}

QCoro::Task<void> MediaCacheManager::clear(TaskToken token)
{
    setIsWorking(true);
    QFuture<void> future = QtConcurrent::task([folder = m_store.cacheDirectory()] {
                               removeTree(folder); // a missing folder or a failed deletion is no error here
                           })
                               .withPriority(utilityPriority)
                               .spawn();
    co_await future;
    if (!token)
        co_return;
    qCInfo(log::mediaCache, "Cleared media cache");
    // measure() finds the busy flag already set and clears it at its end, so one clear sends one
    // change to true and one to false unless other work overlaps.
    auto measuring = measure(token);
    co_await std::move(measuring);
    if (token)
        setIsWorking(false);
}

QCoro::Task<void> MediaCacheManager::removeCachedMedia(QList<QUuid> ids)
{
    const QList<QUuid> clips = ids;
    if (clips.isEmpty())
        co_return;
    // The worker and the log line below use local copies alone. That is why this coroutine needs
    // no token: nothing after the wait touches the manager.
    const ThumbnailStore store = m_store;
    QFuture<void> future = QtConcurrent::task([store, clips] {
                               for (const QUuid& id : clips)
                                   store.removeMedia(id);
                           })
                               .withPriority(utilityPriority)
                               .spawn();
    co_await future;
    qCInfo(log::mediaCache, "Removed cached media for %lld assets", static_cast<long long>(clips.size()));
}

} // namespace vt

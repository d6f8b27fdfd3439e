#include "scanning/FolderReachability.h"

#include "scanning/BlockingCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace vt {

namespace {

bool isAtOrBelow(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

bool FolderReachability::isReachable(const QString& root, const std::optional<VolumeIdentity>& volume, const MountTable& mounts)
{
    struct stat info {};
    if (::stat(QFile::encodeName(root).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (!volume || volume->mountPoint.isEmpty())
        return true;
    const QString recorded = QDir::cleanPath(volume->mountPoint);
    if (recorded == QLatin1String("/"))
        return true;
    const QString canonical = QFileInfo(root).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The recorded volume says nothing about a folder that never lay on it.
    if (!isAtOrBelow(canonical, recorded))
        return true;
    const std::optional<MountEntry> mount = mounts.containing(canonical);
    if (!mount)
        return true; // no mount table to judge by
    // With the volume gone, the folder lies on the file system mounted above
    // the old mount point: an empty leftover folder, not the library.
    return isAtOrBelow(mount->mountPoint, recorded);
}

bool FolderReachability::isReachable(const QString& root, const std::optional<VolumeIdentity>& volume, const QString& mountInfoPath)
{
    // Without a recorded volume there is nothing to compare the table with.
    if (!volume || volume->mountPoint.isEmpty() || QDir::cleanPath(volume->mountPoint) == QLatin1String("/"))
        return isReachable(root, volume, MountTable());
    return isReachable(root, volume, MountTable::read(mountInfoPath));
}

bool FolderReachability::isReachableWithin(const QString& root, const std::optional<VolumeIdentity>& volume,
                                           const QString& mountInfoPath, std::chrono::milliseconds timeout)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<bool> reachable;
    };
    auto answer = std::make_shared<Answer>();
    // The check may outlive this call (a stat stuck on a dead share); it owns what it uses.
    BlockingCheck::pool()->start([answer, root, volume, mountInfoPath] {
        bool reachable = false;
        try {
            reachable = isReachable(root, volume, mountInfoPath);
        } catch (...) {
            reachable = false;
        }
        std::lock_guard lock(answer->mutex);
        answer->reachable = reachable;
        answer->ready.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    answer->ready.wait_for(lock, timeout, [&] { return answer->reachable.has_value(); });
    return answer->reachable.value_or(false);
}

QCoro::Task<bool> FolderReachability::isReachableInBackground(QString root, std::optional<VolumeIdentity> volume,
                                                              std::chrono::milliseconds timeout)
{
    const QString path = root;
    const std::optional<VolumeIdentity> identity = volume;
    std::function<bool()> check = [path, identity] { return isReachable(path, identity); };
    auto task = BlockingCheck::run<bool>(std::move(check), timeout);
    const std::optional<bool> reachable = co_await std::move(task);
    co_return reachable.value_or(false);
}

} // namespace vt

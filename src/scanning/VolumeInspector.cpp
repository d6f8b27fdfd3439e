/*
 * Works out a folder's volume by finding its mount, following the mount's block device through
 * sysfs to the disks beneath, and reducing the facts to a name and a kind. The inspect() variants,
 * blocking or in the background, all go through readFacts() and infoFrom(). Network and FUSE
 * mounts return before a device is looked up. A fact that could not be learned stays empty rather
 * than false, and decideKind() depends on that difference.
 */
#include "scanning/VolumeInspector.h"

#include "scanning/BlockingCheck.h"
#include "platform/MountTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <functional>

namespace vt {

namespace {

// "/media/CARD/" gives "CARD". The root is returned as it is, since cutting after its last slash
// would leave an empty name.
QString lastComponent(const QString& path)
{
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (cleaned == QLatin1String("/"))
        return cleaned;
    return cleaned.mid(cleaned.lastIndexOf(QLatin1Char('/')) + 1);
}

// File systems that live in memory or stack other local ones: they sit on
// this machine and go away with it, like its internal disk.
bool isVirtualLocalFileSystem(const QString& type)
{
    static const QSet<QString> types{
        QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),
        QStringLiteral("overlay"),
        QStringLiteral("aufs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
    };
    return types.contains(type);
}

// Trimmed because sysfs values end in a newline. A missing file reads as empty, which
// collectDiskFacts() takes as not removable for "removable", but as not soldered for an MMC
// "type".
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// The kernel name a /dev/disk/by-* link points at ("sdb1"), without needing
// the device node to exist.
QString linkTargetName(const QFileInfo& link)
{
    const QString target = link.symLinkTarget();
    return target.isEmpty() ? QString() : target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
}

// udev escapes unsafe characters of labels as \xNN.
QString decodeUdevName(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    QByteArray out;
    // "My\x20Disk" becomes "My Disk": the escape's two hex digits give byte 32, and the index
    // skips all four characters. An escape that is cut short or not hexadecimal is kept as
    // written. Bytes are collected first and read as UTF-8 at the end, because one character can
    // span several escapes, as in "\xc3\xa9".
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(bytes[i]);
    }
    return QString::fromUtf8(out);
}

std::optional<QString> byLinkFor(const QString& folder, const QString& deviceName, bool decode)
{
    const QDir dir(folder);
    // The links point at device nodes, which are listed only with the System filter. Sorting by
    // name makes the choice repeatable when several links lead to the same device. A missing
    // folder gives an empty list and so no value.
    const QFileInfoList links = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && linkTargetName(link) == deviceName)
            return decode ? decodeUdevName(link.fileName()) : link.fileName();
    }
    return std::nullopt;
}

// Both flags start false and are only ever raised, so a single removable disk under a RAID device
// makes the whole volume removable.
struct DiskFacts {
    bool removable = false;
    bool ejectable = false;
};

// A partition's facts are its disk's; a mapped or RAID device's are those of
// the disks beneath it.
void collectDiskFacts(const QString& blockDir, const QString& sysRoot, DiskFacts& facts, int depth = 0)
{
    // The depth limit ends the descent through stacked devices; an empty path is a link that did
    // not resolve. Either way the facts gathered so far stand.
    if (depth > 8 || blockDir.isEmpty())
        return;
    QString disk = blockDir;
    // For a partition such as .../sdb/sdb1 the parent directory is the disk, and that is where
    // "removable" and "slaves" are read.
    if (QFileInfo::exists(blockDir + QStringLiteral("/partition")))
        disk = QFileInfo(blockDir).absolutePath();

    const QDir slaves(disk + QStringLiteral("/slaves"));
    const QStringList lower = slaves.exists() ? slaves.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                              : QStringList();
    if (!lower.isEmpty()) {
        for (const QString& name : lower)
            collectDiskFacts(QFileInfo(slaves.filePath(name)).canonicalFilePath(), sysRoot, facts, depth + 1);
        // A device with others beneath it contributes no flags of its own.
        return;
    }

    if (readSmallFile(disk + QStringLiteral("/removable")) == "1")
        facts.removable = true;
    // Without the sysfs root, so that a bus name in the root's own path does not count. The names
    // below match the start of a path component: "/usb" is found in ".../usb2/2-1/...".
    const QString devicePath = disk.mid(sysRoot.size());
    const QString name = lastComponent(disk);
    // A loop device is a mounted image file: like a disk image, it can be ejected.
    if (name.startsWith(QLatin1String("loop")) || QFileInfo::exists(disk + QStringLiteral("/loop")))
        facts.ejectable = true;
    for (const char* bus : {"/usb", "/firewire", "/thunderbolt", "/memstick"}) {
        if (devicePath.contains(QLatin1String(bus)))
            facts.ejectable = true;
    }
    // Memory cards on the MMC bus come and go; soldered eMMC storage does not.
    if (devicePath.contains(QLatin1String("/mmc")) && readSmallFile(disk + QStringLiteral("/device/type")) != "MMC")
        facts.ejectable = true;
}

QString blockDeviceDir(const MountEntry& mount, const QString& sysRoot)
{
    // Major 8, minor 17 is looked up as dev/block/8:17, a link that resolves to the directory of
    // sdb1. Major 0 belongs to no block device, so the lookup is skipped.
    if (mount.major != 0) {
        const QString link = sysRoot + QStringLiteral("/dev/block/%1:%2").arg(mount.major).arg(mount.minor);
        const QString dir = QFileInfo(link).canonicalFilePath();
        if (!dir.isEmpty())
            return dir;
    }
    // btrfs, fuseblk and others report an anonymous device number; the mount
    // source still names the block device they sit on.
    if (mount.source.startsWith(QLatin1String("/dev/"))) {
        // The source may be a link itself: one under /dev/mapper resolves to a node like dm-0, the
        // name sysfs uses. When it does not resolve, its last component is tried as it stands.
        const QString resolved = QFileInfo(mount.source).canonicalFilePath();
        const QString name = lastComponent(resolved.isEmpty() ? mount.source : resolved);
        return QFileInfo(sysRoot + QStringLiteral("/class/block/") + name).canonicalFilePath();
    }
    return {};
}

} // namespace

bool VolumeInspector::isNetworkFileSystem(const QString& type)
{
    // Types are compared whole, so a FUSE file system needs an entry with its "fuse." prefix.
    static const QSet<QString> types{
        QStringLiteral("nfs"),
        QStringLiteral("nfs4"),
        QStringLiteral("cifs"),
        QStringLiteral("smb3"),
        QStringLiteral("smbfs"),
        QStringLiteral("ncpfs"),
        QStringLiteral("9p"),
        QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),
        QStringLiteral("afs"),
        QStringLiteral("coda"),
        QStringLiteral("lustre"),
        QStringLiteral("beegfs"),
        QStringLiteral("orangefs"),
        QStringLiteral("davfs"),
        QStringLiteral("sshfs"),
        QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.glusterfs"),
        QStringLiteral("fuse.ceph-fuse"),
        QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.s3fs"),
        QStringLiteral("fuse.gcsfuse"),
        QStringLiteral("fuse.curlftpfs"),
        QStringLiteral("fuse.smbnetfs"),
        QStringLiteral("fuse.afpfs"),
        QStringLiteral("fuse.juicefs"),
    };
    return types.contains(type);
}

std::optional<VolumeInspector::Facts> VolumeInspector::readFacts(const QString& path, const Sources& sources)
{
    // Links are followed, so the mount found is the target's. A path that does not exist gives no
    // facts at all, unlike one without a mount, whose facts are all unknown.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;

    Facts facts;
    const std::optional<MountEntry> mount = MountTable::read(sources.mountInfo).containing(canonical);
    if (!mount)
        return facts;
    // Named by its label where it has one (below); else by its mount point, and
    // the root by a name of its own, never by the folder chosen on it.
    facts.volumeName = mount->mountPoint == QLatin1String("/") ? rootVolumeName() : lastComponent(mount->mountPoint);

    const QString& type = mount->fileSystemType;
    // Must come before the general FUSE test, which "fuse.sshfs" would also pass, leaving a
    // network share with its kind unknown.
    if (isNetworkFileSystem(type)) {
        facts.isLocal = false;
        return facts;
    }
    // Other FUSE file systems may sit on a disk or on a server: say nothing.
    if (type == QLatin1String("fuse") || type.startsWith(QLatin1String("fuse.")))
        return facts;

    const QString sysRoot = QDir::cleanPath(sources.sysRoot);
    const QString blockDir = blockDeviceDir(*mount, sysRoot);
    // A local mount with neither a block device nor a virtual type keeps its other facts unknown,
    // and decideKind() then calls it external.
    facts.isLocal = true;
    if (!blockDir.isEmpty()) {
        DiskFacts disk;
        collectDiskFacts(blockDir, sysRoot, disk);
        facts.isRemovable = disk.removable;
        facts.isEjectable = disk.ejectable;
        facts.isInternal = !disk.removable && !disk.ejectable;
        // The mounted partition's name, not its disk's, since the by-uuid and by-label links lead
        // to the partition.
        const QString deviceName = lastComponent(blockDir);
        facts.volumeUUID = byLinkFor(sources.devDiskRoot + QStringLiteral("/by-uuid"), deviceName, false);
        if (auto label = byLinkFor(sources.devDiskRoot + QStringLiteral("/by-label"), deviceName, true)) {
            facts.volumeName = label;
            return facts;
        }
    } else if (isVirtualLocalFileSystem(type)) {
        facts.isInternal = true;
        facts.isRemovable = false;
        facts.isEjectable = false;
    }
    // Calling an empty std::function would throw. A blank label leaves the mount point's name in
    // place.
    if (sources.fileSystemLabel) {
        const QString label = sources.fileSystemLabel(mount->mountPoint).trimmed();
        if (!label.isEmpty())
            facts.volumeName = label;
    }
    return facts;
}

QString VolumeInspector::storageLabel(const QString& mountPoint)
{
    return QStorageInfo(mountPoint).name();
}

QString VolumeInspector::rootVolumeName()
{
    return QCoreApplication::translate("VolumeInspector", "Computer");
}

std::optional<VolumeInspector::Facts> VolumeInspector::readFacts(const QString& path)
{
    return readFacts(path, Sources{});
}

// An unknown fact equals neither true nor false, so it matches no rule here. A USB stick is local,
// not internal and ejectable: external. A fixed disk has neither flag set, which readFacts()
// turned into internal.
VolumeKind VolumeInspector::decideKind(const Facts& facts)
{
    if (facts.isLocal == false)
        return VolumeKind::network;
    if (facts.isInternal == true)
        return VolumeKind::internalDrive;
    if (facts.isRemovable == true)
        return VolumeKind::external;
    if (facts.isEjectable == true)
        return VolumeKind::external;
    if (facts.isLocal == true)
        return VolumeKind::external;
    return VolumeKind::unknown;
}

// The folder's own name stands in both when reading failed and when the facts hold no volume name.
VolumeInspector::Info VolumeInspector::infoFrom(const std::optional<Facts>& facts, const QString& folder)
{
    if (!facts)
        return Info{std::nullopt, lastComponent(folder), VolumeKind::unknown};
    return Info{facts->volumeUUID, facts->volumeName.value_or(lastComponent(folder)), decideKind(*facts)};
}

VolumeInspector::Info VolumeInspector::inspect(const QString& folder)
{
    return infoFrom(readFacts(folder), folder);
}

VolumeInspector::Info VolumeInspector::inspect(const QString& folder, const Sources& sources)
{
    return infoFrom(readFacts(folder, sources), folder);
}

// Not a coroutine itself; it passes on the task of the overload that takes sources.
QCoro::Task<VolumeInspector::Info> VolumeInspector::inspectInBackground(const QString& folder,
                                                                        std::chrono::milliseconds timeout)
{
    return inspectInBackground(folder, timeout, nullptr);
}

QCoro::Task<VolumeInspector::Info> VolumeInspector::inspectInBackground(const QString& folder, std::chrono::milliseconds timeout,
                                                                        QThreadPool* checks)
{
    return inspectInBackground(folder, timeout, checks, Sources{});
}

QCoro::Task<VolumeInspector::Info> VolumeInspector::inspectInBackground(const QString& folder, std::chrono::milliseconds timeout,
                                                                        QThreadPool* checks, Sources sources)
{
    const QString path = folder; // the caller's string may be gone when the check ends
    // Built outside the co_await: GCC 12 destroys temporaries of a co_await
    // expression twice when they own captures.
    std::function<Info()> check = [path, sources = std::move(sources)] { return inspect(path, sources); };
    std::optional<Info> info = co_await BlockingCheck::run<Info>(checks, std::move(check), timeout);
    // No result within the timeout is treated like a folder that could not be read: kind unknown,
    // named after the folder.
    co_return info ? *info : infoFrom(std::nullopt, path);
}

} // namespace vt

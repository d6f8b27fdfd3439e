#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace vt {

/// One line of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    QString root;           ///< the mounted subtree of the file system
    QString mountPoint;     ///< where it is mounted, octal escapes decoded
    QString fileSystemType; ///< "ext4", "nfs4", "fuse.sshfs", …
    QString source;         ///< "/dev/sdb1", "server:/export", "//nas/share", …

    bool operator==(const MountEntry&) const = default;
};

/// The mount table as the kernel reports it for this process.
class MountTable {
public:
    /// Reads the table; an unreadable file gives an empty table.
    static MountTable read(const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    /// Parses mountinfo text; malformed lines are skipped.
    static MountTable parse(QByteArrayView text);

    const QList<MountEntry>& entries() const { return m_entries; }

    /// The mount that holds an absolute, symlink-free path: the longest mount
    /// point that is the path or one of its parents; of stacked mounts, the top one.
    std::optional<MountEntry> containing(const QString& canonicalPath) const;

private:
    QList<MountEntry> m_entries;
};

} // namespace vt

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vt::test {

/// An image of a removable drive's file system in `folder`, mounted read-write
/// at folder/Drive by a FUSE server this object runs, for the mount's life.
/// Unmounted however the test ends (declare it after the folder it lives in).
///
/// - FAT32, through fusefat: the file system of camera cards and of drives
///   shared with other computers, which keeps file times to 2 s and answers
///   ENOSYS to fchmod.
/// - exFAT, through its user-space driver (exfat-fuse): the file system of
///   larger cards and drives, shown in whole seconds, where a write in place
///   keeps the file's number. The driver mounts only a block device, so the
///   image is put on a loop device first, which takes root.
///
/// Its server can also be stopped, standing in for a drive that stopped
/// answering (a network share gone quiet, a failing card): every call that
/// reaches the drive then waits until it answers again.
class FuseDriveMount {
public:
    enum class Kind {
        fat32,
        exfat
    };

    /// "FAT32" or "exFAT".
    static QString nameOf(Kind kind);

    /// `options`: more FUSE options (such as "entry_timeout=0", so that every
    /// look-up reaches the server).
    explicit FuseDriveMount(Kind kind, const QString& folder, const QStringList& options = {});
    ~FuseDriveMount();
    FuseDriveMount(const FuseDriveMount&) = delete;
    FuseDriveMount& operator=(const FuseDriveMount&) = delete;

    /// Why no such drive could be mounted here; none when it is mounted.
    const std::optional<QString>& unavailable() const { return m_unavailable; }
    const QString& mountPoint() const { return m_mountPoint; }

    /// Unmounts the drive and mounts it again, as a card taken out and put
    /// back: the file system's cached files are gone. Why it failed, or none.
    std::optional<QString> unplugAndPlugBack();
    /// Unmounts the drive, leaving its mount point as an empty folder, as a
    /// card taken out does; why it failed, or none.
    std::optional<QString> unplug();
    /// Mounts the drive again after unplug(); why it failed, or none.
    std::optional<QString> plugBack();

    /// The drive stops answering: its server is stopped (SIGSTOP).
    void stopAnswering();
    /// The drive answers again, and what waited for it goes on.
    void answerAgain();

private:
    std::optional<QString> make();
    std::optional<QString> attach();
    bool detach();
    std::optional<QString> startServer(const QString& source);

    Kind m_kind;
    QString m_image;
    QString m_mountPoint;
    QStringList m_options;
    QString m_serverProgram;
    QString m_loopSetup;
    QString m_unmount;
    std::unique_ptr<QProcess> m_server;
    bool m_mounted = false;
    bool m_stopped = false;
    std::optional<QString> m_unavailable;
};

} // namespace vt::test

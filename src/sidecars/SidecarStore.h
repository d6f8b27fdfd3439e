#pragma once

#include "sidecars/SidecarDocument.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

struct timespec;

namespace vt {

/// Reads and writes the hidden sidecar file beside a clip. Has no state: every
/// value behaves the same. Paths are local absolute paths; every operation but
/// the probe takes the clip's path, not the sidecar's.
class SidecarStore {
public:
    /// Why a sidecar could not be written; carries the text the user sees.
    class WriteError : public Error {
    public:
        enum class Kind {
            notWritable,
            schemaTooNew,
            nameTooLong,
            symbolicLink,
            unjudgeable,
            documentTooLarge,
            noSpace,
            folderInTheWay,
            notAFile,
            otherContent,
            nameRefused,
            notConnected,
            notSetAside
        };

        /// Writing next to the clip, or putting the file in place, failed.
        static WriteError notWritable(const QString& clipPath);
        /// The library's folder cannot be reached (its drive is gone, an empty
        /// mount point left in its place): nothing is written there.
        static WriteError notConnected(const QString& clipPath);
        /// The drive holding the clip is full.
        static WriteError noSpace(const QString& clipPath);
        /// A folder stands where the clip's sidecar goes.
        static WriteError folderInTheWay(const QString& clipPath);
        /// The file on disk is in a format this build must not overwrite.
        static WriteError schemaTooNew(qint64 version);
        /// The sidecar's name would be longer than the file system allows.
        static WriteError nameTooLong(const QString& clipPath);
        /// The drive refused the sidecar's name (EINVAL, or EPERM with nothing
        /// under that name: a FAT driver that takes no names outside ASCII,
        /// say), though it took the temporary file in the same folder.
        static WriteError nameRefused(const QString& clipPath);
        /// The sidecar is a symbolic link, which is neither read nor written through.
        static WriteError symbolicLink(const QString& clipPath);
        /// The file on disk cannot be read (too large, no permission, not a
        /// regular file), so its format is unknown and it is left as it is.
        static WriteError unjudgeable(const QString& clipPath, const QString& reason);
        /// Something other than a file or a folder (a named pipe, a device, a
        /// socket) stands where the sidecar goes; it is left as it is.
        static WriteError notAFile(const QString& clipPath);
        /// The encoded document is larger than the store reads back.
        static WriteError documentTooLarge(const QString& clipPath);
        /// The sidecar cannot be read (`reason`) and could not be set aside
        /// (`failure`, see setAside()): it is left as it is.
        static WriteError notSetAside(const QString& clipPath, const QString& reason, const QString& failure);
        /// The sidecar beside the clip belongs to other content (new footage
        /// under a repeated name, a clip re-encoded in place): an edit leaves
        /// it as it is until a scan has told which content the clip is.
        static WriteError otherContent(const QString& clipPath);

        Kind kind() const { return m_kind; }
        /// Whether the same write may succeed later without a change to the
        /// clip's work (the folder back or writable, space freed, the folder
        /// in the sidecar's place gone, the drive connected again), so the
        /// clip is written again then.
        bool mayPassLater() const;
        /// The clip's path (every kind but schemaTooNew).
        const QString& clipPath() const { return m_clipPath; }
        /// The format version found on disk (schemaTooNew).
        qint64 version() const { return m_version; }

    private:
        WriteError(Kind kind, QString description, QString clipPath, qint64 version);

        Kind m_kind;
        QString m_clipPath;
        qint64 m_version = 0;
    };

    /// What the drive shows of a sidecar file without reading it. Compared with
    /// what it showed right after the catalogue last wrote or read the file, it
    /// tells whether the file changed since, whatever the drive's time
    /// resolution (FAT32 keeps 2 s, exFAT 10 ms) and whatever the clocks of the
    /// computers sharing it say: a file put in place by anyone else has another
    /// change time or file number.
    struct FileStamp {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        qint64 inode = 0;

        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    /// A sidecar file read whole: its bytes, what the drive showed of it while
    /// it was open, and the document, if the bytes decode (one error line
    /// otherwise). No file (or one that is not read: see read()) gives no stamp.
    struct FileContent {
        std::optional<FileStamp> stamp;
        QByteArray bytes;
        std::optional<SidecarDocument> document;
    };

    /// Sidecars are a few hundred bytes; anything larger is not read. The
    /// largest sidecar ClipWorkLimits allow is about half of this.
    static constexpr qint64 maximumFileSize = 4 * 1024 * 1024;
    /// A file larger than maximumFileSize is looked through, a piece at a
    /// time, for its "schemaVersion" up to this size; a larger one is left as
    /// it is.
    static constexpr qint64 maximumJudgedSize = 64 * maximumFileSize;

    /// The sidecar of a clip: "." + the clip's file name + ".vellumtrove", in the clip's folder.
    static QString sidecarPath(const QString& clipPath);
    /// The same for the clip at `relativeClipPath` (a path that stays inside
    /// it) below the folder `root`, made without taking the path apart.
    static QString sidecarPathIn(QStringView root, QStringView relativeClipPath);
    /// The same in the file system's bytes, appended to `path` (the root, with
    /// its closing slash).
    static void appendSidecarPath(QByteArray& path, QByteArrayView relativeClipPath);
    /// The clip name whose sidecar the file name `name` is, as bytes; empty for
    /// any other name.
    static QByteArrayView clipNameOfSidecar(QByteArrayView name);

    /// A new temporary file path of the store's in `folder` ("." + UUID + ".tmp").
    static QString temporaryPathIn(const QString& folder);
    /// Whether a file name is one of the store's temporary files ("." + UUID + ".tmp"),
    /// which a scanner or watcher should pass over.
    static bool isTemporaryFileName(const QString& fileName);
    /// Removes the store's temporary file `name` in the open folder `folderFd`
    /// (opening it: only in the turns of the folder's clips, see SidecarSweep)
    /// (any other name is left alone) when it was made more than two seconds before `madeBeforeNs` (ns since
    /// the epoch, by its change time) and no write holds it: a write holds a lock on its
    /// temporary file from right after making it until it is renamed, so one
    /// that nobody holds was left by a write that was killed. Returns whether
    /// it was removed.
    static bool removeStaleTemporary(int folderFd, const char* name, qint64 madeBeforeNs);
    /// Whether a file name is that of a sidecar ("." + a clip's name + ".vellumtrove").
    static bool isSidecarFileName(const QString& fileName);
    /// Where a sidecar waits under a name of its own while its clip's case-only
    /// rename gives it the clip's new case (SidecarCase): the sidecar's path
    /// + ".parked". No sweep removes it; the scanner and the watcher pass
    /// over it, and the next case rename or scan of the clip puts it back.
    static QString parkedPath(const QString& sidecarPath);
    /// Whether a file name is that of a parked sidecar (see parkedPath()).
    static bool isParkedFileName(const QString& fileName);
    /// Where a sidecar this build cannot read is kept (setAside()): the
    /// sidecar's path + ".unreadable", or for `number` 2 and on, + ".unreadable."
    /// and the number.
    static QString unreadablePath(const QString& sidecarPath, int number = 1);
    /// Whether a file name is that of a sidecar set aside (see
    /// unreadablePath()): no clip, no sidecar, nothing a sweep removes or a
    /// move carries; the scanner and the watcher pass over it.
    static bool isUnreadableFileName(const QString& fileName);
    /// Moves the file `from` to `to` in one step, never over a file there
    /// (a hard link where the drive has no such rename), leaving errno set on
    /// failure (EEXIST: `to` is taken).
    static bool moveWithoutReplacing(const QByteArray& from, const QByteArray& to);

    /// The clip's document; none when there is no readable file (nothing logged)
    /// or when it does not decode (one error line naming the sidecar's file name).
    /// Only a regular file up to maximumFileSize is read, without blocking, and
    /// never through a symbolic link.
    std::optional<SidecarDocument> read(const QString& clipPath) const;

    /// The clip's sidecar read whole, as read() reads it, with its stamp.
    FileContent readFile(const QString& clipPath) const;
    /// The clip's parked sidecar (parkedPath()) read the same way.
    FileContent readParked(const QString& clipPath) const;

    /// The stamp of the regular file at `sidecarPath`, never through a link;
    /// none when there is no such file.
    static std::optional<FileStamp> stampOf(const QString& sidecarPath);
    /// The same for a path in the file system's bytes.
    static std::optional<FileStamp> stampOf(const QByteArray& nativeSidecarPath);

    /// The whole-number "schemaVersion" of the file at `sidecarPath`, read as
    /// plain JSON so that a file the document reader rejects still yields it.
    std::optional<qint64> existingSchemaVersion(const QString& sidecarPath) const;

    /// Throws the WriteError that keeps the clip's sidecar from being replaced:
    /// a format 2 or later (schemaTooNew), a symbolic link, something other
    /// than a file (notAFile), or a file whose format cannot be told
    /// (unjudgeable: it cannot be opened, or is larger than maximumJudgedSize).
    /// Returns when there is no sidecar or it may be replaced: empty, or, for a
    /// file of this build's format that it cannot read (larger than
    /// maximumFileSize, or bytes that do not decode), why, for the user; such
    /// a file is set aside, never written over (setAside()).
    QString checkReplaceable(const QString& clipPath) const;

    /// A sidecar set aside: why it could not be read, for the user, and where it is kept.
    struct SetAside {
        QString reason;
        QString keptPath;
    };

    /// Sets the clip's sidecar aside when it is a file this build cannot read
    /// and may replace (checkReplaceable() gives a reason): renamed in one
    /// step, never over another file, to the first free unreadablePath(), so
    /// that nothing of it is lost and a sound sidecar can take its name. On a
    /// drive that has neither a rename that keeps from replacing nor hard
    /// links (FAT), the name is looked at first. None when there is nothing
    /// to set aside; throws what checkReplaceable() throws, and
    /// WriteError::notSetAside when it cannot be renamed. Call in the clip's
    /// turn (SidecarTurn).
    std::optional<SetAside> setAside(const QString& clipPath) const;

    /// A sidecar as write() put it in place: the stamp the drive showed of it
    /// afterwards, and the bytes written.
    struct WrittenFile {
        FileStamp stamp;
        QByteArray bytes;
        /// The unreadable sidecar the new one took the place of, where it was kept.
        std::optional<SetAside> setAside;
    };

    /// Replaces the sidecar with `document` in one step (temporary file in the
    /// same folder, flushed to disk, renamed over the old one) and returns the
    /// new file as written. An old one this build cannot read is set aside
    /// first, once the new file is ready (setAside()). The new file takes the
    /// old one's mode where the drive keeps modes; a drive that refuses to
    /// change one (FAT through a user-space mount) still gets the sidecar. Throws what checkReplaceable() throws, JsonEncodingError when
    /// the document cannot be encoded, WriteError::documentTooLarge when it
    /// would be too large to read back, WriteError::nameTooLong for a clip name
    /// that leaves no room for the sidecar's (nothing touched in these cases),
    /// WriteError::noSpace when the drive is full, WriteError::folderInTheWay
    /// when a folder holds the sidecar's name, WriteError::nameRefused when the
    /// drive refuses the sidecar's name, WriteError::notSetAside when an
    /// unreadable one cannot be set aside, and WriteError::notWritable when
    /// the file cannot be written or put in place for another reason.
    ///
    /// `workTime`, when given, becomes the file's modification time where the
    /// drive can keep it (rounded as the drive rounds it): the time of the last
    /// work on the clip whose state the document holds, so that file managers
    /// and copies order the file by its work.
    ///
    /// `beforePlacing`, when given, is called with the bytes before anything is
    /// written (a write that is recorded before it is put in place); what it
    /// throws ends the write with nothing touched.
    WrittenFile write(const SidecarDocument& document, const QString& clipPath, const std::optional<QDateTime>& workTime = std::nullopt,
                      const std::function<void(const QByteArray& bytes)>& beforePlacing = {}) const;

    /// Writes `bytes` to the open file `fd`, leaving errno set on failure;
    /// empty: write(2) until done. Lets a test stand in a full drive.
    std::function<bool(int fd, const QByteArray& bytes)> writeBytes;
    /// fchmod(2) and futimens(2) on the temporary file; empty: the system's.
    /// Lets a test stand in a drive that refuses both.
    std::function<int(int fd, mode_t mode)> changeMode;
    std::function<int(int fd, const struct timespec times[2])> changeTimes;
    /// rename(2) of the temporary file onto the sidecar's name, leaving errno
    /// set on failure; empty: the system's. Lets a test stand in a drive that
    /// refuses the name.
    std::function<int(const QByteArray& from, const QByteArray& to)> renameFile;
    /// Called with the sidecar's path once the new file stands under its name,
    /// before its stamp is taken. Lets a test stand in a drive that keeps
    /// coarser times than the system asked for.
    std::function<void(const QString& sidecarPath)> afterReplace;
    /// Called with the sidecar's path each time readFile() opens it. Lets a
    /// test count the files an edit or a scan reads.
    std::function<void(const QString& sidecarPath)> onRead;

private:
    FileContent readAt(const QString& path) const;
    /// Renames the clip's sidecar to the first free unreadablePath(); the path
    /// it took. Throws WriteError::notSetAside with `reason`.
    static QString moveAside(const QString& clipPath, const QString& reason);
};

} // namespace vt

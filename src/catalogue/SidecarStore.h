#pragma once

#include "catalogue/SidecarDocument.h"
#include "platform/Error.h"

#include <QString>

#include <functional>
#include <optional>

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
            folderInTheWay
        };

        /// Writing next to the clip, or putting the file in place, failed.
        static WriteError notWritable(const QString& clipPath);
        /// The drive holding the clip is full.
        static WriteError noSpace(const QString& clipPath);
        /// A folder stands where the clip's sidecar goes.
        static WriteError folderInTheWay(const QString& clipPath);
        /// The file on disk is in a format this build must not overwrite.
        static WriteError schemaTooNew(qint64 version);
        /// The sidecar's name would be longer than the file system allows.
        static WriteError nameTooLong(const QString& clipPath);
        /// The sidecar is a symbolic link, which is neither read nor written through.
        static WriteError symbolicLink(const QString& clipPath);
        /// The file on disk cannot be read (too large, no permission, not a
        /// regular file), so its format is unknown and it is left as it is.
        static WriteError unjudgeable(const QString& clipPath, const QString& reason);
        /// The encoded document is larger than the store reads back.
        static WriteError documentTooLarge(const QString& clipPath);

        Kind kind() const { return m_kind; }
        /// Whether the same write may succeed later without a change to the
        /// clip's work (the folder back or writable, space freed, the folder
        /// in the sidecar's place gone), so the clip is written again then.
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

    /// Sidecars are a few hundred bytes; anything larger is not read. The
    /// largest sidecar ClipWorkLimits allow is about half of this.
    static constexpr qint64 maximumFileSize = 4 * 1024 * 1024;

    /// The sidecar of a clip: "." + the clip's file name + ".vellumtrove", in the clip's folder.
    static QString sidecarPath(const QString& clipPath);

    /// Whether a file name is one of the store's temporary files ("." + UUID + ".tmp"),
    /// which a scanner or watcher should pass over.
    static bool isTemporaryFileName(const QString& fileName);
    /// Whether a file name is that of a sidecar ("." + a clip's name + ".vellumtrove").
    static bool isSidecarFileName(const QString& fileName);

    /// The clip's document; none when there is no readable file (nothing logged)
    /// or when it does not decode (one error line naming the sidecar's file name).
    /// Only a regular file up to maximumFileSize is read, without blocking, and
    /// never through a symbolic link.
    std::optional<SidecarDocument> read(const QString& clipPath) const;

    /// The whole-number "schemaVersion" of the file at `sidecarPath`, read as
    /// plain JSON so that a file the document reader rejects still yields it.
    std::optional<qint64> existingSchemaVersion(const QString& sidecarPath) const;

    /// Throws the WriteError that keeps the clip's sidecar from being replaced
    /// or removed: a format 2 or later (schemaTooNew), a symbolic link, or a
    /// file whose format cannot be read (unjudgeable). Returns when there is no
    /// sidecar or it may be replaced.
    void checkReplaceable(const QString& clipPath) const;

    /// Replaces the sidecar with `document` in one step (temporary file in the
    /// same folder, flushed to disk, given the old file's mode, renamed over the
    /// old one). Throws what checkReplaceable() throws, JsonEncodingError when
    /// the document cannot be encoded, WriteError::documentTooLarge when it
    /// would be too large to read back, WriteError::nameTooLong for a clip name
    /// that leaves no room for the sidecar's (nothing touched in these cases),
    /// WriteError::noSpace when the drive is full, WriteError::folderInTheWay
    /// when a folder holds the sidecar's name, and WriteError::notWritable when
    /// the file cannot be written or put in place for another reason.
    ///
    /// `catalogueVersion`, when given, becomes the file's modification time:
    /// the time of the last work on the clip whose state the document holds.
    /// A scan then tells the writer's own files (equal to the clip's last
    /// work) from one changed outside the program (stamped when it changed).
    void write(const SidecarDocument& document, const QString& clipPath,
               const std::optional<QDateTime>& catalogueVersion = std::nullopt) const;

    /// Writes `bytes` to the open file `fd`, leaving errno set on failure;
    /// empty: write(2) until done. Lets a test stand in a full drive.
    std::function<bool(int fd, const QByteArray& bytes)> writeBytes;

    /// Deletes the clip's sidecar unless checkReplaceable() refuses it; throws nothing. False
    /// when a sidecar that might go stays in place because the folder refused its deletion.
    bool remove(const QString& clipPath) const;
};

} // namespace vt

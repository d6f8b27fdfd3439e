#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace vt {

/// A clip file's content fingerprint: SHA-256 over its size and its content,
/// or over three 256 KiB slices of it when it is larger than three slices.
struct ClipFingerprint {
    /// Bytes per slice and per read.
    static constexpr qint64 sampleSize = 262'144;
    /// Files up to this size are hashed whole.
    static constexpr qint64 wholeFileLimit = 3 * sampleSize;

    /// The fingerprint of the file at `path`, as 64 lower-case hex digits.
    /// Throws FileError with the failing operation's text (open, size, read); a path that
    /// names no regular file (a FIFO, a device, a folder) fails at once, without blocking.
    /// Stateless; safe on any thread.
    static QString compute(const QString& path);

    /// Computes fingerprints one after another with one read buffer and one digest,
    /// allocated once: a thread that fingerprints many files keeps a reader of its own
    /// instead of allocating (and the allocator faulting in) a slice's buffer per file.
    /// Not thread-safe: one reader per thread.
    class Reader {
    public:
        Reader();
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        /// As ClipFingerprint::compute().
        QString compute(const QString& path);

        /// What the one look at the opened file showed.
        struct Opened {
            qint64 size = 0;
            qint64 modifiedMsecs = 0; ///< milliseconds since 1970, UTC
        };
        /// As compute(), for a path in the file system's own bytes (no text made
        /// for it unless an error names it); `opened`, when given, receives the
        /// size and modification time of the file that was read.
        QString compute(const QByteArray& nativePath, Opened* opened);

    private:
        struct State;
        std::unique_ptr<State> d;
    };

    /// The SHA-256 digest of `data`, made as compute() makes its own (so that
    /// measurements of the fingerprint's floor hash with the same code).
    static QByteArray sha256(QByteArrayView data);
};

} // namespace vt

#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

namespace vt {

/// How the application remembers and reopens a library folder. On Linux a
/// bookmark is a versioned blob of our own: the folder's absolute path and,
/// where the system reports it, the identity of the file system holding it.
/// Access to a folder needs no grant here, so starting it always succeeds.
class SecurityScopedAccess {
public:
    /// Why a bookmark could not be made or resolved; carries the underlying text.
    class AccessError : public Error {
    public:
        enum class Kind {
            bookmarkCreationFailed,
            bookmarkResolutionFailed
        };

        AccessError(Kind kind, const QString& reason);
        Kind kind() const { return m_kind; }
        const QString& reason() const { return m_reason; }

        static AccessError bookmarkCreationFailed(const QString& reason) { return {Kind::bookmarkCreationFailed, reason}; }
        static AccessError bookmarkResolutionFailed(const QString& reason) { return {Kind::bookmarkResolutionFailed, reason}; }

    private:
        Kind m_kind;
        QString m_reason;
    };

    /// The file system a bookmarked folder lay on when the bookmark was made.
    struct VolumeIdentity {
        std::optional<QString> uuid;
        QString device;
        QString mountPoint;
    };

    /// What a bookmark holds.
    struct Bookmark {
        QString path;
        std::optional<VolumeIdentity> volume;
    };

    /// The bookmark of an existing folder; throws AccessError (bookmarkCreationFailed).
    static QByteArray makeBookmark(const QString& folderPath);

    /// The folder path a bookmark denotes; throws AccessError (bookmarkResolutionFailed).
    static QString resolveBookmark(const QByteArray& bookmark);

    /// The whole content of a bookmark; throws like resolveBookmark().
    static Bookmark decodeBookmark(const QByteArray& bookmark);

    /// Access to a path for the lifetime of the object: started on
    /// construction, stopped on destruction if it was granted. Asynchronous
    /// work keeps one alive across its suspensions.
    class Scope {
    public:
        explicit Scope(QString path)
            : m_path(std::move(path))
            , m_granted(startAccessing(m_path))
        {
        }
        ~Scope()
        {
            if (m_granted)
                stopAccessing(m_path);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool granted() const { return m_granted; }

    private:
        QString m_path;
        bool m_granted;
    };

    /// Runs synchronous `work` with access to `path`; the access ends on every way out.
    template <typename F>
    static auto withAccess(const QString& path, F&& work) -> std::invoke_result_t<F&, const QString&>
    {
        Scope scope(path);
        return work(path);
    }

    /// Starts access to a path; true when granted (always, on Linux).
    static bool startAccessing(const QString& path);
    /// Ends access that startAccessing() granted.
    static void stopAccessing(const QString& path);
};

} // namespace vt

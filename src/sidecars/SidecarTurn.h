#pragma once

#include "platform/Error.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <stdexcept>

namespace vt {

/// A clip's turn at its sidecar, held while a writer or a scan reads the
/// clip's state, puts its sidecar in place or takes one in, and records it:
/// every program on one catalogue (the application, vtdev) takes turns, so
/// that a write from an older state is never seen between its file and its
/// record, where it would pass for work done elsewhere.
///
/// The turn is one clip's, not the catalogue's: a write stuck on a drive that
/// stopped answering holds up the next turn of that clip only, never the
/// sidecars of other clips or libraries. Turns of different clips never need
/// to exclude each other, since each clip has a file and a record of its own.
/// So each clip locks one byte of one lock file in the catalogue's folder
/// (an open-file-description lock: it excludes the threads of one program
/// as it does programs, and goes when the turn closes its descriptor or its
/// program ends), the byte chosen from the clip's id. Lock files of their
/// own per clip would fill the folder; one per library would let a stuck
/// clip hold up its library's edits in other programs too. Two clips whose
/// bytes meet only take turns. The lock file stays on the catalogue's own
/// disk, never on the footage's drive, where taking the lock could itself hang.
///
/// Waits for the turn, so never taken on the main thread; but never for
/// long: a turn another program holds past `patience` (a write stuck on a
/// drive that stopped answering, a stopped program) is given up, as is one
/// that cannot be taken at all (the lock file cannot be opened, say one made
/// by another user, or the lock is refused). Either throws Unavailable: the
/// work is never done unlocked, and whoever asked fails that clip only.
///
/// The lock is only a lock while its file is the one at the lock path: a
/// file replaced or deleted meanwhile is let go and the one now at the path
/// taken instead, so that every taker meets in one file.
class SidecarTurn {
public:
    /// The clip's turn could not be taken; says why, for the log, and what
    /// stood in the way, for the user, who can do something about most of it.
    class Unavailable : public std::runtime_error {
    public:
        enum class Cause {
            /// Another program held the turn past the wait.
            held,
            /// The catalogue's drive has no space or no file left.
            noSpace,
            /// The lock file or the catalogue's folder may not be used.
            noPermission,
            /// The catalogue's drive is mounted read-only.
            readOnly,
            /// Something other than a file stands at the lock path (a folder).
            inTheWay,
            other
        };
        Unavailable(const std::string& what, Cause cause, QString lockPath)
            : std::runtime_error(what)
            , m_cause(cause)
            , m_lockPath(std::move(lockPath))
        {
        }
        Cause cause() const { return m_cause; }
        const QString& lockPath() const { return m_lockPath; }
        /// What an error number from the lock file stands for.
        static Cause causeOf(int error);

    private:
        Cause m_cause;
        QString m_lockPath;
    };

    /// How long a turn held elsewhere is waited for by default.
    static constexpr std::chrono::milliseconds defaultPatience{5000};

    SidecarTurn(const QString& catalogueFolder, const QUuid& assetID, std::chrono::milliseconds patience = defaultPatience);
    /// The turns of all the clips at once, in one open of the lock file; with
    /// no patience, taken only if none is held now (a sweep that must never
    /// wait on a write under way).
    SidecarTurn(const QString& catalogueFolder, const QList<QUuid>& assetIDs, std::chrono::milliseconds patience);
    ~SidecarTurn();
    SidecarTurn(const SidecarTurn&) = delete;
    SidecarTurn& operator=(const SidecarTurn&) = delete;

    /// The lock file in a catalogue's folder.
    static QString lockPath(const QString& catalogueFolder);
    /// The byte of the lock file that stands for the clip.
    static qint64 byteOf(const QUuid& assetID);

private:
    int m_fd = -1;
};

/// A clip whose sidecar turn (SidecarTurn) a scan could not take: its file
/// name, why (for the log) and what stood in the way (for the user).
struct SidecarTurnMissed {
    QString filename;
    QString reason;
    QUuid assetID{};
    SidecarTurn::Unavailable::Cause cause = SidecarTurn::Unavailable::Cause::held;
    QString lockPath;

    static SidecarTurnMissed of(const QString& filename, const SidecarTurn::Unavailable& error, const QUuid& assetID = {});
};

/// A scan that could not take some clips' sidecar turns, so did not look at
/// their sidecars (which may hold work done elsewhere), or did not write those
/// it found behind: the scan fails at its end, naming them, after the other
/// clips were looked at or written.
class SidecarTurnsMissed : public Error {
public:
    /// What the clips' sidecars missed.
    enum class Step {
        read,
        write
    };
    explicit SidecarTurnsMissed(const QList<SidecarTurnMissed>& clips, Step step = Step::read);

    /// The user's words for it, naming the first clips and what stood in the
    /// way (another program, a full or read-only drive, permissions), with what
    /// to do about it; empty for no clip. The window and vtdev say this.
    static QString userText(const QList<SidecarTurnMissed>& clips, Step step = Step::read);
};

} // namespace vt

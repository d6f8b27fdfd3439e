#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <utility>

namespace vt {

/// The clips whose last sidecar write failed (their library's folder gone,
/// read-only or full, a folder in the sidecar's place), so they are written again, with the catalogue's whole
/// state of the clip, once their library can be written. Kept in a small file
/// beside the catalogue, so a restart does not forget them.
///
/// It also knows, while the program runs, the clips whose last write failed
/// for a reason that does not pass by itself (a sidecar this build must leave
/// alone, a name too long for the file system): they are not written again,
/// yet they stay unwritten until a write of theirs succeeds, so a failure line
/// that speaks of them stays. Thread-safe.
class SidecarBacklog : public QObject {
    Q_OBJECT
public:
    /// `filePath` empty: kept in memory only.
    explicit SidecarBacklog(QString filePath = {}, QObject* parent = nullptr);

    /// A write of the clip failed; its library is asked after.
    void remember(const QUuid& assetID, const QUuid& libraryID);
    /// A write of the clip failed for a reason that does not pass by itself: the
    /// clip is not written again, and stays unwritten until a write of it succeeds.
    void failedForGood(const QUuid& assetID);
    /// The clip needs no write (it is gone from the catalogue).
    void forget(const QUuid& assetID);
    /// A write of the clip in the library succeeded: the clip leaves, waiting or
    /// failed for good (clipWritten()), and the library's other waiting clips may
    /// be written now (wroteIn()).
    void wrote(const QUuid& assetID, const QUuid& libraryID);

    /// The clips waiting, each with its library.
    QHash<QUuid, QUuid> pending() const;
    /// Those of the given libraries.
    QList<QUuid> pendingIn(const QList<QUuid>& libraryIDs) const;
    bool isEmpty() const;
    /// Those of `assetIDs` whose last write failed: waiting, or failed for good.
    QList<QUuid> unwrittenAmong(const QList<QUuid>& assetIDs) const;

Q_SIGNALS:
    /// A write failed in this library (emitted in the thread of the failing write).
    void writeFailed(const QUuid& libraryID);
    /// A write succeeded in a library where other clips wait (emitted in the
    /// thread of the write).
    void wroteIn(const QUuid& libraryID);
    /// The last waiting clip left.
    void emptied();
    /// A clip that waited, or had failed for good, was written (emitted in the
    /// thread of the write).
    void clipWritten(const QUuid& assetID);

private:
    /// Takes the clip out; whether it was unwritten and whether none is left waiting.
    std::pair<bool, bool> take(const QUuid& assetID);
    void save() const; // with m_mutex held

    const QString m_filePath;
    mutable QMutex m_mutex;
    QHash<QUuid, QUuid> m_pending; // clip id -> library id
    QSet<QUuid> m_failedForGood;   // not written again, not kept in the file
};

} // namespace vt

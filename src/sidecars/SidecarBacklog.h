#pragma once

#include "catalogue/AppDatabase.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <utility>

namespace vt {

namespace db {
class Connection;
}

/// The clips whose sidecars are to be written again. Which clips are behind
/// their work is one query of the catalogue (behindIn()): a clip whose record
/// holds another time of last work than the clip, or one that holds work and
/// has no record. So a write that failed in any program (this one, `vtdev`,
/// another run) leaves its clip behind for whichever program writes again;
/// nothing is kept beside the catalogue.
///
/// It also knows, while the program runs, the clips whose last write in this
/// program failed, so that a failure line that speaks of them stays until
/// they are written: those whose write may pass later (their library's folder
/// gone, read-only or full, a folder in the sidecar's place), and those whose
/// write failed for a reason that does not pass by itself (a sidecar this
/// build must leave alone, a name too long for the file system), which are
/// not written again. Thread-safe.
class SidecarBacklog : public QObject {
    Q_OBJECT
public:
    explicit SidecarBacklog(QObject* parent = nullptr);

    /// A write of the clip failed; its library is asked after.
    void remember(const QUuid& assetID, const QUuid& libraryID);
    /// A write of the clip failed for a reason that does not pass by itself: the
    /// clip is not written again, and stays unwritten until a write of it succeeds.
    void failedForGood(const QUuid& assetID);
    /// The clip needs no write (it is gone from the catalogue).
    void forget(const QUuid& assetID);
    /// A write of the clip in the library succeeded: the clip leaves, failed or
    /// failed for good (clipWritten()), and the library's other failed clips may
    /// be written now (wroteIn()).
    void wrote(const QUuid& assetID, const QUuid& libraryID);

    /// The clips whose last write in this program failed and may pass later,
    /// each with its library.
    QHash<QUuid, QUuid> pending() const;
    bool isEmpty() const;
    /// Those of `assetIDs` whose last write in this program failed: pending, or
    /// failed for good.
    QList<QUuid> unwrittenAmong(const QList<QUuid>& assetIDs) const;
    /// How many writes have failed in this program (remember()), so that a pass
    /// of writing again tells whether one failed while it ran.
    quint64 failures() const;

    /// The clips of `libraryIDs` to write again: those behind (behindIn()) but
    /// the ones failed for good. The clips of those libraries that failed here
    /// and are behind no more (another program wrote them) leave, as written.
    /// Reads in a read of its own, off the calling thread.
    QCoro::Task<QList<QUuid>> toWriteAgain(AppDatabase database, QList<QUuid> libraryIDs);

    /// The live clips of `libraryIDs` (not removed, holding their paths) whose
    /// sidecars are behind their work: among the clips worked on here (with a
    /// time of last work), those whose time differs from the one their record
    /// says the file holds, and those that hold work (rows of tags, review,
    /// markers, a hand-set profile) and have no record. Inside the caller's
    /// read; reads only two indexes.
    static QList<QUuid> behindIn(db::Connection& db, const QList<QUuid>& libraryIDs);
    /// Those of the clips that hold work (rows of tags, review, markers, a
    /// hand-set profile), in their order: what a clip without a record must
    /// hold to be behind (behindIn()). Inside the caller's read.
    static QList<QUuid> holdingWork(db::Connection& db, const QList<QUuid>& assetIDs);

    /// Takes over the list an earlier version kept beside the catalogue
    /// ("sidecars-to-write", one clip a line: its id and its library's), then
    /// removes it: a clip it names whose work all came off before the upgrade
    /// (no time of last work since) takes its last change as its time of last
    /// work, so that the first scan keeps it without work and finds its
    /// sidecar, still holding the removed work, behind. Blocks; call it once
    /// when the catalogue is opened, before anything scans or writes.
    static void takeOverList(const AppDatabase& database);

Q_SIGNALS:
    /// A write failed in this library (emitted in the thread of the failing write).
    void writeFailed(const QUuid& libraryID);
    /// A write succeeded in a library where other clips failed (emitted in the
    /// thread of the write).
    void wroteIn(const QUuid& libraryID);
    /// A clip whose write had failed was written (emitted in the thread of the
    /// write, or in that of toWriteAgain()).
    void clipWritten(const QUuid& assetID);

private:
    /// Takes the clip out; whether its write had failed.
    bool take(const QUuid& assetID);

    struct Failed {
        QUuid libraryID;
        quint64 failure = 0; // failures() when it was remembered
    };

    mutable QMutex m_mutex;
    QHash<QUuid, Failed> m_pending;
    QSet<QUuid> m_failedForGood; // not written again
    quint64 m_failures = 0;
};

} // namespace vt

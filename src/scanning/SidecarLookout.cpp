/*
 * Checks listed sidecars on a second thread while the walk goes on. The walk gathers paths in
 * m_batch without locking and passes full batches through m_handed under the mutex; the thread
 * first loads the catalogue's records, then marks a clip current or puts its path in m_paths.
 * finish() hands over the last batch and joins the thread before it reads m_clips, m_paths and
 * m_failure, so these need no lock. listed() must not be called after finish(), which can run only
 * once.
 */
#include "scanning/SidecarLookout.h"

#include "scanning/KnownClips.h"
#include "scanning/ReadingOnce.h"

#include "sidecars/SidecarRecord.h"

#include "platform/db/Record.h"

#include <QHash>

#include <cstring>

namespace vt {

namespace {

// Listed paths go to the thread in batches of this many.
constexpr int kBatchSize = 256;

} // namespace

// m_clips has one slot per known clip at the same index as in `known`. `core` and `known` are kept
// by reference and must outlive the thread.
LibraryScanner::SidecarLookout::SidecarLookout(Core& core, const KnownClips& known, const QUuid& libraryID, QByteArray root)
    : m_core(core)
    , m_known(known)
    , m_libraryID(libraryID)
    , m_root(std::move(root))
    , m_clips(size_t(known.size()))
    , m_sidecarPath(m_root)
    , m_thread([this] { run(); })
{
}

LibraryScanner::SidecarLookout::~SidecarLookout()
{
    // finish() has joined the thread already, even when it then threw; a second join would throw.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Makes the thread leave even with batches waiting, though it finishes those it has
        // already taken.
        m_stopped = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LibraryScanner::SidecarLookout::listed(QByteArrayView relativeClipPath)
{
    // A path cannot contain a zero byte, so one can separate the paths.
    m_batch.append(relativeClipPath).append('\0');
    if (++m_batchCount == kBatchSize)
        handOver();
}

void LibraryScanner::SidecarLookout::handOver()
{
    // With 600 listed paths, listed() hands over two batches of 256 and finish() the last 88; with
    // 512 or none, finish() finds nothing left.
    if (m_batchCount == 0)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_handed.push_back(std::move(m_batch));
    }
    m_wake.notify_one();
    m_batch = QByteArray();
    m_batchCount = 0;
}

LibraryScanner::SidecarsToLookAt LibraryScanner::SidecarLookout::finish(const std::function<bool(qsizetype knownClip)>& foundUnchanged)
{
    handOver();
    {
        const std::lock_guard lock(m_mutex);
        // Set only after the last batch is handed over: the thread leaves once it sees this flag
        // and an empty list.
        m_walkEnded = true;
    }
    m_wake.notify_one();
    m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);

    SidecarsToLookAt toLookAt;
    toLookAt.paths = std::move(m_paths);
    for (qsizetype i = 0; i < m_known.size(); ++i) {
        const ClipSidecar& sidecar = m_clips[size_t(i)];
        if (sidecar.current && foundUnchanged(i))
            continue;
        // A clip that moved, changed or went: whatever lies at its old path
        // now is looked at, and the clip wherever it is.
        if (sidecar.current)
            toLookAt.paths.insert(QString::fromUtf8(m_known.path(i)));
        // Includes clips whose sidecar was never listed, so a vanished one is noticed. With
        // neither record nor work, a listed sidecar is already in m_paths.
        if (sidecar.recorded || sidecar.holdsWork)
            toLookAt.clips.append(m_known[i].id);
    }
    return toLookAt;
}

void LibraryScanner::SidecarLookout::run()
{
    // An exception leaving a thread's function would end the program, so it is kept for finish()
    // to rethrow.
    try {
        readRecords();
        for (;;) {
            std::vector<QByteArray> batches;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopped || m_walkEnded || !m_handed.empty(); });
                if (m_stopped || (m_walkEnded && m_handed.empty()))
                    return;
                // Taking the whole list at once keeps the file looks outside the lock, so the walk
                // can hand over meanwhile.
                batches.swap(m_handed);
            }
            for (const QByteArray& batch : batches) {
                for (const char* path = batch.constData(); path < batch.constEnd();) {
                    const QByteArrayView relativeClipPath(path, qsizetype(std::strlen(path)));
                    look(relativeClipPath);
                    path += relativeClipPath.size() + 1;
                }
            }
        }
    } catch (...) {
        m_failure = std::current_exception();
    }
}

void LibraryScanner::SidecarLookout::readRecords()
{
    QHash<QUuid, qsizetype> byId;
    byId.reserve(m_known.size());
    for (qsizetype i = 0; i < m_known.size(); ++i)
        byId.insert(m_known[i].id, i);
    m_core.database.pool->readSync([&](db::Connection& db) {
        const ReadingOnce once(db);
        // The times of last work are compared as stored: the catalogue writes
        // both the same way, and a value that differs only in its form costs one
        // more look in the sidecar pass, which decodes them.
        db.forEachStatementRow(
            QStringLiteral("SELECT asset.id, asset.worked_at IS NOT NULL, s.asset_id IS NOT NULL, s.file_size, s.file_modified_ns, "
                           "s.file_changed_ns, s.file_inode, s.worked_at IS asset.worked_at, s.recorded_ns "
                           "FROM asset LEFT JOIN asset_sidecar AS s ON s.asset_id = asset.id "
                           "WHERE asset.library_id = ? AND asset.deleted_at IS NULL"),
            db::args(m_libraryID), [&](const db::Connection::StatementRow& row) {
                const std::optional<QUuid> id = row.uuid(0);
                const auto known = id ? byId.constFind(*id) : byId.cend();
                if (known == byId.cend())
                    return; // catalogued since the walk began: not the walk's
                ClipSidecar& sidecar = m_clips[size_t(*known)];
                sidecar.holdsWork = row.integer(1) != 0;
                sidecar.recorded = row.integer(2) != 0;
                sidecar.recordedStamp = SidecarStore::FileStamp{row.integer(3), row.integer(4), row.integer(5), row.integer(6)};
                // A record that needs its bytes compared once more is no proof.
                SidecarRecord record;
                record.fileModifiedNs = row.integer(4);
                record.fileChangedNs = row.integer(5);
                record.recordedNs = row.integer(8);
                // SQL's IS treats two nulls as equal, so this can be true for a clip without work
                // or even without a record; look() therefore tests `recorded` too.
                sidecar.recordHoldsLastWork = row.integer(7) != 0 && !SidecarRecords::needsByteCheck(record);
            });
        return 0;
    });
}

void LibraryScanner::SidecarLookout::look(QByteArrayView relativeClipPath)
{
    // Negative for a path the catalogue did not know; such a sidecar goes to m_paths, as does one
    // whose stamp differs or cannot be taken.
    const qsizetype clip = m_known.atPath(relativeClipPath);
    if (clip >= 0) {
        ClipSidecar& sidecar = m_clips[size_t(clip)];
        if (sidecar.recorded && sidecar.recordHoldsLastWork) {
            // Only looked at, never through a link (lstat).
            m_sidecarPath.resize(m_root.size());
            SidecarStore::appendSidecarPath(m_sidecarPath, relativeClipPath);
            const std::optional<SidecarStore::FileStamp> stamp = SidecarStore::stampOf(m_sidecarPath);
            if (stamp && *stamp == sidecar.recordedStamp) {
                sidecar.current = true;
                return;
            }
        }
    }
    m_paths.insert(QString::fromUtf8(relativeClipPath));
}

} // namespace vt

// Reconciliation: each found file against the library's known clips.
#include "scanning/LibraryScanner.h"
#include "scanning/ScanThreads.h"
#include "scanning/FoundFileList.h"

#include "catalogue/RecordMappings.h"
#include "platform/DateFormats.h"
#include "platform/Logging.h"
#include "platform/StoredText.h"
#include "platform/db/DatabaseError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace vt {

namespace {

// What the reconciliation keeps of each known clip: enough to match files by
// path, size and date. The full row is read only for the clips it writes, and
// the fingerprints only when some file must be read, so an unchanged rescan of
// a large library holds little per clip.
struct KnownClip {
    QUuid id;
    qsizetype pathOffset = 0; // into KnownClips::paths
    qint32 pathLength = 0;
    AssetAvailability availability = AssetAvailability::online;
    bool hasModified = false;
    qint64 fileSize = 0;
    qint64 modified = 0; // milliseconds since 1970, UTC
};

} // namespace

// The library's known clips, their relative paths in one UTF-8 buffer, with a
// table from path to clip. Built once; never changed afterwards.
class LibraryScanner::KnownClips {
public:
    std::vector<KnownClip> clips;
    QByteArray paths;

    qsizetype size() const { return qsizetype(clips.size()); }
    const KnownClip& operator[](qsizetype index) const { return clips[size_t(index)]; }
    QByteArrayView path(qsizetype index) const
    {
        const KnownClip& clip = clips[size_t(index)];
        return QByteArrayView(paths.constData() + clip.pathOffset, clip.pathLength);
    }

    // The path table: open addressing over clip indexes (plus one; 0 is empty).
    // When two clips carry the same path, the first one stays.
    void index()
    {
        size_t capacity = 16;
        while (capacity < clips.size() * 2)
            capacity *= 2;
        m_slots.assign(capacity, 0);
        for (qsizetype i = 0; i < size(); ++i) {
            size_t slot = find(path(i));
            if (m_slots[slot] == 0)
                m_slots[slot] = quint32(i + 1);
        }
    }
    /// Whether files[file] must be read: a file at a known path that looks
    /// unchanged never is; every other file is (for a change in place, a move or a new clip).
    bool needsRead(const FoundFileList& files, qsizetype file) const;
    /// The clip at `relativePath`, or -1.
    qsizetype atPath(QByteArrayView relativePath) const
    {
        const quint32 found = m_slots[find(relativePath)];
        return found == 0 ? -1 : qsizetype(found) - 1;
    }

private:
    size_t find(QByteArrayView relativePath) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = qHash(relativePath) & mask;; slot = (slot + 1) & mask) {
            const quint32 taken = m_slots[slot];
            if (taken == 0 || path(qsizetype(taken) - 1) == relativePath)
                return slot;
        }
    }

    std::vector<quint32> m_slots;
};

namespace {

// The library's clips that are not soft-deleted.
QString liveClips()
{
    return QStringLiteral("library_id = ? AND deleted_at IS NULL");
}

// A stored date, read without building a row: the catalogue's date text, or
// seconds since 1970 for rows written by hand.
std::optional<qint64> storedMsecs(const db::Connection::StatementRow& row, int column)
{
    using Kind = db::Connection::StatementRow::Kind;
    const Kind type = row.kind(column);
    std::optional<QDateTime> date;
    if (type == Kind::text) {
        const QByteArrayView text = row.text(column);
        char16_t wide[32];
        if (text.size() <= qsizetype(std::size(wide))) {
            for (qsizetype i = 0; i < text.size(); ++i)
                wide[i] = static_cast<unsigned char>(text[i]);
            date = parseDatabaseDate(QStringView(wide, text.size()));
        }
    } else if (type == Kind::integer) {
        date = dateFromEpochSeconds(double(row.integer(column)));
    } else if (type == Kind::real) {
        date = dateFromEpochSeconds(row.real(column));
    } else if (type == Kind::null) {
        return std::nullopt;
    }
    if (!date)
        throw db::DecodingError(QStringLiteral("could not decode file_mtime: the stored value has the wrong form"));
    return date->toMSecsSinceEpoch();
}

AssetAvailability storedAvailability(QByteArrayView text)
{
    for (const auto& [value, name] : StoredText<AssetAvailability>::cases)
        if (text == QByteArrayView(name))
            return value;
    throw db::DecodingError(QStringLiteral("could not decode availability: the stored value has the wrong form"));
}

// Holds a connection's pages to a small cache, unmapped, while every row of a large
// library's clips passes through it once: the pages of a read that is not repeated
// would otherwise stay in this process's memory (the kernel caches the file anyway).
// The connection's settings come back afterwards.
class ReadingOnce {
public:
    explicit ReadingOnce(db::Connection& db)
        : m_db(db)
        , m_cacheSize(db.fetchValue<qint64>(QStringLiteral("PRAGMA cache_size")).value_or(-2000))
        , m_mmapSize(db.fetchValue<qint64>(QStringLiteral("PRAGMA mmap_size")).value_or(0))
    {
        m_db.execute(QStringLiteral("PRAGMA cache_size = -1024"));
        m_db.execute(QStringLiteral("PRAGMA mmap_size = 0"));
    }
    ~ReadingOnce()
    {
        try {
            m_db.execute(QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
            m_db.execute(QStringLiteral("PRAGMA mmap_size = %1").arg(m_mmapSize));
        } catch (const std::exception& error) {
            qCWarning(log::scanner, "Could not restore the reading connection: %s", error.what());
        }
    }
    ReadingOnce(const ReadingOnce&) = delete;
    ReadingOnce& operator=(const ReadingOnce&) = delete;

private:
    db::Connection& m_db;
    qint64 m_cacheSize;
    qint64 m_mmapSize;
};

// Sizes equal and dates less than one second apart: the file is taken as
// unchanged without reading it. A file without a date borrows the clip's.
bool looksUnchanged(const KnownClip& known, const FoundFileList& files, qsizetype file)
{
    if (known.fileSize != files.fileSize(file) || !known.hasModified)
        return false;
    const qint64 fileDate = files.modifiedMsecs(file).value_or(known.modified);
    return qAbs(fileDate - known.modified) < 1000;
}

// Whether nothing is left at `path`; an entry of any kind, or one that cannot
// be looked at, counts as still there.
bool isGone(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

// Fingerprints the files that need one on several threads at once, ahead of
// the reconciliation that takes the results one file at a time, in walk order:
// hashing is most of a first scan's work, and one thread leaves the other cores
// idle. Files are handed in as the walk finds them, so reading starts with the
// walk instead of after it. A worker runs while files wait and ends when none
// do, so an idle pipeline holds none of the threads that all scanners share.
// Workers start no new file once a stop is requested; the reconciliation reads
// the one file it is at itself if a worker skipped it.
class LibraryScanner::FingerprintPipeline {
public:
    /// Where one file's fingerprint stands.
    enum class State : unsigned char {
        none,
        pending,
        read,   ///< a worker read the file (or failed to): its Read says what came of it
        skipped ///< a stop came before a worker reached it
    };

    /// One file's fingerprint, or why it could not be read.
    struct Read {
        std::optional<QString> fingerprint;
        QString error;
        /// The size and date of the file read, when the walk left them to the read.
        std::optional<ClipFingerprint::Reader::Opened> opened;
        /// A file whose size and date the walk left to the read, and which cannot
        /// even be looked at: as the walk passes over an entry it cannot look at.
        bool passedOver = false;
    };

    FingerprintPipeline(const Core& core, const StopFlags& stop)
        : m_core(core)
        , m_stop(stop)
        // The fingerprint threads are shared by all scanners.
        , m_threads(core.threads.fingerprints())
    {
    }

    // Nothing may outlive the slots the workers use: the ones still running
    // finish their file and stop.
    ~FingerprintPipeline()
    {
        std::unique_lock lock(m_mutex);
        m_abandoned = true;
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

    FingerprintPipeline(const FingerprintPipeline&) = delete;
    FingerprintPipeline& operator=(const FingerprintPipeline&) = delete;

    /// Queues files[index], at `nativePath`; with `measure`, its size and date come from the read.
    void add(qsizetype index, QByteArrayView nativePath, bool measure)
    {
        bool startWorker = false;
        {
            std::lock_guard lock(m_mutex);
            if (size_t(index) >= m_slots.size())
                m_slots.resize(size_t(index) + 1);
            Slot& slot = m_slots[size_t(index)];
            slot.state = State::pending;
            slot.measure = measure;
            m_jobs.push_back(Job{index, m_paths.size(), nativePath.size()});
            m_paths.append(nativePath);
            m_queuedAny = true;
            if (m_running < m_threads.maxThreadCount() && qsizetype(m_jobs.size()) > qsizetype(m_running) - m_reading) {
                ++m_running;
                startWorker = true;
            }
        }
        if (startWorker)
            m_threads.start([this] { work(); });
    }

    /// Whether any file was queued.
    bool queuedAny() const
    {
        std::lock_guard lock(m_mutex);
        return m_queuedAny;
    }

    /// Waits for the fingerprint of files[index] (which must have been
    /// queued); without one when the file could not be read.
    Read take(qsizetype index, const FoundFileList& files)
    {
        State state;
        bool measure;
        Read read;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_slots[size_t(index)].state != State::pending; });
            Slot& slot = m_slots[size_t(index)];
            state = slot.state;
            measure = slot.measure;
            read = std::move(slot.read);
        }
        if (state == State::skipped) {
            // A stop came before a worker reached the file; the file being
            // reconciled when the stop came is still read and counted.
            if (!m_ownReader)
                m_ownReader = std::make_unique<ClipFingerprint::Reader>();
            return this->read(QFile::encodeName(files.url(index)), measure, *m_ownReader);
        }
        return read;
    }

private:
    struct Slot {
        State state = State::none;
        bool measure = false;
        Read read;
    };
    struct Job {
        qsizetype index = 0;
        qsizetype pathOffset = 0; // into m_paths
        qsizetype pathLength = 0;
    };

    Read read(const QByteArray& path, bool measure, ClipFingerprint::Reader& reader) const
    {
        Read read;
        ClipFingerprint::Reader::Opened opened;
        try {
            read.fingerprint = m_core.fingerprint(path, reader, measure ? &opened : nullptr);
            if (measure)
                read.opened = opened;
            return read;
        } catch (const std::exception& error) {
            read.error = describe(error);
        } catch (...) {
            read.error = QStringLiteral("unknown error");
        }
        struct stat info {};
        read.passedOver = measure && ::lstat(path.constData(), &info) != 0;
        return read;
    }

    void work()
    {
        // One buffer for every file this worker reads, kept for the next worker.
        // Made before the first file is taken: between a worker's look at the
        // stop request and the start of its read there is nothing that can take
        // long, so a cancel finds every read it does not stop already running.
        std::unique_ptr<ClipFingerprint::Reader> reader;
        QByteArray path;
        std::unique_lock lock(m_mutex);
        if (!m_readers.empty()) {
            reader = std::move(m_readers.back());
            m_readers.pop_back();
        }
        if (!reader) {
            lock.unlock();
            reader = std::make_unique<ClipFingerprint::Reader>();
            lock.lock();
        }
        while (!m_jobs.empty() && !m_abandoned) {
            const Job job = m_jobs.front();
            m_jobs.pop_front();
            path.resize(0);
            path.append(m_paths.constData() + job.pathOffset, job.pathLength);
            if (m_jobs.empty())
                m_paths.resize(0); // every queued path has been taken: the buffer starts over
            const bool measure = m_slots[size_t(job.index)].measure;
            ++m_reading;
            lock.unlock();

            State state = State::skipped;
            Read read;
            if (!m_stop.requested()) {
                read = this->read(path, measure, *reader);
                state = State::read;
            }

            lock.lock();
            --m_reading;
            Slot& slot = m_slots[size_t(job.index)];
            slot.read = std::move(read);
            slot.state = state;
            m_changed.notify_all();
        }
        m_readers.push_back(std::move(reader));
        --m_running;
        m_changed.notify_all();
    }

    const Core& m_core;
    const StopFlags m_stop;
    QThreadPool& m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;                                       // one per file, up to the last queued
    std::deque<Job> m_jobs;                                          // waiting for a worker, in walk order
    QByteArray m_paths;                                              // the waiting files' paths, one after another
    std::vector<std::unique_ptr<ClipFingerprint::Reader>> m_readers; // of workers that ended
    std::unique_ptr<ClipFingerprint::Reader> m_ownReader;            // the reconciliation's own
    int m_running = 0;                                               // workers started and not ended
    int m_reading = 0;                                               // of them, reading a file now
    bool m_queuedAny = false;
    bool m_abandoned = false;
};

bool LibraryScanner::KnownClips::needsRead(const FoundFileList& files, qsizetype file) const
{
    const qsizetype known = atPath(files.relativePathBytes(file));
    return known < 0 || !looksUnchanged((*this)[known], files, file);
}

LibraryScanner::KnownClips LibraryScanner::readKnownClips(Core& core, const QUuid& libraryID)
{
    // One pass over the library's rows, each kept as a few numbers and its path's bytes.
    KnownClips known = core.database.pool->readSync([&](db::Connection& db) {
        const ReadingOnce once(db);
        KnownClips read;
        db.forEachStatementRow(
            QStringLiteral("SELECT id, relative_path, file_size, file_mtime, availability FROM asset WHERE ") + liveClips(),
            db::args(libraryID), [&](const db::Connection::StatementRow& row) {
                const std::optional<QUuid> id = row.uuid(0);
                if (!id)
                    throw db::DecodingError(QStringLiteral("could not decode id: the stored value has the wrong form"));
                const QByteArrayView path = row.text(1);
                const std::optional<qint64> modified = storedMsecs(row, 3);
                KnownClip clip;
                clip.id = *id;
                clip.pathOffset = read.paths.size();
                clip.pathLength = qint32(path.size());
                clip.fileSize = row.integer(2);
                clip.hasModified = modified.has_value();
                clip.modified = modified.value_or(0);
                clip.availability = storedAvailability(row.text(4));
                read.paths.append(path);
                read.clips.push_back(clip);
            });
        return read;
    });
    known.index();
    return known;
}

LibraryScanner::Reconciliation LibraryScanner::reconcileFiles(Core& core, FoundFileList& files, const QUuid& libraryID,
                                                              const ProgressCallback& progress, const StopFlags& stop,
                                                              const std::function<bool()>& rootReachable)
{
    const KnownClips known = readKnownClips(core, libraryID);
    // Which files need reading depends only on the catalogue as it was.
    FingerprintPipeline pipeline(core, stop);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (known.needsRead(files, i))
            pipeline.add(i, QFile::encodeName(files.url(i)), false);
    }
    return reconcileWith(core, files, known, pipeline, libraryID, progress, stop, rootReachable, {});
}

LibraryScanner::Reconciliation LibraryScanner::walkAndReconcile(Core& core, const QString& root, const QUuid& libraryID,
                                                                const ProgressCallback& progress, const StopFlags& stop,
                                                                const std::function<bool()>& rootReachable,
                                                                QSet<QString>* sidecarPaths, qint64* undecodableNames)
{
    // The catalogue as it was decides which files are read, so it is read first,
    // and each file that must be read is queued as soon as the walk meets it.
    const KnownClips known = readKnownClips(core, libraryID);
    FingerprintPipeline pipeline(core, stop);
    QByteArray path = QFile::encodeName(QDir::cleanPath(root));
    if (!path.endsWith('/'))
        path.append('/');
    const qsizetype base = path.size();
    WalkHooks hooks;
    // Only a file at a known path may be left unread, which its size and date decide;
    // any other file is read, and the read tells its size and date.
    hooks.needsStat = [&known](QByteArrayView relativePath) { return known.atPath(relativePath) >= 0; };
    hooks.found = [&](const FoundFileList& files, qsizetype index, bool measured) {
        if (measured && !known.needsRead(files, index))
            return;
        path.resize(base);
        path.append(files.relativePathBytes(index));
        pipeline.add(index, path, !measured);
    };
    QStringList unentered;
    FoundFileList files = walk(root, libraryID, progress, stop, &unentered, sidecarPaths, undecodableNames, &hooks);
    return reconcileWith(core, files, known, pipeline, libraryID, progress, stop, rootReachable, unentered);
}

LibraryScanner::Reconciliation LibraryScanner::reconcileWith(Core& core, FoundFileList& files, const KnownClips& known,
                                                             FingerprintPipeline& pipeline, const QUuid& libraryID,
                                                             const ProgressCallback& progress, const StopFlags& stop,
                                                             const std::function<bool()>& rootReachable,
                                                             const QStringList& unenteredFolders)
{
    // The catalogue's row of a known clip, for the clips this scan writes.
    auto fullRow = [&](qsizetype index) {
        const QUuid id = known[index].id;
        const std::optional<Asset> asset = core.database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
        if (!asset)
            throw FileError(QStringLiteral("The clip %1 left the catalogue during the scan.").arg(id.toString()));
        return *asset;
    };

    // Both tables stay as built: clips created in this scan never enter them,
    // and a moved clip's old path stays in the path table.
    std::vector<bool> seen(size_t(known.size()), false);

    // Only a file that is read can be a moved clip: an unchanged rescan
    // builds no fingerprint map.
    QHash<QString, QList<qsizetype>> byFingerprint;
    if (pipeline.queuedAny()) {
        const QHash<QUuid, QString> fingerprints = core.database.pool->readSync([&](db::Connection& db) {
            QHash<QUuid, QString> found;
            found.reserve(known.size());
            db.forEachRow(QStringLiteral("SELECT id, fingerprint FROM asset WHERE ") + liveClips(), db::args(libraryID),
                          [&](const db::Row& row) { found.insert(row.at<QUuid>(0), row.at<QString>(1)); });
            return found;
        });
        byFingerprint.reserve(known.size());
        for (qsizetype i = 0; i < known.size(); ++i)
            byFingerprint[fingerprints.value(known[i].id)].append(i);
    }

    const qint64 batchSize = core.options.writeBatchSize;
    QList<Asset> inserts;
    QList<Asset> updates;
    QList<QUuid> staleMedia; // clips whose content changed in place: their media facts go
    inserts.reserve(batchSize);
    updates.reserve(batchSize);

    Reconciliation result;
    ScanSummary& summary = result.summary;

    // clear() keeps the lists' storage for the next batch.
    auto flush = [&](const QList<QUuid>& missing) {
        writeChanges(core, inserts, updates, missing, staleMedia);
        inserts.clear();
        updates.clear();
        staleMedia.clear();
    };

    // A read that failed is judged before anything is taken as gone: a root
    // that went away (a drive pulled, a folder moved mid-scan) fails every read,
    // and its clips are not missing. Otherwise the file itself may be gone (its
    // clip goes missing), or there but unreadable (its clip keeps its state).
    bool rootLost = false;
    enum class Failure {
        rootLost,
        fileGone,
        fileUnreadable,
    };
    auto judgeFailure = [&](qsizetype file, const QString& error) {
        ++summary.unreadable;
        if (!rootReachable()) {
            rootLost = true;
            return Failure::rootLost;
        }
        if (isGone(files.url(file)))
            return Failure::fileGone;
        qCWarning(log::scanner, "Could not read %s, left as it was: %s", qUtf8Printable(files.relativePath(file)), qUtf8Printable(error));
        return Failure::fileUnreadable;
    };

    // A file at a path the catalogue does not know (or whose clip a moved copy
    // already claimed): the first unclaimed clip with its fingerprint has
    // moved here; without one, it is a new clip.
    auto placeByContent = [&](qsizetype file, FingerprintPipeline::Read read) {
        if (read.passedOver) {
            // Not counted, as the walk counts no entry it cannot look at; unless the
            // root went away, which is why every read fails.
            if (!rootReachable())
                rootLost = true;
            return;
        }
        if (!read.fingerprint) {
            judgeFailure(file, read.error);
            return;
        }
        const QString fingerprint = std::move(*read.fingerprint);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (const auto candidates = byFingerprint.constFind(fingerprint); candidates != byFingerprint.cend()) {
            for (const qsizetype index : *candidates) {
                if (seen[size_t(index)])
                    continue;
                Asset moved = fullRow(index);
                const QString relativePath = files.relativePath(file);
                const QString url = files.url(file);
                qCDebug(log::scanner, "Relocated %s \u2192 %s", qUtf8Printable(moved.filename), qUtf8Printable(relativePath));
                // The work beside the clip follows it; done before the row is
                // written, so a scan stopped in between finds it in place.
                if (url.endsWith(relativePath))
                    carrySidecar(url.chopped(relativePath.size()), moved.relativePath, url, fingerprint);
                moved.relativePath = relativePath;
                moved.filename = files.filename(file);
                moved.fileSize = files.fileSize(file);
                moved.fileModifiedAt = files.modifiedAt(file);
                moved.availability = AssetAvailability::online;
                moved.updatedAt = now;
                updates.append(std::move(moved));
                seen[size_t(index)] = true;
                ++summary.relocated;
                return;
            }
        }
        Asset added;
        added.id = QUuid::createUuid();
        added.libraryID = libraryID;
        added.mediaKind = MediaKind::video;
        added.relativePath = files.relativePath(file);
        added.filename = files.filename(file);
        added.fingerprint = fingerprint;
        added.fileSize = files.fileSize(file);
        added.fileModifiedAt = files.modifiedAt(file);
        added.availability = AssetAvailability::online;
        added.addedAt = now;
        added.firstSeenAt = added.fileModifiedAt.value_or(now);
        added.createdAt = now;
        added.updatedAt = now;
        added.syncState = SyncState::local;
        result.addedIDs.insert(added.id);
        inserts.append(std::move(added));
        ++summary.added;
    };

    auto fingerprintOf = [&](qsizetype index) {
        FingerprintPipeline::Read read = pipeline.take(index, files);
        if (read.opened)
            files.setMeasured(index, read.opened->size, read.opened->modifiedMsecs);
        return read;
    };

    const qint64 total = files.size();
    for (qsizetype i = 0; i < files.size() && !rootLost; ++i) {
        if (stop.requested()) {
            flush({});
            throw ScanCancelled();
        }
        if (i % 64 == 0 || total <= 256) {
            if (progress)
                progress(ScanProgress{libraryID, ScanProgress::Reconciling{i, total}});
        }
        if (inserts.size() + updates.size() >= batchSize)
            flush({});

        const qsizetype index = known.atPath(files.relativePathBytes(i));
        if (index < 0) {
            placeByContent(i, fingerprintOf(i));
            continue;
        }
        const KnownClip& clip = known[index];
        if (seen[size_t(index)]) {
            // A moved copy met earlier already claimed this clip and queued its
            // row; a second row for it would undo the move.
            if (looksUnchanged(clip, files, i))
                ++summary.unchanged;
            else
                placeByContent(i, fingerprintOf(i));
            continue;
        }
        if (looksUnchanged(clip, files, i)) {
            seen[size_t(index)] = true;
            ++summary.unchanged;
            if (clip.availability != AssetAvailability::online) {
                Asset back = fullRow(index);
                back.availability = AssetAvailability::online;
                back.updatedAt = QDateTime::currentDateTimeUtc();
                updates.append(std::move(back));
            }
            continue;
        }
        const FingerprintPipeline::Read read = fingerprintOf(i);
        if (!read.fingerprint) {
            // A file that is gone leaves its clip unclaimed (marked missing below).
            if (judgeFailure(i, read.error) == Failure::fileUnreadable)
                seen[size_t(index)] = true;
            continue;
        }
        const QString& fingerprint = *read.fingerprint;
        Asset changed = fullRow(index);
        if (fingerprint != changed.fingerprint)
            staleMedia.append(changed.id);
        changed.fingerprint = fingerprint;
        changed.fileSize = files.fileSize(i);
        changed.fileModifiedAt = files.modifiedAt(i);
        changed.availability = AssetAvailability::online;
        changed.updatedAt = QDateTime::currentDateTimeUtc();
        updates.append(std::move(changed));
        seen[size_t(index)] = true;
        ++summary.updated;
    }

    // A clip below a folder the walk could not enter was not looked for: it keeps its state.
    QList<QByteArray> unentered;
    for (const QString& folder : unenteredFolders)
        unentered.append(folder.toUtf8());
    auto notLookedFor = [&](QByteArrayView relativePath) {
        return std::any_of(unentered.cbegin(), unentered.cend(), [&](const QByteArray& folder) {
            return relativePath.size() > folder.size() && relativePath.startsWith(folder) && relativePath.at(folder.size()) == '/';
        });
    };
    QList<QUuid> missing;
    for (qsizetype i = 0; !rootLost && i < known.size(); ++i) {
        if (!seen[size_t(i)] && known[i].availability != AssetAvailability::missing && !notLookedFor(known.path(i)))
            missing.append(known[i].id);
    }
    // The walk's listing may be older than the root's disappearance: a clip is
    // only taken as gone while the root is still there.
    if (!missing.isEmpty() && !rootReachable())
        rootLost = true;
    if (rootLost) {
        // What is still pending was seen in a folder that is gone now: nothing
        // more is written, and the next scan starts over from the catalogue.
        qCWarning(log::scanner, "Root became unreachable during the scan; no clip was marked missing");
        result.summary = ScanSummary{};
        result.addedIDs.clear();
        result.rootReached = false;
        return result;
    }
    summary.markedMissing = missing.size();
    flush(missing);

    qCInfo(log::scanner, "Scan complete: %lld added, %lld relocated, %lld updated, %lld missing, %lld unchanged",
           static_cast<long long>(summary.added), static_cast<long long>(summary.relocated),
           static_cast<long long>(summary.updated), static_cast<long long>(summary.markedMissing),
           static_cast<long long>(summary.unchanged));
    return result;
}

} // namespace vt

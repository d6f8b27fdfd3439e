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
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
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

    /// Files queued beyond the workers free to take them before another worker starts.
    /// The reads are faster than the walk: a worker started for every file empties the
    /// queue and ends, and the walk paid for a thread's start and wake-up per file.
    static constexpr qsizetype filesPerWorkerStart = 8;

    /// Queues files[index], at `nativePath`; with `measure`, its size and date come from the read.
    /// The read may wait until a few more files are queued, or until take() asks for it.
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
            startWorker = wantsWorker(filesPerWorkerStart);
        }
        if (startWorker)
            m_threads.start([this] { work(); });
    }

    /// Whether files[index] can be taken without waiting: it was never queued,
    /// or its read has ended (or will not start).
    bool ready(qsizetype index) const
    {
        std::lock_guard lock(m_mutex);
        return size_t(index) >= m_slots.size() || m_slots[size_t(index)].state != State::pending;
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
            // The file may be queued with no worker to take it yet: one starts for
            // each queued file no worker is free to take, as many as may run.
            int starting = 0;
            while (m_slots[size_t(index)].state == State::pending && wantsWorker(1))
                ++starting;
            if (starting > 0) {
                lock.unlock();
                for (int i = 0; i < starting; ++i)
                    m_threads.start([this] { work(); });
                lock.lock();
            }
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

    // Whether another worker should start, when `backlog` queued files are not
    // matched by a started worker free to take one; counts it as running. Under m_mutex.
    bool wantsWorker(qsizetype backlog)
    {
        if (m_running >= m_threads.maxThreadCount() || qsizetype(m_jobs.size()) - (m_running - m_reading) < backlog)
            return false;
        ++m_running;
        return true;
    }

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

// Writes the reconciliation's batches in the order they come, on a thread of its
// own, so that the walk, the reads and the matching go on while the catalogue
// takes the rows: on a large first scan the writes cost as much as the reads.
// The thread starts with the first batch (an unchanged rescan writes none) and
// is the writer's alone: a write never waits for a pool thread that a waiting
// scan holds. A batch that fails ends the writing: the later ones are dropped,
// and the failure reaches the reconciliation when it next hands over or waits.
class LibraryScanner::BatchWriter {
public:
    struct Batch {
        QList<Asset> inserts;
        QList<Asset> updates;
        QList<QUuid> missing;
        QList<QUuid> staleMedia;
    };

    explicit BatchWriter(Core& core)
        : m_core(core)
    {
    }

    // Every batch handed over is written (or dropped after a failure) before this
    // returns, whatever way the reconciliation ends.
    ~BatchWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    /// Queues `batch`; waits while a few batches wait already, so the rows in
    /// memory stay bounded. Throws the failure of an earlier batch. Returns empty
    /// lists for the next batch: those of a batch already written where there is
    /// one, emptied here, so that its rows are freed by the thread that made them.
    Batch write(Batch batch)
    {
        Batch next;
        {
            std::lock_guard lock(m_mutex);
            if (!m_written.empty()) {
                next = std::move(m_written.front());
                m_written.pop_front();
            }
        }
        next.inserts.clear();
        next.updates.clear();
        next.missing.clear();
        next.staleMedia.clear();

        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_failure || m_waiting.size() < kMaximumWaiting; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_waiting.push_back(std::move(batch));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_changed.notify_all();
        return next;
    }

    /// Waits until every batch handed over is in the catalogue; throws the first failure.
    void waitUntilWritten()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_failure || (m_waiting.empty() && !m_writing); });
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    static constexpr size_t kMaximumWaiting = 8;

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_failure) {
            m_changed.wait(lock, [this] { return m_closing || !m_waiting.empty(); });
            if (m_waiting.empty())
                break; // closing, and nothing left
            Batch batch = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_writing = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                writeChanges(m_core, batch.inserts, batch.updates, batch.missing, batch.staleMedia);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_writing = false;
            if (failure) {
                m_failure = failure;
                m_waiting.clear();
            } else {
                m_written.push_back(std::move(batch));
            }
            m_changed.notify_all();
        }
    }

    Core& m_core;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_waiting;
    std::deque<Batch> m_written; // back to the reconciliation, for their lists
    std::exception_ptr m_failure;
    bool m_writing = false;
    bool m_closing = false;
    std::thread m_thread;
};

// Matches the found files with the library's known clips, one file at a time in
// walk order, and hands the rows to write to the batch writer each time a batch
// is full. While the walk goes on, catchUp() takes the files whose reads have
// ended; finish() takes the rest, reports the progress and writes the last batch
// with the missing marks. Each file is judged against the clips as the files
// before it left them, so the result does not depend on how far the walk had got.
class LibraryScanner::Reconciler {
public:
    Reconciler(Core& core, const KnownClips& known, FingerprintPipeline& pipeline, const QUuid& libraryID, const StopFlags& stop,
               const std::function<bool()>& rootReachable)
        : m_core(core)
        , m_known(known)
        , m_pipeline(pipeline)
        , m_libraryID(libraryID)
        , m_stop(stop)
        , m_rootReachable(rootReachable)
        , m_writer(core)
        // Both tables stay as built: clips created in this scan never enter them,
        // and a moved clip's old path stays in the path table.
        , m_seen(size_t(known.size()), false)
    {
        m_batch.inserts.reserve(core.options.writeBatchSize);
        m_batch.updates.reserve(core.options.writeBatchSize);
    }

    /// Reconciles the files met so far whose reads have ended, up to the first
    /// one still being read. Reports no progress: the walk reports its own.
    void catchUp(FoundFileList& files)
    {
        while (m_next < files.size() && !m_rootLost && m_pipeline.ready(m_next)) {
            stopWhenAsked();
            reconcileNext(files);
        }
    }

    /// Writes what is pending and stops the scan.
    [[noreturn]] void cancel()
    {
        flush({});
        m_writer.waitUntilWritten();
        throw ScanCancelled();
    }

    /// Reconciles the rest of the files, marks the clips no file claimed missing
    /// (but those below `unenteredFolders`) and writes the last batch.
    Reconciliation finish(FoundFileList& files, const ProgressCallback& progress, const QStringList& unenteredFolders)
    {
        // Progress before every 64th file, as if no file had been reconciled during the
        // walk; the rows of the batches handed over before a report are in the catalogue
        // when it comes.
        const qint64 total = files.size();
        for (qsizetype i = 0; i < files.size() && !m_rootLost; ++i) {
            stopWhenAsked();
            if ((i % 64 == 0 || total <= 256) && progress) {
                m_writer.waitUntilWritten();
                progress(ScanProgress{m_libraryID, ScanProgress::Reconciling{i, total}});
            }
            if (i == m_next)
                reconcileNext(files);
        }
        ScanSummary& summary = m_result.summary;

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
        for (qsizetype i = 0; !m_rootLost && i < m_known.size(); ++i) {
            if (!m_seen[size_t(i)] && m_known[i].availability != AssetAvailability::missing && !notLookedFor(m_known.path(i)))
                missing.append(m_known[i].id);
        }
        // The walk's listing may be older than the root's disappearance: a clip is
        // only taken as gone while the root is still there.
        if (!missing.isEmpty() && !m_rootReachable())
            m_rootLost = true;
        if (m_rootLost) {
            // What is still pending was seen in a folder that is gone now: nothing
            // more is written, and the next scan starts over from the catalogue.
            m_writer.waitUntilWritten();
            qCWarning(log::scanner, "Root became unreachable during the scan; no clip was marked missing");
            Reconciliation lost;
            lost.rootReached = false;
            return lost;
        }
        summary.markedMissing = missing.size();
        flush(missing);
        m_writer.waitUntilWritten();

        qCInfo(log::scanner, "Scan complete: %lld added, %lld relocated, %lld updated, %lld missing, %lld unchanged",
               static_cast<long long>(summary.added), static_cast<long long>(summary.relocated),
               static_cast<long long>(summary.updated), static_cast<long long>(summary.markedMissing),
               static_cast<long long>(summary.unchanged));
        return std::move(m_result);
    }

private:
    // A read that failed is judged before anything is taken as gone: a root
    // that went away (a drive pulled, a folder moved mid-scan) fails every read,
    // and its clips are not missing. Otherwise the file itself may be gone (its
    // clip goes missing), or there but unreadable (its clip keeps its state).
    enum class Failure {
        rootLost,
        fileGone,
        fileUnreadable,
    };

    void stopWhenAsked()
    {
        if (m_stop.requested())
            cancel();
    }

    void flush(const QList<QUuid>& missing)
    {
        if (m_batch.inserts.isEmpty() && m_batch.updates.isEmpty() && missing.isEmpty())
            return;
        m_batch.missing = missing;
        m_batch = m_writer.write(std::move(m_batch));
        m_batch.inserts.reserve(m_core.options.writeBatchSize);
        m_batch.updates.reserve(m_core.options.writeBatchSize);
    }

    // The catalogue's row of a known clip, for the clips this scan writes.
    Asset fullRow(qsizetype index)
    {
        const QUuid id = m_known[index].id;
        const std::optional<Asset> asset = m_core.database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
        if (!asset)
            throw FileError(QStringLiteral("The clip %1 left the catalogue during the scan.").arg(id.toString()));
        return *asset;
    }

    // The known clips by fingerprint, read when the first file is placed by its
    // content: an unchanged rescan builds no such map. The rows this scan wrote
    // before then are of clips it has claimed, which no file can claim again.
    const QHash<QString, QList<qsizetype>>& byFingerprint()
    {
        if (m_byFingerprint)
            return *m_byFingerprint;
        const QHash<QUuid, QString> fingerprints = m_core.database.pool->readSync([&](db::Connection& db) {
            QHash<QUuid, QString> found;
            found.reserve(m_known.size());
            db.forEachRow(QStringLiteral("SELECT id, fingerprint FROM asset WHERE ") + liveClips(), db::args(m_libraryID),
                          [&](const db::Row& row) { found.insert(row.at<QUuid>(0), row.at<QString>(1)); });
            return found;
        });
        QHash<QString, QList<qsizetype>>& map = m_byFingerprint.emplace();
        map.reserve(m_known.size());
        for (qsizetype i = 0; i < m_known.size(); ++i)
            map[fingerprints.value(m_known[i].id)].append(i);
        return map;
    }

    Failure judgeFailure(const FoundFileList& files, qsizetype file, const QString& error)
    {
        ++m_result.summary.unreadable;
        if (!m_rootReachable()) {
            m_rootLost = true;
            return Failure::rootLost;
        }
        if (isGone(files.url(file)))
            return Failure::fileGone;
        qCWarning(log::scanner, "Could not read %s, left as it was: %s", qUtf8Printable(files.relativePath(file)), qUtf8Printable(error));
        return Failure::fileUnreadable;
    }

    FingerprintPipeline::Read fingerprintOf(FoundFileList& files, qsizetype index)
    {
        FingerprintPipeline::Read read = m_pipeline.take(index, files);
        if (read.opened)
            files.setMeasured(index, read.opened->size, read.opened->modifiedMsecs);
        return read;
    }

    // A file at a path the catalogue does not know (or whose clip a moved copy
    // already claimed): the first unclaimed clip with its fingerprint has
    // moved here; without one, it is a new clip.
    void placeByContent(const FoundFileList& files, qsizetype file, FingerprintPipeline::Read read)
    {
        ScanSummary& summary = m_result.summary;
        if (read.passedOver) {
            // Not counted, as the walk counts no entry it cannot look at; unless the
            // root went away, which is why every read fails.
            if (!m_rootReachable())
                m_rootLost = true;
            return;
        }
        if (!read.fingerprint) {
            judgeFailure(files, file, read.error);
            return;
        }
        const QString fingerprint = std::move(*read.fingerprint);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QHash<QString, QList<qsizetype>>& clipsByFingerprint = byFingerprint();
        if (const auto candidates = clipsByFingerprint.constFind(fingerprint); candidates != clipsByFingerprint.cend()) {
            for (const qsizetype index : *candidates) {
                if (m_seen[size_t(index)])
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
                m_batch.updates.append(std::move(moved));
                m_seen[size_t(index)] = true;
                ++summary.relocated;
                return;
            }
        }
        Asset added;
        added.id = QUuid::createUuid();
        added.libraryID = m_libraryID;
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
        m_result.addedIDs.insert(added.id);
        m_batch.inserts.append(std::move(added));
        ++summary.added;
    }

    // Reconciles files[m_next]; a full batch is handed to the writer first.
    void reconcileNext(FoundFileList& files)
    {
        const qsizetype i = m_next++;
        ScanSummary& summary = m_result.summary;
        if (m_batch.inserts.size() + m_batch.updates.size() >= m_core.options.writeBatchSize)
            flush({});

        const qsizetype index = m_known.atPath(files.relativePathBytes(i));
        if (index < 0) {
            placeByContent(files, i, fingerprintOf(files, i));
            return;
        }
        const KnownClip& clip = m_known[index];
        if (m_seen[size_t(index)]) {
            // A moved copy met earlier already claimed this clip and queued its
            // row; a second row for it would undo the move.
            if (looksUnchanged(clip, files, i))
                ++summary.unchanged;
            else
                placeByContent(files, i, fingerprintOf(files, i));
            return;
        }
        if (looksUnchanged(clip, files, i)) {
            m_seen[size_t(index)] = true;
            ++summary.unchanged;
            if (clip.availability != AssetAvailability::online) {
                Asset back = fullRow(index);
                back.availability = AssetAvailability::online;
                back.updatedAt = QDateTime::currentDateTimeUtc();
                m_batch.updates.append(std::move(back));
            }
            return;
        }
        const FingerprintPipeline::Read read = fingerprintOf(files, i);
        if (!read.fingerprint) {
            // A file that is gone leaves its clip unclaimed (marked missing below).
            if (judgeFailure(files, i, read.error) == Failure::fileUnreadable)
                m_seen[size_t(index)] = true;
            return;
        }
        const QString& fingerprint = *read.fingerprint;
        Asset changed = fullRow(index);
        if (fingerprint != changed.fingerprint)
            m_batch.staleMedia.append(changed.id); // its media facts go
        changed.fingerprint = fingerprint;
        changed.fileSize = files.fileSize(i);
        changed.fileModifiedAt = files.modifiedAt(i);
        changed.availability = AssetAvailability::online;
        changed.updatedAt = QDateTime::currentDateTimeUtc();
        m_batch.updates.append(std::move(changed));
        m_seen[size_t(index)] = true;
        ++summary.updated;
    }

    Core& m_core;
    const KnownClips& m_known;
    FingerprintPipeline& m_pipeline;
    const QUuid m_libraryID;
    const StopFlags m_stop;
    const std::function<bool()>& m_rootReachable;
    BatchWriter m_writer;
    std::vector<bool> m_seen;
    std::optional<QHash<QString, QList<qsizetype>>> m_byFingerprint;
    BatchWriter::Batch m_batch; // rows pending (the missing marks come with the last)
    Reconciliation m_result;
    qsizetype m_next = 0; // the first file not reconciled yet
    bool m_rootLost = false;
};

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
    Reconciler reconciler(core, known, pipeline, libraryID, stop, rootReachable);
    return reconciler.finish(files, progress, {});
}

LibraryScanner::Reconciliation LibraryScanner::walkAndReconcile(Core& core, const QString& root, const QUuid& libraryID,
                                                                const ProgressCallback& progress, const StopFlags& stop,
                                                                const std::function<bool()>& rootReachable,
                                                                QSet<QString>* sidecarPaths, qint64* undecodableNames)
{
    // The catalogue as it was decides which files are read, so it is read first,
    // and each file that must be read is queued as soon as the walk meets it. The
    // files whose reads have ended are reconciled while the walk goes on, so the
    // catalogue's writes start with the walk too.
    const KnownClips known = readKnownClips(core, libraryID);
    FingerprintPipeline pipeline(core, stop);
    Reconciler reconciler(core, known, pipeline, libraryID, stop, rootReachable);
    QByteArray path = QFile::encodeName(QDir::cleanPath(root));
    if (!path.endsWith('/'))
        path.append('/');
    const qsizetype base = path.size();
    WalkHooks hooks;
    // Only a file at a known path may be left unread, which its size and date decide;
    // any other file is read, and the read tells its size and date.
    hooks.needsStat = [&known](QByteArrayView relativePath) { return known.atPath(relativePath) >= 0; };
    hooks.found = [&](FoundFileList& files, qsizetype index, bool measured) {
        if (!measured || known.needsRead(files, index)) {
            path.resize(base);
            path.append(files.relativePathBytes(index));
            pipeline.add(index, path, !measured);
        }
        reconciler.catchUp(files);
    };
    QStringList unentered;
    FoundFileList files;
    try {
        files = walk(root, libraryID, progress, stop, &unentered, sidecarPaths, undecodableNames, &hooks);
    } catch (const ScanCancelled&) {
        // As a cancel during the reconciliation: what was reconciled is written.
        reconciler.cancel();
    }
    return reconciler.finish(files, progress, unentered);
}

} // namespace vt

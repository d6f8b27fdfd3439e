#pragma once

#include "scanning/LibraryScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

namespace vt {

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

    FingerprintPipeline(const Core& core, const StopFlags& stop);
    // Nothing may outlive the slots the workers use: the ones still running
    // finish their file and stop.
    ~FingerprintPipeline();

    FingerprintPipeline(const FingerprintPipeline&) = delete;
    FingerprintPipeline& operator=(const FingerprintPipeline&) = delete;

    /// Files queued beyond the workers free to take them before another worker starts.
    /// The reads are faster than the walk: a worker started for every file empties the
    /// queue and ends, and the walk paid for a thread's start and wake-up per file.
    static constexpr qsizetype filesPerWorkerStart = 8;

    /// Queues files[index], at `nativePath`; with `measure`, its size and date come from the read.
    /// The read may wait until a few more files are queued, or until take() asks for it.
    void add(qsizetype index, QByteArrayView nativePath, bool measure);

    /// Whether files[index] can be taken without waiting: it was never queued,
    /// or its read has ended (or will not start).
    bool ready(qsizetype index) const;

    /// Waits for the fingerprint of files[index] (which must have been
    /// queued); without one when the file could not be read.
    Read take(qsizetype index, const FoundFileList& files);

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
    bool wantsWorker(qsizetype backlog);
    Read read(const QByteArray& path, bool measure, ClipFingerprint::Reader& reader) const;
    void work();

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

} // namespace vt

#pragma once

#include "scanning/LibraryScanner.h"

#include <QList>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace vt {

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
        QStringList missingPaths; ///< where each of `missing` was looked for
        QList<QUuid> staleMedia;
    };

    explicit BatchWriter(Core& core);
    // Every batch handed over is written (or dropped after a failure) before this
    // returns, whatever way the reconciliation ends.
    ~BatchWriter();

    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    /// Queues `batch`; waits while a few batches wait already, so the rows in
    /// memory stay bounded. Throws the failure of an earlier batch. Returns empty
    /// lists for the next batch: those of a batch already written where there is
    /// one, emptied here, so that its rows are freed by the thread that made them.
    Batch write(Batch batch);

    /// Waits until every batch handed over is in the catalogue; throws the first failure.
    void waitUntilWritten();

private:
    static constexpr size_t kMaximumWaiting = 8;

    void run();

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

} // namespace vt

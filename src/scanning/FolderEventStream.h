#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace vt {

/// A live stream of file-system events under one library root, on inotify.
///
/// Watches the root and every folder below it that the scanner would enter,
/// adding watches for folders that appear. Events are coalesced like the
/// platform streams the watcher was designed for: the first change after
/// `coalesceSeconds` of quiet is delivered at once, later ones together once
/// that time has passed since the last delivery. Each delivery calls
/// `onChange` once on the main thread. The root's own removal, move or
/// unmount, and an overflowing event queue, count as changes. The scanner's
/// own temporary files (".<UUID>.tmp") are ignored.
///
/// Everything that touches the library's drive (adding a watch looks the
/// folder up, listing the folders below it) runs on the stream's own thread:
/// a drive that stopped answering holds up that thread, never the caller.
class FolderEventStream : public std::enable_shared_from_this<FolderEventStream> {
public:
    static std::shared_ptr<FolderEventStream> create(const QString& url, double coalesceSeconds, std::function<void()> onChange);
    ~FolderEventStream();
    FolderEventStream(const FolderEventStream&) = delete;
    FolderEventStream& operator=(const FolderEventStream&) = delete;

    const QString url;
    const double coalesceSeconds;
    const std::function<void()> onChange;

    /// How long start() waits for the watches by default.
    static constexpr std::chrono::milliseconds startLimit{5000};

    /// Starts watching, once: the stream's thread adds the watches, then reads
    /// the events. True once the root and the folders below it are watched;
    /// false when the root cannot be watched (missing, unreadable, or the
    /// system's watch limit reached — that one is logged), or when the
    /// watches were not all added within `limit` (a drive that does not
    /// answer): the stream is stopped then, and its thread ends whenever the
    /// drive answers. Awaited on a thread with an event loop.
    QCoro::Task<bool> start(std::chrono::milliseconds limit = startLimit);
    /// Stops watching: no event is read once it returns. Waits a moment for
    /// the thread to end; one held up by a drive is left to end by itself.
    /// Deliveries already posted still arrive. A started stream runs until
    /// this is called: its thread holds it, so dropping it does not stop it.
    void stop();
    bool isRunning() const { return m_running.load(); }

    /// Number of folders watched (for tests and diagnostics).
    int watchedFolderCount() const;
    /// Number of file-system events read so far, ignored ones included; a batch
    /// is counted once the delivery it makes, if any, has been posted (for tests
    /// and diagnostics).
    quint64 eventsRead() const { return m_eventsRead.load(); }

private:
    FolderEventStream(const QString& url, double coalesceSeconds, std::function<void()> onChange);
    struct Start;
    void run(const std::shared_ptr<Start>& start);
    bool addTree(const QString& folder, bool logLimit);
    void deliver();

    int m_inotify = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::future<void> m_threadEnded;
    std::atomic<bool> m_running{false};
    std::atomic<quint64> m_eventsRead{0};
    mutable std::mutex m_mutex;
    struct Watches;
    std::unique_ptr<Watches> m_watches;
};

} // namespace vt

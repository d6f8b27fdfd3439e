/*
 * Watches a folder tree through inotify on a thread of its own and reports changes through
 * onChange, called in the application object's thread. start() opens the descriptors, launches
 * run() and awaits its word that the watches stand, or the time limit. run() then polls the
 * inotify and wake descriptors and merges changes that come closer together than coalesceSeconds.
 * stop() clears m_running and writes to the wake descriptor to end the loop. The map of watches is
 * shared under m_mutex, while the descriptors stay open until the destructor.
 */
#include "scanning/FolderEventStream.h"

#include "sidecars/SidecarStore.h"
#include "platform/Logging.h"
#include "scanning/MediaFileRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vt {

namespace {

// An inotify watch covers one folder and not its subfolders, so every folder of the tree gets this
// mask. IN_ONLYDIR refuses a path that is not a folder, and IN_EXCL_UNLINK ends events for entries
// already unlinked from it.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
                                 | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

using Clock = std::chrono::steady_clock;

} // namespace

struct FolderEventStream::Watches {
    // An event names only its watch descriptor and an entry within that folder, so the full path
    // has to come from here.
    QHash<int, QString> folderOf; // watch descriptor -> folder path
};

// Whether the watches were added: told by the stream's thread, or by the time
// limit, whichever comes first; the other finds it told and does nothing.
struct FolderEventStream::Start {
    std::atomic_bool told{false};
    QPromise<bool> promise;

    void tell(bool started)
    {
        if (told.exchange(true))
            return;
        promise.addResult(started);
        promise.finish();
    }
};

// The stream must be owned by a shared_ptr, because start() and deliver() call shared_from_this().
std::shared_ptr<FolderEventStream> FolderEventStream::create(const QString& url, double coalesceSeconds, std::function<void()> onChange)
{
    return std::shared_ptr<FolderEventStream>(new FolderEventStream(url, coalesceSeconds, std::move(onChange)));
}

FolderEventStream::FolderEventStream(const QString& url, double coalesceSeconds, std::function<void()> onChange)
    : url(url)
    , coalesceSeconds(coalesceSeconds)
    , onChange(std::move(onChange))
    , m_watches(std::make_unique<Watches>())
{
}

FolderEventStream::~FolderEventStream()
{
    stop();
    // Only here: the thread holds the stream, so it has ended by now.
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_wake >= 0)
        ::close(m_wake);
}

int FolderEventStream::watchedFolderCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_watches->folderOf.size());
}

// Adds the watch before listing the folder, so a subfolder made in between appears in the listing,
// as an event, or both. Watching it twice does no harm: inotify returns the same descriptor and
// the map entry is replaced. Call it without m_mutex, which it locks itself.
bool FolderEventStream::addTree(const QString& folder, bool logLimit)
{
    if (!m_running)
        return false; // stopped meanwhile
    const QByteArray path = QFile::encodeName(folder);
    const int wd = inotify_add_watch(m_inotify, path.constData(), kFolderMask);
    if (wd < 0) {
        if (errno == ENOSPC && logLimit)
            qCWarning(log::watcher,
                      "Cannot watch %s live: the system's limit of file watches is reached (raise fs.inotify.max_user_watches)",
                      qUtf8Printable(url));
        // A folder that fails for another reason, such as one deleted meanwhile, is passed over
        // with its subfolders, and the rest of the tree is still watched.
        return errno != ENOSPC;
    }
    {
        std::lock_guard lock(m_mutex);
        m_watches->folderOf.insert(wd, folder);
    }
    const QDir dir(folder);
    const QStringList children = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& child : children) {
        if (MediaFileRules::isSkippedFolder(child))
            continue;
        if (!addTree(dir.filePath(child), logLimit))
            return false;
    }
    return true;
}

QCoro::Task<bool> FolderEventStream::start(std::chrono::milliseconds limit)
{
    const std::shared_ptr<FolderEventStream> self = shared_from_this(); // while awaited
    // m_inotify stays open after stop(), so a stopped stream answers false here instead of
    // starting again.
    if (m_running || m_inotify >= 0)
        co_return m_running.load(); // started before
    // Non-blocking, so that the read loop in run() ends when the queue is empty.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0 || m_wake < 0)
        co_return false;
    auto start = std::make_shared<Start>();
    start->promise.start();
    QFuture<bool> started = start->promise.future();
    // Lets stop() wait for the thread with a limit, which join() cannot do.
    std::promise<void> ended;
    m_threadEnded = ended.get_future();
    // Set before the thread exists, because addTree() and the loop in run() give up when it is
    // false.
    m_running = true;
    // The thread holds the stream until it ends, so a thread held up by the
    // drive past stop() finds everything it uses still there.
    m_thread = std::thread([self, start, ended = std::move(ended)]() mutable {
        self->run(start);
        ended.set_value();
    });
    QTimer::singleShot(limit, [start] { start->tell(false); });
    const bool watching = co_await started;
    // After a timeout the thread may still be adding watches; addTree() sees the cleared flag at
    // its next folder and gives up.
    if (!watching)
        stop();
    co_return watching;
}

void FolderEventStream::stop()
{
    // The flag goes first, so the woken thread finds it false. Nothing reads the eventfd back, so
    // a stop that comes just before poll() still wakes it.
    m_running = false;
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable()) {
        // A thread adding watches on a drive that does not answer would hold
        // up the caller (the main thread) until the drive answers.
        if (m_thread.get_id() != std::this_thread::get_id() && m_threadEnded.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) {
            m_thread.join();
        } else {
            if (m_thread.get_id() != std::this_thread::get_id())
                qCWarning(log::watcher, "Stopped watching %s while its drive does not answer", qUtf8Printable(url));
            // A std::thread destroyed while joinable ends the program. The stream's own thread
            // also comes here, when it drops the last reference and so runs the destructor: it
            // cannot join itself.
            m_thread.detach();
        }
    }
    std::lock_guard lock(m_mutex);
    m_watches->folderOf.clear();
}

// Called on the stream's thread; the queued call moves onChange to the application object's
// thread. Without an application object nothing is delivered.
void FolderEventStream::deliver()
{
    // The posted call holds the stream, so a stream stopped meanwhile still delivers this batch.
    if (auto* app = QCoreApplication::instance()) {
        auto self = shared_from_this();
        QMetaObject::invokeMethod(
            app, [self] {
                if (self->onChange)
                    self->onChange();
            },
            Qt::QueuedConnection);
    }
}

void FolderEventStream::run(const std::shared_ptr<Start>& start)
{
    // The watches first, here: looking up a folder of a drive that stopped
    // answering waits as long as the drive does.
    const QByteArray root = QFile::encodeName(url);
    // The root is handled apart from addTree() because any failure here means there is nothing to
    // watch, while a subfolder may be passed over.
    const int rootWatch = inotify_add_watch(m_inotify, root.constData(), kFolderMask);
    if (rootWatch < 0) {
        if (errno == ENOSPC)
            qCWarning(log::watcher,
                      "Cannot watch %s live: the system's limit of file watches is reached (raise fs.inotify.max_user_watches)",
                      qUtf8Printable(url));
        m_running = false;
        start->tell(false);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_watches->folderOf.insert(rootWatch, url);
    }
    const QDir dir(url);
    for (const QString& child : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        if (!MediaFileRules::isSkippedFolder(child) && !addTree(dir.filePath(child), true)) {
            m_running = false;
            start->tell(false);
            return;
        }
    }
    // False if stop() came while the watches were being added. Changes made during that time wait
    // in the inotify queue for the first poll().
    start->tell(m_running);

    const auto latency = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(coalesceSeconds));
    // Empty until the first delivery, so the first change is reported at once. `pending` is set
    // only after a delivery, which is why it may be dereferenced wherever `pending` holds.
    std::optional<Clock::time_point> lastDelivery;
    bool pending = false;
    alignas(struct inotify_event) char buffer[16384];

    while (m_running) {
        int timeout = -1;
        if (pending) {
            const auto due = *lastDelivery + latency;
            // With coalesceSeconds at 2, a change 0.5 s after a delivery makes poll() wait about
            // 1500 ms. An overdue delivery gives 0, since a negative timeout would wait without
            // limit.
            timeout = int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()));
        }
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (!m_running)
            break;
        if (ready < 0 && errno != EINTR)
            break;

        bool changed = false;
        quint64 read = 0;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            for (;;) {
                const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
                if (length <= 0)
                    break;
                for (ssize_t offset = 0; offset < length;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                    // Events vary in length: `len` counts the name with its padding and is 0 for
                    // an event on the watched folder itself. A 16-byte header with a `len` of 16
                    // moves on by 32 bytes.
                    offset += ssize_t(sizeof(struct inotify_event) + event->len);
                    ++read;
                    const QString name = event->len ? QFile::decodeName(event->name) : QString();
                    // The kernel dropped events, so what changed is unknown; it is reported as a
                    // change without looking further.
                    if (event->mask & IN_Q_OVERFLOW) {
                        changed = true;
                        continue;
                    }
                    // The kernel has removed this watch, for instance because its folder is gone,
                    // so the descriptor no longer stands for a path.
                    if (event->mask & IN_IGNORED) {
                        std::lock_guard lock(m_mutex);
                        m_watches->folderOf.remove(event->wd);
                        continue;
                    }
                    // Our own files: sidecars, their temporary files and those parked
                    // during a case-only rename change with every edit; one that
                    // could not be read is set aside by a scan or a write.
                    if (!name.isEmpty()
                        && (SidecarStore::isTemporaryFileName(name) || SidecarStore::isSidecarFileName(name) || SidecarStore::isParkedFileName(name)
                            || SidecarStore::isUnreadableFileName(name)))
                        continue;
                    // A new or moved-in folder has no watch yet, and may already hold subfolders,
                    // so its whole tree is added. A skipped folder gets none, but its arrival
                    // still counts as a change.
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && !MediaFileRules::isSkippedFolder(name)) {
                        QString parent;
                        {
                            std::lock_guard lock(m_mutex);
                            parent = m_watches->folderOf.value(event->wd);
                        }
                        // The parent is unknown once stop() has emptied the map; without this test
                        // "clips" would become "/clips", at the root of the file system.
                        if (!parent.isEmpty())
                            addTree(parent + QLatin1Char('/') + name, true);
                    }
                    changed = true;
                }
            }
        }

        const auto now = Clock::now();
        if (changed) {
            if (!lastDelivery || now - *lastDelivery >= latency) {
                lastDelivery = now;
                pending = false;
                deliver();
            } else {
                // lastDelivery stays as it is, so a steady run of changes cannot keep putting the
                // delivery off.
                pending = true;
            }
        } else if (pending && now - *lastDelivery >= latency) {
            lastDelivery = now;
            pending = false;
            deliver();
        }
        m_eventsRead += read;
    }
}

} // namespace vt

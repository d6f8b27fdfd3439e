/*
 * Tracks which libraries' root folders are reachable and writable, and answers questions about
 * them from memory. A refresh reads the libraries, checks each root on a pool with a time limit,
 * and then replaces the three stored results, signalling those that changed. Banner texts,
 * recorded states and clip paths come from these results without touching a drive for the check,
 * so they are as old as the last completed refresh.
 */
#include "scanning/LibraryAvailability.h"

#include "catalogue/ClipLocator.h"
#include "platform/Logging.h"
#include "platform/MountMonitor.h"
#include "platform/MountTable.h"
#include "scanning/BlockingCheck.h"
#include "platform/RootReachability.h"

#include <QCoreApplication>

namespace vt {

LibraryAvailability::LibraryAvailability(LibraryRepository repository, platform::MountMonitor* mounts, QThreadPool* checks,
                                         QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_checks(checks)
{
    // Without a monitor nothing is connected, and refreshes happen only when asked for.
    if (mounts) {
        const auto refreshLater = [this] { m_tasks.start([this](TaskToken token) { return refresh(token); }); };
        connect(mounts, &platform::MountMonitor::mounted, this, refreshLater);
        connect(mounts, &platform::MountMonitor::unmounted, this, refreshLater);
    }
}

QCoro::Task<void> LibraryAvailability::refresh()
{
    return refresh(m_tasks.token());
}

// Checks the roots one after another, so several drives that do not answer add up their timeouts.
// The token is tested after each successful wait, before the work goes on.
QCoro::Task<void> LibraryAvailability::refresh(TaskToken token)
{
    QList<Library> libraries;
    try {
        auto read = m_repository.liveLibraries();
        libraries = co_await std::move(read);
    } catch (...) {
        qCWarning(log::availability, "Could not read the libraries to check: %s", qUtf8Printable(describe(std::current_exception())));
        co_return; // the previous state stays
    }
    if (!token)
        co_return;

    // Results are gathered in locals because the loop suspends: queries made meanwhile still see
    // the previous complete state. A library no longer listed drops out when these replace the
    // members.
    QHash<QUuid, bool> reachable;
    QSet<QUuid> readOnly;
    QHash<QUuid, QString> roots;
    const std::chrono::milliseconds timeout = checkTimeout;
    for (const Library& library : std::as_const(libraries)) {
        SecurityScopedAccess::Bookmark bookmark;
        try {
            bookmark = SecurityScopedAccess::decodeBookmark(library.rootBookmark);
        } catch (const SecurityScopedAccess::AccessError& error) {
            // Checked again at every refresh: a note, not an alarm.
            qCDebug(log::availability, "%s is unreachable: %s", qUtf8Printable(library.name), qUtf8Printable(error.description()));
            // No root is recorded for such a library, as the bookmark gave no path.
            reachable.insert(library.id, false);
            continue;
        }
        // Recorded even if the check then fails; filePath() tests reachability first.
        roots.insert(library.id, bookmark.path);
        // A stat on a share that stopped answering can block for minutes.
        std::function<RootState()> checkRoot = [stored = library.rootBookmark] { return LibraryAvailability::checkRoot(stored); };
        // The check holds its own copy of the bookmark bytes, so it does not depend on this loop's
        // library if it outlasts the wait.
        auto run = BlockingCheck::run<RootState>(m_checks, std::move(checkRoot), timeout);
        const std::optional<RootState> check = co_await std::move(run);
        if (!token)
            co_return;
        // No answer within the limit counts as unreachable.
        const bool isReachable = check && check->reachable;
        reachable.insert(library.id, isReachable);
        // Only reachable libraries enter this set, so an offline one is not also reported as
        // read-only.
        if (isReachable && !check->writable)
            readOnly.insert(library.id);
    }

    // Each result is published and signalled in turn, and only if it differs. A slot called
    // directly by reachableChanged still sees the old read-only set and root paths.
    if (reachable != m_reachable) {
        m_reachable = std::move(reachable);
        Q_EMIT reachableChanged();
    }
    if (readOnly != m_readOnly) {
        m_readOnly = std::move(readOnly);
        Q_EMIT readOnlyChanged();
    }
    if (roots != m_rootPaths) {
        m_rootPaths = std::move(roots);
        Q_EMIT rootPathsChanged();
    }
}

void LibraryAvailability::requestRefresh()
{
    // Further requests are absorbed until the queued call runs: three in a row start one refresh.
    if (m_refreshRequested)
        return;
    m_refreshRequested = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh starts, so a request made while it is running queues
            // another one instead of being lost.
            m_refreshRequested = false;
            m_tasks.start([this](TaskToken token) { return refresh(token); });
        },
        Qt::QueuedConnection);
}

// Runs on a pool thread, so it uses only its argument and no members. It decodes the bookmark
// itself.
LibraryAvailability::RootState LibraryAvailability::checkRoot(const QByteArray& stored)
{
    RootState state;
    SecurityScopedAccess::Bookmark bookmark;
    try {
        bookmark = SecurityScopedAccess::decodeBookmark(stored);
    } catch (const SecurityScopedAccess::AccessError& error) {
        qCDebug(log::availability, "A library's folder cannot be found: %s", qUtf8Printable(error.description()));
        return state;
    }
    // Held until the function returns, so that it spans both probes below.
    SecurityScopedAccess::Scope access(bookmark.path);
    state.reachable = RootReachability::isReachable(bookmark, MountTable::read());
    // Writability is probed only once the root is known to be reachable.
    state.writable = state.reachable && RootReachability::isWritable(bookmark.path);
    return state;
}

LibraryAvailability::RootState LibraryAvailability::recordedState(const QUuid& libraryID) const
{
    // A library not checked yet counts as reachable, and as writable too, so nothing is disabled
    // before the first result.
    const bool reachable = m_reachable.value(libraryID, true);
    return RootState{reachable, reachable && !m_readOnly.contains(libraryID)};
}

std::optional<QString> LibraryAvailability::bannerMessage(const QUuid& libraryID) const
{
    // Being offline takes precedence over being read-only; a library without a result gets no
    // banner.
    if (const auto found = m_reachable.constFind(libraryID); found != m_reachable.cend() && !*found)
        return QCoreApplication::translate("LibraryAvailability",
                                           "This library isn't connected. You can browse and search, but changes are disabled until it's back.");
    if (m_readOnly.contains(libraryID))
        return QCoreApplication::translate("LibraryAvailability", "This location is read-only, so Vellumtrove can't save changes next to your clips.");
    return std::nullopt;
}

std::optional<QString> LibraryAvailability::filePath(const Asset& asset) const
{
    // Tested before pathTaken, so a clip in an offline library yields no path rather than an
    // error.
    if (const auto found = m_reachable.constFind(asset.libraryID); found != m_reachable.cend() && !*found)
        return std::nullopt;
    const auto root = m_rootPaths.constFind(asset.libraryID);
    if (root == m_rootPaths.cend())
        return std::nullopt;
    // Another clip holds this path, so returning it would point to that clip's file.
    if (asset.pathTaken)
        throw ClipPathError(asset.relativePath, ClipPathError::Reason::pathTaken);
    return ClipLocator::fileInLibrary(*root, asset.relativePath);
}

} // namespace vt

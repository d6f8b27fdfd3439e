#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/ClipEditFollowUp.h"
#include "catalogue/Asset.h"
#include "catalogue/ClipLocator.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarLook.h"
#include "sidecars/SidecarQueue.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarTurn.h"
#include "sidecars/SidecarThreads.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vt {

class SidecarBacklog;

namespace db {
class Connection;
}

/// Brings a clip's sidecar file in line with the catalogue after an edit:
/// locates the clip's file, reads the catalogue's current state of every part
/// of the user's work on the clip (tags, rating, notes, markers, a hand-set
/// profile), puts it into the sidecar (keeping what the catalogue does not
/// hold: projects and members this version does not know), and writes the
/// file back. So a write that was lost (a crash, a full disk) is mended by the
/// next one. A clip whose work all came off keeps a sidecar that holds none,
/// so the removal travels with the footage like the work did.
///
/// A sidecar changed outside the program since this catalogue last wrote or
/// read it (another computer on the same drive) is never written over: its
/// work is taken into the catalogue first, merged by where each side's work
/// came from (lookAtSidecar(), actOnLook()), and the file then holds both.
/// What the file was when written is recorded (SidecarRecord), so that the
/// next scan or edit knows it as its own without reading it.
/// Logs under "sidecar-writer". Holds no state between calls.
///
/// write() takes the clip's record as the caller holds it, the locator of the
/// clip's catalogue (whose read finds the file and the clip's work at once),
/// optionally the clip's place in the shared SidecarQueue taken when the
/// caller's catalogue write committed (without one, a place is taken at the
/// call; so never call it for a clip while holding an unused place of that
/// clip), and whether a scan has just told the clip's content. Fails with the
/// locating error, the catalogue's error, SidecarStore::WriteError,
/// JsonEncodingError or SidecarTurn::Unavailable.
///
/// Awaiting callers: build the task in a statement of its own and then
/// co_await the named task; GCC 12 destroys temporaries of a co_await
/// expression twice.
class SidecarWriter : public ClipSidecars {
public:
    SidecarWriter() = default;

    /// Reads, writes and removes the sidecar files.
    SidecarStore store;

    /// Called with the clip once its turn has come, before its file is
    /// touched. Lets a test stop the process between an edit's catalogue
    /// write and its sidecar write.
    std::function<void(const Asset&)> beforeWrite;

    /// The clock documents are dated by; none: the system's. Lets a test run
    /// this writer as a computer whose clock is off.
    std::function<QDateTime()> clock;

    /// The line this writer's updates wait in, never null. Writers that may
    /// touch the same clips share one; a writer made alone has its own.
    std::shared_ptr<SidecarQueue> queue = std::make_shared<SidecarQueue>();

    /// The threads the files are worked on, never null. Writers of one
    /// catalogue share them; a writer made alone has its own.
    std::shared_ptr<SidecarThreads> threads = std::make_shared<SidecarThreads>();

    /// Where clips whose write failed wait to be written again; may be null.
    /// A write that could succeed later (the folder gone, read-only or full,
    /// a folder in the sidecar's place) puts its clip there; a successful
    /// write takes it out.
    std::shared_ptr<SidecarBacklog> backlog;

    /// Rewrites the clip's sidecar from the catalogue's current state, taking
    /// in first what another computer changed in it. The file's modification
    /// time is the clip's last work (`worked_at`) of that state where the drive
    /// keeps it; when the clip's work changed during the write (another
    /// program's edit) and no later write of the clip waits in the queue, the
    /// file is written again.
    ///
    /// A sidecar of other content beside the clip is left as it is (the write
    /// fails with WriteError::otherContent) unless `contentSettled`: a scan has
    /// just told which content the clip is.
    QCoro::Task<void> write(Asset asset, ClipLocator locator, SidecarQueue::Ticket ticket = {}, bool contentSettled = false) const;

    /// Writes the given clips' sidecars again from the catalogue's current
    /// state, each library's one after the other and the libraries at once
    /// (a drive that stopped answering holds up only its own); clips gone from the catalogue leave the
    /// backlog. Failures are logged and stay in the backlog. Returns how many were written.
    /// For a scan (`foundBehindByScan`), clips whose turns could not be taken
    /// make it throw SidecarTurnsMissed naming them once every clip was tried:
    /// the scan says so, as it does for a sidecar it could not read.
    QCoro::Task<int> writeAgain(ClipLocator locator, QList<QUuid> assetIDs, Rewrite why = Rewrite::failedBefore) const override;

    /// Takes each clip's place in this writer's queue, rebuilds the full-text
    /// rows when asked, then writes each clip's sidecar (ClipSidecars::followUp()):
    /// each library's clips in the order given, the libraries at once. The
    /// outcome comes once every clip was tried.
    QCoro::Task<SidecarOutcome> followUp(AppDatabase database, QList<Asset> assets, Reindex reindex,
                                         QList<QUuid> reindexedToo) const override;

    /// The backlog.
    std::shared_ptr<SidecarBacklog> failedWrites() const override { return backlog; }

    /// The application's short version, stamped as "writtenBy".
    static std::optional<QString> applicationVersion();

private:
    /// The clips grouped by library, each group in the order given.
    static QList<QList<Asset>> byLibrary(const QList<Asset>& assets);
    /// writeAgain() of one library's clips, one after the other.
    /// Clips whose turns could not be taken go to `turnsMissed`.
    QCoro::Task<int> writeAgainIn(ClipLocator locator, QList<Asset> assets, Rewrite why,
                                  std::shared_ptr<QList<SidecarTurnMissed>> turnsMissed) const;
    /// followUp()'s writes of one library's clips, one after the other in
    /// their places in the queue; the first failure.
    QCoro::Task<SidecarOutcome> followUpIn(ClipLocator locator, std::vector<std::pair<Asset, SidecarQueue::Ticket>> clips) const;
    /// Writes one library's clips one after the other, each in its place in
    /// the queue; a clip whose turn another program holds at its first try
    /// keeps its place and is written after the others, waiting for its turn
    /// then. Each failure goes to `failedOne`; returns how many were written.
    QCoro::Task<int> writeEach(ClipLocator locator, std::vector<std::pair<Asset, SidecarQueue::Ticket>> clips, bool contentSettled,
                               std::function<void(const Asset&, std::exception_ptr)> failedOne) const;
    /// write() in the ticket's place, which it gives up once done, unless
    /// `unlessHeld` and another program holds the clip's turn now: then false,
    /// nothing done, and the place kept for a later call.
    QCoro::Task<bool> writeInOrder(Asset asset, ClipLocator locator, SidecarQueue::Ticket& ticket, bool contentSettled, bool unlessHeld) const;

    /// What one turn at the clip's sidecar did, and the clip's last work it wrote.
    struct Turn {
        enum class Outcome {
            written,
            notReachable,
            changedMeanwhile,
            /// Asked only if free, and another program held it.
            held
        };
        Outcome outcome = Outcome::written;
        std::optional<QDateTime> version;
        /// The clip's file.
        QString clipPath;
    };
    /// Sweeps the folder of the clip written at `clipPath` for temporary
    /// files left by writes that never ended (SidecarSweep), on the library's
    /// threads once the write's turn is let go, at most once a minute a folder.
    static void sweepAfterWrite(SidecarThreads& threads, const AppDatabase& database, const Asset& asset, const QString& clipPath);
    /// Reads the clip, looks at its sidecar (lookAtSidecar()), takes in what
    /// another computer changed there, writes the file and records it, holding
    /// the clip's sidecar turn (SidecarTurn; one that cannot be taken fails the
    /// write; `unlessHeld`: one held elsewhere now is not waited for, and
    /// nothing is done). Blocks; never on the main thread.
    static Turn writeInTurn(const SidecarStore& files, const std::function<QDateTime()>& clock, const Asset& asset,
                            const AppDatabase& database, bool contentSettled, bool unlessHeld, SidecarBacklog* failed);
    /// Puts the work the look settled on in place (nothing when it holds no
    /// work and no file stands there), recording the write before the file is
    /// put in place and the file afterwards. The document is dated `now`, or
    /// just after the time of the document it replaces where that is not earlier. A failure
    /// that may pass later puts the clip into `failed`.
    static void writeFile(const SidecarStore& files, const AppDatabase& database, const QString& path, const SidecarClip& clip,
                          const SidecarLook& look, const QDateTime& now, SidecarBacklog* failed);
};

} // namespace vt

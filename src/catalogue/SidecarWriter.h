#pragma once

#include "catalogue/Asset.h"
#include "catalogue/SidecarDocument.h"
#include "catalogue/SidecarQueue.h"
#include "catalogue/SidecarStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

class LibraryRepository;
namespace db {
class Connection;
}

/// Brings a clip's sidecar file up to date after an edit of the catalogue:
/// locates the clip's file, reads its sidecar (or starts a fresh one from the
/// catalogue's state of the clip), sets the part that changed, and writes the
/// file back, or removes it when nothing of the user's work is left.
/// Logs under "sidecar-writer". Holds no state between calls.
///
/// Each entry point takes the new value, the clip's record as the caller holds
/// it, the repository that locates the file and, optionally, the clip's place
/// in the shared SidecarQueue taken when the caller's catalogue write
/// committed (without one, a place is taken at the call; so never call one
/// for a clip while holding an unused place of that clip). Fails with the
/// locating error, SidecarStore::WriteError or JsonEncodingError.
///
/// Awaiting callers: build the task in a statement of its own and then
/// co_await the named task; GCC 12 destroys temporaries of a co_await
/// expression twice.
class SidecarWriter {
public:
    SidecarWriter() = default;

    SidecarStore store;

    /// The hand-set profile (source "manual", no confidence), or none to clear it.
    QCoro::Task<void> writeColorProfile(std::optional<QString> profile, Asset asset, LibraryRepository repository,
                                        SidecarQueue::Ticket ticket = {}) const;
    /// The rating, or none to remove it.
    QCoro::Task<void> writeRating(std::optional<qint64> rating, Asset asset, LibraryRepository repository,
                                  SidecarQueue::Ticket ticket = {}) const;
    /// The notes as given (not trimmed), or none to remove them.
    QCoro::Task<void> writeNotes(std::optional<QString> notes, Asset asset, LibraryRepository repository,
                                 SidecarQueue::Ticket ticket = {}) const;
    /// The whole list of markers, in the given order.
    QCoro::Task<void> writeMarkers(QList<SidecarDocument::Marker> markers, Asset asset, LibraryRepository repository,
                                   SidecarQueue::Ticket ticket = {}) const;
    /// The whole list of tag keys, in the given order.
    QCoro::Task<void> writeTags(QStringList tags, Asset asset, LibraryRepository repository,
                                SidecarQueue::Ticket ticket = {}) const;

    /// The application's short version, stamped as "writtenBy".
    static std::optional<QString> applicationVersion();

    /// A fresh document holding the clip's work as the catalogue has it: live
    /// tag keys sorted, rating and notes, markers by position, and a hand-set
    /// profile. Used when there is no readable sidecar, so that the next scan
    /// does not take the missing parts as cleared. Inside the caller's read.
    static SidecarDocument catalogueState(db::Connection& db, const Asset& asset, const QDateTime& now);

private:
    using Edit = std::function<void(SidecarDocument&)>;
    static QCoro::Task<void> update(Edit edit, Asset asset, LibraryRepository repository, SidecarQueue::Ticket ticket);
};

} // namespace vt

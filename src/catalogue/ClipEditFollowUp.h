#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "catalogue/ClipLocator.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SidecarPart.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vt {

class SidecarBacklog;

/// Rebuilds the clips' full-text rows in a write of its own, after an edit
/// that committed. A failure is logged and dropped: the rows keep their old
/// text until they are next rebuilt.
QCoro::Task<void> reindexQuietly(AppDatabase database, QList<QUuid> assetIDs);

/// Whether the rest of an edit rebuilds the clips' full-text rows.
enum class Reindex {
    no,
    yes
};

/// What the catalogue's edits of clips ask of the clips' sidecar files once
/// their writes have committed. The sidecars' own module provides it
/// (SidecarWriter); the catalogue and the tags only hand the edited clips on.
class ClipSidecars {
public:
    virtual ~ClipSidecars() = default;

    /// The rest of an edit of clips once its catalogue write has committed:
    ///
    /// 1. Each clip's place in its sidecar line is taken at the call, before
    ///    anything suspends: the caller calls as soon as its write has committed,
    ///    so the sidecar updates of one clip keep the order of their commits.
    /// 2. With `reindex`, the clips' full-text rows are rebuilt in a write of their
    ///    own (reindexQuietly()), with those of `reindexedToo`: clips the edit
    ///    changed only in their search words (the clips below a tag a merge filed
    ///    elsewhere), whose sidecars hold nothing it changed. It goes before the
    ///    files: the clips are found by what they now hold as soon as the edit is
    ///    stored, while the sidecars may wait on slow or unplugged drives.
    /// 3. Each clip's sidecar, one after the other; one that fails is logged with
    ///    the clip's name and the reason, and the others go on.
    ///
    /// The first sidecar failure is the outcome, handed back once everything was
    /// attempted; the catalogue's write stands either way. Where another
    /// computer changed a clip's sidecar too, both sides' work comes together
    /// by where it came from (the edit stamped its own change).
    virtual QCoro::Task<SidecarOutcome> followUp(AppDatabase database, QList<Asset> assets, Reindex reindex,
                                                 QList<QUuid> reindexedToo) const = 0;

    /// Why clips' sidecars are written again.
    enum class Rewrite {
        /// Their last writes failed, or never happened.
        failedBefore,
        /// The scan that found them behind has just told each clip's content,
        /// so a sidecar of other content beside one (a clip re-encoded in
        /// place) is written over.
        foundBehindByScan
    };

    /// Brings the given clips' sidecars in line with the catalogue's current
    /// state, one after the other. Returns how many were written; for a scan,
    /// throws, once every clip was tried, the error naming the clips whose
    /// turns at their sidecars could not be taken, so that the scan says so.
    virtual QCoro::Task<int> writeAgain(ClipLocator locator, QList<QUuid> assetIDs, Rewrite why = Rewrite::failedBefore) const = 0;

    /// Where the clips whose last sidecar write failed are known; may be null.
    virtual std::shared_ptr<SidecarBacklog> failedWrites() const = 0;
};

/// ClipSidecars::followUp() of `sidecars`; without them only the full-text rows
/// are rebuilt. The caller holds FollowUpWork while it runs.
QCoro::Task<SidecarOutcome> followUpClipEdit(AppDatabase database, std::shared_ptr<const ClipSidecars> sidecars, QList<Asset> assets,
                                             Reindex reindex, QList<QUuid> reindexedToo = {});

} // namespace vt

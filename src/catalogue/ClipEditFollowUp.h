#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SidecarSync.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vt {

class SidecarWriter;

/// Rebuilds the clips' full-text rows in a write of its own, after an edit
/// that committed. A failure is logged and dropped: the rows keep their old
/// text until they are next rebuilt.
QCoro::Task<void> reindexQuietly(AppDatabase database, QList<QUuid> assetIDs);

/// Whether the rest of an edit rebuilds the clips' full-text rows.
enum class Reindex {
    no,
    yes
};

/// The rest of an edit of clips once its catalogue write has committed, the
/// same for every edit (tags, rating, notes, markers, a hand-set profile):
///
/// 1. Each clip's place in its sidecar line is taken at the call, before
///    anything suspends: the caller calls as soon as its write has committed,
///    so the sidecar updates of one clip keep the order of their commits.
/// 2. With `reindex`, the clips' full-text rows are rebuilt in a write of their
///    own (reindexQuietly()), with those of `reindexedToo`: clips the edit
///    changed only in their search words (the clips below a tag a merge filed
///    elsewhere), whose sidecars hold nothing it changed. It goes before the
///    files: it is one short write of the catalogue, so the clips are found by
///    what they now hold as soon as the edit is stored, while the sidecars may
///    wait behind earlier updates of the same clips and on slow or unplugged
///    drives.
/// 3. Each clip's sidecar, one after the other; one that fails is logged with
///    the clip's name and the reason, and the others go on.
///
/// The first sidecar failure is the outcome, handed back once everything was
/// attempted; the catalogue's write stands either way. Without a writer no
/// sidecar is written. `edited` names the parts of the work the edit changed:
/// where another computer changed them in a sidecar too, the edit's stand.
/// The caller holds FollowUpWork while it runs.
QCoro::Task<SidecarOutcome> followUpClipEdit(AppDatabase database, std::shared_ptr<SidecarWriter> writer, QList<Asset> assets,
                                             Reindex reindex, SidecarParts edited, QList<QUuid> reindexedToo = {});

} // namespace vt

#pragma once

#include "catalogue/LibraryRepository.h"
#include "platform/TaskScope.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

class PendingReviewEdits;

/// The colour profile menu's edit without its widgets: one write sets a hand-chosen profile
/// on the clips it was asked for (or, with none, takes the hand-set one away) and rewrites
/// their sidecars. The write belongs to those clips whatever the selection does next and runs
/// to its end whatever becomes of the controller; its outcome reaches the view only while the
/// controller lives. With the application's pending edits, a profile the catalogue cannot
/// take yet waits there until it does. Main thread only.
class ColorProfileController final : public QObject {
    Q_OBJECT
public:
    explicit ColorProfileController(LibraryRepository repository, PendingReviewEdits* edits = nullptr, QObject* parent = nullptr);
    ~ColorProfileController() override;

    /// Sets `profile` on `assetIDs` by hand; none takes the hand-set profile away.
    void setProfile(const QList<QUuid>& assetIDs, const std::optional<QString>& profile);
    /// Whether a write has not ended yet.
    bool isWriting() const { return m_tasks.runningCount() > 0; }
    const LibraryRepository& repository() const { return m_repository; }
    PendingReviewEdits* edits() const;

Q_SIGNALS:
    /// A write ended; `failure` is the line to show when it, or a sidecar, failed (a refused
    /// write keeps what the catalogue had; one that waits says none); `stored`: the catalogue
    /// holds the profile.
    void profileWritten(const std::optional<QString>& failure, bool stored);

private:
    LibraryRepository m_repository;
    QPointer<PendingReviewEdits> m_edits;
    TaskScope m_tasks;
};

} // namespace vt

#pragma once

#include "catalogue/LibraryRepository.h"
#include "platform/TaskScope.h"
#include "ui/ReportedTask.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

class PendingReviewEdits;

/// The inspector's rating edit without its widgets: one write rates (or, with none, clears)
/// the clips it was asked for and rewrites their sidecars. The write belongs to those clips,
/// whatever the selection does next, and runs to its end whatever becomes of the controller;
/// its outcome reaches the view only while the controller lives. With the application's kept
/// edits, a rating the catalogue cannot take yet waits there and is saved later. Main thread only.
class RatingController final : public QObject {
    Q_OBJECT
public:
    explicit RatingController(LibraryRepository repository, PendingReviewEdits* edits = nullptr, QObject* parent = nullptr);
    ~RatingController() override;

    /// Rates `assetIDs` with `rating` (1 to 5), or clears their rating for none.
    void setRating(const QList<QUuid>& assetIDs, std::optional<int> rating);
    /// The one write of a rating, for every view that rates: rates (or clears) `assetIDs`
    /// and rewrites their sidecars; a failure is logged under `category`.
    static QCoro::Task<WriteOutcome<SidecarOutcome>> writeRating(LibraryRepository repository, QList<QUuid> assetIDs,
                                                                 std::optional<int> rating, QMessageLogger::CategoryFunction category);
    /// Whether a write has not ended yet.
    bool isWriting() const { return m_tasks.runningCount() > 0; }

Q_SIGNALS:
    /// A write ended; `failure` is the line to show when it, or a sidecar, failed (a refused
    /// write keeps the old ratings); `stored`: the catalogue holds the rating. A rating that
    /// waits for the catalogue among the kept edits has no failure line: they say it waits.
    void ratingWritten(const std::optional<QString>& failure, bool stored);

private:
    LibraryRepository m_repository;
    QPointer<PendingReviewEdits> m_edits;
    TaskScope m_tasks;
};

} // namespace vt

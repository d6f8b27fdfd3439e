#pragma once

#include "catalogue/LibraryRepository.h"
#include "ui/PendingReviewEdits.h"

#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vt {

/// The clip preview's edit without its widgets: "Mark this moment" writes a highlight marker
/// at a position of the clip and rewrites its sidecar, through the application's review
/// edits: one the catalogue could not take waits there, kept, counted and tried again like
/// the clip's other edits, and is saved once the catalogue takes it. The write runs to its
/// end whatever becomes of the controller; its outcome reaches the view only while the
/// controller lives. Main thread only.
class ClipPreviewController final : public QObject {
    Q_OBJECT
public:
    /// `edits`: the application's, which outlive the controller; without them the controller
    /// keeps its own, and a marker the catalogue could not take waits only as long as it.
    explicit ClipPreviewController(LibraryRepository repository, PendingReviewEdits* edits = nullptr, QObject* parent = nullptr);
    ~ClipPreviewController() override;

    /// Writes a highlight marker at `seconds` (a negative time counts as the start) into the
    /// clip; a time that is not a number writes nothing.
    void markMoment(const QUuid& assetID, double seconds);
    /// Whether a marker write started here has not ended yet.
    bool isWriting() const { return !m_running.isEmpty(); }

Q_SIGNALS:
    /// The marker is stored; `sidecarFailure` is the line to show when only its sidecar failed.
    void markerAdded(const std::optional<QString>& sidecarFailure);
    /// The catalogue could not take the marker yet: it waits in the review edits.
    void markerWaiting();
    /// The marker could not be stored, with the line to show.
    void markerFailed(const QString& text);

private:
    std::unique_ptr<PendingReviewEdits> m_ownEdits;
    PendingReviewEdits* m_edits;
    QHash<QUuid, bool> m_made; // the markers set here, until their edit ends for good: whether said to wait
    QSet<quint64> m_running;   // their writes that have not ended
};

} // namespace vt

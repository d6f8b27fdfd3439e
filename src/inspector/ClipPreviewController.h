#pragma once

#include "catalogue/LibraryRepository.h"
#include "platform/TaskScope.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// The clip preview's edit without its widgets: "Mark this moment" writes a highlight marker
/// at a position of the clip and rewrites its sidecar. The write runs to its end whatever
/// becomes of the controller; its outcome reaches the view only while the controller lives.
/// Main thread only.
class ClipPreviewController final : public QObject {
    Q_OBJECT
public:
    explicit ClipPreviewController(LibraryRepository repository, QObject* parent = nullptr);
    ~ClipPreviewController() override;

    /// Writes a highlight marker at `seconds` (a negative time counts as the start) into the
    /// clip; a time that is not a number writes nothing.
    void markMoment(const QUuid& assetID, double seconds);
    /// Whether a marker write has not ended yet.
    bool isWriting() const { return m_tasks.runningCount() > 0; }

Q_SIGNALS:
    /// The marker is stored; `sidecarFailure` is the line to show when only its sidecar failed.
    void markerAdded(const std::optional<QString>& sidecarFailure);
    /// The marker could not be stored, with the line to show.
    void markerFailed(const QString& text);

private:
    LibraryRepository m_repository;
    TaskScope m_tasks;
};

} // namespace vt

#pragma once

#include "catalogue/AssetReview.h"
#include "catalogue/LibraryRepository.h"
#include "ui/Clock.h"
#include "ui/LiveQuery.h"
#include "platform/TaskScope.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One clip's markers as the catalogue holds them, following every change (a marker set
/// from the preview shows up here too), and their removal. No widgets. Main thread only.
class ClipMarkers final : public QObject {
    Q_OBJECT
public:
    ClipMarkers(LibraryRepository repository, QUuid assetID, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ClipMarkers() override;

    /// By position ascending, as last read.
    const QList<AssetMarker>& markers() const { return m_markers; }
    /// Whether a removal has not ended yet.
    bool isRemoving() const { return m_tasks.runningCount() > 0; }

    /// Deletes `marker` and rewrites the clip's sidecar; the list follows once it is read again.
    /// The write runs to its end whatever becomes of the model.
    void remove(const AssetMarker& marker);

Q_SIGNALS:
    /// The list changed (read from the catalogue).
    void markersChanged();
    /// A removal ended; `failure` is the line to show when it, or its sidecar, failed.
    /// `stored`: the catalogue holds the removal.
    void removalEnded(const std::optional<QString>& failure, bool stored);

private:
    LibraryRepository m_repository;
    QUuid m_assetID;
    QList<AssetMarker> m_markers;
    LiveQuery<QList<AssetMarker>> m_query;
    TaskScope m_tasks;
};

} // namespace vt

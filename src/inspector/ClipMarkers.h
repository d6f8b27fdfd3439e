#pragma once

#include "catalogue/AssetReview.h"
#include "catalogue/LibraryRepository.h"
#include "ui/Clock.h"
#include "ui/LiveQuery.h"
#include "ui/PendingReviewEdits.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vt {

/// One clip's markers as the catalogue holds them, following every change (a marker set
/// from the preview shows up here too), with the edits of them on their way to the catalogue
/// (one added shows, one removed does not, even while it waits for the catalogue), and
/// their removal. No widgets. Main thread only.
class ClipMarkers final : public QObject {
    Q_OBJECT
public:
    /// `edits`: the application's, which write a removal the catalogue could not take once it
    /// can; without them the list keeps its own, whose waiting removals end with it.
    ClipMarkers(LibraryRepository repository, QUuid assetID, Clock& clock = Clock::system(), PendingReviewEdits* edits = nullptr,
                QObject* parent = nullptr);
    ~ClipMarkers() override;

    /// By position ascending, as last read, with the edits on their way.
    const QList<AssetMarker>& markers() const { return m_markers; }
    /// Whether a removal has not ended yet.
    bool isRemoving() const { return !m_removing.isEmpty(); }

    /// Deletes `marker` and rewrites the clip's sidecar; the list follows once it is read again.
    /// The write, and any later one the catalogue's refusal calls for, runs whatever becomes
    /// of the model.
    void remove(const AssetMarker& marker);

Q_SIGNALS:
    /// The list changed (read from the catalogue).
    void markersChanged();
    /// A removal started here or elsewhere ended; `failure` is the line to show when it, or its sidecar, failed.
    /// `stored`: the catalogue holds the removal (one it could not take yet waits in the
    /// application's edits).
    void removalEnded(const std::optional<QString>& failure, bool stored);

private:
    LibraryRepository m_repository;
    std::unique_ptr<PendingReviewEdits> m_ownEdits;
    PendingReviewEdits* m_edits;
    QUuid m_assetID;
    /// The list as read, with the edits on their way; told after a read (`read`) even when unchanged.
    void showMarkers(bool read);

    QList<AssetMarker> m_stored; // as last read
    QList<AssetMarker> m_markers;
    LiveQuery<QList<AssetMarker>> m_query;
    QSet<quint64> m_removing; // the removals of this clip whose write started here and has not ended
};

} // namespace vt

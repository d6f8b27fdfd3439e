#pragma once

#include "catalogue/LibraryRepository.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vt {

class SidecarBacklog;

/// What a view's failure line shows for the edits of its clips, without the widget: the
/// line of the edit that ended last, none after one that succeeded. A line that says only
/// a sidecar failed (the catalogue holds the change and the clip waits in the backlog to be
/// written again) goes once none of the clips waits any more: their sidecars were written,
/// by the backlog's retry or by a later write of the clip. A line for a write the catalogue
/// refused stays until the next edit. Main thread only.
class ClipFailureLine final : public QObject {
    Q_OBJECT
public:
    /// Watches the backlog of the repository's sidecar writer, where its failed writes wait;
    /// without one, every line stays until the next edit.
    ClipFailureLine(QList<QUuid> assetIDs, const LibraryRepository& repository, QObject* parent = nullptr);
    /// The same for the edits that `writer` follows with sidecar writes (none: every line
    /// stays until the next edit).
    ClipFailureLine(QList<QUuid> assetIDs, const std::shared_ptr<SidecarWriter>& writer, QObject* parent = nullptr);
    ~ClipFailureLine() override;

    /// An edit of the clips ended: `failure` is its line (none takes a shown one away);
    /// `stored` says the catalogue holds the change, so a line is about a sidecar.
    void editEnded(const std::optional<QString>& failure, bool stored);

Q_SIGNALS:
    /// The line to show changed; none hides it.
    void changed(const std::optional<QString>& text);

private:
    void clipWritten(const QUuid& assetID);

    const QList<QUuid> m_assetIDs;
    const std::shared_ptr<SidecarBacklog> m_backlog;
    std::optional<QString> m_text;
    bool m_sidecarOnly = false;
};

} // namespace vt

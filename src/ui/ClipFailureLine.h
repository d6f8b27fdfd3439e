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
class ClipSidecars;

/// What a view's failure line shows for its clips, without the widget, and the one place
/// that holds it. Two lines may stand: the view's own (show(): tags that could not be read,
/// a tag that could not be made) and the line of the edit that ended last, which is shown
/// over it. An edit that succeeds takes only an edit's line away: the view's own stays, or
/// shows again, until the view takes it back, since no edit mends what it says. A line that
/// says only a sidecar failed (the catalogue holds the change) goes once every clip whose
/// sidecar failed has been written, by the backlog's retry or by a later write of the clip. A
/// clip whose file this build leaves alone is not written again by itself, so its line
/// stays, as its failure does. A line for a write the catalogue refused stays until the next
/// edit or a line of the view's replaces it. Main thread only.
class ClipFailureLine final : public QObject {
    Q_OBJECT
public:
    /// Watches the backlog of the repository's sidecar writer, where its failed writes wait;
    /// without one, every line stays until the next edit.
    ClipFailureLine(QList<QUuid> assetIDs, const LibraryRepository& repository, QObject* parent = nullptr);
    /// The same for the edits that `writer` follows with sidecar writes (none: every line
    /// stays until the next edit).
    ClipFailureLine(QList<QUuid> assetIDs, const std::shared_ptr<const ClipSidecars>& writer, QObject* parent = nullptr);
    ~ClipFailureLine() override;

    /// An edit of the clips ended: `failure` is its line, none takes the line of an earlier
    /// edit away; `stored` says the catalogue holds the change, so a line is about a sidecar.
    void editEnded(const std::optional<QString>& failure, bool stored);
    /// Shows a line that is not an edit's (a read that failed, a tag that could not be made)
    /// in place of whatever is shown; none takes every line away.
    void show(const std::optional<QString>& text);
    /// The view's own line `text` no longer holds (the tags were read after all): it goes,
    /// whether it is shown or stands under an edit's line. Any other line stays.
    void withdraw(const QString& text);

    /// The line speaks for these clips now (another clip came under review): a shown line goes.
    void setClips(QList<QUuid> assetIDs);

    /// The line shown; none while there is none.
    const std::optional<QString>& text() const { return m_text; }

Q_SIGNALS:
    /// The line to show changed; none hides it.
    void changed(const std::optional<QString>& text);

private:
    void setLines(const std::optional<QString>& ownLine, const std::optional<QString>& editLine, bool sidecarOnly);
    void clipWritten(const QUuid& assetID);

    QList<QUuid> m_assetIDs;
    const std::shared_ptr<SidecarBacklog> m_backlog;
    std::optional<QString> m_ownLine;  // the view's
    std::optional<QString> m_editLine; // the last edit's, shown over the view's
    bool m_sidecarOnly = false;        // the edit's line says only that sidecars failed
    std::optional<QString> m_text;     // the line shown
};

} // namespace vt

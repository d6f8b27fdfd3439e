#include "ui/ClipFailureLine.h"

#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarWriter.h"

namespace vt {

ClipFailureLine::ClipFailureLine(QList<QUuid> assetIDs, const LibraryRepository& repository, QObject* parent)
    : ClipFailureLine(std::move(assetIDs), repository.sidecarWriter, parent)
{
}

ClipFailureLine::ClipFailureLine(QList<QUuid> assetIDs, const std::shared_ptr<const ClipSidecars>& writer, QObject* parent)
    : QObject(parent)
    , m_assetIDs(std::move(assetIDs))
    , m_backlog(writer ? writer->failedWrites() : nullptr)
{
    // The backlog tells from the thread of the write: queued to this one.
    if (m_backlog)
        connect(m_backlog.get(), &SidecarBacklog::clipWritten, this, &ClipFailureLine::clipWritten, Qt::QueuedConnection);
}

ClipFailureLine::~ClipFailureLine() = default;

void ClipFailureLine::editEnded(const std::optional<QString>& failure, bool stored)
{
    setLines(m_ownLine, failure, failure && stored);
}

void ClipFailureLine::show(const std::optional<QString>& text)
{
    setLines(text, std::nullopt, false);
}

void ClipFailureLine::withdraw(const QString& text)
{
    if (m_ownLine == text)
        setLines(std::nullopt, m_editLine, m_sidecarOnly);
}

void ClipFailureLine::setClips(QList<QUuid> assetIDs)
{
    m_assetIDs = std::move(assetIDs);
    setLines(std::nullopt, std::nullopt, false);
}

void ClipFailureLine::setLines(const std::optional<QString>& ownLine, const std::optional<QString>& editLine, bool sidecarOnly)
{
    m_ownLine = ownLine;
    m_editLine = editLine;
    m_sidecarOnly = sidecarOnly;
    const std::optional<QString> shown = m_editLine ? m_editLine : m_ownLine;
    if (shown == m_text)
        return;
    m_text = shown;
    Q_EMIT changed(m_text);
}

void ClipFailureLine::clipWritten(const QUuid& assetID)
{
    if (!m_editLine || !m_sidecarOnly || !m_assetIDs.contains(assetID))
        return;
    // The line goes only when every clip whose sidecar failed has been written: a sibling
    // written does not take the line of a clip still waiting, or of one whose file is left
    // alone (which is never written again by itself, so its line stays). Told late (the
    // signal is queued), the clip may have failed again meanwhile: the backlog says now.
    if (!m_backlog->unwrittenAmong(m_assetIDs).isEmpty())
        return;
    setLines(m_ownLine, std::nullopt, false);
}

} // namespace vt

#pragma once

#include "inspector/InspectorTagEditor.h"

namespace vt {

/// Holds the tag editor's place in the inspectors until the tagging window
/// provides the editor: it remembers what it was made for and shows nothing.
class TagEditorPlaceholder final : public InspectorTagEditor {
    Q_OBJECT
public:
    TagEditorPlaceholder(QList<QUuid> assetIDs, std::optional<QString> blockedReason, QWidget* parent = nullptr);

    /// Makes placeholders.
    static Factory factory();

    void setBlockedReason(const std::optional<QString>& blockedReason) override { m_blockedReason = blockedReason; }

    const QList<QUuid>& assetIDs() const { return m_assetIDs; }
    const std::optional<QString>& blockedReason() const { return m_blockedReason; }

private:
    QList<QUuid> m_assetIDs;
    std::optional<QString> m_blockedReason;
};

} // namespace vt

/*
 * A fixed strip, 4 pixels high, fills the tag editor's place and only keeps the asset IDs and
 * blocked reason it was given.
 */
#include "inspector/TagEditorPlaceholder.h"

namespace vt {

TagEditorPlaceholder::TagEditorPlaceholder(QList<QUuid> assetIDs, std::optional<QString> blockedReason, QWidget* parent)
    : InspectorTagEditor(parent)
    , m_assetIDs(std::move(assetIDs))
    , m_blockedReason(std::move(blockedReason))
{
    setObjectName(QStringLiteral("tagEditorPlaceholder"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
}

InspectorTagEditor::Factory TagEditorPlaceholder::factory()
{
    return [](QList<QUuid> assetIDs, std::optional<QString> blockedReason) -> InspectorTagEditor* {
        // Made without a parent, so the caller has to give it one or delete it.
        return new TagEditorPlaceholder(std::move(assetIDs), std::move(blockedReason));
    };
}

} // namespace vt

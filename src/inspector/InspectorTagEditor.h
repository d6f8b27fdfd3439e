#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace vt {

/// The editor of the inspectors' "Tags" section: it loads, shows and edits the
/// tags of every clip it was made for, and switches its editing off while a
/// blocked reason is present. The inspectors build it through a `Factory`, so
/// the tagging window supplies the real editor; a `TagEditorPlaceholder`
/// stands in where none is given.
class InspectorTagEditor : public QWidget {
    Q_OBJECT
public:
    /// Makes the editor for `assetIDs` (one clip's id, or every selected clip's) with the
    /// blocked reason of the moment.
    using Factory = std::function<InspectorTagEditor*(QList<QUuid> assetIDs, std::optional<QString> blockedReason)>;

    using QWidget::QWidget;

    /// The clips' libraries became blocked, or free again.
    virtual void setBlockedReason(const std::optional<QString>& blockedReason) = 0;
    /// The clips' tags changed in the catalogue (a link, a merge, a rename): read them again.
    virtual void reloadTags() {}
};

} // namespace vt

#pragma once

#include "catalogue/AssetListItem.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

namespace vt {

/// The inspector beside the grid: nothing selected, one clip, or several.
class InspectorPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// The clips to inspect, in the grid's order.
    virtual void setItems(const QList<AssetListItem>& items) = 0;
    /// These clips changed in the catalogue: what the inspector reads of them itself
    /// (their tags) is read again.
    virtual void recordsChanged(const QSet<QUuid>& ids) { Q_UNUSED(ids); }
};

} // namespace vt

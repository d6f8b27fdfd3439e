#pragma once

#include "catalogue/AssetListItem.h"

#include <QList>
#include <QWidget>

namespace vt {

/// The inspector beside the grid: nothing selected, one clip, or several.
class InspectorPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// The clips to inspect, in the grid's order.
    virtual void setItems(const QList<AssetListItem>& items) = 0;
};

} // namespace vt

// A grid pane that shows nothing and reports nothing by itself: for window tests
// where the grid only has to be there.
#pragma once

#include "app/ClipGridPane.h"

namespace vt::test {

class QuietGrid : public ClipGridPane {
public:
    using ClipGridPane::ClipGridPane;
    void setSelection(const LibrarySelection&) override {}
    void setSelectedAssetIDs(const QSet<QUuid>&) override {}
    QSet<QUuid> selectedAssetIDs() const override { return {}; }
    void setInspector(QWidget* inspector, bool) override { inspector->setParent(this); }
};

} // namespace vt::test

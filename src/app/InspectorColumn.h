#pragma once

#include "app/InspectorPane.h"
#include "app/RootViewPanes.h"

namespace vt {

class InspectorView;

/// The main window's inspector column: the inspector view over the shell's
/// services (the repository, availability, thumbnails, the menus' commands and
/// the desktop's file manager).
class InspectorColumn final : public InspectorPane {
    Q_OBJECT
public:
    /// Without a library repository the column only ever shows "No Selection".
    InspectorColumn(const RootViewPanes::Services& services, QWidget* parent = nullptr);

    void setItems(const QList<AssetListItem>& items) override;
    void recordsChanged(const QSet<QUuid>& ids) override;

    /// Null without a library repository.
    InspectorView* view() const { return m_view; }

private:
    InspectorView* m_view = nullptr;
};

} // namespace vt

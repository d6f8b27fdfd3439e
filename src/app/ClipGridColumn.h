#pragma once

#include "app/ClipGridPane.h"
#include "app/RootViewPanes.h"

namespace vt {

class ClipGridView;

/// The main window's clip grid over the shell's services: the browser's grid
/// fed with the root view's selection, reporting the clips it shows and
/// naming the window after what it shows.
class ClipGridColumn final : public ClipGridPane {
    Q_OBJECT
public:
    ClipGridColumn(const RootViewPanes::Services& services, QWidget* parent = nullptr);

    void setSelection(const LibrarySelection& selection) override;
    void setSelectedAssetIDs(const QSet<QUuid>& ids) override;
    QSet<QUuid> selectedAssetIDs() const override;
    void setInspector(QWidget* inspector, bool visible) override;
    QToolBar* toolbar() const override;
    bool isReadingFirstList() const override;

    ClipGridView* view() const { return m_view; }
    /// The main window's title while the grid shows `title`.
    static QString windowTitleFor(const QString& title);

protected:
    bool event(QEvent* event) override;

private:
    void updateWindowTitle();

    ClipGridView* m_view = nullptr;
};

} // namespace vt

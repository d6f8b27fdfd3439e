#pragma once

#include "browser/LibrarySelection.h"

#include <QWidget>

namespace vt {

/// The left column of the main window: libraries, collections and tags. The
/// root view tells it what is selected; it reports the user's choice, and
/// chooses `all` itself when the selected library or collection goes away.
class SidebarPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// Shows `selection` as chosen, without reporting it back.
    virtual void setSelection(const LibrarySelection& selection) = 0;

Q_SIGNALS:
    /// The user (or the sidebar itself) chose what the browser shows.
    void selectionChosen(const vt::LibrarySelection& selection);
    /// The sidebar's new-library entry was used.
    void createLibraryRequested();
};

} // namespace vt

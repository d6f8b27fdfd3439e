#pragma once

#include "catalogue/AssetListItem.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace vt {

class AppCommandBus;
class AppEnvironment;
class ClipGridPane;
class Dialogs;
class InspectorPane;
class ReviewPane;
class SidebarPane;
class TourOverlay;

/// The modal sheets of the main window.
enum class RootSheet {
    newLibrary,
    manageTags,
    findDuplicates
};

/// How the root view builds the windows it hosts, each behind the interface the
/// root view drives, so that a test can put a stand-in in one maker's place.
/// Every maker gets the services of the shell and the parent to build under.
struct RootViewPanes {
    struct Services {
        AppEnvironment& environment;
        Dialogs& dialogs;
        AppCommandBus* commands = nullptr; ///< the menus' commands ("Play / Pause")
    };

    std::function<SidebarPane*(const Services&, QWidget* parent)> makeSidebar;
    std::function<ClipGridPane*(const Services&, QWidget* parent)> makeGrid;
    std::function<InspectorPane*(const Services&, QWidget* parent)> makeInspector;
    /// One review over `items`, starting at `startID` when there is one.
    std::function<ReviewPane*(const Services&, QList<AssetListItem> items, std::optional<QUuid> startID, QWidget* parent)>
        makeReview;
    /// The sheet's dialog, or null when the service it needs is absent.
    std::function<QDialog*(const Services&, RootSheet sheet, QWidget* parent)> makeSheet;
    std::function<TourOverlay*(const Services&, QWidget* parent)> makeTour;

    /// The application's own windows: the browser's sidebar and grid, the inspector,
    /// review mode, the sheets and the quick tour.
    static RootViewPanes application();
};

} // namespace vt

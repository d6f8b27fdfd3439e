#pragma once

#include "inspector/ClipPlayerModel.h"
#include "inspector/ClipPreviewView.h"
#include "inspector/InspectorTagEditor.h"

namespace vt {

class AppCommandBus;
class Clock;
class Dialogs;
class LibraryAvailability;
class PendingReviewEdits;
class ThumbnailCatalog;

/// What the inspectors use of the application; an absent service leaves out
/// what depends on it (an absent availability blocks nothing).
struct InspectorServices {
    LibraryAvailability* availability = nullptr;
    ThumbnailCatalog* thumbnails = nullptr;
    AppCommandBus* commands = nullptr;
    /// Shows a clip's file in the file manager; must outlive every reveal started.
    Dialogs* dialogs = nullptr;
    MediaPlayerFactory makePlayer; ///< the real player when unset
    ClipPlayerModel::FileAccess fileAccess = ClipPlayerModel::FileAccess::securityScoped();
    Clock* clock = nullptr; ///< the system clock when unset
    /// The application's review edits, which keep one the catalogue could not take yet;
    /// each review section and preview keeps its own when unset.
    PendingReviewEdits* reviewEdits = nullptr;
    /// The "Tags" section's editor; placeholders when unset.
    InspectorTagEditor::Factory makeTagEditor;

    /// The part the preview uses.
    ClipPreviewView::Services preview() const
    {
        ClipPreviewView::Services services;
        services.thumbnails = thumbnails;
        services.availability = availability;
        services.commands = commands;
        services.makePlayer = makePlayer;
        services.fileAccess = fileAccess;
        services.clock = clock;
        services.reviewEdits = reviewEdits;
        return services;
    }
};

} // namespace vt

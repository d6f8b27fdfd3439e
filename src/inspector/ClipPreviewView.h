#pragma once

#include "catalogue/Asset.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/BlockedReason.h"
#include "inspector/ClipPlayerModel.h"
#include "inspector/ClipPreviewController.h"
#include "inspector/EnlargedPlayerDialog.h"
#include "platform/TaskScope.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace vt {

class AppCommandBus;
class Clock;
class LibraryAvailability;
class PendingReviewEdits;
class PlayerView;
class ThumbnailCatalog;
class ThumbnailImageView;

/// The inspector's 16:9 box for one clip: its still with a play control until
/// the clip is loaded, then its player with "Mark this moment" and "Open
/// larger" in the top right corner. "Play / Pause" from the menus toggles it
/// while it is shown. Owns its player model; hiding the view (not minimising
/// its window) or destroying it unloads it, so a load still under way ends
/// with nothing held.
class ClipPreviewView : public QWidget {
    Q_OBJECT
public:
    /// What the view uses of the application; absent services leave their part out.
    struct Services {
        ThumbnailCatalog* thumbnails = nullptr;
        LibraryAvailability* availability = nullptr;
        AppCommandBus* commands = nullptr;
        MediaPlayerFactory makePlayer; ///< QtMediaPlayer when unset
        ClipPlayerModel::FileAccess fileAccess = ClipPlayerModel::FileAccess::securityScoped();
        Clock* clock = nullptr; ///< the system clock when unset
        /// The application's review edits, which keep a marker the catalogue could not take
        /// yet; the view keeps its own when unset.
        PendingReviewEdits* reviewEdits = nullptr;
    };

    /// How long the marker button shows its confirmation.
    static constexpr std::chrono::milliseconds markerFeedbackDuration{900};

    ClipPreviewView(Asset asset, LibraryRepository repository, Services services, QWidget* parent = nullptr);
    ~ClipPreviewView() override;

    const Asset& asset() const { return m_asset; }
    /// New values of the same clip (its availability, its place): the player stays.
    void setAsset(const Asset& asset);
    /// Whether the clip's file could not be read as media: the box says so and offers no playback.
    void setUnreadable(bool unreadable);
    /// The clip's duration as the catalogue holds it: the player's length where its
    /// backend reports none.
    void setCataloguedDuration(std::optional<double> seconds);
    /// The clip's matrix as the catalogue holds it (none without a media record): the
    /// matrix the player paints with.
    void setCataloguedMatrix(std::optional<media::ColorMatrix> matrix);
    ClipPlayerModel& model() { return *m_model; }
    /// The enlarged player while it is open.
    EnlargedPlayerDialog* enlargedPlayer() const { return m_enlarged; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return QSize(320, 180); }

    /// Loads the clip and plays it once it has a player (the play control's action).
    void startPlayback();
    /// What "Play / Pause" does: nothing for an unavailable clip, else load and play, or toggle.
    void handleTogglePlayback();
    /// Writes a marker at the player's current time (the marker button's action).
    void markMoment();
    /// Opens the larger player with this view's player (the enlarge button's action).
    void openLarger();

Q_SIGNALS:
    /// A marker write failed, or only its sidecar did (`stored`: the catalogue holds the
    /// marker); the text is for the user.
    void markerFailed(const QString& text, bool stored);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Review mode holds Play / Pause: this preview neither plays nor toggles.
    bool isPlaybackHeld() const;
    /// Whether the play control and Play / Pause may load the clip.
    bool canPlay() const;
    void showPlayer();
    void showLoadError();
    void updateCornerButtons();
    void setMarkerFeedback(bool shown);
    void takeBackPlayerView();
    void layoutChildren();

    Asset m_asset;
    LibraryRepository m_repository;
    Services m_services;
    std::unique_ptr<ClipPlayerModel> m_model;
    BlockedReason m_blocked;
    ClipPreviewController m_controller;
    ThumbnailImageView* m_thumbnail = nullptr;
    QToolButton* m_playControl = nullptr;
    QLabel* m_unreadable = nullptr;
    QLabel* m_loadFailure = nullptr;
    bool m_isUnreadable = false;
    std::optional<double> m_cataloguedDuration;
    std::optional<media::ColorMatrix> m_cataloguedMatrix;
    QWidget* m_corner = nullptr;
    QToolButton* m_markerButton = nullptr;
    QToolButton* m_enlargeButton = nullptr;
    QPointer<PlayerView> m_playerView;
    QPointer<EnlargedPlayerDialog> m_enlarged;
    TaskScope m_playbackTasks;
};

} // namespace vt

#include "inspector/ClipPreviewView.h"

#include "catalogue/AppDatabase.h"
#include "inspector/EnlargedPlayerDialog.h"
#include "inspector/PlayerView.h"
#include "inspector/QtMediaPlayer.h"
#include "platform/Logging.h"
#include "ui/AppCommandBus.h"
#include "ui/Clock.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/ThumbnailImageView.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainterPath>
#include <QShowEvent>
#include <QToolButton>

namespace vt {

namespace {

QToolButton* cornerButton(const QString& objectName, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,128); color: white;"
                                         " border-radius: 13px; padding: 6px; }"));
    PlayerView::applyOverlaySymbol(button, symbol);
    return button;
}

} // namespace

ClipPreviewView::ClipPreviewView(Asset asset, LibraryRepository repository, Services services, QWidget* parent)
    : QWidget(parent)
    , m_asset(std::move(asset))
    , m_repository(std::move(repository))
    , m_services(std::move(services))
    , m_blocked(m_services.availability)
    , m_controller(m_repository, m_services.reviewEdits)
{
    setObjectName(QStringLiteral("clipPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!m_services.makePlayer)
        m_services.makePlayer = QtMediaPlayer::factory();
    if (!m_services.clock)
        m_services.clock = &Clock::system();
    m_model = std::make_unique<ClipPlayerModel>(m_services.makePlayer, m_services.fileAccess);
    connect(&m_controller, &ClipPreviewController::markerAdded, this, [this](const std::optional<QString>& error) {
        setMarkerFeedback(true);
        if (error)
            Q_EMIT markerFailed(*error, true);
    });
    connect(&m_controller, &ClipPreviewController::markerFailed, this, [this](const QString& text) { Q_EMIT markerFailed(text, false); });
    // A marker that waits for the catalogue is kept all the same: the moment is marked.
    connect(&m_controller, &ClipPreviewController::markerWaiting, this, [this] { setMarkerFeedback(true); });

    m_thumbnail = new ThumbnailImageView(m_services.thumbnails, this);
    m_thumbnail->setObjectName(QStringLiteral("previewThumbnail"));
    m_thumbnail->setAllowsScrubbing(false);
    m_thumbnail->setAssetID(m_asset.id);

    m_playControl = new QToolButton(this);
    m_playControl->setObjectName(QStringLiteral("playControl"));
    m_playControl->setAutoRaise(true);
    m_playControl->setIconSize(QSize(44, 44));
    m_playControl->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Two tones over any picture: a white symbol on black at 45 %.
    IconProvider::applyCircled(m_playControl, QStringLiteral("play.circle.fill"), Qt::white, QColor(0, 0, 0, 115));
    PlainText::setToolTip(m_playControl, tr("Play (Space)"));
    m_playControl->setAccessibleName(tr("Play"));
    auto* shadow = new QGraphicsDropShadowEffect(m_playControl);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 0);
    m_playControl->setGraphicsEffect(shadow);
    m_playControl->setVisible(canPlay());
    connect(m_playControl, &QToolButton::clicked, this, &ClipPreviewView::startPlayback);

    m_unreadable = PlainText::label(tr("This file could not be read"), this);
    m_unreadable->setObjectName(QStringLiteral("previewUnreadable"));
    m_unreadable->setAlignment(Qt::AlignCenter);
    m_unreadable->setWordWrap(true);
    // Over the still's place, covering the loading picture that would otherwise stay;
    // light on dark whatever the window's palette.
    m_unreadable->setStyleSheet(QStringLiteral("QLabel { background: rgb(32, 32, 32); color: rgb(235, 235, 235); }"));
    m_unreadable->hide();
    // A file that could not be found for playing (its library's folder cannot be worked out,
    // or its stored path leaves the library) says so in the same place; the reason is the tooltip.
    m_loadFailure = PlainText::label(tr("This clip can't be played"), this);
    m_loadFailure->setObjectName(QStringLiteral("previewLoadFailure"));
    m_loadFailure->setAlignment(Qt::AlignCenter);
    m_loadFailure->setWordWrap(true);
    m_loadFailure->setStyleSheet(m_unreadable->styleSheet());
    m_loadFailure->hide();

    m_corner = new QWidget(this);
    m_corner->setObjectName(QStringLiteral("previewCornerButtons"));
    auto* row = new QHBoxLayout(m_corner);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    m_markerButton = cornerButton(QStringLiteral("markMomentButton"), QStringLiteral("bookmark.fill"), m_corner);
    m_enlargeButton = cornerButton(QStringLiteral("openLargerButton"),
                                   QStringLiteral("arrow.up.left.and.arrow.down.right"), m_corner);
    PlainText::setToolTip(m_enlargeButton, tr("Open larger"));
    // The symbols alone name nothing a screen reader can read; a blocked marker
    // button keeps its name and says why through its tooltip.
    m_markerButton->setAccessibleName(tr("Mark this moment"));
    m_enlargeButton->setAccessibleName(tr("Open larger"));
    row->addWidget(m_markerButton);
    row->addWidget(m_enlargeButton);
    m_corner->hide();
    connect(m_markerButton, &QToolButton::clicked, this, &ClipPreviewView::markMoment);
    connect(m_enlargeButton, &QToolButton::clicked, this, &ClipPreviewView::openLarger);

    connect(m_model.get(), &ClipPlayerModel::playerChanged, this, &ClipPreviewView::showPlayer);
    connect(m_model.get(), &ClipPlayerModel::loadErrorChanged, this, &ClipPreviewView::showLoadError);
    if (m_services.commands) {
        connect(m_services.commands, &AppCommandBus::togglePlaybackRequested, this, [this] {
            if (isVisible())
                handleTogglePlayback();
        });
        connect(m_services.commands, &AppCommandBus::playbackHeldChanged, this, [this](bool held) {
            if (!held)
                return;
            // A load under way ends without playing.
            m_playbackTasks.cancel();
            if (MediaPlayer* player = m_model->player())
                player->pause();
        });
    }
    m_blocked.setLibraries({m_asset.libraryID});
    connect(&m_blocked, &BlockedReason::reasonChanged, this, &ClipPreviewView::updateCornerButtons);
    updateCornerButtons();
}

ClipPreviewView::~ClipPreviewView()
{
    // The player view lets go of the player before the model destroys it.
    disconnect(m_model.get(), nullptr, this, nullptr);
    if (m_enlarged) {
        disconnect(m_enlarged, nullptr, this, nullptr);
        delete m_enlarged;
    }
    delete m_playerView;
    m_model->unload();
}

void ClipPreviewView::setAsset(const Asset& asset)
{
    if (asset.id != m_asset.id)
        return;
    m_asset = asset;
    if (!canPlay()) {
        // A file that went away offers no playback: a player or load of it goes too, and
        // the clip loads afresh once it is back.
        m_playbackTasks.cancel();
        m_model->unload();
    }
    if (!m_model->player())
        m_playControl->setVisible(canPlay());
    m_blocked.setLibraries({m_asset.libraryID});
}

void ClipPreviewView::setUnreadable(bool unreadable)
{
    if (m_isUnreadable == unreadable)
        return;
    m_isUnreadable = unreadable;
    m_unreadable->setVisible(unreadable);
    if (unreadable) {
        // Nothing in the file can be played: a player already made goes too.
        m_playbackTasks.cancel();
        m_model->unload();
    }
    if (!m_model->player())
        m_playControl->setVisible(canPlay());
    layoutChildren();
}

void ClipPreviewView::setCataloguedDuration(std::optional<double> seconds)
{
    m_cataloguedDuration = seconds;
    if (MediaPlayer* player = m_model->player())
        player->setCataloguedDuration(seconds.value_or(std::nan("")));
}

void ClipPreviewView::setCataloguedMatrix(std::optional<media::ColorMatrix> matrix)
{
    m_cataloguedMatrix = matrix;
    if (MediaPlayer* player = m_model->player())
        player->setCataloguedMatrix(matrix);
}

bool ClipPreviewView::canPlay() const
{
    return m_asset.availability == AssetAvailability::online && !m_isUnreadable;
}

void ClipPreviewView::startPlayback()
{
    if (isPlaybackHeld() || !canPlay())
        return;
    m_playbackTasks.start([this, asset = m_asset, repository = m_repository](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<void> loading = m_model->load(asset, repository.locator());
        co_await loading;
        if (!token || isPlaybackHeld())
            co_return;
        if (MediaPlayer* player = m_model->player())
            player->play();
    });
}

bool ClipPreviewView::isPlaybackHeld() const
{
    return m_services.commands && m_services.commands->isPlaybackHeld();
}

void ClipPreviewView::handleTogglePlayback()
{
    if (!canPlay() || isPlaybackHeld())
        return;
    if (MediaPlayer* player = m_model->player(); player && !player->errorText().isEmpty()) {
        // A clip that could not be played is loaded afresh: the file may be whole again.
        m_model->unload();
        startPlayback();
    } else if (!player) {
        startPlayback();
    } else {
        m_model->togglePlayback();
    }
}

void ClipPreviewView::markMoment()
{
    if (m_blocked.isBlocked())
        return;
    MediaPlayer* player = m_model->player();
    if (!player)
        return;
    m_controller.markMoment(m_asset.id, player->currentSeconds());
}

void ClipPreviewView::openLarger()
{
    if (m_enlarged)
        return;
    m_enlarged = new EnlargedPlayerDialog(m_playerView, m_asset.filename, this);
    m_enlarged->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_enlarged, &QDialog::finished, this, [this] {
        // Closing the larger player pauses the clip; the box shows the paused picture.
        if (MediaPlayer* player = m_model->player())
            player->pause();
        takeBackPlayerView();
    });
    m_enlarged->open();
}

void ClipPreviewView::takeBackPlayerView()
{
    if (!m_enlarged)
        return;
    PlayerView* view = m_enlarged->releasePlayerView();
    if (view && view == m_playerView) {
        view->setParent(this);
        layoutChildren();
        view->show();
        m_corner->raise();
    }
}

void ClipPreviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window restored from its minimised state shows its widgets again spontaneously:
    // the clip stays loaded, where it was, playing on if it played.
    if (!event->spontaneous())
        m_model->unload();
}

void ClipPreviewView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only a preview that leaves the window unloads, not one whose window is minimised
    // (a spontaneous hide). Drops loads under way too: a late one leaves no player and
    // no access behind.
    if (event->spontaneous())
        return;
    m_playbackTasks.cancel();
    m_model->unload();
}

void ClipPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 8, 8);
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void ClipPreviewView::layoutChildren()
{
    // The box keeps 16:9 inside whatever it is given, centred.
    QSize box(width(), width() * 9 / 16);
    if (box.height() > height())
        box = QSize(height() * 16 / 9, height());
    const QRect frame(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    m_thumbnail->setGeometry(frame);
    const QSize control = m_playControl->sizeHint();
    m_playControl->setGeometry(QRect(frame.center() - QPoint(control.width() / 2, control.height() / 2), control));
    m_unreadable->setGeometry(frame);
    m_unreadable->raise();
    m_loadFailure->setGeometry(frame);
    m_loadFailure->raise();
    if (m_playerView && m_playerView->parentWidget() == this)
        m_playerView->setGeometry(frame);
    const QSize corner = m_corner->sizeHint();
    m_corner->setGeometry(frame.right() + 1 - corner.width(), frame.top(), corner.width(), corner.height());
}

void ClipPreviewView::showLoadError()
{
    const QString reason = m_model->loadError();
    PlainText::setToolTip(m_loadFailure, reason);
    m_loadFailure->setVisible(!reason.isEmpty());
    if (!reason.isEmpty())
        m_playControl->hide();
    else if (!m_model->player())
        m_playControl->setVisible(canPlay());
    layoutChildren();
}

void ClipPreviewView::showPlayer()
{
    MediaPlayer* player = m_model->player();
    if (player) {
        player->setCataloguedDuration(m_cataloguedDuration.value_or(std::nan("")));
        player->setCataloguedMatrix(m_cataloguedMatrix);
        if (!m_playerView) {
            m_playerView = new PlayerView(player, this);
            connect(m_playerView, &PlayerView::pictureShown, this, [this] {
                if (m_playerView && m_playerView->hasPicture())
                    m_thumbnail->hide();
            });
        } else {
            m_playerView->setPlayer(player);
        }
        if (m_playerView->parentWidget() == this)
            m_playerView->show();
        // The still stays beneath the player view until its first frame is painted.
        m_thumbnail->setVisible(!m_playerView->hasPicture());
        m_playControl->hide();
        m_corner->show();
    } else {
        // The view goes, wherever it is shown, before its player does.
        delete m_playerView;
        m_thumbnail->show();
        m_playControl->setVisible(canPlay());
        m_corner->hide();
    }
    layoutChildren();
    m_playControl->raise();
    m_corner->raise();
    updateCornerButtons();
}

void ClipPreviewView::updateCornerButtons()
{
    const bool blocked = m_blocked.isBlocked();
    m_markerButton->setEnabled(!blocked);
    PlainText::setToolTip(m_markerButton, blocked ? tr("This library can't be edited right now") : tr("Mark this moment"));
}

void ClipPreviewView::setMarkerFeedback(bool shown)
{
    PlayerView::applyOverlaySymbol(m_markerButton, shown ? QStringLiteral("checkmark") : QStringLiteral("bookmark.fill"));
    if (shown) {
        m_services.clock->schedule(this, markerFeedbackDuration, [this] { setMarkerFeedback(false); });
    }
}

} // namespace vt

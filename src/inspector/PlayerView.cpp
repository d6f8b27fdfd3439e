#include "inspector/PlayerView.h"

#include "inspector/MediaPlayer.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QToolButton>
#include <QVideoWidget>

namespace vt {

PlayerView::PlayerView(MediaPlayer* player, QWidget* parent)
    : QWidget(parent)
    , m_video(new QVideoWidget(this))
    , m_playPause(new QToolButton(this))
{
    setObjectName(QStringLiteral("playerView"));
    // Black behind the picture, as around any letterboxed video.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
    setAutoFillBackground(true);
    m_video->setPalette(dark);
    m_video->setAutoFillBackground(true);
    m_video->setObjectName(QStringLiteral("videoOutput"));
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_playPause->setObjectName(QStringLiteral("playPauseControl"));
    m_playPause->setAutoRaise(true);
    m_playPause->setIconSize(QSize(20, 20));
    m_playPause->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,128); border-radius: 14px; padding: 4px; }"));
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
        updateControls();
    });
    // The player reports no changes of its own; the controls look now and then.
    m_refresh.setInterval(250);
    connect(&m_refresh, &QTimer::timeout, this, &PlayerView::updateControls);
    m_refresh.start();
    setPlayer(player);
}

PlayerView::~PlayerView()
{
    setPlayer(nullptr);
}

void PlayerView::setPlayer(MediaPlayer* player)
{
    if (player == m_player)
        return;
    if (m_player)
        m_player->setVideoOutput(nullptr);
    m_player = player;
    if (m_player)
        m_player->setVideoOutput(m_video);
    updateControls();
}

void PlayerView::applyOverlaySymbol(QAbstractButton* button, const QString& symbol)
{
    IconProvider::apply(button, symbol);
    const qreal ratio = button->devicePixelRatioF();
    const QPixmap white = IconProvider::tintedPixmap(IconProvider::icon(symbol), button->iconSize(), Qt::white, ratio);
    if (!white.isNull())
        button->setIcon(QIcon(white));
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_video->setGeometry(rect());
    const QSize button = m_playPause->sizeHint().expandedTo(QSize(28, 28));
    m_playPause->setGeometry(8, height() - button.height() - 8, button.width(), button.height());
    m_playPause->raise();
}

void PlayerView::updateControls()
{
    const bool playing = m_player && m_player->isPlaying();
    const QString symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.circle.fill");
    if (IconProvider::symbolOf(m_playPause) != symbol) {
        applyOverlaySymbol(m_playPause, symbol);
        PlainText::setToolTip(m_playPause, playing ? tr("Pause") : tr("Play"));
    }
    m_playPause->setEnabled(m_player != nullptr);
}

} // namespace vt

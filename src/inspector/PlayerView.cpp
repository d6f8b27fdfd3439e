#include "inspector/PlayerView.h"

#include "inspector/MediaPlayer.h"
#include "ui/DurationFormat.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVideoSink>

#include <algorithm>
#include <cstring>
#include <cmath>

namespace vt {

namespace {

// The translucent strip the controls float on.
class FloatingBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, QColor(0, 0, 0, 150));
    }
};

// A click on the groove moves the handle there and starts a drag, so a click
// and a drag both end in one seek, on release.
class SeekSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            if (!handle.contains(event->position().toPoint())) {
                const int span = std::max(1, groove.width() - handle.width());
                const int at = int(event->position().x()) - groove.x() - handle.width() / 2;
                setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(at, 0, span), span));
            }
        }
        QSlider::mousePressEvent(event);
    }
};

// Qt 6.4 turns YUV422P frames into pictures by reading past the end of their
// chroma planes, and dies of it; GStreamer hands ProRes and DNxHD over in that
// format. Such a frame is repacked as YUV420P, every other chroma row kept,
// which Qt draws soundly. Other frames pass unchanged; none when repacking fails.
QVideoFrame drawable(const QVideoFrame& frame)
{
    if (frame.pixelFormat() != QVideoFrameFormat::Format_YUV422P)
        return frame;
    QVideoFrame source = frame;
    if (!source.map(QVideoFrame::ReadOnly))
        return {};
    const QVideoFrameFormat given = frame.surfaceFormat();
    QVideoFrameFormat format(frame.size(), QVideoFrameFormat::Format_YUV420P);
    format.setColorSpace(given.colorSpace());
    format.setColorTransfer(given.colorTransfer());
    format.setColorRange(given.colorRange());
    QVideoFrame packed(format);
    if (source.planeCount() < 3 || !packed.map(QVideoFrame::WriteOnly)) {
        source.unmap();
        return {};
    }
    const int width = frame.width();
    const int height = frame.height();
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.bits(0) + y * packed.bytesPerLine(0), source.bits(0) + y * source.bytesPerLine(0), size_t(width));
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    for (int plane = 1; plane <= 2; ++plane) {
        for (int y = 0; y < chromaHeight; ++y) {
            const int from = std::min(2 * y, height - 1);
            std::memcpy(packed.bits(plane) + y * packed.bytesPerLine(plane),
                        source.bits(plane) + from * source.bytesPerLine(plane), size_t(chromaWidth));
        }
    }
    packed.unmap();
    source.unmap();
    packed.setRotationAngle(frame.rotationAngle());
    packed.setMirrored(frame.mirrored());
    return packed;
}

QLabel* timeLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    QPalette white = label->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(white);
    return label;
}

} // namespace

PlayerView::PlayerView(MediaPlayer* player, QWidget* parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
    , m_controls(new FloatingBar(this))
    , m_playPause(new QToolButton(m_controls))
    , m_slider(new SeekSlider(Qt::Horizontal, m_controls))
    , m_elapsed(timeLabel("playerElapsedTime", m_controls))
    , m_total(timeLabel("playerTotalTime", m_controls))
    , m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("playerView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The frame is only kept here and made drawable when it is painted. Qt's GStreamer
    // sink hands it over while its streaming thread waits at most 300 ms for us: a
    // handler still busy when that wait ends makes the sink fail the stream ("Internal
    // data stream error"), and repacking a 1080p frame on a busy machine can take that
    // long. Frames that arrive between two paints are never repacked at all.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        m_newFrame = frame;
        update();
    });

    m_controls->setObjectName(QStringLiteral("playerControls"));
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(6, 2, 10, 2);
    row->setSpacing(8);
    m_playPause->setObjectName(QStringLiteral("playPauseControl"));
    m_playPause->setAutoRaise(true);
    m_playPause->setIconSize(QSize(18, 18));
    m_playPause->setFocusPolicy(Qt::NoFocus);
    m_playPause->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    connect(m_playPause, &QToolButton::clicked, this, &PlayerView::togglePlaying);
    m_slider->setObjectName(QStringLiteral("playerPosition"));
    m_slider->setAccessibleName(tr("Position"));
    m_slider->setFocusPolicy(Qt::NoFocus);
    // The value changes when a drag ends, not while it runs: one seek per drag.
    m_slider->setTracking(false);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(255,255,255,70); }"
        "QSlider::sub-page:horizontal { border-radius: 2px; background: rgba(255,255,255,220); }"
        "QSlider::handle:horizontal { width: 12px; margin: -4px 0; border-radius: 6px; background: white; }"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int milliseconds) {
        if (!m_following && m_player)
            m_player->seek(milliseconds / 1000.0);
    });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int milliseconds) { showTimes(milliseconds / 1000.0); });
    connect(m_slider, &QSlider::sliderPressed, this, [this] { showTimes(m_slider->sliderPosition() / 1000.0); });
    row->addWidget(m_playPause);
    row->addWidget(m_elapsed);
    row->addWidget(m_slider, 1);
    row->addWidget(m_total);

    m_error->setObjectName(QStringLiteral("playerError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setText(tr("This clip can't be played"));
    QPalette light = m_error->palette();
    light.setColor(QPalette::WindowText, QColor(235, 235, 235));
    m_error->setPalette(light);
    m_error->hide();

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
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        m_player->setVideoSink(nullptr);
    }
    m_player = player;
    m_newFrame.reset();
    m_picture = QVideoFrame();
    if (m_player) {
        connect(m_player, &MediaPlayer::playingChanged, this, &PlayerView::updatePlaying);
        connect(m_player, &MediaPlayer::durationChanged, this, &PlayerView::updateDuration);
        connect(m_player, &MediaPlayer::positionChanged, this, &PlayerView::updatePosition);
        connect(m_player, &MediaPlayer::failed, this, &PlayerView::updateError);
        m_player->setVideoSink(m_sink);
    }
    updatePlaying();
    updateDuration();
    updateError();
    update();
}

void PlayerView::applyOverlaySymbol(QAbstractButton* button, const QString& symbol)
{
    IconProvider::apply(button, symbol);
    const qreal ratio = button->devicePixelRatioF();
    const QPixmap white = IconProvider::tintedPixmap(IconProvider::icon(symbol), button->iconSize(), Qt::white, ratio);
    if (!white.isNull())
        button->setIcon(QIcon(white));
}

void PlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_newFrame) {
        m_picture = drawable(*m_newFrame);
        m_newFrame.reset();
    }
    if (!m_picture.isValid() || m_error->isVisible())
        return;
    QVideoFrame::PaintOptions options;
    options.backgroundColor = Qt::black;
    options.aspectRatioMode = Qt::KeepAspectRatio;
    m_picture.paint(&painter, QRectF(rect()), options);
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void PlayerView::layoutControls()
{
    const int margin = width() < 400 ? 6 : 12;
    const int height = std::max(m_controls->sizeHint().height(), 28);
    m_controls->setGeometry(margin, this->height() - height - margin, std::max(0, width() - 2 * margin), height);
    m_controls->raise();
    m_error->setGeometry(rect().adjusted(16, 16, -16, -16));
}

void PlayerView::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Space) {
            togglePlaying();
            return;
        }
        if (m_arrowKeysStep && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
            stepBy(event->key() == Qt::Key_Left ? -arrowStepSeconds : arrowStepSeconds);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void PlayerView::togglePlaying()
{
    if (m_player)
        vt::togglePlaying(*m_player);
}

void PlayerView::stepBy(double seconds)
{
    if (!m_player || !m_player->errorText().isEmpty())
        return;
    const double now = m_player->currentSeconds();
    if (!std::isfinite(now))
        return;
    double target = std::max(0.0, now + seconds);
    const double duration = m_player->totalSeconds();
    if (std::isfinite(duration))
        target = std::min(target, duration);
    m_player->seek(target);
}

void PlayerView::updatePlaying()
{
    const bool playing = m_player && m_player->isPlaying();
    const QString symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    if (IconProvider::symbolOf(m_playPause) != symbol) {
        applyOverlaySymbol(m_playPause, symbol);
        const QString name = playing ? tr("Pause") : tr("Play");
        PlainText::setToolTip(m_playPause, name);
        m_playPause->setAccessibleName(name);
    }
    m_playPause->setEnabled(m_player && m_player->errorText().isEmpty());
}

void PlayerView::updateDuration()
{
    const double duration = m_player ? m_player->totalSeconds() : std::nan("");
    const bool known = std::isfinite(duration) && duration > 0;
    const QSignalBlocker quiet(m_slider);
    m_slider->setRange(0, known ? int(std::min(duration * 1000.0, 2.0e9)) : 0);
    m_slider->setEnabled(known && m_player && m_player->errorText().isEmpty());
    m_slider->setPageStep(int(arrowStepSeconds * 1000));
    m_slider->setSingleStep(1000);
    m_total->setText(DurationFormat::text(known ? duration : std::nan("")));
    m_total->setAccessibleName(tr("Total time %1").arg(m_total->text()));
    updatePosition();
}

void PlayerView::updatePosition()
{
    // The user's drag wins over the player until it ends.
    if (m_slider->isSliderDown())
        return;
    const double now = m_player ? m_player->currentSeconds() : std::nan("");
    const double shown = std::isfinite(now) ? std::max(0.0, now) : 0.0;
    m_following = true;
    m_slider->setValue(int(std::min(shown * 1000.0, 2.0e9)));
    m_following = false;
    showTimes(shown);
}

void PlayerView::showTimes(double elapsed)
{
    m_elapsed->setText(DurationFormat::text(elapsed));
    // A screen reader hears the time with what it is.
    m_elapsed->setAccessibleName(tr("Elapsed time %1").arg(m_elapsed->text()));
    m_slider->setAccessibleDescription(m_elapsed->text() + QStringLiteral(" / ") + m_total->text());
}

void PlayerView::updateError()
{
    const QString reason = m_player ? m_player->errorText() : QString();
    m_error->setVisible(!reason.isEmpty());
    PlainText::setToolTip(m_error, reason);
    m_controls->setVisible(reason.isEmpty());
    updatePlaying();
    m_slider->setEnabled(reason.isEmpty() && m_slider->maximum() > 0);
    update();
}

} // namespace vt

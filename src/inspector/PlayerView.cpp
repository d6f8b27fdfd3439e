#include "inspector/PlayerView.h"

#include "ingest/media/PictureConverter.h"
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

// The layout of a frame the picture converter reads; none for the rest (RGB frames,
// which Qt paints as they are).
std::optional<media::PictureLayout> layoutOf(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: return media::PictureLayout::yuv420p;
    case QVideoFrameFormat::Format_YUV422P: return media::PictureLayout::yuv422p;
    case QVideoFrameFormat::Format_NV12: return media::PictureLayout::nv12;
    case QVideoFrameFormat::Format_NV21: return media::PictureLayout::nv21;
    case QVideoFrameFormat::Format_UYVY: return media::PictureLayout::uyvy;
    case QVideoFrameFormat::Format_YUYV: return media::PictureLayout::yuyv;
    case QVideoFrameFormat::Format_P010: return media::PictureLayout::p010;
    case QVideoFrameFormat::Format_P016: return media::PictureLayout::p016;
    case QVideoFrameFormat::Format_YUV420P10: return media::PictureLayout::yuv420p10;
    case QVideoFrameFormat::Format_Y8: return media::PictureLayout::gray8;
    case QVideoFrameFormat::Format_Y16: return media::PictureLayout::gray16;
    default: return std::nullopt;
    }
}

media::ColorMatrix matrixOf(QVideoFrameFormat::ColorSpace space)
{
    switch (space) {
    case QVideoFrameFormat::ColorSpace_BT601: return media::ColorMatrix::bt601;
    case QVideoFrameFormat::ColorSpace_BT709: return media::ColorMatrix::bt709;
    case QVideoFrameFormat::ColorSpace_BT2020: return media::ColorMatrix::bt2020;
    default: return media::ColorMatrix::unspecified;
    }
}

bool turnedSideways(const QVideoFrame& frame)
{
    return frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270;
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
    , m_converter(std::make_unique<media::PictureConverter>())
{
    setObjectName(QStringLiteral("playerView"));
    setFocusPolicy(Qt::StrongFocus);
    // The frame is only kept here and converted when it is painted. Qt's GStreamer
    // sink hands it over while its streaming thread waits at most 300 ms for us: a
    // handler still busy when that wait ends makes the sink fail the stream ("Internal
    // data stream error"), and converting a 1080p frame on a busy machine can take that
    // long. Frames that arrive between two paints are never converted at all.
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
    m_frame = QVideoFrame();
    m_image = QImage();
    m_hasPicture = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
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
    if (m_newFrame) {
        m_frame = *m_newFrame;
        m_newFrame.reset();
        m_image = QImage();
    }
    // Between Play and the first frame (a second or more while the media framework starts)
    // the still beneath stays in sight.
    if (!m_hasPicture && !m_frame.isValid() && !m_error->isVisible())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_frame.isValid() || m_error->isVisible())
        return;
    if (!m_hasPicture) {
        m_hasPicture = true;
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        // Told once this paint is over: whoever hides the still must not do it mid-paint.
        QMetaObject::invokeMethod(this, &PlayerView::pictureShown, Qt::QueuedConnection);
    }
    // The picture fits the view with its proportions kept, on whole device pixels, so the
    // converted image is drawn without being scaled again.
    QSizeF shown = turnedSideways(m_frame) ? m_frame.size().transposed() : m_frame.size();
    shown.scale(size(), Qt::KeepAspectRatio);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(std::max(1, int(std::lround(shown.width() * ratio))), std::max(1, int(std::lround(shown.height() * ratio))));
    const QSizeF logical = QSizeF(pixels) / ratio;
    const QRectF target(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
    if (m_image.size() != pixels)
        m_image = picture(m_frame, pixels);
    if (!m_image.isNull()) {
        painter.drawImage(target, m_image);
        return;
    }
    QVideoFrame::PaintOptions options;
    options.backgroundColor = Qt::black;
    options.aspectRatioMode = Qt::KeepAspectRatio;
    m_frame.paint(&painter, QRectF(rect()), options);
}

QImage PlayerView::picture(const QVideoFrame& frame, QSize pixels)
{
    // Qt 6.4 paints YCbCr frames wrongly: without a GPU it takes every frame as BT.601, with
    // one it swaps two of BT.709's green terms (yellow and red come out 30 too green), and it
    // reads past the chroma planes of YUV422P frames (ProRes, DNxHD under GStreamer). So the
    // frame is converted here, with the matrix and range it declares, at the size it is shown.
    const std::optional<media::PictureLayout> layout = layoutOf(frame.pixelFormat());
    if (!layout)
        return {};
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    media::PlanarPicture source;
    source.layout = *layout;
    source.size = frame.size();
    for (int plane = 0; plane < std::min(mapped.planeCount(), 3); ++plane) {
        source.planes[size_t(plane)] = mapped.bits(plane);
        source.bytesPerLine[size_t(plane)] = mapped.bytesPerLine(plane);
    }
    if (frame.pixelFormat() == QVideoFrameFormat::Format_YV12) {
        std::swap(source.planes[1], source.planes[2]);
        std::swap(source.bytesPerLine[1], source.bytesPerLine[2]);
    }
    const QVideoFrameFormat format = frame.surfaceFormat();
    // Qt's GStreamer backend fills in its own guess for untagged clips (BT.709 above 576
    // lines, where FFmpeg takes BT.601 below 720); the catalogued matrix is FFmpeg's reading.
    const std::optional<media::ColorMatrix> catalogued = m_player ? m_player->cataloguedMatrix() : std::nullopt;
    source.matrix = catalogued.value_or(matrixOf(format.colorSpace()));
    source.fullRange = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const bool sideways = turnedSideways(frame);
    QImage image = m_converter->convert(source, sideways ? pixels.transposed() : pixels);
    mapped.unmap();
    if (image.isNull())
        return {};
    if (frame.mirrored())
        image = std::move(image).mirrored(true, false);
    if (frame.rotationAngle() != QVideoFrame::Rotation0)
        image = image.transformed(QTransform().rotate(int(frame.rotationAngle())));
    return image;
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

#include "ui/RatingControl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <utility>

namespace vt {

namespace {

// One element with a name and a value, nothing else: the stars inside are
// not children of it. A slider, so that it is read as a control that holds a
// value rather than as a caption; read-only where it only shows a rating. The
// value is also given as a number (0 to 5, 0 when not rated) and as the
// description, since the desktop's accessibility bus carries no value text.
class RatingAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit RatingAccessible(RatingControl* control)
        : QAccessibleWidget(control, QAccessible::Slider)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = static_cast<const RatingControl*>(widget())->isDisplayOnly();
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* control = static_cast<const RatingControl*>(widget());
        switch (t) {
        case QAccessible::Name:
            return control->accessibleName();
        case QAccessible::Value:
        case QAccessible::Description:
            return control->accessibleValue();
        default:
            return {};
        }
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {}; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return static_cast<const RatingControl*>(widget())->rating().value_or(0); }
    // The control never changes its rating itself; the caller does, after a click.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 5; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* ratingAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(RatingControl::staticMetaObject.className()) && object && object->isWidgetType())
        return new RatingAccessible(static_cast<RatingControl*>(object));
    return nullptr;
}

} // namespace

RatingControl::RatingControl(std::optional<int> rating, ChangeHandler onChange, bool isCompact, bool isEnabled, QWidget* parent)
    : QWidget(parent)
    , m_rating(rating)
    , m_onChange(std::move(onChange))
    , m_compact(isCompact)
    , m_fade(new QVariantAnimation(this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ratingAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("ratingControl"));
    setAccessibleName(tr("Rating"));
    setEnabled(isEnabled);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fade->setDuration(ratingAnimationMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        m_previousRating.reset();
        update();
    });
}

void RatingControl::setRating(std::optional<int> rating)
{
    if (rating == m_rating)
        return;
    m_previousRating = m_rating;
    m_rating = rating;
    m_fade->stop();
    m_fade->start();
    QAccessibleValueChangeEvent event(this, accessibleValue());
    QAccessible::updateAccessibility(&event);
    update();
}

QString RatingControl::starSymbol(int n) const
{
    return RatingPainter::symbol(stars(), n);
}

RatingPainter::Tone RatingControl::starTone(int n) const
{
    return RatingPainter::tone(stars(), n);
}

QString RatingControl::accessibleValue() const
{
    if (!m_rating)
        return tr("Not rated");
    return tr("%1 of 5").arg(*m_rating);
}

QSize RatingControl::sizeHint() const
{
    return RatingPainter::size(m_compact, font()).toSize();
}

QSize RatingControl::minimumSizeHint() const
{
    return sizeHint();
}

RatingPainter::Stars RatingControl::stars() const
{
    return {m_rating, m_hovered, m_compact, isEnabled()};
}

QRectF RatingControl::row() const
{
    return QRectF(rect());
}

bool RatingControl::followsPointer() const
{
    return isEnabled() && !m_compact;
}

void RatingControl::setHovered(std::optional<int> hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

void RatingControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    RatingPainter::Stars shown = stars();
    if (m_fade->state() == QAbstractAnimation::Running && !m_hovered) {
        // The new rating fades in over the old one.
        const qreal progress = m_fade->currentValue().toReal();
        RatingPainter::Stars previous = shown;
        previous.rating = m_previousRating;
        painter.setOpacity(1 - progress);
        RatingPainter::paint(painter, row(), previous, palette(), font());
        painter.setOpacity(progress);
    }
    RatingPainter::paint(painter, row(), shown, palette(), font());
}

void RatingControl::mouseMoveEvent(QMouseEvent* event)
{
    if (followsPointer())
        setHovered(RatingPainter::starAt(row(), m_compact, font(), event->position()));
    QWidget::mouseMoveEvent(event);
}

void RatingControl::leaveEvent(QEvent* event)
{
    if (followsPointer())
        setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void RatingControl::mousePressEvent(QMouseEvent* event)
{
    m_pressed.reset();
    if (event->button() == Qt::LeftButton && followsPointer() && m_onChange)
        m_pressed = RatingPainter::starAt(row(), m_compact, font(), event->position());
    event->accept();
}

void RatingControl::mouseReleaseEvent(QMouseEvent* event)
{
    const std::optional<int> pressed = std::exchange(m_pressed, std::nullopt);
    // A click: pressed and released on the same star.
    if (event->button() != Qt::LeftButton || !pressed || !followsPointer() || !m_onChange)
        return;
    if (RatingPainter::starAt(row(), m_compact, font(), event->position()) != pressed)
        return;
    // A click on the current rating clears it; the caller hands back the new value.
    const ChangeHandler onChange = m_onChange;
    onChange(m_rating == *pressed ? std::nullopt : pressed);
}

void RatingControl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // A disabled control shows no preview and finishes no click.
        m_pressed.reset();
        setHovered(std::nullopt);
    }
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace vt

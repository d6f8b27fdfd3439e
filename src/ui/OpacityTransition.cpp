#include "ui/OpacityTransition.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace vt {
namespace {

constexpr const char* fadeName = "opacityTransition";

QPropertyAnimation* runningFade(const QWidget* widget)
{
    return widget->findChild<QPropertyAnimation*>(QLatin1String(fadeName), Qt::FindDirectChildrenOnly);
}

constexpr const char* restingName = "restingDuringFade";

// Qt cannot draw a graphics effect inside another (their painters collide on one
// device: "QPainter::begin: A paint device can only be painted by one painter at a
// time", and the inner one is lost for that frame), so the effects inside a fading
// widget (a card's shadow) rest while it fades.
void restInnerEffects(QWidget* widget)
{
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        QGraphicsEffect* effect = inner->graphicsEffect();
        if (effect && effect->isEnabled()) {
            effect->setProperty(restingName, true);
            effect->setEnabled(false);
        }
    }
}

void wakeInnerEffects(QWidget* widget)
{
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        QGraphicsEffect* effect = inner->graphicsEffect();
        if (effect && effect->property(restingName).toBool()) {
            effect->setProperty(restingName, QVariant());
            effect->setEnabled(true);
        }
    }
}

// Replaces any fade under way by one from the current opacity to `end`.
QPropertyAnimation* fade(QWidget* widget, double end)
{
    restInnerEffects(widget);
    double start = end > 0 ? 0.0 : 1.0;
    if (QPropertyAnimation* previous = runningFade(widget)) {
        previous->setObjectName(QString());
        previous->disconnect();
        previous->stop(); // it deletes itself
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (effect) {
        start = effect->opacity();
    } else {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(start);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setObjectName(QLatin1String(fadeName));
    animation->setDuration(OpacityTransition::durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(start);
    animation->setEndValue(end);
    return animation;
}

} // namespace

void OpacityTransition::fadeIn(QWidget* widget)
{
    QPropertyAnimation* animation = fade(widget, 1.0);
    QPointer<QWidget> guarded(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [guarded] {
        // Fully there: drawn directly again, without the effect's off-screen pass,
        // and the effects inside it with it.
        if (guarded) {
            guarded->setGraphicsEffect(nullptr);
            wakeInnerEffects(guarded);
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OpacityTransition::fadeOutAndDelete(QWidget* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus)))
        focus->clearFocus();
    widget->setFocusPolicy(Qt::NoFocus);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
    QPropertyAnimation* animation = fade(widget, 0.0);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, &QObject::deleteLater);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool OpacityTransition::isFading(const QWidget* widget)
{
    const QPropertyAnimation* animation = runningFade(widget);
    return animation && animation->state() == QAbstractAnimation::Running;
}

void OpacityTransition::afterFadeIn(QWidget* widget, QObject* context, std::function<void()> then)
{
    QPropertyAnimation* animation = runningFade(widget);
    if (!animation || animation->state() != QAbstractAnimation::Running || animation->endValue().toDouble() < 1.0) {
        then();
        return;
    }
    // A fade-out that replaces this one disconnects it first.
    QObject::connect(animation, &QPropertyAnimation::finished, context, std::move(then));
}

} // namespace vt

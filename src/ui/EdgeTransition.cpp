#include "ui/EdgeTransition.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace vt {

EdgeTransition::EdgeTransition(QWidget* bar)
    : QObject(bar)
    , m_bar(bar)
    , m_animation(new QVariantAnimation(this))
    , m_fade(new QGraphicsOpacityEffect(bar))
{
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (!m_retargeting)
            apply(value.toDouble());
    });
    connect(m_animation, &QVariantAnimation::finished, this, &EdgeTransition::finished);
    m_fade->setEnabled(false);
    bar->setGraphicsEffect(m_fade);
    bar->hide();
}

bool EdgeTransition::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void EdgeTransition::setWanted(bool wanted)
{
    m_wanted = wanted;
    if (!m_bar)
        return;
    if (isRunning()) {
        // Coming bars come all the way first; a going bar turns back at once, from where it is.
        if (m_coming || !wanted)
            return;
    } else if (wanted == (m_progress >= 1) && (wanted || m_bar->isHidden())) {
        return;
    }
    m_coming = wanted;
    // While the animation is aimed anew, what it reports is not the bar's: stopping it
    // reports it finished, and new ends recompute its value where it rests (at its end
    // once it has run), which would flash the bar whole or hide it before it moves.
    m_retargeting = true;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(wanted ? 1.0 : 0.0);
    m_retargeting = false;
    m_animation->start();
    apply(m_progress);
}

void EdgeTransition::apply(double progress)
{
    m_progress = progress;
    if (!m_bar)
        return;
    const bool whole = progress >= 1;
    // Growing up from the bottom edge of its place: the rows above give way as it comes.
    const int height = m_bar->sizeHint().height();
    m_bar->setMaximumHeight(whole ? QWIDGETSIZE_MAX : int(std::lround(progress * height)));
    m_fade->setOpacity(progress);
    m_fade->setEnabled(!whole);
    m_bar->setVisible(progress > 0 || isRunning());
}

void EdgeTransition::finished()
{
    if (m_retargeting)
        return;
    apply(m_coming ? 1.0 : 0.0);
    if (!m_coming && m_bar)
        m_bar->hide();
    Q_EMIT settled(m_coming);
    // What was asked meanwhile follows now.
    if (m_wanted != m_coming)
        setWanted(m_wanted);
}

} // namespace vt

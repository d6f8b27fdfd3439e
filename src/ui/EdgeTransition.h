#pragma once

#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace vt {

/// Brings a bar (a loading footer, say) into its place in a layout by moving it in from
/// the bottom edge while it fades in, and takes it away the same way in reverse, both
/// with an ease-out curve. A bar that started to come stays until it has fully come before
/// it goes, so a state that lasts only a moment is still seen. Main thread only.
class EdgeTransition : public QObject {
    Q_OBJECT
public:
    /// How long one way takes.
    static constexpr int durationMs = 150;

    /// Drives `bar`, which starts hidden; the transition belongs to the bar.
    explicit EdgeTransition(QWidget* bar);

    /// Whether the bar should be on screen; the bar follows through its transitions.
    void setWanted(bool wanted);
    bool isWanted() const { return m_wanted; }
    /// How far the bar is in: 0 gone, 1 fully there.
    double progress() const { return m_progress; }
    /// Whether a transition is running.
    bool isRunning() const;

Q_SIGNALS:
    /// The bar has fully come (true) or fully gone (false).
    void settled(bool shown);

private:
    void apply(double progress);
    void finished();

    QPointer<QWidget> m_bar;
    QVariantAnimation* m_animation;
    QGraphicsOpacityEffect* m_fade;
    bool m_wanted = false;
    double m_progress = 0;
    /// Which way the running transition goes.
    bool m_coming = false;
    /// The animation is being aimed anew: what it reports meanwhile is not the bar's.
    bool m_retargeting = false;
};

} // namespace vt

#pragma once

#include "app/OnboardingLayout.h"
#include "app/OnboardingStop.h"
#include "app/TourOverlay.h"

#include <QHash>
#include <QPointer>
#include <QRect>

class QFrame;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace vt {

/// The quick tour: five stops over the main window. At each it dims the window
/// except the stop's target, rings the target in the accent colour and shows a
/// card with the stop's title and text, five progress dots, "Skip" and "Next"
/// ("Done" on the last stop). It covers the whole window below the menu bar,
/// toolbars included, and takes every click and key: a click anywhere that no
/// button takes, and Return, go on to the next stop. A stop whose target is not
/// on screen (and always the last) shows full dimming and a centred card.
/// Every new overlay starts at the first stop. Main thread only.
class OnboardingOverlay : public TourOverlay {
    Q_OBJECT
public:
    explicit OnboardingOverlay(QWidget* parent = nullptr);
    ~OnboardingOverlay() override;

    /// Length of the move from one stop to the next.
    static constexpr int animationMs = 220;
    /// Black at this opacity dims the window.
    static constexpr double dimmingOpacity = 0.55;

    /// The position in the tour, 0 to 4.
    int index() const { return m_index; }
    OnboardingStop currentStop() const { return OnboardingStops::at(m_index); }
    /// Goes to the next stop; on the last one it ends the tour.
    void advance();
    /// Ends the tour at once.
    void skip();

    /// Where the current stop is drawn once any move has ended.
    const OnboardingLayout& layout() const { return m_target; }
    /// Whether stops move smoothly (on by default).
    void setAnimated(bool animated) { m_animated = animated; }

    /// The marked targets below `root`, by stop: widgets on screen whose
    /// `onboardingStop` property or object name marks a stop, the later one in the
    /// widget tree winning. `tools` is never looked up, and `overlay` and its
    /// children are passed over.
    static QHash<OnboardingStop, QWidget*> findTargets(QWidget* root, const QWidget* overlay);
    /// The target's rectangle in this overlay's coordinates.
    QRect targetRect(const QWidget* target) const;

    void place(QWidget* content) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void finish();
    /// Finds the current stop's target again and lays everything out; `animate`
    /// moves there smoothly from what is shown now.
    void relayout(bool animate);
    void present(const OnboardingLayout& layout);
    void updateCard();

    int m_index = 0;
    bool m_finished = false;
    bool m_animated = true;
    bool m_pressed = false;
    QPointer<QWidget> m_watchedTarget;
    OnboardingLayout m_target;
    OnboardingLayout m_shown;
    OnboardingLayout m_from;
    QVariantAnimation* m_move;
    QFrame* m_card;
    QLabel* m_title;
    QLabel* m_text;
    QWidget* m_dots;
    QPushButton* m_skip;
    QPushButton* m_next;
};

} // namespace vt

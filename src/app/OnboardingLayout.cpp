/*
 * Computes the geometry of one tour stop from nothing but the area's size and the target's
 * rectangle. An in-between layout interpolates the target and runs it through the same
 * computation, so the bands, hole and ring fit each other at every step of a move.
 */
#include "app/OnboardingLayout.h"

#include <algorithm>

namespace vt {

namespace {

// A rectangle from its centre and size.
QRectF centred(double centreX, double centreY, double width, double height)
{
    return QRectF(centreX - width / 2, centreY - height / 2, width, height);
}

} // namespace

OnboardingLayout OnboardingLayout::compute(QSizeF area, std::optional<QRectF> target)
{
    const double W = area.width();
    const double H = area.height();
    OnboardingLayout layout;
    layout.target = target;
    if (!target) {
        layout.dimming = {QRectF(0, 0, W, H)};
        layout.cardCenter = QPointF(W * 0.5, H * 0.5);
        return layout;
    }

    const QRectF R = *target;
    const QRectF hole = R.adjusted(-holeMargin, -holeMargin, holeMargin, holeMargin);
    layout.hole = hole;
    const double above = std::max(0.0, hole.top());
    const double below = std::max(0.0, H - hole.bottom());
    const double left = std::max(0.0, hole.left());
    const double right = std::max(0.0, W - hole.right());
    // The top and bottom bands span the full width, the side bands only the hole's height, so none
    // overlap and dim twice. In a 1000 by 700 area, a target at (100, 100) sized 200 by 50 gives a
    // hole from (96, 96) to (304, 154) and bands 96 high, 546 high, 96 wide and 696 wide.
    layout.dimming = {
        centred(W / 2, above / 2, W, above),
        centred(W / 2, hole.bottom() + below / 2, W, below),
        centred(left / 2, hole.center().y(), left, hole.height()),
        centred(hole.right() + right / 2, hole.center().y(), right, hole.height()),
    };
    layout.ring = centred(R.center().x(), R.center().y(), R.width() + 2 * holeMargin, R.height() + 2 * holeMargin);

    // Below the target when the card's centre fits above the bottom edge, else above it.
    // Only the centre is compared: a tall card may still reach past the bottom.
    const double y = H > R.bottom() + cardHalfHeight + cardGap
                         ? R.bottom() + cardHalfHeight + cardGap
                         : std::max(R.top() - cardHalfHeight - cardGap, cardTopInset);
    // Limits the centre to 182 from either side. In an area narrower than 364 the two limits cross
    // and the right one wins; std::clamp would be undefined there.
    const double x = std::min(std::max(R.center().x(), cardSideInset), W - cardRightInset);
    layout.cardCenter = QPointF(x, y);
    return layout;
}

OnboardingLayout OnboardingLayout::between(const OnboardingLayout& from, const OnboardingLayout& to, QSizeF area, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    OnboardingLayout layout = to;
    if (from.target && to.target) {
        const QRectF a = *from.target, b = *to.target;
        layout = compute(area, QRectF(QPointF(mix(a.left(), b.left()), mix(a.top(), b.top())),
                                      QSizeF(mix(a.width(), b.width()), mix(a.height(), b.height()))));
    }
    // Replaces the centre that compute() chose, so the card travels in a straight line instead of
    // jumping when its side of the target changes.
    layout.cardCenter = QPointF(mix(from.cardCenter.x(), to.cardCenter.x()), mix(from.cardCenter.y(), to.cardCenter.y()));
    return layout;
}

} // namespace vt

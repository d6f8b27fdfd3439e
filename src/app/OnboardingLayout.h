#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace vt {

/// Where the quick tour draws one stop over an area of a given size: the
/// dimming around the target (with a hole a little larger than it), the ring
/// lining the hole, and the centre of the card. A pure function of the area's
/// size and the target's rectangle, in the area's coordinates.
struct OnboardingLayout {
    /// How far the hole and the ring reach beyond the target on every side.
    static constexpr double holeMargin = 4;
    static constexpr double ringCornerRadius = 10;
    static constexpr double ringLineWidth = 2;
    static constexpr double cardMaximumWidth = 340;
    /// The card's assumed half height and gap when placed beside the target.
    static constexpr double cardHalfHeight = 95;
    static constexpr double cardGap = 20;
    /// The card's centre keeps this far from the top, and from the sides.
    static constexpr double cardTopInset = 107;
    static constexpr double cardSideInset = 182;
    static constexpr double cardRightInset = 170 + 12;

    /// The target, when the stop has one.
    std::optional<QRectF> target;
    /// The hole in the dimming: the target grown by holeMargin; none without a target.
    std::optional<QRectF> hole;
    /// The dimmed rectangles: the whole area without a target, else the bands
    /// top, bottom, left and right of the hole (in that order), none of negative size.
    QList<QRectF> dimming;
    /// The ring's rectangle (it lines the hole); none without a target.
    std::optional<QRectF> ring;
    QPointF cardCenter;

    static OnboardingLayout compute(QSizeF area, std::optional<QRectF> target);
    /// The layout a fraction `t` (0 to 1) of the way from `from` to `to`: the card
    /// moves all the way; the hole moves only between two targets, otherwise it
    /// takes its new place at once.
    static OnboardingLayout between(const OnboardingLayout& from, const OnboardingLayout& to, QSizeF area, double t);

    bool operator==(const OnboardingLayout&) const = default;
};

} // namespace vt

#pragma once

#include "ui/RatingPainter.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace vt {

/// The row of five stars with which the user sees and sets a clip's rating.
/// It never changes its rating itself: a click reports the rating picked (or
/// none, to clear it) through `onChange`, and the stars move only when the
/// caller hands the new value back with setRating(). Without `onChange` it is
/// display-only; the compact form is smaller and ignores the pointer; a
/// disabled control (QWidget's enabled state) is dimmed and ignores it too.
/// Accessibility: one slider named "Rating" whose value is "3 of 5" or "Not rated",
/// read-only where the control only shows the rating.
class RatingControl : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(std::optional<int>)>;

    /// How long a new rating takes to fade in (ease-out).
    static constexpr int ratingAnimationMs = 120;

    RatingControl(std::optional<int> rating, ChangeHandler onChange, bool isCompact, bool isEnabled, QWidget* parent = nullptr);

    std::optional<int> rating() const { return m_rating; }
    /// The caller's new value: redraws the stars with the short fade; a hover
    /// preview, while present, keeps precedence over it.
    void setRating(std::optional<int> rating);
    /// The star under the pointer while a rating is previewed.
    std::optional<int> hovered() const { return m_hovered; }
    bool isCompact() const { return m_compact; }
    /// Whether the control only shows its rating: compact, or without `onChange`.
    bool isDisplayOnly() const { return m_compact || !m_onChange; }

    /// What star `n` (1 to 5) shows now: its symbol and its tone.
    QString starSymbol(int n) const;
    RatingPainter::Tone starTone(int n) const;

    /// The accessibility value: "%1 of 5" with the rating, or "Not rated".
    QString accessibleValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    RatingPainter::Stars stars() const;
    QRectF row() const;
    bool followsPointer() const;
    void setHovered(std::optional<int> hovered);

    std::optional<int> m_rating;
    ChangeHandler m_onChange;
    bool m_compact;
    std::optional<int> m_hovered;
    std::optional<int> m_pressed;
    // The rating faded out while a new one fades in.
    std::optional<int> m_previousRating;
    QVariantAnimation* m_fade;
};

} // namespace vt

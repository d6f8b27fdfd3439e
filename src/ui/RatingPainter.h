#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

namespace vt {

/// Draws the row of five rating stars: the rating control's whole picture, and
/// the compact rating the grid's tiles paint without a widget. Stateless; main
/// thread (it draws with the application's fonts).
class RatingPainter {
public:
    static constexpr int starCount = 5;
    /// Opacity of the whole row when the control is disabled.
    static constexpr qreal disabledOpacity = 0.4;

    /// What one row shows.
    struct Stars {
        std::optional<int> rating;  ///< the rating drawn; none when not rated
        std::optional<int> hovered; ///< the star under the pointer while a rating is previewed
        bool isCompact = false;     ///< the small display-only form
        bool isEnabled = true;      ///< false draws the row dimmed
    };

    /// How strongly a star is drawn.
    enum class Tone {
        unlit,   ///< the faintest (quaternary) foreground level
        preview, ///< the tertiary level: a first rating previewed under the pointer
        accent,  ///< the accent colour: a rating shown, or a new one previewed over it
    };

    /// The hovered star when present, else the rating when present, else none.
    static std::optional<int> shownValue(const Stars& stars);
    /// Whether star `n` (1 to 5) is lit.
    static bool isLit(const Stars& stars, int n);
    /// The symbol of star `n`: "star.fill" when lit, else "star".
    static QString symbol(const Stars& stars, int n);
    static Tone tone(const Stars& stars, int n);
    static QColor color(Tone tone, const QPalette& palette);

    /// The stars' font: the second caption size when compact, else `base` (the body font).
    static QFont font(bool isCompact, const QFont& base);
    /// The space between two stars.
    static qreal spacing(bool isCompact);
    /// The side of one star's square, which follows the font.
    static qreal starSide(bool isCompact, const QFont& base);
    /// The row's natural size.
    static QSizeF size(bool isCompact, const QFont& base);
    /// Star `n`'s square when the row is laid out at the left of `row`, centred vertically;
    /// the whole square is its hit area.
    static QRectF starRect(const QRectF& row, bool isCompact, const QFont& base, int n);
    /// The star whose square holds `point`; none between stars and outside the row.
    static std::optional<int> starAt(const QRectF& row, bool isCompact, const QFont& base, QPointF point);

    /// Paints the row into `row` at the opacity its enabled state asks for.
    static void paint(QPainter& painter, const QRectF& row, const Stars& stars, const QPalette& palette, const QFont& base);
};

} // namespace vt

#pragma once

#include "catalogue/AssetCapture.h"
#include "catalogue/AssetMedia.h"
#include "catalogue/StoredEnums.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

namespace vt {

/// The small caption naming a clip's colour profile ("S-Log3", "Rec.709", "Log?"); its
/// colour, fill and border tell how the profile was decided, its help text says it in a
/// sentence. A plain value: the grid's delegate paints it, the badge widget shows it.
struct ColorProfileBadge {
    /// The colours a badge draws in.
    enum class Tint {
        orange,
        purple,
        secondary
    };
    enum class Border {
        none,
        solid,
        dashed
    };

    /// How a badge looks, worked out from its fields alone.
    struct Style {
        Tint tint = Tint::secondary;
        /// The caption's colour: the tint, or grey for an inferred profile that is not log.
        Tint textTint = Tint::secondary;
        /// A fill of the tint at `fillOpacity` behind the caption (log profiles only).
        bool filled = false;
        Border border = Border::none;

        static constexpr double fillOpacity = 0.15;
        static constexpr double solidBorderOpacity = 0.40;
        static constexpr double dashedBorderOpacity = 0.60;
        static constexpr qreal cornerRadius = 3;

        bool operator==(const Style&) const = default;
    };

    static constexpr qreal horizontalPadding = 5;
    static constexpr qreal verticalPadding = 1;

    QString profile;
    std::optional<ColorProfileSource> source;
    std::optional<double> confidence;
    std::optional<QString> cameraMake;
    /// The clip's stream carries no colour tags (primaries, transfer and matrix unknown):
    /// a profile inferred for it was assumed, not worked out from them.
    bool withoutColorTags = false;

    /// The badge of a clip's profile; none without one. `media` tells whether the stream
    /// carries colour tags; without it that is not known, and the clip is taken to have them.
    static std::optional<ColorProfileBadge> of(const std::optional<AssetCapture>& capture,
                                               const std::optional<AssetMedia>& media);

    /// The profile, with "?" after it when it is the picture-based guess.
    QString caption() const;
    Style style() const;
    /// The tooltip sentence for the source, as plain text (escape it before showing it as
    /// a tooltip: the profile comes from the file).
    QString helpText() const;

    /// The caption font (small, medium weight) derived from `base`.
    static QFont font(const QFont& base);
    /// The colour a tint stands for in `palette`.
    static QColor color(Tint tint, const QPalette& palette);
    /// The padded size of the badge in `font` (as font() gives it).
    QSizeF size(const QFont& font) const;
    /// Paints the badge into `rect` (normally of size()).
    void paint(QPainter& painter, const QRectF& rect, const QFont& font, const QPalette& palette) const;
    /// Paints the badge with `shownCaption`, the caption cut to fit, in place of caption();
    /// its look still comes from the whole profile.
    void paint(QPainter& painter, const QRectF& rect, const QFont& font, const QPalette& palette,
               const QString& shownCaption) const;
    /// `caption` on one line (as `PlainText::oneLine`) cut to `room` points in `font`, with an
    /// ellipsis where it was cut; empty when not even the ellipsis fits. Only as many
    /// characters as could ever show are measured.
    static QString fittedCaption(const QString& caption, const QFont& font, qreal room);
};

/// A confidence share (0 to 1) as the whole percentage shown to the user: floor(c × 100),
/// taken a hair above so that 0.29 reads 29 and not 28; clamped to 0…100, and 0 when
/// there is none or it is not a number.
int confidencePercent(std::optional<double> confidence);

} // namespace vt

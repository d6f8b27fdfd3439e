#pragma once

#include <QColor>
#include <QFont>

class QPalette;
class QWidget;

namespace vt {

/// The text styles and colours the windows draw with, in one place: fonts scaled from the
/// body font as the desktop sets it, the fixed hues of badges and banners, and the softer
/// foreground shades (secondary, tertiary, quaternary) of a palette's text colour.
class Appearance {
public:
    enum class TextStyle {
        title2,
        title3,
        headline,
        subheadline,
        callout,
        caption,
        caption2
    };
    enum class Hue {
        orange,
        purple,
        yellow,
        green,
        red
    };

    /// The font of a text style, scaled from `base` (the body text font) and never below a
    /// readable size.
    static QFont font(TextStyle style, const QFont& base);

    static QColor color(Hue hue);
    /// `font`, or where its digits differ in width the system's fixed font at its size and
    /// weight, so that counts in a column line up.
    static QFont withMonospacedDigits(const QFont& font);
    /// Whether every digit of `font` is as wide as its zero.
    static bool hasEvenDigits(const QFont& font);
    /// The widget property that records that a widget draws its numbers with monospaced digits.
    static constexpr const char* monospacedDigitsProperty = "vtMonospacedDigits";
    /// Draws the widget's text in its font with monospaced digits (withMonospacedDigits) and
    /// records it in `monospacedDigitsProperty`. Set the widget's text style first.
    static void setMonospacedDigits(QWidget* widget);
    /// Whether the widget was given monospaced digits and its font still draws them so.
    static bool hasMonospacedDigits(const QWidget* widget);

    /// The opacities of the lesser foreground levels.
    static constexpr double secondaryOpacity = 0.55;
    static constexpr double tertiaryOpacity = 0.30;
    static constexpr double quaternaryOpacity = 0.12;

    /// The palette's text colour at the opacity of each lesser level.
    static QColor secondary(const QPalette& palette);
    static QColor tertiary(const QPalette& palette);
    static QColor quaternary(const QPalette& palette);
    /// The accent colour: the palette's highlight.
    static QColor accent(const QPalette& palette);

    /// `color` with its opacity multiplied by `opacity`.
    static QColor withOpacity(QColor color, double opacity);

    /// Draws the widget's text (a label's, say) in `color`.
    static void setTextColor(QWidget* widget, const QColor& color);
};

} // namespace vt

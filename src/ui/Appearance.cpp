/*
 * Derives fonts and colours from the caller's base font and palette, keeping no state of its own.
 * The lesser foreground shades all go through withOpacity, and the digit helpers all rest on
 * hasEvenDigits, which measures the font. For widgets, a copy of the font or palette is changed
 * and set back.
 */
#include "ui/Appearance.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace vt {

namespace {

// The styles' sizes beside the 13-point body text the layouts were drawn for.
constexpr qreal bodyPoints = 13;
constexpr qreal smallestPoints = 7;

} // namespace

QFont Appearance::font(TextStyle style, const QFont& base)
{
    qreal points = bodyPoints;
    switch (style) {
    case TextStyle::title2:
        points = 17;
        break;
    case TextStyle::title3:
        points = 15;
        break;
    case TextStyle::headline:
        points = 13;
        break;
    case TextStyle::subheadline:
        points = 11;
        break;
    case TextStyle::callout:
        points = 12;
        break;
    case TextStyle::caption:
    case TextStyle::caption2:
        points = 10;
        break;
    }
    QFont font = base;
    // pointSizeF() is -1 for a font sized in pixels, so 10 points stand in for it.
    const qreal basePoints = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    // With a 10-point base a caption gets 10 * 10 / 13, about 7.7 points; with a 9-point base it
    // would get 6.9 and is raised to 7.
    font.setPointSizeF(std::max(smallestPoints, basePoints * points / bodyPoints));
    // The headline is the body size, set bold.
    if (style == TextStyle::headline)
        font.setWeight(QFont::DemiBold);
    return font;
}

QColor Appearance::color(Hue hue)
{
    switch (hue) {
    case Hue::orange:
        return QColor(255, 149, 0);
    case Hue::purple:
        return QColor(175, 82, 222);
    case Hue::yellow:
        return QColor(255, 204, 0);
    case Hue::green:
        return QColor(52, 199, 89);
    case Hue::red:
        return QColor(255, 59, 48);
    }
    // Reached only by a value outside the enum; the result is an invalid colour.
    return {};
}

QColor Appearance::secondary(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::WindowText), secondaryOpacity);
}

QColor Appearance::tertiary(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::WindowText), tertiaryOpacity);
}

QColor Appearance::quaternary(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::WindowText), quaternaryOpacity);
}

QColor Appearance::accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor Appearance::withOpacity(QColor color, double opacity)
{
    // Multiplies instead of replacing, so a text colour already at 0.5 becomes 0.275 at the
    // secondary level.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

bool Appearance::hasEvenDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        // The widths are floating-point, hence the fuzzy comparison; one digit that differs
        // settles the answer.
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
            return false;
    }
    return true;
}

QFont Appearance::withMonospacedDigits(const QFont& font)
{
    // Qt 6.4 cannot ask a font for its tabular figures; most desktop fonts draw them by default.
    if (hasEvenDigits(font))
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Carries the size over in the unit the font was set in, since only one of the two is valid.
    // Apart from size and weight, everything comes from the fixed font.
    if (font.pointSizeF() > 0)
        fixed.setPointSizeF(font.pointSizeF());
    else
        fixed.setPixelSize(font.pixelSize());
    fixed.setWeight(font.weight());
    return fixed;
}

void Appearance::setMonospacedDigits(QWidget* widget)
{
    widget->setFont(withMonospacedDigits(widget->font()));
    widget->setProperty(monospacedDigitsProperty, true);
}

bool Appearance::hasMonospacedDigits(const QWidget* widget)
{
    // The property alone isn't enough: a font set after setMonospacedDigits may have uneven
    // digits, so the current one is measured again.
    return widget && widget->property(monospacedDigitsProperty).toBool() && hasEvenDigits(widget->font());
}

void Appearance::setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace vt

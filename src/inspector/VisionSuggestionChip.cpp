/*
 * A button that paints itself as a capsule holding a symbol and the suggested tag's name. The
 * static functions turn a suggestion into its title, tooltip and percentage, and the constructor
 * hands these to the button. sizeHint() and paintEvent() lay out the same title with the same
 * constants, so a change to the layout in one has to be made in the other.
 */
#include "inspector/VisionSuggestionChip.h"

#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vt {

namespace {

constexpr int horizontalPadding = 7;
constexpr int verticalPadding = 3;
constexpr int symbolSide = 8;
constexpr int gap = 3;
constexpr double fillOpacity = 0.12;
constexpr double borderOpacity = 0.35;
const QString symbol = QStringLiteral("sparkles");

} // namespace

VisionSuggestionChip::VisionSuggestionChip(const VisionSuggestion& suggestion, QWidget* parent)
    : QAbstractButton(parent)
    , m_suggestion(suggestion)
{
    setObjectName(QStringLiteral("visionChip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click must not pull the keyboard away from the tag entry.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(Appearance::font(Appearance::TextStyle::caption, QApplication::font()));
    // Button text treats “&” as a shortcut mark, so a tag named “R&B” would claim Alt+B without
    // the escaping. Measuring and painting use the plain title instead.
    setText(PlainText::escapeMnemonic(title(suggestion)));
    PlainText::setAccessibleName(this, title(suggestion));
    PlainText::setToolTip(this, help(suggestion));
    setProperty(IconProvider::symbolProperty, symbol);
}

QString VisionSuggestionChip::title(const VisionSuggestion& suggestion)
{
    if (suggestion.existingTag)
        return suggestion.existingTag->displayName;
    return suggestion.newTagName.value_or(suggestion.label);
}

int VisionSuggestionChip::percentage(double confidence)
{
    // NaN fails both range comparisons and would reach the conversion to int, which is undefined
    // for it, so it is caught first. Infinity gives 0 as well, while a finite value above 1 gives
    // 100.
    if (!std::isfinite(confidence) || confidence <= 0)
        return 0;
    if (confidence >= 1)
        return 100;
    // A hair above the cut, so 0.29 (stored as 0.28999…) still shows 29.
    return int(std::floor(confidence * 100 + 1e-9));
}

QString VisionSuggestionChip::help(const VisionSuggestion& suggestion)
{
    // One call fills both places, so a label holding "%2" stays as it is.
    const int percent = percentage(suggestion.confidence);
    return suggestion.createsNewTag()
               ? tr("Recognised “%1” (%2%). Click to create this tag and apply it.").arg(suggestion.label, QString::number(percent))
               : tr("Recognised “%1” (%2%). Click to apply.").arg(suggestion.label, QString::number(percent));
}

// For a title 40 pixels wide in a font 14 high, the width is 2 × 7 + 8 + 3 + 40 = 65 and the
// height 14 + 2 × 3 = 20.
QSize VisionSuggestionChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(title(m_suggestion));
    const int height = std::max(metrics.height(), symbolSide) + 2 * verticalPadding;
    return {2 * horizontalPadding + symbolSide + gap + textWidth, height};
}

void VisionSuggestionChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Appearance::accent(palette());
    // The one-pixel border straddles its path, so the half-pixel inset keeps it inside the widget
    // and on whole pixels.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    // The fill doubles from 0.12 to 0.24 while the button is held down.
    painter.fillPath(capsule, Appearance::withOpacity(tint, isDown() ? fillOpacity * 2 : fillOpacity));
    painter.setPen(QPen(Appearance::withOpacity(tint, borderOpacity), 1));
    painter.drawPath(capsule);

    const QPixmap sparkle = IconProvider::tintedPixmap(IconProvider::icon(symbol), QSize(symbolSide, symbolSide),
                                                       palette().color(QPalette::WindowText), devicePixelRatioF());
    const int symbolTop = (height() - symbolSide) / 2;
    painter.drawPixmap(QPoint(horizontalPadding, symbolTop), sparkle);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // At the hinted width of 65 this leaves 65 - 14 - 8 - 3 = 40 pixels, just the title's own
    // width.
    const QRect textRect(horizontalPadding + symbolSide + gap, 0, width() - 2 * horizontalPadding - symbolSide - gap, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title(m_suggestion));
}

} // namespace vt

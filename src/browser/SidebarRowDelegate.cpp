/*
 * Sizes and paints one sidebar row at a time from the model's roles; only the spinner step is
 * state of the delegate. Headers and the button row are plain text and return early from paint().
 * The other rows get the style's background, then the leading symbol or dot, then the trailing
 * items from the right edge inwards. Each trailing item moves `right` to the left, and the title
 * is elided into what remains, so the title has to come last.
 */
#include "browser/SidebarRowDelegate.h"

#include "browser/SidebarModel.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QPainter>

namespace vt {
namespace {

// Insets a row's content on both sides; the selection background still spans the whole of
// option.rect.
constexpr int margin = 8;
constexpr int spacing = 6;

using Kind = SidebarModel::RowKind;

} // namespace

// The width of 0 makes no demand of its own. With a line height of 15, the first header is 23 high
// and later ones 31, while other rows are max(16, 15) + 8 = 24. Header text is aligned to the
// bottom, so the extra height becomes a gap above the section.
QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int line = option.fontMetrics.height();
    const auto kind = Kind(index.data(SidebarModel::KindRole).toInt());
    if (kind == Kind::header)
        return {0, line + (index.row() == 0 ? 8 : 16)};
    return {0, qMax(iconSize, line) + 8};
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = Kind(index.data(SidebarModel::KindRole).toInt());
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QPalette& palette = option.palette;
    const QString title = index.data(Qt::DisplayRole).toString();
    QRect bounds = option.rect.adjusted(margin, 0, -margin, 0);

    // The view paints its rows with a shared painter, so each way out of this method must restore
    // it, or a row's font and pen would leak into the next.
    painter->save();
    if (kind == Kind::header) {
        QFont font = Appearance::font(Appearance::TextStyle::caption, option.font);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(Appearance::secondary(palette));
        const QRect text = bounds.adjusted(0, 0, 0, -3);
        // Elided with the metrics of the bold caption font; option.fontMetrics measures the row's
        // font and would cut at the wrong width.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(title, Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    if (kind == Kind::tagsButton) {
        painter->setPen(Appearance::secondary(palette));
        painter->drawText(bounds, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(title, Qt::ElideRight, bounds.width()));
        painter->restore();
        return;
    }

    // The selection and hover background the style draws for item views.
    QStyleOptionViewItem background = option;
    // Only the copy loses its text and icon, so the style has just the panel to draw; `option`
    // keeps its font and metrics for the steps below.
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool secondary = index.data(SidebarModel::SecondaryRole).toBool();
    // On a selected row all three colours come from HighlightedText, to stand out from the
    // highlight. `dimmed` then equals `text`, so a secondary library's name is not drawn dimmer
    // while it is selected.
    const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QColor dimmed = selected ? text : Appearance::secondary(palette);
    const QColor faint = selected ? Appearance::withOpacity(text, 0.7) : Appearance::tertiary(palette);

    // Leading symbol, or the tag's dot.
    const QRect lead(bounds.left(), bounds.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    if (kind == Kind::tag) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(index.data(SidebarModel::TagColorRole).value<QColor>());
        // Floating point keeps the half pixels: in a lead box from x 8 to 24 the centre is 16, so
        // the 9 wide dot moves by 11.5 and spans 11.5 to 20.5.
        const QRectF dot(0, 0, tagDotSize, tagDotSize);
        painter->drawEllipse(dot.translated(QRectF(lead).center() - dot.center()));
    } else {
        const QIcon icon = IconProvider::icon(index.data(SidebarModel::SymbolRole).toString());
        // Without an icon the lead box stays empty but keeps its place, so the titles still line
        // up.
        if (!icon.isNull()) {
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
            const QPixmap picture = secondary ? IconProvider::tintedPixmap(icon, lead.size(), dimmed, ratio)
                                              : icon.pixmap(lead.size(), ratio, selected ? QIcon::Selected : QIcon::Normal);
            painter->drawPixmap(lead, picture);
        }
    }

    // Trailing: a spinner, the count (or the badge's count) and a symbol.
    int right = bounds.right();
    const QString symbol = index.data(SidebarModel::TrailingSymbolRole).toString();
    if (!symbol.isEmpty()) {
        // QRect::right() is the last pixel inside, hence the + 1. With `right` at 191 the symbol
        // covers 178 to 191, and `right` then becomes 178 - 6 = 172.
        const QRect at(right - trailingSymbolSize + 1, bounds.center().y() - trailingSymbolSize / 2 + 1, trailingSymbolSize,
                       trailingSymbolSize);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        const QColor tint = index.data(SidebarModel::TrailingColorRole).value<QColor>();
        painter->drawPixmap(at, IconProvider::tintedPixmap(IconProvider::icon(symbol), at.size(), tint, ratio));
        right = at.left() - spacing;
    }
    const QString trailing = index.data(SidebarModel::TrailingTextRole).toString();
    if (!trailing.isEmpty()) {
        // Counts that change while the user watches keep their width digit for digit.
        const QFont font = Appearance::withMonospacedDigits(index.data(SidebarModel::CaptionRole).toBool()
                                                                ? Appearance::font(Appearance::TextStyle::caption, option.font)
                                                                : option.font);
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(trailing);
        painter->setFont(font);
        painter->setPen(faint);
        painter->drawText(QRect(right - width + 1, bounds.top(), width, bounds.height()), Qt::AlignRight | Qt::AlignVCenter, trailing);
        right -= width + 4;
    }
    if (index.data(SidebarModel::SpinnerRole).toBool()) {
        const int side = trailingSymbolSize;
        const QRect at(right - side + 1, bounds.center().y() - side / 2 + 1, side, side);
        // The step comes from setSpinnerStep(), so a spinner turns only if the view repaints after
        // each new step.
        BusyIndicator::paint(*painter, at, m_spinnerStep, dimmed);
        right = at.left() - spacing;
    }

    // The title, on one line.
    painter->setFont(option.font);
    painter->setPen(secondary ? dimmed : text);
    // With the lead box at 8 to 23 and nothing trailing, `right` is 191 in a row 200 wide: the
    // title starts at 30 and is 191 - 6 - 23 - 6 = 156 wide. In a very narrow row the width stops
    // at 0 instead of going negative.
    const QRect titleRect(lead.right() + 1 + spacing, bounds.top(), qMax(0, right - spacing - lead.right() - spacing), bounds.height());
    // Library, collection and tag names are the user's: isolated, on one line.
    const bool named = kind == Kind::library || kind == Kind::collection || kind == Kind::tag;
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(named ? PlainText::name(title) : title, Qt::ElideRight, titleRect.width()));
    painter->restore();
}

} // namespace vt

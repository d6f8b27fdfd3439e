/*
 * Row measuring, pull-down placement and painting are worked out here from the same fonts, margins
 * and hidden tool button, so the three agree. The row's height comes from its tallest part, and
 * the pull-down's rectangle is then found from the right end of the rectangle the view hands back.
 * Painting lays out the rest from the left and gives the texts whatever width the pull-down
 * leaves. The one button is shared by every row, so its text must be set to the row's parent title
 * before it is measured or drawn. Hover and working states are only read while painting; setting
 * them requests no repaint.
 */
#include "review/TagHierarchyDelegate.h"

#include "review/TagHierarchyModel.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <algorithm>

namespace vt {

namespace {

constexpr int horizontalMargin = 8;
constexpr int verticalMargin = 5;
constexpr int rowSpacing = 8;
constexpr int nameSpacing = 1;
constexpr int rowDotDiameter = 7;
constexpr double rowBackgroundOpacity = 0.18;

QFont rowNameFont()
{
    return Appearance::font(Appearance::TextStyle::callout, QApplication::font());
}

QFont captionFont()
{
    return Appearance::font(Appearance::TextStyle::caption, QApplication::font());
}

// The uses, whose digits line up from row to row.
QFont usesFont()
{
    return Appearance::withMonospacedDigits(captionFont());
}

// A line as tall as a label showing it would be.
int lineHeight(const QFont& font)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::TextSingleLine, QStringLiteral("Mg")).height();
}

// Makes the protected initStyleOption callable, so that paint can take the button's icon, text and
// font into a style option without showing the button.
class MeasuringButton : public QToolButton {
public:
    using QToolButton::initStyleOption;
};

} // namespace

TagHierarchyDelegate::TagHierarchyDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_button(std::make_unique<MeasuringButton>())
{
    m_button->setAutoRaise(true);
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setFont(captionFont());
    IconProvider::apply(m_button.get(), QStringLiteral("arrow.turn.down.right"));
}

TagHierarchyDelegate::~TagHierarchyDelegate() = default;

// The width follows the row's parent title, so the text is replaced before each measurement. This
// changes the shared button even though the method is const: whatever title was there before is
// lost.
QSize TagHierarchyDelegate::buttonSize(const QModelIndex& index) const
{
    PlainText::setButtonText(m_button.get(), index.data(TagHierarchyModel::ParentTitleRole).toString());
    return m_button->sizeHint();
}

QSize TagHierarchyDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    int names = lineHeight(rowNameFont());
    if (!index.data(TagHierarchyModel::PathTextRole).toString().isEmpty())
        names += nameSpacing + lineHeight(captionFont());
    // The tallest part decides, so a row without a path may be lower than one with it. If that
    // part is 30 pixels, the row asks for 30 + 2 * 5 + 2 = 42, the last 2 being the gap below it.
    // The width is given as 0, so no row asks for room sideways.
    const int content = std::max({names, rowDotDiameter, QFontMetrics(usesFont()).height(), buttonSize(index).height()});
    return {0, content + 2 * verticalMargin + rowGap};
}

QRect TagHierarchyDelegate::buttonRect(const QRect& rowRect, const QModelIndex& index) const
{
    const QSize size = buttonSize(index);
    const int height = rowRect.height() - rowGap;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. With a row 300 wide
    // from 0, right() is 299; a button 80 wide starts at 299 - 8 - 80 + 1 = 212 and ends at 291,
    // leaving 8 pixels of margin. The gap is left out of the height, so the button is centred on
    // the painted background.
    return {rowRect.right() - horizontalMargin - size.width() + 1, rowRect.top() + (height - size.height()) / 2, size.width(), size.height()};
}

void TagHierarchyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect row = option.rect.adjusted(0, 0, 0, -rowGap);
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Appearance::withOpacity(Appearance::quaternary(palette), rowBackgroundOpacity));
    painter->drawRoundedRect(QRectF(row), 6, 6);
    if (option.state & QStyle::State_HasFocus) {
        // The row the arrows walked to, whose pull-down Space opens.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        // The pen is 2 pixels wide and centred on its path, so an inset of 1 keeps the whole ring
        // inside the row.
        painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 6, 6);
        painter->setPen(Qt::NoPen);
    }

    const int centre = row.top() + row.height() / 2;
    int x = row.left() + horizontalMargin;
    painter->setBrush(index.data(Qt::DecorationRole).value<QColor>());
    painter->drawEllipse(QRectF(x, centre - rowDotDiameter / 2.0, rowDotDiameter, rowDotDiameter));
    x += rowDotDiameter + rowSpacing;

    const QRect button = buttonRect(option.rect, index);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString path = index.data(TagHierarchyModel::PathTextRole).toString();
    const QString uses = index.data(TagHierarchyModel::UsesTextRole).toString();
    const QFontMetrics nameMetrics(rowNameFont());
    const QFontMetrics captionMetrics(captionFont());
    const int usesWidth = QFontMetrics(usesFont()).horizontalAdvance(uses);
    // What is left for the names once the uses and both spacings are set aside. With x at 23, the
    // button at 212 and uses 20 wide, that is 212 - 8 - 23 - 8 - 20 = 153. A row too narrow gives
    // 0 rather than a negative width.
    const int room = std::max(0, button.left() - rowSpacing - x - rowSpacing - usesWidth);
    // The uses follow the wider of name and path, not a fixed column. A name 60 wide puts them at
    // 23 + 60 + 8 = 91; one that fills all 153 puts them at 184, so they end at 204, still 8 short
    // of the button.
    const int namesWidth =
        std::min(room, std::max(nameMetrics.horizontalAdvance(name), path.isEmpty() ? 0 : captionMetrics.horizontalAdvance(path)));
    const int namesHeight = lineHeight(rowNameFont()) + (path.isEmpty() ? 0 : nameSpacing + lineHeight(captionFont()));
    int y = row.top() + (row.height() - namesHeight) / 2;

    // Drawn as text, never as markup.
    painter->setFont(rowNameFont());
    painter->setPen(palette.color(QPalette::WindowText));
    // Elided only where the room runs out (the direction marks round a name count in its measure).
    painter->drawText(QRect(x, y, room, lineHeight(rowNameFont())), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      nameMetrics.elidedText(name, Qt::ElideRight, room));
    y += lineHeight(rowNameFont()) + nameSpacing;
    painter->setFont(captionFont());
    if (!path.isEmpty()) {
        painter->setPen(Appearance::tertiary(palette));
        painter->drawText(QRect(x, y, room, lineHeight(captionFont())), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          captionMetrics.elidedText(path, Qt::ElideRight, room));
    }
    x += namesWidth + rowSpacing;
    painter->setFont(usesFont());
    painter->setPen(Appearance::secondary(palette));
    painter->drawText(QRect(x, row.top(), usesWidth + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, uses);

    PlainText::setButtonText(m_button.get(), index.data(TagHierarchyModel::ParentTitleRole).toString());
    QStyleOptionToolButton tool;
    static_cast<MeasuringButton*>(m_button.get())->initStyleOption(&tool);
    tool.rect = button;
    tool.palette = palette;
    // Replaces the state taken from the hidden button, which says nothing about this row. The
    // enabled and hover flags are added below from the delegate's and the view's own state.
    tool.state = QStyle::State_AutoRaise;
    if (!m_working && (option.state & QStyle::State_Enabled)) {
        tool.state |= QStyle::State_Enabled;
        // Hover counts only on an enabled button. The initial hovered row of -1 matches no valid
        // index.
        if (m_hoveredRow == index.row())
            tool.state |= QStyle::State_MouseOver | QStyle::State_Raised;
    } else {
        tool.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    painter->setFont(captionFont());
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawComplexControl(QStyle::CC_ToolButton, &tool, painter, widget);
    painter->restore();
}

} // namespace vt
